#include "core/media/M4aContainer.h"
#include "core/media/AacFileWriter.h"
#include "core/media/AudioFileDuration.h"

#include "tests/support/MediaFixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace corvane;
using namespace corvane::test;

namespace {

// `frames` of a tone (a different pitch per channel).
std::vector<std::vector<float>> tone(int rate, int channels, qint64 frames)
{
    std::vector<std::vector<float>> planes(size_t(channels), std::vector<float>(static_cast<size_t>(frames)));
    for (int c = 0; c < channels; ++c)
        for (qint64 i = 0; i < frames; ++i)
            planes[size_t(c)][size_t(i)]
                = float(0.4 * std::sin(2 * std::numbers::pi * (440 + 220 * c) * double(i) / rate));
    return planes;
}

// The tone through the AAC writer; without `finish` the writer is dropped
// as a crash would leave it.
void writeTone(
    const QString& path, AacFileWriter::Container container, int rate, int channels, qint64 frames, bool finish = true)
{
    const std::vector<std::vector<float>> planes = tone(rate, channels, frames);
    std::vector<const float*> pointers;
    for (const auto& plane : planes)
        pointers.push_back(plane.data());
    AacFileWriter writer(path, { container, rate, channels, 64000 });
    writer.write(pointers.data(), int(frames));
    if (finish)
        writer.finish();
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Our container writer against FFmpeg's muxer on the same audio: FFmpeg
// decodes both to the same samples and reads ours to its exact length (its
// own muxer rounds the edit to milliseconds); the header reader agrees with
// FFmpeg on both. A finished growing file, written in fragments first, ends
// up the very file the plain writer makes.
TEST(M4aContainerTest, OwnFilesReadLikeFFmpegsOwn)
{
    struct Case {
        int rate;
        int channels;
        qint64 frames;
    };
    const Case cases[] = {
        { 48000, 1, 48000 * 3 + 17 }, { 44100, 2, 44100 * 2 }, { 16000, 1, 700 }, // shorter than one packet
        { 48000, 1, 1024 * 5 }, { 24000, 2, 24000 * 70 + 999 }, // more than one index chunk, a short last one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " ch, " << c.frames << " frames");
        QTemporaryDir dir;
        const QString ours = dir.filePath(QStringLiteral("ours.m4a"));
        const QString theirs = dir.filePath(QStringLiteral("theirs.m4a"));
        const QString growing = dir.filePath(QStringLiteral("growing.m4a"));
        writeTone(ours, AacFileWriter::Container::m4a, c.rate, c.channels, c.frames);
        writeAacWithFFmpegMuxer(theirs, c.rate, tone(c.rate, c.channels, c.frames), 64000);
        writeTone(growing, AacFileWriter::Container::growingM4a, c.rate, c.channels, c.frames);
        EXPECT_EQ(contents(growing), contents(ours));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3);

        const MediaProbe probe = probeMedia(ours);
        EXPECT_EQ(probe.codec, QStringLiteral("aac"));
        EXPECT_EQ(probe.sampleRate, c.rate);
        EXPECT_EQ(probe.channels, c.channels);
        EXPECT_EQ(probe.streamFrames, c.frames);
        const qint64 theirFrames = probeMedia(theirs).streamFrames;
        EXPECT_NEAR(double(theirFrames), double(c.frames), c.rate / 1000.0);

        const std::vector<float> decoded = decodeAudio(ours);
        EXPECT_EQ(decoded, decodeAudio(theirs));
        EXPECT_GE(qint64(decoded.size()), c.frames);

        for (const auto& [path, frames] : { std::pair { ours, c.frames }, std::pair { theirs, theirFrames } }) {
            SCOPED_TRACE(qPrintable(QFileInfo(path).fileName()));
            const std::optional<M4aTrackInfo> info = M4aTrackInfo::read(path);
            ASSERT_TRUE(info);
            EXPECT_EQ(info->frames, frames);
            EXPECT_EQ(info->sampleRate, c.rate);
            EXPECT_EQ(info->channels, c.channels);
            EXPECT_TRUE(info->firstPacketDecodes(path));
        }
        const std::optional<AudioFileDuration> duration = AudioFileDuration::of(ours);
        ASSERT_TRUE(duration);
        EXPECT_EQ(duration->frames, c.frames);
    }
}

// What a crash leaves of a growing file: the empty index and the fragments
// written so far. FFmpeg and the header reader agree on its length (every
// packet: in fragments FFmpeg takes the priming edit as the start time
// only); a last fragment cut short counts only its whole packets.
TEST(M4aContainerTest, AGrowingFileLeftByACrashReadsToItsLastFragment)
{
    struct Case {
        int rate;
        int channels;
        qint64 frames;
    };
    const Case cases[] = { { 48000, 1, 48000 * 3 + 17 }, { 44100, 2, 44100 * 2 }, { 16000, 1, 16000 * 5 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " ch, " << c.frames << " frames");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("left.m4a"));
        writeTone(path, AacFileWriter::Container::growingM4a, c.rate, c.channels, c.frames, false);

        const std::optional<M4aTrackInfo> info = M4aTrackInfo::read(path);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->sampleRate, c.rate);
        EXPECT_EQ(info->channels, c.channels);
        EXPECT_TRUE(info->firstPacketDecodes(path));
        // At most the unwritten last half second (and the encoder's delay) is missing.
        EXPECT_LE(info->frames, c.frames);
        EXPECT_GT(info->frames, c.frames - c.rate * 6 / 10);
        const MediaProbe probe = probeMedia(path);
        EXPECT_EQ(probe.codec, QStringLiteral("aac"));
        EXPECT_EQ(probe.streamFrames, info->frames);
        EXPECT_EQ(qint64(decodeAudio(path).size()), info->frames);
        const std::optional<AudioFileDuration> duration = AudioFileDuration::of(path);
        ASSERT_TRUE(duration);
        EXPECT_EQ(duration->frames, info->frames);

        // Cut into the last fragment's data: that fragment's last packet goes.
        ASSERT_TRUE(QFile::resize(path, QFileInfo(path).size() - 10));
        const std::optional<M4aTrackInfo> cut = M4aTrackInfo::read(path);
        ASSERT_TRUE(cut);
        EXPECT_EQ(cut->packetCount, info->packetCount - 1);
        EXPECT_LT(cut->frames, info->frames);
        EXPECT_TRUE(cut->firstPacketDecodes(path));
    }
}

TEST(M4aContainerTest, OtherFilesAreLeftToFFmpeg)
{
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("text.m4a"));
    QFile out(text);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("not audio at all, just words in a file named like audio");
    out.close();
    const QString adts = dir.filePath(QStringLiteral("stream.aac"));
    writeTone(adts, AacFileWriter::Container::adts, 16000, 1, 16000);
    const QString movie = dir.filePath(QStringLiteral("movie.mov"));
    writeVideoWithAudio(movie, 440, 1.0);
    const QString cut = dir.filePath(QStringLiteral("cut.m4a"));
    writeTone(cut, AacFileWriter::Container::m4a, 16000, 1, 16000 * 2);
    ASSERT_TRUE(QFile::resize(cut, QFileInfo(cut).size() - 40)); // the index ends early

    // An index whose first chunk starts past the end of the file, or whose
    // first packets run past it.
    const QString plain = dir.filePath(QStringLiteral("plain.m4a"));
    writeTone(plain, AacFileWriter::Container::m4a, 16000, 1, 16000);
    ASSERT_TRUE(M4aTrackInfo::read(plain));
    const QByteArray bytes = contents(plain);
    const qsizetype stco = bytes.indexOf("stco");
    ASSERT_GT(stco, 0);
    QStringList damaged;
    for (const quint32 offset : { quint32(bytes.size() + 1000), quint32(bytes.size() - 2) }) {
        QByteArray patched = bytes;
        qToBigEndian(offset, patched.data() + stco + 12);
        damaged.append(dir.filePath(QStringLiteral("offset-%1.m4a").arg(offset)));
        QFile file(damaged.back());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(patched);
    }

    for (const QString& path : QStringList { text, adts, movie, cut } + damaged)
        EXPECT_FALSE(M4aTrackInfo::read(path)) << qPrintable(QFileInfo(path).fileName());
    // FFmpeg still measures the movie's sound.
    const std::optional<AudioFileDuration> movieLength = AudioFileDuration::of(movie);
    ASSERT_TRUE(movieLength);
    EXPECT_NEAR(movieLength->seconds(), 1.0, 0.05);
}

TEST(M4aContainerTest, AnUnfinishedWriteLeavesTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("recording.m4a"));
    writeTone(path, AacFileWriter::Container::m4a, 16000, 1, 16000);
    QFile before(path);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray old = before.readAll();
    before.close();
    {
        AacFileWriter writer(path, { AacFileWriter::Container::m4a, 16000, 1, 32000 });
        std::vector<float> silence(16000 * 3);
        const float* plane = silence.data();
        writer.write(&plane, int(silence.size()));
        // Dropped without `finish`, as when the process dies mid-write.
    }
    QFile after(path);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), old);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("recording.m4a") });
}
