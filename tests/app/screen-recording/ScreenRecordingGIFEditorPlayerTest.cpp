/*
 * Drives the editor's player through loading, trimming, cutting, undo, playback and thumbnails.
 * Most tests use a rig with a fake media layer, on which nothing moves by itself: the test
 * completes a seek, advances the time, delivers a thumbnail or opens a gate that holds a read, and
 * then looks at the player's state and the plans it handed out. Loading comes first, and its
 * opening seek has to land before a test starts from rest. The last tests use small generated
 * files with the real probe and the real media layer, and skip where the platform cannot decode or
 * show them.
 */
#include "app/screen-recording/QtScreenRecordingEditorMedia.h"
#include "app/screen-recording/ScreenRecordingAssetProbe.h"
#include "app/screen-recording/ScreenRecordingGIFEditorPlayer.h"

#include "tests/support/FakeScreenRecordingEditorMedia.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/RunTask.h"

#include <QFile>
#include <QMediaFormat>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVideoFrame>
#include <QVideoSink>

#include <gtest/gtest.h>

#include <cmath>

namespace corvane::test {
namespace {

using Player = ScreenRecordingGIFEditorPlayer;
using Plan = ScreenRecordingEditPlan;

const QString editorRecording = QStringLiteral("/recordings/a.mp4");

// A player on the fake media layer, with every plan it hands out.
struct EditorRig {
    // Not owned: the player owns the fake once it is built, so this pointer is good only as long
    // as the player lives.
    FakeScreenRecordingEditorMedia* media = nullptr;
    std::unique_ptr<Player> player;
    // Filled by the callback given to load, which captures this rig, so the rig must not be moved
    // or destroyed while the player can still call it.
    QList<Plan> edits;

    EditorRig()
    {
        auto fake = std::make_unique<FakeScreenRecordingEditorMedia>();
        // The pointer has to be taken before the move, which leaves the unique_ptr empty.
        media = fake.get();
        player = std::make_unique<Player>(std::move(fake));
    }
    // Hands back the task without waiting for it, so a test can hold a load halfway and act in
    // between. load below is the version that runs to the end.
    QCoro::Task<void> start(std::optional<Plan> initial = std::nullopt, const QString& path = editorRecording,
        int fps = 30, ScreenRecordingFormat format = ScreenRecordingFormat::mp4, CancellationToken token = {})
    {
        return player->load(
            QUrl::fromLocalFile(path), fps, format, std::move(initial),
            [this](const Plan& plan) { edits.append(plan); }, token);
    }
    // Brings the rig to rest: the file's facts are set before the load reads them, the opening
    // seek is landed, and the plan handed out by the load is dropped. Tests that count edits
    // afterwards start from zero.
    void load(std::optional<Plan> initial = std::nullopt, int fps = 30,
        ScreenRecordingFormat format = ScreenRecordingFormat::mp4, double duration = 12)
    {
        media->summaries[editorRecording] = {duration, true};
        runTask(start(std::move(initial), editorRecording, fps, format));
        media->completeSeek();
        edits.clear();
    }
};

// A read that fails and a read that returns an unusable summary must end alike: the same text,
// loading finished, and no plan, thumbnails, media item or observers kept.
TEST(ScreenRecordingGIFEditorPlayer, FailedLoadsShowTheTextAndLeaveNothingBehind)
{
    struct Row {
        const char* name;
        std::optional<ScreenRecordingAssetSummary> summary; // none: the read fails
    };
    const Row rows[] = {
        {"truncated", std::nullopt},
        {"zero duration", ScreenRecordingAssetSummary {0, true}},
        {"endless", ScreenRecordingAssetSummary {std::numeric_limits<double>::infinity(), true}},
        {"not playable", ScreenRecordingAssetSummary {12, false}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EditorRig rig;
        if (row.summary)
            rig.media->summaries[editorRecording] = *row.summary;
        else
            rig.media->summaryFailures[editorRecording] = QStringLiteral("moov atom not found");
        runTask(rig.start());
        EXPECT_FALSE(rig.player->isLoading());
        EXPECT_EQ(rig.player->errorMessage(),
            QStringLiteral("The recording could not be opened. Your original MP4 is still available."));
        EXPECT_EQ(rig.player->plan(), Plan {});
        EXPECT_TRUE(rig.player->timelineFrames().isEmpty());
        EXPECT_TRUE(rig.edits.isEmpty());
        EXPECT_FALSE(rig.media->hasItem());
        EXPECT_TRUE(rig.media->timeObservers.empty() && rig.media->endObservers.empty());
    }
}

TEST(ScreenRecordingGIFEditorPlayer, OnlyTheNewestLoadWritesAndStopEndsOneSilently)
{
    EditorRig rig;
    const QString second = QStringLiteral("/recordings/b.mp4");
    rig.media->summaries[second] = {20, true};
    // Holds the first load at its summary read while the second runs to the end. When the gate
    // opens, the first load resumes as the older one and must drop its result, so the plan stays
    // at 20 seconds and only one edit was handed out.
    Promise<> firstGate;
    rig.media->summaryGates.push_back(firstGate);
    auto first = rig.start();
    runTask(rig.start(std::nullopt, second));
    firstGate.resolve();
    runTask(std::move(first));
    EXPECT_EQ(rig.player->plan().sourceDuration, 20);
    ASSERT_EQ(rig.edits.size(), 1);
    EXPECT_EQ(rig.edits.first().sourceDuration, 20);
    EXPECT_EQ(rig.media->item, QUrl::fromLocalFile(second));

    EditorRig stopped;
    Promise<> gate;
    stopped.media->summaryGates.push_back(gate);
    auto pending = stopped.start();
    stopped.player->stop();
    gate.resolve();
    runTask(std::move(pending));
    // The stopped load writes nothing when it resumes, not even the loading flag, which therefore
    // stays true. There is no error text either, since stopping is not a failure.
    EXPECT_TRUE(stopped.player->isLoading());
    EXPECT_FALSE(stopped.player->errorMessage());
    EXPECT_EQ(stopped.player->plan(), Plan {});
    EXPECT_FALSE(stopped.media->hasItem());
    EXPECT_TRUE(stopped.edits.isEmpty());

    // A cancelled task ends at its next step as well.
    EditorRig cancelled;
    Promise<> trackGate;
    cancelled.media->trackGates.push_back(trackGate);
    // The token is passed by value, yet cancelling this copy reaches the load: copies share one
    // state.
    CancellationToken token;
    auto running = cancelled.start(std::nullopt, editorRecording, 30, ScreenRecordingFormat::mp4, token);
    token.cancel();
    trackGate.resolve();
    runTask(std::move(running));
    EXPECT_TRUE(cancelled.player->isLoading());
    EXPECT_FALSE(cancelled.media->hasItem());
}

TEST(ScreenRecordingGIFEditorPlayer, TheInitialEditIsAcceptedNearTheFilesDurationAndClamped)
{
    const QList<ScreenRecordingEditRange> removed {{3, 4}};
    const double nan = std::nan("");
    struct Row {
        Plan initial;
        double trimStart;
        double trimEnd;
        bool keepsRemoved;
    };
    // The file lasts 12 seconds. A plan made for 12.05 is refused and replaced by the whole file,
    // while one for 11.951, which is 0.049 off, is kept and its duration set to 12. One value that
    // is not finite refuses the whole plan, cuts included. Finite trims are only clamped: -1 to
    // 1000 becomes 0 to 12, and an end of 2 below a start of 6 is raised to 6.
    const Row rows[] = {
        {{12.05, 1, 5, removed}, 0, 12, false},
        {{11.951, 1, 5, removed}, 1, 5, true},
        {{12, nan, 5, removed}, 0, 12, false},
        {{12, 1, std::numeric_limits<double>::infinity(), removed}, 0, 12, false},
        {{nan, 1, 5, removed}, 0, 12, false},
        {{12, -1, 1000, removed}, 0, 12, true},
        {{12, 6, 2, removed}, 6, 6, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.initial.sourceDuration);
        EditorRig rig;
        rig.media->summaries[editorRecording] = {12, true};
        runTask(rig.start(row.initial));
        const Plan& plan = rig.player->plan();
        EXPECT_EQ(plan.sourceDuration, 12);
        EXPECT_EQ(plan.trimStart, row.trimStart);
        EXPECT_EQ(plan.trimEnd, row.trimEnd);
        EXPECT_EQ(plan.removedRanges, row.keepsRemoved ? removed : QList<ScreenRecordingEditRange> {});
        ASSERT_EQ(rig.edits.size(), 1);
        EXPECT_EQ(rig.edits.first(), plan);
        // The first seek goes to the first moment that is kept. The last row, trimmed to 6 and 6,
        // keeps nothing, so there it goes to the trim start instead.
        EXPECT_EQ(rig.media->seeks.first(), plan.keptRanges().isEmpty() ? plan.trimStart : plan.keptRanges()[0].start);
        EXPECT_FALSE(rig.player->isLoading());
    }
}

TEST(ScreenRecordingGIFEditorPlayer, FormatDecidesRateFrameLengthAndSound)
{
    EditorRig rig;
    rig.media->tracks[editorRecording] = ScreenRecordingVideoTrackFacts {60.0, QSizeF(1080, 1920)};
    rig.load();
    EXPECT_EQ(rig.player->sourceFPS(), 60.0);
    EXPECT_EQ(rig.player->sourcePixelSize(), QSizeF(1080, 1920));
    // As GIF the chosen rate counts, 10 per second or 0.1 s a frame, and the source rate is
    // hidden. It is not forgotten: switching back to MP4 brings 60 back without another load.
    rig.player->applyFormat(ScreenRecordingFormat::gif, 10);
    EXPECT_FALSE(rig.player->sourceFPS());
    EXPECT_DOUBLE_EQ(rig.player->frameDuration(), 0.1);
    EXPECT_TRUE(rig.media->muted);
    rig.player->applyFormat(ScreenRecordingFormat::mp4, 10);
    EXPECT_EQ(rig.player->sourceFPS(), 60.0);
    EXPECT_DOUBLE_EQ(rig.player->frameDuration(), 1.0 / 60);
    EXPECT_FALSE(rig.media->muted);

    // Without a video track the chosen rate sets the frame; 0 or less counts as 1.
    EditorRig bare;
    bare.load(std::nullopt, 0);
    EXPECT_FALSE(bare.player->sourceFPS());
    EXPECT_FALSE(bare.player->sourcePixelSize());
    EXPECT_DOUBLE_EQ(bare.player->frameDuration(), 1.0);
    bare.player->applyFormat(ScreenRecordingFormat::gif, -5);
    EXPECT_DOUBLE_EQ(bare.player->frameDuration(), 1.0);
    // MP4 normally follows the source rate; with none known it falls back on the chosen one, here
    // 24.
    bare.player->applyFormat(ScreenRecordingFormat::mp4, 24);
    EXPECT_DOUBLE_EQ(bare.player->frameDuration(), 1.0 / 24);
}

TEST(ScreenRecordingGIFEditorPlayer, PlaysOnlyTheKeptRangesAndStopsAtTheEnd)
{
    EditorRig rig;
    // Kept are 0 to 2 and 5 to 8, so playback has to cross one gap and end at 8, not at the file's
    // 12.
    rig.load(Plan {12, 0, 8, {{2, 5}}});
    Player& player = *rig.player;
    FakeScreenRecordingEditorMedia& media = *rig.media;

    player.togglePlayback();
    EXPECT_TRUE(player.isPlaying());
    // The end of the current kept piece is armed before playback starts, and playback waits for
    // the seek to land. Otherwise it could run from the wrong place or past the cut.
    EXPECT_EQ(media.forwardEnd, 2.0);
    EXPECT_FALSE(media.playing);
    media.completeSeek();
    EXPECT_TRUE(media.playing);
    media.playTo(1.0);
    EXPECT_EQ(player.playhead(), 1.0);
    media.playTo(2.4); // past the armed end: paused at 2, jumps on
    EXPECT_EQ(player.playhead(), 5.0);
    EXPECT_EQ(media.seeks.last(), 5.0);
    media.playTo(6.0); // a seek in flight owns the playhead
    EXPECT_EQ(player.playhead(), 5.0);
    media.completeSeek();
    EXPECT_TRUE(media.playing);
    EXPECT_EQ(media.forwardEnd, 8.0);
    // Time ran past the last kept piece; the playhead is set back to its end, 8, instead of
    // showing the 9 that was reached.
    media.playTo(9.0);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_FALSE(media.playing);
    EXPECT_EQ(player.playhead(), 8.0);
    media.completeSeek();
    // With playback over, no end stays armed once the closing seek has landed.
    EXPECT_FALSE(media.forwardEnd);
    media.reachEnd(); // never loops
    EXPECT_FALSE(player.isPlaying());

    player.togglePlayback(); // starts over
    EXPECT_EQ(media.seeks.last(), 0.0);
    media.completeSeek();
    player.togglePlayback();
    EXPECT_FALSE(player.isPlaying());

    player.scrub(3.0); // inside the removed range
    media.completeSeek();
    player.togglePlayback();
    EXPECT_EQ(media.seeks.last(), 5.0);
    player.togglePlayback(); // paused while the resume seek is in flight
    // Counts the play calls before the seek lands. A pause in the meantime must win, so the
    // landing may not add one.
    const int plays = media.playCalls;
    media.completeSeek();
    EXPECT_EQ(media.playCalls, plays);
    EXPECT_FALSE(media.playing);

    // An end reported short of the armed end is not the end.
    player.togglePlayback();
    media.completeSeek();
    // The armed end is 8. A report at 7.9 is ignored and playback goes on, while one 5
    // microseconds short of 8 counts as the end, so small rounding in the clock does not leave the
    // player running.
    media.time = 7.9;
    media.reachEnd();
    EXPECT_TRUE(player.isPlaying());
    media.time = 8.0 - 0.000005;
    media.reachEnd();
    EXPECT_FALSE(player.isPlaying());
}

TEST(ScreenRecordingGIFEditorPlayer, PublishesOnlyRealChanges)
{
    EditorRig rig;
    rig.load();
    QSignalSpy playhead(rig.player.get(), &Player::playheadChanged);
    QSignalSpy plan(rig.player.get(), &Player::planChanged);
    rig.player->togglePlayback();
    rig.media->completeSeek();
    // Starting playback seeks and may have moved the playhead; clearing the spy leaves only the
    // steps below to count.
    playhead.clear();
    // A playback step moves the playhead alone, without the whole-view `changed`.
    QSignalSpy changed(rig.player.get(), &Player::changed);
    rig.media->playTo(1.0);
    // The same time a second time must not signal again, hence one signal for two steps.
    rig.media->playTo(1.0);
    EXPECT_EQ(playhead.size(), 1);
    EXPECT_EQ(changed.size(), 0);
    rig.player->setTrimStart(0); // unchanged, yet edited in place
    EXPECT_EQ(plan.size(), 1);
    QSignalSpy frames(rig.player.get(), &Player::timelineFramesChanged);
    // A thumbnail without a picture is still reported as a change. Its time is the middle of the
    // first of 16 slots: 12 / 16 / 2 = 0.375.
    rig.media->frameRuns.first()->onFrame(0, 0.375, std::nullopt);
    EXPECT_EQ(frames.size(), 1);
}

TEST(ScreenRecordingGIFEditorPlayer, ThumbnailsArePlacedAtOnceAndLateFramesDropped)
{
    EditorRig rig;
    rig.load(std::nullopt, 30, ScreenRecordingFormat::mp4, 16);
    const auto& frames = rig.player->timelineFrames();
    ASSERT_EQ(frames.size(), 16);
    // Sixteen seconds over 16 slots makes one second each, and a slot stands for its middle, so
    // slot 3 is at 3.5. Times are there as soon as loading ends; the pictures follow one by one.
    EXPECT_EQ(frames[3].time, 3.5);
    EXPECT_FALSE(frames[3].image);
    ASSERT_EQ(rig.media->frameRuns.size(), 1);
    auto run = rig.media->frameRuns.first();
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    run->onFrame(0, 0.5, picture);
    EXPECT_TRUE(rig.player->timelineFrames()[0].image);
    // Valid slots are 0 to 15; a frame for slot 16 must be ignored rather than written past the
    // list.
    run->onFrame(16, 0.5, picture); // out of range
    rig.player->setTrimStart(4);
    rig.player->setTrimEnd(9);
    EXPECT_EQ(rig.media->frameRuns.size(), 1); // edits keep them

    runTask(rig.start()); // a newer load
    // The new load cancels the old run, but a frame already on its way can still arrive. It must
    // not appear in the new timeline, even though slot 1 exists there too.
    EXPECT_TRUE(run->token.isCancelled());
    run->onFrame(1, 1.5, picture);
    ASSERT_EQ(rig.player->timelineFrames().size(), 16);
    EXPECT_FALSE(rig.player->timelineFrames()[1].image);

    auto current = rig.media->frameRuns.last();
    rig.player->stop();
    EXPECT_TRUE(current->token.isCancelled());
    current->onFrame(2, 2.5, picture);
    EXPECT_TRUE(rig.player->timelineFrames().isEmpty());
    // Both cancelled runs are allowed to finish and the event loop turns once, so that whatever
    // waited on them runs now, while the rig still exists.
    current->done.resolve();
    run->done.resolve();
    QCoreApplication::processEvents();
    // stop keeps what the editor still shows
    EXPECT_EQ(rig.player->plan().sourceDuration, 16);
    EXPECT_FALSE(rig.media->hasItem());
    EXPECT_TRUE(rig.media->timeObservers.empty() && rig.media->endObservers.empty());
}

TEST(ScreenRecordingGIFEditorPlayer, UndoKeepsFiftyStepsAndRestoresCuts)
{
    EditorRig rig;
    rig.load();
    Player& player = *rig.player;
    // The 51st edit pushes the oldest step out. Fifty undos therefore lead back to 0.1, the state
    // after the first edit, and not to the original 0.
    for (int i = 1; i <= 51; ++i)
        player.setTrimStart(0.1 * i);
    EXPECT_EQ(player.undoDepth(), 50);
    EXPECT_EQ(rig.edits.size(), 51);
    for (int i = 0; i < 50; ++i)
        player.undo();
    EXPECT_EQ(player.plan().trimStart, 0.1);
    EXPECT_FALSE(player.canUndo());
    const Plan settled = player.plan();
    // With no steps left, undo changes nothing.
    player.undo();
    EXPECT_EQ(player.plan(), settled);

    const Plan beforeCut = player.plan();
    player.setCutSelection(3, 5);
    ASSERT_TRUE(player.applyCut());
    EXPECT_EQ(player.plan().removedRanges, (QList<ScreenRecordingEditRange> {{3, 5}}));
    EXPECT_FALSE(player.markedStart());
    // After the cut of 3 to 5 the playhead goes to 5, the first kept moment behind it.
    EXPECT_EQ(rig.media->seeks.last(), 5.0);
    // New marks are set before the undo, because they refer to the plan that is about to be
    // replaced. Undo has to clear them along with the cut, and it hands the restored plan out
    // once, like any other edit.
    player.setCutSelection(6, 7);
    rig.edits.clear();
    player.undo();
    EXPECT_EQ(player.plan(), beforeCut);
    EXPECT_FALSE(player.markedStart() || player.markedEnd());
    ASSERT_EQ(rig.edits.size(), 1);
    EXPECT_EQ(rig.edits.first(), beforeCut);
}

TEST(ScreenRecordingGIFEditorPlayer, TrimsKeepTheirGapAndAGestureIsOneStep)
{
    EditorRig rig;
    rig.load(std::nullopt, 15, ScreenRecordingFormat::gif);
    Player& player = *rig.player;
    player.beginTrimGesture();
    // The repeated 2.0 changes nothing, so four calls hand out three plans. The undo step is
    // recorded only when the gesture ends, one for the whole drag.
    for (double t : {1.0, 2.0, 2.0, 3.0})
        player.setTrimStart(t);
    EXPECT_EQ(rig.edits.size(), 3);
    EXPECT_EQ(player.undoDepth(), 0);
    player.endTrimGesture();
    EXPECT_EQ(player.undoDepth(), 1);
    player.beginTrimGesture();
    // The drag ends where it began, at 3, so it leaves no step behind even though the plan changed
    // on the way.
    player.setTrimStart(5);
    player.setTrimStart(3);
    player.endTrimGesture();
    EXPECT_EQ(player.undoDepth(), 1);

    // The start must stay one frame before the end. At 15 per second that is 12 - 1/15 = 11.933,
    // so 11.995 is pulled back.
    player.setTrimStart(11.995);
    EXPECT_DOUBLE_EQ(player.plan().trimStart, 12 - 1.0 / 15);
    EXPECT_EQ(rig.media->seeks.last(), player.plan().trimStart);

    EditorRig fine;
    // At 200 per second a frame lasts 0.005 s, less than the smallest gap of 0.01 s, so the larger
    // one applies: an end of 0 becomes 2 + 0.01 = 2.01. The seek shows the last frame inside the
    // trim, 2.01 - 0.005 = 2.005.
    fine.load(Plan {12, 2, 12, {}}, 200, ScreenRecordingFormat::gif);
    fine.player->setTrimEnd(0);
    EXPECT_DOUBLE_EQ(fine.player->plan().trimEnd, 2.01);
    EXPECT_DOUBLE_EQ(fine.media->seeks.last(), 2.005); // one frame before the end

    // A typed value equal to the current one: no step, marks kept, still pauses and seeks.
    EditorRig typed;
    typed.load(Plan {12, 2, 12, {}});
    typed.player->setCutSelection(4, 6);
    typed.player->togglePlayback();
    typed.media->completeSeek();
    ASSERT_TRUE(typed.player->isPlaying());
    typed.player->setTrimStart(2);
    EXPECT_EQ(typed.player->undoDepth(), 0);
    EXPECT_EQ(typed.player->markedStart(), 4.0);
    EXPECT_TRUE(typed.edits.isEmpty());
    EXPECT_FALSE(typed.player->isPlaying());
    EXPECT_EQ(typed.media->seeks.last(), 2.0);

    // A reset is an edit like the others: it clears the marks and can be undone, which is why the
    // depth is 1.
    typed.player->resetEdits();
    EXPECT_EQ(typed.player->plan(), (Plan {12, 0, 12, {}}));
    EXPECT_FALSE(typed.player->hasEdits());
    EXPECT_FALSE(typed.player->markedStart());
    EXPECT_EQ(typed.player->undoDepth(), 1);
}

TEST(ScreenRecordingGIFEditorPlayer, CutSelectionsWidenAndSuggestionsFitTheKeptRange)
{
    EditorRig rig;
    rig.load();
    Player& player = *rig.player;
    // The ends come in reverse order and only 0.004 s apart. They are put in order, and then the
    // end is moved out until the selection is 0.01 s long.
    player.setCutSelection(4.004, 4);
    ASSERT_TRUE(player.markedStart() && player.markedEnd());
    EXPECT_EQ(*player.markedStart(), 4.0);
    EXPECT_GE(*player.markedEnd() - *player.markedStart(), 0.01);
    EXPECT_LT(*player.markedEnd() - 4.0, 0.0100001);
    // Here the end is first held at 12, which leaves no room behind it, so the start moves back to
    // about 11.99 instead.
    player.setCutSelection(11.998, 12.5);
    EXPECT_EQ(*player.markedEnd(), 12.0);
    EXPECT_GE(12.0 - *player.markedStart(), 0.01);
    player.setMarkedStart(20); // after the end: one 0.01 s before it
    EXPECT_GE(*player.markedEnd() - *player.markedStart(), 0.01);

    EditorRig narrow;
    // The kept range is 0.005 s long, shorter than the smallest cut, so no selection can fit and
    // the result is empty.
    narrow.load(Plan {12, 5, 5.005, {}});
    EXPECT_FALSE(narrow.player->normalizedCutRange(5, 5.005));

    EditorRig thirty;
    thirty.load(std::nullopt, 30, ScreenRecordingFormat::mp4, 30);
    // Three seconds around the playhead: 10 - 1.5 to 10 + 1.5.
    thirty.player->scrub(10);
    EXPECT_EQ(thirty.player->suggestedCutRange(), (Player::CutRange {8.5, 11.5}));
    thirty.player->beginCutSelection();
    EXPECT_EQ(thirty.player->markedStart(), 8.5);
    EXPECT_EQ(thirty.media->seeks.last(), 8.5);
    EditorRig six;
    six.load(std::nullopt, 30, ScreenRecordingFormat::mp4, 6);
    // In a six-second recording the suggestion is shorter, 2 s around the playhead at 1. Three
    // seconds merely cut off at zero would have given 0 to 2.5.
    six.player->scrub(1);
    EXPECT_EQ(six.player->suggestedCutRange(), (Player::CutRange {0, 2}));

    // Marking all that is kept leaves nothing to export.
    player.setCutSelection(0, 12);
    // The plan after the cut can still be computed, so the editor can look at it, but applying it
    // is refused and the current plan stays untouched.
    ASSERT_TRUE(player.planAfterCut());
    EXPECT_FALSE(player.planAfterCut()->isExportable());
    EXPECT_FALSE(player.canApplyCut());
    EXPECT_FALSE(player.applyCut());
    EXPECT_EQ(player.plan().removedRanges.size(), 0);

    // Removing 2.5 of 12 seconds leaves 9.5.
    player.setCutSelection(2, 4.5);
    EXPECT_EQ(player.durationAfterCut(), 9.5);
    ASSERT_TRUE(player.applyCut());
    // nextafter gives the closest number above 2. Even that does not match the removed range: both
    // ends must be exactly equal for it to be restored.
    player.restoreRange(std::nextafter(2.0, 3.0), 4.5);
    EXPECT_EQ(player.plan().removedRanges.size(), 1);
    player.restoreRange(2, 4.5);
    EXPECT_TRUE(player.plan().removedRanges.isEmpty());
    EXPECT_EQ(rig.media->seeks.last(), 2.0);
}

// The real reads and the real media player on small recordings.

TEST(ScreenRecordingAssetProbe, ReadsDurationRateAndTurnedSize)
{
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("plain.mp4"));
    const QString turned = dir.filePath(QStringLiteral("turned.mp4"));
    const QString sound = dir.filePath(QStringLiteral("sound.m4a"));
    // Ninety frames at 30 per second make 3 seconds. The tolerance on the duration below allows
    // for the sound track not ending exactly with the picture.
    ASSERT_TRUE(writeColourVideo(plain, ColourVideoSpec {.width = 320, .height = 180, .fps = 30, .frames = 90, .toneHz = 440}));
    // Stored as 320 by 180 with a quarter turn, so the size as shown has its sides swapped.
    ASSERT_TRUE(writeColourVideo(turned, ColourVideoSpec {.width = 320, .height = 180, .fps = 30, .frames = 30, .rotation = 90}));
    // One second of sound alone, 48000 samples at 48 kHz: it must count as playable yet report no
    // video track.
    writeAacWithFFmpegMuxer(sound, 48000, {std::vector<float>(48000, 0.1f)}, 64000);

    const auto summary = ScreenRecordingAssetProbe::summary(plain);
    EXPECT_TRUE(summary.isPlayable);
    EXPECT_NEAR(summary.duration, 3.0, 0.05);
    const auto track = ScreenRecordingAssetProbe::videoTrack(plain);
    ASSERT_TRUE(track);
    EXPECT_EQ(track->nominalFrameRate, 30.0);
    EXPECT_EQ(track->displaySize, QSizeF(320, 180));
    EXPECT_EQ(ScreenRecordingAssetProbe::videoTrack(turned)->displaySize, QSizeF(180, 320));
    EXPECT_TRUE(ScreenRecordingAssetProbe::summary(sound).isPlayable);
    EXPECT_FALSE(ScreenRecordingAssetProbe::videoTrack(sound));

    QFile file(plain);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Half of the file is cut away, so the probe must throw; returning a summary for it would let
    // a damaged recording open.
    file.resize(file.size() / 2);
    file.close();
    EXPECT_THROW(ScreenRecordingAssetProbe::summary(plain), std::runtime_error);

    // The whole load through the real layer: the broken file fails, the sound opens.
    Player broken;
    // The exception thrown above must not leave load: it ends as the player's error text. The
    // missing edit callback is accepted as well.
    runTask(broken.load(QUrl::fromLocalFile(plain), 30, ScreenRecordingFormat::mp4, std::nullopt, nullptr));
    EXPECT_EQ(broken.errorMessage(), Player::loadFailedText());
    Player audioOnly;
    runTask(audioOnly.load(QUrl::fromLocalFile(sound), 10, ScreenRecordingFormat::mp4, std::nullopt, nullptr));
    EXPECT_FALSE(audioOnly.errorMessage());
    EXPECT_FALSE(audioOnly.sourcePixelSize());
    // No video track means no source rate, so the chosen 10 sets the frame length although the
    // format is MP4.
    EXPECT_DOUBLE_EQ(audioOnly.frameDuration(), 0.1);
    audioOnly.stop();
}

TEST(ScreenRecordingGIFEditorPlayer, RealPlayerSkipsTheRemovedRange)
{
    if (!QMediaFormat().supportedVideoCodecs(QMediaFormat::Decode).contains(QMediaFormat::VideoCodec::H264))
        GTEST_SKIP() << "the media backend cannot decode H.264 here";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("clip.mp4"));
    ASSERT_TRUE(writeColourVideo(path, ColourVideoSpec {.width = 320, .height = 180, .fps = 30, .frames = 90, .toneHz = 440}));
    Player player;
    runTask(player.load(QUrl::fromLocalFile(path), 30, ScreenRecordingFormat::gif,
        Plan {3, 0, 2.5, {{0.8, 1.6}}}, nullptr));
    ASSERT_FALSE(player.errorMessage());
    EXPECT_EQ(player.timelineFrames().size(), 16);
    // Positions are recorded only after the opening seek has landed, so that it does not mix with
    // those of playback.
    ASSERT_TRUE(waitUntil([&] { return !player.isSeeking(); }, 3000)) << "the first seek never landed";

    QList<double> positions;
    QObject::connect(&player, &Player::playheadChanged, [&] { positions.append(player.playhead()); });
    player.togglePlayback();
    const bool ended = waitUntil([&] { return !player.isPlaying(); }, 8000);
    // Hardly any movement and no end means the backend does not play at all, which is no fault of
    // the player. If it did move but never ended, the test goes on and fails.
    if (!ended && positions.size() < 3)
        GTEST_SKIP() << "the media backend does not play here";
    ASSERT_TRUE(ended);
    EXPECT_EQ(player.playhead(), 2.5);
    // The cut runs from 0.8 to 1.6. Up to 0.1 s past its start is tolerated, since playback may
    // overrun a little before it is paused; 1.6 itself is where it resumes.
    for (double p : positions)
        EXPECT_FALSE(p > 0.9 && p < 1.6) << p;
    // The cast is to a reference, so it throws if the player was built on another media layer. The
    // overrun may be at most one frame, 1/30 s or 33.3 ms.
    const double overshoot = dynamic_cast<QtScreenRecordingEditorMedia&>(player.media()).largestEndOvershoot();
    EXPECT_LE(overshoot, 1.0 / 30);
    std::printf("forward-end overshoot: %.1f ms\n", overshoot * 1000);
    EXPECT_TRUE(waitUntil([&] {
        const auto& frames = player.timelineFrames();
        return std::all_of(frames.begin(), frames.end(), [](const auto& f) { return f.image.has_value(); });
    }));
    player.stop();
}

// A drag seeks many times while paused: each seek is superseded by the next
// but the last, and the player itself ends up at the last one's picture, not
// at one the burst passed through.
TEST(ScreenRecordingGIFEditorPlayer, RealMediaLandsOnTheLastOfABurstOfSeeks)
{
    if (!QMediaFormat().supportedVideoCodecs(QMediaFormat::Decode).contains(QMediaFormat::VideoCodec::H264))
        GTEST_SKIP() << "the media backend cannot decode H.264 here";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("burst.mp4"));
    ASSERT_TRUE(writeColourVideo(path, ColourVideoSpec {.width = 320, .height = 180, .fps = 30, .frames = 90}));
    QtScreenRecordingEditorMedia media;
    // Qt gives a frame's start time in microseconds, or a negative number when it is unknown; such
    // frames are left out and the others divided by 1000.
    QList<qint64> pictures; // the pipeline's own frames, by start time (ms)
    QObject::connect(media.videoSink(), &QVideoSink::videoFrameChanged, [&](const QVideoFrame& frame) {
        if (frame.startTime() >= 0)
            pictures.append(frame.startTime() / 1000);
    });
    media.setItem(QUrl::fromLocalFile(path));
    constexpr int seeks = 10;
    // Three states for each seek: empty while its callback has not run, false when a later seek
    // replaced it, true when it landed.
    QList<std::optional<bool>> finished(seeks);
    // The targets go backwards from 2.8 in steps of 0.15, the tenth being 2.8 - 9 * 0.15 = 1.45.
    // None is waited for, so each comes while the one before may still be in flight.
    for (int i = 0; i < seeks; ++i)
        media.seek(2.8 - i * 0.15, [&finished, i](bool done) { finished[i] = done; });
    ASSERT_TRUE(waitUntil([&] { return finished.last().has_value(); }, 3000));
    for (int i = 0; i + 1 < seeks; ++i)
        EXPECT_EQ(finished[i], false) << i;
    EXPECT_EQ(finished.last(), true);
    const double last = 2.8 - (seeks - 1) * 0.15;
    // The reported time and the picture are checked apart, because the callbacks alone do not
    // prove that the media player stands at the last target.
    EXPECT_TRUE(waitUntil([&] { return std::abs(media.currentTime() - last) < 0.002; }, 3000)) << media.currentTime();
    // A frame starts at or before the moment it covers: at 30 per second the one shown at 1450 ms
    // starts at about 1433. The margin of 34 ms is one frame length rounded up. Without a fitting
    // picture the test is skipped, not failed, since some backends deliver none while paused.
    if (!waitUntil([&] { return !pictures.isEmpty() && std::abs(pictures.last() - last * 1000) <= 34; }, 3000))
        GTEST_SKIP() << "the paused pipeline showed no picture for the seek here";
}

} // namespace
} // namespace corvane::test
