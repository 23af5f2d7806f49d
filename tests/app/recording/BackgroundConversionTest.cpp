/*
 * Runs ParallelRecordingManager's background conversion on small generated audio files and checks
 * the result kind, the decoded output, which files remain on disk and which remote records were
 * sent. Tests that need a finished session take their manager from recorded(), and most then call
 * convert(), which turns the completion callback into a blocking call. Segment times and the
 * session both count from kStart, so a segment placed at 8 s should be heard 8 s into the output.
 * The later tests break the output folder or single segments on purpose, to reach the fallback
 * that converts segment by segment.
 */
#include "app/diagnostics/EnergyMonitor.h"
#include "core/media/AudioFileDuration.h"
#include "tests/app/recording/FinishingFixture.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PulseDaemon.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>
#include <QtEndian>

#include <future>

using namespace corvane;
using namespace corvane::test;
using Manager = ParallelRecordingManager;
using Result = Manager::ConversionResult;

namespace {

class BackgroundConversion : public FinishingTest {
protected:
    // A manager whose recording ran from kStart for `seconds`.
    std::unique_ptr<Manager> recorded(double seconds)
    {
        // The order sets the session's length: start at kStart, move the clock, then finish. The
        // length can exceed the audio, as with recorded(10) and a last segment ending at 9 s,
        // where the output is still expected to last 10 s.
        auto manager = std::make_unique<Manager>(clock, Manager::WriterFactory {}, dir.path());
        manager->start({ 48000, 2 }, AudioStreamFormat { 48000, 1 });
        clock.setNow(at(seconds));
        runTask(manager->finishQuick(), 20000);
        return manager;
    }

    Result convert(Manager& manager, const QString& systemURL, const std::optional<QString>& micURL,
        const QString& output, const QList<Manager::AudioSegment>& system, const QList<Manager::AudioSegment>& mic)
    {
        // The callback holds copies of these shared pointers, so the promise and the counter stay
        // alive however late it runs, even after this function has returned.
        auto promise = std::make_shared<std::promise<Result>>();
        auto calls = std::make_shared<std::atomic<int>>(0);
        std::future<Result> future = promise->get_future();
        // Read before the conversion starts, so that the wait below compares with a count that
        // does not include it.
        const int before = EnergyMonitor::finalizationCount();
        // Setting a promise twice throws, so just the first call sets the result. Further calls
        // are still counted and fail the check for exactly one call.
        manager.startBackgroundConversion(systemURL, micURL, output, system, mic, [=](const Result& result) {
            if (calls->fetch_add(1) == 0)
                promise->set_value(result);
        });
        EXPECT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        const Result result = future.get();
        // The conversion leaves the count once its completion has returned.
        for (int i = 0; i < 500 && EnergyMonitor::finalizationCount() != before; ++i)
            QThread::msleep(2);
        EXPECT_EQ(EnergyMonitor::finalizationCount(), before);
        EXPECT_EQ(calls->load(), 1);
        return result;
    }

    // A WAV file of a format nothing decodes, whose header still states a
    // length: it is planned as audio and fails once it is read.
    QString undecodable(const QString& name, double seconds)
    {
        // Two seconds give 96000 frames of 2 bytes each, so 192000 bytes of data.
        const quint32 frames = quint32(seconds * 48000);
        QByteArray data(int(frames) * 2, '\x5a');
        QByteArray file;
        // Copies the value in the host's byte order, which matches WAV's little-endian fields on a
        // little-endian machine.
        auto u32 = [&](quint32 v) { file.append(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](quint16 v) { file.append(reinterpret_cast<const char*>(&v), 2); };
        file.append("RIFF");
        // The RIFF size leaves out the first 8 bytes of the file: 48 bytes of headers plus the
        // data, so 192048 for two seconds.
        u32(quint32(4 + 8 + 16 + 8 + 4 + 8 + data.size()));
        file.append("WAVEfmt ");
        u32(16);
        // This format tag is what makes the file undecodable. The fields after it agree with one
        // another: 48000 frames a second times 2 bytes is the 96000 bytes a second stated below.
        u16(0x3344);
        u16(1);
        u32(48000);
        u32(96000);
        u16(2);
        u16(16);
        // The fact chunk holds the frame count, from which a reader can tell the length without
        // decoding: 96000 / 48000 = 2 seconds.
        file.append("fact");
        u32(4);
        u32(frames);
        file.append("data");
        u32(quint32(data.size()));
        file.append(data);
        const QString path = dir.filePath(name);
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(file);
        return path;
    }

    QString writeEmpty(const QString& name)
    {
        // The temporary QFile creates the file and closes it at the end of the statement, leaving
        // zero bytes.
        QFile(dir.filePath(name)).open(QIODevice::WriteOnly);
        return dir.filePath(name);
    }
    QString writeNotAudio(const QString& name)
    {
        QFile file(dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write("plain text, not audio\n");
        return dir.filePath(name);
    }

    // Starts at the instant from which at() counts, so that sessions and segment times share one
    // origin.
    FakeClock clock { kStart };
};

} // namespace

TEST_F(BackgroundConversion, MixesBothTracksOnTheirTimelineAndDeletesTheSources)
{
    auto manager = recorded(12);
    // The system track is silent from 6 to 8 s and the microphone is heard from 1 to 4 s only.
    // Each track has its own pitch, so its level can be measured while the other plays.
    const QList<Manager::AudioSegment> system = { segment(adts("corvane_sys_a.aac", 6, 440, 2), 0, 6, 48000, 2),
        segment(adts("corvane_sys_b.aac", 4, 440, 2), 8, 12, 48000, 2) };
    const QList<Manager::AudioSegment> mic = { segment(adts("corvane_mic_a.aac", 3, 1000), 1, 4) };
    const QString output = dir.filePath("corvane_mixed.m4a");

    const Result result = convert(*manager, system.last().url, mic.first().url, output, system, mic);
    ASSERT_EQ(result.kind, Result::Kind::success);
    EXPECT_EQ(result.url, output);
    for (const auto& s : system + mic)
        EXPECT_FALSE(QFileInfo::exists(s.url)) << s.url.toStdString();
    int rate = 0;
    const std::vector<float> out = decodeAudio(output, &rate);
    EXPECT_NEAR(double(out.size()) / rate, 12.1, 0.1);
    // The windows stay a few tenths of a second inside each segment, so that codec delay and soft
    // edges at the joins do not count. The 6.3 to 7.7 window shows that the second file was placed
    // at 8 s and not joined straight to the first.
    EXPECT_NEAR(toneLevel(out, rate, 0.3, 5.7, 440), 0.5, 0.06);
    EXPECT_LT(toneLevel(out, rate, 6.3, 7.7, 440), 0.02);
    EXPECT_NEAR(toneLevel(out, rate, 8.3, 11.7, 440), 0.5, 0.06);
    EXPECT_NEAR(toneLevel(out, rate, 1.3, 3.7, 1000), 0.4, 0.08);
    EXPECT_LT(toneLevel(out, rate, 4.5, 5.5, 1000), 0.02);
    EXPECT_EQ(remote.named("Finalize stitch").size(), 1u);
    EXPECT_TRUE(remote.named("ADTS→M4A conversion failed").empty());
    EXPECT_TRUE(remote.named("Background conversion output duration mismatch").empty());
}

TEST_F(BackgroundConversion, AMicrophoneFileUnder1024BytesIsSkippedAndDeleted)
{
    auto manager = recorded(3);
    const QString full = adts("full_mic.aac", 3, 1000);
    const struct {
        // 1023 and 1024 sit on both sides of the limit: a file of exactly 1024 bytes is still
        // used. A missing file is treated like an empty one and logged as 0 bytes.
        qint64 bytes; // -1: no file
        bool skipped;
    } cases[] = { { 1023, true }, { 1024, false }, { -1, true } };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const QString micPath = dir.filePath(QStringLiteral("corvane_mic_%1.aac").arg(++n));
        if (c.bytes >= 0) {
            QFile::copy(full, micPath);
            // Cuts a real recording down to the wanted size, so the 1024-byte case still begins
            // with genuine AAC data.
            QFile(micPath).resize(c.bytes);
        }
        const QString systemPath = adts(QStringLiteral("corvane_sys_%1.aac").arg(n), 3, 440, 2);
        // A new capture for each case keeps the lines of earlier cases out of the check.
        LogCapture log("Audio");
        // With both segment lists empty, the conversion has just the two paths to work from.
        const Result result
            = convert(*manager, systemPath, micPath, dir.filePath(QStringLiteral("mixed-%1.m4a").arg(n)), {}, {});
        EXPECT_EQ(result.kind, Result::Kind::success);
        const QString skip = QStringLiteral("Skipping empty mic file: corvane_mic_%1.aac (%2 bytes)")
                                 .arg(n)
                                 .arg(std::max<qint64>(c.bytes, 0));
        // On a list of strings, contains() compares whole lines, so the file name and the byte
        // count must match exactly.
        EXPECT_EQ(log.lines().contains(skip), c.skipped) << log.lines().filter("mic").join('\n').toStdString();
        EXPECT_FALSE(QFileInfo::exists(micPath));
        EXPECT_FALSE(QFileInfo::exists(systemPath));
    }
}

TEST_F(BackgroundConversion, AnInvalidMixIsDeletedAndTheFallbackRuns)
{
    // Never stopped: nothing pads the empty system timeline.
    Manager manager(clock, {}, dir.path());
    const QString empty = dir.filePath("corvane_sys_empty.aac");
    QFile(empty).open(QIODevice::WriteOnly);
    const QString output = dir.filePath("corvane_mixed.m4a");
    LogCapture log("Audio");
    // The segment starts and ends at 0, so the mix has no length and its file fails validation.
    // The fallback then finds nothing to recover, and the source is kept although it is empty.
    const Result result = convert(manager, empty, std::nullopt, output, { segment(empty, 0, 0) }, {});
    EXPECT_EQ(result.kind, Result::Kind::failure);
    EXPECT_FALSE(QFileInfo::exists(output));
    EXPECT_TRUE(QFileInfo::exists(empty));
    const auto invalid = remote.named("M4A validation failed post-conversion");
    ASSERT_EQ(invalid.size(), 1u);
    EXPECT_FALSE(invalid[0].metadata.value("reason").isEmpty());
    const auto failed = remote.named("ADTS→M4A conversion failed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_TRUE(failed[0].metadata.value("error").startsWith("Output m4a validation failed: "));
    EXPECT_EQ(failed[0].metadata.value("has_mic"), "false");
    EXPECT_EQ(failed[0].metadata.value("system_adts_bytes"), "0");
    EXPECT_FALSE(log.lines().filter("no segments recoverable").isEmpty());
}

TEST_F(BackgroundConversion, OneSalvagedSegmentOfFiveIsAPartialSuccessThatDeletesNothing)
{
    auto manager = recorded(10);
    // One good segment, then four ways to fail: no file, an empty file, text instead of audio, and
    // a header that promises audio that cannot be decoded.
    const QList<Manager::AudioSegment> system = {
        segment(adts("corvane_sys_1.aac", 2, 440, 2), 0, 2, 48000, 2),
        segment(dir.filePath("corvane_sys_gone.aac"), 2, 4, 48000, 2),
        segment(writeEmpty("corvane_sys_empty.aac"), 4, 6, 48000, 2),
        segment(writeNotAudio("corvane_sys_text.aac"), 6, 8, 48000, 2),
        segment(undecodable("corvane_sys_odd.wav", 2), 8, 10, 48000, 2),
    };
    // The mixed file's folder is gone, so the whole-file attempt fails.
    const QString output = dir.filePath("gone/corvane_mixed.m4a");
    const Result result = convert(*manager, system.last().url, std::nullopt, output, system, {});
    ASSERT_EQ(result.kind, Result::Kind::partialSuccess);
    ASSERT_EQ(result.pieces.size(), 1);
    EXPECT_EQ(QFileInfo(result.pieces[0].url).fileName(),
        QStringLiteral("corvane_segment_%1_0.m4a").arg(manager->sessionId()));
    EXPECT_NEAR(result.pieces[0].duration, 2.0, 0.15);
    // Even the segment that was salvaged keeps its source. The one path expected to be absent is
    // the file that was not there to begin with.
    for (const auto& s : system)
        EXPECT_EQ(QFileInfo::exists(s.url), !s.url.endsWith("gone.aac")) << s.url.toStdString();
    const auto partial = remote.named("ADTS→M4A partial recovery");
    ASSERT_EQ(partial.size(), 1u);
    EXPECT_EQ(partial[0].metadata.value("recovered_segments"), "1");
    EXPECT_EQ(partial[0].metadata.value("total_segments"), "5");
}

TEST_F(BackgroundConversion, ReassemblyKeepsTheMicrophoneAndTheGaps)
{
    auto manager = recorded(10);
    // The undecodable segment makes the whole-file mix fail part-way.
    const QString odd = undecodable("corvane_sys_odd.wav", 1.5);
    // The unreadable segment covers 3.5 to 5 s, between good ones ending at 3 s and starting at 6
    // s. Its time must come out as silence, without pulling the later audio forward.
    const QList<Manager::AudioSegment> system = {
        segment(adts("corvane_sys_a.aac", 3, 440, 2), 0, 3, 48000, 2),
        segment(odd, 3.5, 5, 48000, 2),
        segment(adts("corvane_sys_b.aac", 3, 440, 2), 6, 9, 48000, 2),
    };
    const QList<Manager::AudioSegment> mic = {
        segment(adts("corvane_mic_a.aac", 1, 1000), 1, 2),
        segment(adts("corvane_mic_b.aac", 1, 1000), 7, 8),
    };
    const QString output = dir.filePath("corvane_mixed.m4a");
    const Result result = convert(*manager, system.last().url, mic.last().url, output, system, mic);
    ASSERT_EQ(result.kind, Result::Kind::success);
    EXPECT_EQ(result.url, output);

    int rate = 0;
    const std::vector<float> out = decodeAudio(output, &rate);
    // The last segment ends at 9 s, so the tenth second can only come from padding to the
    // session's length.
    EXPECT_NEAR(double(out.size()) / rate, 10, 0.15);
    EXPECT_NEAR(toneLevel(out, rate, 0.3, 2.7, 440), 0.5, 0.06);
    EXPECT_LT(toneLevel(out, rate, 3.3, 5.7, 440), 0.02);
    EXPECT_NEAR(toneLevel(out, rate, 6.3, 8.7, 440), 0.5, 0.06);
    EXPECT_NEAR(toneLevel(out, rate, 1.2, 1.9, 1000), 0.4, 0.08);
    EXPECT_LT(toneLevel(out, rate, 2.5, 6.5, 1000), 0.02);
    EXPECT_NEAR(toneLevel(out, rate, 7.2, 7.9, 1000), 0.4, 0.08);

    // What is in the output goes; the segment that could not be read stays.
    for (const auto& s : system + mic)
        EXPECT_EQ(QFileInfo::exists(s.url), s.url == odd) << s.url.toStdString();
    EXPECT_TRUE(QDir(dir.path()).entryList({ "corvane_segment_*", "*reassembly*", "*staging*" }).isEmpty());
    const auto reassembled = remote.named("Fallback segments reassembled");
    ASSERT_EQ(reassembled.size(), 1u);
    // Two system and two microphone segments were recovered; the unreadable one is not counted.
    EXPECT_EQ(reassembled[0].metadata.value("segments"), "4");
}

TEST_F(BackgroundConversion, WithoutAReassemblyBothTracksPiecesComeInTimeOrder)
{
    auto manager = recorded(6);
    const QList<Manager::AudioSegment> system = {
        segment(adts("corvane_sys_a.aac", 1, 440, 2), 0, 1, 48000, 2),
        segment(adts("corvane_sys_b.aac", 1, 440, 2), 4, 5, 48000, 2),
    };
    const QList<Manager::AudioSegment> mic = { segment(adts("corvane_mic_a.aac", 1, 1000), 2, 3) };
    // Neither the mix nor its reassembly can be written.
    const Result result
        = convert(*manager, system.last().url, mic.last().url, dir.filePath("gone/mixed.m4a"), system, mic);
    ASSERT_EQ(result.kind, Result::Kind::partialSuccess);
    QStringList names;
    // Keeps what follows the last underscore, which is the piece's number and extension.
    for (const auto& piece : result.pieces)
        names << QFileInfo(piece.url).fileName().section('_', -1);
    // Numbers are given to the system segments first and then to the microphone, so the pieces
    // starting at 0, 4 and 2 s are 0, 1 and 2. Sorted by start time they read 0, 2, 1.
    EXPECT_EQ(names, QStringList({ "0.m4a", "2.m4a", "1.m4a" }));
    for (const auto& s : system + mic)
        EXPECT_TRUE(QFileInfo::exists(s.url));
    EXPECT_EQ(remote.named("Fallback segment reassembly failed").size(), 1u);
}

TEST_F(BackgroundConversion, TheConversionCountNeverGoesBelowZero)
{
    Manager manager(clock, {}, dir.path());
    std::promise<void> done;
    int duringRun = -1;
    // The count reads 1 while the conversion runs; something else clearing
    // it meanwhile leaves the conversion's own end at 0, not -1.
    manager.startBackgroundConversion(
        dir.filePath("missing.aac"), std::nullopt, dir.filePath("out.m4a"), {}, {}, [&](const Result&) {
            // Written before the promise is set, so the waiting thread is sure to see the value.
            duringRun = EnergyMonitor::finalizationCount();
            while (EnergyMonitor::finalizationCount() > 0)
                EnergyMonitor::finalizationEnded();
            done.set_value();
        });
    done.get_future().wait();
    // Nothing signals the conversion's own decrement, which comes after this callback returns, so
    // the test gives it about 200 ms.
    for (int i = 0; i < 100; ++i)
        QThread::msleep(2);
    EXPECT_GE(duringRun, 1);
    EXPECT_EQ(EnergyMonitor::finalizationCount(), 0);
}

// An independent player opens the finished meeting file: Qt Multimedia over
// GStreamer (its default backend here, so the app's own player) loads it
// without an error and with the length the file's audio has.
TEST_F(BackgroundConversion, TheFinishedFileLoadsInTheSystemPlayerWithItsLength)
{
    // Qt Multimedia picks its backend once, at first use, so this must come before any of its
    // classes. A value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
    auto manager = recorded(6);
    const QList<Manager::AudioSegment> system = { segment(adts("corvane_sys.aac", 6, 440, 2), 0, 6, 48000, 2) };
    const QList<Manager::AudioSegment> mic = { segment(adts("corvane_mic.aac", 5, 1000), 0.5, 5.5) };
    const QString output = dir.filePath("corvane_mixed.m4a");
    const Result result = convert(*manager, system.first().url, mic.first().url, output, system, mic);
    ASSERT_EQ(result.kind, Result::Kind::success);
    int rate = 0;
    const std::vector<float> samples = decodeAudio(output, &rate);
    ASSERT_GT(rate, 0);
    const double expectedMs = 1000.0 * double(samples.size()) / rate;

    // Qt's GStreamer pipeline needs a sink for the audio it decodes: a
    // private sound server's null sink.
    PulseDaemon pulse;
    if (!pulse.skipReason().isEmpty())
        GTEST_SKIP() << qPrintable(pulse.skipReason());
    if (QMediaDevices::defaultAudioOutput().isNull())
        GTEST_SKIP() << "no audio output device to play into";
    QAudioOutput sink;
    QMediaPlayer player;
    player.setAudioOutput(&sink);
    player.setSource(QUrl::fromLocalFile(output));
    // Errors end the wait too, so a file that cannot be loaded fails at once with the player's
    // message instead of using up the 30 seconds.
    ASSERT_TRUE(waitUntil(
        [&] {
            return player.mediaStatus() == QMediaPlayer::LoadedMedia
                || player.mediaStatus() == QMediaPlayer::InvalidMedia || player.error() != QMediaPlayer::NoError;
        },
        30000));
    EXPECT_EQ(player.error(), QMediaPlayer::NoError) << qPrintable(player.errorString());
    ASSERT_EQ(player.mediaStatus(), QMediaPlayer::LoadedMedia);
    // The length may become known later than the loaded status, so it gets a wait of its own.
    ASSERT_TRUE(waitUntil([&] { return player.duration() > 0; }, 10000));
    EXPECT_NEAR(double(player.duration()), expectedMs, 50.0);
}
