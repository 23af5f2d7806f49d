/*
 * Feeds square-wave buffers with known per-channel levels to the mixer and compares the mono
 * output, the active channel count and the channel RMS with sums worked out by hand. The mixer
 * comes from a factory that can refuse a format pair, and a mix can refuse a buffer, so both
 * results are tested as truth values. Output belongs to the mixer and is reused, so a test reads
 * it before the next mix.
 */
#include "app/recording/MultichannelMonoMixer.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace corvane;

namespace {

// A buffer whose channel c holds a square wave of amplitude levels[c], so
// each channel's RMS is its level.
AudioPCMBuffer levelsBuffer(const std::vector<float>& levels, int frames)
{
    // With zero frames the buffer still gets a capacity of one, and the length set below records
    // that it is empty.
    AudioPCMBuffer buffer({ 48000, int(levels.size()) }, std::max(frames, 1));
    for (size_t c = 0; c < levels.size(); ++c) {
        for (int i = 0; i < frames; ++i)
            buffer.channel(int(c))[i] = (i % 2 ? -1.0f : 1.0f) * levels[c];
    }
    buffer.setFrameLength(frames);
    return buffer;
}

} // namespace

TEST(MultichannelMonoMixer, SumsOnlyChannelsWithinATenthOfTheLoudest)
{
    auto mixer = MultichannelMonoMixer::make({ 48000, 4 }, { 48000, 1 }, 16384);
    ASSERT_TRUE(mixer);
    // The loudest channel is 0.5, so the limit is 0.05: 0.06 joins the sum, 0.04 stays out, and
    // 0.5 + 0.06 gives 0.56.
    const AudioPCMBuffer* out = mixer->mix(levelsBuffer({ 0.5f, 0.04f, 0.06f, 0.0f }, 2048));
    ASSERT_TRUE(out);
    EXPECT_EQ(mixer->lastActiveChannelCount(), 2);
    EXPECT_EQ(out->frameLength(), 2048);
    EXPECT_NEAR(out->channel(0)[0], 0.56f, 1e-6);
    EXPECT_NEAR(mixer->channelRMS()[1], 0.04f, 1e-6);
}

TEST(MultichannelMonoMixer, ScalesAClippingSumBackToFullScale)
{
    auto mixer = MultichannelMonoMixer::make({ 48000, 2 }, { 48000, 1 }, 16384);
    const AudioPCMBuffer* out = mixer->mix(levelsBuffer({ 1.0f, 1.0f }, 256));
    ASSERT_TRUE(out);
    EXPECT_FLOAT_EQ(out->channel(0)[0], 1.0f);
    EXPECT_FLOAT_EQ(out->channel(0)[1], -1.0f);
    // A sum that peaks at exactly 1 is left alone.
    out = mixer->mix(levelsBuffer({ 0.5f, 0.5f }, 256));
    EXPECT_FLOAT_EQ(out->channel(0)[0], 1.0f);
    // Silence gives silence, with no channel summed.
    out = mixer->mix(levelsBuffer({ 0.0f, 0.0f }, 256));
    EXPECT_EQ(mixer->lastActiveChannelCount(), 0);
    EXPECT_FLOAT_EQ(out->channel(0)[10], 0.0f);
}

TEST(MultichannelMonoMixer, RefusesWhatItCannotMix)
{
    EXPECT_FALSE(MultichannelMonoMixer::make({ 48000, 4 }, { 48000, 2 }, 16384));
    EXPECT_FALSE(MultichannelMonoMixer::make({ 48000, 0 }, { 48000, 1 }, 16384));
    auto mixer = MultichannelMonoMixer::make({ 48000, 4 }, { 48000, 1 }, 16384);
    // One frame over the 16384 given to make() is refused, as are a channel count other than the
    // mixer's and an empty buffer.
    EXPECT_FALSE(mixer->mix(levelsBuffer({ 0.1f, 0.1f, 0.1f, 0.1f }, 16385)));
    EXPECT_FALSE(mixer->mix(levelsBuffer({ 0.1f, 0.1f }, 128)));
    EXPECT_FALSE(mixer->mix(levelsBuffer({ 0.1f, 0.1f, 0.1f, 0.1f }, 0)));
    // The same output object, holding the latest mix.
    const AudioPCMBuffer* first = mixer->mix(levelsBuffer({ 0.1f, 0.1f, 0.1f, 0.1f }, 64));
    const AudioPCMBuffer* second = mixer->mix(levelsBuffer({ 0.2f, 0.0f, 0.0f, 0.0f }, 32));
    EXPECT_EQ(first, second);
    EXPECT_EQ(second->frameLength(), 32);
    EXPECT_FLOAT_EQ(second->channel(0)[0], 0.2f);
}

TEST(MultichannelMonoMixer, JudgesChannelsByTheirFirst1024Frames)
{
    auto mixer = MultichannelMonoMixer::make({ 48000, 2 }, { 48000, 1 }, 16384);
    AudioPCMBuffer buffer = levelsBuffer({ 0.5f, 0.0f }, 4096);
    // The late 0.9 lies outside the judged frames, so channel 1 counts as silent and frame 2000
    // stays 0.5 rather than 1.4.
    for (int i = 1024; i < 4096; ++i)
        buffer.channel(1)[i] = 0.9f;
    const AudioPCMBuffer* out = mixer->mix(buffer);
    EXPECT_EQ(mixer->lastActiveChannelCount(), 1);
    EXPECT_FLOAT_EQ(out->channel(0)[2000], 0.5f);
}
