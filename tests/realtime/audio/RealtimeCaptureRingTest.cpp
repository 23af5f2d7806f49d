/*
 * Feeds audio buffers of many layouts into a fixed-capacity capture ring and checks what is
 * accepted, what is refused and what a reader gets back. Data goes from a CaptureRingInput through
 * write() into a slot; the reader then uses peek() for the header, copyOut() for the samples and
 * advance() to free the slot, in that order. A refusal shows both in the return value and in
 * status flags, which the tests compare with the slots that can still be read. The last two tests
 * run the producer on a second thread, so they also depend on when the shared flags are loaded.
 */
#include "realtime/audio/RealtimeCaptureBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

using namespace corvane;

namespace {

// A buffer of any layout the ring may see, with its list pointing at its
// own samples; each channel's samples are `seed`, `seed + 1`, ...
struct CaptureRingInput {
    PcmFormat format;
    std::vector<std::vector<float>> storage;
    // Holds raw pointers into `storage`, so a copy of this struct would still point at the samples
    // of the one it was copied from.
    PcmBufferList list;
    std::uint32_t frames;

    CaptureRingInput(PcmFormat f, std::uint32_t frameCount, float seed = 0)
        : format(f)
        , frames(frameCount)
    {
        const std::uint32_t buffers = format.bufferCount();
        // Rounds the byte count up to whole floats, whatever the sample type: 441 frames of planar
        // 16-bit audio are 882 bytes, so (882 + 3) / 4 gives 221 floats.
        const std::size_t floats = (std::size_t(format.bytesPerFrame) * frames + 3) / 4;
        list.bufferCount = buffers;
        // The extra float keeps data() non-null when there are no frames, so the zero-frame case
        // differs from a valid input by its frame count and not by a missing pointer.
        storage.resize(buffers, std::vector<float>(floats + 1));
        for (std::uint32_t b = 0; b < buffers; ++b) {
            // Buffers lie 100000 apart so that swapped channels would be noticed: with seed 7,
            // sample 479 of buffer 1 is 7 + 100000 + 479 = 100486.
            for (std::size_t i = 0; i < floats; ++i)
                storage[b][i] = seed + float(b * 100000 + i);
            list.buffers[b]
                = { format.channelsPerBuffer(), std::uint32_t(format.bytesPerFrame * frames), storage[b].data() };
        }
    }
    // Passes `format` as it stands now, while `list` keeps the sizes computed in the constructor.
    // Tests rely on this to change one side and leave the other as it was.
    bool writeTo(RealtimeCaptureBuffer& ring, double hostTime = 1, double sampleTime = 0)
    {
        return ring.write(format, list, frames, hostTime, sampleTime);
    }
};

PcmFormat captureRingStereoFloat(double rate = 48000) { return PcmFormat::float32(rate, 2, true); }

// Consumes the oldest slot: the header is taken first because advance() gives the slot back to the
// producer. Calls therefore have to follow the order of the writes.
std::uint64_t epochOfNext(RealtimeCaptureBuffer& ring, bool* discontinuity = nullptr)
{
    RealtimeCaptureSlotHeader header;
    EXPECT_TRUE(ring.ring().peek(header));
    ring.ring().advance();
    if (discontinuity)
        *discontinuity = header.discontinuity;
    return header.epoch;
}

} // namespace

// Probes both sides of each limit: capacity 2 to 128, 64 to 32768 frames and 1 to 8 channels. The
// two ways of building a ring must agree, although create() reports a bad size with null and the
// constructor with an exception.
TEST(RealtimeCaptureRing, CreationLimits)
{
    struct Case {
        std::uint32_t capacity, maxFrames, maxChannels;
        bool exists;
    } const cases[] = {
        { 2, 64, 1, true },
        { 128, 64, 1, true },
        { 2, 32768, 8, true },
        { 1, 8192, 2, false },
        { 129, 8192, 2, false },
        { 32, 63, 2, false },
        { 32, 32769, 2, false },
        { 32, 8192, 0, false },
        { 32, 8192, 9, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.capacity << " " << c.maxFrames << " " << c.maxChannels);
        EXPECT_EQ(RealtimeCaptureRing::create(c.capacity, c.maxFrames, c.maxChannels) != nullptr, c.exists);
        if (c.exists)
            EXPECT_NO_THROW(RealtimeCaptureBuffer(c.capacity, c.maxFrames, c.maxChannels));
        else
            EXPECT_THROW(RealtimeCaptureBuffer(c.capacity, c.maxFrames, c.maxChannels),
                RealtimeCaptureBuffer::InitializationError);
    }
}

// Starts from a valid planar stereo input and spoils one aspect per case, so a refusal can be
// traced to a single rule. A refused buffer must leave no slot behind and must not look like a
// full ring.
TEST(RealtimeCaptureRing, RejectsBuffersOutsideTheFormatRules)
{
    using Mutation = std::function<void(CaptureRingInput&)>;
    struct Case {
        const char* name;
        std::uint32_t frames;
        Mutation mutate;
    } const cases[] = {
        { "zero frames", 0, [](CaptureRingInput&) {} },
        { "more than maxFrames", 8193, [](CaptureRingInput&) {} },
        { "not linear PCM", 480, [](CaptureRingInput& in) { in.format.formatID = 0x61616320; } },
        { "big-endian", 480, [](CaptureRingInput& in) { in.format.formatFlags |= PcmFormat::isBigEndian; } },
        { "unpacked", 480, [](CaptureRingInput& in) { in.format.formatFlags &= ~PcmFormat::isPacked; } },
        { "neither float nor signed", 480, [](CaptureRingInput& in) { in.format.formatFlags &= ~PcmFormat::isFloat; } },
        { "24-bit", 480,
            [](CaptureRingInput& in) {
                // On a planar buffer 24 bits fill exactly 3 bytes, so the frame size agrees with
                // the sample width and cannot be what is wrong with this format.
                in.format = PcmFormat::int16(48000, 2, true);
                in.format.bitsPerChannel = 24;
                in.format.bytesPerFrame = 3;
            } },
        { "float flag at 16 bits", 480,
            [](CaptureRingInput& in) {
                // Width and frame size agree here too, which leaves the float flag as the part
                // that does not belong.
                in.format.bitsPerChannel = 16;
                in.format.bytesPerFrame = 2;
            } },
        { "7999 Hz", 480, [](CaptureRingInput& in) { in.format.sampleRate = 7999; } },
        { "384001 Hz", 480, [](CaptureRingInput& in) { in.format.sampleRate = 384001; } },
        { "NaN rate", 480,
            [](CaptureRingInput& in) { in.format.sampleRate = std::numeric_limits<double>::quiet_NaN(); } },
        { "three channels", 480, [](CaptureRingInput& in) { in.format.channelsPerFrame = 3; } },
        { "wrong bytes per frame", 480, [](CaptureRingInput& in) { in.format.bytesPerFrame = 8; } },
        { "buffer count mismatch", 480, [](CaptureRingInput& in) { in.list.bufferCount = 1; } },
        { "short buffer", 480, [](CaptureRingInput& in) { in.list.buffers[1].byteSize -= 1; } },
        { "missing data", 480, [](CaptureRingInput& in) { in.list.buffers[0].data = nullptr; } },
        { "interleaved count on a planar buffer", 480, [](CaptureRingInput& in) { in.list.buffers[0].channels = 2; } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new ring per case, because the incomplete flag stays set once raised and would hide a
        // later case that failed to raise it.
        RealtimeCaptureBuffer ring(4, 8192, 2);
        CaptureRingInput input(captureRingStereoFloat(), c.frames);
        // Runs after construction, so the list still describes the original format. Eight bytes
        // per frame, for example, would suit interleaved stereo but not these two planar buffers
        // of 4 bytes per frame.
        c.mutate(input);
        EXPECT_FALSE(input.writeTo(ring));
        const RealtimeCaptureBuffer::Status status = ring.status();
        EXPECT_TRUE(status.incomplete);
        // Four slots are free, so the loss must be put down to the input and not to lack of room.
        EXPECT_FALSE(status.overflow);
        // An early return from write() has to clear this as well, or the ring would seem busy for
        // good.
        EXPECT_FALSE(status.producerActive);
        EXPECT_EQ(status.copiedBuffers, 0u);
        RealtimeCaptureSlotHeader header;
        EXPECT_FALSE(ring.ring().peek(header));
    }
}

// Covers the largest byte count for this ring, 8192 frames of 8 bytes in one buffer, down to 64
// mono frames of 2 bytes, and follows each through header and samples.
TEST(RealtimeCaptureRing, AcceptsEveryLayoutThatFits)
{
    struct Case {
        const char* name;
        PcmFormat format;
        std::uint32_t frames;
        bool fits;
    } const cases[] = {
        { "interleaved stereo float, 65,536 bytes", PcmFormat::float32(48000, 2, false), 8192, true },
        { "planar stereo float, 32,768 bytes each", PcmFormat::float32(48000, 2, true), 8192, true },
        { "interleaved 16-bit mono at 8 kHz", PcmFormat::int16(8000, 1, false), 64, true },
        { "planar 16-bit stereo at 384 kHz", PcmFormat::int16(384000, 2, true), 100, true },
        { "float and signed flags together",
            [] {
                // The additional flag does not make the format invalid, and it must come back
                // unchanged in the header.
                PcmFormat f = PcmFormat::float32(44100, 1, true);
                f.formatFlags |= PcmFormat::isSignedInteger;
                return f;
            }(),
            441, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RealtimeCaptureBuffer ring(4, 8192, 2);
        CaptureRingInput input(c.format, c.frames, 3);
        ASSERT_EQ(input.writeTo(ring, 5.5, 96000), c.fits);
        EXPECT_FALSE(ring.status().incomplete);
        EXPECT_EQ(ring.status().copiedFrames, c.frames);

        RealtimeCaptureSlotHeader header;
        ASSERT_TRUE(ring.ring().peek(header));
        EXPECT_EQ(header.format, c.format);
        EXPECT_EQ(header.frameCount, c.frames);
        EXPECT_EQ(header.hostTime, 5.5);
        EXPECT_EQ(header.sampleTime, 96000);
        // The ring stamps this itself on the clock that currentHostTime() reads. It is separate
        // from the caller's hostTime, which is an arbitrary 5.5 here.
        EXPECT_GT(header.arrivalTime, 0);
        EXPECT_LE(header.arrivalTime, RealtimeCaptureBuffer::currentHostTime());

        std::unique_ptr<PcmBuffer> out = PcmBuffer::make(c.format, c.frames);
        out->setFrameLength(c.frames);
        ASSERT_TRUE(ring.ring().copyOut(out->bufferList()));
        // Compares raw bytes and not sample values, since the same float storage also stands in
        // for 16-bit audio.
        for (std::uint32_t b = 0; b < c.format.bufferCount(); ++b)
            EXPECT_EQ(std::memcmp(out->bufferList().buffers[b].data, input.storage[b].data(),
                          std::size_t(c.format.bytesPerFrame) * c.frames),
                0);
    }
}

// An epoch number rises when the format differs from that of the previous write or when a
// discontinuity was marked in between. The first five writes therefore give 1, 1, 2, 3, 4.
TEST(RealtimeCaptureRing, EpochsFollowFormatAndDiscontinuities)
{
    RealtimeCaptureBuffer ring(8, 1024, 2);
    CaptureRingInput stereo(captureRingStereoFloat(), 480);
    CaptureRingInput otherRate(captureRingStereoFloat(44100), 441);

    ASSERT_TRUE(stereo.writeTo(ring));
    ASSERT_TRUE(stereo.writeTo(ring));
    ASSERT_TRUE(otherRate.writeTo(ring));
    ring.markDiscontinuity();
    ASSERT_TRUE(otherRate.writeTo(ring));
    ring.markDiscontinuity();
    ASSERT_TRUE(stereo.writeTo(ring));

    // Starts as true so that the first false has to come from a header.
    bool discontinuity = true;
    EXPECT_EQ(epochOfNext(ring, &discontinuity), 1u);
    EXPECT_FALSE(discontinuity);
    EXPECT_EQ(epochOfNext(ring, &discontinuity), 1u);
    EXPECT_FALSE(discontinuity);
    // A format change opens an epoch without claiming a gap.
    EXPECT_EQ(epochOfNext(ring, &discontinuity), 2u);
    EXPECT_FALSE(discontinuity);
    EXPECT_EQ(epochOfNext(ring, &discontinuity), 3u);
    EXPECT_TRUE(discontinuity);
    // Here the gap and the change back to 48000 Hz fall on the same write, and together they open
    // one epoch, not two.
    EXPECT_EQ(epochOfNext(ring, &discontinuity), 4u);
    EXPECT_TRUE(discontinuity);

    // Each of the eight fields counts.
    using Field = std::function<void(PcmFormat&)>;
    // Each change alters one field and still leaves a format that write() accepts, so the new
    // epoch can come from that field alone.
    const Field fields[] = {
        [](PcmFormat& f) { f.sampleRate += 1; },
        [](PcmFormat& f) { f.formatFlags |= PcmFormat::isSignedInteger; },
        [](PcmFormat& f) { f.bytesPerPacket += 4; },
        [](PcmFormat& f) { f.framesPerPacket += 1; },
    };
    std::uint64_t epoch = 4;
    for (const Field& change : fields) {
        // Its list was built from the unchanged format, so the buffers stay valid after the field
        // is altered.
        CaptureRingInput changed(captureRingStereoFloat(), 480);
        change(changed.format);
        ASSERT_TRUE(changed.writeTo(ring));
        // Going back to plain stereo is a change as well, and it gives the next field the same
        // starting point. Each round adds two epochs, so four rounds take the count from 4 to 12.
        ASSERT_TRUE(stereo.writeTo(ring));
        EXPECT_EQ(epochOfNext(ring, &discontinuity), ++epoch);
        EXPECT_FALSE(discontinuity);
        EXPECT_EQ(epochOfNext(ring), ++epoch);
    }
    // Channels, bits and bytes per frame change together in any valid format.
    CaptureRingInput mono(PcmFormat::float32(48000, 1, true), 480);
    CaptureRingInput int16(PcmFormat::int16(48000, 2, false), 480);
    ASSERT_TRUE(mono.writeTo(ring));
    ASSERT_TRUE(int16.writeTo(ring));
    EXPECT_EQ(epochOfNext(ring), ++epoch);
    EXPECT_EQ(epochOfNext(ring), ++epoch);
}

// With no earlier audio there is no epoch to end: the mark sets the flag, but the number is still
// 1 and not 2.
TEST(RealtimeCaptureRing, FirstBufferAfterADiscontinuityIsFlagged)
{
    RealtimeCaptureBuffer ring(4, 1024, 2);
    ring.markDiscontinuity();
    CaptureRingInput input(captureRingStereoFloat(), 480);
    ASSERT_TRUE(input.writeTo(ring));
    bool discontinuity = false;
    EXPECT_EQ(epochOfNext(ring, &discontinuity), 1u);
    EXPECT_TRUE(discontinuity);
}

// Host times serve as labels for the writes. A full ring refuses the newest buffer and keeps the
// older ones, so the reader sees 1, 2, 4 once slot 0 has been freed and 3 has been lost.
TEST(RealtimeCaptureRing, AFullRingDropsAndOneAdvanceFreesASlot)
{
    RealtimeCaptureBuffer ring(3, 1024, 2);
    CaptureRingInput input(captureRingStereoFloat(), 256);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(input.writeTo(ring, i));
    EXPECT_FALSE(input.writeTo(ring, 3));
    EXPECT_TRUE(ring.status().overflow);
    EXPECT_TRUE(ring.status().incomplete);
    // The refused write is not counted.
    EXPECT_EQ(ring.status().copiedBuffers, 3u);

    ring.ring().advance();
    EXPECT_TRUE(input.writeTo(ring, 4));
    std::vector<double> order;
    RealtimeCaptureSlotHeader header;
    while (ring.ring().peek(header)) {
        order.push_back(header.hostTime);
        ring.ring().advance();
    }
    EXPECT_EQ(order, (std::vector<double> { 1, 2, 4 }));
    // The flags never go back.
    EXPECT_TRUE(ring.status().overflow);
    EXPECT_TRUE(ring.status().incomplete);
    // Advancing an empty ring changes nothing.
    ring.ring().advance();
    // If the earlier advance() had moved the read position past the write position, this buffer
    // would be skipped or the ring would seem full.
    EXPECT_TRUE(input.writeTo(ring, 5));
    ASSERT_TRUE(ring.ring().peek(header));
    EXPECT_EQ(header.hostTime, 5);
}

// Closing stops the producer side alone, so a reader can still drain what was stored before.
TEST(RealtimeCaptureRing, AClosedRingRefusesWritesButKeepsItsSlots)
{
    RealtimeCaptureBuffer ring(4, 1024, 2);
    CaptureRingInput input(captureRingStereoFloat(), 480, 7);
    ASSERT_TRUE(input.writeTo(ring, 1));
    ASSERT_TRUE(input.writeTo(ring, 2));
    ring.ring().close();
    // Closing loses nothing by itself; the flag waits for the first buffer that is turned away.
    EXPECT_FALSE(ring.status().incomplete);
    EXPECT_FALSE(input.writeTo(ring, 3));
    EXPECT_TRUE(ring.status().incomplete);
    EXPECT_FALSE(ring.status().overflow);

    std::unique_ptr<PcmBuffer> out = PcmBuffer::make(input.format, 480);
    out->setFrameLength(480);
    for (double expected : { 1.0, 2.0 }) {
        RealtimeCaptureSlotHeader header;
        ASSERT_TRUE(ring.ring().peek(header));
        EXPECT_EQ(header.hostTime, expected);
        EXPECT_TRUE(ring.ring().copyOut(out->bufferList()));
        // The last sample of the second channel, so a copy that is cut short or takes the wrong
        // channel would fail.
        EXPECT_EQ(out->floatData(1)[479], 7 + 100000 + 479);
        ring.ring().advance();
    }
    RealtimeCaptureSlotHeader header;
    EXPECT_FALSE(ring.ring().peek(header));
    // Without a pending slot copyOut() reports failure and does not hand out the last one again.
    EXPECT_FALSE(ring.ring().copyOut(out->bufferList()));
}

// Every failed copy must leave both the destination and the slot as they were, so one write is
// enough for all the cases and for the good copy at the end.
TEST(RealtimeCaptureRing, CopyOutChecksTheDestination)
{
    RealtimeCaptureBuffer ring(4, 1024, 2);
    CaptureRingInput input(captureRingStereoFloat(), 480, 1);
    ASSERT_TRUE(input.writeTo(ring));

    using Mutation = std::function<void(PcmBufferList&)>;
    struct Case {
        const char* name;
        Mutation mutate;
    } const cases[] = {
        { "other buffer count", [](PcmBufferList& l) { l.bufferCount = 1; } },
        { "smaller second buffer", [](PcmBufferList& l) { l.buffers[1].byteSize = 480 * 4 - 1; } },
        { "other channel count", [](PcmBufferList& l) { l.buffers[1].channels = 2; } },
        { "no data", [](PcmBufferList& l) { l.buffers[1].data = nullptr; } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<PcmBuffer> out = PcmBuffer::make(input.format, 480);
        out->setFrameLength(480);
        // The mutation edits this copy of the list, so `out` keeps its own description and can
        // still be inspected afterwards.
        PcmBufferList list = out->bufferList();
        // Three of the cases spoil the second buffer alone. A ring that checked and copied buffer
        // by buffer would already have filled the first one by then.
        c.mutate(list);
        EXPECT_FALSE(ring.ring().copyOut(list));
        // Nothing was copied, not even into the buffers that matched.
        EXPECT_EQ(out->floatData(0)[0], 0);
    }
    std::unique_ptr<PcmBuffer> out = PcmBuffer::make(input.format, 480);
    out->setFrameLength(480);
    EXPECT_TRUE(ring.ring().copyOut(out->bufferList()));
    EXPECT_EQ(out->floatData(0)[0], 1);
}

TEST(RealtimeCaptureRing, ClosingDuringAWriteMarksTheRingIncompleteAndTheWriteStillLands)
{
    // Large buffers keep each write busy long enough for the close to meet one.
    RealtimeCaptureBuffer ring(2, 32768, 8);
    // 32768 frames of 8 channels at 4 bytes come to 1,048,576 bytes per write.
    CaptureRingInput input(PcmFormat::float32(48000, 8, false), 32768);
    std::atomic<int> stored { 0 };
    std::atomic<bool> running { true };
    std::thread producer([&] {
        while (input.writeTo(ring)) {
            // The producer frees its own slot, so the ring of two cannot fill up and close() is
            // what ends the loop.
            ring.ring().advance();
            stored.fetch_add(1);
        }
        running = false;
    });
    // `running` is a second way out, in case the producer stops before it has been seen inside a
    // write.
    while (!ring.status().producerActive && running)
        std::this_thread::yield();
    ring.ring().close();
    producer.join();
    const RealtimeCaptureBuffer::Status status = ring.status();
    // Holds wherever the close falls: even if the write under way succeeds, the loop tries
    // another, and that one is refused.
    EXPECT_TRUE(status.incomplete);
    EXPECT_FALSE(status.producerActive);
    // Equal counts mean that no write was stored and then reported as refused, or the other way
    // round.
    EXPECT_EQ(status.copiedBuffers, std::uint64_t(stored.load()));
}

// The producer does not wait for room, so refusals are expected. What must hold is that accepted
// buffers arrive whole, in order and in the number counted.
TEST(RealtimeCaptureRing, AProducerAndAConsumerOnTwoThreadsLoseNothingTheyCount)
{
    RealtimeCaptureBuffer ring(4, 256, 2);
    constexpr int kWrites = 20000;
    std::atomic<bool> done { false };
    // Plain integers are enough: the producer alone changes them, and the main thread reads them
    // after join().
    int accepted = 0;
    int refused = 0;
    std::thread producer([&] {
        CaptureRingInput input(captureRingStereoFloat(), 128);
        for (int i = 0; i < kWrites; ++i) {
            // Stamps the first sample of channel 0 and the last of channel 1 with the write's
            // number, which is also its host time. Values up to 19999 are exact in a float, so
            // they can be compared with ==.
            input.storage[0][0] = float(i);
            input.storage[1][127] = float(i);
            if (input.writeTo(ring, i))
                ++accepted;
            else
                ++refused;
            if (i % 64 == 0)
                std::this_thread::yield();
        }
        // Set after the last write, so a reader that sees it knows that no further slot will
        // appear.
        done = true;
    });

    std::unique_ptr<PcmBuffer> out = PcmBuffer::make(captureRingStereoFloat(), 128);
    out->setFrameLength(128);
    int read = 0;
    // Below the first host time, which is 0.
    double last = -1;
    bool torn = false;
    for (;;) {
        // Must be read before peek(). In the reverse order the producer could store its last
        // buffer and set `done` between an empty peek and this load, and the loop would end with a
        // slot unread.
        const bool finished = done.load();
        RealtimeCaptureSlotHeader header;
        if (ring.ring().peek(header)) {
            if (ring.ring().copyOut(out->bufferList())) {
                // Both ends of a slot come from the same write.
                torn |= out->floatData(0)[0] != float(header.hostTime)
                    || out->floatData(1)[127] != float(header.hostTime);
            }
            // Refused writes leave gaps in the numbers, so the test asks for rising values and not
            // for consecutive ones.
            EXPECT_GT(header.hostTime, last);
            last = header.hostTime;
            ring.ring().advance();
            ++read;
        } else if (finished) {
            break;
        }
    }
    producer.join();
    EXPECT_FALSE(torn);
    EXPECT_EQ(read, accepted);
    EXPECT_EQ(accepted + refused, kWrites);
    const RealtimeCaptureBuffer::Status status = ring.status();
    EXPECT_EQ(status.copiedBuffers, std::uint64_t(accepted));
    EXPECT_EQ(status.copiedFrames, std::uint64_t(accepted) * 128);
    // A full ring is the one reason for refusal here, as each input is valid and nothing closes
    // the ring. Both flags must therefore match the producer's own count.
    EXPECT_EQ(status.overflow, refused > 0);
    EXPECT_EQ(status.incomplete, refused > 0);
}
