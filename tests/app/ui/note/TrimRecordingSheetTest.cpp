/*
 * Drives the trim sheet, and at the end its dialog, without real audio: the fixture supplies a
 * saved recording plus services whose waveform loader, trimmer, player and clock are fakes. The
 * sheet calls these services, and the tests read back the lists and counters they fill. Timed
 * stops happen only when a test advances the clock. Failures are set up before the call that
 * should meet them, then read from the sheet's error texts.
 */
#include "app/ui/note/TrimRecordingDialog.h"
#include "app/ui/note/TrimRecordingSheet.h"
#include "tests/app/audio/FakeMediaPlayer.h"
#include "tests/core/model/ModelFixture.h"
#include "tests/support/RunTask.h"

#include <QLabel>
#include <QPushButton>

namespace corvane::test {
namespace {

// A recording of a given length with its file in the private Documents
// folder, a fake waveform source and a trimmer that answers as told.
class TrimSheetTest : public ModelFixture {
protected:
    // The flags choose the branch under test: without transcribed there is no text to make anew
    // after a trim, and without withFile no path is set, so there is nothing to load or play.
    std::shared_ptr<NoteRecording> recording(double duration, bool transcribed = true, bool withFile = true)
    {
        auto note = makeNote();
        auto r = addRecording(note, 0, transcribed ? std::optional<QString>(QStringLiteral("words")) : std::nullopt,
            TranscriptionStatus::completed, duration);
        if (withFile) {
            // The file is written under the documents folder while the recording keeps the path
            // relative to it. Its content is not real audio, which is enough as nothing here
            // decodes it.
            writeFile(documents() + QStringLiteral("/recordings/r.m4a"), "audio");
            r->setLocalFilePath(QStringLiteral("recordings/r.m4a"));
        }
        context.save();
        return r;
    }

    // The lambdas hold this and the clock is passed by address, so a sheet built from these
    // services must not outlive the fixture. Sheets are therefore locals of each test.
    TrimRecordingSheetServices services()
    {
        TrimRecordingSheetServices s;
        // The request is noted before the failure check, so failed loads are listed too. As this
        // is a coroutine, the exception is kept in the task and appears where the task is awaited.
        s.loadWaveform = [this](QString path, int buckets) -> QCoro::Task<QVector<float>> {
            loads << QStringLiteral("%1 %2").arg(QFileInfo(path).fileName()).arg(buckets);
            if (waveformError)
                throw std::runtime_error("unreadable");
            co_return QVector<float>(buckets, 0.5f);
        };
        s.trim = [this](std::shared_ptr<NoteRecording> r, ModelContext*, double start, double end) -> QCoro::Task<> {
            trims << QStringLiteral("%1-%2").arg(start).arg(end);
            // takeFirst uses up one failure per call, so one queued text makes the first trim fail
            // and the next one succeed.
            if (!trimFailures.isEmpty())
                throw std::runtime_error(trimFailures.takeFirst().toStdString());
            // Mimics the effect of a real trim on the model: keeping 2 to 10 leaves a duration of
            // 8.
            r->setDuration(end - start);
            co_return;
        };
        // Only counts the call and leaves the recording alone, so a status change seen by a test
        // must come from the sheet.
        s.transcribe = [this](const std::shared_ptr<NoteRecording>&, ModelContext&) { ++transcribed; };
        s.playerFactory = players.factory();
        s.clock = &clock;
        return s;
    }

    FakeMediaPlayers players;
    QStringList loads;
    QStringList trims;
    QStringList trimFailures;
    bool waveformError = false;
    int transcribed = 0;
};

TEST_F(TrimSheetTest, ApplyNeedsAChangeAndAtLeastOneSecondKept)
{
    TrimRecordingSheet sheet(recording(10), context, services());
    EXPECT_FALSE(sheet.canApply()); // nothing changed
    EXPECT_EQ(sheet.afterLabel(), sheet.beforeLabel().replace(QStringLiteral("Before"), QStringLiteral("After")));
    EXPECT_FALSE(sheet.differenceLabel());

    // Half a second is removed, which rounds down to 0:00. The label must depend on there being a
    // change, not on the rounded text.
    sheet.setTrimStart(0.5);
    EXPECT_TRUE(sheet.canApply());
    EXPECT_EQ(sheet.differenceLabel(), "Removed: 0:00"); // shown: something is removed

    // The limit is inclusive: 2 to 3 keeps exactly one second and is allowed, 2 to 2.99 is not.
    const std::pair<double, bool> kept[] = { { 1.0, true }, { 0.99, false } };
    for (const auto& [length, allowed] : kept) {
        sheet.setTrimStart(2);
        sheet.setTrimEnd(2 + length);
        EXPECT_EQ(sheet.canApply(), allowed) << length;
    }
    // Moving both handles back to the ends counts as no change, even though they were moved
    // before.
    sheet.setTrimStart(0);
    sheet.setTrimEnd(10);
    EXPECT_FALSE(sheet.canApply());

    // The whole recording is under a second, so cutting it to 0.7 can never satisfy the minimum.
    TrimRecordingSheet shortOne(recording(0.8), context, services());
    shortOne.setTrimStart(0.1);
    EXPECT_FALSE(shortOne.canApply());
}

TEST_F(TrimSheetTest, DurationsReadWholeMinutesAndSeconds)
{
    // Minutes run past 59 without an hour field: 3725 is 62 * 60 + 5. Fractions are cut off, so
    // 59.9 does not become 1:00.
    const std::pair<double, const char*> cases[]
        = { { 3725, "62:05" }, { 60, "1:00" }, { 59.9, "0:59" }, { 0, "0:00" } };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(TrimRecordingSheet::formatDuration(seconds), QString::fromLatin1(text));
}

TEST_F(TrimSheetTest, PreviewPlaysAtMostFiveSecondsOfTheRangeAndAfterEachHandle)
{
    TrimRecordingSheet sheet(recording(60), context, services());
    // The sheet creates its player while it is constructed, so the newest one from the factory
    // belongs to it.
    FakeMediaPlayer* player = players.last();
    ASSERT_NE(player, nullptr);
    sheet.setTrimStart(10);
    sheet.setTrimEnd(22);
    sheet.playRange();
    // The stop must be scheduled before the clock moves, or the advance would pass before there is
    // a timer to fire.
    ASSERT_TRUE(waitUntil([&] { return sheet.preview().hasStopTask(); }));
    // The range is 12 seconds long, but the preview stops after 5: nothing at 4999 ms, a pause one
    // millisecond later.
    clock.advance(4999);
    EXPECT_NE(player->calls.last(), "pause");
    clock.advance(1);
    EXPECT_EQ(player->calls.last(), "pause");

    // Letting go of a handle seeks to its position and plays a short piece, which has ended by 600
    // ms.
    sheet.handleReleased(WaveformBarsView::Handle::end, 22);
    EXPECT_EQ(player->calls.last(), "seek 22");
    ASSERT_TRUE(waitUntil([&] { return sheet.preview().hasStopTask(); }));
    clock.advance(600);
    EXPECT_EQ(player->calls.last(), "pause");
}

TEST_F(TrimSheetTest, AFailedTrimShowsItsTextAndASuccessAsksAboutTranscribing)
{
    auto r = recording(10);
    TrimRecordingSheet sheet(r, context, services());
    int dismissed = 0;
    QObject::connect(&sheet, &TrimRecordingSheet::dismissed, [&] { ++dismissed; });
    sheet.setTrimStart(2);
    trimFailures << QStringLiteral("A transcription is still in progress");
    // A failure leaves the sheet usable: not applying any more, with the chosen start kept so the
    // user can try again.
    runTask(sheet.applyTrim());
    EXPECT_EQ(sheet.applyError(), "A transcription is still in progress");
    EXPECT_FALSE(sheet.didApply());
    EXPECT_FALSE(sheet.isApplying());
    EXPECT_DOUBLE_EQ(sheet.trimStart(), 2);

    runTask(sheet.applyTrim());
    EXPECT_TRUE(sheet.didApply());
    // Both attempts reached the trimmer with the same range, the failed one included.
    EXPECT_EQ(trims, QStringList({ "2-10", "2-10" }));
    // With a transcription present, success keeps the sheet open for the question; answering it
    // closes the sheet.
    EXPECT_EQ(dismissed, 0);
    sheet.retranscribe();
    EXPECT_EQ(transcribed, 1);
    EXPECT_EQ(r->transcription()->status(), TranscriptionStatus::pending);
    EXPECT_EQ(dismissed, 1);
}

TEST_F(TrimSheetTest, ARecordingWithoutTranscriptionClosesRightAfterItsTrim)
{
    TrimRecordingSheet sheet(recording(10, false), context, services());
    int dismissed = 0;
    QObject::connect(&sheet, &TrimRecordingSheet::dismissed, [&] { ++dismissed; });
    sheet.setTrimEnd(8);
    // There is no transcription to renew, so the success step is skipped and the sheet dismisses
    // itself at once.
    runTask(sheet.applyTrim());
    EXPECT_FALSE(sheet.didApply());
    EXPECT_EQ(dismissed, 1);
}

TEST_F(TrimSheetTest, WaveformLoadsSixHundredBucketsOrShowsWhyNot)
{
    TrimRecordingSheet sheet(recording(10), context, services());
    runTask(sheet.loadWaveform());
    ASSERT_TRUE(sheet.waveform());
    EXPECT_EQ(sheet.waveform()->size(), 600);
    // One load with the file's name and the bucket count shows that the stored relative path was
    // resolved and the count came from the sheet.
    EXPECT_EQ(loads, QStringList({ "r.m4a 600" }));

    waveformError = true;
    TrimRecordingSheet failing(recording(10), context, services());
    runTask(failing.loadWaveform());
    EXPECT_EQ(failing.loadingError(), "unreadable");

    // With no local file the sheet reports an error and makes no player, so its preview has to
    // cope with a null one.
    TrimRecordingSheet missing(recording(10, true, false), context, services());
    runTask(missing.loadWaveform());
    EXPECT_TRUE(missing.loadingError());
    EXPECT_EQ(missing.preview().player(), nullptr);
}

TEST_F(TrimSheetTest, DialogKeepsApplyOffUntilTheWaveformAndARangeExist)
{
    TrimRecordingSheet sheet(recording(10), context, services());
    TrimRecordingDialog dialog(sheet);
    EXPECT_EQ(dialog.size(), QSize(640, 360));
    dialog.show();
    // Nothing in this test calls loadWaveform, so showing the dialog must start it. Once it is
    // loaded, Apply still waits for a changed range.
    ASSERT_TRUE(waitUntil([&] { return sheet.waveform().has_value(); }));
    EXPECT_FALSE(dialog.applyButton()->isEnabled());
    sheet.setTrimStart(3);
    EXPECT_TRUE(dialog.applyButton()->isEnabled());
    EXPECT_TRUE(dialog.differenceLabel()->isVisibleTo(&dialog));
    dialog.applyButton()->click();
    ASSERT_TRUE(waitUntil([&] { return dialog.showsSuccess(); }));
    dialog.reject();
    EXPECT_EQ(players.last()->calls.last(), "seek 0"); // closing stops the preview
}

} // namespace
} // namespace corvane::test
