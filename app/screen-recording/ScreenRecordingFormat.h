#pragma once

#include <QString>

#include <array>
#include <optional>

namespace corvane {

// What an export writes; the raw value is also the file's extension.
enum class ScreenRecordingFormat { mp4, gif };

inline constexpr std::array<ScreenRecordingFormat, 2> allScreenRecordingFormats {
    ScreenRecordingFormat::mp4, ScreenRecordingFormat::gif};
QString toRaw(ScreenRecordingFormat format);
std::optional<ScreenRecordingFormat> screenRecordingFormatFromRaw(const QString& raw);

// A GIF keeps the recording's size, or halves both sides.
enum class ScreenRecordingGIFSize { full, half };

inline constexpr std::array<ScreenRecordingGIFSize, 2> allScreenRecordingGIFSizes {
    ScreenRecordingGIFSize::full, ScreenRecordingGIFSize::half};
QString toRaw(ScreenRecordingGIFSize size);
std::optional<ScreenRecordingGIFSize> screenRecordingGIFSizeFromRaw(const QString& raw);

} // namespace corvane
