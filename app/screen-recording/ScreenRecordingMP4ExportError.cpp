/*
 * Maps each failure case to a localization key and an English text through one switch, which
 * `key()`, `englishText()` and `errorDescription()` all read, so a key and its text stay paired.
 */
#include "app/screen-recording/ScreenRecordingMP4ExportError.h"

#include "core/util/LocalizedText.h"

namespace corvane {

namespace {

struct ErrorText {
    // Both members point to string literals, so the pointers that `key()` and `englishText()` hand
    // out stay valid after this temporary struct and the error itself are gone.
    const char* key;
    const char* english;
};

ErrorText textOf(ScreenRecordingMP4ExportError::Case value)
{
    using Case = ScreenRecordingMP4ExportError::Case;
    switch (value) {
    case Case::invalidInput:
        return {"screen_recording.error.mp4_invalid_input",
            "The recording could not be read for MP4 export. The original is still available."};
    case Case::invalidEdit:
        return {"screen_recording.error.mp4_invalid_edit",
            "Choose a valid part of the recording to export. The original MP4 is still available."};
    case Case::outputExists:
        return {"screen_recording.error.mp4_output_exists", "A file already exists at the MP4 destination. Try again."};
    case Case::passthroughUnavailable:
        return {"screen_recording.error.mp4_passthrough_unavailable",
            "This recording cannot be edited without changing its quality or audio. The original MP4 is still "
            "available."};
    // Leaves the switch for the general text below, which a value outside the enumerators would
    // also get. With no `default`, compilers can warn when a new case is not handled here.
    case Case::exportFailed:
        break;
    }
    return {"screen_recording.error.mp4_export_failed",
        "The edited MP4 could not be saved. Check available disk space and try again. The original is still "
        "available."};
}

} // namespace

const char* ScreenRecordingMP4ExportError::key() const { return textOf(m_case).key; }

const char* ScreenRecordingMP4ExportError::englishText() const { return textOf(m_case).english; }

QString ScreenRecordingMP4ExportError::errorDescription() const
{
    const ErrorText text = textOf(m_case);
    return localizedKey(text.key, text.english);
}

} // namespace corvane
