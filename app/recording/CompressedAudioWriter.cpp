/*
 * Takes PCM blocks from a capture thread and stores them as AAC in an ADTS file without making
 * that thread wait for the encoder. write() mixes inputs of more than two channels to mono,
 * gathers small blocks and pushes them into a ring; a writer thread drains the ring through the
 * resampler into the file. m_lock guards the capture side's state, while atomics carry positions
 * and failures between the two threads. A block that cannot be taken is dropped and counted, and
 * writeAccounting() reports the loss. finish() flushes, closes the writer to further blocks, and
 * waits for the thread without blocking its caller.
 */
#include "app/recording/CompressedAudioWriter.h"

#include "app/diagnostics/EnergyMonitor.h"

#include "core/media/AacFileWriter.h"
#include "core/media/AudioResampler.h"
#include "core/media/MediaError.h"
#include "core/telemetry/Log.h"
#include "core/telemetry/RemoteLogger.h"

#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QThreadPool>

#include <qcoro/qcorofuture.h>

extern "C" {
#include <libavutil/audio_fifo.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <semaphore>
#include <thread>
#include <vector>

namespace corvane {

namespace {

qint64 monotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A rate as "48000.0": the shortest decimal form with one digit after the point.
QString rateText(double rate)
{
    QString text = QString::number(rate, 'g', 12);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

// Writer files are closed one after another on this thread, so the main
// thread never waits for an encoder to drain.
QThreadPool& disposePool()
{
    static QThreadPool pool;
    static const bool configured = [] {
        // A single thread gives the one-after-another order, and an expiry of -1 keeps it alive
        // between closings.
        pool.setMaxThreadCount(1);
        pool.setExpiryTimeout(-1);
        return true;
    }();
    Q_UNUSED(configured);
    return pool;
}

} // namespace

CompressedAudioWriterError::CompressedAudioWriterError(Case c, int status)
    : m_case(c)
    , m_status(status)
{
    // description() returns a temporary, so its bytes are kept in the object. It reads m_case and
    // m_status, which are already set here.
    m_what = description().toUtf8();
}

QString CompressedAudioWriterError::description() const
{
    switch (m_case) {
    case Case::failedToCreate:
        return QStringLiteral("Failed to create compressed audio file: %1").arg(m_status);
    case Case::failedToSetClientFormat:
        return QStringLiteral("Failed to set client format: %1").arg(m_status);
    }
    return {};
}

// The writer thread's side: a ring the capture side fills with whole blocks,
// drained into the resampler and the AAC file.
struct CompressedAudioWriter::Encoder {
    // The ring holds ten seconds at the input rate, 480000 frames per channel at 48 kHz, and never
    // less than four accumulation blocks. It is allocated in full here, so push() allocates
    // nothing.
    Encoder(const QString& path, const AudioStreamFormat& format, double encodedRate, quint32 bitRate)
        : channels(format.channelCount)
        , inputRate(format.sampleRate)
        , capacity(std::max<qint64>(4 * accumulationThreshold, qint64(format.sampleRate * 10)))
        , ring(size_t(channels), std::vector<float>(size_t(capacity), 0.0f))
        , file(path, { AacFileWriter::Container::adts, int(encodedRate), channels, int(bitRate), true })
        , resampler(int(encodedRate), channels)
    {
    }

    // Capture side, under the writer's state lock: false when the ring has no room.
    bool push(const AudioPCMBuffer& buffer)
    {
        const qint64 frames = buffer.frameLength();
        // `head` and `tail` are running frame totals that are never wrapped; only the index into
        // the ring is. Their difference is the number of frames waiting. push() is the sole writer
        // of `head`, so a relaxed load is enough, while the acquire on `tail` makes sure the
        // writer thread is done with the slots about to be overwritten.
        const qint64 at = head.load(std::memory_order_relaxed);
        if (frames > capacity - (at - tail.load(std::memory_order_acquire)))
            return false;
        const qint64 index = at % capacity;
        // A block that crosses the end of the ring is copied in two parts: with capacity 480000,
        // index 479000 and 2400 frames, 1000 go to the end and 1400 to the start.
        const qint64 first = std::min(frames, capacity - index);
        for (int c = 0; c < channels; ++c) {
            std::memcpy(ring[size_t(c)].data() + index, buffer.channel(c), size_t(first) * sizeof(float));
            if (frames > first)
                std::memcpy(ring[size_t(c)].data(), buffer.channel(c) + first, size_t(frames - first) * sizeof(float));
        }
        // No wake-up call: the writer thread looks every few milliseconds,
        // so the capture thread never enters the kernel here.
        head.store(at + frames, std::memory_order_release);
        return true;
    }

    void start()
    {
        thread = std::thread([this] { run(); });
    }

    // Returns only when the ring is drained and the file closed, so it can take a while.
    // `stopping` is set before the release so that the woken thread sees it. The joinable() test
    // makes a second call do nothing, as when the destructor follows finish().
    void stop()
    {
        if (!thread.joinable())
            return;
        stopping.store(true, std::memory_order_release);
        wake.release();
        thread.join();
    }

    void run()
    {
        for (;;) {
            // Read before draining: once `stopping` is seen, every earlier push is visible to the
            // drain() below, so the loop cannot end with audio left behind. A hold set for tests
            // is ignored from then on, or stop() would never return.
            const bool last = stopping.load(std::memory_order_acquire);
            if (held.load(std::memory_order_acquire) && !last) {
                (void)wake.try_acquire_for(std::chrono::milliseconds(5));
                continue;
            }
            const bool tookAny = drain();
            if (last && tail.load() == head.load())
                break;
            // Audio that arrived while encoding is taken at once: a backlog
            // or a replay drains at the encoder's speed, not one look per
            // pause.
            if (!tookAny)
                (void)wake.try_acquire_for(std::chrono::milliseconds(5));
        }
        if (failed.load())
            return;
        // The null frame flushes what the resampler still holds; it must reach the FIFO before the
        // file is finished or the last samples would be missing. After an encoding failure this
        // closing step is skipped.
        try {
            resampler.convert(static_cast<const AVFrame*>(nullptr), file.fifo());
            file.finish();
            storedFrames.store(file.storedFrames(), std::memory_order_release);
        } catch (const std::exception& error) {
            fail(error);
        }
    }

    // Encodes what the ring holds; false when it held nothing.
    bool drain()
    {
        const qint64 end = head.load(std::memory_order_acquire);
        qint64 at = tail.load(std::memory_order_relaxed);
        const bool any = at < end;
        while (at < end) {
            const qint64 index = at % capacity;
            // Each chunk is limited by what waits, by the distance to the ring's end so that the
            // planes are contiguous, and by 4096. With capacity 480000, position 479000 and 5000
            // frames waiting, the chunks are 1000 and then 4000.
            const qint64 frames = std::min({ end - at, capacity - index, qint64(4096) });
            if (!failed.load(std::memory_order_relaxed)) {
                std::vector<const float*>& planes = planePointers;
                for (int c = 0; c < channels; ++c)
                    planes[size_t(c)] = ring[size_t(c)].data() + index;
                try {
                    resampler.convert(planes.data(), channels, int(inputRate), int(frames), file.fifo());
                    file.encodeWaiting();
                    storedFrames.store(file.storedFrames(), std::memory_order_release);
                } catch (const std::exception& error) {
                    fail(error);
                }
            }
            // The position moves on only after the chunk is encoded, since push() may then reuse
            // those slots. It also moves after a failure, when frames are discarded unencoded;
            // otherwise run() would never see an empty ring and stop() would hang.
            at += frames;
            tail.store(at, std::memory_order_release);
        }
        return any;
    }

    void fail(const std::exception& error)
    {
        // Set before `failed`, so a thread that sees the failure can also see its cause.
        // Exceptions other than MediaError leave it false.
        if (const auto* media = dynamic_cast<const MediaError*>(&error); media && media->isOutOfSpace())
            outOfSpace.store(true, std::memory_order_release);
        failed.store(true, std::memory_order_release);
        qCCritical(Log::audio(), "CompressedAudioWriter: encoding failed: %s", error.what());
    }

    const int channels;
    const double inputRate;
    // Must stay declared after `channels` and `inputRate` and before `ring`: members are
    // initialised in declaration order, and the ring is sized from these values.
    const qint64 capacity;
    std::vector<std::vector<float>> ring;
    std::vector<const float*> planePointers = std::vector<const float*>(size_t(channels));
    std::atomic<qint64> head { 0 };
    std::atomic<qint64> tail { 0 };
    std::counting_semaphore<> wake { 0 };
    std::atomic<bool> stopping { false };
    std::atomic<bool> held { false };
    std::atomic<bool> failed { false };
    std::atomic<bool> outOfSpace { false };
    // A copy of the file's own count, at the encoded rate, so other threads can read progress
    // without touching `file`, which belongs to the writer thread once it runs.
    std::atomic<qint64> storedFrames { 0 };
    AacFileWriter file;
    AudioResampler resampler;
    std::thread thread;
};

// Scales the rate down with the sample rate below 44100 Hz: 128000 at 22050 Hz gives 64000, and at
// 16000 Hz gives 46439, unless minimumBitRate is higher. From 44100 Hz up the request passes
// unchanged and the minimum is not applied.
quint32 CompressedAudioWriter::adjustedBitRate(quint32 requested, double targetSampleRate)
{
    if (targetSampleRate >= 44100)
        return requested;
    return std::max<quint32>(minimumBitRate, quint32(double(requested) * targetSampleRate / 44100.0));
}

CompressedAudioWriter::CompressedAudioWriter(
    const QString& outputPath, const AudioStreamFormat& inputFormat, quint32 bitRate, double targetSampleRate)
    : m_outputPath(outputPath)
    , m_inputFormat(inputFormat)
    , m_recordingFormat(inputFormat)
{
    m_windowStartNs = monotonicNs();
    if (!inputFormat.isValid())
        throw CompressedAudioWriterError(CompressedAudioWriterError::Case::failedToSetClientFormat, -1);
    if (inputFormat.channelCount > 2) {
        m_recordingFormat = { inputFormat.sampleRate, 1 };
        m_monoMixer = MultichannelMonoMixer::make(inputFormat, m_recordingFormat, 16384);
        // Every buffer here is planar float, so a mixer that cannot be made
        // means an input no encoder setting would take.
        if (!m_monoMixer)
            throw CompressedAudioWriterError(CompressedAudioWriterError::Case::failedToSetClientFormat, -1);
        qCCritical(Log::audio(), "CompressedAudioWriter: mixing %uch input → mono (multichannel input device)",
            unsigned(inputFormat.channelCount));
    }
    m_accumulation = std::make_unique<AudioPCMBuffer>(m_recordingFormat, accumulationThreshold);
    // The flush size never exceeds accumulationThreshold, which is the buffer's capacity. write()
    // depends on this: a block smaller than the flush size always fits into an emptied buffer.
    m_accumulationFrames
        = std::clamp(int(std::lround(inputFormat.sampleRate * maximumAccumulationSeconds)), 1, accumulationThreshold);
    if (QFile::exists(outputPath))
        QFile::remove(outputPath);

    m_bitRate = adjustedBitRate(bitRate, targetSampleRate);
    try {
        m_encoder = std::make_unique<Encoder>(outputPath, m_recordingFormat, targetSampleRate, m_bitRate);
    } catch (const MediaError& error) {
        qCCritical(Log::audio()) << "CompressedAudioWriter: cannot create" << outputPath << error.description();
        throw CompressedAudioWriterError(CompressedAudioWriterError::Case::failedToCreate, -1);
    }
    // Started only when the Encoder is fully built, because the thread uses its members at once.
    m_encoder->start();
    m_encodedSampleRate = targetSampleRate;
    m_isOpen = true;

    const QString suffix = m_encodedSampleRate == inputFormat.sampleRate
        ? QString()
        : QStringLiteral(" [input %1Hz → AAC %2Hz]")
              .arg(rateText(inputFormat.sampleRate), rateText(m_encodedSampleRate));
    qCInfo(Log::audio(), "CompressedAudioWriter: %s (AAC %ukbps, %fHz, %uch, codec=%s%s, async)",
        qUtf8Printable(QFileInfo(outputPath).fileName()), m_bitRate / 1000, m_encodedSampleRate,
        unsigned(m_recordingFormat.channelCount), qUtf8Printable(codecType()), qUtf8Printable(suffix));
    EnergyMonitor::setRecordingFormat(codecType(), m_encodedSampleRate, int(m_recordingFormat.channelCount));
    RemoteLogger::shared().log(QStringLiteral("AAC encoder configured (software, native rate)"),
        RemoteLogger::Level::info, RemoteLogger::Category::audio,
        { { QStringLiteral("event_type"), QStringLiteral("aac_codec_fallback") },
            { QStringLiteral("codec"), codecType() }, { QStringLiteral("sample_rate"), rateText(m_encodedSampleRate) },
            { QStringLiteral("input_sample_rate"), rateText(inputFormat.sampleRate) },
            { QStringLiteral("channels"), QString::number(m_recordingFormat.channelCount) },
            { QStringLiteral("input_channels"), QString::number(inputFormat.channelCount) },
            { QStringLiteral("bitrate"), QString::number(m_bitRate) },
            { QStringLiteral("target_sample_rate"), rateText(targetSampleRate) } });
}

// Joins the writer thread if finish() has not; destroying a std::thread that is still joinable
// would terminate the process.
CompressedAudioWriter::~CompressedAudioWriter() { stopEncoder(); }

void CompressedAudioWriter::stopEncoder()
{
    if (m_encoder)
        m_encoder->stop();
}

void CompressedAudioWriter::starveEncoderForTesting(bool starved)
{
    if (m_encoder)
        m_encoder->held.store(starved, std::memory_order_release);
}

// A running maximum rather than the latest block's peak: write() starts from the stored value and
// can only raise it, and only when a mono mixer is in use. The lock taken here is a waiting one,
// and a write() arriving meanwhile loses its block to contention.
float CompressedAudioWriter::lastMixPeakMagnitude()
{
    std::lock_guard lock(m_lock);
    return m_lastMixPeakMagnitude;
}

void CompressedAudioWriter::write(const AudioPCMBuffer& buffer)
{
    const qint64 n = buffer.frameLength();
    // Counted before the lock is tried, so blocks that are dropped still appear in the handed
    // total. This counter and the contention one are atomic because they change without the lock.
    m_framesHanded.fetch_add(n, std::memory_order_relaxed);
    std::unique_lock lock(m_lock, std::try_to_lock);
    if (!lock.owns_lock()) {
        m_framesLostToContention.fetch_add(n, std::memory_order_relaxed);
        return;
    }
    if (!m_isOpen || !m_encoder) {
        m_framesLostToClosed += n;
        m_lastLossReason = "closed";
        return;
    }
    const AudioPCMBuffer* toEncode = &buffer;
    if (m_monoMixer) {
        toEncode = m_monoMixer->mix(buffer);
        if (!toEncode) {
            m_framesLostToDownmix += n;
            m_lastLossReason = "downmix";
            return;
        }
        float peak = m_lastMixPeakMagnitude;
        const float* samples = toEncode->channel(0);
        for (int i = 0; i < toEncode->frameLength(); ++i)
            peak = std::max(peak, std::fabs(samples[i]));
        m_lastMixPeakMagnitude = peak;
    }
    const int m = toEncode->frameLength();
    if (m == 0)
        return;
    // Large blocks skip the accumulator, but what it holds is submitted first to keep the audio in
    // order. Smaller ones gather: with a flush size of 4800 and blocks of 1024, the fifth brings
    // 5120 frames and triggers a flush, provided the buffer has room for them.
    if (m >= m_accumulationFrames) {
        flushAccumulationLocked();
        submitLocked(*toEncode);
        return;
    }
    AudioPCMBuffer& acc = *m_accumulation;
    if (acc.frameCapacity() - acc.frameLength() < m)
        flushAccumulationLocked();
    if (toEncode->channelCount() != acc.channelCount()) {
        flushAccumulationLocked();
        submitLocked(*toEncode);
        return;
    }
    const int at = acc.frameLength();
    for (int c = 0; c < acc.channelCount(); ++c)
        std::memcpy(acc.channel(c) + at, toEncode->channel(c), size_t(m) * sizeof(float));
    acc.setFrameLength(at + m);
    if (acc.frameLength() >= m_accumulationFrames)
        flushAccumulationLocked();
}

void CompressedAudioWriter::flushAccumulationLocked()
{
    if (!m_accumulation || m_accumulation->frameLength() == 0)
        return;
    submitLocked(*m_accumulation);
    m_accumulation->setFrameLength(0);
}

void CompressedAudioWriter::submitLocked(const AudioPCMBuffer& buffer)
{
    if (!m_encoder)
        return;
    const qint64 k = buffer.frameLength();
    const qint64 before = monotonicNs();
    int status = 0;
    // Checked before the push because the ring would still accept frames after a failure, only for
    // drain() to discard them. Refused here, they are counted as lost.
    if (m_encoder->failed.load(std::memory_order_acquire))
        status = encoderFailedStatus;
    else if (!m_encoder->push(buffer))
        status = ringFullStatus;
    recordWriteTimingLocked(k, monotonicNs() - before, status);
    m_totalFramesWritten += k;
    m_totalFramesSubmitted += k;
}

void CompressedAudioWriter::recordWriteTimingLocked(qint64 frames, qint64 elapsedNs, int status)
{
    ++m_timingCalls;
    m_timingFrames += frames;
    m_timingTotalNs += elapsedNs;
    m_timingMaxNs = std::max(m_timingMaxNs, elapsedNs);
    // Five milliseconds or more counts as slow. The time covers only the check and the copy into
    // the ring, not the encoding.
    if (elapsedNs >= 5'000'000)
        ++m_timingSlow;
    if (status != 0) {
        ++m_timingErrors;
        m_timingLastError = status;
        m_framesLostToWriteError += frames;
        m_lastLossReason = "write_error";
    }
}

std::optional<AudioSegmentWriter::WriteAccounting> CompressedAudioWriter::writeAccounting()
{
    const qint64 handed = m_framesHanded.load(std::memory_order_relaxed);
    const qint64 contention = m_framesLostToContention.load(std::memory_order_relaxed);
    std::unique_lock lock(m_lock, std::try_to_lock);
    if (!lock.owns_lock())
        return std::nullopt;
    const double inputRate = m_inputFormat.sampleRate;
    const qint64 position = m_isOpen && m_encoder ? m_encoder->storedFrames.load(std::memory_order_acquire) : 0;
    const qint64 otherLosses = m_framesLostToClosed + m_framesLostToDownmix + m_framesLostToWriteError;
    const char* reason = m_lastLossReason;
    const bool outOfSpace = m_encoder && m_encoder->outOfSpace.load(std::memory_order_acquire);
    // Everything guarded has been copied out, so the lock is given up before the strings are
    // built; as long as it is held, write() drops its block. `reason` stays valid because write()
    // and recordWriteTimingLocked() assign it string literals.
    lock.unlock();

    WriteAccounting a;
    a.handedSeconds = inputRate > 0 ? double(handed) / inputRate : 0;
    // Handed frames are at the input rate and stored ones at the encoded rate, so each needs its
    // own divisor: 480000 frames at 48 kHz and 160000 at 16 kHz are both 10 s.
    const double storedRate = m_encodedSampleRate > 0 ? m_encodedSampleRate : inputRate;
    a.storedSeconds = storedRate > 0 ? double(position) / storedRate : 0;
    a.lostFrames = contention + otherLosses;
    a.outOfSpace = outOfSpace;
    // A block lost to contention cannot record its reason, as that needs the lock it failed to
    // get. It is inferred from the counter, and only when no other reason is known.
    if (reason)
        a.lastLossReason = QString::fromLatin1(reason);
    else if (contention > 0)
        a.lastLossReason = QStringLiteral("contention");
    return a;
}

// Reading also resets the window, so successive snapshots cover adjacent spans. When the lock is
// busy nothing is reset and the window simply grows. The frame totals run on across snapshots.
std::optional<CompressedAudioWriter::WriteTimingSnapshot> CompressedAudioWriter::takeWriteTimingSnapshot()
{
    std::unique_lock lock(m_lock, std::try_to_lock);
    if (!lock.owns_lock())
        return std::nullopt;
    const qint64 now = monotonicNs();
    WriteTimingSnapshot s;
    // The lower bound of 1 ms keeps rates computed from a very short window finite.
    s.windowSeconds = std::max(0.001, double(now - m_windowStartNs) / 1e9);
    s.calls = m_timingCalls;
    s.frames = m_timingFrames;
    s.slowWrites = m_timingSlow;
    s.errors = m_timingErrors;
    s.averageWriteMs = m_timingCalls > 0 ? double(m_timingTotalNs) / double(m_timingCalls) / 1e6 : 0;
    s.maxWriteMs = double(m_timingMaxNs) / 1e6;
    if (m_timingErrors > 0)
        s.lastError = m_timingLastError;
    s.submittedFrames = m_totalFramesSubmitted;
    s.fileFrames = m_isOpen && m_encoder ? m_encoder->storedFrames.load(std::memory_order_acquire) : s.submittedFrames;
    m_windowStartNs = now;
    m_timingCalls = m_timingFrames = m_timingTotalNs = m_timingMaxNs = m_timingSlow = m_timingErrors = 0;
    m_timingLastError = 0;
    return s;
}

QCoro::Task<std::optional<QString>> CompressedAudioWriter::finish()
{
    const double inputRate = m_inputFormat.sampleRate;
    qint64 written = 0;
    {
        // The lock ends with this block, before the suspension below. Clearing m_isOpen under it
        // makes a second finish() return nothing and later writes count as closed. The flush comes
        // first because the accumulator is released here.
        std::lock_guard lock(m_lock);
        if (!m_isOpen)
            co_return std::nullopt;
        flushAccumulationLocked();
        m_isOpen = false;
        m_accumulation.reset();
        written = m_totalFramesWritten;
    }
    EnergyMonitor::clearRecordingFormat();

    // QPromise can only be moved, while the pool job must be copyable, hence the shared pointer.
    // The job uses `this`, so the writer has to stay alive until the future completes.
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> disposed = promise->future();
    promise->start();
    disposePool().start([this, promise] {
        stopEncoder();
        promise->finish();
    });
    co_await disposed;

    const QString name = QFileInfo(m_outputPath).fileName();
    qCInfo(Log::audio(), "CompressedAudioWriter finished: %s - %ss", qUtf8Printable(name),
        qUtf8Printable(QString::number(inputRate > 0 ? double(written) / inputRate : 0, 'f', 1)));
    if (written > 0)
        co_return m_outputPath;
    // The encoder creates the file whether or not audio arrives, so an unused one is deleted, but
    // only after the wait above, when the writer thread no longer uses it.
    QFile::remove(m_outputPath);
    qCCritical(Log::audio(), "CompressedAudioWriter: 0 frames written, deleted empty file %s", qUtf8Printable(name));
    co_return std::nullopt;
}

} // namespace corvane
