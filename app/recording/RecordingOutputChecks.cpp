/*
 * Checks what a recording session wrote and reports problems without repairing them. Durations are
 * read from the files themselves and compared with what the session expected, with a difference
 * above one second sent to the remote log. Segment validation returns a short reason code, the
 * track summary logs each segment in time order, and the main-thread check reports at most once
 * per process. Remote records go through one replaceable sink.
 */
#include "app/recording/ParallelRecordingManager.h"

#include "app/diagnostics/RemoteLogSink.h"
#include "core/media/AudioDecoder.h"
#include "core/media/AudioFileDuration.h"
#include "core/media/M4aContainer.h"
#include "core/media/MediaError.h"
#include "core/telemetry/Log.h"
#include "core/util/TextValues.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace corvane {

namespace {

QString fixed3(double value) { return QString::number(value, 'f', 3); }

// Negative when `to` lies before `from`; the resolution is one millisecond.
double secondsBetween(const QDateTime& from, const QDateTime& to) { return double(from.msecsTo(to)) / 1000.0; }

RemoteLogSink& sinkSlot()
{
    // Built on first use and returned by reference, so setting the sink and writing to it act on
    // the same object.
    static RemoteLogSink sink = RemoteLogSink::shared();
    return sink;
}

// Set by the first report and never cleared, which limits it to one per process.
std::atomic<bool> gFinalizeOnMainReported { false };

} // namespace

const RemoteLogSink& ParallelRecordingManager::finishingLog() { return sinkSlot(); }

void ParallelRecordingManager::setFinishingLogSink(const RemoteLogSink& sink)
{
    // A sink without `log` set restores the shared one, so a caller can reset by passing an empty
    // sink.
    sinkSlot() = sink.log ? sink : RemoteLogSink::shared();
}

std::optional<double> ParallelRecordingManager::audioFileDuration(const QString& path)
{
    if (!QFileInfo::exists(path))
        return std::nullopt;
    const std::optional<AudioFileDuration> duration = AudioFileDuration::of(path);
    // The negated comparison also rejects a NaN sample rate, which would make the seconds
    // meaningless.
    if (!duration || !(duration->sampleRate > 0))
        return std::nullopt;
    return duration->seconds();
}

// Compares a finished file with the expected seconds. The result is only logged; the caller gets
// nothing back. With no expectation the file is not opened, and a file whose duration can't be
// read produces a warning record instead of a delta.
void ParallelRecordingManager::verifyOutputDuration(
    const QString& label, const QString& path, std::optional<double> expected, const QString& sessionId)
{
    const QString file = QFileInfo(path).fileName();
    if (!expected) {
        qCInfo(Log::audio(), "%s duration check: expected=nil, file=%s", qUtf8Printable(label), qUtf8Printable(file));
        return;
    }
    const std::optional<double> actual = audioFileDuration(path);
    if (!actual) {
        qCCritical(
            Log::audio(), "%s duration check failed: unable to read %s", qUtf8Printable(label), qUtf8Printable(file));
        finishingLog().write(label + QStringLiteral(" duration unreadable"), RemoteLogger::Level::warning,
            RemoteLogger::Category::audio,
            { { QStringLiteral("session_id"), sessionId }, { QStringLiteral("file"), file },
                { QStringLiteral("expected_duration"), fixed3(*expected) } });
        return;
    }
    // Positive when the file is longer than expected. For 60 expected and 58.5 read the delta is
    // -1.500, which is past the limit and sent remotely; 59.2 would stay in the local log.
    const double delta = *actual - *expected;
    qCInfo(Log::audio(), "%s duration check: expected=%ss actual=%ss delta=%ss file=%s", qUtf8Printable(label),
        qUtf8Printable(fixed3(*expected)), qUtf8Printable(fixed3(*actual)), qUtf8Printable(fixed3(delta)),
        qUtf8Printable(file));
    if (std::abs(delta) > 1.0) {
        finishingLog().write(label + QStringLiteral(" duration mismatch"), RemoteLogger::Level::warning,
            RemoteLogger::Category::audio,
            { { QStringLiteral("session_id"), sessionId }, { QStringLiteral("file"), file },
                { QStringLiteral("expected_duration"), fixed3(*expected) },
                { QStringLiteral("actual_duration"), fixed3(*actual) }, { QStringLiteral("delta"), fixed3(delta) } });
    }
}

// Returns nothing for a usable segment, otherwise the reason it was rejected. The tests run from
// cheap to costly: existence and size, then one decoded packet, then the duration.
std::optional<QString> ParallelRecordingManager::validateSegmentFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("file-missing");
    if (info.size() <= 0)
        return QStringLiteral("zero-bytes");
    // Playable means a packet of its audio decodes. A plain M4A file is
    // checked from its header boxes: FFmpeg's demuxer would index every packet.
    if (const std::optional<M4aTrackInfo> m4a = M4aTrackInfo::read(path)) {
        if (!m4a->firstPacketDecodes(path))
            return QStringLiteral("not-playable");
    } else {
        try {
            std::unique_ptr<AudioDecoder> decoder = AudioDecoder::open(path);
            bool decoded = false;
            // An error while decoding means the file opened but gave no playable audio. It is kept
            // apart from the errors of opening, which the outer catch turns into reasons of their
            // own.
            try {
                const AVFrame* frame = decoder->next();
                decoded = frame != nullptr;
            } catch (const MediaError&) {
            }
            if (!decoded)
                return QStringLiteral("not-playable");
        } catch (const MediaError& error) {
            if (error.kind() == MediaError::Case::noAudioTrack)
                return QStringLiteral("no-audio-tracks");
            return QStringLiteral("asset-load-failed: ") + error.description();
        }
    }
    const std::optional<double> seconds = audioFileDuration(path);
    // Catches zero, negative, infinite and NaN lengths.
    if (!seconds || !std::isfinite(*seconds) || !(*seconds > 0))
        return QStringLiteral("invalid-duration");
    return std::nullopt;
}

// Works on a copy sorted by start time, so the caller's list keeps its order and the printed index
// runs from 1 in time order. Segments that start together keep their given order.
void ParallelRecordingManager::logTrackSegmentSummary(const QString& track, const QList<AudioSegment>& segments) const
{
    QList<AudioSegment> sorted = segments;
    std::stable_sort(
        sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.startedAt < b.startedAt; });
    // Without a stop time the expected length is printed as nil.
    const QString expected = m_recordingStopTime ? fixed3(secondsBetween(m_recordingStartTime, *m_recordingStopTime))
                                                 : QStringLiteral("nil");
    qCInfo(Log::audio(), "Track segment summary: track=%s count=%lld expected_recording_duration=%ss session=%s",
        qUtf8Printable(track), static_cast<long long>(sorted.size()), qUtf8Printable(expected),
        qUtf8Printable(m_sessionId));
    const QString total = QString::number(sorted.size());
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        const AudioSegment& segment = sorted[i];
        const QFileInfo info(segment.url);
        const bool exists = info.exists();
        const qint64 bytes = exists ? info.size() : 0;
        // The declared length comes from the segment's own start and end times, the actual one
        // from its file; a delta of -2.000 means that the file is two seconds short of what was
        // declared.
        const double declared = secondsBetween(segment.startedAt, segment.endedAt);
        const std::optional<double> actual = audioFileDuration(segment.url);
        const double startOffset = secondsBetween(m_recordingStartTime, segment.startedAt);
        const double endOffset = secondsBetween(m_recordingStartTime, segment.endedAt);
        const QString file = info.fileName();
        const QString index = QString::number(i + 1);
        qCInfo(Log::audio(),
            "Track segment %s[%lld/%lld]: file=%s exists=%s bytes=%lld start_offset=%ss end_offset=%ss declared=%ss "
            "actual_file=%ss delta=%ss format=%sHz/%uch",
            qUtf8Printable(track), static_cast<long long>(i + 1), static_cast<long long>(sorted.size()),
            qUtf8Printable(file), exists ? "true" : "false", static_cast<long long>(bytes),
            qUtf8Printable(fixed3(startOffset)), qUtf8Printable(fixed3(endOffset)), qUtf8Printable(fixed3(declared)),
            actual ? qUtf8Printable(fixed3(*actual)) : "nil",
            actual ? qUtf8Printable(fixed3(*actual - declared)) : "nil",
            qUtf8Printable(QString::number(segment.format.sampleRate, 'f', 1)), unsigned(segment.format.channelCount));
        // A missing or empty file is an error of its own. An existing file whose duration can't be
        // read gives no remote record here; its log line shows nil.
        if (exists && bytes != 0) {
            if (actual && std::abs(*actual - declared) > 1.0) {
                finishingLog().write(QStringLiteral("Track segment duration mismatch"), RemoteLogger::Level::warning,
                    RemoteLogger::Category::audio,
                    { { QStringLiteral("session_id"), m_sessionId }, { QStringLiteral("track"), track },
                        { QStringLiteral("segment_index"), index }, { QStringLiteral("total_segments"), total },
                        { QStringLiteral("file"), file }, { QStringLiteral("declared_duration"), fixed3(declared) },
                        { QStringLiteral("actual_duration"), fixed3(*actual) },
                        { QStringLiteral("delta"), fixed3(*actual - declared) },
                        { QStringLiteral("start_offset"), fixed3(startOffset) },
                        { QStringLiteral("end_offset"), fixed3(endOffset) } });
            }
        } else {
            finishingLog().write(QStringLiteral("Track segment missing or empty"), RemoteLogger::Level::error,
                RemoteLogger::Category::audio,
                { { QStringLiteral("session_id"), m_sessionId }, { QStringLiteral("track"), track },
                    { QStringLiteral("segment_index"), index }, { QStringLiteral("total_segments"), total },
                    { QStringLiteral("file"), file }, { QStringLiteral("exists"), boolText(exists) },
                    { QStringLiteral("bytes"), QString::number(bytes) } });
        }
    }
}

// Only reports; the finalize work goes on either way. Without an application object there is no
// main thread to compare with, so nothing is reported.
void ParallelRecordingManager::checkFinalizeOffMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return;
    if (gFinalizeOnMainReported.exchange(true))
        return;
    finishingLog().write(QStringLiteral("Finalize heavy stage ran on the main thread"), RemoteLogger::Level::error,
        RemoteLogger::Category::audio, { { QStringLiteral("event_type"), QStringLiteral("finalize_on_main") } });
}

} // namespace corvane
