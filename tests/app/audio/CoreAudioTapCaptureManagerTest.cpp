// The recording coordinator over the sound-server capture engine: scripted
// streams, real writers and conversion, the coordinator's real store.
#include "app/audio/CoreAudioTapCaptureManager.h"
#include "app/recording/LiveCaptureTargets.h"
#include "tests/app/audio/MeetingCaptureFixture.h"
#include "tests/app/session/RecordingCoordinatorFixture.h"
#include "tests/support/TmpfsMount.h"

#include <QElapsedTimer>

namespace corvane::test {
namespace {

using Kind = ParallelRecordingManager::ConversionResult::Kind;

class CoreAudioTapCaptureManagerTest : public RecordingCoordinatorTest {
protected:
    CoreAudioTapCaptureManagerTest()
    {
        rig.useRealWriters(tempFolder.path());
        makeCaptureManager = [this] {
            auto made = std::make_unique<CoreAudioTapCaptureManager>(rig.makeEngine());
            adapter = made.get();
            return made;
        };
        makeCoordinator();
    }
    ~CoreAudioTapCaptureManagerTest() override { coordinator.reset(); }

    // Two seconds of both tracks, into the streams of the running recording.
    void deliverAudio()
    {
        for (int i = 0; i < 24; ++i)
            rig.audio.system(rig.audio.systemCount() - 1)->deliver(4000, i % 2 ? 0.2f : -0.2f);
        for (int i = 0; i < 100; ++i)
            rig.audio.mic(rig.audio.micCount() - 1)->deliver(320, i % 2 ? 0.1f : -0.1f);
    }

    CaptureRig rig;
    CoreAudioTapCaptureManager* adapter = nullptr;
};

TEST_F(CoreAudioTapCaptureManagerTest, AStopAndAnInterruptionBothBringTheMeetingIntoItsNote)
{
    enum class End { stop, interruption };
    for (const End end : { End::stop, End::interruption }) {
        SCOPED_TRACE(int(end));
        transcribed.clear();
        const auto note = makeNote();
        start(note, coordinator->fileReadyCompletion(note, QStringLiteral("de"), context));
        ASSERT_TRUE(recording.isRecording());
        ASSERT_NE(adapter, nullptr);
        const std::optional<QString> session = adapter->recordingSessionId();
        ASSERT_TRUE(session);
        const std::optional<QString> systemFile = adapter->systemFileURL();
        const std::optional<QString> micFile = adapter->micFileURL();
        ASSERT_TRUE(systemFile && micFile);
        EXPECT_TRUE(systemFile->startsWith(tempFolder.path()));

        // The engine's level history reaches the coordinator's model.
        adapter->engine().pushAudioLevel(1.0);
        EXPECT_EQ(liveAudio.audioLevels(), adapter->engine().audioLevels());
        EXPECT_GE(liveAudio.audioLevels().last(), 0.6);

        deliverAudio();
        if (end == End::stop)
            coordinator->stopRecordingForNote(context);
        else
            adapter->engine().stopRecordingAfterDeviceChange();
        ASSERT_TRUE(waitUntil([&] { return transcribed.size() == 1; }, 60000));
        const auto stored = transcribed[0].recording;
        EXPECT_TRUE(stored->localFileExists());
        EXPECT_GT(stored->duration(), 1.0);
        EXPECT_LT(stored->duration(), 3.0);
        EXPECT_EQ(stored->sourceRecordingSessionId(), *session);
        EXPECT_FALSE(recording.isRecording());
        EXPECT_FALSE(adapter->engine().isRecording());
        // The session stays known for the coordinator after the stop.
        EXPECT_EQ(adapter->recordingSessionId(), session);
        ASSERT_TRUE(waitUntil([&] { return adapter->engine().backgroundWorkCount() == 0; }, 10000));
    }
    // One engine for every recording; each recording's system stream closes
    // with it, by a stop or by an interruption.
    EXPECT_EQ(managersMade, 1);
    EXPECT_EQ(rig.audio.systemCount(), 2);
    EXPECT_TRUE(waitUntil([&] { return !rig.audio.system(0)->isRunning() && !rig.audio.system(1)->isRunning(); }));
}

// A real live session, whose rings take the capture's copies, that notes
// when capture began and ended.
class CopyingLiveSession final : public RealtimeAudioSession {
public:
    CopyingLiveSession()
        : RealtimeAudioSession(std::make_shared<StandInStreamClient>(), RealtimeAudioMode::mixed,
            std::numeric_limits<double>::quiet_NaN(), standInSessionRuntime())
    {
    }
    void beginCapture(double hostTime) override
    {
        began = hostTime;
        RealtimeAudioSession::beginCapture(hostTime);
    }
    void endCapture(double hostTime) override
    {
        ended = hostTime;
        RealtimeAudioSession::endCapture(hostTime);
    }

    std::optional<double> began;
    std::optional<double> ended;
};

TEST_F(MeetingCaptureFixture, TheCoordinatorsSeamFeedsALiveSessionThatTakesCopies)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    useRealWriters(folder.path());
    CoreAudioTapCaptureManager adapter(makeEngine());
    auto live = std::make_shared<CopyingLiveSession>();
    runTask(adapter.startRecording(live));
    ASSERT_TRUE(live->began);
    for (int i = 0; i < 4; ++i) {
        audio.system(0)->deliver(4000, 0.2f);
        audio.mic(0)->deliver(320, 0.1f);
    }
    EXPECT_EQ(live->systemCapture()->status().copiedBuffers, 4u);
    EXPECT_EQ(live->systemCapture()->status().copiedFrames, 4u * 4000);
    EXPECT_EQ(live->microphoneCapture().status().copiedBuffers, 4u);
    EXPECT_FALSE(live->systemCapture()->status().incomplete);
    EXPECT_FALSE(live->microphoneCapture().status().incomplete);
    // The copies are the capture's samples, as planar float.
    RealtimeCaptureSlotHeader header;
    ASSERT_TRUE(live->systemCapture()->ring().peek(header));
    EXPECT_EQ(header.format, PcmFormat::float32(header.format.sampleRate, header.format.channelsPerFrame, true));
    EXPECT_EQ(header.frameCount, 4000u);
    // The automatic recording's monitor reads the system side through the seam.
    const auto reading = adapter.systemAudioReading();
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->silenceSeconds, adapter.engine().systemAudioSilenceDuration());
    std::optional<double> stoppedAt;
    const auto finished = runTask(adapter.stopAndConvertToM4A([&](double at) { stoppedAt = at; }), 60000);
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->first.kind, Kind::success);
    ASSERT_TRUE(stoppedAt && live->ended);
    // The callback and the session share the host time capture ended at.
    EXPECT_DOUBLE_EQ(*stoppedAt, *live->ended);
    EXPECT_GE(*live->ended, *live->began);

    // A second recording with another session runs as well.
    runTask(adapter.startRecording(std::make_shared<FakeLiveSession>()));
    EXPECT_TRUE(adapter.engine().isRecording());
    runTask(adapter.stopAndConvertToM4A({}), 60000);
}

// The recordings folder on a small disk that another program fills while
// the meeting records: the coordinator stops at once with the disk-full
// notice, and the note gets what was recorded before.
TEST_F(CoreAudioTapCaptureManagerTest, ADiskThatFillsStopsTheMeetingWithItsNoticeAndTheNoteKeepsWhatCameBefore)
{
    TmpfsMount disk(tempFolder.path(), 32 * 1024 * 1024);
    if (!disk.isMounted())
        GTEST_SKIP() << "a tmpfs cannot be mounted here: " << disk.failure().toStdString();
    const auto note = makeNote();
    start(note, coordinator->fileReadyCompletion(note, QStringLiteral("de"), context));
    ASSERT_TRUE(recording.isRecording());
    // The recording's length is also its time on the clock: two seconds of
    // it pass before the fill, however fast the scripted audio arrives.
    QElapsedTimer recordingFor;
    recordingFor.start();
    ASSERT_NE(adapter, nullptr);
    auto* writers = dynamic_cast<ParallelCaptureRecordingManager*>(adapter->engine().recordingManager().get());
    ASSERT_TRUE(writers);
    deliverAudio();
    AudioSegmentWriter* mic = writers->manager().micWriter();
    ASSERT_TRUE(mic);
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto a = mic->writeAccounting();
            return a && a->handedSeconds > 1.9 && a->storedSeconds >= a->handedSeconds - 0.2
                && recordingFor.elapsed() > 2000;
        },
        15000));

    ASSERT_TRUE(disk.fill());
    // The audio keeps coming, as in a meeting: a little of it may still fit
    // in the last page of a file, so the failing write can come later.
    for (int i = 0; i < 15 && recording.isRecording(); ++i) {
        deliverAudio();
        waitUntil([&] { return !recording.isRecording(); }, 1000);
    }
    ASSERT_FALSE(recording.isRecording());
    ASSERT_TRUE(alerts.current());
    EXPECT_EQ(alerts.current()->kind, RecordingAlertState::Alert::Kind::stoppedDiskFull);
    EXPECT_EQ(alerts.current()->message,
        QStringLiteral(
            "Recording stopped and saved — your disk is almost full. Free up space before recording again."));
    EXPECT_TRUE(alerts.isPresented());

    // Delivered now, not at the next launch.
    ASSERT_TRUE(waitUntil([&] { return transcribed.size() == 1; }, 60000));
    const auto stored = transcribed[0].recording;
    EXPECT_TRUE(stored->localFileExists());
    EXPECT_GT(stored->duration(), 1.5);
    ASSERT_TRUE(waitUntil([&] { return adapter->engine().backgroundWorkCount() == 0; }, 10000));
}

} // namespace
} // namespace corvane::test
