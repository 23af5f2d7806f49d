/*
 * Carries audio from a capture thread to a recognizer thread through a queue guarded by a mutex.
 * `append` mixes to mono into a spill of its own and moves that to the queue when it gets the
 * lock; `take` swaps the queue out and converts it to 16 kHz integers outside the lock. Finishing
 * lets the queued audio drain, while cancelling or giving up ends the utterance without it.
 */
#include "app/transcription/models/LiveRecognition.h"

#include "core/media/AudioResampler.h"
#include "core/media/MediaError.h"

extern "C" {
#include <libavutil/audio_fifo.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>

namespace corvane {

LiveRecognition::LiveRecognition(double maxSeconds)
    : m_maxSeconds(maxSeconds)
{
    // Room for a few seconds at a capture rate, so the capture thread
    // seldom allocates.
    m_queue.reserve(48000 * 4);
    m_spill.reserve(48000);
}

LiveRecognition::~LiveRecognition() = default;

void LiveRecognition::append(const float* const* planes, int channels, qsizetype frames, double rate)
{
    if (frames <= 0 || channels <= 0 || rate <= 0)
        return;
    // An utterance that ended (released, cancelled, past its length) takes
    // no more: the capture thread would copy every buffer for nothing.
    if (isCancelled() || m_ended.load(std::memory_order_acquire)) {
        // Swapping with an empty vector frees the memory, which `clear` would keep. It happens
        // here because the spill belongs to the capture thread.
        if (m_spill.capacity() > 0)
            std::vector<float>().swap(m_spill);
        return;
    }
    if (!m_spill.empty() && m_spillRate != rate)
        m_spill.clear(); // a rate change gives the utterance up below anyway
    m_spillRate = rate;
    const size_t at = m_spill.size();
    // New samples go behind those already spilled, so the order holds even after several calls
    // that found the queue busy.
    m_spill.resize(at + size_t(frames));
    float* out = m_spill.data() + at;
    const float scale = 1.0f / float(channels);
    for (qsizetype i = 0; i < frames; ++i) {
        float sum = 0;
        for (int c = 0; c < channels; ++c)
            sum += planes[c][i];
        out[i] = sum * scale;
    }
    std::unique_lock lock(m_mutex, std::try_to_lock);
    if (!lock.owns_lock())
        return; // kept for the next buffer
    // Checked again under the lock, since `finish` may have come after the check at the top.
    if (m_finished || m_givenUp) {
        m_spill.clear();
        return;
    }
    if (m_rate != 0 && m_rate != rate) {
        m_givenUp = true;
    } else {
        m_rate = rate;
        spillInto(m_queue);
        if (m_appendedSeconds > m_maxSeconds)
            m_givenUp = true;
    }
    if (m_givenUp) {
        m_ended.store(true, std::memory_order_release);
        // Nobody takes it any more, and the recording goes on for minutes.
        std::vector<float>().swap(m_queue);
    }
    // The recognizer is woken for a tenth of a second of audio at a time,
    // not for every capture buffer.
    const bool wake = m_givenUp || double(m_queue.size()) >= rate / 10;
    // Unlocked first, so the woken thread doesn't run straight into a held mutex. At 48 kHz the
    // wake comes at 4800 queued samples; fewer are picked up when the wait in `take` times out.
    lock.unlock();
    if (wake)
        m_wake.notify_one();
}

// Call with the mutex held and `m_spillRate` set. The seconds are a running total that `take`
// never lowers: 480 samples at 48 kHz add 0.01.
void LiveRecognition::spillInto(std::vector<float>& queue)
{
    queue.insert(queue.end(), m_spill.begin(), m_spill.end());
    m_appendedSeconds += double(m_spill.size()) / m_spillRate;
    m_spill.clear();
}

void LiveRecognition::finish()
{
    {
        // Set under the lock, so that a recognizer which has just checked its condition and is
        // about to sleep can't miss the wake below.
        const std::lock_guard lock(m_mutex);
        m_finished = true;
    }
    m_ended.store(true, std::memory_order_release);
    m_wake.notify_all();
}

void LiveRecognition::cancel()
{
    m_cancelled.store(true, std::memory_order_release);
    {
        // The lock does more than guard the queue: a waiter has either seen the cancelled flag or
        // is already asleep when the notification comes.
        const std::lock_guard lock(m_mutex);
        m_queue.clear();
    }
    m_wake.notify_all();
}

bool LiveRecognition::isGivenUp() const
{
    const std::lock_guard lock(m_mutex);
    return m_givenUp;
}

qsizetype LiveRecognition::queueCapacity() const
{
    const std::lock_guard lock(m_mutex);
    return qsizetype(m_queue.capacity());
}

// Samples still in the spill are not counted.
double LiveRecognition::pendingSeconds() const
{
    const std::lock_guard lock(m_mutex);
    return m_rate > 0 ? double(m_queue.size()) / m_rate : 0.0;
}

LiveRecognition::Next LiveRecognition::take(std::vector<qint16>& out, int waitMs)
{
    out.clear();
    double rate = 0;
    bool last = false;
    {
        std::unique_lock lock(m_mutex);
        m_wake.wait_for(lock, std::chrono::milliseconds(waitMs),
            [this] { return isCancelled() || m_givenUp || m_finished || !m_queue.empty(); });
        if (isCancelled())
            return Next::cancelled;
        if (m_givenUp)
            return Next::givenUp;
        m_taken.clear();
        // The swap keeps the lock short, and the emptied vector goes back as the queue with its
        // capacity, so the two buffers take turns.
        m_taken.swap(m_queue);
        rate = m_rate;
        last = m_finished;
    }
    // After `finish`, a live resampler still has to be flushed, even with nothing queued. That
    // call returns `audio` and drops the resampler, and the next one returns `finished`.
    if (m_taken.empty() && !(last && m_resampler))
        return last ? Next::finished : Next::audio;

    // Clamping comes before the conversion, so 1.5 becomes 32767 and does not overflow.
    auto toInt16 = [&out](const float* samples, size_t count) {
        const size_t at = out.size();
        out.resize(at + count);
        for (size_t i = 0; i < count; ++i)
            out[at + i] = qint16(std::lrint(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
    };
    if (rate == sampleRate && !m_resampler) {
        toInt16(m_taken.data(), m_taken.size());
        return Next::audio;
    }
    try {
        if (!m_resampler)
            m_resampler = std::make_unique<AudioResampler>(sampleRate, 1);
        // 4800 samples at 48 kHz ask for 1600 + 1024 places. The deleter frees the fifo also when
        // the conversion throws.
        std::unique_ptr<AVAudioFifo, void (*)(AVAudioFifo*)> fifo(
            av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 1, int(m_taken.size() * sampleRate / rate) + 1024),
            av_audio_fifo_free);
        if (!fifo)
            return Next::givenUp;
        const float* plane = m_taken.data();
        if (!m_taken.empty())
            m_resampler->convert(&plane, 1, int(rate), int(m_taken.size()), fifo.get());
        if (last) {
            m_resampler->convert(nullptr, fifo.get());
            m_resampler.reset();
        }
        std::vector<float> converted(size_t(av_audio_fifo_size(fifo.get())));
        void* planesOut[] = { converted.data() };
        const int read = av_audio_fifo_read(fifo.get(), planesOut, int(converted.size()));
        // A failed read is negative and counts as no samples.
        toInt16(converted.data(), size_t(std::max(read, 0)));
    } catch (const MediaError&) {
        return Next::givenUp;
    }
    return Next::audio;
}

} // namespace corvane
