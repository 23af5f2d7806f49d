/*
 * Checks the recording editor at three levels: its view model alone, the widget view with real key
 * and mouse events, and the panel window that opens and closes it. In the behaviour tests a real
 * player runs on a fake media layer, so durations, track facts, failures and playback position are
 * set by the test. The fake is handed down by unique_ptr (fake to player, player to model, view or
 * panel), so tests keep a raw pointer to it, taken before the move. Loading is asynchronous: it
 * starts when the model is told it appeared or its window is shown, and tests wait for it to end
 * before they edit. The last test uses a written video file and real media instead, and saves
 * pictures to look at.
 */
#include "app/ui/screen-recording/ScreenRecordingGIFEditorView.h"
#include "app/screen-recording/QtScreenRecordingEditorMedia.h"
#include "app/ui/screen-recording/ScreenRecordingEditorButtonStyle.h"
#include "app/ui/screen-recording/ScreenRecordingGIFEditorPanel.h"
#include "app/ui/screen-recording/ScreenRecordingGIFEditorVideoView.h"
#include "app/ui/screen-recording/ScreenRecordingTimelineView.h"

#include "tests/support/FakeScreenRecordingEditorMedia.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/RunTask.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using ViewModel = ScreenRecordingGIFEditorViewModel;
using EditorPlan = ScreenRecordingEditPlan;
// The key under which the fake media layer's summaries, tracks and failures are set. It has to
// match the URL given to the model, or the facts set for it are not found.
const QString editorViewRecording = QStringLiteral("/recordings/review.mp4");

// A view model over the real player on the fake media layer.
struct EditorViewRig {
    // Not owned: the player inside `model` owns the fake, so this pointer is good only as long as
    // `model` lives.
    FakeScreenRecordingEditorMedia* media = nullptr;
    std::unique_ptr<ViewModel> model;
    QList<ScreenRecordingFormat> formats;
    // Filled only when the test passes no onExport of its own.
    QList<EditorPlan> exported;
    int cancels = 0;

    // The default callbacks capture `this`, so a rig has to stay where it was built. Loading does
    // not start here; a test can still change the fake's facts, gates or failures before open() or
    // appeared().
    explicit EditorViewRig(ViewModel::Inputs inputs = {}, double duration = 12,
        std::optional<ScreenRecordingVideoTrackFacts> track = std::nullopt)
    {
        auto fake = std::make_unique<FakeScreenRecordingEditorMedia>();
        media = fake.get();
        // Seeks finish inside the call, so a test can read the playhead right after a scrub
        // without waiting.
        media->completeSeeksAtOnce = true;
        media->summaries[editorViewRecording] = { duration, true };
        media->tracks[editorViewRecording] = track;
        inputs.url = QUrl::fromLocalFile(editorViewRecording);
        if (!inputs.onExport)
            inputs.onExport = [this](const EditorPlan& plan) { exported << plan; };
        if (!inputs.onCancel)
            inputs.onCancel = [this] { ++cancels; };
        // `fake` is empty after this move; from here on the fake is reached through `media`.
        model = std::make_unique<ViewModel>(
            std::move(inputs), std::make_unique<ScreenRecordingGIFEditorPlayer>(std::move(fake)));
    }
    ScreenRecordingGIFEditorPlayer& editor() { return model->editor(); }
    // Starts the load and waits for its end, which a failed load reaches too. The ASSERT returns
    // from open() alone, so on a timeout the calling test goes on to its next line.
    void open()
    {
        model->appeared();
        ASSERT_TRUE(waitUntil([&] { return !editor().isLoading(); }));
    }
};

// `initial` stands for an edit made earlier; left out, the plan starts as the whole recording. No
// onFormatChange is set, which leaves the format fixed unless the test adds one.
ViewModel::Inputs editorInputs(int fps, ScreenRecordingFormat format, std::optional<EditorPlan> initial = std::nullopt)
{
    ViewModel::Inputs in;
    in.framesPerSecond = fps;
    in.format = format;
    in.initialEdit = initial;
    return in;
}

TEST(ScreenRecordingGIFEditorViewModel, RatesDurationsSizesAndMargins)
{
    // 24, 5 and 30 are kept as they are, while 60 and 12 both come out as 15. The rate is read
    // without open(), so it depends on the inputs and not on loaded media.
    for (const auto& [fps, rate] : { std::pair { 24, 24 }, { 60, 15 }, { 12, 15 }, { 5, 5 }, { 30, 30 } })
        EXPECT_EQ(
            EditorViewRig(editorInputs(fps, ScreenRecordingFormat::gif)).model->gifPreviewFramesPerSecond(), rate);

    // Kept time is the trimmed span less the removed sections: 6.5 seconds less the 3 between 2
    // and 5 leaves 3.5, shown as 00:03.50.
    EditorViewRig gif(editorInputs(30, ScreenRecordingFormat::gif, EditorPlan { 6.5, 0, 6.5, { { 2, 5 } } }), 6.5);
    gif.open();
    EXPECT_EQ(gif.model->keptDurationText(), QStringLiteral("00:03.50"));
    EXPECT_EQ(gif.model->rateText(), QStringLiteral("\u00b7 30 FPS"));

    // The locale is passed in to pin the decimal sign: 29.97 is written with a point in English
    // and a comma in German. Zeros at the end are dropped, so 30 has no decimals and 29.5 has one.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(ViewModel::rateText(29.97, english), QStringLiteral("\u00b7 29.97 FPS"));
    EXPECT_EQ(ViewModel::rateText(30, english), QStringLiteral("\u00b7 30 FPS"));
    EXPECT_EQ(ViewModel::rateText(29.5, english), QStringLiteral("\u00b7 29.5 FPS"));
    EXPECT_EQ(ViewModel::rateText(29.97, QLocale(QLocale::German)), QStringLiteral("\u00b7 29,97 FPS"));
    // The input says 30 but the track says 29.97; for mp4 the text has to follow the track.
    EditorViewRig mp4(
        editorInputs(30, ScreenRecordingFormat::mp4), 12, ScreenRecordingVideoTrackFacts { 29.97, QSizeF(1001, 601) });
    // rateText() without arguments takes no locale, so the default is fixed before it is read.
    // QLocale's default belongs to the whole process and stays English for the tests that run
    // after this one.
    QLocale::setDefault(english);
    mp4.open();
    EXPECT_EQ(mp4.model->rateText(), QStringLiteral("\u00b7 29.97 FPS"));
    // With no track facts an mp4 shows no rate at all; the 30 from the inputs is not used in its
    // place.
    EditorViewRig bare(editorInputs(30, ScreenRecordingFormat::mp4));
    bare.open();
    EXPECT_TRUE(bare.model->rateText().isEmpty());

    EXPECT_EQ(
        ViewModel::gifSizeLabel(ScreenRecordingGIFSize::full, QSizeF(1001, 601)), QStringLiteral("1001 \u00d7 601"));
    // Half sizes are cut down to whole pixels, not rounded: 1001 / 2 = 500.5 gives 500 and 601 / 2
    // = 300.5 gives 300. Those two would also pass with rounding to even; 3 / 2 = 1.5 giving 1
    // below rules that out.
    EXPECT_EQ(
        ViewModel::gifSizeLabel(ScreenRecordingGIFSize::half, QSizeF(1001, 601)), QStringLiteral("500 \u00d7 300"));
    EXPECT_EQ(ViewModel::gifSizeLabel(ScreenRecordingGIFSize::half, QSizeF(3, 3)), QStringLiteral("1 \u00d7 1"));
    EXPECT_FALSE(mp4.model->showsGIFSizePicker());

    // The step to the wider margins is at 640 exactly, with 640 itself on the wide side.
    EXPECT_EQ(ViewModel::margins(639.9).header, 8);
    EXPECT_EQ(ViewModel::margins(639.9).actionBar, 10);
    EXPECT_EQ(ViewModel::margins(640).header, 12);
    EXPECT_EQ(ViewModel::margins(640).preview, 16);
}

TEST(ScreenRecordingGIFEditorViewModel, FormatSwitchTellsThePlayerFirst)
{
    auto inputs = editorInputs(60, ScreenRecordingFormat::mp4);
    // The callback is needed to build the rig but has to look into it, so it goes through this
    // pointer, which is set right after construction. It would be null if the callback ran before
    // that.
    EditorViewRig* rigPointer = nullptr;
    QStringList heard;
    // Records the player's state at the moment of the call. That is what shows the order: if the
    // callback ran before the player was told, it would note the old frame duration.
    inputs.onFormatChange = [&](ScreenRecordingFormat format) {
        heard << QStringLiteral("%1 %2 %3")
                     .arg(toRaw(format))
                     .arg(rigPointer->editor().frameDuration())
                     .arg(rigPointer->media->muted);
    };
    EditorViewRig rig(inputs, 12, ScreenRecordingVideoTrackFacts { 60.0, QSizeF(1920, 1080) });
    rigPointer = &rig;
    rig.open();
    EXPECT_TRUE(heard.isEmpty()); // not on first display
    rig.model->selectFormat(ScreenRecordingFormat::gif);
    // A 60 FPS source previews as a GIF at 15, so a frame lasts 1/15 second, and the sound is
    // already muted. Both sides format the number with QString::arg, so the texts match without a
    // tolerance. One entry also means one call per switch.
    EXPECT_EQ(heard, (QStringList { QStringLiteral("gif %1 1").arg(1.0 / 15) }));
    EXPECT_TRUE(rig.model->showsGIFSizePicker());
    EXPECT_EQ(rig.model->rateText(), QStringLiteral("\u00b7 15 FPS"));

    // No onFormatChange was given, so the format cannot be changed: selectFormat() is ignored and
    // the GIF stays selected.
    EditorViewRig badge(editorInputs(30, ScreenRecordingFormat::gif));
    badge.open();
    EXPECT_FALSE(badge.model->canChangeFormat());
    badge.model->selectFormat(ScreenRecordingFormat::mp4);
    EXPECT_EQ(badge.model->selectedFormat(), ScreenRecordingFormat::gif);
}

TEST(ScreenRecordingGIFEditorViewModel, UndoAndResetLeaveCutMode)
{
    EditorViewRig rig;
    rig.open();
    ViewModel& m = *rig.model;
    EXPECT_FALSE(m.undoEnabled());
    EXPECT_FALSE(m.resetEnabled());
    rig.editor().setTrimStart(3);
    EXPECT_TRUE(m.undoEnabled() && m.resetEnabled());
    // Puts the editor in the busiest state first, with a trim, a moved playhead, cut marks and
    // running playback, so that the reset has something to clear in each.
    rig.editor().scrub(6);
    m.toggleCutControls();
    ASSERT_TRUE(m.showsCutControls());
    rig.editor().togglePlayback();
    m.revertAllEdits();
    // The plan reads duration, trim start, trim end and removed sections, so this is the untouched
    // 12 second recording.
    EXPECT_EQ(rig.editor().plan(), (EditorPlan { 12, 0, 12, {} }));
    EXPECT_FALSE(rig.editor().markedStart() || rig.editor().markedEnd());
    EXPECT_EQ(rig.editor().playhead(), 0);
    EXPECT_FALSE(rig.editor().isPlaying());
    EXPECT_FALSE(m.showsCutControls());

    // Cut mode and a focused field are set up again, so that undo is seen to leave them by itself.
    m.toggleCutControls();
    m.setFocusedTimeField(ViewModel::trimStartField);
    // The reset is itself one step that can be undone: undo brings back the trim start of 3 from
    // before it.
    m.undoEdit();
    EXPECT_EQ(rig.editor().plan().trimStart, 3);
    EXPECT_FALSE(m.showsCutControls());
    EXPECT_FALSE(m.focusedTimeField());
}

TEST(ScreenRecordingGIFEditorViewModel, CutModeAndTheTimeFields)
{
    // 0.015 seconds is too short to cut from. The toggle checks this itself, so calling it
    // directly does not enter cut mode either.
    EditorViewRig tiny({}, 0.015);
    tiny.open();
    EXPECT_FALSE(tiny.model->cutOptionsEnabled());
    tiny.model->toggleCutControls();
    EXPECT_FALSE(tiny.model->showsCutControls());

    EditorViewRig rig;
    rig.open();
    ViewModel& m = *rig.model;
    // Outside cut mode the two time fields stand for the trim points. The text comes back in the
    // field's own form, so 10.5 reads 10.50.
    EXPECT_TRUE(m.commitField(ViewModel::trimEndField, QStringLiteral("10.5")));
    EXPECT_EQ(rig.editor().plan().trimEnd, 10.5);
    EXPECT_EQ(m.fieldText(ViewModel::trimEndField), QStringLiteral("10.50"));
    rig.editor().scrub(8);
    // A field is focused on purpose: entering cut mode changes what the fields mean, so the focus
    // has to be dropped with it.
    m.setFocusedTimeField(ViewModel::trimEndField);
    m.toggleCutControls();
    ASSERT_TRUE(m.showsCutControls());
    EXPECT_FALSE(m.focusedTimeField());
    // In cut mode the same fields read the marks. With the playhead at 8 the proposed section
    // starts at 6.5, while the trim start is still 0.
    EXPECT_EQ(m.fieldValue(ViewModel::trimStartField), 6.5);
    // The commit now goes to the mark, and the next two checks show that the plan's trim start is
    // left alone.
    EXPECT_TRUE(m.commitField(ViewModel::trimStartField, QStringLiteral("4.5")));
    EXPECT_EQ(rig.editor().markedStart(), 4.5);
    EXPECT_EQ(rig.editor().plan().trimStart, 0);
    // Text that is not a time is refused with false, and the mark keeps its last good value, which
    // the field shows again as 4.50.
    EXPECT_FALSE(m.commitField(ViewModel::trimStartField, QStringLiteral("abc")));
    EXPECT_EQ(rig.editor().markedStart(), 4.5);
    EXPECT_EQ(m.fieldText(ViewModel::trimStartField), QStringLiteral("4.50"));
    // A section marked but not yet deleted holds the export back, and the help text says why.
    EXPECT_FALSE(m.exportEnabled());
    EXPECT_EQ(m.exportHelp(), QStringLiteral("Delete the selected section or cancel the cut before exporting."));
    // exportEdit() can be reached without the button, so it has to refuse on its own while a cut
    // is pending.
    m.exportEdit(); // the shortcut's way in
    EXPECT_TRUE(rig.exported.isEmpty());
    // The second toggle cancels the cut: the marks go and nothing is removed, so there is no count
    // of removed sections to read out.
    m.toggleCutControls();
    EXPECT_FALSE(m.showsCutControls());
    EXPECT_FALSE(rig.editor().markedStart());
    EXPECT_EQ(m.cutOptionsAccessibleValue(), QString());
}

TEST(ScreenRecordingGIFEditorViewModel, CutPanelAndRemovedSections)
{
    EditorViewRig rig;
    rig.open();
    ViewModel& m = *rig.model;
    rig.editor().scrub(5);
    m.toggleCutControls();
    // The result text is the kept time if the cut were made: 12 less the 7.8 between 2 and 9.8
    // leaves 4.2.
    rig.editor().setCutSelection(2, 9.8);
    EXPECT_EQ(m.cutResultText(), QStringLiteral("After cut: 00:04.20"));
    EXPECT_TRUE(m.deleteEnabled());
    // Cutting 0 to 12 would leave nothing to export, so the result text turns into an instruction
    // and deletion is off.
    rig.editor().setCutSelection(0, 12);
    EXPECT_EQ(
        m.cutResultText(), QStringLiteral("Select a section inside the kept part that leaves something to export."));
    EXPECT_FALSE(m.deleteEnabled());
    m.deleteSelection(); // refused: stays in cut mode
    EXPECT_TRUE(m.showsCutControls());

    // An accepted deletion leaves cut mode, which is why each further cut below begins with
    // another toggle.
    rig.editor().setCutSelection(1.5, 3.25);
    m.deleteSelection();
    EXPECT_FALSE(m.showsCutControls());
    EXPECT_EQ(rig.editor().plan().removedRanges.size(), 1);
    m.toggleCutControls();
    rig.editor().setCutSelection(2, 3); // inside the removed one: removes no kept time
    EXPECT_FALSE(m.deleteEnabled());
    // 3 to 4 overlaps the removed 1.5 to 3.25. The two join into one section, 1.5 to 4, so the
    // count stays at 1.
    rig.editor().setCutSelection(3, 4); // merges
    m.deleteSelection();
    EXPECT_EQ(rig.editor().plan().removedRanges.size(), 1);
    m.toggleCutControls();
    // 6 to 7 touches no other section, so it becomes a second entry in the list.
    rig.editor().setCutSelection(6, 7);
    m.deleteSelection();
    EXPECT_EQ(m.removedSectionTitles(),
        (QStringList {
            QStringLiteral("Restore 00:01.50 \u2013 00:04.00"), QStringLiteral("Restore 00:06.00 \u2013 00:07.00") }));
    EXPECT_EQ(m.cutOptionsAccessibleValue(), QStringLiteral("Removed sections: 2"));
    // Entered again so that restoring a section is seen to leave cut mode as well.
    m.toggleCutControls();
    m.restoreSection(6, 7);
    EXPECT_FALSE(m.showsCutControls());
    // Sections are restored by their merged bounds: 1.5 to 4 is the joined section, not either of
    // the cuts that made it.
    m.restoreSection(1.5, 4);
    EXPECT_TRUE(rig.editor().plan().removedRanges.isEmpty());
}

TEST(ScreenRecordingGIFEditorViewModel, ExportAndCancelStopFirst)
{
    EditorViewRig loading;
    // Holds back the summary so that the loading state can be looked at. Until it resolves the
    // export is off, but the warning stays hidden, as nothing is known yet about what is kept.
    Promise<> gate;
    loading.media->summaryGates.push_back(gate);
    loading.model->appeared();
    EXPECT_FALSE(loading.model->exportEnabled());
    EXPECT_FALSE(loading.model->showsEmptySelectionWarning());
    gate.resolve();
    ASSERT_TRUE(waitUntil([&] { return !loading.editor().isLoading(); }));
    EXPECT_TRUE(loading.model->exportEnabled());

    // A failed load also ends loading. Export stays off, and the empty selection warning is not
    // shown for it, since the edit is not the cause.
    EditorViewRig failed;
    failed.media->summaryFailures[editorViewRecording] = QStringLiteral("broken");
    failed.open();
    EXPECT_FALSE(failed.model->exportEnabled());
    EXPECT_FALSE(failed.model->showsEmptySelectionWarning());

    // The trim keeps 2 to 4 and the one removed section covers exactly that, so no time is left.
    // Unlike a pending cut, this leaves the help text at plain "Export"; the warning carries the
    // reason.
    EditorViewRig empty(editorInputs(30, ScreenRecordingFormat::mp4, EditorPlan { 12, 2, 4, { { 2, 4 } } }));
    empty.open();
    EXPECT_TRUE(empty.model->showsEmptySelectionWarning());
    EXPECT_FALSE(empty.model->exportEnabled());
    EXPECT_EQ(empty.model->exportHelp(), QStringLiteral("Export"));
    EXPECT_FALSE(empty.model->playEnabled());

    QList<EditorPlan> exported;
    // Optional so that a callback that never ran is told apart from one that found no item: an
    // empty optional does not equal false, and the check fails.
    std::optional<bool> itemAtExport;
    std::optional<bool> itemAtCancel;
    ViewModel::Inputs inputs;
    FakeScreenRecordingEditorMedia* media = nullptr;
    // Looks at the media from inside the callback, since checking after exportEdit() returned
    // could not show that the item was let go before the host heard of it.
    inputs.onExport = [&](const EditorPlan& plan) {
        itemAtExport = media->hasItem();
        exported << plan;
    };
    inputs.onCancel = [&] { itemAtCancel = media->hasItem(); };
    EditorViewRig live(inputs);
    // The callbacks captured `media` by reference, so setting it here, before anything is exported
    // or cancelled, is early enough.
    media = live.media;
    live.open();
    live.editor().setTrimEnd(9);
    live.editor().togglePlayback();
    live.model->exportEdit();
    ASSERT_EQ(exported.size(), 1);
    EXPECT_EQ(exported.first(), (EditorPlan { 12, 0, 9, {} }));
    EXPECT_EQ(itemAtExport, false);
    live.model->cancelEditing();
    EXPECT_EQ(itemAtCancel, false);
}

TEST(ScreenRecordingGIFEditorView, ArrangementsFollowTheWidth)
{
    using View = ScreenRecordingGIFEditorView;
    // The three parts need 160 + 90 + 90 = 340. They fit in 500; in 300 only the two of 90 fit
    // side by side, so the first goes above them; in 150 not even those 180 fit, and they are
    // stacked.
    EXPECT_EQ(View::actionArrangementFor(500, 160, 90, 90), View::ActionArrangement::row);
    EXPECT_EQ(View::actionArrangementFor(300, 160, 90, 90), View::ActionArrangement::revealAboveRow);
    EXPECT_EQ(View::actionArrangementFor(150, 160, 90, 90), View::ActionArrangement::revealAboveColumn);

    auto fake = std::make_unique<FakeScreenRecordingEditorMedia>();
    fake->completeSeeksAtOnce = true;
    FakeScreenRecordingEditorMedia* media = fake.get();
    int cancels = 0;
    ViewModel::Inputs inputs;
    inputs.url = QUrl::fromLocalFile(editorViewRecording);
    inputs.onCancel = [&] {
        EXPECT_FALSE(media->hasItem());
        ++cancels;
    };
    View view(inputs, std::make_unique<ScreenRecordingGIFEditorPlayer>(std::move(fake)));
    view.resize(900, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // The test never calls appeared(); showing the view is what starts the load.
    ASSERT_TRUE(waitUntil([&] { return !view.model().editor().isLoading(); }));
    EXPECT_EQ(view.actionArrangement(), View::ActionArrangement::row);
    EXPECT_EQ(view.playbackArrangement(), View::PlaybackArrangement::wide);
    EXPECT_EQ(view.timeline()->logic().inputs().duration, 12);
    for (const char* name : { "screenRecording.gifEditor.undo", "screenRecording.gifEditor.reset",
             "screenRecording.gifEditor.play", "screenRecording.gifEditor.cutOptions",
             "screenRecording.gifEditor.export", "screenRecording.gifEditor.trimStartTime" })
        EXPECT_TRUE(view.findChild<QWidget*>(QLatin1String(name))) << name;
    view.resize(380, 700);
    // The arrangement follows from the resize and layout events, so these are handled before it is
    // read.
    QCoreApplication::processEvents();
    EXPECT_EQ(view.actionArrangement(), View::ActionArrangement::revealAboveRow);
    EXPECT_EQ(view.playbackArrangement(), View::PlaybackArrangement::narrow);
    std::printf("narrow view: %d wide\n", view.width());

    // A typed time goes in on Return; junk shows the value again.
    auto* start = view.findChild<QLineEdit*>(ViewModel::trimStartField);
    start->setFocus();
    // Selects the old time so that the typed keys replace it instead of being added to it.
    start->selectAll();
    QTest::keyClicks(start, QStringLiteral("2.5"));
    QTest::keyClick(start, Qt::Key_Return);
    EXPECT_EQ(view.model().editor().plan().trimStart, 2.5);
    start->selectAll();
    QTest::keyClicks(start, QStringLiteral("abc"));
    QTest::keyClick(start, Qt::Key_Return);
    EXPECT_EQ(start->text(), QStringLiteral("2.50"));

    view.activateWindow();
    // Escape goes to the view and not to the field edited last. It has to cancel once, with the
    // media item already released, as the callback checks.
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
}

// In cut mode each time typed and committed with Return is the mark used,
// whichever field comes first and however the focus moves on to the other.
TEST(ScreenRecordingGIFEditorView, TypedCutTimesAreTheMarksTheCutUses)
{
    const struct {
        const char* name;
        const char* firstField;
        const char* firstValue;
        const char* secondField;
        const char* secondValue;
        bool byTab;
        ScreenRecordingEditRange cut;
    } cases[] = {
        { "start then end, by click", "screenRecording.gifEditor.trimStartTime", "1.5",
            "screenRecording.gifEditor.trimEndTime", "8", false, { 1.5, 8 } },
        { "end then start, by click", "screenRecording.gifEditor.trimEndTime", "8",
            "screenRecording.gifEditor.trimStartTime", "5", false, { 5, 8 } },
        { "start then end, by Tab", "screenRecording.gifEditor.trimStartTime", "2.5",
            "screenRecording.gifEditor.trimEndTime", "9", true, { 2.5, 9 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto fake = std::make_unique<FakeScreenRecordingEditorMedia>();
        fake->completeSeeksAtOnce = true;
        fake->summaries[editorViewRecording] = { 12, true };
        ViewModel::Inputs inputs;
        inputs.url = QUrl::fromLocalFile(editorViewRecording);
        inputs.onCancel = [] {};
        ScreenRecordingGIFEditorView view(inputs, std::make_unique<ScreenRecordingGIFEditorPlayer>(std::move(fake)));
        view.resize(900, 700);
        view.show();
        view.activateWindow();
        // Waits for the window to be active, not just exposed: keyboard focus, on which the clicks
        // and Tab below depend, needs an active window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
        ASSERT_TRUE(waitUntil([&] { return !view.model().editor().isLoading(); }));
        auto* cutOptions = view.findChild<QWidget*>(QStringLiteral("screenRecording.gifEditor.cutOptions"));
        QTest::mouseClick(cutOptions, Qt::LeftButton);
        ASSERT_TRUE(view.model().showsCutControls());

        auto* first = view.findChild<QLineEdit*>(QLatin1String(c.firstField));
        auto* second = view.findChild<QLineEdit*>(QLatin1String(c.secondField));
        QTest::mouseClick(first, Qt::LeftButton);
        ASSERT_TRUE(first->hasFocus());
        first->selectAll();
        QTest::keyClicks(first, QLatin1String(c.firstValue));
        QTest::keyClick(first, Qt::Key_Return);
        // Leaving the first field is the delicate moment, as the focus change must neither undo
        // nor overwrite the time just committed there. Click and Tab are different ways for that
        // change to come about, so both are tried.
        if (c.byTab)
            QTest::keyClick(first, Qt::Key_Tab);
        else
            QTest::mouseClick(second, Qt::LeftButton);
        ASSERT_TRUE(second->hasFocus());
        // The model follows the widgets' real focus and names the field by its object name.
        EXPECT_EQ(view.model().focusedTimeField(), QLatin1String(c.secondField));
        second->selectAll();
        QTest::keyClicks(second, QLatin1String(c.secondValue));
        QTest::keyClick(second, Qt::Key_Return);
        // Both marks are read only after the second commit, so a second commit that moves the
        // first mark is caught too.
        EXPECT_EQ(view.model().editor().markedStart(), c.cut.start);
        EXPECT_EQ(view.model().editor().markedEnd(), c.cut.end);

        QTest::mouseClick(view.findChild<QWidget*>(QStringLiteral("screenRecording.gifEditor.remove")), Qt::LeftButton);
        // The removed section has to be exactly the typed times, such as 1.5 to 8 in the first
        // case, with no other section beside it.
        EXPECT_EQ(view.model().editor().plan().removedRanges, QList<ScreenRecordingEditRange> { c.cut });
        EXPECT_FALSE(view.model().showsCutControls());
    }
}

// Gathers, in `view`'s coordinates, what its widgets repaint.
class EditorViewPaintRecorder : public QObject {
public:
    // Keeps references only, so the view and the region have to outlive the recorder.
    EditorViewPaintRecorder(QWidget& view, QRegion& painted)
        : m_view(view)
        , m_painted(painted)
    {
    }
    // Meant to be installed on the application, where it sees the events of every widget; paints
    // outside `m_view` are left out. Each region comes in the painted widget's own coordinates and
    // is moved into the view's, so that regions of different children can be joined.
    // isAncestorOf() is false for the widget itself, hence the separate test for the view.
    bool eventFilter(QObject* target, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(target);
        if (event->type() == QEvent::Paint && widget && (widget == &m_view || m_view.isAncestorOf(widget)))
            m_painted += static_cast<QPaintEvent*>(event)->region().translated(widget->mapTo(&m_view, QPoint()));
        // Lets the event go on to its widget; true would swallow the paint.
        return false;
    }

private:
    QWidget& m_view;
    QRegion& m_painted;
};

// A playback tick moves the playhead: only the position text and the
// timeline's playhead strips show anything new, so nothing else repaints.
TEST(ScreenRecordingGIFEditorView, PlaybackTicksRepaintOnlyThePositionAndThePlayhead)
{
    auto fake = std::make_unique<FakeScreenRecordingEditorMedia>();
    fake->completeSeeksAtOnce = true;
    FakeScreenRecordingEditorMedia* media = fake.get();
    ViewModel::Inputs inputs;
    inputs.url = QUrl::fromLocalFile(editorViewRecording);
    ScreenRecordingGIFEditorView view(inputs, std::make_unique<ScreenRecordingGIFEditorPlayer>(std::move(fake)));
    view.resize(900, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ScreenRecordingGIFEditorPlayer& editor = view.model().editor();
    ASSERT_TRUE(waitUntil([&] { return !editor.isLoading(); }));
    editor.togglePlayback();
    ASSERT_TRUE(editor.isPlaying());
    // Starting playback repaints more than a tick does. This first tick and the event pass let
    // those paints finish before the recorder is installed.
    media->playTo(1);
    QCoreApplication::processEvents();

    QRegion painted;
    EditorViewPaintRecorder recorder(view, painted);
    qApp->installEventFilter(&recorder);
    // Finds the position by the text it should show, so it gives a rectangle only if a label has
    // the new time already. An empty one means that the label was not updated.
    const auto position = [&] {
        for (QLabel* label : view.findChildren<QLabel*>())
            if (label->text() == view.model().positionText())
                return QRect(label->mapTo(&view, QPoint()), label->size());
        return QRect();
    };
    ScreenRecordingTimelineView* timeline = view.timeline();
    // Two small steps, as in playback, then a jump that sets the old and new playhead strips well
    // apart.
    for (double t : { 1.05, 1.1, 4.0 }) {
        const double from = timeline->logic().xPosition(editor.playhead());
        media->playTo(t);
        const double to = timeline->logic().xPosition(editor.playhead());
        // Cleared just before the event pass, which is when queued updates are painted, so each
        // tick is judged alone.
        painted = QRegion();
        QCoreApplication::processEvents();
        const QPoint origin = timeline->mapTo(&view, QPoint());
        // The playhead has to be erased where it was and drawn where it is, so a strip 16 wide is
        // allowed at both places. For x = 100.6 that is the 16 columns from 92 on, counted from
        // the timeline's left edge.
        QRegion allowed = position();
        for (double x : { from, to })
            allowed += QRect(origin.x() + int(x) - 8, origin.y(), 16, timeline->height());
        // Without this a view that painted nothing would pass the check for paints outside the
        // allowed region.
        EXPECT_FALSE(painted.isEmpty()) << t;
        EXPECT_FALSE(position().isEmpty()) << t << ": the position shows " << view.model().positionText().toStdString();
        EXPECT_EQ(timeline->logic().inputs().playhead, editor.playhead()) << t;
        EXPECT_TRUE((painted - allowed).isEmpty())
            << t << ": painted outside, within " << (painted - allowed).boundingRect().x() << ","
            << (painted - allowed).boundingRect().y() << " " << (painted - allowed).boundingRect().width() << "x"
            << (painted - allowed).boundingRect().height();
    }
    qApp->removeEventFilter(&recorder);
}

TEST(ScreenRecordingGIFEditorPanel, SizesCloseProtocolAndDismiss)
{
    // The height is the available one less 64, so 700 gives 636, and it stops at 800, so 1080
    // gives 800 and not 1016. The width is 900 on both screens.
    EXPECT_EQ(ScreenRecordingGIFEditorPanel::contentSizeFor(QSize(1000, 700)), QSize(900, 636));
    EXPECT_EQ(ScreenRecordingGIFEditorPanel::contentSizeFor(QSize(1920, 1080)), QSize(900, 800));

    // `closes` is captured by reference and has to outlive the panel. `media` is pointed at the
    // new panel's fake, so after a second call it no longer speaks of the first panel.
    const auto makePanel = [](int& closes, FakeScreenRecordingEditorMedia*& media) {
        auto fake = std::make_unique<FakeScreenRecordingEditorMedia>();
        fake->completeSeeksAtOnce = true;
        media = fake.get();
        ScreenRecordingReviewEditorHost::Review request;
        request.url = QUrl::fromLocalFile(editorViewRecording);
        request.onClose = [&closes] { ++closes; };
        return std::make_unique<ScreenRecordingGIFEditorPanel>(
            std::move(request), std::make_unique<ScreenRecordingGIFEditorPlayer>(std::move(fake)));
    };
    int closes = 0;
    FakeScreenRecordingEditorMedia* media = nullptr;
    auto panel = makePanel(closes, media);
    EXPECT_EQ(panel->objectName(), QStringLiteral("corvane.screen-recording.gif-editor"));
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Review and edit"));
    EXPECT_EQ(panel->minimumSize(), QSize(720, 560));
    panel->present();
    ASSERT_TRUE(waitUntil([&] { return media->hasItem(); }));
    panel->close();
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(media->hasItem());
    // Closing must not delete the panel, as it is presented again right below.
    EXPECT_FALSE(panel->testAttribute(Qt::WA_DeleteOnClose));
    panel->present();
    ASSERT_TRUE(waitUntil([&] { return media->hasItem(); }));
    panel->close();
    // The second close releases the media again but does not report: onClose is called once in the
    // panel's life, even when it is presented anew.
    EXPECT_EQ(closes, 1);

    int dismissedCloses = 0;
    auto dismissed = makePanel(dismissedCloses, media);
    dismissed->present();
    ASSERT_TRUE(waitUntil([&] { return media->hasItem(); }));
    // Dismissing is the host's way to close: the panel hides and releases its media as with
    // close(), but onClose is not called.
    dismissed->dismiss();
    EXPECT_FALSE(dismissed->isVisible());
    EXPECT_FALSE(media->hasItem());
    EXPECT_EQ(dismissedCloses, 0);

    // A dismiss from inside the user's close closes nothing again.
    int nested = 0;
    // onClose is made before the panel it acts on, so it reaches the panel through this pointer,
    // set before close() can call it.
    ScreenRecordingGIFEditorPanel* inner = nullptr;
    ScreenRecordingReviewEditorHost::Review request;
    request.url = QUrl::fromLocalFile(editorViewRecording);
    request.onClose = [&] {
        ++nested;
        inner->dismiss();
    };
    auto fake = std::make_unique<FakeScreenRecordingEditorMedia>();
    ScreenRecordingGIFEditorPanel closing(
        std::move(request), std::make_unique<ScreenRecordingGIFEditorPlayer>(std::move(fake)));
    inner = &closing;
    closing.present();
    closing.close();
    EXPECT_EQ(nested, 1);
    EXPECT_FALSE(closing.isVisible());
}

TEST(ScreenRecordingEditorButtonStyle, LooksByKindAndState)
{
    const ScreenRecordingEditorButtonStyle primary { true };
    const ScreenRecordingEditorButtonStyle quiet { false };
    EXPECT_EQ(primary.fill(true), QColor(Qt::white));
    // QColor stores alpha as a whole number, so 0.04 does not read back exactly; hence the
    // tolerance.
    EXPECT_NEAR(quiet.fill(false).alphaF(), 0.04, 0.005);
    EXPECT_NEAR(quiet.fill(true).alphaF(), 0.10, 0.005);
    EXPECT_EQ(primary.opacity(false), 0.42);
    EXPECT_EQ(quiet.opacity(true), 1.0);
    ScreenRecordingEditorButton button(QStringLiteral("Cut section"), false);
    EXPECT_EQ(button.sizeHint().height(), 40);
    button.setAccessibleValue(QStringLiteral("Removed sections: 2"));
    int clicks = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&] { ++clicks; });
    QAccessibleInterface* readable = QAccessible::queryAccessibleInterface(&button);
    ASSERT_TRUE(readable);
    EXPECT_EQ(readable->text(QAccessible::Name), QStringLiteral("Cut section"));
    EXPECT_EQ(readable->text(QAccessible::Value), QStringLiteral("Removed sections: 2"));
    // Pressing through the accessibility interface has to give the same clicked signal as the
    // mouse, and before doAction() returns, since the count is read at once.
    readable->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicks, 1);

    // The video surface takes a new sink only when it differs.
    ScreenRecordingGIFEditorVideoView video;
    QVideoSink first;
    QVideoSink second;
    video.setSink(&first);
    // The repeat is not counted: three calls, two changes.
    video.setSink(&first);
    video.setSink(&second);
    EXPECT_EQ(video.sinkChanges(), 2);
    // 1920 by 1080 scaled to a width of 400 is 225 high, and the 175 left over is split into bars
    // of 87.5 above and below.
    EXPECT_EQ(ScreenRecordingGIFEditorVideoView::fittedRect(QSizeF(1920, 1080), QRectF(0, 0, 400, 400)),
        QRectF(0, 87.5, 400, 225));
}

// Pictures are made ready off the main thread: the view shows the newest one
// at its own size, and one its old sink sent late is not shown.
TEST(ScreenRecordingGIFEditorVideoView, ShowsTheNewestPictureAtItsSize)
{
    const auto pictureOf = [](QColor colour) {
        QVideoFrame frame(QVideoFrameFormat(QSize(1920, 1080), QVideoFrameFormat::Format_BGRA8888));
        // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda has to
        // return a frame.
        EXPECT_TRUE(frame.map(QVideoFrame::WriteOnly));
        // The image is a wrapper round the frame's mapped memory, so fill() writes the frame
        // itself; it has to happen between map() and unmap(). The stride is taken from the frame,
        // as its rows may be padded.
        QImage(frame.bits(0), 1920, 1080, frame.bytesPerLine(0), QImage::Format_ARGB32).fill(colour);
        frame.unmap();
        return frame;
    };
    ScreenRecordingGIFEditorVideoView video;
    video.resize(400, 400);
    QVideoSink first;
    QVideoSink second;
    video.setSink(&first);
    int shown = 0;
    QObject::connect(&video, &ScreenRecordingGIFEditorVideoView::frameShown, [&] { ++shown; });
    // The three frames are sent with no event pass between them, so the later ones arrive while
    // the first is still being prepared.
    for (QColor colour : { QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue) })
        first.setVideoFrame(pictureOf(colour));
    ASSERT_TRUE(waitUntil([&] { return video.currentImage().pixelColor(10, 10) == QColor(Qt::blue); }, 3000));
    EXPECT_LE(shown, 2); // the green one waited behind the red and was replaced
    // Measured in device independent units, so the check does not depend on the screen's scale.
    EXPECT_EQ(video.currentImage().deviceIndependentSize(), QSizeF(400, 225));

    // A resize shows the same picture again at the new size, every time.
    video.show();
    // No new frame is sent, so the view has to keep the last one to scale it again. At 800 the
    // height of 400 is the limit and the picture is 711 by 400; at 200 the width is, and 112.5
    // rounds to 113.
    for (const int width : { 800, 200 }) {
        video.resize(width, 400);
        const QSize fitted
            = ScreenRecordingGIFEditorVideoView::fittedRect(QSizeF(1920, 1080), QRectF(video.rect())).size().toSize();
        EXPECT_TRUE(waitUntil([&] { return video.currentImage().size() == fitted; }, 3000))
            << width << " " << video.currentImage().width();
        EXPECT_EQ(video.currentImage().pixelColor(10, 10), QColor(Qt::blue));
    }

    // Drawn with rounded corners on black, whether the picture reaches the
    // corners or leaves bars, and at once after a resize, before its new
    // picture is made.
    for (const QSize size : { QSize(320, 180), QSize(400, 400), QSize(500, 180) }) {
        video.resize(size);
        // Grabbed before any event pass, so the picture for the new size has not been delivered
        // and the old one has to be drawn in the new place.
        const QImage shown = video.grab().toImage();
        const QRectF exact = ScreenRecordingGIFEditorVideoView::fittedRect(QSizeF(1920, 1080), QRectF(video.rect()));
        // Rounded outwards to whole pixels: for 400 by 400 the picture covers 87.5 to 312.5, so
        // the top here is 87 and that row is only half covered.
        const QRect fitted = exact.toAlignedRect();
        EXPECT_EQ(shown.pixelColor(fitted.center()), QColor(Qt::blue)) << size.width();
        EXPECT_NE(shown.pixelColor(1, 1), QColor(Qt::blue)) << size.width();
        EXPECT_NE(shown.pixelColor(size.width() - 2, size.height() - 2), QColor(Qt::blue)) << size.width();
        EXPECT_TRUE(waitUntil([&] { return video.currentImage().size() == exact.size().toSize(); }, 3000))
            << size.width();
        const QImage settled = video.grab().toImage();
        EXPECT_EQ(settled.pixelColor(fitted.center()), QColor(Qt::blue)) << size.width();
        // One row below the top edge, where the picture covers whole pixels, and 16 in from the
        // left, past the curve of the corner. The edge is checked only now that the picture has
        // its final size.
        EXPECT_EQ(settled.pixelColor(fitted.left() + 16, fitted.top() + 1), QColor(Qt::blue)) << size.width();
        EXPECT_NE(settled.pixelColor(1, 1), QColor(Qt::blue)) << size.width();
        EXPECT_NE(settled.pixelColor(size.width() - 2, size.height() - 2), QColor(Qt::blue)) << size.width();
        // Only the 400 by 400 case has a bar above; its middle, at 200 across and 43 down, has to
        // be black.
        if (fitted.top() > 0) {
            EXPECT_EQ(settled.pixelColor(size.width() / 2, fitted.top() / 2), QColor(Qt::black)) << size.width();
        }
    }

    // The red frame is handed over just before the sink is changed, so its picture can be finished
    // only after the view has moved on.
    first.setVideoFrame(pictureOf(Qt::red));
    video.setSink(&second);
    EXPECT_TRUE(video.currentImage().isNull());
    // Gives the late red picture time to arrive; the view has to stay empty all the same.
    QTest::qWait(100);
    EXPECT_TRUE(video.currentImage().isNull());
    // Shows that the view still works after the change, so that it was not empty merely for having
    // stopped.
    second.setVideoFrame(pictureOf(Qt::green));
    EXPECT_TRUE(waitUntil([&] { return video.currentImage().pixelColor(10, 10) == QColor(Qt::green); }, 3000));
}

// The window on a real recording, saved for looking at. Menus show on a real
// screen only (run under xvfb-run with -platform xcb).
TEST(ScreenRecordingGIFEditorGallery, WindowStates)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("capture.mp4"));
    // 120 frames at 30 a second make 4 seconds; the trims, cuts and scrubs below all lie within
    // that.
    ColourVideoSpec spec { .width = 640, .height = 360, .fps = 30, .frames = 120, .toneHz = 330 };
    spec.picture = [](int frame) {
        QImage image(640, 360, QImage::Format_RGB888);
        image.fill(QColor(246, 247, 249));
        QPainter p(&image);
        p.fillRect(QRect(0, 0, 640, 36), QColor(52, 56, 64));
        p.fillRect(QRect(24, 60, 180, 270), QColor(225, 229, 236));
        p.setPen(QColor(40, 44, 52));
        p.setFont(QFont(QStringLiteral("Sans"), 18, QFont::Bold));
        p.drawText(QRect(230, 64, 400, 40), QStringLiteral("Quarterly planning notes"));
        p.setFont(QFont(QStringLiteral("Sans"), 12));
        for (int line = 0; line < 7; ++line)
            p.drawText(QRect(230, 116 + line * 28, 380, 24),
                QStringLiteral("• Item %1 of the agenda, reviewed at %2 s").arg(line + 1).arg(frame / 30.0, 0, 'f', 1));
        p.setBrush(QColor(64, 120, 240));
        p.setPen(Qt::NoPen);
        // The dot moves 3 pixels a frame, so frames can be told apart: frame 100 has it at 230 +
        // 300 = 530.
        p.drawEllipse(QPointF(230 + frame * 3 % 380, 320), 9, 9);
        return image;
    };
    ASSERT_TRUE(writeColourVideo(path, spec));
    // Unlike the recording in the temporary directory, these pictures stay after the test.
    const QString folder = qEnvironmentVariable("CORVANE_GALLERY_DIR", QDir::temp().filePath("corvane-gallery"));
    QDir().mkpath(folder);
    const bool onScreen = QGuiApplication::platformName() != QLatin1String("offscreen");
    const auto save = [&](QWidget& window, const QString& name) {
        QTest::qWait(150);
        // A menu is a window of its own, so grabbing the editor window would miss it. On a real
        // screen the whole screen is taken instead.
        const QImage image
            = onScreen ? QGuiApplication::primaryScreen()->grabWindow(0).toImage() : window.grab().toImage();
        EXPECT_TRUE(image.save(QDir(folder).filePath(QStringLiteral("screen-recording-editor-%1.png").arg(name))));
    };
    const auto openMenuAndSave = [&](QWidget& window, QToolButton* button, const QString& name) {
        // showMenu() does not return until the menu is closed, so the picture and the closing are
        // set up first and run inside the menu's own event loop. That also keeps the captured
        // references good when the timer fires.
        QTimer::singleShot(300, [&] {
            save(window, name);
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
        });
        button->showMenu();
    };

    ScreenRecordingReviewEditorHost::Review request;
    request.url = QUrl::fromLocalFile(path);
    request.framesPerSecond = 30;
    // Does nothing, but has to be set: without a format callback the model would ignore the switch
    // to GIF below.
    request.onFormatChange = [](ScreenRecordingFormat) {};
    // Given no player, so the panel makes its own on real media. The request is copied because the
    // broken recording at the end uses it again.
    ScreenRecordingGIFEditorPanel panel(request);
    panel.present();
    ScreenRecordingGIFEditorPlayer& editor = panel.view()->model().editor();
    ASSERT_TRUE(waitUntil([&] { return !editor.isLoading(); }));
    ASSERT_FALSE(editor.errorMessage());
    // The result is not checked, here or in the next wait: thumbnails and the first picture make
    // the saved image fuller, but a slow machine should not fail for them.
    waitUntil([&] {
        const auto& frames = editor.timelineFrames();
        return !frames.isEmpty() && frames.last().image.has_value();
    });
    waitUntil([&] { return !panel.view()->videoView()->currentImage().isNull(); }, 3000);
    editor.setTrimStart(0.3);
    editor.setTrimEnd(3.7);
    editor.scrub(1.2);
    save(panel, QStringLiteral("mp4"));

    panel.view()->model().selectFormat(ScreenRecordingFormat::gif);
    QCoreApplication::processEvents();
    openMenuAndSave(panel, panel.view()->findChild<QToolButton*>(QStringLiteral("screenRecording.gifEditor.gifSize")),
        QStringLiteral("gif-size"));

    editor.scrub(2.0);
    panel.view()->model().toggleCutControls();
    QCoreApplication::processEvents();
    save(panel, QStringLiteral("cut"));

    // Cut mode is still on from the picture before, so this sets the marks for the first deletion;
    // the second one has to enter it again.
    editor.setCutSelection(0.8, 1.3);
    panel.view()->model().deleteSelection();
    panel.view()->model().toggleCutControls();
    editor.setCutSelection(2.4, 2.9);
    panel.view()->model().deleteSelection();
    QCoreApplication::processEvents();
    openMenuAndSave(panel,
        panel.view()->findChild<QToolButton*>(QStringLiteral("screenRecording.gifEditor.removedSections")),
        QStringLiteral("removed"));

    panel.resize(720, 640);
    // The panel is never narrower than 720, so the view inside is resized by itself and grabbed
    // alone.
    panel.view()->resize(380, 640); // the bar as a narrow window lays it out
    QCoreApplication::processEvents();
    QImage narrow = panel.view()->grab().toImage();
    EXPECT_TRUE(narrow.save(QDir(folder).filePath(QStringLiteral("screen-recording-editor-narrow.png"))));
    panel.dismiss();

    // Cuts the file to a third of its length so that it no longer loads. This comes after
    // dismiss(), when the first panel has let go of it.
    QFile::resize(path, QFileInfo(path).size() / 3);
    ScreenRecordingGIFEditorPanel broken(request);
    broken.present();
    // Only the end of loading is asserted; how the error looks is left to the saved picture.
    ASSERT_TRUE(waitUntil([&] { return !broken.view()->model().editor().isLoading(); }));
    save(broken, QStringLiteral("error"));
    broken.dismiss();
}

} // namespace
} // namespace corvane::test
