#pragma once

#include <QList>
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

// The frame rates a recording of each format may use: MP4 5, 10, 15, 24, 30
// or 60 (30 by default), GIF the same without 60 (15 by default). Every
// reader and writer of a frame rate goes through `validFramesPerSecond`.
QList<int> allowedFramesPerSecond(ScreenRecordingFormat format);
int defaultFramesPerSecond(ScreenRecordingFormat format);
// The value itself when allowed, else the format's default (never the nearest).
int validFramesPerSecond(ScreenRecordingFormat format, qint64 value);

// A GIF keeps the recording's size, or halves both sides.
enum class ScreenRecordingGIFSize { full, half };

inline constexpr std::array<ScreenRecordingGIFSize, 2> allScreenRecordingGIFSizes {
    ScreenRecordingGIFSize::full, ScreenRecordingGIFSize::half};
QString toRaw(ScreenRecordingGIFSize size);
std::optional<ScreenRecordingGIFSize> screenRecordingGIFSizeFromRaw(const QString& raw);

} // namespace corvane
