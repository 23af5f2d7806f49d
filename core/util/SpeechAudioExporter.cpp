#include "core/util/SpeechAudioExporter.h"

#include "core/media/AacFileWriter.h"
#include "core/media/AudioDecoder.h"
#include "core/media/AudioResampler.h"
#include "core/media/FFmpeg.h"
#include "core/telemetry/Log.h"

#include <QFileInfo>
#include <QPromise>
#include <QScopeGuard>
#include <QThread>
#include <QThreadPool>

#include <qcoro/qcorofuture.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace corvane {

namespace {

QThreadPool& exportPool()
{
    // One thread per running export; idle ones go away after a while.
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(std::max(QThread::idealThreadCount(), 4));
        return true;
    }();
    Q_UNUSED(configured);
    return pool;
}

// Resampled audio in planar float, one plane after the other.
struct SampleBlock {
    std::vector<float> samples;
    int frames = 0;
};

// Carries sample blocks from the decoding thread to the encoding one. It
// holds a few blocks at most, so a decoder faster than the encoder waits
// instead of buffering the whole file.
class SampleBlockQueue {
public:
    explicit SampleBlockQueue(size_t capacity)
        : m_capacity(capacity)
    {
    }

    // Waits for room; false once the encoding side has stopped.
    bool push(SampleBlock block)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_stopped || m_blocks.size() < m_capacity; });
        if (m_stopped)
            return false;
        m_blocks.push_back(std::move(block));
        m_changed.notify_all();
        return true;
    }

    // The decoding ends: every block is queued, or `error` stopped it.
    void close(std::exception_ptr error = nullptr)
    {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
        m_error = std::move(error);
        m_changed.notify_all();
    }

    // The next block; nothing once all are taken. Rethrows the decoding's
    // failure after the blocks decoded before it.
    std::optional<SampleBlock> pop()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_closed || !m_blocks.empty(); });
        if (!m_blocks.empty()) {
            SampleBlock block = std::move(m_blocks.front());
            m_blocks.pop_front();
            m_changed.notify_all();
            return block;
        }
        if (m_error)
            std::rethrow_exception(m_error);
        return std::nullopt;
    }

    // The encoding side is done or failed: a waiting push returns.
    void stop()
    {
        const std::lock_guard lock(m_mutex);
        m_stopped = true;
        m_changed.notify_all();
    }

private:
    const size_t m_capacity;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<SampleBlock> m_blocks;
    std::exception_ptr m_error;
    bool m_closed = false;
    bool m_stopped = false;
};

// About a second of speech a block, four blocks queued at most.
constexpr int kBlockFrames = 16384;
constexpr size_t kQueuedBlocks = 4;

// Decodes `input` to the export format in blocks until its end, a failure or
// the encoding side stopping.
void decodeInto(AudioDecoder& input, SampleBlockQueue& queue)
{
    using Format = SpeechAudioExporter::Format;
    try {
        AudioResampler resampler(int(Format::sampleRate), Format::channelCount);
        const ffmpeg::FifoPtr fifo(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, Format::channelCount, 2 * kBlockFrames));
        if (!fifo)
            throw std::bad_alloc();
        // Moves whole blocks (or, at the end, the rest) from the fifo into
        // the queue; false when the encoding side stopped.
        const auto send = [&](bool all) {
            while (av_audio_fifo_size(fifo.get()) >= (all ? 1 : kBlockFrames)) {
                SampleBlock block;
                block.frames = std::min(av_audio_fifo_size(fifo.get()), kBlockFrames);
                block.samples.resize(size_t(block.frames) * Format::channelCount);
                std::array<void*, Format::channelCount> planes {};
                for (int c = 0; c < Format::channelCount; ++c)
                    planes[size_t(c)] = block.samples.data() + size_t(c) * size_t(block.frames);
                if (av_audio_fifo_read(fifo.get(), planes.data(), block.frames) < block.frames)
                    throw std::bad_alloc();
                if (!queue.push(std::move(block)))
                    return false;
            }
            return true;
        };
        while (const AVFrame* frame = input.next()) {
            resampler.convert(frame, fifo.get());
            if (!send(false))
                return;
        }
        resampler.convert(nullptr, fifo.get());
        if (send(true))
            queue.close();
    } catch (...) {
        queue.close(std::current_exception());
    }
}

} // namespace

void SpeechAudioExporter::exportFileBlocking(const QString& source, const QString& destination, Effort effort)
{
    // The source is opened first: a file without audio never touches the
    // destination.
    std::unique_ptr<AudioDecoder> input = AudioDecoder::open(source);
    AacFileWriter writer(destination,
        { AacFileWriter::Container::m4a, int(Format::sampleRate), Format::channelCount, Format::bitRate,
            effort == Effort::quick });

    // Decoding and encoding each take about half the time: the source is
    // decoded and resampled on a thread of its own while this one encodes.
    SampleBlockQueue queue(kQueuedBlocks);
    std::thread decoding([&queue, &input] { decodeInto(*input, queue); });
    const auto joinDecoding = qScopeGuard([&] {
        queue.stop();
        decoding.join();
    });
    std::array<const float*, Format::channelCount> planes {};
    while (const std::optional<SampleBlock> block = queue.pop()) {
        for (int c = 0; c < Format::channelCount; ++c)
            planes[size_t(c)] = block->samples.data() + size_t(c) * size_t(block->frames);
        writer.write(planes.data(), block->frames);
    }
    writer.finish();
    qCInfo(Log::audio(), "SpeechAudioExporter: wrote 16kHz mono 32kbps M4A → %s",
        qUtf8Printable(QFileInfo(destination).fileName()));
}

QCoro::Task<void> SpeechAudioExporter::exportFile(QString source, QString destination, Effort effort)
{
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    exportPool().start([promise, source, destination, effort] {
        try {
            exportFileBlocking(source, destination, effort);
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    co_await future;
}

bool RecordedAudioReadiness::isReady(const QString& path)
{
    try {
        std::unique_ptr<AudioDecoder> input = AudioDecoder::open(path);
        while (const AVFrame* frame = input->next()) {
            if (frame->nb_samples > 0)
                return true;
        }
    } catch (const std::exception&) {
        // Not readable yet is the answer, not a failure.
    }
    return false;
}

} // namespace corvane
