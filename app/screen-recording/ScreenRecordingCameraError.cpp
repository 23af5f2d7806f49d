/*
 * Turns a camera error's case into a string-table key, an English text and a localized
 * description. The accessors share one lookup function, so the key and the text they report belong
 * to the same case.
 */
#include "app/screen-recording/ScreenRecordingCameraError.h"

#include "core/util/LocalizedText.h"

namespace corvane {

namespace {

struct CameraErrorText {
    const char* key;
    const char* english;
};

// With no default label, a compiler's switch warning can point out a case added later without a
// text. invalidRegion breaks out to the final return, which also catches a value outside the enum.
CameraErrorText cameraErrorText(ScreenRecordingCameraError::Case value)
{
    using Case = ScreenRecordingCameraError::Case;
    switch (value) {
    case Case::permissionDenied:
        return {"screen_recording.camera_permission_denied",
            "Allow Corvane to use the camera in System Settings → Privacy & Security → Camera, then try again."};
    case Case::unavailable:
        return {"screen_recording.camera_unavailable", "No camera is available. Connect a camera or continue without it."};
    case Case::interrupted:
        return {"screen_recording.camera_interrupted", "The camera was interrupted. Try again or continue without it."};
    case Case::failed:
        return {"screen_recording.camera_start_failed", "The camera could not start. Try again or continue without it."};
    case Case::invalidRegion:
        break;
    }
    return {"screen_recording.invalid_area", "Select an area on an available display before enabling the camera."};
}

} // namespace

const char* ScreenRecordingCameraError::key() const { return cameraErrorText(m_case).key; }

// what() hands out this pointer too; the text is a string literal, so it stays valid after the
// error object is gone.
const char* ScreenRecordingCameraError::englishText() const { return cameraErrorText(m_case).english; }

QString ScreenRecordingCameraError::errorDescription() const
{
    const CameraErrorText text = cameraErrorText(m_case);
    return localizedKey(text.key, text.english);
}

} // namespace corvane
