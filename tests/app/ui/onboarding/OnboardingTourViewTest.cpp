/*
 * Drives the onboarding tour as a user would, with mouse clicks and key presses sent to a shown
 * window, and checks the pages, their timed scripts, the shortcut picker and the hand-over to the
 * root content. Slide animations run on a fake clock, so they move only when a test advances it,
 * while tourSettle lets Qt handle pending events without moving that clock. A shortcut chosen in
 * the picker stays in the tour's model until the last page's button stores it through the hotkey
 * manager, which is why tests compare the manager's state before and after that click.
 */
#include "app/ui/onboarding/OnboardingTourView.h"
#include "app/dictation/ProviderSelectionCoordinator.h"
#include "app/entry/FirstLaunchService.h"
#include "app/entry/RootContentModel.h"
#include "app/entry/RootContentView.h"
#include "app/entry/SceneServices.h"
#include "app/look/SystemColors.h"
#include "app/ui/onboarding/HotkeyPickerView.h"
#include "app/ui/onboarding/TourSlideViews.h"
#include "core/telemetry/AnalyticsService.h"
#include "tests/app/ui/onboarding/TourFixture.h"
#include "tests/support/RecordingAnalytics.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QStackedWidget>
#include <QTest>

namespace corvane::test {
namespace {

using Flag = TourSlideModel::Flag;
using Mode = DictationHotkeyMode;

// Several passes, because handling one event can post others, such as layout or repaint requests.
// This does not advance the fake clock, and widgets waiting for deferred deletion may survive it.
void tourSettle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Adds a shown tour view and input helpers to the shared tour fixture. The completion counter is
// raised through a callback that refers to the fixture, so a view must not outlive its test.
class OnboardingTourViewTest : public TourFixture {
protected:
    std::unique_ptr<OnboardingTourView> makeView(std::function<SessionCapabilities()> session = {})
    {
        TourModel::Dependencies deps;
        deps.hotkeys = hotkeys.get();
        deps.clock = &clock;
        // An empty function means the caller has no preference, and the tour then gets an X11
        // session, where holding a key is supported.
        deps.session = session ? std::move(session) : [] {
            return SessionCapabilities(SessionFacts { QStringLiteral("x11"), QString(), QStringLiteral(":0"), {} });
        };
        deps.onComplete = [this] { ++completions; };
        auto view = std::make_unique<OnboardingTourView>(std::move(deps));
        view->resize(900, 640);
        view->show();
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns the view. The wait matters to press(), which sends keys to the
        // native window.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        view->activateWindow();
        tourSettle();
        return view;
    }
    void clickMain(OnboardingTourView& view)
    {
        QTest::mouseClick(view.mainButton(), Qt::LeftButton);
        tourSettle();
    }
    // A key pressed as the desktop delivers it: to the window, not to a widget.
    void press(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // The window handle is null until the widget has a native window, so the view must be
        // shown first. From there Qt passes the key to a widget that has grabbed the keyboard, or
        // else to the one with focus.
        QTest::keyClick(window.windowHandle(), key, modifiers);
        tourSettle();
    }

    int completions = 0;
};

TEST_F(OnboardingTourViewTest, TheButtonsWalkForwardInEachPagesAccentAndGetStartedStoresTheShortcut)
{
    auto view = makeView();
    EXPECT_EQ(view->pages()->currentIndex(), 0);
    EXPECT_TRUE(view->skipButton()->isVisible());
    EXPECT_EQ(view->mainButton()->property("accent").value<QColor>(), SystemColors::red());
    EXPECT_TRUE(view->mainButton()->property("arrow").toBool());
    EXPECT_EQ(view->indicatorColors().first(), SystemColors::red());
    // Compared with a tolerance because QColor keeps alpha as a 16-bit integer, which cannot hold
    // 0.3 exactly.
    EXPECT_NEAR(view->indicatorColors()[1].alphaF(), 0.3, 0.001);

    // Pages are numbered 0 to 3, so three clicks lead from the first to the last. The fourth
    // click, further down, finishes the tour.
    for (int page = 1; page <= 3; ++page) {
        clickMain(*view);
        EXPECT_EQ(view->pages()->currentIndex(), page);
    }
    EXPECT_FALSE(view->skipButton()->isVisible());
    EXPECT_EQ(view->mainButton()->property("accent").value<QColor>(), SystemColors::blue());
    EXPECT_FALSE(view->mainButton()->property("arrow").toBool());
    EXPECT_EQ(view->mainButton()->text(), view->model().mainButtonText());
    EXPECT_EQ(view->indicatorColors().last(), SystemColors::blue());
    EXPECT_EQ(completions, 0);
    // Walking through the pages must leave the manager's earlier shortcut alone, even though the
    // picker already has one selected.
    EXPECT_EQ(hotkeys->currentHotkey(), earlierHotkey);

    clickMain(*view);
    EXPECT_EQ(completions, 1);
    // This is the picker's preselected first preset: the test never touched the picker, and
    // finishing still stores its choice.
    EXPECT_EQ(storedHotkey(), (HotkeyConfig { 49, HotkeyConfig::option, Mode::tapOrHold }));
}

TEST_F(OnboardingTourViewTest, SkipCompletesAndStoresNothing)
{
    auto view = makeView();
    // Moves on one page first, so that skipping is tried in the middle of the tour and not only at
    // its start.
    clickMain(*view);
    // The stored bytes are compared as well as the current hotkey, so a change to any part of the
    // saved value would show.
    const QByteArray before = storedJson();
    QTest::mouseClick(view->skipButton(), Qt::LeftButton);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(storedJson(), before);
    EXPECT_EQ(hotkeys->currentHotkey(), earlierHotkey);
}

TEST_F(OnboardingTourViewTest, APageRunsItsScriptWhileShownAndResetsWhenLeft)
{
    auto view = makeView();
    // The card comes in a tenth of a second after showing.
    EXPECT_FALSE(view->model().cardAppeared());
    // Time spent waiting for the window does not count here. The card is still hidden until the
    // fake clock reaches 100 ms.
    clock.advance(100);
    EXPECT_TRUE(view->model().cardAppeared());

    TourSlideModel& meeting = view->model().slide(0);
    EXPECT_TRUE(meeting.flag(Flag::appeared));
    clock.advance(1500);
    EXPECT_TRUE(meeting.flag(Flag::isRecording));
    // Only the page on show runs its script, so the second slide has not started although 1600 ms
    // have passed.
    TourSlideModel& speakers = view->model().slide(1);
    EXPECT_FALSE(speakers.flag(Flag::appeared));

    clickMain(*view);
    // Goes through every flag by number, which relies on the flags being numbered from 0 without
    // gaps up to flagCount.
    for (int f = 0; f < TourSlideModel::flagCount; ++f)
        EXPECT_FALSE(meeting.flag(Flag(f)));
    // Counted from the moment the second page was shown. At 400 ms its first line is visible and
    // the second is still to come.
    clock.advance(400);
    EXPECT_TRUE(speakers.flag(Flag::showLine1));
    EXPECT_FALSE(speakers.flag(Flag::showLine2));

    // The page container moved back shows page 0 again from its empty frame.
    view->model().setCurrentPage(0);
    tourSettle();
    EXPECT_FALSE(meeting.flag(Flag::appeared));
    EXPECT_FALSE(speakers.flag(Flag::showLine1));
    // Half a second is enough for the overlay but not for recording, which shows that the script
    // started over instead of resuming where it was left.
    clock.advance(500);
    EXPECT_TRUE(meeting.flag(Flag::showOverlay));
    EXPECT_FALSE(meeting.flag(Flag::isRecording));
}

TEST_F(OnboardingTourViewTest, TheYouTubePageCountsUpToDone)
{
    auto view = makeView();
    view->model().setCurrentPage(2);
    tourSettle();
    // The static cast is valid only because page 2 is the YouTube slide; reordering the pages
    // would break it without a compile error.
    auto* page = static_cast<YouTubeSlide*>(view->slide(2));
    EXPECT_EQ(page->linkFieldText(), QStringLiteral("Paste YouTube URL (Ctrl+V)"));
    clock.advance(500);
    EXPECT_EQ(page->linkFieldText(), YouTubeSlide::sampleLink());
    EXPECT_TRUE(page->linkFieldText().endsWith(QStringLiteral("...")));
    EXPECT_FALSE(page->linkFieldText().contains(QStringLiteral("://")));
    // After another 500 ms the counter starts, and 12 ticks of 50 ms give 48%, so each tick adds
    // 4. The 13 ticks that follow make 25 in all, which is 100%.
    clock.advance(500 + 12 * 50);
    EXPECT_EQ(page->percentText(), QStringLiteral("48%"));
    EXPECT_EQ(page->statusText(), QStringLiteral("Transcribing..."));
    clock.advance(13 * 50);
    EXPECT_EQ(page->percentText(), QStringLiteral("100%"));
    EXPECT_EQ(page->statusText(), QStringLiteral("Done!"));
}

// The picker on the last page with real key presses delivered to the window.
TEST_F(OnboardingTourViewTest, TheCustomChipRecordsFromTheKeyboardWhileItHoldsIt)
{
    auto view = makeView();
    view->model().setCurrentPage(3);
    tourSettle();
    HotkeyPickerView* picker = view->dictationSlide()->picker();
    CustomHotkeyChip* custom = picker->customChip();
    const QList<HotkeyChip*>& chips = picker->presetChips();
    // An assertion, because the chips are indexed below and a shorter list would be read out of
    // range.
    ASSERT_EQ(chips.size(), 4);
    EXPECT_TRUE(chips[0]->isSelected());
    EXPECT_TRUE(chips[0]->isRecommended());
    EXPECT_EQ(custom->text(), QStringLiteral("Custom"));

    QTest::mouseClick(custom, Qt::LeftButton);
    EXPECT_TRUE(custom->isRecording());
    EXPECT_EQ(custom->text(), QStringLiteral("Press keys..."));
    // The grab is what brings window-level key presses to the chip, whichever widget has the
    // focus.
    EXPECT_EQ(QWidget::keyboardGrabber(), custom);
    // The preset only looks unselected while recording. The model keeps its value, as the check
    // after the ignored keys shows.
    EXPECT_FALSE(chips[0]->isSelected());

    // Ignored: no modifier, a function key, arrows, punctuation.
    press(*view, Qt::Key_K);
    // This and the next two presses carry a modifier, so they are refused because of the key
    // itself. A refused key also leaves recording on.
    press(*view, Qt::Key_F5, Qt::AltModifier);
    press(*view, Qt::Key_Left, Qt::ControlModifier);
    press(*view, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_TRUE(custom->isRecording());
    EXPECT_EQ(view->model().selectedHotkey(), (HotkeyConfig { 49, HotkeyConfig::option, Mode::tapOrHold }));

    // Escape ends recording and leaves the value.
    press(*view, Qt::Key_Escape);
    EXPECT_FALSE(custom->isRecording());
    // The grab must end together with recording, or the chip would go on taking keys meant for the
    // rest of the window.
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
    EXPECT_TRUE(chips[0]->isSelected());

    // Super+K becomes the custom shortcut, shown on the chip.
    QTest::mouseClick(custom, Qt::LeftButton);
    press(*view, Qt::Key_K, Qt::MetaModifier);
    EXPECT_FALSE(custom->isRecording());
    // Qt's Meta modifier arrives as command and K as key code 40. Recording replaces the key and
    // modifier but keeps the mode.
    EXPECT_EQ(view->model().selectedHotkey(), (HotkeyConfig { 40, HotkeyConfig::command, Mode::tapOrHold }));
    EXPECT_TRUE(custom->isSelected());
    EXPECT_EQ(custom->text(), (HotkeyConfig { 40, HotkeyConfig::command }).displayString());
    for (HotkeyChip* chip : chips)
        EXPECT_FALSE(chip->isSelected());

    // Alt+D is the third preset: that chip is selected, the custom chip not.
    QTest::mouseClick(custom, Qt::LeftButton);
    press(*view, Qt::Key_D, Qt::AltModifier);
    // A recorded combination that equals a preset counts as that preset, so the custom chip goes
    // back to its plain label.
    EXPECT_TRUE(chips[2]->isSelected());
    EXPECT_FALSE(custom->isSelected());
    EXPECT_EQ(custom->text(), QStringLiteral("Custom"));

    // A second click on the recording chip cancels it too.
    QTest::mouseClick(custom, Qt::LeftButton);
    QTest::mouseClick(custom, Qt::LeftButton);
    EXPECT_FALSE(custom->isRecording());
    // Still the key code from Alt+D: cancelling leaves the last recorded value in place.
    EXPECT_EQ(view->model().selectedHotkey().keyCode, 2);

    // The Alt key alone: hold, the menu disabled.
    QTest::mouseClick(chips[1], Qt::LeftButton);
    // A modifier alone can only be held, so the mode is forced to the menu's second entry, Hold,
    // and cannot be changed.
    EXPECT_FALSE(picker->modeMenu()->isEnabled());
    EXPECT_EQ(picker->modeMenu()->currentIndex(), 1);
    EXPECT_EQ(picker->note()->text(), view->model().picker().modeNote());
    // Compares the text of the two C strings; EXPECT_EQ would compare their addresses.
    EXPECT_STREQ(view->model().picker().modeNoteKey(), "hotkey.mode_hold");
    // Nothing reached the manager yet; Get started stores the choice.
    EXPECT_EQ(hotkeys->currentHotkey(), earlierHotkey);
    clickMain(*view);
    // The forced hold mode is stored along with the key, replacing the tap or hold mode that was
    // selected before.
    EXPECT_EQ(storedHotkey(), (HotkeyConfig { 58, HotkeyConfig::option, Mode::hold }));
}

// Where the desktop's own shortcut starts dictation (GNOME on Wayland) no
// release is told: the picker offers pressing to start and stop, says why,
// and leaves out the key held alone.
TEST_F(OnboardingTourViewTest, OnATogglingSessionThePickerOffersNoHold)
{
    const struct {
        const char* name;
        SessionFacts facts;
        QStringList modes;
        // Drives every check in the loop. The text checks compare two bools, so a warning must be
        // present where holding is impossible and absent where it works.
        bool canHold;
    } cases[] = {
        { "gnome on wayland",
            { QStringLiteral("wayland"), QStringLiteral("wayland-0"), QStringLiteral(":0"), { 4, 2, 0, 1 } },
            { QStringLiteral("Press to start and stop") }, false },
        { "x11", { QStringLiteral("x11"), QString(), QStringLiteral(":0"), {} },
            { QStringLiteral("Tap or hold"), QStringLiteral("Hold") }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = makeView([&] { return SessionCapabilities(c.facts); });
        view->model().setCurrentPage(3);
        tourSettle();
        HotkeyPickerView* picker = view->dictationSlide()->picker();
        QStringList modes;
        for (int i = 0; i < picker->modeMenu()->count(); ++i)
            modes << picker->modeMenu()->itemText(i);
        EXPECT_EQ(modes, c.modes);
        // With a single mode there is nothing to choose, so the menu is disabled as well as
        // shortened.
        EXPECT_EQ(picker->modeMenu()->isEnabled(), c.canHold);
        EXPECT_EQ(picker->note()->text().contains(QStringLiteral("holding cannot work")), !c.canHold)
            << picker->note()->text().toStdString();
        EXPECT_EQ(picker->modeMenu()->toolTip().contains(QStringLiteral("never when they are let go")), !c.canHold);
        EXPECT_EQ(view->dictationSlide()->subtitle().startsWith(QStringLiteral("Hold hotkey")), c.canHold)
            << view->dictationSlide()->subtitle().toStdString();
        // The Alt key held alone.
        ASSERT_EQ(picker->presetChips().size(), 4);
        // Asks whether the chip would be visible if the view were, so the result depends on the
        // picker hiding it and not on the state of the window.
        EXPECT_EQ(picker->presetChips()[1]->isVisibleTo(view.get()), c.canHold);
        EXPECT_TRUE(picker->presetChips()[0]->isVisibleTo(view.get()));
        // Selects the modifier-only preset in the model, going around the hidden chip. Where
        // holding cannot work the model has to refuse it itself.
        view->model().picker().selectPreset(1);
        EXPECT_EQ(view->model().selectedHotkey().isModifierOnly(), c.canHold);
    }
}

TEST_F(OnboardingTourViewTest, TheRootContentShowsTheTourAndMovesOnWhenItIsFinished)
{
    SceneServices scene;
    ProviderSelectionCoordinator selection;
    QStringList sent;
    auto analytics = makeRecordingAnalytics(sent);
    RootContentModel::Dependencies deps;
    // The model writes to the fixture's defaults, where the seen-tour flag is read back at the
    // end.
    deps.defaults = &defaults;
    deps.clock = &clock;
    deps.analytics = analytics.get();
    deps.log.log = [](const QString&, RemoteLogger::Level, RemoteLogger::Category, const RemoteLogger::Metadata&) {};
    deps.hotkeys = hotkeys.get();
    deps.scene = &scene;
    deps.providerSelection = &selection;
    RootContentModel model(std::move(deps));
    RootContentView root(model, *hotkeys, selection);
    root.resize(1000, 700);
    root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
    model.activate();
    model.setSignedIn(true);
    tourSettle();
    auto* tour = qobject_cast<OnboardingTourView*>(root.currentPage());
    ASSERT_NE(tour, nullptr);
    EXPECT_EQ(tour->objectName(), QStringLiteral("root.tour"));
    // Three clicks turn the pages and the fourth finishes. No events are processed in between, so
    // the tour must accept clicks in quick succession, and its widget must still exist when the
    // last click returns.
    for (int i = 0; i < 4; ++i)
        QTest::mouseClick(tour->mainButton(), Qt::LeftButton);
    tourSettle();
    EXPECT_EQ(defaults.boolValue(FirstLaunchService::hasSeenTourKey), true);
    EXPECT_EQ(model.screen(), RootContentModel::Screen::onboarding);
    EXPECT_EQ(root.currentPage()->objectName(), QStringLiteral("root.onboarding"));
    EXPECT_EQ(storedHotkey(), (HotkeyConfig { 49, HotkeyConfig::option, Mode::tapOrHold }));
    // Processing events outside a running event loop can leave deferred deletions pending, so they
    // are carried out here explicitly. The next check then proves that the tour was destroyed and
    // not just hidden.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(root.findChild<OnboardingTourView*>(), nullptr);
}

} // namespace
} // namespace corvane::test
