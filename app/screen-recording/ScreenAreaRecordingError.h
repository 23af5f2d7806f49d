#pragma once

#include <QString>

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
    };

    explicit ScreenAreaRecordingError(Case value)
        : m_case(value)
    {
    }

    Case value() const { return m_case; }
    const char* key() const;
    const char* englishText() const;
    QString errorDescription() const;
    const char* what() const noexcept override { return englishText(); }

    bool operator==(const ScreenAreaRecordingError& other) const { return m_case == other.m_case; }

private:
    Case m_case;
};

// What the recorder reports for any failure: a cancellation and our own
// errors unchanged, a capture source that declined `screenPermissionDenied`,
// everything else `captureFailed`.
std::exception_ptr mapCaptureError(std::exception_ptr error);

} // namespace corvane
