#pragma once

#include <QString>
#include <QUrl>

#include <exception>

namespace corvane {

// Why a screen recording could not start, stopped, or could not be saved;
// the coordinator shows `errorDescription()`. The two permission cases
// cannot arise on an X11 desktop with PulseAudio but stay for a source that
// declines capture.
class ScreenAreaRecordingError : public std::exception {
public:
    enum class Case {
        alreadyRecording,
        noActiveRecording,
        screenPermissionDenied,
        microphonePermissionDenied,
        microphoneUnavailable,
        microphoneFailed,
        displayUnavailable,
        captureFailed,
        encodingFailed,
        noVideoFrames,
        // The disk filled while recording; what came before is kept.
        diskFull,
    };

    explicit ScreenAreaRecordingError(Case value)
        : m_case(value)
    {
    }
    // The recording stopped on a full disk and `kept` holds its first
    // `keptSeconds`.
    static ScreenAreaRecordingError diskFull(QUrl kept, double keptSeconds)
    {
        ScreenAreaRecordingError error(Case::diskFull);
        error.m_kept = std::move(kept);
        error.m_keptSeconds = keptSeconds;
        return error;
    }

    Case value() const { return m_case; }
    const char* key() const;
    const char* englishText() const;
    QString errorDescription() const;
    // For `diskFull`: the file that holds what was recorded, and its length.
    const QUrl& kept() const { return m_kept; }
    double keptSeconds() const { return m_keptSeconds; }
    const char* what() const noexcept override { return englishText(); }

    bool operator==(const ScreenAreaRecordingError& other) const { return m_case == other.m_case; }

private:
    Case m_case;
    QUrl m_kept;
    double m_keptSeconds = 0;
};

// What the recorder reports for any failure: a cancellation and our own
// errors unchanged, a capture source that declined `screenPermissionDenied`,
// everything else `captureFailed`.
std::exception_ptr mapCaptureError(std::exception_ptr error);

} // namespace corvane
