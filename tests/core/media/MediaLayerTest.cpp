/*
 * Runs the media classes on real files that each test synthesizes in its own temporary directory.
 * Reader tests check resampling, channel folding, memory use and the error for a missing file.
 * Writer tests check what is on disk before and after finish, which differs between the ADTS and
 * M4A containers. Duration tests compare AudioFileDuration with an independent measure of the same
 * file, either probeMedia or a full decode.
 */
#include "core/media/AacFileWriter.h"
#include "core/media/AudioFileDuration.h"
#include "core/media/AudioFileReader.h"
#include "core/media/MediaError.h"

#include "tests/support/MediaFixtures.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

using namespace corvane;
using namespace corvane::test;

namespace {

// One channel of a sine at half of full scale. The length is rate times seconds cut to a whole
// number, so 16000 Hz for 3.0 s gives 48000 samples.
std::vector<float> tone(int rate, double seconds, double hz)
{
    std::vector<float> out(size_t(rate * seconds));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = float(0.5 * std::sin(2 * std::numbers::pi * hz * double(i) / rate));
    return out;
}

} // namespace

TEST(AudioFileReaderTest, ReadsAnyFileAsMonoAtTheAskedRate)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("stereo.wav"));
    writeToneWav(wav, 44100, 2, 2.0, 440.0);

    const std::vector<float> samples = AudioFileReader::readMono(wav, 48000);
    // Two seconds at 48000 Hz are 96000 samples; the 48 allowed either way are one millisecond,
    // room for the resampler's edges.
    EXPECT_NEAR(double(samples.size()), 96000.0, 48.0);
    // Two equal channels fold to the same level, not twice it.
    float peak = 0;
    for (float s : samples)
        peak = std::max(peak, std::abs(s));
    EXPECT_NEAR(peak, 0.5, 0.02);
    // The pitch has to survive the rate change. Samples passed on unconverted but taken as 48000
    // Hz would sound at about 479 Hz (440 * 48000 / 44100) and be too short.
    EXPECT_GT(tonePower(samples, 48000, 440.0), 100 * tonePower(samples, 48000, 1000.0));
}

TEST(AudioFileReaderTest, ALongFileIsReadIntoOneAllocation)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("long.wav"));
    writeToneWav(wav, 16000, 1, 100.0, 440.0);
    const std::vector<float> samples = AudioFileReader::readMono(wav, 16000);
    // File and request share one rate, so the count is exact: 100 s * 16000. The capacity below
    // may then reach just under 1680000 samples.
    EXPECT_EQ(samples.size(), 1600000u);
    // Growing by doubling would leave a third of it unused, and twice the
    // size in use while moving.
    EXPECT_LT(double(samples.capacity()), 1.05 * double(samples.size()));
}

TEST(AudioFileReaderTest, MissingFileIsAReaderSetupFailure)
{
    QTemporaryDir dir;
    try {
        AudioFileReader reader(dir.filePath(QStringLiteral("missing.wav")), 16000);
        // Reached when the constructor returns normally. An exception of another type is not
        // caught here and fails the test as well.
        FAIL() << "opened a missing file";
    } catch (const MediaError& error) {
        EXPECT_EQ(error.kind(), MediaError::Case::readerSetupFailed);
    }
}

TEST(AacFileWriterTest, AdtsFileIsReadableBeforeItIsFinished)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("live.aac"));
    const std::vector<float> samples = tone(16000, 3.0, 440.0);
    {
        AacFileWriter writer(path, { AacFileWriter::Container::adts, 16000, 1, 32000 });
        const float* plane = samples.data();
        writer.write(&plane, int(samples.size()));
        // The checks stay inside this block because the writer must still be alive: its destructor
        // could otherwise be what brings the data to disk.
        EXPECT_GT(writer.bytesWritten(), 0);
        // Never finished: what is on disk must already decode, as after a crash.
        const std::vector<float> early = decodeAudio(path);
        // Of the 48000 samples written, more than 40000 must decode; the half second of slack
        // covers what has not reached the file yet.
        EXPECT_GT(early.size(), size_t(16000 * 2.5));
        EXPECT_GT(tonePower(early, 16000, 440.0), 100 * tonePower(early, 16000, 1000.0));
    }
}

TEST(AacFileWriterTest, M4aAppearsOnlyWhenFinished)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.m4a"));
    const std::vector<float> samples = tone(48000, 1.0, 440.0);
    AacFileWriter writer(path, { AacFileWriter::Container::m4a, 48000, 1, 64000 });
    const float* plane = samples.data();
    writer.write(&plane, int(samples.size()));
    // Has to come before finish, since the path may not exist until then.
    EXPECT_FALSE(QFile::exists(path));
    writer.finish();
    // Counts the audio handed in, not the padded packets: 48000 samples need 47 packets of 1024,
    // which would make 48128.
    EXPECT_EQ(writer.encodedFrames(), 48000);
    const MediaProbe probe = probeMedia(path);
    EXPECT_EQ(probe.codec, QStringLiteral("aac"));
    EXPECT_EQ(probe.sampleRate, 48000);
    EXPECT_NEAR(probe.seconds, 1.0, 0.05);
}

// The length a file's header states is read without analysing its packets;
// it must be what the full analysis finds, for every kind of file.
TEST(AudioFileDurationTest, EachKindOfFileHasTheLengthTheFullAnalysisFinds)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        std::function<void(const QString&)> write;
    };
    const std::vector<Case> cases = {
        { "tone.wav", [](const QString& p) { test::writeToneWav(p, 16000, 1, 2.5, 440); } },
        { "stereo.wav", [](const QString& p) { test::writeToneWav(p, 44100, 2, 1.5, 440); } },
        { "tone.ogg", [](const QString& p) { test::writeOggOpus(p, 440, 2.0); } },
        { "tone.mp3", [](const QString& p) { test::writeMp3(p, 440, 2.0); } },
        { "movie.mov", [](const QString& p) { test::writeVideoWithAudio(p, 440, 2.0); } },
        { "two.mkv", [](const QString& p) { test::writeTwoAudioTracks(p, 440, 880, 2.0); } },
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        c.write(path);
        const test::MediaProbe probe = test::probeMedia(path);
        const std::optional<AudioFileDuration> length = AudioFileDuration::of(path);
        // The result is dereferenced below, so an empty one ends the whole test here and the
        // remaining cases do not run.
        ASSERT_TRUE(length) << c.name;
        EXPECT_EQ(length->sampleRate, probe.sampleRate) << c.name;
        EXPECT_EQ(length->channels, probe.channels) << c.name;
        // An exact frame count is compared where the probe has one; otherwise the lengths need to
        // agree within 0.05 s.
        if (probe.streamFrames > 0)
            EXPECT_EQ(length->frames, probe.streamFrames) << c.name;
        else
            EXPECT_NEAR(length->seconds(), probe.seconds, 0.05) << c.name;
    }
}

TEST(AudioFileDurationTest, AdtsFramesAreCountedAcrossReadBlocks)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.aac"));
    const std::vector<float> samples = tone(48000, 45.0, 440.0);
    {
        AacFileWriter writer(path, { AacFileWriter::Container::adts, 48000, 1, 64000, true });
        const float* plane = samples.data();
        writer.write(&plane, int(samples.size()));
        writer.finish();
    }
    // Guards the test's own premise: in a file of 262144 bytes or less, no frame would straddle
    // two blocks and the count below would prove little.
    ASSERT_GT(QFileInfo(path).size(), 256 * 1024); // more than one read block
    const std::optional<AudioFileDuration> duration = AudioFileDuration::of(path);
    ASSERT_TRUE(duration);
    EXPECT_EQ(duration->frames, qint64(decodeAudio(path).size()));
    EXPECT_EQ(duration->sampleRate, 48000);

    // A crash cuts the last frame short: only whole frames count.
    ASSERT_TRUE(QFile::resize(path, QFileInfo(path).size() - 3));
    const std::optional<AudioFileDuration> cut = AudioFileDuration::of(path);
    ASSERT_TRUE(cut);
    // An ADTS header alone is longer than 3 bytes, so the cut damages just the last frame, and an
    // AAC frame here stands for 1024 samples.
    EXPECT_EQ(cut->frames, duration->frames - 1024);
}
