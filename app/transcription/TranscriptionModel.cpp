#include "app/transcription/TranscriptionModel.h"

#include "core/util/Localized.h"

namespace corvane {

TranscriptionModel::TranscriptionModel(QObject* parent)
    : QObject(parent)
    , m_meetingTitle(localized("model.untitled_meeting", "Untitled Meeting"))
{
}

void TranscriptionModel::setMeetingTitle(const QString& title)
{
    Q_EMIT willChange();
    m_meetingTitle = title;
}

void TranscriptionModel::setDiarizationEnabled(bool enabled)
{
    Q_EMIT willChange();
    m_diarizationEnabled = enabled;
}

void TranscriptionModel::reset()
{
    Q_EMIT willChange();
    m_meetingTitle = localized("model.untitled_meeting", "Untitled Meeting");
    m_isUploading = false;
    m_uploadProgress = 0;
}

} // namespace corvane
