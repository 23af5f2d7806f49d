/*
 * Runs the speech export on real media files and inspects what ends up on disk. Fixtures write
 * tones to a temporary folder, the exporter converts them to mono 16 kHz AAC, and the result is
 * probed and decoded again to see that the right sound survived. Failure tests check that an
 * earlier export stays as it was and no temporary file remains. A plain one-thread export serves
 * as the reference for the exporter's own output, and the last tests cover readiness of recordings
 * and import file types.
 */
#include "core/util/SpeechAudioExporter.h"
#include "core/media/AacFileWriter.h"
#include "core/media/AudioDecoder.h"
#include "core/media/AudioResampler.h"
#include "core/media/FFmpeg.h"
#include "core/util/UTType.h"

#include "tests/support/MediaFixtures.h"
#include "tests/support/RunTask.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

using corvane::RecordedAudioReadiness;
using corvane::SpeechAudioExporter;
using corvane::UTType;
using ExportError = SpeechAudioExporter::ExportError;
using namespace corvane::test;

namespace {

// gtest builds a new fixture for each test, so every test has a folder of its own, and
// `QTemporaryDir` removes it at the end. That is what lets `entries()` be compared with an exact
// list.
class SpeechAudioExport : public ::testing::Test {
protected:
    QString file(const QString& name) const { return m_dir.filePath(name); }

    // A file that cannot be opened reads as empty, so compare with a known non-empty text to prove
    // that it still exists.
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
        // The failure is recorded at this point; the value returned after it only satisfies the
        // signature.
        ADD_FAILURE() << "export did not fail";
        return ExportError::Case::noAudioTrack;
    }

    QTemporaryDir m_dir;
};

// `name` becomes part of the test name, so it must be unique and made of letters, digits or
// underscores. Cases that leave `effort` out run with the thorough search.
struct SourceCase {
    const char* name;
    int sampleRate;
    int channels;
    SpeechAudioExporter::Effort effort = SpeechAudioExporter::Effort::thorough;
};

class SpeechAudioExportSources : public SpeechAudioExport, public ::testing::WithParamInterface<SourceCase> { };

TEST_P(SpeechAudioExportSources, BecomesMono16kHzAacAtAbout32kbit)
{
    const SourceCase c = GetParam();
    const QString source = file(QStringLiteral("source.wav"));
    const QString out = file(QStringLiteral("speech.m4a"));
    writeToneWav(source, c.sampleRate, c.channels, 4.0, 440.0);

    SpeechAudioExporter::exportFileBlocking(source, out, c.effort);

    const MediaProbe probe = probeMedia(out);
    EXPECT_EQ(probe.audioStreams, 1);
    EXPECT_EQ(probe.codec, QStringLiteral("aac"));
    EXPECT_EQ(probe.sampleRate, 16000);
    EXPECT_EQ(probe.channels, 1);
    EXPECT_NEAR(double(probe.bitRate), 32000.0, 3000.0);
    EXPECT_NEAR(probe.seconds, 4.0, 0.1);
    int rate = 0;
    const auto samples = decodeAudio(out, &rate);
    // The right format could still hold silence or noise. The tone must be at least 50 times
    // stronger at its own frequency than at 1000 Hz, where the source has nothing.
    EXPECT_GT(tonePower(samples, rate, 440.0), 50 * tonePower(samples, rate, 1000.0));
    EXPECT_EQ(entries(), QStringList({ QStringLiteral("source.wav"), QStringLiteral("speech.m4a") }));
}

// The rates cover going down (48000 and 44100), going up (8000) and no change (16000), with one
// and two channels.
INSTANTIATE_TEST_SUITE_P(Wav, SpeechAudioExportSources,
    ::testing::Values(SourceCase { "stereo48k", 48000, 2 }, SourceCase { "stereo44k", 44100, 2 },
        SourceCase { "mono8k", 8000, 1 },
        // The quick search still writes the format the server expects.
        SourceCase { "mono16kQuick", 16000, 1, SpeechAudioExporter::Effort::quick },
        SourceCase { "mono48kQuick", 48000, 1, SpeechAudioExporter::Effort::quick }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SpeechAudioExport, UsesOnlyTheFirstAudioTrack)
{
    const QString source = file(QStringLiteral("two-tracks.mkv"));
    writeTwoAudioTracks(source, 440.0, 1500.0, 1.0);
    // Without two tracks in the source the test would pass without proving anything.
    ASSERT_EQ(probeMedia(source).audioStreams, 2);
    const QString out = file(QStringLiteral("out.m4a"));

    SpeechAudioExporter::exportFileBlocking(source, out);

    int rate = 0;
    const auto samples = decodeAudio(out, &rate);
    ASSERT_FALSE(samples.empty());
    // Mixing the tracks or taking the second one would leave clear power at 1500 Hz.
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
        // Far larger than the new file: one second at 32 kbit/s is about 4000 bytes. Writing over
        // the old file without shortening it would leave old bytes at the end.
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
        // The name ends in `.wav` but the bytes are no media, so opening has to fail on the
        // content.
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
    // Taken after all inputs and the earlier export exist, so any difference later comes from the
    // exporter.
    const QStringList before = entries();

    // A file that opens but has no audio is told apart from one that cannot be opened at all. The
    // last case has a good source, so only the destination can be at fault.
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

// The plain way: decode, resample and encode one frame after another on one
// thread. Returns the sample frames handed to the encoder.
int64_t exportOnOneThread(const QString& source, const QString& destination)
{
    using Format = SpeechAudioExporter::Format;
    const auto input = corvane::AudioDecoder::open(source);
    corvane::AacFileWriter writer(destination,
        { corvane::AacFileWriter::Container::m4a, int(Format::sampleRate), Format::channelCount, Format::bitRate });
    corvane::AudioResampler resampler(int(Format::sampleRate), Format::channelCount);
    // `encodeWaiting` runs after each frame, so the queue between resampler and encoder stays
    // short.
    while (const AVFrame* frame = input->next()) {
        resampler.convert(frame, writer.fifo());
        writer.encodeWaiting();
    }
    // A null frame flushes the samples the resampler still holds. It has to come before
    // `finish()`, or the end of the sound would be missing from the reference.
    resampler.convert(nullptr, writer.fifo());
    writer.finish();
    return writer.encodedFrames();
}

// The checksum used by Ogg pages: highest bit first, starting from zero and with no final
// inversion. The common CRC-32 routines reflect the bits and would give another value.
uint32_t oggCrc(const char* data, qsizetype size)
{
    uint32_t crc = 0;
    for (qsizetype i = 0; i < size; ++i) {
        // The cast to `uint8_t` keeps a byte above 127 from being sign-extended and flipping
        // higher bits.
        crc ^= uint32_t(uint8_t(data[i])) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    return crc;
}

// Breaks the first Opus packet that starts on the Ogg page at `fraction` of
// the file's pages, keeping its length and the page's checksum valid: the
// packet claims two frames, the first longer than the packet itself.
void damageOpusPacket(const QString& path, double fraction)
{
    QFile file(path);
    // The gtest assertions return from this function only, which is why it must return void; the
    // calling test goes on.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // Where each page starts and ends.
    std::vector<std::pair<qsizetype, qsizetype>> pages;
    // A page has 27 fixed bytes, the last of which is the number of lacing values, then those
    // values, then the data, whose length is their sum. With the two values 255 and 10 a page is
    // 27 + 2 + 265 = 294 bytes long.
    for (qsizetype at = 0; at + 27 <= bytes.size() && bytes.mid(at, 4) == "OggS";) {
        const auto count = uint8_t(bytes[at + 26]);
        qsizetype end = at + 27 + count;
        for (int i = 0; i < count; ++i)
            end += uint8_t(bytes[at + 27 + i]);
        pages.emplace_back(at, end);
        at = end;
    }
    // Enough pages that a fraction in the middle lands well past the stream's header pages: of 11
    // pages, 0.6 picks index 6.
    ASSERT_GT(pages.size(), 10u);
    // Plain variables, not a structured binding: the lambda below captures `page`.
    const auto chosen = pages[size_t(double(pages.size()) * fraction)];
    const qsizetype page = chosen.first;
    const qsizetype end = chosen.second;
    const auto segments = uint8_t(bytes[page + 26]);
    qsizetype packet = page + 27 + segments;
    int segment = 0;
    // The bytes of the packet whose lacing values start at `segment`.
    const auto packetLength = [&] {
        // A lacing value of 255 means that the packet goes on, and a smaller one ends it: 255,
        // 255, 40 make 550 bytes. `segment` is captured by reference and moves on, so a second
        // call measures the next packet.
        qsizetype length = 0;
        for (int lacing = 255; lacing == 255 && segment < segments;) {
            lacing = uint8_t(bytes[page + 27 + segment++]);
            length += lacing;
        }
        return length;
    };
    // A packet carried over from the previous page is not the one.
    if (bytes[page + 5] & 0x01)
        packet += packetLength();
    // If the carried-over packet used up all lacing values, no packet starts on this page and
    // there is nothing to damage.
    ASSERT_LT(segment, segments);
    const qsizetype length = packetLength();
    // A two-byte frame length of 1275 overruns any packet shorter than 1278.
    ASSERT_GE(length, 3);
    // One leading byte, two length bytes and 1275 bytes of frame make 1278, so a shorter packet
    // cannot hold what it claims.
    ASSERT_LT(length, 1278);
    // The low two bits of the first byte give the frame layout, and 2 means two frames with a
    // length stored for the first. The other six bits stay as they were.
    bytes[packet] = char((uint8_t(bytes[packet]) & ~3) | 2);
    // The two bytes encode the length as first + 4 × second, so 255 and 255 give 1275.
    bytes[packet + 1] = char(255);
    bytes[packet + 2] = char(255);
    // The checksum is computed with its own field set to zero, so these four bytes must be cleared
    // before `oggCrc` runs.
    for (int i = 22; i < 26; ++i)
        bytes[page + i] = 0;
    const uint32_t crc = oggCrc(bytes.constData() + page, end - page);
    // Stored with the lowest byte first. With a wrong checksum the page could be dropped while
    // reading, and the damaged packet would never reach the decoder.
    for (int i = 0; i < 4; ++i)
        bytes[page + 22 + i] = char((crc >> (8 * i)) & 0xff);
    ASSERT_TRUE(file.seek(0));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

TEST_F(SpeechAudioExport, LongSourceMatchesTheOneThreadEncodingSampleForSample)
{
    // Long enough that the decoding runs ahead and waits for the encoder.
    const QString source = file(QStringLiteral("talk.opus"));
    writeOggOpus(source, 500.0, 21.3);
    const QString reference = file(QStringLiteral("reference.m4a"));
    const int64_t frames = exportOnOneThread(source, reference);
    // 21.3 s at 16000 Hz are 340800 frames, with 800 allowed either way. This checks the reference
    // itself before anything is compared with it.
    ASSERT_NEAR(double(frames), 21.3 * 16000, 16000 * 0.05);
    const QString out = file(QStringLiteral("out.m4a"));

    SpeechAudioExporter::exportFileBlocking(source, out);

    EXPECT_EQ(probeMedia(out).streamFrames, frames);
    // Equal bytes mean that no block was lost, doubled or swapped between the threads, and also
    // that the file holds nothing that changes from run to run.
    EXPECT_EQ(contents(out), contents(reference));
}

TEST_F(SpeechAudioExport, FailureOnEitherSideMidwayLeavesNothingBehind)
{
    const QString damaged = file(QStringLiteral("damaged.opus"));
    writeOggOpus(damaged, 500.0, 12.0);
    // Past the middle of the file, so good packets come before the bad one and the encoder already
    // has work.
    damageOpusPacket(damaged, 0.6);
    const QString intact = file(QStringLiteral("intact.opus"));
    writeOggOpus(intact, 500.0, 30.0);
    const QString out = file(QStringLiteral("out.m4a"));
    {
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier export");
    }
    const QStringList before = entries();

    // The decoding fails once part of the file is already encoded.
    try {
        SpeechAudioExporter::exportFileBlocking(damaged, out);
        ADD_FAILURE() << "export did not fail";
    } catch (const ExportError& error) {
        EXPECT_EQ(error.kind(), ExportError::Case::readerFailed);
        EXPECT_EQ(error.description(), QStringLiteral("Audio read failed: damaged Opus packet"));
    }
    EXPECT_EQ(contents(out), QByteArray("earlier export"));
    EXPECT_EQ(entries(), before);

    // The writing fails part way (the file size limit stands in for a full
    // disk) while the decoding is still ahead of it.
    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Crossing the size limit raises SIGXFSZ, which ends the process by default. When it is
    // ignored, the write returns an error instead, which the exporter can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // Thirty seconds at 32 kbit/s need about 120000 bytes, so the limit is hit after roughly five
    // seconds of sound. Only the soft limit changes, because a lowered hard limit could not be
    // raised again without privileges.
    limited.rlim_cur = 20000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    {
        // Both settings hold for the whole process and would affect later tests. The limit is
        // restored before the handler, so the signal is never active while the small limit still
        // applies.
        const auto restore = qScopeGuard([&] {
            setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, previousHandler);
        });
        EXPECT_EQ(failureOf(intact, out), ExportError::Case::writerFailed);
    }
    EXPECT_EQ(contents(out), QByteArray("earlier export"));
    EXPECT_EQ(entries(), before);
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
        // The export runs as a task, and its error must come out of `runTask` with its type
        // intact, or the `catch` below would not match.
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
    // A single stereo frame is the smallest recording that counts as ready; the next file has a
    // header but no frames.
    writeWav(oneFrame, 48000, 2, 1, [](qint64, int) { return 0.1; });
    const QString zeroFrames = dir.filePath(QStringLiteral("zero.wav"));
    writeWav(zeroFrames, 48000, 1, 0, [](qint64, int) { return 0.0; });
    const QString truncated = dir.filePath(QStringLiteral("truncated.wav"));
    {
        QFile whole(valid);
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        QFile part(truncated);
        ASSERT_TRUE(part.open(QIODevice::WriteOnly));
        // The RIFF header takes 12 bytes and a chunk header 8, so 20 bytes end before any format
        // data.
        part.write(whole.read(20));
    }
    const QString empty = dir.filePath(QStringLiteral("empty.wav"));
    // Opening for writing creates the file, and the temporary object closes it at once with
    // nothing in it.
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
        // Existing on disk is not enough: four of the seven paths must be refused, three of them
        // for files that do exist.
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
    // An unknown extension gives no type by itself, but this variant falls back to general audio,
    // whose filters still include ordinary sound files.
    const UTType fallback = UTType::fromFilenameExtensionOrAudio(QStringLiteral("no-such-extension"));
    EXPECT_EQ(fallback, UTType::audio());
    EXPECT_EQ(fallback.identifier(), QStringLiteral("audio/*"));
    EXPECT_TRUE(fallback.nameFilters().contains(QStringLiteral("*.wav")));
}

} // namespace
