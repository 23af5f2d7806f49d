/*
 * Checks a fixed-length audio ring that keeps the newest frames and hands them back oldest first.
 * Buffers hold a rising ramp, so the value of a drained sample tells which appended frame it was.
 * The table covers overflow, wrapping and partial drains, and the second test covers refused
 * formats and an append made while the lock is held.
 */
#include "app/recording/RecordingAudioBacklog.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// A buffer whose samples count up from `first` (channel c adds c * 1000000).
AudioPCMBuffer ramp(const AudioStreamFormat& format, int frames, float first)
{
    AudioPCMBuffer buffer(format, frames);
    // The offset of 1000000 per channel makes swapped or mixed channels show up as wrong values.
    for (int c = 0; c < format.channelCount; ++c)
        for (int i = 0; i < frames; ++i)
            buffer.channel(c)[i] = first + float(i) + float(c) * 1e6f;
    buffer.setFrameLength(frames);
    return buffer;
}

} // namespace

TEST(RecordingAudioBacklogTest, KeepsTheNewestAudioInOrder)
{
    const struct {
        const char* name;
        AudioStreamFormat format;
        double seconds;
        std::vector<int> appends; // frames per buffer
        double drainSeconds;
        int expectedFrames;
        float expectedFirst; // ramp value of the first drained frame
        qint64 writeIndexBefore;
    } cases[] = {
        { "one-frame ring", { 1.5, 1 }, 1.0, { 3, 2 }, 10, 1, 4, 0 },
        { "15 s into 10 s", { 100, 2 }, 10.0, { 1500 }, 10, 1000, 500, 0 },
        { "wrap on append and drain", { 100, 2 }, 10.0, { 700, 600 }, 10, 1000, 300, 300 },
        { "drain 3 of 7 s", { 100, 1 }, 10.0, { 700 }, 3, 300, 400, 700 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // In the wrap row the ring holds 100 × 10 = 1000 frames. Appending 700 and 600 leaves the
        // write index at 1300 - 1000 = 300, and the oldest surviving frame is number 300.
        RecordingAudioBacklog backlog(c.format, c.seconds);
        float next = 0;
        for (int frames : c.appends) {
            backlog.append(ramp(c.format, frames, next));
            next += float(frames);
        }
        EXPECT_EQ(backlog.writeIndex(), c.writeIndexBefore);
        // Draining 3 of 7 seconds returns the newest 300 of 700 frames, starting at 400, and
        // discards the older ones.
        const auto drained = backlog.drain(c.drainSeconds);
        ASSERT_TRUE(drained);
        ASSERT_EQ(drained->frameLength(), c.expectedFrames);
        for (int ch = 0; ch < c.format.channelCount; ++ch)
            for (int i = 0; i < c.expectedFrames; ++i)
                ASSERT_EQ(drained->channel(ch)[i], c.expectedFirst + float(i) + float(ch) * 1e6f) << i;
        // A drain empties the backlog, older frames included.
        EXPECT_EQ(backlog.storedFrames(), 0);
        EXPECT_FALSE(backlog.drain(1));
    }
}

TEST(RecordingAudioBacklogTest, RefusesOtherFormatsAndNeverWaits)
{
    RecordingAudioBacklog backlog({ 48000, 1 }, 10);
    backlog.append(ramp({ 44100, 1 }, 100, 0));
    backlog.append(ramp({ 48000, 2 }, 100, 0));
    backlog.append(ramp({ 48000, 1 }, 0, 0));
    // The wrong rate and the wrong channel count are counted as refusals, while the empty buffer
    // is not.
    EXPECT_EQ(backlog.refusedBufferCount(), 2);
    EXPECT_EQ(backlog.storedFrames(), 0);
    {
        // With the lock held, append() returns at once, drops its buffer and counts it. The scope
        // releases the lock before drain() is called.
        auto held = backlog.holdLockForTesting();
        backlog.append(ramp({ 48000, 1 }, 100, 0));
    }
    EXPECT_EQ(backlog.contendedBufferCount(), 1);
    EXPECT_FALSE(backlog.drain(1));
    EXPECT_FALSE(backlog.drain(-1));
}
