/*
 * Implements the shared FFmpeg helpers: a log callback that forwards to the audio log, error codes
 * as text, and frame and packet allocation that throws instead of returning null.
 */
#include "core/media/FFmpeg.h"

#include "core/telemetry/Log.h"

#include <QByteArray>

#include <cstdarg>
#include <mutex>
#include <new>

namespace corvane::ffmpeg {

namespace {

void logLine(void* context, int level, const char* format, va_list args)
{
    // FFmpeg's levels rise as severity falls, so larger numbers are the chatter.
    if (level > AV_LOG_WARNING)
        return;
    // FFmpeg keeps here whether the next piece starts a new line; one per thread keeps concurrent
    // decoders from disturbing each other's state.
    thread_local int printPrefix = 1;
    char line[1024];
    av_log_format_line2(context, level, format, args, line, sizeof line, &printPrefix);
    const QByteArray text = QByteArray(line).trimmed();
    if (!text.isEmpty())
        qCWarning(Log::audio(), "FFmpeg: %s", text.constData());
}

} // namespace

void routeLogs()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(logLine); });
}

QString errorText(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return QString::fromUtf8(text);
}

FramePtr makeFrame()
{
    FramePtr frame(av_frame_alloc());
    if (!frame)
        throw std::bad_alloc();
    return frame;
}

PacketPtr makePacket()
{
    PacketPtr packet(av_packet_alloc());
    if (!packet)
        throw std::bad_alloc();
    return packet;
}

} // namespace corvane::ffmpeg
