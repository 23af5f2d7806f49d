/*
 * Joins the audio segments of one recording into a single mono M4A file that follows the
 * recording's timeline. concatenateSegments sorts the segments by start time, picks the highest
 * declared sample rate for the output and hands both to a TimelineWriter, whose run method does
 * the writing. run moves a cursor along wall-clock time: it fills gaps with silence, copies each
 * file through copyFile, and puts silence in place of a segment it cannot read. The skipped count
 * left by run then decides whether a partial loss is reported. The output is finished before its
 * duration is checked, so the order of those steps matters.
 */
#include "app/recording/MixingError.h"
#include "app/recording/ParallelRecordingManager.h"

#include "app/diagnostics/RemoteLogSink.h"
#include "core/media/AacFileWriter.h"
#include "core/media/AudioFileDuration.h"
#include "core/media/AudioFileReader.h"
#include "core/media/MediaError.h"
#include "core/telemetry/Log.h"
#include "core/util/TextValues.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <vector>

namespace corvane {

namespace {

// Both the read buffer and the silence buffer hold exactly this many frames, so no single read or
// silent write may ask for more. A longer stretch has to be split into several chunks.
constexpr int kChunkFrames = 48000;
// A file that ends this many frames short of its measured length was cut
// off, not just rounded by the decoder.
constexpr qint64 kShortReadTolerance = 2048;

// The overload for optionals prints "nil" for an empty value, which the logs show for offsets when
// the recording start is unknown and for the gap before a first segment that has nothing to be
// measured from.
QString threeDecimals(double value) { return QString::number(value, 'f', 3); }
QString threeDecimals(const std::optional<double>& value)
{
    return value ? threeDecimals(*value) : QStringLiteral("nil");
}

// Seconds since the epoch, with the milliseconds kept as the fraction, so that instants can be
// subtracted and compared with file lengths in seconds.
double epochSeconds(const QDateTime& t) { return double(t.toMSecsSinceEpoch()) / 1000.0; }

// The writing loop of one concatenation.
class TimelineWriter {
public:
    // Allocates the buffers once for the whole run. The silence buffer is filled with zeros here
    // and never written again, which is what lets writeSilence hand it out repeatedly.
    TimelineWriter(const QString& output, double targetRate, const QString& sessionId, const RemoteLogSink& remote)
        : m_output(output, { AacFileWriter::Container::m4a, int(targetRate), 1, 0 })
        , m_remote(remote)
        , m_targetRate(targetRate)
        , m_sessionId(sessionId)
        , m_silence(size_t(kChunkFrames), 0.0f)
        , m_read(size_t(kChunkFrames))
    {
    }

    // Counts the segments found missing, empty or unreadable. It is meaningful only after run has
    // returned.
    int skipped = 0;

    // Expects the segments in ascending order of start time, because each gap is measured from the
    // end of the one before. Without a recording start there is no leading silence, and without a
    // recording stop there is no trailing silence.
    void run(const QList<ParallelRecordingManager::AudioSegment>& segments,
        const std::optional<QDateTime>& recordingStart, const std::optional<QDateTime>& recordingStop)
    {
        // The origin stays fixed and serves only for the offsets in the logs. The cursor starts at
        // the same instant but moves on to the end of what has been laid down so far.
        std::optional<double> origin;
        if (recordingStart)
            origin = epochSeconds(*recordingStart);
        std::optional<double> cursor = origin;
        const qsizetype total = segments.size();
        for (qsizetype i = 0; i < total; ++i) {
            const auto& segment = segments[i];
            const double startedAt = epochSeconds(segment.startedAt);
            const double endedAt = epochSeconds(segment.endedAt);
            const double declared = endedAt - startedAt;
            std::optional<double> gap;
            if (cursor) {
                gap = startedAt - *cursor;
                // Gaps of up to 10 ms are left unfilled. An overlap gives a negative gap, so it
                // adds no silence and the segment simply follows the previous one. With the cursor
                // at 10.0 s and a segment starting at 12.5 s, 2.5 s of silence is written.
                if (*gap > 0.01) {
                    qCDebug(Log::audio(), "Gap before segment %lld: %ss", static_cast<long long>(i + 1),
                        qUtf8Printable(threeDecimals(*gap)));
                    writeSilence(*gap);
                }
            }
            const QFileInfo info(segment.url);
            const QString file = info.fileName();
            if (!info.exists() || info.size() <= 0) {
                qCCritical(Log::audio(), "Segment %lld/%lld missing or empty: exists=%s, size=%lld, path=%s",
                    static_cast<long long>(i + 1), static_cast<long long>(total), info.exists() ? "true" : "false",
                    static_cast<long long>(info.exists() ? info.size() : 0), qUtf8Printable(file));
                log(QStringLiteral("Segment file invalid"), RemoteLogger::Level::error,
                    { { QStringLiteral("segment_index"), QString::number(i) },
                        { QStringLiteral("total_segments"), QString::number(total) },
                        { QStringLiteral("file_exists"), boolText(info.exists()) },
                        { QStringLiteral("file_size"), QString::number(info.exists() ? info.size() : 0) },
                        { QStringLiteral("file_path"), file } });
                // Silence of the declared length keeps the later segments at their proper time: a
                // lost segment from 30 s to 42 s becomes 12 s of silence and the cursor moves to
                // 42 s. A segment whose end is not after its start adds nothing.
                if (declared > 0)
                    writeSilence(declared);
                ++skipped;
                cursor = endedAt;
                continue;
            }
            try {
                // The length is probed inside the try block so that an unreadable header is
                // handled like a failed read, by the handler below, and costs one segment instead
                // of the whole recording. The negated comparison rejects a NaN rate as well as
                // zero.
                const std::optional<AudioFileDuration> length = AudioFileDuration::of(segment.url);
                if (!length || !(length->sampleRate > 0))
                    throw MediaError::readerSetupFailed(QStringLiteral("no readable audio"));
                const double actual = length->seconds();
                auto offset = [&](double t) -> std::optional<double> {
                    if (!origin)
                        return std::nullopt;
                    return t - *origin;
                };
                qCDebug(Log::audio(),
                    "Concat segment %lld/%lld: file=%s start_offset=%ss end_offset=%ss declared=%ss actual_file=%ss "
                    "delta=%ss gap_from_previous=%ss frames=%lld sample_rate=%sHz bytes=%lld",
                    static_cast<long long>(i + 1), static_cast<long long>(total), qUtf8Printable(file),
                    qUtf8Printable(threeDecimals(offset(startedAt))), qUtf8Printable(threeDecimals(offset(endedAt))),
                    qUtf8Printable(threeDecimals(declared)), qUtf8Printable(threeDecimals(actual)),
                    qUtf8Printable(threeDecimals(actual - declared)), qUtf8Printable(threeDecimals(gap)),
                    static_cast<long long>(length->frames), qUtf8Printable(QString::number(length->sampleRate, 'f', 1)),
                    static_cast<long long>(info.size()));
                // A difference of more than one second between the timestamps and the file is only
                // reported. The segment is still copied at its measured length.
                if (std::abs(actual - declared) > 1.0) {
                    log(QStringLiteral("Segment duration mismatch"), RemoteLogger::Level::warning,
                        { { QStringLiteral("session_id"), m_sessionId },
                            { QStringLiteral("segment_index"), QString::number(i + 1) },
                            { QStringLiteral("total_segments"), QString::number(total) },
                            { QStringLiteral("file"), file },
                            { QStringLiteral("declared_duration"), threeDecimals(declared) },
                            { QStringLiteral("actual_duration"), threeDecimals(actual) },
                            { QStringLiteral("delta"), threeDecimals(actual - declared) },
                            { QStringLiteral("start_offset"), threeDecimals(offset(startedAt)) },
                            { QStringLiteral("end_offset"), threeDecimals(offset(endedAt)) } });
                }
                copyFile(segment.url, *length, i, total);
                // The cursor advances by the measured length rather than to endedAt, so a short
                // file is made up for by the next gap. If a segment declared from 0 to 10 s holds
                // 9.5 s of audio and the next one starts at 10 s, the gap comes out as 0.5 s and
                // is filled with silence.
                cursor = startedAt + actual;
            } catch (const MediaError& error) {
                // Only a MediaError can turn into a skipped segment; an exception of another type
                // leaves run at once. A writer failure must be rethrown here because the recovery
                // below writes silence to that same output.
                if (error.kind() == MediaError::Case::writerFailed)
                    throw; // the output itself is broken: nothing after this could be trusted
                qCCritical(Log::audio(), "Skipping corrupt segment %lld/%lld: %s", static_cast<long long>(i + 1),
                    static_cast<long long>(total), error.what());
                log(QStringLiteral("Segment read failed"), RemoteLogger::Level::error,
                    { { QStringLiteral("segment_index"), QString::number(i) },
                        { QStringLiteral("total_segments"), QString::number(total) },
                        { QStringLiteral("error"), error.description() },
                        { QStringLiteral("file_size"), QString::number(info.size()) },
                        { QStringLiteral("file_path"), file } });
                if (declared > 0)
                    writeSilence(declared);
                ++skipped;
                cursor = endedAt;
            }
        }
        // Pads up to the stop time: with the cursor at 57 s and a stop at 60 s, 3 s of silence is
        // added. Audio that runs past the stop time is not cut.
        if (recordingStop && cursor) {
            const double tail = epochSeconds(*recordingStop) - *cursor;
            if (tail > 0.01) {
                qCDebug(Log::audio(), "Trailing timeline padding: %ss", qUtf8Printable(threeDecimals(tail)));
                writeSilence(tail);
            }
        }
        // Has to stay after the trailing silence, as the last step on the output. An exception
        // thrown earlier bypasses this call.
        m_output.finish();
    }

private:
    void log(const QString& message, RemoteLogger::Level level, const RemoteLogger::Metadata& metadata) const
    {
        m_remote.write(message, level, RemoteLogger::Category::audio, metadata);
    }

    // Converts the duration to the nearest whole frame and writes it in chunks of the shared zero
    // buffer. At 48,000 Hz, 2.5 s is 120,000 frames, written as 48,000, 48,000 and 24,000. A zero
    // or negative duration writes nothing.
    void writeSilence(double seconds)
    {
        qint64 frames = std::llround(seconds * m_targetRate);
        const float* zeros = m_silence.data();
        while (frames >= 1) {
            const int n = int(std::min<qint64>(frames, kChunkFrames));
            m_output.write(&zeros, n);
            frames -= n;
        }
    }

    // Copies one file in chunks of 48,000 source frames, each resampled on
    // its own by linear interpolation when the rates differ. Throws
    // MediaError when the file cannot be read; what was read stays written.
    void copyFile(const QString& path, const AudioFileDuration& length, qsizetype index, qsizetype total)
    {
        const double sourceRate = length.sampleRate;
        // Uses the rate measured from the file, not the one declared in the segment. Rates within
        // 1 Hz of each other count as equal, and their samples are copied unchanged.
        const bool resample = std::abs(sourceRate - m_targetRate) > 1.0;
        // Folded to mono at its own rate: a stereo segment keeps both channels.
        AudioFileReader reader(path, int(sourceRate), 1);
        qint64 position = 0;
        qint64 chunkIndex = 0;
        while (position < length.frames) {
            ++chunkIndex;
            const int toRead = int(std::min<qint64>(length.frames - position, kChunkFrames));
            int got = 0;
            // One read may deliver fewer frames than asked for, so reading goes on until the chunk
            // is full or the reader returns 0 at the end of its data. Each pass writes behind the
            // frames already held.
            while (got < toRead) {
                float* plane = m_read.data() + got;
                const int n = reader.read(&plane, toRead - got);
                if (n == 0)
                    break;
                got += n;
            }
            qint64 written = got;
            if (!resample) {
                const float* plane = m_read.data();
                m_output.write(&plane, got);
            } else {
                const double ratio = m_targetRate / sourceRate;
                // Rounds down to whole frames, so a chunk never yields more than its share. A full
                // chunk going from 24,000 to 48,000 Hz has a ratio of 2 and gives 96,000 output
                // frames.
                const qint64 outCount = qint64(ratio * got);
                if (outCount < 1) {
                    qCCritical(Log::audio(),
                        "Skipping remaining chunks in segment %lld/%lld: resample buffer creation failed "
                        "(targetLength: %lld, srcSamples: %d, ratio: %s)",
                        static_cast<long long>(index + 1), static_cast<long long>(total),
                        static_cast<long long>(outCount), got, qUtf8Printable(QString::number(ratio, 'f', 4)));
                    return;
                }
                m_resampled.resize(size_t(outCount));
                const float step = float(1.0 / ratio);
                for (qint64 k = 0; k < outCount; ++k) {
                    const float at = float(k) * step;
                    // Output frame k lies at k times step in the source, between samples j and j +
                    // 1, with f as the fraction between them. With a step of 0.5, frame 3 falls at
                    // 1.5 and becomes the mean of samples 1 and 2. The clamp keeps rounding in
                    // float from indexing past the samples that were read.
                    const qint64 j = std::min<qint64>(qint64(at), got - 1);
                    const float f = at - float(j);
                    // The last positions have no right neighbour inside the chunk.
                    const float next = j + 1 < got ? m_read[size_t(j + 1)] : m_read[size_t(j)];
                    m_resampled[size_t(k)] = m_read[size_t(j)] + f * (next - m_read[size_t(j)]);
                }
                const float* plane = m_resampled.data();
                m_output.write(&plane, int(outCount));
                written = outCount;
            }
            qCDebug(Log::audio(),
                "Concat chunk segment=%lld/%lld chunk=%lld file=%s source_start_frame=%lld source_read_frames=%d "
                "output_frames=%lld resampled=%s",
                static_cast<long long>(index + 1), static_cast<long long>(total), static_cast<long long>(chunkIndex),
                qUtf8Printable(QFileInfo(path).fileName()), static_cast<long long>(position), got,
                static_cast<long long>(written), resample ? "true" : "false");
            // In a file of 100,000 frames the last chunk asks for 4,000 from frame 96,000. Getting
            // only 1,000 ends at 97,000, which is below 97,952, and throws; getting 2,500 ends at
            // 98,500 and is accepted as rounding.
            if (got < toRead && position + got < length.frames - kShortReadTolerance) {
                throw MediaError::readerFailed(
                    QStringLiteral("the file ends at frame %1 of %2").arg(position + got).arg(length.frames));
            }
            // Advances by the frames asked for, not those received. After a tolerated short read
            // the reader has nothing more to give, and adding only what it delivered could leave
            // the loop running forever.
            position += toRead;
        }
    }

    AacFileWriter m_output;
    // Held by reference, so the sink must outlive the writer.
    const RemoteLogSink& m_remote;
    double m_targetRate;
    QString m_sessionId;
    std::vector<float> m_silence;
    // This buffer and the one for resampled audio are reused from chunk to chunk and hold valid
    // samples only up to the count of the current chunk.
    std::vector<float> m_read;
    std::vector<float> m_resampled;
};

} // namespace

// Throws noAudioData for an empty list and bufferCreationFailed when no segment declares a
// positive rate. Skipped segments do not throw, so the path may be returned for a file in which
// some or all of the audio is silence; the logs are where that shows.
QString ParallelRecordingManager::concatenateSegments(const QList<AudioSegment>& segments, const QString& output,
    const std::optional<QDateTime>& recordingStart, const std::optional<QDateTime>& recordingStop,
    const QString& sessionId)
{
    checkFinalizeOffMainThread();
    if (segments.isEmpty())
        throw MixingError::noAudioData();
    QList<AudioSegment> sorted = segments;
    // The writer relies on this order to measure gaps. The stable sort keeps segments with the
    // same start time in the order they were given.
    std::stable_sort(
        sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.startedAt < b.startedAt; });
    // Taking the highest declared rate means that lower ones are converted upwards: segments at
    // 44,100 and 48,000 Hz give an output at 48,000 Hz.
    double targetRate = 0;
    for (const AudioSegment& segment : sorted)
        targetRate = std::max(targetRate, segment.format.sampleRate);
    const QString outputName = QFileInfo(output).fileName();
    qCInfo(
        Log::audio(), "Concatenating %lld audio segments → %f Hz", static_cast<long long>(sorted.size()), targetRate);
    std::optional<double> expected;
    if (recordingStart && recordingStop)
        expected = double(recordingStart->msecsTo(*recordingStop)) / 1000.0;
    qCInfo(Log::audio(), "Concat timeline: output=%s expected_duration=%s%s", qUtf8Printable(outputName),
        qUtf8Printable(threeDecimals(expected)), expected ? "s" : "");
    // Checked before the writer exists, since the rate is used to set up the output and to turn
    // seconds into frames.
    if (!(targetRate > 0))
        throw MixingError::bufferCreationFailed();

    TimelineWriter writer(output, targetRate, sessionId, finishingLog());
    writer.run(sorted, recordingStart, recordingStop);

    const qsizetype total = sorted.size();
    if (writer.skipped >= 1) {
        qCCritical(Log::audio(), "Audio concatenation: skipped %d/%lld segments", writer.skipped,
            static_cast<long long>(total));
    }
    // The total cannot be zero because an empty list was rejected above. The ratio counts
    // segments, not seconds: 3 skipped out of 10 reaches the limit and is reported, while 2 out of
    // 7, about 0.29, is not.
    const double ratio = double(writer.skipped) / double(total);
    if (ratio >= 0.3) {
        finishingLog().write(QStringLiteral("Recording partial loss detected"), RemoteLogger::Level::error,
            RemoteLogger::Category::audio,
            { { QStringLiteral("silence_ratio"), QString::number(ratio, 'f', 2) },
                { QStringLiteral("skipped_segments"), QString::number(writer.skipped) },
                { QStringLiteral("total_segments"), QString::number(total) },
                { QStringLiteral("output_file"), outputName } });
    }
    qCInfo(Log::audio(), "Audio concatenation complete: %s", qUtf8Printable(outputName));
    // Runs only when both recording times are known, and only after run has finished the file.
    if (expected)
        verifyOutputDuration(QStringLiteral("Concat output"), output, expected, sessionId);
    return output;
}

} // namespace corvane
