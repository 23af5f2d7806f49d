#pragma once

#include <QString>

#include <array>
#include <optional>

namespace corvane {

// The side of the round camera bubble; the raw value is what settings store.
enum class ScreenRecordingCameraSize { small, medium, large };

inline constexpr std::array<ScreenRecordingCameraSize, 3> allScreenRecordingCameraSizes {
    ScreenRecordingCameraSize::small, ScreenRecordingCameraSize::medium, ScreenRecordingCameraSize::large};

QString toRaw(ScreenRecordingCameraSize size);
// Only the three exact raw texts give a size (no other letter case).
std::optional<ScreenRecordingCameraSize> screenRecordingCameraSizeFromRaw(const QString& raw);
// The bubble side in logical pixels.
int diameter(ScreenRecordingCameraSize size);
// The string-table key of the size picker's label.
const char* titleKey(ScreenRecordingCameraSize size);
// The label itself, English when the table has no translation.
QString title(ScreenRecordingCameraSize size);

} // namespace corvane
