/*
 * Converts export formats and GIF sizes to raw text and back, and holds frame rates to each
 * format's list. The way back searches the listed cases with the same toRaw that writes the text,
 * so the two directions cannot drift apart.
 */
#include "app/screen-recording/ScreenRecordingFormat.h"

namespace corvane {

namespace {

// Matching is exact and case-sensitive: "gif" is found, "GIF" gives none.
template<typename E, std::size_t N>
std::optional<E> fromRawIn(const std::array<E, N>& cases, const QString& raw)
{
    for (E value : cases)
        if (toRaw(value) == raw)
            return value;
    return std::nullopt;
}

} // namespace

QString toRaw(ScreenRecordingFormat format)
{
    return format == ScreenRecordingFormat::gif ? QStringLiteral("gif") : QStringLiteral("mp4");
}

std::optional<ScreenRecordingFormat> screenRecordingFormatFromRaw(const QString& raw)
{
    return fromRawIn(allScreenRecordingFormats, raw);
}

QList<int> allowedFramesPerSecond(ScreenRecordingFormat format)
{
    if (format == ScreenRecordingFormat::gif)
        return { 5, 10, 15, 24, 30 };
    return { 5, 10, 15, 24, 30, 60 };
}

int defaultFramesPerSecond(ScreenRecordingFormat format)
{
    return format == ScreenRecordingFormat::gif ? 15 : 30;
}

// The 64-bit value is compared before any narrowing, so a huge number cannot wrap into an allowed
// one.
int validFramesPerSecond(ScreenRecordingFormat format, qint64 value)
{
    for (int allowed : allowedFramesPerSecond(format))
        if (allowed == value)
            return allowed;
    return defaultFramesPerSecond(format);
}

QString toRaw(ScreenRecordingGIFSize size)
{
    return size == ScreenRecordingGIFSize::half ? QStringLiteral("half") : QStringLiteral("full");
}

std::optional<ScreenRecordingGIFSize> screenRecordingGIFSizeFromRaw(const QString& raw)
{
    return fromRawIn(allScreenRecordingGIFSizes, raw);
}

} // namespace corvane
