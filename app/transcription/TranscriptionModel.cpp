/*
 * Holds the model's untitled starting title and the way back to it, where `reset` uses the public
 * setters so that `willChange` precedes every write.
 */
#include "app/transcription/TranscriptionModel.h"

#include "core/util/Localized.h"

namespace corvane {

namespace {

QString untitledMeeting() { return localized("model.untitled_meeting", "Untitled Meeting"); }

} // namespace

TranscriptionModel::TranscriptionModel(QObject* parent)
    : QObject(parent)
    , m_meetingTitle(untitledMeeting())
{
}

void TranscriptionModel::reset()
{
    // Each setter signals separately, so a listener can see a half-reset model in between.
    setMeetingTitle(untitledMeeting());
    setRecordingDate(std::nullopt);
    setMeetingNotes(QString());
    setIsUploading(false);
    setTranscriptionProgress(0);
    setUploadProgress(std::nullopt);
    setTranscriptionStatus(std::nullopt);
    setTranscriptionResult(std::nullopt);
    setTranscriptionTime(std::nullopt);
    setChunkResults({});
    setPendingChunkCount(0);
}

} // namespace corvane
