/*
 * Converts generated WAV files to M4A in a temporary directory and checks the result from outside,
 * by probing and decoding the written file. One test covers good input at two sample rates and
 * channel counts, including the log line, the replaced destination and the removed source. The
 * other covers the edges: a source with no frames still gives a file, and a source that is not
 * audio throws but survives.
 */
#include "core/media/RawAudioWriter.h"
#include "core/media/MediaError.h"

#include "tests/support/LogCapture.h"
#include "tests/support/MediaFixtures.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace corvane;
using namespace corvane::test;

namespace {

double rms(const std::vector<float>& samples, size_t from, size_t to)
{
    // The range is half open and must not be empty, since its length is the divisor. Summing in
    // double keeps rounding small over hundreds of thousands of float squares.
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(to - from));
}

} // namespace

TEST(RawAudioWriterTest, ConvertsToMonoM4AAtLeast44kHzWithTheAskedBitRate)
{
    QTemporaryDir dir;
    struct Case {
        int rate;
        int channels;
        int fileRate;
        const char* suffix;
    };
    // The 16000 Hz source must come out at 44100 Hz, while 48000 Hz is already high enough and
    // stays. Only the two-channel source adds the suffix to the log line.
    for (const Case c : { Case { 16000, 1, 44100, "" }, Case { 48000, 2, 48000, " stereo→mono" } }) {
        SCOPED_TRACE(c.rate);
        const QString source = dir.filePath(QStringLiteral("in-%1.wav").arg(c.rate));
        // Left carries a tone, right is silent: the mono file holds their mean.
        writeWav(source, c.rate, c.channels, qint64(c.rate) * 6, [&](qint64 frame, int channel) {
            return channel == 0 ? 0.6 * std::sin(2 * std::numbers::pi * 440 * double(frame) / c.rate) : 0.0;
        });
        const QString destination = dir.filePath(QStringLiteral("out-%1.m4a").arg(c.rate));
        // A leftover file at the destination must be replaced, not make the conversion fail.
        QFile stale(destination);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("old");
        stale.close();

        LogCapture log("Audio");
        EXPECT_EQ(RawAudioWriter::convertToM4A(source, destination, true, 64000, 1), destination);
        EXPECT_TRUE(
            log.lines().contains(QStringLiteral("Converting to M4A: 6.0s, 64kbps%1").arg(QString::fromUtf8(c.suffix))))
            << log.lines().join('\n').toStdString();
        EXPECT_FALSE(QFileInfo::exists(source));

        const MediaProbe probe = probeMedia(destination);
        EXPECT_EQ(probe.codec, "aac");
        EXPECT_EQ(probe.channels, 1);
        EXPECT_EQ(probe.sampleRate, c.fileRate);
        EXPECT_NEAR(probe.seconds, 6.0, 0.05);
        EXPECT_NEAR(double(probe.bitRate), 64000, 16000);
        int rate = 0;
        const std::vector<float> samples = decodeAudio(destination, &rate);
        // Averaging a 0.6 tone with silence halves it to 0.3. A sine's RMS is its amplitude over
        // the square root of two, so about 0.424 for mono and 0.212 for stereo.
        const double expected = (c.channels == 2 ? 0.3 : 0.6) / std::sqrt(2.0);
        // The samples are mono, so rate times seconds is an index. Measuring from second 1 to
        // second 5 leaves out both ends of the clip, where encoding can distort the level.
        EXPECT_NEAR(rms(samples, size_t(rate), size_t(rate) * 5), expected, 0.03);
    }
}

TEST(RawAudioWriterTest, EmptySourceGivesAnEmptyFileAndBadSourceThrowsKeepingIt)
{
    QTemporaryDir dir;
    const QString empty = dir.filePath(QStringLiteral("empty.wav"));
    writeWav(empty, 16000, 1, 0, [](qint64, int) { return 0.0; });
    const QString out = dir.filePath(QStringLiteral("empty.m4a"));
    // With the third argument false the source stays in place, in contrast to the test above.
    EXPECT_NO_THROW(RawAudioWriter::convertToM4A(empty, out, false, 64000, 1));
    EXPECT_TRUE(QFileInfo::exists(out));
    EXPECT_TRUE(QFileInfo::exists(empty));

    const QString text = dir.filePath(QStringLiteral("notes.m4a"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("these are not audio samples\n");
    file.close();
    const QString destination = dir.filePath(QStringLiteral("converted.m4a"));
    QFile existing(destination);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    // The source survives although removal was asked for, because the conversion failed. The
    // destination that was there beforehand is gone, so no empty file can pass for a result.
    EXPECT_THROW(RawAudioWriter::convertToM4A(text, destination, true, 64000, 1), MediaError);
    EXPECT_TRUE(QFileInfo::exists(text));
    EXPECT_FALSE(QFileInfo::exists(destination));
}
