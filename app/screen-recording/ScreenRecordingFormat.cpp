#include "app/screen-recording/ScreenRecordingFormat.h"

namespace corvane {

namespace {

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

QString toRaw(ScreenRecordingGIFSize size)
{
    return size == ScreenRecordingGIFSize::half ? QStringLiteral("half") : QStringLiteral("full");
}

std::optional<ScreenRecordingGIFSize> screenRecordingGIFSizeFromRaw(const QString& raw)
{
    return fromRawIn(allScreenRecordingGIFSizes, raw);
}

} // namespace corvane
