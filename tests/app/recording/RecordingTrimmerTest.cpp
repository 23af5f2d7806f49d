/*
 * Drives the trimmer and the waveform loader on real audio files written into the fixture's
 * documents folder. TrimmerTest::recording writes the audio, ties it to a saved recording and adds
 * a three-part transcript, so one trim can be checked against the file, the stored fields and the
 * text together. The work goes through runTask, which hands back the result or lets the thrown
 * error reach the test. The refusal test keeps one recording throughout, so each step must clear
 * the condition set up before it. The waveform test uses a bare file with no recording.
 */
#include "app/recording/RecordingTrimmer.h"
#include "app/recording/WaveformRenderer.h"
#include "core/media/AacFileWriter.h"
#include "core/media/AudioFileDuration.h"
#include "core/util/UuidString.h"
#include "platform/paths/StandardPaths.h"
#include "tests/core/model/ModelFixture.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/RunTask.h"

#include <QFile>

#include <cmath>

namespace corvane::test {
namespace {

// An M4A file of `seconds`: silence for the first half, a full-scale tone
// for the second.
void writeHalfToneM4a(const QString& path, double seconds, int rate = 16000)
{
    AacFileWriter::Settings settings;
    settings.sampleRate = rate;
    AacFileWriter writer(path, settings);
    const qint64 total = qint64(seconds * rate);
    std::vector<float> samples(static_cast<size_t>(total));
    // Starting at half the total leaves the zeros the vector was made with in the first half. For
    // 6 s at 16000 Hz that is 96000 samples, with the tone from 48000 on.
    for (qint64 i = total / 2; i < total; ++i)
        samples[size_t(i)] = float(0.9 * std::sin(2 * M_PI * 440 * double(i) / rate));
    const float* planes[] = { samples.data() };
    writer.write(planes, int(total));
    writer.finish();
}

// Gives -1 for a file that cannot be measured, so a comparison with a real length fails instead of
// reading an empty optional.
double lengthOf(const QString& path)
{
    const auto length = AudioFileDuration::of(path);
    return length ? length->seconds() : -1;
}

class TrimmerTest : public ModelFixture {
protected:
    std::shared_ptr<NoteRecording> recording(double seconds, const QString& extension = QStringLiteral("m4a"))
    {
        auto note = makeNote();
        auto r = addRecording(note, 0, QStringLiteral("one two three"), TranscriptionStatus::completed, seconds);
        const QString relative = QStringLiteral("recordings/%1.%2").arg(uuidString(r->id()), extension);
        const QString path = documents() + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (extension == QLatin1String("m4a"))
            writeHalfToneM4a(path, seconds);
        else
            writeToneWav(path, 16000, 1, seconds, 440);
        r->setLocalFilePath(relative);
        // Times are in seconds from the start of the recording. The gaps between the three parts
        // let a cut fall between words, and only the middle one has a speaker.
        r->transcription()->setSegments({ { 0, 0.5, 1.5, QStringLiteral("one"), std::nullopt },
            { 1, 3.0, 5.0, QStringLiteral("two"), QStringLiteral("A") },
            { 2, 8.5, 9.5, QStringLiteral("three"), std::nullopt } });
        r->transcription()->setCleanedText(QStringLiteral("One, two, three."));
        // Saving here means that a later check for no pending changes proves the trim saved its
        // own.
        context.save();
        return r;
    }
};

TEST_F(TrimmerTest, KeepsTheRangeAndTheOriginalAndShiftsTheTranscript)
{
    auto r = recording(10);
    const QString path = r->fileURL()->toLocalFile();
    runTask(RecordingTrimmer::trim(r, &context, 2, 7, &clock), 30000);
    // AAC stores whole frames of 1024 samples, 64 ms at 16000 Hz, so file lengths are compared
    // within 0.1 s, while the stored duration is exactly 7 - 2 = 5.
    EXPECT_NEAR(lengthOf(path), 5, 0.1);
    EXPECT_DOUBLE_EQ(r->duration(), 5);
    EXPECT_TRUE(r->isLocallyTrimmed());
    EXPECT_EQ(r->trimmedAt(), clock.now());
    EXPECT_EQ(r->originalSnapshotPath(), QStringLiteral("recordings/%1.original.m4a").arg(uuidString(r->id())));
    EXPECT_NEAR(lengthOf(documents() + QLatin1Char('/') + *r->originalSnapshotPath()), 10, 0.1);
    const auto segments = r->transcription()->segments();
    // The range 2 to 7 drops the first part (0.5 to 1.5) and the last (8.5 to 9.5). The middle one
    // moves back by the 2 s start, from 3.0-5.0 to 1.0-3.0.
    ASSERT_EQ(segments.size(), 1);
    EXPECT_DOUBLE_EQ(segments[0].start, 1.0);
    EXPECT_DOUBLE_EQ(segments[0].end, 3.0);
    EXPECT_EQ(segments[0].speaker, "A");
    EXPECT_EQ(r->transcription()->text(), "two");
    EXPECT_TRUE(r->transcription()->isCleanedTextStale());
    EXPECT_FALSE(context.hasChanges());
    EXPECT_FALSE(QFileInfo::exists(
        StandardPaths::temporaryFolder() + QLatin1Char('/') + uuidString(r->id()) + QStringLiteral(".trimming.m4a")));

    runTask(RecordingTrimmer::restoreOriginal(r, &context, &clock), 30000);
    EXPECT_NEAR(lengthOf(path), 10, 0.1);
    EXPECT_NEAR(r->duration(), 10, 0.1);
    EXPECT_FALSE(r->isLocallyTrimmed());
    EXPECT_FALSE(r->originalSnapshotPath());
}

TEST_F(TrimmerTest, AudioThatIsNotAacIsEncoded)
{
    auto r = recording(4, QStringLiteral("wav"));
    runTask(RecordingTrimmer::trim(r, &context, 1, 3, &clock), 30000);
    // The URL is read after the trim, so the check follows whatever path the recording holds by
    // then.
    EXPECT_NEAR(lengthOf(r->fileURL()->toLocalFile()), 2, 0.1);
}

TEST_F(TrimmerTest, RefusalsLeaveTheRecordingAsItWas)
{
    using Case = RecordingTrimmer::TrimError::Case;
    auto r = recording(10);
    const QByteArray before = readFile(r->fileURL()->toLocalFile());
    // Turns a refusal into a value. A trim that succeeds gives nullopt, which equals no Case and
    // so fails the comparison.
    auto failure = [&](double start, double end) -> std::optional<Case> {
        try {
            runTask(RecordingTrimmer::trim(r, &context, start, end, &clock), 30000);
        } catch (const RecordingTrimmer::TrimError& error) {
            return error.kind();
        }
        return std::nullopt;
    };
    // Three bad ranges: 0.99 s is too short, -1 lies before the start, and 11 lies past the end of
    // a 10 s recording.
    EXPECT_EQ(failure(2, 2.99), Case::invalidRange);
    EXPECT_EQ(failure(-1, 5), Case::invalidRange);
    EXPECT_EQ(failure(5, 11), Case::invalidRange);
    r->transcription()->setStatus(TranscriptionStatus::transcribing);
    EXPECT_EQ(failure(2, 5), Case::transcriptionInProgress);
    // Leaving the transcribing state lets the next call get as far as looking for the file.
    r->transcription()->setStatus(TranscriptionStatus::failed);
    QFile::rename(r->fileURL()->toLocalFile(), r->fileURL()->toLocalFile() + QStringLiteral(".away"));
    EXPECT_EQ(failure(2, 5), Case::sourceNotFound);
    QFile::rename(r->fileURL()->toLocalFile() + QStringLiteral(".away"), r->fileURL()->toLocalFile());
    EXPECT_EQ(readFile(r->fileURL()->toLocalFile()), before);
    EXPECT_DOUBLE_EQ(r->duration(), 10);
    EXPECT_FALSE(r->isLocallyTrimmed());
    EXPECT_EQ(RecordingTrimmer::TrimError(Case::exportFailed, QStringLiteral("boom")).description(),
        "The trimmed audio could not be written: boom");
}

TEST_F(TrimmerTest, WaveformPeaksAreNormalisedAndCachedUntilTheFileChanges)
{
    const QString path = documents() + QStringLiteral("/wave.m4a");
    writeHalfToneM4a(path, 6);
    const WaveformData data = runTask(WaveformRenderer::load(path, 600), 30000);
    ASSERT_GE(data.buckets.size(), 600);
    ASSERT_LE(data.buckets.size(), 602); // the encoder's padding may add a partial run
    // 600 buckets over 6 s are 10 ms each, so bucket 100 lies at 1 s in the silence and bucket 500
    // at 5 s in the tone.
    EXPECT_LT(data.buckets[100], 0.05f); // the silent half
    EXPECT_GT(data.buckets[500], 0.8f);
    EXPECT_FLOAT_EQ(*std::max_element(data.buckets.begin(), data.buckets.end()), 1.0f);
    ASSERT_TRUE(QFileInfo::exists(WaveformRenderer::cachePath(path)));

    // A cache whose stamp matches is taken as it is.
    WaveformData marked = data;
    // A single value no decode of this file would give, so getting it back shows that the cache
    // was read.
    marked.buckets = { 0.25f };
    QFile cache(WaveformRenderer::cachePath(path));
    ASSERT_TRUE(cache.open(QIODevice::WriteOnly));
    cache.write(marked.toJson());
    cache.close();
    EXPECT_EQ(runTask(WaveformRenderer::load(path, 600)).buckets, QVector<float>({ 0.25f }));

    // A changed file is decoded again.
    QFile audio(path);
    ASSERT_TRUE(audio.open(QIODevice::ReadWrite));
    // Only the modification time moves, by enough to differ from the stamp even where file times
    // are coarse.
    audio.setFileTime(QDateTime::currentDateTimeUtc().addSecs(5), QFileDevice::FileModificationTime);
    audio.close();
    EXPECT_GE(runTask(WaveformRenderer::load(path, 600), 30000).buckets.size(), 600);

    WaveformRenderer::invalidateCache(path);
    EXPECT_FALSE(QFileInfo::exists(WaveformRenderer::cachePath(path)));
    EXPECT_THROW(
        runTask(WaveformRenderer::load(documents() + QStringLiteral("/none.m4a"), 600)), WaveformRenderer::RenderError);
}

} // namespace
} // namespace corvane::test
