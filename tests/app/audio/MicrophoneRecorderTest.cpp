/*
 * Drives MicrophoneRecorder through starts, retries, pauses, stops, device changes and volume
 * ducking with a scripted audio system and a clock that moves only when a test advances it. A test
 * sets up the fake devices, calls make() and start(), delivers buffers or raises events on the
 * last stream, and then reads the recorder's state and its log entries. Several tests loop over
 * cases and build a new recorder for each, while the fake audio, the clock and the log carry on
 * from one case to the next. Encoding is real, so tests that inspect a finished file wait for its
 * signal first.
 */
#include "app/audio/MicrophoneRecorder.h"

#include "core/telemetry/RemoteLogger.h"
#include "core/util/SpeechAudioExporter.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/support/FakeAudioSystem.h"
#include "tests/support/FakeClock.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

using namespace corvane;
using corvane::test::FakeAudioSystem;
using corvane::test::FakeClock;
using corvane::test::runTask;
using corvane::test::TestHome;
using Script = FakeAudioSystem::StreamScript;

namespace {

Bundle appBundle()
{
    QVariantMap info;
    info.insert(QStringLiteral("CFBundleIdentifier"), QStringLiteral("io.velbor.lumenscribe.debug"));
    return Bundle(QString(), info);
}

// Accepts the format it is given and then fails at the first and every later write. Finishing does
// nothing, so a stop can still run to its end.
class ThrowingFile final : public RecordingFileSink {
public:
    explicit ThrowingFile(AudioStreamFormat format)
        : m_format(format)
    {
    }
    AudioStreamFormat processingFormat() const override { return m_format; }
    void write(const AudioPCMBuffer&) override { throw std::runtime_error("disk full"); }
    void finish() override { }

private:
    AudioStreamFormat m_format;
};

class MicrophoneRecorderTest : public ::testing::Test {
protected:
    MicrophoneRecorderTest()
    {
        // The members below are already constructed when this body runs, so the logger can take
        // the defaults and the clock from them.
        UserDefaults::resetForTesting();
        RemoteLogger::Options o;
        // The logger and the recorder share one fake clock, so advancing it moves time for both.
        o.clock = &clock;
        o.ownThread = false;
        o.tokenProvider = [] { return std::optional<QString>(); };
        logger = std::make_unique<RemoteLogger>(*defaults, appBundle(), std::nullopt, o);
        // Each entry holds the identifier, name, Bluetooth flag, nominal sample rate and built-in
        // flag. Device 7 is the wired default and 9 the Bluetooth headset that tests switch to.
        audio.devices = { { 7, QStringLiteral("USB Mic"), false, 48000, false },
            { 9, QStringLiteral("Headset"), true, 16000, false } };
        audio.defaultInput = 7;
        // This hook is shared by the whole process, not held by a recorder. Setting it here keeps
        // a value from an earlier test from switching ducking off in this one.
        MicrophoneRecorder::isMeetingRecordingActive() = [] { return false; };
    }

    // The recorder goes first, then the thread pool is drained. Jobs still running there could
    // otherwise reach the clock, logger or folder, which are destroyed right after this body.
    ~MicrophoneRecorderTest() override
    {
        recorder.reset();
        QThreadPool::globalInstance()->waitForDone();
    }

    // Replaces the fixture's recorder. The new one is built before the old one is destroyed, so
    // for a moment both are attached to the same fake audio system. An empty folder means the test
    // home, and an empty factory leaves the recorder to create its own file.
    MicrophoneRecorder& make(MicrophoneRecorder::FileFactory factory = {}, QString folder = {})
    {
        MicrophoneRecorder::Dependencies d;
        d.audio = &audio;
        d.clock = &clock;
        d.remoteLogger = logger.get();
        d.defaults = defaults.get();
        d.temporaryFolder = folder.isEmpty() ? home.path() : folder;
        d.fileFactory = std::move(factory);
        recorder = std::make_unique<MicrophoneRecorder>(std::move(d));
        return *recorder;
    }

    // Lets background work land; moves the fake clock only when asked.
    void settle(int rounds)
    {
        if (recorder)
            recorder->waitForBackgroundWorkForTesting();
        for (int i = 0; i < rounds; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            // Gives other threads a chance to run and post results between two turns of the event
            // loop.
            QThread::usleep(500);
        }
        // Picks up whatever was posted during the last sleep.
        QCoreApplication::processEvents();
    }
    // Until the recorder's workers and everything they queued have run.
    void settle()
    {
        // The predicate blocks until the recorder's workers are idle and then returns true. Only
        // real time passes here, so work that waits on the fake clock stays pending.
        EXPECT_TRUE(test::settleUntil([&] {
            if (recorder)
                recorder->waitForBackgroundWorkForTesting();
            return true;
        }));
    }

    // Runs a start to its end, moving the clock through its waits.
    void start()
    {
        bool done = false;
        // Parameters, not captures: the closure is gone once the start waits.
        auto task = [](MicrophoneRecorder& r, bool& finished) -> QCoro::Task<> {
            co_await r.startRecording();
            finished = true;
        }(*recorder, done);
        // Settles before it checks, and moves the clock only while the start is unfinished. A
        // start with no waits therefore ends without any fake time passing, which tests with exact
        // times rely on. The limit is 400 steps of 50 ms, or 20 seconds of fake time.
        for (int i = 0; i < 400 && !done; ++i) {
            settle(2);
            if (!done)
                clock.advance(50);
        }
        // A fatal assertion in a helper leaves only the helper, and the test goes on. It also
        // proves only that the start ended, not that it succeeded, so tests check isRecording()
        // themselves.
        ASSERT_TRUE(done) << "start did not finish";
        settle();
    }

    // Settles first so that entries logged from background work are included. It matches by
    // prefix, because some messages end in a changing value such as a time or an error text. The
    // log is never cleared, so in a loop the result also holds entries of earlier cases.
    QList<RemoteLogger::LogEntry> entries(const QString& message)
    {
        settle();
        QList<RemoteLogger::LogEntry> found;
        for (const auto& e : runTask(logger->recentEntries())) {
            if (e.message.startsWith(message))
                found.append(e);
        }
        return found;
    }

    // Declared first because the path of the defaults file is taken from it while the members are
    // being initialized. It is also destroyed last.
    TestHome home;
    std::unique_ptr<UserDefaults> defaults
        = std::make_unique<UserDefaults>(QDir(home.path()).filePath(QStringLiteral("defaults.json")));
    FakeClock clock;
    FakeAudioSystem audio;
    std::unique_ptr<RemoteLogger> logger;
    std::unique_ptr<MicrophoneRecorder> recorder;
};

// A constant signal has an RMS equal to its value, so a buffer filled with 0.1 has a known level
// of 0.1 on each channel.
AudioPCMBuffer constantBuffer(AudioStreamFormat format, int frames, float value)
{
    AudioPCMBuffer buffer(format, frames);
    for (int c = 0; c < format.channelCount; ++c)
        std::fill_n(buffer.channel(c), frames, value);
    // The constructor sets only the capacity. The length has to be set as well for the frames to
    // count as filled.
    buffer.setFrameLength(frames);
    return buffer;
}

} // namespace

TEST_F(MicrophoneRecorderTest, LevelPollFollowsTheWorkedExamplesAndKeepsTwentyEntries)
{
    struct Case {
        double level, pending, average, expected;
    };
    // The first case rises from 0.2 to 0.68, with a pending level above the average. The second
    // falls from 0.5 to 0.3, with the two equal.
    for (const Case& c : { Case { 0.2, 0.3, 0.1, 0.68 }, Case { 0.5, 0.02, 0.02, 0.3 } }) {
        MicrophoneRecorder& r = make();
        // Takes the level and then the average, while the case lists the pending level between
        // them.
        r.setLevelStateForTesting(c.level, c.average);
        r.setPendingMicLevelForTesting(c.pending);
        r.updateAudioLevel();
        EXPECT_NEAR(r.audioLevel(), c.expected, 1e-9) << c.level << " " << c.pending;
        // One poll already shows 20 entries, so the history starts out full and each new value
        // pushes out an old one. After 45 more polls it still holds 20.
        EXPECT_EQ(r.audioLevels().size(), 20);
        EXPECT_DOUBLE_EQ(r.audioLevels().last(), r.audioLevel());
    }
    for (int i = 0; i < 45; ++i)
        recorder->updateAudioLevel();
    EXPECT_EQ(recorder->audioLevels().size(), 20);
}

TEST_F(MicrophoneRecorderTest, StartRetriesOnlyAnUnavailableMicrophone)
{
    // A stream that reports 0 Hz and no channels stands for a microphone that is not ready yet. No
    // start error is set, so the format alone must cause the retry.
    const Script zeroHz { { 0, 0 }, std::nullopt, true };
    const Script fine { { 48000, 1 }, std::nullopt, true };

    // Twice 0 Hz, then a usable format.
    audio.scripts = { zeroHz, zeroHz, fine };
    make();
    start();
    EXPECT_TRUE(recorder->isRecording());
    // Each attempt opens a new stream: two with 0 Hz and the one that works.
    EXPECT_EQ(audio.streamsCreated(), 3);
    auto recovered = entries(QStringLiteral("Recording start recovered"));
    ASSERT_EQ(recovered.size(), 1);
    // Counts the repeats, not the attempts, so three attempts give 2.
    EXPECT_EQ(recovered[0].metadata.value(QStringLiteral("retry_count")), QStringLiteral("2"));
    EXPECT_EQ(recovered[0].metadata.value(QStringLiteral("error_type")), QStringLiteral("MicrophoneRecorder"));
    EXPECT_EQ(recovered[0].metadata.value(QStringLiteral("device_name")), QStringLiteral("USB Mic"));
    recorder->stopRecording();
}

TEST_F(MicrophoneRecorderTest, StartGivesUpAfterThreeUnavailableAttempts)
{
    // A single script is enough, because the fake goes on using it for the later attempts.
    audio.scripts = { Script { { 0, 0 }, std::nullopt, true } };
    make();
    start();
    EXPECT_FALSE(recorder->isRecording());
    // A failed start must leave the transition too, or the recorder would look busy forever.
    EXPECT_FALSE(recorder->isTransitioning());
    ASSERT_TRUE(recorder->lastStartupError());
    EXPECT_EQ(recorder->lastStartupError()->domain, QStringLiteral("MicrophoneRecorder"));
    EXPECT_EQ(recorder->lastStartupError()->code, 10);
    EXPECT_EQ(recorder->errorMessage(), QStringLiteral("The microphone is unavailable. Please try again in a moment."));
    const auto failed = entries(QStringLiteral("Recording start failed: "));
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed[0].metadata.value(QStringLiteral("attempts")), QStringLiteral("3"));
    EXPECT_EQ(failed[0].metadata.value(QStringLiteral("retry_count")), QStringLiteral("2"));
    EXPECT_EQ(failed[0].metadata.value(QStringLiteral("stage")), QStringLiteral("format"));
    EXPECT_EQ(failed[0].metadata.value(QStringLiteral("device_name")), QStringLiteral("USB Mic"));
    // This is the nominal rate of the device, not the 0 Hz that the stream reported.
    EXPECT_EQ(failed[0].metadata.value(QStringLiteral("sample_rate")), QStringLiteral("48000.0"));
}

TEST_F(MicrophoneRecorderTest, FileErrorsAndHardStreamErrorsAreNotRetried)
{
    struct Case {
        const char* name;
        bool badFolder;
        std::optional<AudioSystemError> startError;
        const char* stage;
        const char* domain;
        bool unavailableText;
    };
    // One case fails on creating the file, the other on starting the stream. Neither would get
    // better by trying again, so each must end after one attempt, with its own stage and error
    // domain.
    const Case cases[] = {
        { "file", true, std::nullopt, "file", "AudioFile", false },
        { "refused", false, AudioSystemError(AudioSystemError::Kind::failed, 3, QStringLiteral("access denied")),
            "engine_start", "PulseAudio", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        audio.scripts = { Script { { 48000, 1 }, c.startError, true } };
        // A regular file where the folder should be.
        const QString blocker = QDir(home.path()).filePath(QStringLiteral("not-a-folder"));
        // Opening for writing creates the file, and the temporary QFile closes it again at once.
        // No folder can then exist under that path.
        QFile(blocker).open(QIODevice::WriteOnly);
        make({}, c.badFolder ? blocker : QString());
        // Entries of the earlier case are still in the log, so the test compares with the count
        // from before this start.
        const int before = int(entries(QStringLiteral("Recording start failed: ")).size());
        start();
        EXPECT_FALSE(recorder->isRecording());
        const auto failed = entries(QStringLiteral("Recording start failed: "));
        ASSERT_EQ(failed.size(), before + 1);
        EXPECT_EQ(failed.last().metadata.value(QStringLiteral("attempts")), QStringLiteral("1"));
        EXPECT_EQ(failed.last().metadata.value(QStringLiteral("retry_count")), QStringLiteral("0"));
        EXPECT_EQ(failed.last().metadata.value(QStringLiteral("stage")), QString::fromLatin1(c.stage));
        EXPECT_EQ(recorder->lastStartupError()->domain, QString::fromLatin1(c.domain));
        EXPECT_TRUE(recorder->errorMessage()->startsWith(QStringLiteral("Failed to start recording: ")));
    }
}

// Decides from the error value alone, without starting a recording. Domain and flag both matter,
// so the same flag or code can give different answers.
TEST_F(MicrophoneRecorderTest, BusyOrMissingDeviceIsRetriedLikeAnUnavailableMicrophone)
{
    for (auto kind :
        { AudioSystemError::Kind::busy, AudioSystemError::Kind::timedOut, AudioSystemError::Kind::unavailable }) {
        const RecorderError e { RecorderError::soundServerDomain, 1, QStringLiteral("x"),
            kind != AudioSystemError::Kind::failed, true };
        EXPECT_TRUE(MicrophoneRecorder::isMicrophoneUnavailableError(e));
    }
    // The same sound server error as in the loop, but with the fourth field false. That field
    // alone turns the answer around.
    EXPECT_FALSE(
        MicrophoneRecorder::isMicrophoneUnavailableError({ RecorderError::soundServerDomain, 1, {}, false, true }));
    // Code 10 is the one that an unavailable microphone gives in the recorder's own domain. From
    // the file domain it must not lead to a retry.
    EXPECT_FALSE(MicrophoneRecorder::isMicrophoneUnavailableError({ RecorderError::fileDomain, 10, {}, false, true }));
    // In the recorder's own domain the error counts as an unavailable microphone even with the
    // flag false.
    EXPECT_TRUE(
        MicrophoneRecorder::isMicrophoneUnavailableError({ RecorderError::recorderDomain, 50, {}, false, false }));
}

TEST_F(MicrophoneRecorderTest, WriteFailuresAreReportedOncePerRecording)
{
    make([](const QString&, const AudioStreamFormat& input) -> std::unique_ptr<RecordingFileSink> {
        // Takes the input's rate with one channel, which matches the mono stream, so that the
        // write itself is the step that fails.
        return std::make_unique<ThrowingFile>(AudioStreamFormat { input.sampleRate, 1 });
    });
    for (int recording = 0; recording < 2; ++recording) {
        start();
        ASSERT_TRUE(recorder->isRecording());
        // Three buffers mean three failed writes, yet each recording may log only one entry. Two
        // recordings then give two, which also shows that the next start clears the mark.
        for (int i = 0; i < 3; ++i)
            audio.lastStream()->deliverConstant(1024, 0.1f);
        recorder->stopRecording();
        // Puts time between the recordings, since a start soon after a stop waits out a gap.
        clock.advance(400);
    }
    const auto failures = entries(QStringLiteral("Dictation audio write failed"));
    ASSERT_EQ(failures.size(), 2);
    // The text of the exception thrown by the sink must reach the log unchanged.
    EXPECT_EQ(failures[0].metadata.value(QStringLiteral("reason")), QStringLiteral("disk full"));
    EXPECT_EQ(failures[0].metadata.value(QStringLiteral("input_channels")), QStringLiteral("1"));
    EXPECT_EQ(failures[0].metadata.value(QStringLiteral("device_name")), QStringLiteral("USB Mic"));
}

TEST_F(MicrophoneRecorderTest, FourChannelsAreMixedToMonoAndTwoStayStereo)
{
    struct Case {
        int inputChannels, fileChannels;
        bool mixer;
    };
    // Four channels go through a mixer into a mono file, while stereo and mono are written as they
    // come.
    for (const Case& c : { Case { 4, 1, true }, Case { 2, 2, false }, Case { 1, 1, false } }) {
        SCOPED_TRACE(c.inputChannels);
        audio.scripts = { Script { { 48000, c.inputChannels }, std::nullopt, true } };
        make();
        QSignalSpy finished(recorder.get(), &MicrophoneRecorder::recordingFileFinished);
        start();
        ASSERT_TRUE(recorder->isRecording());
        EXPECT_EQ(recorder->hasMonoMixer(), c.mixer);
        // Reports the channels of the input, so it stays 4 even where the file is mono.
        EXPECT_EQ(recorder->recordingChannelCount(), unsigned(c.inputChannels));
        for (int i = 0; i < 12; ++i)
            audio.lastStream()->deliverConstant(4096, 0.2f);
        const auto path = recorder->stopRecording();
        ASSERT_TRUE(path);
        // The mixer belongs to one recording and must not survive the stop, since the next input
        // may have another layout.
        EXPECT_FALSE(recorder->hasMonoMixer());
        ASSERT_TRUE(test::waitUntil([&] { return !finished.isEmpty(); }, 10000));
        ASSERT_EQ(finished.size(), 1);
        EXPECT_TRUE(finished[0][1].toBool());
        const auto probe = corvane::test::probeMedia(*path);
        EXPECT_EQ(probe.codec, QStringLiteral("aac"));
        EXPECT_EQ(probe.channels, c.fileChannels);
        EXPECT_EQ(probe.sampleRate, 48000);
        // Twelve buffers of 4096 frames are 49152 frames, or 1.024 s at 48000 Hz. The margin
        // leaves room for the encoder's own framing.
        EXPECT_NEAR(probe.seconds, 12 * 4096 / 48000.0, 0.05);
        EXPECT_TRUE(RecordedAudioReadiness::isReady(*path));
        // The input has an RMS of 0.2, and the average of four equal channels is 0.2 again. A mix
        // that loses level would fall below 0.19.
        EXPECT_GT(recorder->lastCaptureEnergy().writtenPeakRMS, 0.19f);
        clock.advance(400);
    }
}

TEST_F(MicrophoneRecorderTest, PausedTimeIsLeftOutOfTheDuration)
{
    make();
    start();
    ASSERT_TRUE(recorder->isRecording());
    clock.advance(2000);
    recorder->pauseRecording();
    // While paused, buffers are counted but not written.
    audio.lastStream()->deliverConstant(1024, 0.3f);
    EXPECT_EQ(recorder->micCallbackCount(), 1);
    // The peak stays at zero although the buffer was loud, so paused sound does not enter the
    // energy figures either.
    EXPECT_EQ(recorder->peakInputRMS(), 0.0f);
    clock.advance(5000);
    // Seven seconds have passed since the start, and five of them belong to a pause that is still
    // open. The margin of 0.06 is a little more than one 50 ms step of the start helper.
    EXPECT_NEAR(recorder->elapsedRecordingTime(clock.now()), 2.0, 0.06);
    recorder->resumeRecording();
    // Only resuming adds the finished pause to the total.
    EXPECT_NEAR(recorder->pausedDuration(), 5.0, 0.06);
    clock.advance(1000);
    recorder->pauseRecording();
    clock.advance(3000);
    // A stop during a pause leaves the open pause out as well.
    recorder->stopRecording();
    EXPECT_FALSE(recorder->isPaused());
    // The total is cleared by the stop, so the next recording does not start with old paused time.
    EXPECT_EQ(recorder->pausedDuration(), 0);
    const auto stopped = entries(QStringLiteral("Recording stopped"));
    ASSERT_EQ(stopped.size(), 1);
    EXPECT_EQ(stopped[0].metadata.value(QStringLiteral("was_paused")), QStringLiteral("true"));
    const double seconds = stopped[0].metadata.value(QStringLiteral("duration_seconds")).toDouble();
    // Of 2 + 5 + 1 + 3 = 11 seconds, 8 were spent paused, which leaves 3.
    EXPECT_NEAR(seconds, 3.0, 0.15);
}

// No buffer is delivered between start and stop, so nothing is ever written.
TEST_F(MicrophoneRecorderTest, AnEmptyFileAtStopIsReportedAndStillReturned)
{
    make();
    start();
    ASSERT_TRUE(recorder->isRecording());
    const auto path = recorder->stopRecording();
    ASSERT_TRUE(path);
    EXPECT_TRUE(QFileInfo(*path).fileName().startsWith(QStringLiteral("dictation_")));
    EXPECT_EQ(QFileInfo(*path).size(), 0);
    // A recording without sound makes the recorder distrust its engine, so it marks it to be built
    // anew.
    EXPECT_TRUE(recorder->needsEngineRecreation());
    const auto empty = entries(QStringLiteral("Empty recording detected"));
    ASSERT_EQ(empty.size(), 1);
    EXPECT_EQ(empty[0].metadata.value(QStringLiteral("file")), QFileInfo(*path).fileName());
    // With nothing running, a second stop returns no path instead of the old one.
    EXPECT_FALSE(recorder->stopRecording());
}

TEST_F(MicrophoneRecorderTest, ThreeSecondCheckWarnsOfAFileThatStaysEmpty)
{
    make();
    start();
    // The start helper adds no time after the recording has begun, so this lands on the
    // three-second check while the file is still empty.
    clock.advance(3000);
    settle();
    EXPECT_EQ(entries(QStringLiteral("Zero-byte recording detected during capture")).size(), 1);
    recorder->stopRecording();
}

TEST_F(MicrophoneRecorderTest, FirstBufferAndDegradationReports)
{
    // Must be set before the start, since the later reports describe the device as Bluetooth.
    audio.devices[0].bluetooth = true;
    make();
    start();
    // One millisecond over a full second, and the log must show this exact time, so the wait is
    // measured on the fake clock.
    clock.advance(1001);
    const AudioStreamFormat wide { 48000, 1 };
    // Buffers go straight into the tap handler here, which lets each one have a different sample
    // rate without a new stream.
    recorder->processTapBuffer(constantBuffer(wide, 512, 0.1f));
    EXPECT_TRUE(recorder->hasReceivedFirstBuffer());
    // The drop to 24000 Hz is not reported and does not become the new reference. The first buffer
    // at 16000 Hz is reported against 48000, and the second is not reported again.
    recorder->processTapBuffer(constantBuffer({ 24000, 1 }, 512, 0.1f));
    recorder->processTapBuffer(constantBuffer({ 16000, 1 }, 512, 0.1f));
    recorder->processTapBuffer(constantBuffer({ 16000, 1 }, 512, 0.1f));
    const auto slow = entries(QStringLiteral("Slow first audio buffer: "));
    ASSERT_EQ(slow.size(), 1);
    EXPECT_EQ(slow[0].message, QStringLiteral("Slow first audio buffer: 1001ms"));
    EXPECT_EQ(slow[0].metadata.value(QStringLiteral("is_bluetooth")), QStringLiteral("true"));
    EXPECT_EQ(slow[0].metadata.value(QStringLiteral("sample_rate")), QStringLiteral("48000.0"));
    const auto degraded = entries(QStringLiteral("Bluetooth quality degradation detected"));
    ASSERT_EQ(degraded.size(), 1);
    EXPECT_EQ(degraded[0].metadata.value(QStringLiteral("old_sample_rate")), QStringLiteral("48000"));
    EXPECT_EQ(degraded[0].metadata.value(QStringLiteral("new_sample_rate")), QStringLiteral("16000"));
    // After the report the reference moves to the lower rate, which is why the same rate stays
    // quiet from then on.
    EXPECT_EQ(recorder->initialSampleRate(), 16000.0);
    recorder->stopRecording();
}

TEST_F(MicrophoneRecorderTest, DefaultInputChangesByState)
{
    enum class State { idle, transitioning, recording, paused };
    struct Case {
        const char* name;
        State state;
        bool stops;
    };
    // A change of the default input ends a recording, also a paused one. An idle recorder or one
    // that is still starting is only marked, and its start goes on.
    for (const Case& c : { Case { "idle", State::idle, false }, Case { "transitioning", State::transitioning, false },
             Case { "recording", State::recording, true }, Case { "paused", State::paused, true } }) {
        SCOPED_TRACE(c.name);
        make();
        QSignalSpy cutShort(recorder.get(), &MicrophoneRecorder::recordingCutShort);
        std::optional<QCoro::Task<>> pending;
        if (c.state == State::transitioning) {
            // A start waiting out the gap after a stop.
            start();
            recorder->stopRecording();
            // Started without running it to its end. The clock stands still, so it stays in its
            // wait while the device changes.
            pending.emplace(recorder->startRecording());
            settle();
            ASSERT_TRUE(recorder->isTransitioning());
        } else if (c.state != State::idle) {
            start();
            audio.lastStream()->deliverConstant(4096, 0.2f);
            if (c.state == State::paused)
                recorder->pauseRecording();
        }
        // Taken before the switch, because the stop clears the recording's state. It is empty in
        // the idle case and is used only where a recording was running.
        const auto path = recorder->recordingURL();
        audio.switchDefaultInput(9);
        settle();
        EXPECT_TRUE(recorder->needsEngineRecreation());
        const auto changed = entries(QStringLiteral("🎤 INPUT DEVICE CHANGED"));
        ASSERT_FALSE(changed.isEmpty());
        // Earlier cases left entries of the same kind, so only the last one belongs to this
        // switch.
        EXPECT_EQ(changed.last().metadata.value(QStringLiteral("device_name")), QStringLiteral("Headset"));
        EXPECT_EQ(changed.last().metadata.value(QStringLiteral("is_recording")),
            c.stops ? QStringLiteral("true") : QStringLiteral("false"));
        if (c.state == State::transitioning) {
            EXPECT_TRUE(recorder->isTransitioning());
            // Moves up to 2 seconds in steps of 50 ms until the waiting start is through. It must
            // then record as if nothing had happened.
            for (int i = 0; i < 40 && recorder->isTransitioning(); ++i) {
                clock.advance(50);
                settle(2);
            }
            EXPECT_TRUE(recorder->isRecording());
            recorder->stopRecording();
        }
        if (c.stops) {
            EXPECT_FALSE(recorder->isRecording());
            EXPECT_FALSE(recorder->isPaused());
            EXPECT_FALSE(recorder->isTransitioning());
            EXPECT_FALSE(recorder->recordingInputDeviceID());
            // The level history goes back to 20 zeros, not to an empty list.
            EXPECT_EQ(recorder->audioLevels(), QList<double>(20, 0.0));
            EXPECT_EQ(recorder->errorMessage(), QStringLiteral("Recording stopped because the audio device changed."));
            // The file is finished in real time in the background, so advancing the fake clock
            // would not help here.
            ASSERT_TRUE(test::waitUntil([&] { return !cutShort.isEmpty(); }, 10000));
            ASSERT_EQ(cutShort.size(), 1);
            EXPECT_EQ(cutShort[0][0].toString(), *path);
            EXPECT_TRUE(RecordedAudioReadiness::isReady(*path));
        } else {
            EXPECT_TRUE(cutShort.isEmpty());
        }
        // The next recording starts fresh and unpaused.
        clock.advance(400);
        start();
        EXPECT_TRUE(recorder->isRecording());
        EXPECT_FALSE(recorder->isPaused());
        recorder->stopRecording();
        // Moves past the three-second file check, so that it does not fall into the next case.
        clock.advance(4000);
        settle();
    }
}

TEST_F(MicrophoneRecorderTest, TwoQuickChangesWhileIdleOnlyMarkTheRecorder)
{
    make();
    audio.switchDefaultInput(9);
    // No default device at all is logged as "None" with identifier 0 and rate 0.0. Both changes
    // get their own entry and are not merged.
    audio.switchDefaultInput(std::nullopt);
    settle();
    EXPECT_TRUE(recorder->needsEngineRecreation());
    const auto changed = entries(QStringLiteral("🎤 INPUT DEVICE CHANGED"));
    ASSERT_EQ(changed.size(), 2);
    EXPECT_EQ(changed[1].metadata.value(QStringLiteral("device_name")), QStringLiteral("None"));
    EXPECT_EQ(changed[1].metadata.value(QStringLiteral("device_id")), QStringLiteral("0"));
    EXPECT_EQ(changed[1].metadata.value(QStringLiteral("sample_rate")), QStringLiteral("0.0"));
}

TEST_F(MicrophoneRecorderTest, StreamMovesAndDeathsWhileRecording)
{
    struct Case {
        const char* name;
        std::optional<AudioDeviceID> defaultAfter;
        bool fail;
        bool stops;
    };
    // A moved stream matters only if the default device is no longer the one being recorded. A
    // dead stream ends the recording even though the default is still device 7.
    for (const Case& c : { Case { "same device", 7, false, false }, Case { "default gone", std::nullopt, false, true },
             Case { "stream died", 7, true, true } }) {
        SCOPED_TRACE(c.name);
        // The case before may have removed the default, and the next start needs one.
        audio.defaultInput = 7;
        make();
        QSignalSpy cutShort(recorder.get(), &MicrophoneRecorder::recordingCutShort);
        start();
        ASSERT_TRUE(recorder->isRecording());
        clock.advance(2000);
        audio.lastStream()->deliverConstant(4096, 0.2f);
        // Written to the field directly, which sends no change signal. The recorder can learn of
        // it only through the event that the stream raises next.
        audio.defaultInput = c.defaultAfter;
        if (c.fail)
            audio.lastStream()->fail();
        else
            audio.lastStream()->raise(AudioCaptureStream::Event::moved);
        settle();
        EXPECT_EQ(recorder->isRecording(), !c.stops);
        if (!c.stops) {
            recorder->stopRecording();
        } else {
            ASSERT_TRUE(test::waitUntil([&] { return !cutShort.isEmpty(); }, 10000));
            ASSERT_EQ(cutShort.size(), 1);
        }
        if (!c.defaultAfter) {
            const auto killed = entries(QStringLiteral("Recording killed by device change during capture"));
            ASSERT_EQ(killed.size(), 1);
            EXPECT_EQ(killed[0].metadata.value(QStringLiteral("old_device")), QStringLiteral("7"));
            EXPECT_EQ(killed[0].metadata.value(QStringLiteral("new_device")), QStringLiteral("0"));
            // Matches the 2000 ms by which the clock was advanced after the start.
            EXPECT_EQ(killed[0].metadata.value(QStringLiteral("duration")), QStringLiteral("2.0"));
        }
        if (c.fail) {
            EXPECT_EQ(
                recorder->errorMessage(), QStringLiteral("Recording interrupted: the microphone became unavailable."));
            EXPECT_TRUE(recorder->needsEngineRecreation());
            EXPECT_EQ(entries(QStringLiteral("Engine stopped mid-recording")).size(), 1);
        }
        clock.advance(4000);
        settle();
    }
}

TEST_F(MicrophoneRecorderTest, DuckingByItsSettings)
{
    struct Case {
        const char* name;
        std::optional<bool> enabled;
        std::optional<double> level;
        bool meeting;
        std::optional<float> volume;
        QList<float> writes;
    };
    // Ducking writes the volume twice, first the original times the level and then the original
    // again. A level of 0.5 turns 0.5 into 0.25. With no settings stored, ducking is on at 0.15,
    // so 0.8 becomes 0.12. Where it is off, a meeting is being recorded or there is no output
    // volume, nothing may be written.
    const Case cases[] = {
        { "level 0.5", true, 0.5, false, 0.5f, { 0.25f, 0.5f } },
        { "defaults", std::nullopt, std::nullopt, false, 0.8f, { 0.8f * 0.15f, 0.8f } },
        { "off", false, 0.5, false, 0.5f, {} },
        { "meeting", true, 0.5, true, 0.5f, {} },
        { "no output", true, 0.5, false, std::nullopt, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed first, so that a case without a value tests the built-in default and not what an
        // earlier case stored.
        defaults->remove(QStringLiteral("settings.duckingEnabled"));
        defaults->remove(QStringLiteral("settings.duckingLevel"));
        if (c.enabled)
            defaults->setBool(QStringLiteral("settings.duckingEnabled"), *c.enabled);
        if (c.level)
            defaults->setDouble(QStringLiteral("settings.duckingLevel"), *c.level);
        // Captures a copy, since the hook stays installed after this round of the loop.
        MicrophoneRecorder::isMeetingRecordingActive() = [meeting = c.meeting] { return meeting; };
        audio.volume = c.volume;
        audio.volumeWrites.clear();
        make();
        start();
        ASSERT_TRUE(recorder->isRecording());
        recorder->stopRecording();
        // Fatal, because the loop below indexes the writes by the expected count.
        ASSERT_EQ(audio.volumeWrites.size(), c.writes.size());
        for (int i = 0; i < c.writes.size(); ++i)
            EXPECT_FLOAT_EQ(audio.volumeWrites[i], c.writes[i]);
        // The remembered volume must be cleared by the stop. A leftover value could be mistaken
        // for the original in a later recording.
        EXPECT_FALSE(recorder->originalVolume());
        clock.advance(400);
    }
    MicrophoneRecorder::isMeetingRecordingActive() = [] { return false; };
}

TEST_F(MicrophoneRecorderTest, DiagnosticsReportWithoutAnyDevice)
{
    audio.devices.clear();
    audio.defaultInput.reset();
    make();
    const QString report = recorder->microphoneDiagnosticsReport();
    // The date differs on each run, so the report is compared in two parts: up to the "Date: "
    // label, and from the end of that line on.
    const qsizetype dateEnd = report.indexOf(u'\n', report.indexOf(QStringLiteral("Date: ")));
    EXPECT_EQ(report.left(report.indexOf(QStringLiteral("Date: "))), QStringLiteral("🔍 MICROPHONE DIAGNOSTICS\n"));
    EXPECT_EQ(report.mid(dateEnd),
        QStringLiteral("\n\n📋 PERMISSION: ✅ Authorized"
                       "\n\n🎤 SYSTEM DEFAULT INPUT\n• Device: None (ID: 0)\n• Bluetooth: false\n• Sample Rate: 0.0"
                       " Hz\n\n🎯 BEST INPUT (app choice)\n• Device: None (ID: 0"
                       ")\n\n🏠 BUILT-IN MIC\n• Device: Not found (ID: 0"
                       ")\n\n📹 RECORDING STATE\n• Recording: false\n• Paused: false\n• Previewing: false"
                       "\n• Transitioning: false\n• Needs Recreation: false"
                       "\n• Recording Device: None (ID: 0"
                       ")\n\n🔧 ENGINE: Not created"));
}

TEST_F(MicrophoneRecorderTest, PreferredInputAvoidsABluetoothHeadsetMicrophone)
{
    // Only device 2 is Bluetooth, device 1 is the built-in microphone, and device 3 has an empty
    // name for the check at the end.
    audio.devices = { { 1, QStringLiteral("Built-in"), false, 48000, true },
        { 2, QStringLiteral("Headset"), true, 16000, false }, { 3, QString(), false, 44100, false } };
    make();
    struct Case {
        std::optional<AudioDeviceID> input;
        std::optional<bool> outputBluetooth;
        std::optional<AudioDeviceID> expected;
    };
    // The built-in microphone replaces the default only when both the input and the output are
    // Bluetooth. A wired input is kept, and so is the headset when the output is not Bluetooth or
    // not known. Without a default input the answer stays empty.
    for (const Case& c : { Case { 2, true, 1 }, Case { 3, true, 3 }, Case { 2, false, 2 }, Case { 2, std::nullopt, 2 },
             Case { std::nullopt, true, std::nullopt } }) {
        audio.defaultInput = c.input;
        audio.outputBluetooth = c.outputBluetooth;
        EXPECT_EQ(recorder->preferredInputDeviceID(), c.expected);
    }
    // A device without a name shows as "Unknown" with its identifier.
    audio.defaultInput = 3;
    EXPECT_TRUE(recorder->microphoneDiagnosticsReport().contains(QStringLiteral("• Device: Unknown (ID: 3)")));
}

// Milliseconds become seconds with as few decimals as give the same number back, but at least one.
// So 1765932000500 gives 1765932000.5, and a whole second still ends in .0.
TEST(MicrophoneRecorderNames, FileNamesUseTheShortestSecondsSince1970)
{
    EXPECT_EQ(MicrophoneRecorder::recordingFileName(QDateTime::fromMSecsSinceEpoch(1765932000500, Qt::UTC)),
        QStringLiteral("dictation_1765932000.5.m4a"));
    EXPECT_EQ(MicrophoneRecorder::recordingFileName(QDateTime::fromMSecsSinceEpoch(1765932000000, Qt::UTC)),
        QStringLiteral("dictation_1765932000.0.m4a"));
    // The same form appears as the sample rate in the log entries that the tests above compare.
    EXPECT_EQ(MicrophoneRecorder::shortestDecimal(48000), QStringLiteral("48000.0"));
    EXPECT_EQ(MicrophoneRecorder::shortestDecimal(0.1), QStringLiteral("0.1"));
}
