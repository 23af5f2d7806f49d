#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace corvane {

// The display state of the recording being transcribed: its title and
// whether speakers are separated. Main thread.
class TranscriptionModel : public QObject {
    Q_OBJECT
public:
    explicit TranscriptionModel(QObject* parent = nullptr);

    QString meetingTitle() const { return m_meetingTitle; }
    bool diarizationEnabled() const { return m_diarizationEnabled; }
    bool isUploading() const { return m_isUploading; }
    double uploadProgress() const { return m_uploadProgress; }

    void setMeetingTitle(const QString& title);
    void setDiarizationEnabled(bool enabled);

    // Back to an untitled meeting with nothing uploading.
    void reset();

Q_SIGNALS:
    void willChange();

private:
    QString m_meetingTitle;
    bool m_diarizationEnabled = false;
    bool m_isUploading = false;
    double m_uploadProgress = 0;
};

} // namespace corvane
