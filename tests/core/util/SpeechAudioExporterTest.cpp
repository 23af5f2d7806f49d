#include "core/util/SpeechAudioExporter.h"
#include "core/util/UTType.h"

#include "tests/support/MediaFixtures.h"
#include "tests/support/RunTask.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using corvane::RecordedAudioReadiness;
using corvane::SpeechAudioExporter;
using corvane::UTType;
using ExportError = SpeechAudioExporter::ExportError;
using namespace corvane::test;

namespace {

class SpeechAudioExport : public ::testing::Test {
protected:
    QString file(const QString& name) const { return m_dir.filePath(name); }

    static QByteArray contents(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Everything in the folder, to see that no temporary file is left behind.
    QStringList entries() const { return QDir(m_dir.path()).entryList(QDir::Files, QDir::Name); }

    static ExportError::Case failureOf(const QString& source, const QString& destination)
    {
        try {
            SpeechAudioExporter::exportFileBlocking(source, destination);
        } catch (const ExportError& error) {
            return error.kind();
        }
        ADD_FAILURE() << "export did not fail";
        return ExportError::Case::noAudioTrack;
    }

    QTemporaryDir m_dir;
};

struct SourceCase {
    const char* name;
    int sampleRate;
    int channels;
};

class SpeechAudioExportSources : public SpeechAudioExport, public ::testing::WithParamInterface<SourceCase> { };

TEST_P(SpeechAudioExportSources, BecomesMono16kHzAacAtAbout32kbit)
{
    const SourceCase c = GetParam();
    const QString source = file(QStringLiteral("source.wav"));
    const QString out = file(QStringLiteral("speech.m4a"));
    writeToneWav(source, c.sampleRate, c.channels, 4.0, 440.0);

    SpeechAudioExporter::exportFileBlocking(source, out);

    const MediaProbe probe = probeMedia(out);
    EXPECT_EQ(probe.audioStreams, 1);
    EXPECT_EQ(probe.codec, QStringLiteral("aac"));
    EXPECT_EQ(probe.sampleRate, 16000);
    EXPECT_EQ(probe.channels, 1);
    EXPECT_NEAR(double(probe.bitRate), 32000.0, 3000.0);
    EXPECT_NEAR(probe.seconds, 4.0, 0.1);
    int rate = 0;
    const auto samples = decodeAudio(out, &rate);
    EXPECT_GT(tonePower(samples, rate, 440.0), 50 * tonePower(samples, rate, 1000.0));
    EXPECT_EQ(entries(), QStringList({ QStringLiteral("source.wav"), QStringLiteral("speech.m4a") }));
}

INSTANTIATE_TEST_SUITE_P(Wav, SpeechAudioExportSources,
    ::testing::Values(
        SourceCase { "stereo48k", 48000, 2 }, SourceCase { "stereo44k", 44100, 2 }, SourceCase { "mono8k", 8000, 1 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SpeechAudioExport, UsesOnlyTheFirstAudioTrack)
{
    const QString source = file(QStringLiteral("two-tracks.mkv"));
    writeTwoAudioTracks(source, 440.0, 1500.0, 1.0);
    ASSERT_EQ(probeMedia(source).audioStreams, 2);
    const QString out = file(QStringLiteral("out.m4a"));

    SpeechAudioExporter::exportFileBlocking(source, out);

    int rate = 0;
    const auto samples = decodeAudio(out, &rate);
    ASSERT_FALSE(samples.empty());
    EXPECT_GT(tonePower(samples, rate, 440.0), 100 * tonePower(samples, rate, 1500.0));
}

TEST_F(SpeechAudioExport, OggOpusIsDecoded)
{
    const QString source = file(QStringLiteral("voice.opus"));
    writeOggOpus(source, 600.0, 2.0);
    const QString out = file(QStringLiteral("out.m4a"));

    SpeechAudioExporter::exportFileBlocking(source, out);

    const MediaProbe probe = probeMedia(out);
    EXPECT_EQ(probe.sampleRate, 16000);
    EXPECT_EQ(probe.channels, 1);
    EXPECT_NEAR(probe.seconds, 2.0, 0.1);
    int rate = 0;
    const auto samples = decodeAudio(out, &rate);
    EXPECT_GT(tonePower(samples, rate, 600.0), 50 * tonePower(samples, rate, 1200.0));
}

TEST_F(SpeechAudioExport, ReplacesAnExistingDestination)
{
    const QString source = file(QStringLiteral("a.wav"));
    writeToneWav(source, 48000, 2, 1.0, 300.0);
    const QString out = file(QStringLiteral("out.m4a"));
    {
        QFile old(out);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(100000, 'x'));
    }

    SpeechAudioExporter::exportFileBlocking(source, out);

    EXPECT_EQ(probeMedia(out).codec, QStringLiteral("aac"));
    EXPECT_EQ(entries(), QStringList({ QStringLiteral("a.wav"), QStringLiteral("out.m4a") }));
}

TEST_F(SpeechAudioExport, FailuresLeaveTheDestinationUntouched)
{
    const QString videoOnly = file(QStringLiteral("video.nut"));
    writeVideoOnly(videoOnly);
    const QString garbage = file(QStringLiteral("garbage.wav"));
    {
        QFile f(garbage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, '\x5a'));
    }
    const QString good = file(QStringLiteral("good.wav"));
    writeToneWav(good, 16000, 1, 0.5, 440.0);
    const QString out = file(QStringLiteral("out.m4a"));
    {
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier export");
    }
    const QStringList before = entries();

    const struct {
        const char* name;
        QString source;
        QString destination;
        ExportError::Case expected;
    } cases[] = {
        { "video only", videoOnly, out, ExportError::Case::noAudioTrack },
        { "missing source", file(QStringLiteral("missing.wav")), out, ExportError::Case::readerSetupFailed },
        { "not media", garbage, out, ExportError::Case::readerSetupFailed },
        { "no destination folder", good, file(QStringLiteral("no/such/folder/out.m4a")),
            ExportError::Case::writerSetupFailed },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf(c.source, c.destination), c.expected);
        EXPECT_EQ(contents(out), QByteArray("earlier export"));
        EXPECT_EQ(entries(), before);
    }
}

TEST_F(SpeechAudioExport, AsyncExportFinishesAndCarriesItsError)
{
    const QString source = file(QStringLiteral("a.wav"));
    writeToneWav(source, 48000, 2, 0.5, 300.0);
    const QString out = file(QStringLiteral("out.m4a"));

    runTask(SpeechAudioExporter::exportFile(source, out));
    EXPECT_EQ(probeMedia(out).channels, 1);

    const QString videoOnly = file(QStringLiteral("video.nut"));
    writeVideoOnly(videoOnly);
    try {
        runTask(SpeechAudioExporter::exportFile(videoOnly, out));
        ADD_FAILURE() << "export did not fail";
    } catch (const ExportError& error) {
        EXPECT_EQ(error.kind(), ExportError::Case::noAudioTrack);
        EXPECT_STREQ(error.what(), "No audio track found in source file");
    }
}

TEST(SpeechAudioExportError, Descriptions)
{
    const struct {
        ExportError error;
        QString text;
    } cases[] = {
        { ExportError::readerSetupFailed(QStringLiteral("x")), QStringLiteral("Audio reader setup failed: x") },
        { ExportError::writerSetupFailed(QStringLiteral("y")), QStringLiteral("Audio writer setup failed: y") },
        { ExportError::readerFailed(QStringLiteral("z")), QStringLiteral("Audio read failed: z") },
        { ExportError::writerFailed(QStringLiteral("w")), QStringLiteral("Audio write failed: w") },
        { ExportError::noAudioTrack(), QStringLiteral("No audio track found in source file") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.error.description(), c.text);
}

TEST(RecordedAudioReadinessTest, ReadyOnlyOnceAFrameCanBeRead)
{
    QTemporaryDir dir;
    const QString valid = dir.filePath(QStringLiteral("valid.wav"));
    writeToneWav(valid, 48000, 1, 0.1, 440.0);
    const QString oneFrame = dir.filePath(QStringLiteral("one-frame.wav"));
    writeWav(oneFrame, 48000, 2, 1, [](qint64, int) { return 0.1; });
    const QString zeroFrames = dir.filePath(QStringLiteral("zero.wav"));
    writeWav(zeroFrames, 48000, 1, 0, [](qint64, int) { return 0.0; });
    const QString truncated = dir.filePath(QStringLiteral("truncated.wav"));
    {
        QFile whole(valid);
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        QFile part(truncated);
        ASSERT_TRUE(part.open(QIODevice::WriteOnly));
        part.write(whole.read(20));
    }
    const QString empty = dir.filePath(QStringLiteral("empty.wav"));
    QFile(empty).open(QIODevice::WriteOnly);
    const QString opus = dir.filePath(QStringLiteral("voice.opus"));
    writeOggOpus(opus, 440.0, 0.2);

    const struct {
        const char* name;
        QString path;
        bool ready;
    } cases[] = {
        { "missing", dir.filePath(QStringLiteral("missing.wav")), false },
        { "empty", empty, false },
        { "truncated header", truncated, false },
        { "zero frames", zeroFrames, false },
        { "one frame", oneFrame, true },
        { "valid", valid, true },
        { "ogg opus", opus, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RecordedAudioReadiness::isReady(c.path), c.ready);
    }
}

TEST(ImportFileTypes, OggAndOpusSelectTheirFiles)
{
    EXPECT_TRUE(UTType::ogg().nameFilters().contains(QStringLiteral("*.ogg")));
    EXPECT_TRUE(UTType::opus().nameFilters().contains(QStringLiteral("*.opus")));
    EXPECT_TRUE(UTType::ogg().identifier().contains(QStringLiteral("ogg")));
    // Built once and shared.
    EXPECT_EQ(&UTType::ogg(), &UTType::ogg());

    EXPECT_FALSE(UTType::fromFilenameExtension(QStringLiteral("no-such-extension")).has_value());
    const UTType fallback = UTType::fromFilenameExtensionOrAudio(QStringLiteral("no-such-extension"));
    EXPECT_EQ(fallback, UTType::audio());
    EXPECT_EQ(fallback.identifier(), QStringLiteral("audio/*"));
    EXPECT_TRUE(fallback.nameFilters().contains(QStringLiteral("*.wav")));
}

} // namespace
