#include "app/transcription/models/LiveRecognition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>

using namespace corvane;

namespace {

// Everything `audio` gives until it ends.
std::vector<qint16> drain(LiveRecognition& audio, LiveRecognition::Next* end)
{
    std::vector<qint16> all;
    std::vector<qint16> chunk;
    for (;;) {
        const LiveRecognition::Next next = audio.take(chunk, 10);
        all.insert(all.end(), chunk.begin(), chunk.end());
        if (next != LiveRecognition::Next::audio) {
            *end = next;
            return all;
        }
    }
}

int zeroCrossings(const std::vector<qint16>& samples)
{
    int count = 0;
    for (size_t i = 1; i < samples.size(); ++i)
        count += (samples[i - 1] < 0) != (samples[i] < 0) ? 1 : 0;
    return count;
}

} // namespace

// A microphone at 16 kHz goes through as it is; one at 44.1 or 48 kHz, in
// stereo, comes out folded to one channel at 16 kHz with its pitch kept.
TEST(LiveRecognition, CaptureRatesBecomeSixteenKilohertzMono)
{
    for (const double rate : { 16000.0, 44100.0, 48000.0 }) {
        SCOPED_TRACE(rate);
        LiveRecognition audio;
        const int frames = int(rate) / 100;
        std::vector<float> left(static_cast<size_t>(frames));
        std::vector<float> right(static_cast<size_t>(frames));
        // Two seconds of 440 Hz in 10 ms buffers, taken while they come.
        std::vector<qint16> out;
        std::vector<qint16> chunk;
        for (int block = 0; block < 200; ++block) {
            for (int i = 0; i < frames; ++i) {
                const double t = double(block * frames + i) / rate;
                left[size_t(i)] = float(0.5 * std::sin(2 * std::numbers::pi * 440 * t));
                right[size_t(i)] = left[size_t(i)];
            }
            const float* planes[] = { left.data(), right.data() };
            audio.append(planes, 2, frames, rate);
            if (block % 20 == 0) {
                ASSERT_EQ(audio.take(chunk, 0), LiveRecognition::Next::audio);
                out.insert(out.end(), chunk.begin(), chunk.end());
            }
        }
        audio.finish();
        LiveRecognition::Next end {};
        const std::vector<qint16> rest = drain(audio, &end);
        out.insert(out.end(), rest.begin(), rest.end());
        EXPECT_EQ(end, LiveRecognition::Next::finished);
        EXPECT_NEAR(double(out.size()), 32000.0, 160.0);
        EXPECT_NEAR(zeroCrossings(out), 2 * 440 * 2, 8);
    }
}

TEST(LiveRecognition, CancelGiveUpAndRateChangesEndTheUtterance)
{
    std::vector<float> second(48000, 0.1f);
    const float* plane = second.data();
    std::vector<qint16> chunk;

    LiveRecognition cancelled;
    cancelled.append(&plane, 1, 16000, 16000);
    cancelled.cancel();
    EXPECT_EQ(cancelled.take(chunk, 0), LiveRecognition::Next::cancelled);
    EXPECT_TRUE(chunk.empty());

    LiveRecognition limited(2.0);
    for (int i = 0; i < 3; ++i)
        limited.append(&plane, 1, 16000, 16000);
    EXPECT_EQ(limited.take(chunk, 0), LiveRecognition::Next::givenUp);

    LiveRecognition changed;
    changed.append(&plane, 1, 48000, 48000);
    changed.append(&plane, 1, 16000, 16000);
    EXPECT_EQ(changed.take(chunk, 0), LiveRecognition::Next::givenUp);

    // Once it ended, the capture side keeps nothing of later buffers: a
    // released or too long dictation whose microphone still runs stays the
    // size it was.
    LiveRecognition finished;
    LiveRecognition givenUp(2.0);
    finished.append(&plane, 1, 16000, 16000);
    finished.finish();
    for (int i = 0; i < 3; ++i)
        givenUp.append(&plane, 1, 16000, 16000);
    for (LiveRecognition* ended : { &finished, &givenUp }) {
        const double pending = ended->pendingSeconds();
        // Ten minutes of a microphone left running, 20 ms at a time.
        for (int i = 0; i < 30000; ++i) {
            ended->append(&plane, 1, 320, 16000);
            // Nothing copied and no room kept: nothing to re-allocate.
            if (ended->spillCapacity() != 0)
                break;
        }
        EXPECT_EQ(ended->spilledFrames(), 0);
        EXPECT_EQ(ended->spillCapacity(), 0);
        EXPECT_EQ(ended->pendingSeconds(), pending);
        EXPECT_LE(ended->pendingSeconds(), 3.0);
    }
    // What a given-up utterance had queued is nobody's: it goes at once.
    EXPECT_EQ(givenUp.pendingSeconds(), 0.0);
    EXPECT_EQ(givenUp.queueCapacity(), 0);
    EXPECT_GT(finished.queueCapacity(), 0);
    // A buffer that meets a busy queue is kept for the next one, not lost.
    LiveRecognition busy;
    std::vector<qint16> taken;
    busy.append(&plane, 1, 1600, 16000);
    EXPECT_EQ(busy.spilledFrames(), 0);
    EXPECT_EQ(busy.take(taken, 0), LiveRecognition::Next::audio);
    EXPECT_EQ(taken.size(), 1600u);

    // A waiting recognizer wakes for the end without waiting out its time.
    LiveRecognition waiting;
    std::thread ender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        waiting.finish();
    });
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(waiting.take(chunk, 5000), LiveRecognition::Next::finished);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
    ender.join();
}
