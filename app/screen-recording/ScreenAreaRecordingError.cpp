/*
 * Pairs each recording failure case with a translation key and an English fallback, and folds
 * other exceptions into those cases. The accessors all go through one lookup by case, so what()
 * and the localized description start from the same text. mapCaptureError() serves the failure
 * path: its result holds either a cancellation or a ScreenAreaRecordingError.
 */
#include "app/screen-recording/ScreenAreaRecordingError.h"

#include "core/async/CancellationError.h"
#include "core/util/DurationFormatter.h"
#include "core/util/LocalizedText.h"
#include "platform/x11/ScreenCaptureSource.h"

namespace corvane {

namespace {

// Both pointers refer to string literals, so they stay valid after the struct is gone and key()
// and englishText() can return them directly.
struct RecordingErrorText {
    const char* key;
    const char* english;
};

RecordingErrorText recordingErrorText(ScreenAreaRecordingError::Case value)
{
    using Case = ScreenAreaRecordingError::Case;
    // Without a default label, a compiler that checks enum switches can point out a newly added
    // case. noVideoFrames breaks out to the final return, which also covers a value outside the
    // enumerators.
    switch (value) {
    case Case::alreadyRecording:
        return { "screen_recording.error.already_recording", "A screen recording is already running." };
    case Case::noActiveRecording:
        return { "screen_recording.error.no_active_recording", "There is no screen recording to stop." };
    case Case::screenPermissionDenied:
        return { "screen_recording.error.screen_permission",
            "Allow Corvane in System Settings → Privacy & Security → Screen Recording, then try again. You may need "
            "to reopen Corvane." };
    case Case::microphonePermissionDenied:
        return { "screen_recording.error.microphone_permission",
            "Allow Corvane in System Settings → Privacy & Security → Microphone, or turn off microphone recording and "
            "record silently." };
    case Case::microphoneUnavailable:
        return { "screen_recording.error.microphone_unavailable",
            "No microphone is available. Connect one, or turn off microphone recording and record silently." };
    case Case::microphoneFailed:
        return { "screen_recording.error.microphone_failed",
            "The microphone stopped working. Check your microphone, or turn off microphone recording and try again." };
    case Case::displayUnavailable:
        return { "screen_recording.error.display_unavailable",
            "The selected display is no longer available. Select an area again." };
    case Case::captureFailed:
        return { "screen_recording.error.capture_failed",
            "Screen recording stopped unexpectedly. Select an area and try again." };
    case Case::encodingFailed:
        return { "screen_recording.error.encoding_failed",
            "The MP4 could not be saved. Check available disk space and try again." };
    // errorDescription() fills %1 with the kept length; englishText() and what() return the text
    // with %1 still in it.
    case Case::diskFull:
        return { "screen_recording.error.disk_full",
            "The disk filled up, so the recording stopped. What was recorded before it is kept: %1. Free up space "
            "before you export it." };
    case Case::noVideoFrames:
        break;
    }
    return { "screen_recording.error.no_video_frames",
        "No screen frames were recorded. Try again and wait a moment before stopping." };
}

} // namespace

const char* ScreenAreaRecordingError::key() const { return recordingErrorText(m_case).key; }

const char* ScreenAreaRecordingError::englishText() const { return recordingErrorText(m_case).english; }

QString ScreenAreaRecordingError::errorDescription() const
{
    const RecordingErrorText text = recordingErrorText(m_case);
    const QString description = localizedKey(text.key, text.english);
    // A translation of the diskFull key has to keep %1, or the length has nowhere to go.
    if (m_case == Case::diskFull)
        return description.arg(DurationFormatter::tenthsString(m_keptSeconds));
    return description;
}

std::exception_ptr mapCaptureError(std::exception_ptr error)
{
    // rethrow_exception() requires a non-null pointer, so a missing exception is answered before
    // the try block.
    if (!error)
        return std::make_exception_ptr(ScreenAreaRecordingError(ScreenAreaRecordingError::Case::captureFailed));
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return error;
    } catch (const ScreenAreaRecordingError&) {
        // Handing back the same pointer preserves the kept file and seconds that a diskFull error
        // carries.
        return error;
    } catch (const ScreenCaptureError& capture) {
        // Both domain and code must match. Otherwise control leaves the handler and reaches the
        // captureFailed return at the end, as it does after the empty catch-all.
        if (capture.domain() == ScreenCaptureError::domainName && capture.code() == ScreenCaptureError::declined)
            return std::make_exception_ptr(
                ScreenAreaRecordingError(ScreenAreaRecordingError::Case::screenPermissionDenied));
    } catch (...) {
    }
    return std::make_exception_ptr(ScreenAreaRecordingError(ScreenAreaRecordingError::Case::captureFailed));
}

} // namespace corvane
