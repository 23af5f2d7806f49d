/*
 * Turns a bubble size into its stored text, its side and its label, and a stored text back into a
 * size. In each switch medium breaks out to the return below, so a value outside the enum is
 * treated as medium.
 */
#include "app/screen-recording/ScreenRecordingCameraSize.h"

#include "core/util/LocalizedText.h"

namespace corvane {

QString toRaw(ScreenRecordingCameraSize size)
{
    switch (size) {
    case ScreenRecordingCameraSize::small:
        return QStringLiteral("small");
    case ScreenRecordingCameraSize::large:
        return QStringLiteral("large");
    case ScreenRecordingCameraSize::medium:
        break;
    }
    return QStringLiteral("medium");
}

std::optional<ScreenRecordingCameraSize> screenRecordingCameraSizeFromRaw(const QString& raw)
{
    // Compares against toRaw, so reading and writing cannot drift apart. "large" gives large;
    // "Large" or an empty text matches nothing, and the choice of a default is left to the caller.
    for (ScreenRecordingCameraSize size : allScreenRecordingCameraSizes)
        if (toRaw(size) == raw)
            return size;
    return std::nullopt;
}

// The sizes are 48 apart: 96, 144 and 192.
int diameter(ScreenRecordingCameraSize size)
{
    switch (size) {
    case ScreenRecordingCameraSize::small:
        return 96;
    case ScreenRecordingCameraSize::large:
        return 192;
    case ScreenRecordingCameraSize::medium:
        break;
    }
    return 144;
}

const char* titleKey(ScreenRecordingCameraSize size)
{
    switch (size) {
    case ScreenRecordingCameraSize::small:
        return "screen_recording.camera_size_small";
    case ScreenRecordingCameraSize::large:
        return "screen_recording.camera_size_large";
    case ScreenRecordingCameraSize::medium:
        break;
    }
    return "screen_recording.camera_size_medium";
}

// Takes its key from titleKey, so the English word here must match the size that key names.
QString title(ScreenRecordingCameraSize size)
{
    switch (size) {
    case ScreenRecordingCameraSize::small:
        return localizedKey(titleKey(size), "Small");
    case ScreenRecordingCameraSize::large:
        return localizedKey(titleKey(size), "Large");
    case ScreenRecordingCameraSize::medium:
        break;
    }
    return localizedKey(titleKey(size), "Medium");
}

} // namespace corvane
