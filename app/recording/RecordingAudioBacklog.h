#pragma once

#include "app/recording/AudioPCMBuffer.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace corvane {

// The newest seconds of one capture track, kept in memory beside the segment
// writer, so that audio a stalled writer never stored can be replayed into
// its replacement. Appending never waits: a busy lock drops the buffer and
// counts it.
class RecordingAudioBacklog {
public:
    RecordingAudioBacklog(const AudioStreamFormat& format, double seconds);

    const AudioStreamFormat& format() const { return m_format; }
    qint64 capacityFrames() const { return m_capacity; }

    // Capture thread: keeps the newest frames of `buffer`; a buffer of
    // another rate or channel count is refused and counted.
    void append(const AudioPCMBuffer& buffer);

    // The newest `seconds` of audio, oldest first, and an empty backlog; or
    // nothing (and the backlog unchanged) when nothing is stored.
    std::unique_ptr<AudioPCMBuffer> drain(double seconds);
    // The same for a number of frames.
    std::unique_ptr<AudioPCMBuffer> drainFrames(qint64 frames);

    // Forgets what was stored before `appendedMark` (an `appendedFrames`
    // reading), keeping whatever came after it.
    void keepOnlySince(qint64 appendedMark);

    // Frames of every buffer taken so far (also those pushed out since).
    qint64 appendedFrames() const { return m_appended.load(std::memory_order_acquire); }

    qint64 refusedBufferCount() const { return m_refused.load(std::memory_order_relaxed); }
    qint64 contendedBufferCount() const { return m_contended.load(std::memory_order_relaxed); }
    qint64 storedFrames() const;
    qint64 writeIndex() const;

    // Holds the lock as a drain would, so a test can see an append contend.
    std::unique_lock<std::mutex> holdLockForTesting() { return std::unique_lock(m_lock); }

private:
    AudioStreamFormat m_format;
    qint64 m_capacity;
    std::vector<std::vector<float>> m_rings;
    qint64 m_writeIndex = 0;
    qint64 m_storedFrames = 0;
    mutable std::mutex m_lock;
    std::atomic<qint64> m_refused { 0 };
    std::atomic<qint64> m_contended { 0 };
    std::atomic<qint64> m_appended { 0 };
};

} // namespace corvane
