// A meeting recorded onto a disk that fills: the real writers on a small
// tmpfs, microphone speech from the private sound server.
#include "platform/audio/PulseAudioSystem.h"
#include "tests/app/audio/MeetingCaptureFixture.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/PulseDaemon.h"
#include "tests/support/TmpfsMount.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace corvane::test {
namespace {

using Kind = CoreAudioTapManager::ConversionResult::Kind;

// 20 ms blocks of `samples` louder than -50 dBFS.
int loudBlocks(const std::vector<float>& samples, int rate)
{
    const size_t block = size_t(rate / 50);
    int loud = 0;
    for (size_t at = 0; at + block <= samples.size(); at += block) {
        double sum = 0;
        for (size_t i = at; i < at + block; ++i)
            sum += double(samples[i]) * samples[i];
        if (10 * std::log10(sum / double(block) + 1e-12) > -50)
            ++loud;
    }
    return loud;
}

// The free-space samples say there is plenty (the critical level is far
// above this tmpfs): what stops the recording is the write that fails.
TEST_F(MeetingCaptureFixture, AWriteThatFindsTheDiskFullStopsTheRecordingAndKeepsWhatCameBefore)
{
    PulseDaemon daemon;
    if (!daemon.skipReason().isEmpty())
        GTEST_SKIP() << qPrintable(daemon.skipReason());
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    TmpfsMount disk(base.filePath(QStringLiteral("recordings")), 48 * 1024 * 1024);
    if (!disk.isMounted())
        GTEST_SKIP() << "a tmpfs cannot be mounted here: " << disk.failure().toStdString();
    useRealWriters(disk.folder());
    PulseAudioSystem pulse;
    std::unique_ptr<CoreAudioTapManager> engine = makeEngine(&pulse);
    QList<DiskSpaceStatus> statuses;
    engine->onDiskSpaceStatusChanged = [&](DiskSpaceStatus status) { statuses << status; };

    runTask(engine->startRecording(nullptr), 30000);
    auto* manager = dynamic_cast<ParallelCaptureRecordingManager*>(engine->recordingManager().get());
    ASSERT_TRUE(manager);
    const QString reserve = manager->manager().finishingReservePath();
    EXPECT_EQ(QFileInfo(reserve).size(), ParallelRecordingManager::finishingReserveBytes);

    const QByteArray speech = PulseDaemon::wavSamples(PulseDaemon::speechClip());
    ASSERT_FALSE(speech.isEmpty());
    daemon.play(0, speech);
    ASSERT_TRUE(waitUntil([&] { return daemon.pendingSeconds(0) == 0; }, 30000));
    // Everything handed over so far is in the file before the disk fills.
    AudioSegmentWriter* mic = manager->manager().micWriter();
    ASSERT_TRUE(mic);
    const double handed = mic->writeAccounting().value_or(AudioSegmentWriter::WriteAccounting {}).handedSeconds;
    ASSERT_GT(handed, 2.5);
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto a = mic->writeAccounting();
            return a && a->storedSeconds >= handed - 0.2;
        },
        15000));

    ASSERT_TRUE(disk.fill());
    // Well before the next free-space sample (30 s away, on a clock that
    // never moves here) the stop is asked for, and the room kept for
    // finishing is free again.
    ASSERT_TRUE(waitUntil([&] { return !statuses.isEmpty(); }, 15000));
    EXPECT_EQ(statuses.front().kind, DiskSpaceStatus::Kind::critical);
    EXPECT_FALSE(QFileInfo::exists(reserve));
    ASSERT_EQ(records(QStringLiteral("Recording disk space critical — auto-stopping")).size(), 1u);

    const auto recorded = runTask(engine->stopAndConvertToM4A({}), 60000);
    engine.reset();
    ASSERT_TRUE(recorded);
    ASSERT_EQ(recorded->result.kind, Kind::success);
    const QString mixed = recorded->result.url.startsWith(QStringLiteral("file:"))
        ? QUrl(recorded->result.url).toLocalFile()
        : recorded->result.url;
    int rate = 0;
    const std::vector<float> samples = decodeAudio(mixed, &rate);
    ASSERT_GT(rate, 0);
    EXPECT_GE(double(samples.size()) / rate, handed - 0.5);
    // The clip holds about 2.5 s of speech above that level.
    EXPECT_GT(loudBlocks(samples, rate), 60) << "of " << samples.size() / size_t(rate / 50) << " blocks";
    EXPECT_EQ(statuses.size(), 1);
}

} // namespace
} // namespace corvane::test
