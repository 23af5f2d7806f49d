/*
 * Checks what the controls island decides to show, without making any widget. A test fills in a
 * view, builds a model from it and asks the model for its look, content, text keys and enabled
 * states. Most tests change the same view step by step and build a fresh model after the change,
 * so the order of the steps matters. Texts are compared by translation key, except for the timer
 * and the recording subtitle, which are composed strings.
 */
#include "app/ui/screen-recording/ScreenRecordingControlsViewModel.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using IslandPhase = ScreenAreaRecordingCoordinator::Phase;
using IslandModel = ScreenRecordingControlsViewModel;

// Everything but the phase keeps its default, so a test sets just what it is about. The defaults
// count: the format is MP4 and no action is present.
ScreenRecordingControlsView islandView(IslandPhase phase)
{
    ScreenRecordingControlsView view;
    view.state.phase = phase;
    return view;
}

TEST(ScreenRecordingControlsViewModel, ElapsedTextCountsWholeSecondsWithUnwrappedMinutes)
{
    // The start is a fixed moment so the result depends on the offset alone.
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
    struct Case {
        qint64 ms;
        const char* text;
    };
    // Fractions are cut, not rounded: 59,900 ms is 00:59. Minutes never turn into hours: 4,503 s =
    // 75 × 60 + 3 gives 75:03. A start in the future, as after the clock was set back, shows
    // 00:00.
    for (const Case& c : { Case { 0, "00:00" }, Case { 59'900, "00:59" }, Case { 61'000, "01:01" },
             Case { 3'600'000, "60:00" }, Case { 4'503'000, "75:03" }, Case { 6'000'000, "100:00" },
             Case { -5'000, "00:00" }, Case { -400, "00:00" } }) {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(IslandModel::elapsedText(start, start.addMSecs(c.ms)), QString::fromLatin1(c.text));
    }
}

TEST(ScreenRecordingControlsViewModel, LookAndContentFollowThePhase)
{
    struct Case {
        IslandPhase phase;
        IslandModel::Look look;
        IslandModel::Content content;
    };
    // Idle and reviewing have no content of their own and fall back to the light card.
    for (const Case& c : {
             Case { IslandPhase::selecting, IslandModel::Look::darkIsland, IslandModel::Content::options },
             Case { IslandPhase::recording, IslandModel::Look::capsule, IslandModel::Content::recordingBar },
             Case { IslandPhase::preparing, IslandModel::Look::lightCard, IslandModel::Content::progress },
             Case { IslandPhase::finishing, IslandModel::Look::lightCard, IslandModel::Content::progress },
             Case { IslandPhase::copied, IslandModel::Look::darkIsland, IslandModel::Content::result },
             Case { IslandPhase::failed, IslandModel::Look::lightCard, IslandModel::Content::failure },
             Case { IslandPhase::idle, IslandModel::Look::lightCard, IslandModel::Content::nothing },
             Case { IslandPhase::reviewing, IslandModel::Look::lightCard, IslandModel::Content::nothing },
         }) {
        const IslandModel model(islandView(c.phase));
        EXPECT_EQ(model.look(), c.look);
        EXPECT_EQ(model.content(), c.content);
    }

    // Both permissions missing: the screen guide.
    ScreenRecordingControlsView failed = islandView(IslandPhase::failed);
    failed.state.needsScreenPermission = failed.state.needsMicrophonePermission = true;
    // A missing permission takes precedence over the plain failure content for the same phase.
    EXPECT_EQ(IslandModel(failed).content(), IslandModel::Content::permissionGuide);
    EXPECT_EQ(IslandModel(failed).permissionKind(), ScreenRecordingPermissionKind::screen);
    // With the screen permission granted, the microphone's turn comes, so the user is led through
    // one permission at a time.
    failed.state.needsScreenPermission = false;
    EXPECT_EQ(IslandModel(failed).permissionKind(), ScreenRecordingPermissionKind::microphone);
}

TEST(ScreenRecordingControlsViewModel, OnlyTheCameraHoldsTheRecordButtonBack)
{
    // The first case sets `preparing` and `error` while the camera is off, to show that leftovers
    // of the camera do not block recording. With it on, the button needs ready, not preparing and
    // no error together; the last three cases break one of these each.
    struct Case {
        const char* name;
        bool camera;
        bool preparing;
        bool ready;
        bool error;
        bool enabled;
    };
    for (const Case& c : {
             Case { "camera off", false, true, false, true, true },
             Case { "camera ready", true, false, true, false, true },
             Case { "camera preparing", true, true, true, false, false },
             Case { "camera not ready", true, false, false, false, false },
             Case { "camera failed", true, false, true, true, false },
         }) {
        SCOPED_TRACE(c.name);
        ScreenRecordingControlsView view = islandView(IslandPhase::selecting);
        view.state.cameraEnabled = c.camera;
        view.state.cameraPreparing = c.preparing;
        view.state.cameraReady = c.ready;
        // The model tells a camera failure by the presence of a message, so the cases without an
        // error leave it unset.
        if (c.error)
            view.state.cameraErrorMessage = QStringLiteral("The camera stopped.");
        view.state.microphoneEnabled = true; // no microphone devices at all
        EXPECT_EQ(IslandModel(view).isRecordEnabled(), c.enabled);
    }
}

TEST(ScreenRecordingControlsViewModel, GIFHidesVoiceAndCameraOptionsAndEndsAtThirtyFPS)
{
    ScreenRecordingControlsView view = islandView(IslandPhase::selecting);
    // Both switches stay on through the change to GIF below. What disappears there does so because
    // of the format, and the user's choices remain in the state for a return to MP4.
    view.state.microphoneEnabled = view.state.cameraEnabled = true;
    EXPECT_TRUE(IslandModel(view).showsMicrophoneSource());
    EXPECT_TRUE(IslandModel(view).showsCameraOptions());
    EXPECT_STREQ(IslandModel(view).voiceHintKey(), "screen_recording.voice_hint");
    view.state.format = ScreenRecordingFormat::gif;
    EXPECT_FALSE(IslandModel(view).showsMicrophoneSource());
    EXPECT_FALSE(IslandModel(view).showsCameraOptions());
    EXPECT_STREQ(IslandModel(view).voiceHintKey(), "screen_recording.gif_voice_hint");
    // The last entry is the highest rate offered: 30 for GIF against 60 for MP4.
    EXPECT_EQ(IslandModel::frameRates(ScreenRecordingFormat::gif).last(), 30);
    EXPECT_EQ(IslandModel::frameRates(ScreenRecordingFormat::mp4).last(), 60);
}

TEST(ScreenRecordingControlsViewModel, RecordingAndProgressTexts)
{
    ScreenRecordingControlsView view = islandView(IslandPhase::recording);
    view.state.framesPerSecond = 30;
    EXPECT_EQ(IslandModel(view).recordingSubtitle(), QStringLiteral("MP4 \u00B7 30 FPS"));

    // The same view moves on to finishing, now as GIF, which has a finishing text of its own.
    // Cancel is no longer offered at this point, while preparing below still offers it.
    view.state.phase = IslandPhase::finishing;
    view.state.format = ScreenRecordingFormat::gif;
    EXPECT_STREQ(IslandModel(view).progressKey(), "screen_recording.gif_finishing");
    EXPECT_FALSE(IslandModel(view).showsProgressCancel());
    view.state.phase = IslandPhase::preparing;
    EXPECT_STREQ(IslandModel(view).progressKey(), "screen_recording.preparing");
    EXPECT_TRUE(IslandModel(view).showsProgressCancel());
    // The phase is still preparing; the cancelling flag wins over its text.
    view.state.isCancelling = true;
    EXPECT_STREQ(IslandModel(view).progressKey(), "screen_recording.cancelling");
}

TEST(ScreenRecordingControlsViewModel, CopiedFollowUpsBySaveAndEditPresence)
{
    ScreenRecordingControlsView view = islandView(IslandPhase::copied);
    // The copied texts follow the format of the finished recording, not `format`, which stays at
    // its MP4 default here and is the choice for the next one.
    view.state.lastRecordingFormat = ScreenRecordingFormat::gif;
    EXPECT_STREQ(IslandModel(view).copiedTitleKey(), "screen_recording.gif_copied");
    EXPECT_STREQ(IslandModel(view).pasteHintKey(), "screen_recording.gif_paste_hint");
    // Without save: Copy again is the primary button, no Save, no Edit.
    EXPECT_FALSE(IslandModel(view).showsSave());
    EXPECT_FALSE(IslandModel(view).showsEdit());
    EXPECT_TRUE(IslandModel(view).isCopyAgainPrimary());

    // Empty closures are enough, because the model looks at whether an action exists and does not
    // call it.
    view.actions.save = [] { };
    view.actions.editRecording = [] { };
    view.state.isSavingLastRecording = true;
    // Kept as a named model because several answers about the same saving state are read from it.
    const IslandModel saving(view);
    EXPECT_TRUE(saving.showsSave());
    EXPECT_TRUE(saving.showsEdit());
    EXPECT_FALSE(saving.isCopyAgainPrimary());
    // While a save is running the follow-ups have to wait, although their buttons remain shown.
    EXPECT_FALSE(saving.areFollowUpsEnabled());
    EXPECT_STREQ(saving.saveKey(), "screen_recording.saving");

    // A camera failure shows the note only.
    EXPECT_FALSE(IslandModel(view).showsCameraInterruptedNote());
    view.state.cameraErrorMessage = QStringLiteral("Camera disconnected");
    EXPECT_TRUE(IslandModel(view).showsCameraInterruptedNote());
}

TEST(ScreenRecordingControlsViewModel, FailedFileHintNeedsAFileThatWasNotCopied)
{
    ScreenRecordingControlsView view = islandView(IslandPhase::failed);
    // A failed copy without a recording has no file to point to, so the hint is the empty string
    // and not null.
    view.state.copyFailed = true;
    EXPECT_STREQ(IslandModel(view).fileHintKey(), "");
    view.state.hasLastRecording = true;
    EXPECT_STREQ(IslandModel(view).fileHintKey(), "screen_recording.file_saved_hint");
    // Both flags are now set and the GIF failure wins: what is left on disk is the MP4, which the
    // hint has to say.
    view.state.gifExportFailed = true;
    EXPECT_STREQ(IslandModel(view).fileHintKey(), "screen_recording.gif_saved_mp4_hint");
}

} // namespace
} // namespace corvane::test
