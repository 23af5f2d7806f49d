#pragma once

#include "realtime/audio/PcmFormat.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace corvane {

// The header of one ring slot as the reader sees it.
struct RealtimeCaptureSlotHeader {
    PcmFormat format;
    std::uint32_t frameCount = 0;
    std::uint64_t epoch = 0;
    bool discontinuity = false;
    double hostTime = 0;
    double sampleTime = 0;
    double arrivalTime = 0;
};

// A single-producer, single-consumer ring of fixed slots between a real-time
// audio callback and one reader. Every byte is allocated at creation; the
// producer never locks, waits or allocates, and a buffer that cannot be
// stored is dropped and remembered in the `incomplete` flag.
class RealtimeCaptureRing {
public:
    struct Snapshot {
        bool incomplete = false;
        bool overflow = false;
        bool active = false;
        bool writing = false;
        std::uint64_t copiedFrames = 0;
        std::uint64_t copiedBuffers = 0;
    };

    // Nothing unless 2 ≤ capacity ≤ 128, 64 ≤ maxFrames ≤ 32768 and
    // 1 ≤ maxChannels ≤ 8, or when memory runs out.
    static std::unique_ptr<RealtimeCaptureRing> create(
        std::uint32_t capacity, std::uint32_t maxFrames, std::uint32_t maxChannels);
    ~RealtimeCaptureRing();
    RealtimeCaptureRing(const RealtimeCaptureRing&) = delete;
    RealtimeCaptureRing& operator=(const RealtimeCaptureRing&) = delete;

    std::uint32_t capacity() const { return m_capacity; }
    std::uint32_t maxFrames() const { return m_maxFrames; }
    std::uint32_t maxChannels() const { return m_maxChannels; }

    // Producer. True when the buffer was stored in the next slot.
    bool write(const PcmBufferList* bufferList, const PcmFormat* format, std::uint32_t frameCount, double hostTime,
        double sampleTime);

    // Any thread.
    void close();
    void markIncomplete();
    void bumpGeneration();
    Snapshot snapshot() const;

    // Consumer: peek, copyOut, then advance, even when copyOut failed.
    bool peek(RealtimeCaptureSlotHeader& header) const;
    bool copyOut(PcmBufferList& destination) const;
    void advance();

    // Seconds per tick of the host clock, and the clock's ticks now.
    static constexpr double hostTimeScale = 1e-9;
    static std::uint64_t hostTicks();

private:
    struct Slot {
        RealtimeCaptureSlotHeader header;
        std::uint32_t bufferCount = 0;
        std::uint32_t byteSizes[PcmBufferList::maximumBuffers] {};
        std::uint32_t channelCounts[PcmBufferList::maximumBuffers] {};
        std::byte* data = nullptr;
    };

    RealtimeCaptureRing(std::uint32_t capacity, std::uint32_t maxFrames, std::uint32_t maxChannels);
    bool acceptable(const PcmBufferList* bufferList, const PcmFormat* format, std::uint32_t frameCount,
        std::uint64_t& length) const;
    void reject();
    const Slot* oldestUnread() const;

    const std::uint32_t m_capacity;
    const std::uint32_t m_maxFrames;
    const std::uint32_t m_maxChannels;
    const std::uint64_t m_bytesPerChannel;
    std::unique_ptr<Slot[]> m_slots;
    std::byte* m_data = nullptr;

    std::atomic<std::uint64_t> m_writeIndex { 0 };
    std::atomic<std::uint64_t> m_readIndex { 0 };
    std::atomic<std::uint64_t> m_generation { 0 };
    std::atomic<std::uint64_t> m_copiedFrames { 0 };
    std::atomic<std::uint64_t> m_copiedBuffers { 0 };
    std::atomic<bool> m_active { false };
    std::atomic<bool> m_writing { false };
    std::atomic<bool> m_incomplete { false };
    std::atomic<bool> m_overflow { false };

    // Producer-owned.
    std::uint64_t m_lastGeneration = 0;
    std::uint64_t m_formatEpoch = 0;
    bool m_hasFormat = false;
    PcmFormat m_lastFormat;
};

} // namespace corvane
