/*
 * Runs PulseAudioSystem against a sound server supplied by PulseDaemon, changes that server's
 * state through pactl and checks what the class reports afterwards. The fixture gives the tests
 * that use it their own home and daemon, so sources and defaults set in one test belong to that
 * test's server. Device numbers are assigned by the server, so the tests look them up by source
 * name instead of fixing them. The closing test leaves the fixture out and points PULSE_SERVER at
 * a socket that does not exist.
 */
#include "platform/audio/PulseAudioSystem.h"

#include "tests/support/PulseDaemon.h"
#include "tests/support/TestHome.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

using namespace corvane;
using corvane::test::PulseDaemon;

namespace {

// Members are constructed in declaration order, so the home exists before the daemon starts and
// outlives it on teardown.
class PulseAudioSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip raised in SetUp keeps the test body from running, so the tests use the daemon
        // without checking it again.
        if (!daemon.skipReason().isEmpty())
            GTEST_SKIP() << qPrintable(daemon.skipReason());
    }

    corvane::test::TestHome home;
    PulseDaemon daemon { { { "mic", "Pipe Microphone", {} },
        { "internal_mic", "Internal Microphone", "device.form_factor=internal" },
        { "headset", "BT Headset", "device.bus=bluetooth" } } };
};

// The short listing separates its columns with tabs, index first and name second: "3", "mic", ...
// yields 3. When pactl gives no output or no line matches, the result is -1 cast to the id type.
AudioDeviceID indexOf(PulseDaemon& daemon, const QByteArray& name)
{
    const auto lines = daemon.pactl({ QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources") });
    for (const QByteArray& line : lines.value_or(QByteArray()).split('\n')) {
        const auto fields = line.split('\t');
        if (fields.size() > 1 && fields[1] == name)
            return AudioDeviceID(fields[0].toUInt());
    }
    return AudioDeviceID(-1);
}

} // namespace

TEST_F(PulseAudioSystemTest, DeviceQueriesReadTheServersSources)
{
    PulseAudioSystem audio;
    ASSERT_TRUE(audio.isConnected());
    const auto input = audio.defaultInputDeviceID();
    ASSERT_TRUE(input);
    EXPECT_EQ(*input, indexOf(daemon, "mic"));
    EXPECT_EQ(audio.audioDeviceName(*input), QStringLiteral("Pipe Microphone"));
    EXPECT_EQ(audio.nominalSampleRate(*input), 16000.0);
    EXPECT_FALSE(audio.isBluetoothDevice(*input));
    EXPECT_TRUE(audio.isBluetoothDevice(indexOf(daemon, "headset")));
    // The null sink's monitor is no microphone; the internal one is.
    EXPECT_EQ(audio.findBuiltInMicrophone(), indexOf(daemon, "internal_mic"));
    EXPECT_EQ(audio.isDefaultOutputBluetooth(), false);
    // 999 serves as an index no source has; both lookups must come back empty instead of with a
    // default.
    EXPECT_FALSE(audio.audioDeviceName(999));
    EXPECT_FALSE(audio.nominalSampleRate(999));
}

TEST_F(PulseAudioSystemTest, OutputVolumeIsTheDefaultSinksAverage)
{
    PulseAudioSystem audio;
    audio.setOutputVolume(0.5f);
    ASSERT_TRUE(audio.currentOutputVolume());
    EXPECT_NEAR(*audio.currentOutputVolume(), 0.5f, 0.001f);
    // Two percentages set the two channels separately. Their mean, (20 + 40) / 2 = 30%, is
    // expected below, so reading one channel or the louder one would fail.
    daemon.pactl({ QStringLiteral("set-sink-volume"), QStringLiteral("speakers"), QStringLiteral("20%"),
        QStringLiteral("40%") });
    EXPECT_NEAR(*audio.currentOutputVolume(), 0.3f, 0.001f);
    audio.setOutputVolume(0.8f);
    EXPECT_NEAR(*audio.currentOutputVolume(), 0.8f, 0.001f);
}

TEST_F(PulseAudioSystemTest, ReportsANewDefaultSource)
{
    PulseAudioSystem audio;
    QSignalSpy changed(&audio, &AudioSystem::defaultInputDeviceChanged);
    ASSERT_TRUE(daemon.pactl({ QStringLiteral("set-default-source"), QStringLiteral("internal_mic") }));
    // The signal may have arrived while pactl ran or may still be on its way, so the spy is
    // checked before waiting for another.
    EXPECT_TRUE(!changed.isEmpty() || changed.wait(3000));
    EXPECT_EQ(audio.defaultInputDeviceID(), indexOf(daemon, "internal_mic"));
    // Naming the same default again is no change.
    daemon.pactl({ QStringLiteral("set-default-source"), QStringLiteral("internal_mic") });
    // Sleeping does not run the event loop; processEvents then delivers whatever was queued
    // meanwhile, so a second signal would show in the count.
    QThread::msleep(200);
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.size(), 1);
}

TEST_F(PulseAudioSystemTest, CaptureStreamDeliversFloatBuffersOnItsOwnThread)
{
    PulseAudioSystem audio;
    auto stream = audio.createCaptureStream();
    EXPECT_EQ(stream->inputFormat(), (AudioStreamFormat { 16000, 1 }));
    // Atomic because the capture callback writes these from another thread while this one polls
    // them.
    std::atomic<int> frames { 0 };
    std::atomic<int> largest { 0 };
    std::atomic<bool> otherThread { false };
    const auto mainThread = QThread::currentThread();
    stream->start(
        [&](const float*, int n, const AudioStreamFormat& format) {
            frames += n;
            largest = std::max(largest.load(), n);
            otherThread = QThread::currentThread() != mainThread && format.sampleRate == 16000;
        },
        [](AudioCaptureStream::Event) {});
    EXPECT_TRUE(stream->isRunning());
    // At 16000 Hz, 8000 frames are half a second of sound, so three seconds leaves ample room for
    // a slow start.
    const QDeadlineTimer deadline(3000);
    while (frames < 8000 && !deadline.hasExpired())
        QThread::msleep(20);
    stream->stop();
    EXPECT_FALSE(stream->isRunning());
    EXPECT_GE(frames.load(), 8000);
    EXPECT_LE(largest.load(), 4096);
    EXPECT_TRUE(otherThread.load());
    // Taken once stop has returned. A stream still delivering would add about 1600 frames during
    // the 100 ms sleep.
    const int after = frames;
    QThread::msleep(100);
    EXPECT_EQ(frames.load(), after);
}

TEST(PulseAudioSystemWithoutServer, AnswersNothing)
{
    corvane::test::TestHome home;
    // This changes the environment of the whole process, hence the unset at the end.
    qputenv("PULSE_SERVER", "unix:/nonexistent/socket");
    PulseAudioSystem audio;
    EXPECT_FALSE(audio.isConnected());
    EXPECT_FALSE(audio.defaultInputDeviceID());
    EXPECT_FALSE(audio.currentOutputVolume());
    audio.setOutputVolume(0.5f);
    auto stream = audio.createCaptureStream();
    EXPECT_FALSE(stream->inputFormat().isValid());
    try {
        stream->start([](const float*, int, const AudioStreamFormat&) {}, [](AudioCaptureStream::Event) {});
        FAIL() << "a stream without a server started";
    } catch (const AudioSystemError& e) {
        // A missing server has to be reported as something more specific than the general kind.
        EXPECT_NE(e.kind(), AudioSystemError::Kind::failed);
    }
    qunsetenv("PULSE_SERVER");
}
