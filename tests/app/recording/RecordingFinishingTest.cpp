/*
 * Exercises the last stage of a recording: validating segment files, checking output durations,
 * mixing the system and microphone tracks, and joining segments on a timeline. Tests generate
 * short files with known tones and lengths, run the manager's methods on them, then decode the
 * output and measure levels inside chosen time windows. Expected reports are read from the
 * captured log and from the fixture's remote records. Those records add up during a test, so later
 * counts include what earlier steps sent.
 */
#include "app/recording/MixingError.h"
#include "app/recording/TimelineAudioReader.h"
#include "core/media/AudioFileDuration.h"
#include "core/media/MediaError.h"
#include "core/media/RawAudioWriter.h"
#include "tests/app/recording/FinishingFixture.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LogCapture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <thread>

using namespace corvane;
using namespace corvane::test;
using Manager = ParallelRecordingManager;

namespace {

class OutputChecks : public FinishingTest { };
class StitchAndMix : public FinishingTest {
protected:
    // Names any staging file left next to the outputs. The list must be empty after a successful
    // or aborted mix, and holds one entry when a finished mix could not be moved to its
    // destination.
    QStringList stagingFiles() const
    {
        return QDir(dir.path()).entryList({ QStringLiteral("*-staging-*") }, QDir::Files);
    }
};
class Concatenation : public FinishingTest {
protected:
    // An unreadable file gives -1, which no expected length equals, so the comparison fails
    // without dereferencing an empty value.
    qint64 frames(const QString& path) const
    {
        const auto d = AudioFileDuration::of(path);
        return d ? d->frames : -1;
    }
};

// A FLAC tone: its header states the length, so a cut file shows as one
// that fails part-way.
void writeFlac(const QString& path, int rate, double seconds, double hz)
{
    AVFormatContext* out = nullptr;
    ASSERT_GE(avformat_alloc_output_context2(&out, nullptr, "flac", QFile::encodeName(path).constData()), 0);
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_FLAC);
    AVCodecContext* enc = avcodec_alloc_context3(codec);
    enc->sample_fmt = AV_SAMPLE_FMT_S16;
    enc->sample_rate = rate;
    av_channel_layout_default(&enc->ch_layout, 1);
    enc->time_base = { 1, rate };
    // Opening the encoder fixes its frame size and header data. It therefore comes before the
    // parameters are copied to the stream and before the loop below uses frame_size as its step.
    ASSERT_GE(avcodec_open2(enc, codec, nullptr), 0);
    AVStream* stream = avformat_new_stream(out, nullptr);
    avcodec_parameters_from_context(stream->codecpar, enc);
    stream->time_base = enc->time_base;
    ASSERT_GE(avio_open(&out->pb, QFile::encodeName(path).constData(), AVIO_FLAG_WRITE), 0);
    ASSERT_GE(avformat_write_header(out, nullptr), 0);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    const qint64 total = qint64(seconds * rate);
    // Takes packets until the encoder wants more input or has ended. The interleaved write takes
    // over the packet's data and leaves the packet blank, so the same one can be used again
    // without an unref.
    auto drain = [&] {
        while (avcodec_receive_packet(enc, packet) == 0) {
            // The muxer may choose another time base while writing the header, so timestamps are
            // converted from the encoder's.
            av_packet_rescale_ts(packet, enc->time_base, stream->time_base);
            packet->stream_index = 0;
            av_interleaved_write_frame(out, packet);
        }
    };
    for (qint64 at = 0; at < total; at += enc->frame_size) {
        frame->format = AV_SAMPLE_FMT_S16;
        frame->sample_rate = rate;
        av_channel_layout_default(&frame->ch_layout, 1);
        frame->nb_samples = int(std::min<qint64>(enc->frame_size, total - at));
        av_frame_get_buffer(frame, 0);
        auto* samples = reinterpret_cast<int16_t*>(frame->data[0]);
        // The phase follows at + i, the position in the whole file, so the tone continues across
        // frame borders without a jump. A peak of 16000 out of 32768 is about 0.49, the level the
        // cut-file test expects.
        for (int i = 0; i < frame->nb_samples; ++i)
            samples[i] = int16_t(16000 * std::sin(2 * std::numbers::pi * hz * double(at + i) / rate));
        frame->pts = at;
        avcodec_send_frame(enc, frame);
        // Releases this pass's buffer and resets the frame's fields, which is why format, rate and
        // layout are set anew on each pass.
        av_frame_unref(frame);
        drain();
    }
    // A null frame tells the encoder that input has ended, and the second drain collects what it
    // still held. The trailer has to follow the last packet and needs the output still open.
    avcodec_send_frame(enc, nullptr);
    drain();
    av_write_trailer(out);
    avio_closep(&out->pb);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&enc);
    avformat_free_context(out);
}

// Replaces what the file held and returns the path, so a call can stand directly inside a case
// table or an argument list.
QString writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text);
    return path;
}

} // namespace

TEST_F(OutputChecks, ValidationNamesWhyAFileIsNotAudio)
{
    const QString valid = wav("valid.wav", 1);
    // An empty reason means the file passed. Missing and zero-byte files have reasons of their
    // own, so neither may be reported as a general load failure.
    const struct {
        QString path;
        std::optional<QString> reason;
    } cases[] = {
        { dir.filePath("missing.m4a"), QStringLiteral("file-missing") },
        { writeText(dir.filePath("empty.m4a"), {}), QStringLiteral("zero-bytes") },
        { valid, std::nullopt },
        { adts("segment.aac", 1, 440), std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(Manager::validateSegmentFile(c.path), c.reason);
    }
    // Which of the three reasons a text file gets depends on how far the media library goes before
    // giving up, so any of them is accepted.
    const std::optional<QString> text
        = Manager::validateSegmentFile(writeText(dir.filePath("notes.m4a"), "not audio at all\n"));
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->startsWith("asset-load-failed: ") || *text == "not-playable" || *text == "no-audio-tracks")
        << text->toStdString();
}

TEST_F(OutputChecks, DurationCheckWarnsBeyondOneSecond)
{
    const QString file = wav("ten.wav", 10, 0);
    ASSERT_EQ(Manager::audioFileDuration(file), 10.0);
    EXPECT_FALSE(Manager::audioFileDuration(dir.filePath("missing.wav")));

    LogCapture log("Audio");
    // 0.9 s off is agreement; 1.2 s is a mismatch.
    Manager::verifyOutputDuration("Mix output", file, 9.1, "S1");
    EXPECT_TRUE(remote.named("Mix output duration mismatch").empty());
    // The file lasts 10 s and 8.8 s are expected, so the difference of 1.2 s passes the limit.
    // Durations are sent as text with three decimals.
    Manager::verifyOutputDuration("Mix output", file, 8.8, "S1");
    const auto mismatch = remote.named("Mix output duration mismatch");
    ASSERT_EQ(mismatch.size(), 1u);
    EXPECT_EQ(mismatch[0].metadata.value("delta"), "1.200");
    EXPECT_EQ(mismatch[0].metadata.value("expected_duration"), "8.800");
    EXPECT_EQ(mismatch[0].metadata.value("actual_duration"), "10.000");
    EXPECT_EQ(mismatch[0].metadata.value("session_id"), "S1");

    // An unreadable output gets a record of its own, since there is no actual length from which a
    // difference could be computed.
    Manager::verifyOutputDuration("Concat output", writeText(dir.filePath("x.m4a"), "text"), 5, "S1");
    const auto unreadable = remote.named("Concat output duration unreadable");
    ASSERT_EQ(unreadable.size(), 1u);
    EXPECT_EQ(unreadable[0].metadata.value("expected_duration"), "5.000");
    EXPECT_TRUE(log.lines().contains("Concat output duration check failed: unable to read x.m4a"));

    // Without an expected duration there is nothing to compare: the check writes its log line with
    // "nil" and sends no record.
    Manager::verifyOutputDuration("Background conversion output", file, std::nullopt, "S1");
    EXPECT_TRUE(log.lines().contains("Background conversion output duration check: expected=nil, file=ten.wav"));
    EXPECT_TRUE(remote.named("Background conversion output duration unreadable").empty());
}

TEST_F(OutputChecks, SegmentSummaryReportsAMissingSegmentOnce)
{
    FakeClock clock(kStart);
    Manager manager(clock, {}, dir.path());
    const QString first = wav("corvane_sys_1.wav", 2);
    const QString third = wav("corvane_sys_1_rot.wav", 2);
    LogCapture log("Audio");
    // The segments are passed out of order. The summary sorts them by start time, so the file
    // starting at 0 is number 1 and the missing one starting at 3 s is number 2. Four lines are
    // one heading and one for each segment.
    manager.logTrackSegmentSummary("system",
        { segment(third, 6, 8), segment(first, 0, 2), segment(dir.filePath("corvane_sys_1_stall.aac"), 3, 5) });
    const QStringList lines = log.lines().filter("Track segment");
    ASSERT_EQ(lines.size(), 4);
    // "nils" is the word nil followed by the unit s, because this manager has no recording
    // duration.
    EXPECT_TRUE(lines[0].contains("track=system count=3 expected_recording_duration=nils")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("Track segment system[1/3]: file=corvane_sys_1.wav exists=true"));
    EXPECT_TRUE(lines[2].contains("exists=false bytes=0")) << lines[2].toStdString();
    const auto missing = remote.named("Track segment missing or empty");
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].metadata.value("segment_index"), "2");
    EXPECT_EQ(missing[0].metadata.value("exists"), "false");
    EXPECT_EQ(missing[0].metadata.value("bytes"), "0");
    EXPECT_EQ(missing[0].level, RemoteLogger::Level::error);
    EXPECT_TRUE(remote.named("Track segment duration mismatch").empty());
}

TEST_F(OutputChecks, MainThreadReportIsSentOnceAndOnlyFromTheMainThread)
{
    // Joining first ensures that the other thread's check has finished before the records are
    // read. The two calls after it come from the main thread and must produce a single record.
    std::thread([] { Manager::checkFinalizeOffMainThread(); }).join();
    EXPECT_TRUE(remote.named("Finalize heavy stage ran on the main thread").empty());
    Manager::checkFinalizeOffMainThread();
    Manager::checkFinalizeOffMainThread();
    const auto records = remote.named("Finalize heavy stage ran on the main thread");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].metadata.value("event_type"), "finalize_on_main");
}

TEST(TrackMix, AddsTheMicrophoneWithItsGainAndClips)
{
    // The microphone is scaled by 0.8 before it is added, and the sum is limited to the range -1
    // to 1. So 0.25 + 0.25 * 0.8 = 0.45, while 0.5 + 0.75 * 0.8 = 1.1 becomes 1.0.
    const struct {
        float system;
        float mic;
        float out;
    } cases[] = { { 0.5f, 0.75f, 1.0f }, { -0.9f, -0.5f, -1.0f }, { 0.25f, 0.25f, 0.45f }, { -0.3f, 0.0f, -0.3f } };
    for (const auto& c : cases) {
        float out = 0;
        Manager::mixChunk(&c.system, 1, &c.mic, 1, &out);
        EXPECT_FLOAT_EQ(out, c.out) << c.system << " + " << c.mic;
    }
    // A microphone that delivered less adds to its own frames only.
    const float system[4] = { 0.1f, 0.1f, 0.1f, 0.1f };
    const float mic[4] = { 0.5f, 0.5f, 0.5f, 0.5f };
    float out[4];
    // The microphone count is 1 although its array holds four values, so only the first frame is
    // mixed: 0.1 + 0.8 * 0.5 = 0.5. The other output frames carry the system track alone.
    Manager::mixChunk(system, 4, mic, 1, out);
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_FLOAT_EQ(out[1], 0.1f);
}

TEST_F(StitchAndMix, MixesBothTracksOnTheirTimelineIntoTheDestination)
{
    // System: 440 Hz for 12 s; microphone: 1 kHz for 3 s from 2 s, then nothing.
    const QString system = adts("corvane_sys_1.aac", 12, 440, 2);
    const QString mic = wav("corvane_mic_1.wav", 3, 1000);
    TimelineAudioReader systemReader({ segment(system, 0, 12, 48000, 2) }, kStart, at(12), 48000);
    TimelineAudioReader micReader({ segment(mic, 2, 5) }, kStart, at(12), 48000);
    // The destination already holds other content, so the test also shows that a finished mix
    // replaces an existing file.
    const QString destination = writeText(dir.filePath("corvane_mixed_1.m4a"), "old");

    LogCapture log("Audio");
    EXPECT_EQ(Manager::stitchAndMixStreaming(systemReader, &micReader, destination, "S1"), destination);
    EXPECT_TRUE(stagingFiles().isEmpty());
    EXPECT_TRUE(log.lines().filter("Streaming stitch+mix complete").first().contains(", 2 chunks, 0 MB"));
    const MediaProbe probe = probeMedia(destination);
    EXPECT_EQ(probe.codec, "aac");
    EXPECT_EQ(probe.channels, 1);
    EXPECT_EQ(probe.sampleRate, 48000);
    // Encoded a second time, at the rate the salvaged segments get too.
    EXPECT_NEAR(double(probe.bitRate), 64000, 16000);
    // The timeline holds the segment's real length, its encoder delay included.
    EXPECT_NEAR(probe.seconds, double(systemReader.totalFrames()) / 48000, 0.01);

    int rate = 0;
    const std::vector<float> out = decodeAudio(destination, &rate);
    // Both tones are made with a peak of about 0.5; the microphone's arrives at 0.4 because of its
    // gain of 0.8. The windows keep away from 2 s and 5 s, where the microphone starts and stops,
    // since lossy coding blurs such edges.
    EXPECT_NEAR(toneLevel(out, rate, 0.5, 11.5, 440), 0.5, 0.05);
    EXPECT_NEAR(toneLevel(out, rate, 2.2, 4.8, 1000), 0.4, 0.08);
    EXPECT_LT(toneLevel(out, rate, 5.3, 11.5, 1000), 0.02);
    EXPECT_LT(toneLevel(out, rate, 0.1, 1.8, 1000), 0.02);

    const auto stitch = remote.named("Finalize stitch");
    ASSERT_EQ(stitch.size(), 1u);
    EXPECT_EQ(stitch[0].metadata.value("has_mic"), "true");
    EXPECT_EQ(stitch[0].metadata.value("duration_s"), "12");
    EXPECT_TRUE(remote.named("Mix output duration mismatch").empty());
}

TEST_F(StitchAndMix, CountsChunksAndWritesAnEmptyTimelineToo)
{
    // Ten chunks for 95 s and one for 4 s fit chunks of ten seconds, the last one shorter. A
    // timeline of no length has no chunks but still yields a file. With a 16 kHz reader the file
    // is written at 44.1 kHz, not at the reader's rate.
    const struct {
        double seconds;
        double rate;
        const char* chunks;
        int fileRate;
    } cases[]
        = { { 95, 48000, ", 10 chunks", 48000 }, { 0, 48000, ", 0 chunks", 48000 }, { 4, 16000, ", 1 chunks", 44100 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        TimelineAudioReader reader({}, kStart, at(c.seconds), c.rate);
        const QString destination = dir.filePath(QStringLiteral("mix-%1.m4a").arg(c.seconds));
        // Created anew on each pass, so first() below finds the completion line of this case and
        // not that of an earlier one.
        LogCapture log("Audio");
        Manager::stitchAndMixStreaming(reader, nullptr, destination, "S1");
        EXPECT_TRUE(QFileInfo::exists(destination));
        EXPECT_TRUE(log.lines().filter("Streaming stitch+mix complete").first().contains(c.chunks));
        if (c.seconds > 0) {
            EXPECT_EQ(probeMedia(destination).sampleRate, c.fileRate);
            EXPECT_NEAR(probeMedia(destination).seconds, c.seconds, 0.05);
        }
    }
    EXPECT_EQ(remote.named("Finalize stitch").back().metadata.value("has_mic"), "false");
}

TEST_F(StitchAndMix, AFailureKeepsTheOldDestinationAndAFinishedMixIsNeverLost)
{
    // A segment that vanishes after planning makes the reader throw 2 s in.
    const QString gone = wav("gone.wav", 3);
    // The reader must be built while the file still exists; removing it afterwards moves the
    // failure into the mixing. The segment starts at 12 s, so with ten-second chunks the first
    // chunk has already gone through when the error comes.
    TimelineAudioReader reader({ segment(gone, 12, 15) }, kStart, at(15), 48000);
    QFile::remove(gone);
    const QString destination = writeText(dir.filePath("out.m4a"), "previous mix");
    EXPECT_THROW(Manager::stitchAndMixStreaming(reader, nullptr, destination, "S1"), MediaError);
    QFile old(destination);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "previous mix");
    // A mix that broke off part-way is of no use, so its staging file is removed. The case below
    // is different: there the mix is complete.
    EXPECT_TRUE(stagingFiles().isEmpty());

    // A destination that cannot be replaced: the mix stays in its staging file.
    const QString blocked = dir.filePath("blocked.m4a");
    // A directory with something in it cannot be replaced by moving a file over its name, so the
    // mix succeeds and only the last step fails.
    ASSERT_TRUE(QDir().mkpath(blocked + "/inside"));
    TimelineAudioReader silence({}, kStart, at(2), 48000);
    try {
        Manager::stitchAndMixStreaming(silence, nullptr, blocked, "S1");
        ADD_FAILURE() << "no error";
    } catch (const RawAudioWriterError& error) {
        EXPECT_EQ(error.kind(), RawAudioWriterError::Case::exportFailed);
    }
    const QStringList staged = stagingFiles();
    // The staging name begins with the destination's base name, which lets the finished two
    // seconds be matched to the output they were meant for.
    ASSERT_EQ(staged.size(), 1);
    EXPECT_TRUE(staged[0].startsWith("blocked-staging-"));
    EXPECT_NEAR(probeMedia(dir.filePath(staged[0])).seconds, 2.0, 0.05);
}

TEST_F(Concatenation, LaysSegmentsOnTheTimelineWithSilenceForGaps)
{
    const QString ten = wav("ten.wav", 10, 440);
    const QString eight = wav("eight.wav", 8, 440);
    const QString output = dir.filePath("joined.m4a");
    // The segments are passed in reverse. Sorted, they give 10 s of tone, 2 s of silence, 8 s of
    // tone and 10 s of silence up to the end of the recording, which makes 30 s or 1,440,000
    // frames.
    EXPECT_EQ(
        Manager::concatenateSegments({ segment(eight, 12, 20), segment(ten, 0, 10) }, output, kStart, at(30), "S1"),
        output);
    EXPECT_EQ(frames(output), 30 * 48000);
    int rate = 0;
    const std::vector<float> out = decodeAudio(output, &rate);
    // This level is an average over the window, not a peak: a sine with a peak of 0.5 has an RMS
    // of 0.5 / sqrt(2), about 0.35.
    EXPECT_NEAR(level(out, rate, 0.5, 9.5), 0.35, 0.03);
    EXPECT_LT(level(out, rate, 10.2, 11.8), 0.01);
    EXPECT_NEAR(level(out, rate, 12.5, 19.5), 0.35, 0.03);
    EXPECT_LT(level(out, rate, 20.2, 29.8), 0.01);
    EXPECT_TRUE(remote.named("Concat output duration mismatch").empty());
    EXPECT_TRUE(remote.named("Recording partial loss detected").empty());
}

TEST_F(Concatenation, GapsRatesAndChannelsGiveExactLengths)
{
    const QString a = wav("a.wav", 1);
    const QString b = wav("b.wav", 1);
    // 48,000 frames at 44.1 kHz become 52,244 at 48 kHz.
    const QString slow = wav("slow.wav", 48000.0 / 44100, 440, 44100);
    const QString stereo = wav("stereo.wav", 1, 440, 48000, 2);
    // A gap of 5 ms is dropped, while 20 ms becomes 0.02 * 48,000 = 960 frames of silence. In the
    // 44.1 kHz case the segment is declared as one second, yet the whole file is kept, so its real
    // length decides.
    const struct {
        const char* name;
        QList<Manager::AudioSegment> segments;
        qint64 frames;
    } cases[] = {
        { "5 ms gap", { segment(a, 0, 1), segment(b, 1.005, 2.005) }, 96000 },
        { "20 ms gap", { segment(a, 0, 1), segment(b, 1.02, 2.02) }, 96000 + 960 },
        { "44.1 kHz", { segment(a, 0, 1), segment(slow, 1, 2, 44100) }, 48000 + 52244 },
        { "stereo", { segment(stereo, 0, 1, 48000, 2) }, 48000 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString output = dir.filePath(QStringLiteral("%1.m4a").arg(QString::fromLatin1(c.name)));
        // With neither a recording start nor an end, no silence is added before the first segment
        // or after the last.
        Manager::concatenateSegments(c.segments, output, std::nullopt, std::nullopt, "S1");
        // An M4A file's length is kept to the millisecond.
        EXPECT_NEAR(double(frames(output)), double(c.frames), 48);
        int rate = 0;
        const std::vector<float> out = decodeAudio(output, &rate);
        // Both channels of a stereo segment are kept.
        EXPECT_NEAR(level(out, rate, 0.2, 0.8), 0.35, 0.03);
    }
}

TEST_F(Concatenation, UnusableSegmentsBecomeDeclaredSilence)
{
    // A file cut off in its third 48,000-frame chunk: its header promises
    // five seconds, its data holds about 2.5.
    const QString cut = dir.filePath("cut.flac");
    writeFlac(cut, 48000, 5, 440);
    QFile file(cut);
    // ReadWrite keeps the existing bytes. Opening for writing only would empty the file before it
    // could be cut in half.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.resize(file.size() / 2);
    file.close();
    const QString output = dir.filePath("cut.m4a");
    Manager::concatenateSegments(
        { segment(cut, 0, 5), segment(wav("after.wav", 1, 1000), 5, 6) }, output, kStart, std::nullopt, "S1");
    int rate = 0;
    const std::vector<float> out = decodeAudio(output, &rate);
    // Two chunks and some of the third, then the full declared 5 s of
    // silence, then the next segment.
    const double audio = double(frames(output)) / 48000 - 6;
    // The 6 s taken off are the 5 s of silence and the 1 s segment after it. What remains is the
    // audio read before the failure, between two and three chunks of one second.
    EXPECT_GT(audio, 2.0);
    EXPECT_LT(audio, 3.0);
    EXPECT_NEAR(toneLevel(out, rate, 0.1, 1.9, 440), 0.49, 0.05);
    EXPECT_LT(level(out, rate, audio + 0.1, audio + 4.9), 0.01);
    EXPECT_NEAR(toneLevel(out, rate, audio + 5.1, audio + 5.9, 1000), 0.5, 0.05);
    const auto failed = remote.named("Segment read failed");
    ASSERT_EQ(failed.size(), 1u);
    // The index counts from zero here, whereas the track summary numbers its segments from one.
    EXPECT_EQ(failed[0].metadata.value("segment_index"), "0");

    // One of three skipped is a partial loss; two of ten is not.
    const QString empty = writeText(dir.filePath("empty.aac"), {});
    const QString good = wav("good.wav", 0.2);
    // The empty file stands at index 1 in both runs and also at index 5 in the longer one. One of
    // three is a share of 0.33 and is reported; two of ten is 0.2 and is not.
    for (const int total : { 3, 10 }) {
        QList<Manager::AudioSegment> segments;
        for (int i = 0; i < total; ++i)
            segments.append(segment(i == 1 || (total == 10 && i == 5) ? empty : good, i * 0.2, i * 0.2 + 0.2));
        Manager::concatenateSegments(
            segments, dir.filePath(QStringLiteral("loss-%1.m4a").arg(total)), kStart, at(total * 0.2), "S1");
    }
    QStringList lossFiles;
    for (const auto& record : remote.named("Recording partial loss detected")) {
        lossFiles << record.metadata.value("output_file");
        if (record.metadata.value("output_file") == "loss-3.m4a") {
            EXPECT_EQ(record.metadata.value("silence_ratio"), "0.33");
        }
    }
    // The cut file above was one of two.
    EXPECT_EQ(lossFiles, QStringList({ "cut.m4a", "loss-3.m4a" }));
    const auto invalid = remote.named("Segment file invalid");
    // One invalid segment comes from the run of three and two from the run of ten. The cut FLAC
    // file is not among them: it passes validation and fails only while being read.
    ASSERT_EQ(invalid.size(), 3u);
    EXPECT_EQ(invalid[0].metadata.value("segment_index"), "1");
    // Three times 0.2 s: the skipped segment keeps its time as silence, so the audio after it does
    // not move forward.
    EXPECT_EQ(frames(dir.filePath("loss-3.m4a")), qint64(0.6 * 48000));

    const QString never = dir.filePath("never.m4a");
    try {
        // An empty list is an error, not an empty recording, and it must not leave an output file
        // behind.
        Manager::concatenateSegments({}, never, kStart, at(1), "S1");
        ADD_FAILURE() << "no error";
    } catch (const MixingError& error) {
        EXPECT_EQ(error.kind(), MixingError::Case::noAudioData);
    }
    EXPECT_FALSE(QFileInfo::exists(never));
}
