/*
 * Maps the failure cases of a GIF export to a localization key and an English text. One lookup
 * serves all three accessors, so the key and the text for a case stay together.
 */
#include "app/screen-recording/ScreenRecordingGIFExportError.h"

#include "core/util/LocalizedText.h"

namespace corvane {

namespace {

// The pointers refer to string literals, so what they point to outlives the exception object.
struct ErrorText {
    const char* key;
    const char* english;
};

ErrorText textOf(ScreenRecordingGIFExportError::Case value)
{
    using Case = ScreenRecordingGIFExportError::Case;
    switch (value) {
    case Case::invalidInput:
        return {"screen_recording.error.gif_invalid_input", "The recording could not be read for GIF export."};
    case Case::invalidEdit:
        return {"screen_recording.error.gif_invalid_edit",
            "Choose a valid part of the recording to export. The original MP4 is still available."};
    case Case::invalidFrameRate:
        return {"screen_recording.error.gif_invalid_fps", "Choose a frame rate between 1 and 60 FPS."};
    case Case::outputExists:
        return {"screen_recording.error.gif_output_exists", "A file already exists at the GIF destination. Try again."};
    case Case::decodingFailed:
        return {"screen_recording.error.gif_decode_failed",
            "The recording could not be converted to GIF. The MP4 is still available."};
    case Case::encodingFailed:
        // Leaves the switch for the return below it, which also answers for a value outside the
        // enumerators, so the function returns on every path.
        break;
    }
    return {"screen_recording.error.gif_encoding_failed",
        "The GIF could not be saved. Check available disk space and try again."};
}

} // namespace

const char* ScreenRecordingGIFExportError::key() const { return textOf(m_case).key; }

const char* ScreenRecordingGIFExportError::englishText() const { return textOf(m_case).english; }

QString ScreenRecordingGIFExportError::errorDescription() const
{
    const ErrorText text = textOf(m_case);
    return localizedKey(text.key, text.english);
}

} // namespace corvane
