/*
 * Mixes the system track with an optional microphone track, chunk by chunk, into a staging file
 * that is renamed to the destination once complete. The system reader sets the pace: the
 * microphone is asked for as many frames as the system track has just delivered, which keeps both
 * at the same position. MixOutput hides whether the encoder needs another rate and turns media
 * errors into RawAudioWriterError. A failure while mixing removes the staging file.
 */
#include "app/recording/MixingError.h"
#include "app/recording/ParallelRecordingManager.h"
#include "app/recording/TimelineAudioReader.h"

#include "app/diagnostics/RemoteLogSink.h"
#include "core/media/AacFileWriter.h"
#include "core/media/AudioResampler.h"
#include "core/media/MediaError.h"
#include "core/media/RawAudioWriter.h"
#include "core/telemetry/Log.h"
#include "core/util/TextValues.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace corvane {

namespace {

constexpr int kMixBitRate = 64000;

// The mixed file: mono AAC in M4A at 64 kbit/s, fed at the working rate and
// resampled when that is below what the file is written at. It is encoded a
// second time after the tracks: at 32 kbit/s a recogniser lost a tenth more
// of the words of a remote speaker than from the tracks themselves.
class MixOutput {
public:
    MixOutput(const QString& path, double workingRate)
        : m_workingRate(int(workingRate))
    {
        // The file's rate can differ from the working rate, and the resampler exists only in that
        // case; its absence is what write uses to pass samples straight on.
        const int fileRate = RawAudioWriter::m4aFileRate(workingRate);
        try {
            m_writer = std::make_unique<AacFileWriter>(
                path, AacFileWriter::Settings { AacFileWriter::Container::m4a, fileRate, 1, kMixBitRate, true });
        } catch (const MediaError& error) {
            throw RawAudioWriterError::exportFailed(QStringLiteral("ExtAudioFile create failed: ") + error.detail());
        }
        if (fileRate != m_workingRate)
            m_resampler = std::make_unique<AudioResampler>(fileRate, 1);
    }

    void write(const float* samples, int frames)
    {
        guarded([&] {
            if (m_resampler) {
                // Resampled audio goes directly into the writer's queue, so the writer must then
                // be told to encode what is waiting there.
                m_resampler->convert(&samples, 1, m_workingRate, frames, m_writer->fifo());
                m_writer->encodeWaiting();
            } else {
                m_writer->write(&samples, frames);
            }
        });
    }

    void finish()
    {
        guarded([&] {
            // A null input drains the samples the resampler still holds. This must come before the
            // writer finishes, or the end of the mix would be lost.
            if (m_resampler)
                m_resampler->convert(nullptr, m_writer->fifo());
            m_writer->finish();
        });
    }

private:
    // Runs a writer step and rethrows a MediaError as an export failure, so that callers of write
    // and finish see the same error type as from the constructor.
    template <typename F> static void guarded(F&& f)
    {
        try {
            f();
        } catch (const MediaError& error) {
            throw RawAudioWriterError::exportFailed(QStringLiteral("ExtAudioFile write failed: ") + error.detail());
        }
    }

    int m_workingRate;
    std::unique_ptr<AacFileWriter> m_writer;
    std::unique_ptr<AudioResampler> m_resampler;
};

} // namespace

// Builds a unique sibling of the destination: "meeting.m4a" becomes "meeting-staging-<UUID>.m4a".
// The same folder lets the later rename stay within one file system, and the suffix is kept.
QString ParallelRecordingManager::stagingURL(const QString& destination)
{
    const QFileInfo info(destination);
    QString name = info.completeBaseName() + QStringLiteral("-staging-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (!info.suffix().isEmpty())
        name += QLatin1Char('.') + info.suffix();
    return info.dir().filePath(name);
}

void ParallelRecordingManager::mixChunk(const float* system, int frames, const float* mic, int micFrames, float* out)
{
    for (int i = 0; i < frames; ++i)
        out[i] = system[i] * systemGain;
    // The microphone adds only what it delivered; the rest is system audio alone.
    const int k = std::min(micFrames, frames);
    for (int i = 0; i < k; ++i)
        out[i] += mic[i] * micGain;
    // Clamped only after both tracks are summed, since two samples in range can add up to more
    // than full scale: 0.8 and 0.5 after gain give 1.3, which becomes 1.0.
    for (int i = 0; i < frames; ++i)
        out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

QString ParallelRecordingManager::stitchAndMixStreaming(TimelineAudioReader& systemReader,
    TimelineAudioReader* micReader, const QString& destination, const QString& sessionId)
{
    checkFinalizeOffMainThread();
    QElapsedTimer elapsed;
    elapsed.start();
    const QString staging = stagingURL(destination);
    const double rate = systemReader.targetSampleRate();
    // Checked before the rate is used as a divisor and as the base of the chunk size.
    if (!(rate > 0))
        throw MixingError::bufferCreationFailed();
    const double planned = double(systemReader.totalFrames()) / rate;
    qCInfo(Log::audio(), "Streaming stitch+mix: %ss @ %fHz (no intermediate)",
        qUtf8Printable(QString::number(planned, 'f', 1)), rate);

    // Ten seconds of audio: 480000 frames at 48000 Hz, about 1.9 MB in each of the three float
    // buffers. They are reused for every chunk, so memory does not grow with the length of the
    // recording.
    const int chunk = int(rate * 10);
    const AudioStreamFormat working { rate, 1 };
    AudioPCMBuffer system(working, chunk);
    AudioPCMBuffer mic(working, chunk);
    AudioPCMBuffer output(working, chunk);
    qint64 chunks = 0;
    try {
        // Declared inside the try block so that the writer is destroyed before the handler removes
        // the staging file, and likewise before the rename.
        MixOutput file(staging, rate);
        for (;;) {
            // The system track alone ends the loop, so microphone audio beyond its last frame is
            // not mixed in.
            const int n = systemReader.read(system, chunk);
            if (n == 0)
                break;
            // Asks for n rather than a full chunk, as the last one may be shorter. Without a
            // microphone m is 0 and mixChunk leaves that buffer unread. A microphone reader with
            // another target rate throws formatMismatch here.
            const int m = micReader ? micReader->read(mic, n) : 0;
            mixChunk(system.channel(0), n, mic.channel(0), m, output.channel(0));
            output.setFrameLength(n);
            file.write(output.channel(0), n);
            ++chunks;
        }
        file.finish();
    } catch (...) {
        // Catches everything, reader errors included, so that no partial mix is left behind, and
        // passes the original exception on.
        QFile::remove(staging);
        throw;
    }

    // One rename: the destination holds either its old content or the whole
    // mix. A mix that cannot be moved stays in its staging file.
    std::error_code error;
    // The overload with an error code reports failure without throwing, which lets the message
    // below name the staging file that was kept.
    std::filesystem::rename(
        QFile::encodeName(staging).toStdString(), QFile::encodeName(destination).toStdString(), error);
    if (error) {
        const QString message = QStringLiteral("Failed to move %1 into place: %2")
                                    .arg(QFileInfo(staging).fileName(), QString::fromStdString(error.message()));
        qCCritical(Log::audio(), "Streaming stitch+mix: %s", qUtf8Printable(message));
        throw RawAudioWriterError::exportFailed(message);
    }

    const double seconds = double(elapsed.elapsed()) / 1000.0;
    const qint64 megabytes = QFileInfo(destination).size() / 1048576;
    qCInfo(Log::audio(), "Streaming stitch+mix complete: %ss, %lld chunks, %lld MB",
        qUtf8Printable(QString::number(seconds, 'f', 2)), static_cast<long long>(chunks),
        static_cast<long long>(megabytes));
    finishingLog().write(QStringLiteral("Finalize stitch"), RemoteLogger::Level::info, RemoteLogger::Category::audio,
        { { QStringLiteral("session_id"), sessionId },
            { QStringLiteral("stitch_ms"), QString::number(qint64(seconds * 1000)) },
            { QStringLiteral("duration_s"), QString::number(planned, 'f', 0) },
            { QStringLiteral("has_mic"), boolText(micReader != nullptr) } });
    // The expected length comes from the system reader's plan, and the check looks at the file
    // under its final name, after the rename.
    verifyOutputDuration(QStringLiteral("Mix output"), destination, planned, sessionId);
    return destination;
}

} // namespace corvane
