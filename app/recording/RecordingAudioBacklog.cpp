/*
 * Keeps the newest audio of a track in one float ring per channel, with a write index and a
 * stored-frame count shared by the rings and guarded by a mutex. Appends overwrite the oldest
 * frames; a drain counts back from the write index, copies the frames out in order and resets the
 * ring.
 */
#include "app/recording/RecordingAudioBacklog.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace corvane {

RecordingAudioBacklog::RecordingAudioBacklog(const AudioStreamFormat& format, double seconds)
    : m_format(format)
    , m_capacity(std::max<qint64>(1, qint64(std::trunc(format.sampleRate * seconds))))
    , m_rings(size_t(std::max(format.channelCount, 0)), std::vector<float>(size_t(m_capacity), 0.0f))
{
}

void RecordingAudioBacklog::append(const AudioPCMBuffer& buffer)
{
    const qint64 frames = buffer.frameLength();
    if (frames == 0)
        return;
    if (buffer.format().sampleRate != m_format.sampleRate || buffer.channelCount() != m_format.channelCount) {
        m_refused.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    std::unique_lock lock(m_lock, std::try_to_lock);
    if (!lock.owns_lock()) {
        m_contended.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    const qint64 n = std::min(m_capacity, frames);
    // A buffer longer than the ring leaves only its tail: with capacity 100 and 130 frames, the
    // first 30 are skipped.
    const qint64 skip = frames - n;
    const qint64 first = std::min(n, m_capacity - m_writeIndex);
    for (size_t c = 0; c < m_rings.size(); ++c) {
        const float* in = buffer.channel(int(c)) + skip;
        float* ring = m_rings[c].data();
        std::memcpy(ring + m_writeIndex, in, size_t(first) * sizeof(float));
        if (n > first)
            std::memcpy(ring, in + first, size_t(n - first) * sizeof(float));
    }
    m_writeIndex = (m_writeIndex + n) % m_capacity;
    m_storedFrames = std::min(m_capacity, m_storedFrames + n);
    // Counts all frames of the buffer, skipped ones too, so marks taken from it stay comparable.
    m_appended.fetch_add(frames, std::memory_order_release);
}

std::unique_ptr<AudioPCMBuffer> RecordingAudioBacklog::drain(double seconds)
{
    const double wanted = std::trunc(m_format.sampleRate * seconds);
    // The negated test also rejects NaN; the cap below keeps the cast within qint64.
    if (!(wanted >= 0))
        return nullptr;
    return drainFrames(qint64(std::min(wanted, 9.0e18)));
}

std::unique_ptr<AudioPCMBuffer> RecordingAudioBacklog::drainFrames(qint64 wanted)
{
    std::lock_guard lock(m_lock);
    const qint64 n = std::min(m_storedFrames, wanted);
    if (n <= 0 || n > std::numeric_limits<int>::max())
        return nullptr;
    auto out = std::make_unique<AudioPCMBuffer>(m_format, int(n));
    // Capacity 10, write index 3, n 5: start is 8, so two frames come from the end and three from
    // the front.
    const qint64 start = ((m_writeIndex - n) % m_capacity + m_capacity) % m_capacity;
    const qint64 first = std::min(m_capacity - start, n);
    for (size_t c = 0; c < m_rings.size(); ++c) {
        const float* ring = m_rings[c].data();
        std::memcpy(out->channel(int(c)), ring + start, size_t(first) * sizeof(float));
        if (n > first)
            std::memcpy(out->channel(int(c)) + first, ring, size_t(n - first) * sizeof(float));
    }
    out->setFrameLength(int(n));
    m_writeIndex = 0;
    m_storedFrames = 0;
    return out;
}

void RecordingAudioBacklog::keepOnlySince(qint64 appendedMark)
{
    std::lock_guard lock(m_lock);
    // With 500 appended and a mark of 420, at most the newest 80 stay; the write index is
    // untouched because drains count back from it.
    const qint64 since = std::max<qint64>(0, m_appended.load(std::memory_order_relaxed) - appendedMark);
    m_storedFrames = std::min(m_storedFrames, since);
}

qint64 RecordingAudioBacklog::storedFrames() const
{
    std::lock_guard lock(m_lock);
    return m_storedFrames;
}

qint64 RecordingAudioBacklog::writeIndex() const
{
    std::lock_guard lock(m_lock);
    return m_writeIndex;
}

} // namespace corvane
