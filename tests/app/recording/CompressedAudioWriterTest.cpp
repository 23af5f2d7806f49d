#include "app/recording/CompressedAudioWriter.h"
#include "core/media/AudioFileReader.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestHome.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <numbers>

using namespace corvane;
using namespace corvane::test;

namespace {

constexpr AudioStreamFormat kStereo48k { 48000, 2 };

void fillTone(AudioPCMBuffer& buffer, int frames, qint64 startFrame = 0, double hz = 440.0)
{
    for (int c = 0; c < buffer.channelCount(); ++c) {
        for (int i = 0; i < frames; ++i)
            buffer.channel(c)[i] = float(
                0.5 * std::sin(2 * std::numbers::pi * hz * double(startFrame + i) / buffer.format().sampleRate));
    }
    buffer.setFrameLength(frames);
}

class SegmentWriter : public ::testing::Test {
protected:
    QString path(const QString& name = QStringLiteral("corvane_sys_1.aac")) const { return dir.filePath(name); }
    std::unique_ptr<CompressedAudioWriter> make(AudioStreamFormat format = kStereo48k)
    {
        return std::make_unique<CompressedAudioWriter>(path(), format, 32000, 16000);
    }
    // Hands `sizes` buffers and answers the encoder calls made.
    static qint64 callsFor(CompressedAudioWriter& writer, std::initializer_list<int> sizes)
    {
        (void)writer.takeWriteTimingSnapshot();
        for (int size : sizes) {
            AudioPCMBuffer buffer(writer.inputFormat(), size);
            fillTone(buffer, size);
            writer.write(buffer);
        }
        return writer.takeWriteTimingSnapshot()->calls;
    }
    TestHome home;
    QTemporaryDir dir;
};

} // namespace

TEST(CompressedAudioWriterBitRate, ScalesBelowCdRateWithAFloor)
{
    EXPECT_EQ(CompressedAudioWriter::adjustedBitRate(32000, 16000), 16000u);
    EXPECT_EQ(CompressedAudioWriter::adjustedBitRate(64000, 22050), 32000u);
    EXPECT_EQ(CompressedAudioWriter::adjustedBitRate(32000, 8000), 16000u);
    EXPECT_EQ(CompressedAudioWriter::adjustedBitRate(96000, 44100), 96000u);
}

TEST_F(SegmentWriter, SmallBuffersAreGatheredIntoBlocks)
{
    auto writer = make();
    EXPECT_EQ(callsFor(*writer, { 512, 512, 512, 512, 512, 512, 512, 512, 512, 512, 512, 512, 512, 512, 512 }), 0);
    EXPECT_EQ(callsFor(*writer, { 512 }), 1);
    // 1000 gathered, then a whole block: the 1000 go first, then the block.
    EXPECT_EQ(callsFor(*writer, { 1000, 8192 }), 2);
    // 8000 do not fit beside 1000: the 1000 go, the 8000 wait.
    EXPECT_EQ(callsFor(*writer, { 1000, 8000 }), 1);
    EXPECT_EQ(writer->takeWriteTimingSnapshot()->submittedFrames, 8192 + 1000 + 8192 + 1000);
    runTask(writer->finish());
}

TEST_F(SegmentWriter, BusyLockDropsTheBufferAsContention)
{
    auto writer = make();
    AudioPCMBuffer buffer(kStereo48k, 480);
    fillTone(buffer, 480);
    {
        auto held = writer->holdLockForTesting();
        writer->write(buffer);
    }
    const auto accounting = writer->writeAccounting();
    ASSERT_TRUE(accounting);
    EXPECT_EQ(accounting->lostFrames, 480);
    EXPECT_EQ(accounting->lastLossReason, QStringLiteral("contention"));
    EXPECT_DOUBLE_EQ(accounting->handedSeconds, 0.01);
    runTask(writer->finish());
}

TEST_F(SegmentWriter, FinishedFileDecodesAndASecondFinishIsANoOp)
{
    auto writer = make();
    AudioPCMBuffer buffer(kStereo48k, 480);
    for (int i = 0; i < 300; ++i) {
        fillTone(buffer, 480, qint64(i) * 480);
        writer->write(buffer);
    }
    EXPECT_EQ(ActiveRecordingCodec::current().codec, QStringLiteral("software"));
    EXPECT_EQ(runTask(writer->finish()), path());
    EXPECT_FALSE(ActiveRecordingCodec::current().codec);
    EXPECT_FALSE(runTask(writer->finish()));
    const auto accounting = writer->writeAccounting();
    EXPECT_EQ(accounting->storedSeconds, 0);

    const std::vector<float> decoded = AudioFileReader::readMono(path(), 16000);
    EXPECT_NEAR(double(decoded.size()) / 16000.0, 3.0, 0.15);

    // Buffers after the close are lost as "closed".
    writer->write(buffer);
    EXPECT_EQ(writer->writeAccounting()->lastLossReason, QStringLiteral("closed"));
}

TEST_F(SegmentWriter, NoFramesMeansNoFile)
{
    auto writer = make();
    EXPECT_TRUE(QFile::exists(path()));
    EXPECT_FALSE(runTask(writer->finish()));
    EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(SegmentWriter, ManyChannelsAreMixedToMono)
{
    auto writer = make({ 48000, 4 });
    EXPECT_EQ(writer->recordingFormat().channelCount, 1);
    AudioPCMBuffer buffer({ 48000, 4 }, 4800);
    fillTone(buffer, 4800);
    for (int i = 0; i < 10; ++i)
        writer->write(buffer);
    EXPECT_NEAR(writer->lastMixPeakMagnitude(), 1.0, 1e-6);
    ASSERT_TRUE(runTask(writer->finish()));
}

TEST_F(SegmentWriter, KilledRecorderLeavesAFileThatDecodesToItsLastFrame)
{
    QProcess child;
    child.start(QStringLiteral(CORVANE_TEST_RECORDER), { path(), QStringLiteral("4") });
    ASSERT_TRUE(child.waitForStarted(5000));
    ASSERT_TRUE(child.waitForReadyRead(15000));
    const QByteArray line = child.readLine().trimmed();
    ASSERT_TRUE(line.startsWith("stored ")) << line.constData();
    const double stored = line.mid(7).toDouble();
    ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished(5000);

    const std::vector<float> decoded = AudioFileReader::readMono(path(), 16000);
    // Everything the writer had stored is there; the encoder's own delay is
    // the only difference.
    EXPECT_GE(double(decoded.size()) / 16000.0, stored - 0.13);
    EXPECT_GE(stored, 3.5);
}
