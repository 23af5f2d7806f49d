#include "app/recording/CompressedAudioWriter.h"
#include "app/diagnostics/EnergyMonitor.h"
#include "core/media/AudioFileReader.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestHome.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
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
    struct Case {
        quint32 requested;
        double rate;
        quint32 expected;
    };
    const Case cases[] = {
        { 32000, 8000, 64000 }, // the floor
        { 32000, 16000, 64000 }, // what every meeting track asks for
        { 32000, 44100, 32000 }, // kept from 44.1 kHz up
        { 32000, 48000, 32000 },
        { 96000, 22050, 64000 }, // 48000 scaled, raised to the floor
        { 192000, 22050, 96000 }, // scaled
        { 128000, 44100, 128000 },
        { 96000, 48000, 96000 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompressedAudioWriter::adjustedBitRate(c.requested, c.rate), c.expected)
            << c.requested << " at " << c.rate;
}

// A meeting track from inputs at 8, 16, 44.1 and 48 kHz: the stream is
// 16 kHz AAC at the speech floor, as logged, and its size says so.
TEST_F(SegmentWriter, MeetingTracksAreEncodedAtTheSpeechFloor)
{
    const AudioStreamFormat inputs[] = { { 8000, 1 }, { 16000, 1 }, { 44100, 2 }, { 48000, 2 } };
    for (const AudioStreamFormat& input : inputs) {
        SCOPED_TRACE(input.sampleRate);
        const QString file = path(QStringLiteral("corvane_mic_%1.aac").arg(int(input.sampleRate)));
        LogCapture log("Audio");
        CompressedAudioWriter writer(file, input, 32000, 16000);
        EXPECT_EQ(writer.encodedSampleRate(), 16000);
        // Ten seconds of a busy signal, so that the encoder spends its budget.
        const int frames = int(input.sampleRate) / 100;
        AudioPCMBuffer buffer(input, frames);
        quint32 seed = 1;
        for (int block = 0; block < 1000; ++block) {
            for (int c = 0; c < input.channelCount; ++c) {
                for (int i = 0; i < frames; ++i) {
                    seed = seed * 1664525u + 1013904223u;
                    const double t = double(block * frames + i) / input.sampleRate;
                    buffer.channel(c)[i] = float(0.3 * std::sin(2 * std::numbers::pi * 330 * t)
                        + 0.2 * (double(seed >> 8) / double(1 << 24) - 0.5));
                }
            }
            buffer.setFrameLength(frames);
            writer.write(buffer);
        }
        ASSERT_EQ(runTask(writer.finish()), file);
        const QString opened = QStringLiteral("AAC 64kbps, 16000.000000Hz");
        EXPECT_TRUE(std::any_of(log.lines().cbegin(), log.lines().cend(), [&](const QString& line) {
            return line.contains(opened);
        })) << log.lines().join('\n').toStdString();
        const double kbitPerSecond = double(QFileInfo(file).size()) * 8 / 1000 / 10.0;
        EXPECT_GT(kbitPerSecond, 52.0);
        EXPECT_LT(kbitPerSecond, 80.0);
    }
}

// Small buffers go to the encoder in blocks of a tenth of a second: what
// still waits is all that a killed process loses.
TEST_F(SegmentWriter, SmallBuffersAreGatheredIntoBlocksOfATenthOfASecond)
{
    auto writer = make();
    EXPECT_EQ(callsFor(*writer, { 512, 512, 512, 512, 512, 512, 512, 512, 512 }), 0);
    EXPECT_EQ(callsFor(*writer, { 512 }), 1);
    // 1000 gathered, then a whole block: the 1000 go first, then the block.
    EXPECT_EQ(callsFor(*writer, { 1000, 4800 }), 2);
    // 4500 do not fit beside 4000: the 4000 go, the 4500 wait.
    EXPECT_EQ(callsFor(*writer, { 4000, 4500 }), 1);
    EXPECT_EQ(writer->takeWriteTimingSnapshot()->submittedFrames, 5120 + 1000 + 4800 + 4000);
    runTask(writer->finish());

    // A 16 kHz microphone: blocks of 1600 frames.
    auto microphone = make({ 16000, 1 });
    EXPECT_EQ(callsFor(*microphone, { 800 }), 0);
    EXPECT_EQ(callsFor(*microphone, { 800 }), 1);
    runTask(microphone->finish());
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

// A microphone track written at its real pace, its process killed while
// the audio still flows: at most half a second of it is lost.
TEST_F(SegmentWriter, AKilledMicrophoneRecordingLosesAtMostHalfASecond)
{
    QProcess child;
    child.start(QStringLiteral(CORVANE_TEST_RECORDER), { path(), QStringLiteral("3"), QStringLiteral("microphone") });
    ASSERT_TRUE(child.waitForStarted(5000));
    ASSERT_TRUE(child.waitForReadyRead(15000));
    const QByteArray line = child.readLine().trimmed();
    ASSERT_TRUE(line.startsWith("written ")) << line.constData();
    ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished(5000);
    const double written = line.mid(8).toDouble();
    EXPECT_GE(written, 3.0);
    const double kept = double(AudioFileReader::readMono(path(), 16000).size()) / 16000.0;
    EXPECT_GE(kept, written - 0.5) << "written " << written;
}
