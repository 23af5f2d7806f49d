#include "app/audio/CaptureRecordingManager.h"
#include "platform/audio/PulseAudioSystem.h"
#include "realtime/audio/RealtimeAudioSession.h"
#include "realtime/stream/URLSessionRealtimeStreamTransport.h"
#include "tests/app/audio/MeetingCaptureFixture.h"
#include "tests/support/FakeLiveTranscriptionServer.h"
#include "tests/support/PulseDaemon.h"
#include "tests/support/RunTask.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane::test {
namespace {

// A meeting recorded from a private sound server (a pipe source as the
// microphone, a null sink's monitor as the system audio) while its live
// session streams both, mixed, to the fake live server.
TEST_F(MeetingCaptureFixture, ARealMeetingCaptureStreamsLiveToTheServer)
{
    PulseDaemon daemon;
    if (!daemon.skipReason().isEmpty())
        GTEST_SKIP() << qPrintable(daemon.skipReason());
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    useRealWriters(folder.path());
    PulseAudioSystem pulse;
    std::unique_ptr<CoreAudioTapManager> engine = makeEngine(&pulse);

    FakeLiveTranscriptionServer server;
    auto client = std::make_shared<RealtimeStreamClient>(
        RealtimeAttemptKey { { QUuid::createUuid(), QUuid::createUuid() }, QUuid::createUuid() },
        RealtimeStreamConfiguration(RealtimeStreamPlatform::linuxDesktop, true, 64000, 128, 10000, 10000, 60000),
        std::make_shared<URLSessionRealtimeStreamTransport>(), nullptr, nullptr);
    auto session = std::make_shared<RealtimeAudioSession>(
        client, RealtimeAudioMode::mixed, std::numeric_limits<double>::quiet_NaN());

    runTask(engine->startRecording(session.get()), 30000);
    runTask(session->start(server.baseURL(), QStringLiteral("live-token"), true), 15000);
    const QByteArray speech = PulseDaemon::wavSamples(PulseDaemon::speechClip());
    ASSERT_FALSE(speech.isEmpty());
    daemon.play(0, speech);
    ASSERT_TRUE(waitUntil([&] { return daemon.pendingSeconds(0) == 0; }, 30000));
    // The pipe source and the mix behind it lag the clip by half a second and more.
    ASSERT_TRUE(waitUntil(
        [&] { return !server.connections().empty() && server.connections().front()->audioFrames >= 3 * 16000; },
        30000));

    double stoppedAt = std::numeric_limits<double>::quiet_NaN();
    const auto recorded = runTask(engine->stopAndConvertToM4A([&](double at) { stoppedAt = at; }), 60000);
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->result.kind, CoreAudioTapManager::ConversionResult::Kind::success);
    ASSERT_FALSE(std::isnan(stoppedAt));
    const RealtimeAudioSessionOutcome outcome = runTask(session->finish(stoppedAt), 30000);
    engine.reset();

    ASSERT_EQ(outcome.completion.kind, RealtimeStreamCompletion::Kind::completed)
        << int(outcome.completion.failure.value_or(RealtimeStreamFailure::notStarted));
    EXPECT_EQ(outcome.completion.transcript->text, QStringLiteral("Hello from the server."));
    EXPECT_EQ(outcome.coverage.expectedWireFrames, outcome.coverage.sentWireFrames);
    EXPECT_FALSE(outcome.coverage.captureGap);
    EXPECT_FALSE(outcome.coverage.queueOverflow);
    EXPECT_FALSE(outcome.coverage.writerLoss);
    const auto& connection = *server.connections().front();
    EXPECT_EQ(connection.audioFrames, outcome.coverage.sentWireFrames);

    // The clip's speech is on the wire: loud stretches beside the silence.
    int loud = 0;
    for (const auto& frame : connection.frames)
        if (frame.binary)
            for (qsizetype i = 0; i + 1 < frame.data.size(); i += 2) {
                const auto sample = std::int16_t(
                    std::uint16_t(std::uint8_t(frame.data[i])) | std::uint16_t(std::uint8_t(frame.data[i + 1])) << 8);
                loud += std::abs(int(sample)) > 1000;
            }
    EXPECT_GT(loud, 1600);
}

} // namespace
} // namespace corvane::test
