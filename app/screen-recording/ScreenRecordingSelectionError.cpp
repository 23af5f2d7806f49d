/*
 * Gives each of the two selection failures a localization key and an English text;
 * errorDescription() passes that pair to localizedKey, while what() in the header returns the
 * English text alone.
 */
#include "app/screen-recording/ScreenRecordingSelectionError.h"

#include "core/util/LocalizedText.h"

namespace corvane {

const char* ScreenRecordingSelectionError::key() const
{
    return m_case == Case::noDisplay ? "screen_recording.no_display" : "screen_recording.invalid_area";
}

const char* ScreenRecordingSelectionError::englishText() const
{
    return m_case == Case::noDisplay ? "No display is available for recording."
                                     : "The selected area is no longer on a display. Select an area again.";
}

QString ScreenRecordingSelectionError::errorDescription() const { return localizedKey(key(), englishText()); }

} // namespace corvane
