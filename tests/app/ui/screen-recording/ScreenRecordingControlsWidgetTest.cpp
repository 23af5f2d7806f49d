/*
 * Drives the real island, its permission guide and its panel as widgets inside the test process. A
 * view carries state, bindings and actions into a widget, `apply` refreshes that widget in place,
 * and the tests then find children by object name and click them or send keys. Closures in the
 * view record what was called, so both the calls and their order can be compared. The panel tests
 * add the window around the island: its flags, its place beside the area and its size.
 */
#include "app/ui/screen-recording/ScreenRecordingControlsPanel.h"
#include "app/ui/screen-recording/ScreenRecordingControlsWidget.h"
#include "app/ui/screen-recording/ScreenRecordingIslandButton.h"
#include "app/ui/screen-recording/ScreenRecordingPermissionGuide.h"

#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using WidgetPhase = ScreenAreaRecordingCoordinator::Phase;
using IslandLook = ScreenRecordingIslandButton::Look;

// A complete island whose closures write what was called into `calls`.
ScreenRecordingControlsView controlsWidgetView(WidgetPhase phase, QStringList* calls = nullptr)
{
    // The bindings are left unset; tests that need a switch or picker to read or write something
    // add their own.
    ScreenRecordingControlsView view;
    view.state.phase = phase;
    view.state.format = ScreenRecordingFormat::mp4;
    view.state.framesPerSecond = 30;
    view.state.shortcut = QStringLiteral("⌃⇧R");
    view.state.regionSize = QStringLiteral("1280 × 720");
    // Makes one recording closure per name. The list pointer and the name are captured by value
    // because the closures outlive this function; the list itself belongs to the caller and must
    // outlive the island. Without a list the action is still present, which keeps its button
    // shown, but records nothing.
    auto log = [calls](const char* name) {
        return [calls, name] {
            if (calls)
                *calls << QString::fromLatin1(name);
        };
    };
    ScreenRecordingControlsActions& a = view.actions;
    a.record = log("record");
    a.stop = log("stop");
    a.cancel = log("cancel");
    a.selectAgain = log("selectAgain");
    a.copyAgain = log("copyAgain");
    a.preview = log("preview");
    a.showInFinder = log("showInFinder");
    a.dismiss = log("dismiss");
    a.openScreenSettings = log("openScreenSettings");
    a.openMicrophoneSettings = log("openMicrophoneSettings");
    a.checkPermissionAndContinue = log("checkPermissionAndContinue");
    a.recordWithoutMicrophone = log("recordWithoutMicrophone");
    a.editRecording = log("editRecording");
    a.save = log("save");
    return view;
}

// Finds a child by object name and type, or returns null when either does not match. `page` limits
// the search to one named part of the island, because `findChild` gives back a single match and
// says nothing of others with the same name. An unknown page also gives null.
template<typename T> T* controlsChild(const QWidget& root, const char* name, const char* page = nullptr)
{
    const QWidget* scope = page ? root.findChild<QWidget*>(QString::fromLatin1(page)) : &root;
    return scope ? scope->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

// `isVisibleTo` asks whether the widget would be seen if the root were shown, so this works on an
// island that was never opened. A null widget counts as not shown.
bool controlsShownIn(const QWidget* widget, const QWidget& root) { return widget && widget->isVisibleTo(&root); }

TEST(ScreenRecordingControlsWidgetTest, ApplyUpdatesTheSameWidgetsAndKeepsFocusAndAnOpenMenu)
{
    QStringList calls;
    ScreenRecordingControlsWidget island(controlsWidgetView(WidgetPhase::selecting, &calls));
    island.show();
    // A snapshot of the pointers, compared again near the end: a child that was rebuilt, added,
    // removed or reordered makes the lists differ.
    const QList<QWidget*> before = island.findChildren<QWidget*>();
    auto* rate = controlsChild<QComboBox>(island, "screenRecording.framesPerSecond");
    ASSERT_TRUE(rate);
    // Keyboard focus belongs to the active window, so the window is activated before the picker
    // asks for it.
    QApplication::setActiveWindow(&island);
    rate->setFocus();

    // Refreshes of the same phase keep the keyboard where it is.
    for (const int fps : { 24, 60, 30 }) {
        // Both a picker value and a label text change here, so the refresh has real work to do: 24
        // gives `1024 × 720`, 60 gives `1060 × 720`.
        ScreenRecordingControlsView refreshed = controlsWidgetView(WidgetPhase::selecting, &calls);
        refreshed.state.framesPerSecond = fps;
        refreshed.state.regionSize = QStringLiteral("%1 × 720").arg(1000 + fps);
        island.apply(refreshed);
    }
    EXPECT_EQ(island.focusWidget(), rate);

    // Every phase in turn and back: no widget is made or destroyed.
    for (const WidgetPhase phase : { WidgetPhase::preparing, WidgetPhase::recording, WidgetPhase::finishing,
             WidgetPhase::copied, WidgetPhase::failed, WidgetPhase::idle, WidgetPhase::selecting }) {
        ScreenRecordingControlsView view = controlsWidgetView(phase, &calls);
        // The start matters to the recording phase and the last recording to copied and failed;
        // the other phases get them too, to keep the loop plain.
        view.state.startedAt = QDateTime::currentDateTime();
        view.state.hasLastRecording = true;
        island.apply(view);
    }
    ScreenRecordingControlsView again = controlsWidgetView(WidgetPhase::selecting, &calls);
    // Turning camera and microphone on and then off again brings their extra options in and out,
    // which must happen by showing and hiding.
    again.state.cameraEnabled = true;
    again.state.microphoneEnabled = true;
    island.apply(again);
    island.apply(controlsWidgetView(WidgetPhase::selecting, &calls));
    EXPECT_EQ(island.findChildren<QWidget*>(), before);
    EXPECT_EQ(controlsChild<QComboBox>(island, "screenRecording.framesPerSecond"), rate);

    // An open menu stays open through a refresh.
    ScreenRecordingControlsView copied = controlsWidgetView(WidgetPhase::copied, &calls);
    copied.state.hasLastRecording = true;
    island.apply(copied);
    auto* more = controlsChild<QToolButton>(island, "screenRecording.more");
    ASSERT_TRUE(more && more->menu());
    // `popup` returns at once, where `exec` would block the test until the menu closes.
    more->menu()->popup(more->mapToGlobal(QPoint(0, 28)));
    ASSERT_TRUE(more->menu()->isVisible());
    // Recreating or resetting the menu during this refresh would close it under the user's
    // pointer.
    copied.state.recordingSaved = true;
    island.apply(copied);
    EXPECT_TRUE(more->menu()->isVisible());
    // Runs the first entry directly, without a mouse click, so the menu has to be hidden by hand
    // afterwards.
    more->menu()->actions().at(0)->trigger();
    more->menu()->hide();
    // A single entry also proves that none of the many refreshes above called an action by itself.
    EXPECT_EQ(calls, QStringList { QStringLiteral("showInFinder") });
}

TEST(ScreenRecordingControlsWidgetTest, GIFTurnsOffVoiceAndCameraAndEndsTheRatesAt30)
{
    // Starts as true so that the false at the end can come only from the switch writing through
    // its binding.
    bool microphone = true;
    QList<int> writtenRates;
    ScreenRecordingControlsView view = controlsWidgetView(WidgetPhase::selecting);
    view.state.format = ScreenRecordingFormat::gif;
    view.state.framesPerSecond = 15;
    // A binding is a getter and a setter. They refer to locals declared before the island, which
    // therefore live longer than it does.
    view.microphone = { [&] { return false; }, [&](bool on) { microphone = on; } };
    view.framesPerSecond = { [] { return 15; }, [&](int rate) { writtenRates << rate; } };
    ScreenRecordingControlsWidget island(view);

    auto* voice = controlsChild<QAbstractButton>(island, "screenRecording.microphoneEnabled");
    auto* camera = controlsChild<QAbstractButton>(island, "screenRecording.cameraEnabled");
    auto* rates = controlsChild<QComboBox>(island, "screenRecording.framesPerSecond");
    ASSERT_TRUE(voice && camera && rates);
    // The GIF format disables the switches, whereas the options that belong to them are hidden
    // altogether.
    EXPECT_FALSE(voice->isEnabled());
    EXPECT_FALSE(camera->isEnabled());
    EXPECT_FALSE(voice->isChecked()) << "the switch shows what its binding reads";
    EXPECT_FALSE(controlsShownIn(controlsChild<QComboBox>(island, "screenRecording.microphoneSource"), island));
    EXPECT_FALSE(controlsShownIn(controlsChild<QWidget>(island, "screenRecording.cameraSize"), island));
    // The count fixes the indexes used below: entry 4 is 30 FPS, the last one for GIF, and entry 3
    // is 24 FPS.
    ASSERT_EQ(rates->count(), 5);
    EXPECT_EQ(rates->itemText(4), QStringLiteral("30 FPS"));
    EXPECT_EQ(rates->currentText(), QStringLiteral("15 FPS"));
    // Collects just the labels a user would see, since the island keeps the widgets of its other
    // phases alive but hidden.
    QStringList texts;
    for (QLabel* label : island.findChildren<QLabel*>())
        if (label->isVisibleTo(&island))
            texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("The camera bubble is available for MP4 recordings.")));
    EXPECT_TRUE(texts.contains(QStringLiteral("1280 × 720")));
    EXPECT_TRUE(texts.contains(QStringLiteral("⌃⇧R")));

    // The picker writes through its binding; the island itself stays as it was given.
    rates->activated(3);
    // Emitting `activated` stands for a choice made by the user; Qt does not send that signal when
    // code sets the index, so a refresh is not mistaken for a choice.
    EXPECT_EQ(writtenRates, QList<int> { 24 });

    // MP4 with the microphone: its source picker, and the full list of rates.
    view.state.format = ScreenRecordingFormat::mp4;
    view.state.microphoneEnabled = true;
    view.state.microphoneDeviceOptions = { { QStringLiteral("usb"), QStringLiteral("USB Microphone") },
        { QStringLiteral("built-in"), QStringLiteral("Built-in Microphone") } };
    // Only the getter is replaced, so the setter that writes `microphone` is still in place for
    // the click at the end.
    view.microphone.get = [] { return true; };
    view.microphoneDeviceID = { [] { return QStringLiteral("built-in"); }, [](QString) {} };
    // The pointers found earlier remain usable, because `apply` changes the existing widgets.
    island.apply(view);
    EXPECT_TRUE(voice->isEnabled());
    EXPECT_TRUE(voice->isChecked());
    // MP4 offers one rate more than GIF.
    EXPECT_EQ(rates->count(), 6);
    auto* source = controlsChild<QComboBox>(island, "screenRecording.microphoneSource");
    ASSERT_TRUE(controlsShownIn(source, island));
    // The picker selects by device id, not by position: `built-in` is the second entry.
    EXPECT_EQ(source->currentText(), QStringLiteral("Built-in Microphone"));
    // The switch is on after the refresh, so the click turns it off and the setter receives false.
    voice->click();
    EXPECT_FALSE(microphone);
}

TEST(ScreenRecordingControlsWidgetTest, RecordWaitsForTheCameraAndKeysPressCancelAndRecord)
{
    QStringList calls;
    ScreenRecordingControlsView view = controlsWidgetView(WidgetPhase::selecting, &calls);
    // Preparing and not yet ready is the state right after the camera is switched on, the one in
    // which Record must wait.
    view.state.cameraEnabled = true;
    view.state.cameraPreparing = true;
    view.camera.get = [] { return true; };
    ScreenRecordingControlsWidget island(view);
    island.show();
    QApplication::setActiveWindow(&island);
    auto* record = controlsChild<QPushButton>(island, "screenRecording.record");
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->isEnabled());
    // The key goes to the island and not to the button, so it is the island's own handling of
    // Return that is tested.
    QTest::keyClick(&island, Qt::Key_Return);
    EXPECT_TRUE(calls.isEmpty()) << "a disabled record is not pressed by Return";

    view.state.cameraPreparing = false;
    view.state.cameraReady = true;
    // Nothing but the refresh enables the button; the same Return then gets through.
    island.apply(view);
    EXPECT_TRUE(record->isEnabled());
    QTest::keyClick(&island, Qt::Key_Return);
    QTest::keyClick(&island, Qt::Key_Escape);
    // One record and one cancel in this order: the earlier Return left no delayed press behind.
    EXPECT_EQ(calls, (QStringList { QStringLiteral("record"), QStringLiteral("cancel") }));
}

TEST(ScreenRecordingControlsWidgetTest, TheTimerCountsFromTheStartAndTheBarIsTheCapsulesSize)
{
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
    // 61.5 seconds after the start, which the label cuts to 01:01.
    QDateTime now = start.addMSecs(61'500);
    ScreenRecordingControlsView view = controlsWidgetView(WidgetPhase::recording);
    view.state.startedAt = start;
    view.state.microphoneEnabled = true;
    view.state.framesPerSecond = 60;
    ScreenRecordingControlsWidget island(view);
    // Replaces the real clock with the local variable, read by reference, so the test can move
    // time without waiting. The label is expected to follow at once, before any tick.
    island.setNow([&] { return now; });
    EXPECT_EQ(island.timerLabel()->text(), QStringLiteral("01:01"));
    now = start.addSecs(3600);
    // Moving the clock alone does not change the label; `tick` reads it again. 3,600 seconds show
    // as 60:00, since hours are not split off.
    island.tick();
    EXPECT_EQ(island.timerLabel()->text(), QStringLiteral("60:00"));
    EXPECT_EQ(island.look(), ScreenRecordingControlsViewModel::Look::capsule);
    // The other looks are at least 360 wide, so staying below that shows the capsule keeps its own
    // size.
    EXPECT_LT(island.fittingSize().width(), 360);
    EXPECT_GE(island.fittingSize().height(), 52);
    auto* indicator = controlsChild<QLabel>(island, "screenRecording.microphoneIndicator");
    ASSERT_TRUE(indicator);
    // The indicator's meaning is given as an accessible name, so a screen reader can tell it too.
    EXPECT_EQ(indicator->accessibleName(), QStringLiteral("Microphone On"));
    QStringList texts;
    for (QLabel* label : island.findChildren<QLabel*>())
        if (label->isVisibleTo(&island))
            texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("MP4 · 60 FPS")));

    // Without a start only the red dot.
    view.state.startedAt.reset();
    // An empty start hides the label instead of leaving the last time standing.
    island.apply(view);
    EXPECT_FALSE(island.timerLabel()->isVisibleTo(&island));
}

TEST(ScreenRecordingControlsWidgetTest, CopiedFollowUpsBySaveAndSavingState)
{
    QStringList calls;
    ScreenRecordingControlsView view = controlsWidgetView(WidgetPhase::copied, &calls);
    view.state.hasLastRecording = true;
    // Differs from the MP4 set in `format`, so the title below proves that it follows the finished
    // recording.
    view.state.lastRecordingFormat = ScreenRecordingFormat::gif;
    view.state.cameraErrorMessage = QStringLiteral("The camera was disconnected.");
    ScreenRecordingControlsWidget island(view);
    // The page is named for the buttons looked up in the copied look, so a button of the same name
    // elsewhere in the island can't be picked up by mistake.
    auto* save = controlsChild<ScreenRecordingIslandButton>(island, "screenRecording.save", "screenRecording.result");
    auto* copyAgain = controlsChild<ScreenRecordingIslandButton>(island, "screenRecording.copyAgain", "screenRecording.result");
    auto* edit = controlsChild<QPushButton>(island, "screenRecording.edit", "screenRecording.result");
    auto* preview = controlsChild<QPushButton>(island, "screenRecording.preview", "screenRecording.result");
    auto* more = controlsChild<QToolButton>(island, "screenRecording.more");
    ASSERT_TRUE(save && copyAgain && edit && preview && more);
    EXPECT_TRUE(controlsShownIn(save, island));
    // With Save present, Copy again has the ordinary look; it becomes primary further down, once
    // Save is gone.
    EXPECT_EQ(copyAgain->look(), IslandLook::island);
    QStringList texts;
    for (QLabel* label : island.findChildren<QLabel*>())
        if (label->isVisibleTo(&island))
            texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("GIF Copied")));
    EXPECT_FALSE(texts.contains(QStringLiteral("The camera was disconnected."))) << "only the note";
    // After a good copy the camera's own error text is replaced by a note that tells the user what
    // became of the recording.
    EXPECT_TRUE(texts.contains(
        QStringLiteral("The camera stopped during the recording. What was recorded is saved.")));

    // Saving: Save, Edit, Copy again and More wait; Preview and close stay.
    view.state.isSavingLastRecording = true;
    island.apply(view);
    EXPECT_EQ(save->text(), QStringLiteral("Saving…"));
    // The casts give the list one element type, since the buttons are of different classes.
    for (QWidget* waiting : { static_cast<QWidget*>(save), static_cast<QWidget*>(edit),
             static_cast<QWidget*>(copyAgain), static_cast<QWidget*>(more) })
        EXPECT_FALSE(waiting->isEnabled()) << waiting->objectName().toStdString();
    // Previewing and closing don't touch the file being saved, so they need not wait.
    EXPECT_TRUE(preview->isEnabled());
    EXPECT_TRUE(controlsChild<QToolButton>(island, "screenRecording.dismiss")->isEnabled());

    // Without save: Copy again is primary, Preview alone in the first group.
    view.state.isSavingLastRecording = false;
    // Clearing the action, and not a flag in the state, is what removes a button.
    view.actions.save = nullptr;
    view.actions.editRecording = nullptr;
    island.apply(view);
    EXPECT_FALSE(controlsShownIn(save, island));
    EXPECT_FALSE(controlsShownIn(edit, island));
    EXPECT_EQ(copyAgain->look(), IslandLook::islandPrimary);
    // Read after the refresh, when Edit is hidden and Preview stands alone in the group.
    EXPECT_FALSE(island.isFirstGroupNarrow());
    copyAgain->click();
    preview->click();
    // The list starts empty and holds just the two clicks, so applying the views called nothing.
    EXPECT_EQ(calls, (QStringList { QStringLiteral("copyAgain"), QStringLiteral("preview") }));
}

TEST(ScreenRecordingControlsWidgetTest, FailedShowsTheFileRemediesOrTheGuide)
{
    QStringList calls;
    ScreenRecordingControlsView view = controlsWidgetView(WidgetPhase::failed, &calls);
    view.state.errorMessage = QStringLiteral("The GIF could not be saved.");
    view.state.hasLastRecording = true;
    view.state.copyFailed = view.state.gifExportFailed = true;
    // A save in progress holds back Try again but not Show in Finder, which the next checks tell
    // apart.
    view.state.isSavingLastRecording = true;
    ScreenRecordingControlsWidget island(view);
    auto* tryAgain = controlsChild<QPushButton>(island, "screenRecording.tryAgain");
    auto* showInFinder = controlsChild<QPushButton>(island, "screenRecording.showInFinder");
    ASSERT_TRUE(tryAgain && showInFinder);
    EXPECT_FALSE(tryAgain->isEnabled());
    EXPECT_TRUE(showInFinder->isEnabled());
    QStringList texts;
    for (QLabel* label : island.findChildren<QLabel*>())
        if (label->isVisibleTo(&island))
            texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("The GIF could not be saved.")));
    // The hint for a failed GIF is chosen over the general one for a failed copy, though both
    // flags are set.
    EXPECT_TRUE(texts.contains(QStringLiteral("The GIF could not be made, but the MP4 recording is saved.")));
    EXPECT_FALSE(controlsShownIn(island.permissionGuide(), island));

    // Both permissions missing: the screen's guide, with the island's actions.
    view.state.needsScreenPermission = view.state.needsMicrophonePermission = true;
    // The error and the file flags remain set, so the guide has to take precedence over the
    // remedies.
    island.apply(view);
    ASSERT_TRUE(controlsShownIn(island.permissionGuide(), island));
    EXPECT_FALSE(controlsShownIn(tryAgain, island));
    const QList<QPushButton*> buttons = island.permissionGuide()->shownButtons();
    // Two buttons mark the screen's guide; the microphone's has a third for recording without it.
    ASSERT_EQ(buttons.size(), 2);
    buttons[0]->click();
    buttons[1]->click();
    island.permissionGuide()->closeButton()->click();
    // The guide has no actions of its own here: its buttons and its close button end in the
    // actions given to the island.
    EXPECT_EQ(calls,
        (QStringList { QStringLiteral("openScreenSettings"), QStringLiteral("checkPermissionAndContinue"),
            QStringLiteral("dismiss") }));
}

TEST(ScreenRecordingPermissionGuideTest, EachKindHasItsTextsAndButtonsAndTheAppNameThreeTimes)
{
    QStringList calls;
    // `calls` is captured by reference and `name` by value, because the inner closure is kept
    // after the outer one has returned.
    auto log = [&](const char* name) { return [&calls, name] { calls << QString::fromLatin1(name); }; };
    ScreenRecordingPermissionGuide::Inputs inputs;
    inputs.appName = QStringLiteral("Corvane Beta");
    inputs.openSettings = log("settings");
    inputs.checkAccessAndContinue = log("check");
    inputs.recordWithoutMicrophone = log("without");
    inputs.dismiss = log("dismiss");
    struct Case {
        ScreenRecordingPermissionKind kind;
        // True when access was checked again and is still off, which adds the warning line.
        bool stillDisabled;
        const char* title;
        int buttons;
        int texts;
    };
    for (const Case& c : {
             // The screen case has six texts and two buttons. The microphone case adds a warning
             // line, making seven texts, and the button for recording without it, making three.
             Case { ScreenRecordingPermissionKind::screen, false, "Screen Recording Unavailable", 2, 6 },
             Case { ScreenRecordingPermissionKind::microphone, true, "Microphone Unavailable", 3, 7 },
         }) {
        // The same inputs are reused, with just the kind and the flag changing between the cases.
        inputs.kind = c.kind;
        inputs.accessStillDisabled = c.stillDisabled;
        ScreenRecordingPermissionGuide guide(inputs);
        const QStringList texts = guide.shownTexts();
        ASSERT_EQ(texts.size(), c.texts);
        EXPECT_EQ(texts.first(), QString::fromLatin1(c.title));
        // The name stands in step 2, the warning line and the reopen note, and nowhere else.
        int withName = 0;
        // Counts occurrences, not texts, so a name repeated within one sentence is noticed. The
        // buttons are counted as well, to prove the name is absent from them.
        for (const QString& text : texts)
            withName += text.count(inputs.appName);
        for (QPushButton* button : guide.shownButtons())
            withName += button->text().count(inputs.appName);
        // Step 2 and the reopen note give 2; the warning line makes it 3.
        EXPECT_EQ(withName, c.stillDisabled ? 3 : 2);
        // The title is at index 0 and step 2 at index 3, so the order of the texts is part of what
        // is tested.
        EXPECT_TRUE(texts[3].contains(inputs.appName));
        EXPECT_TRUE(texts.last().contains(inputs.appName));
        if (c.stillDisabled) {
            EXPECT_TRUE(texts[5].contains(inputs.appName)) << "the warning line between step 3 and the note";
        }

        const QList<QPushButton*> buttons = guide.shownButtons();
        ASSERT_EQ(buttons.size(), c.buttons);
        // The primary button is the second one for both kinds, the one that checks access and
        // continues.
        EXPECT_EQ(buttons[1], guide.primaryButton());
        calls.clear();
        for (QPushButton* button : buttons)
            button->click();
        // Clicking from first to last shows the order of the buttons along with what each one
        // calls.
        QStringList expected { QStringLiteral("settings"), QStringLiteral("check") };
        if (c.kind == ScreenRecordingPermissionKind::microphone)
            expected << QStringLiteral("without");
        EXPECT_EQ(calls, expected);

        // Return presses the primary button, and nothing else is bound.
        guide.show();
        QApplication::setActiveWindow(&guide);
        calls.clear();
        QTest::keyClick(&guide, Qt::Key_Return);
        QTest::keyClick(&guide, Qt::Key_Escape);
        // Escape adds nothing to the list: closing is left to the window around the guide.
        EXPECT_EQ(calls, QStringList { QStringLiteral("check") });
    }
}

TEST(ScreenRecordingPermissionGuideTest, ARefusedDesktopPromptSaysToShareWhenAskedAgain)
{
    ScreenRecordingPermissionGuide::Inputs inputs;
    inputs.appName = QStringLiteral("Corvane");
    inputs.kind = ScreenRecordingPermissionKind::screen;
    // Stands for a desktop that asks through its own sharing prompt, where advice about system
    // settings would lead nowhere.
    inputs.desktopPrompt = true;
    ScreenRecordingPermissionGuide guide(inputs);
    const QStringList texts = guide.shownTexts();
    // Guards the indexes 2 and 3 used next; reading past the end of the list would abort the run.
    ASSERT_GE(texts.size(), 4);
    EXPECT_TRUE(texts[2].contains(QStringLiteral("sharing prompt was refused or closed"))) << texts[2].toStdString();
    EXPECT_TRUE(texts[3].contains(QStringLiteral("choose the screen and Share"))) << texts[3].toStdString();
    // Not the X11 advice, which would send the user away from a session that can record.
    EXPECT_FALSE(texts.join(u' ').contains(QStringLiteral("X11")));
    // A microphone guide stays as it was.
    inputs.kind = ScreenRecordingPermissionKind::microphone;
    // `desktopPrompt` is still true, so this shows that the microphone's texts ignore it. The same
    // guide is also switched to another kind in place.
    guide.apply(inputs);
    EXPECT_TRUE(guide.shownTexts()[2].contains(QStringLiteral("microphone")));
}

TEST(ScreenRecordingControlsPanelTest, AToolWindowOnTopPlacedBesideTheAreaThatKeepsADraggedPlace)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    // Positions below are relative to this rectangle, so the test does not depend on the screen's
    // size or on where a panel takes space.
    const QRect free = screen->availableGeometry();
    ScreenRecordingControlsView view = controlsWidgetView(WidgetPhase::selecting);
    ScreenRecordingControlsPanel panel(view);
    QWidget* window = panel.window();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->objectName(), QStringLiteral("corvane.screen-recording.controls"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Screen Recording"));
    // A tool window without a frame stays above other windows, and the island has to draw its own
    // edges.
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    // The short finishing card fits below the area: 12 below, centred.
    const ScreenRecordingControlsView finishing = controlsWidgetView(WidgetPhase::finishing);
    // The area ends at free.top + 260 and its middle is at free.left + 300. The island is
    // therefore expected at free.top + 272 and, being 360 wide, at free.left + 300 − 180 =
    // free.left + 120.
    const QRectF area(free.left() + 100, free.top() + 60, 400, 200);
    panel.update(finishing, area, std::nullopt);
    const QRect placed = window->geometry();
    EXPECT_EQ(placed.width(), 360);
    EXPECT_GE(placed.height(), 76);
    // `QRectF::bottom` is the true edge, y plus height, unlike `QRect::bottom`, which is one less;
    // the sum needs no correction.
    EXPECT_EQ(placed.top(), int(area.bottom() + 12));
    EXPECT_EQ(placed.left(), int(area.center().x() - 180));

    // Dragged, then refreshed without an anchor: it stays, only clamped.
    panel.show(false);
    EXPECT_TRUE(panel.isVisible());
    // Moving the window from code stands for the user's drag. The spot lies inside the 12-pixel
    // margin of the working area, so clamping has no reason to change it.
    window->move(free.left() + 40, free.top() + 50);
    panel.update(finishing, std::nullopt, std::nullopt);
    EXPECT_EQ(window->pos(), QPoint(free.left() + 40, free.top() + 50));
    // Far beyond the right edge, so the next refresh has to pull it back in.
    window->move(free.right() + 500, free.top() + 50);
    panel.update(finishing, std::nullopt, std::nullopt);
    // Both sides use `QRect::right`, which is one less than the true edge, so the difference is
    // exactly the margin of 12.
    EXPECT_EQ(window->geometry().right(), free.right() - 12);

    // The recording capsule keeps its own, smaller size.
    ScreenRecordingControlsView recording = controlsWidgetView(WidgetPhase::recording);
    recording.state.startedAt = QDateTime::currentDateTime();
    // The window has to shrink below the 360 of the finishing card, so a refresh without an area
    // still takes the new look's size.
    panel.update(recording, std::nullopt, std::nullopt);
    EXPECT_LT(window->width(), 360);
    panel.orderOut();
    EXPECT_FALSE(panel.isVisible());
}

// A device name wider than its picker (this desktop's names run long) ends in
// an ellipsis inside the picker, for the microphone and the camera alike.
TEST(ScreenRecordingControlsWidgetTest, ALongDeviceNameEndsInAnEllipsisInsideItsPicker)
{
    // Long on purpose: it must be wider than the picker in the fonts a test machine may use, which
    // is asserted below.
    const QString name = QStringLiteral("Auto \u2014 Built-in Audio Analog Stereo (USB Audio Class 2.0 Device)");
    ScreenRecordingControlsView view = controlsWidgetView(WidgetPhase::selecting);
    view.state.microphoneEnabled = true;
    view.state.cameraEnabled = true;
    view.state.microphoneDeviceOptions = { { QString(), name } };
    view.state.cameraDeviceOptions = { { QString(), name } };
    view.microphone = { [] { return true; }, [](bool) {} };
    view.camera = { [] { return true; }, [](bool) {} };
    ScreenRecordingControlsWidget island(view);
    // A widget without a layout around it does not take its fitting size by itself, and the
    // pickers' widths depend on it.
    island.resize(island.fittingSize());
    island.show();
    // Until the window is exposed, the layout and the style may not have settled, and the measured
    // widths would not be final.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&island));
    for (const char* identifier : { "screenRecording.microphoneSource", "screenRecording.cameraSource" }) {
        SCOPED_TRACE(identifier);
        auto* picker = controlsChild<QComboBox>(island, identifier);
        ASSERT_TRUE(controlsShownIn(picker, island));
        // The name must not stretch the picker; a wider one would push the island past its
        // intended width.
        EXPECT_LE(picker->width(), 208);
        // Asks the style for the part of the picker that holds the text, without the arrow.
        // `initFrom` copies size, font and state from the widget, and an uneditable picker is what
        // the island uses.
        QStyleOptionComboBox option;
        option.initFrom(picker);
        option.editable = false;
        const QRect field
            = picker->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, picker);
        // The test would prove nothing if the name fitted, so this stops it when a font or style
        // makes that happen.
        ASSERT_GT(picker->fontMetrics().horizontalAdvance(name), field.width()) << "the name fits: nothing to show";
        // Two pixels less than the field; the shortened text is the reference for what the picker
        // should draw.
        const QString elided = picker->fontMetrics().elidedText(name, Qt::ElideRight, field.width() - 2);
        ASSERT_TRUE(elided.endsWith(QChar(0x2026)));

        // Drawn as the same picker showing the shortened name itself.
        picker->setFixedWidth(picker->width());
        // The width was fixed first because a shorter item could change the size hint, and
        // pictures of different sizes would never be equal.
        const QImage drawn = picker->grab().toImage();
        picker->setItemText(0, elided);
        // Equal pictures mean the picker drew the long name exactly as the shortened one. A name
        // that was merely clipped would lack the ellipsis and differ.
        EXPECT_EQ(drawn, picker->grab().toImage()) << "the name is cut off, not shortened";
        EXPECT_EQ(picker->itemText(0), elided);
        // Puts the full name back, leaving the picker's data as the island set it.
        picker->setItemText(0, name);
    }
}

} // namespace
} // namespace corvane::test
