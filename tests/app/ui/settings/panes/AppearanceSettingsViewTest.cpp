// The Appearance pane over a settings model in a private home: the restart a
// language change asks for, theme and accent, and launch at login through
// the real autostart entry.

#include "app/ui/settings/appearance/AppearanceSettingsView.h"
#include "app/look/Theme.h"
#include "app/ui/settings/SettingsChoiceMenu.h"
#include "app/ui/settings/SettingsStyle.h"
#include "app/ui/settings/SettingsSwitch.h"
#include "app/ui/settings/appearance/ThemeOptionButton.h"
#include "platform/autostart/LoginItemService.h"
#include "tests/app/settings/SettingsFixture.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <qcoro/qcorotimer.h>

namespace corvane {
namespace {

using namespace SettingsUI;

// The tests here share one recorder. The view is built with services that only append their names
// to `calls`, so no test really restarts or quits the program, and the order of the entries shows
// the order in which the view model did its work. The settings model, defaults and private home
// come from the base fixture, and a test calls start() for a fresh model before it builds a view.
class AppearancePane : public test::SettingsTest {
protected:
    AppearanceViewModel::Services services()
    {
        AppearanceViewModel::Services s;
        // A coroutine with a real 20 ms pause. The timer lives in the coroutine's frame, so it
        // survives the suspension. The gap between "prepare" and "prepared" is where a second
        // restart request can arrive, and it shows whether relaunch really waits for the task to
        // end.
        s.prepareForTermination = [this]() -> QCoro::Task<> {
            calls << QStringLiteral("prepare");
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(20);
            co_await timer;
            calls << QStringLiteral("prepared");
        };
        s.relaunch = [this] { calls << QStringLiteral("relaunch"); };
        s.quit = [this] { calls << QStringLiteral("quit"); };
        return s;
    }
    // Runs the event loop until the call is recorded, or gives up after 200 rounds of about 12 ms
    // at most. It reports nothing on giving up, so the caller has to check `calls` itself.
    void waitFor(const QString& call)
    {
        for (int i = 0; i < 200 && !calls.contains(call); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(2);
        }
    }
    QStringList calls;
};

TEST_F(AppearancePane, ALanguageChangeAsksForARestartThatWaitsForTheRecording)
{
    SettingsModel& settings = start();
    settings.appearance().language.set(AppLanguage::english);
    AppearanceSettingsView view(settings.appearance(), settings.ui(), services());
    EXPECT_EQ(view.languageMenu()->currentValue(), QVariant(QStringLiteral("en")));

    // English is already the current language, so choosing it again must not raise the alert.
    view.languageMenu()->choose(QStringLiteral("en"));
    EXPECT_FALSE(view.restartAlert());

    view.languageMenu()->choose(QStringLiteral("de"));
    ASSERT_TRUE(view.restartAlert());
    view.restartAlert()->findChild<QPushButton*>(QStringLiteral("later"))->click();
    EXPECT_FALSE(view.restartAlert());
    EXPECT_FALSE(view.model().showRestartAlert());
    // Calling start() again reads the language back as German: "later" puts off the restart, not
    // the choice.
    EXPECT_EQ(start().appearance().language.value(), AppLanguage::german);
    EXPECT_TRUE(calls.isEmpty());

    SettingsModel& again = *model;
    AppearanceSettingsView second(again.appearance(), again.ui(), services());
    second.languageMenu()->choose(QStringLiteral("fr"));
    ASSERT_TRUE(second.restartAlert());
    second.restartAlert()->findChild<QPushButton*>(QStringLiteral("restart"))->click();
    // Asked again while the recording winds down: still one restart.
    second.model().restartApplication();
    waitFor(QStringLiteral("quit"));
    // The whole list is compared, so a second restart would show up as extra entries. Relaunch
    // comes only after "prepared", and quit comes last, which is why waiting for "quit" is enough.
    EXPECT_EQ(calls, QStringList({ "prepare", "prepared", "relaunch", "quit" }));
}

TEST_F(AppearancePane, ThemeAndAccentReachTheInterfaceAtOnce)
{
    SettingsModel& settings = start();
    // Theme::shared() is one object for the whole process. It has to follow this model first, or
    // the clicks below would change the settings without reaching the theme.
    Theme::shared().follow(settings.appearance());
    AppearanceSettingsView view(settings.appearance(), settings.ui(), services());
    // The buttons are reached by position: 1 is light, 2 is dark, and 0 is the one selected at the
    // start.
    ASSERT_EQ(view.themeButtons().size(), 3);
    EXPECT_TRUE(view.themeButtons()[0]->isSelected());

    view.themeButtons()[2]->click();
    EXPECT_EQ(Theme::shared().preference(), AppTheme::dark);
    EXPECT_TRUE(view.themeButtons()[2]->isSelected());
    EXPECT_FALSE(view.themeButtons()[0]->isSelected());
    view.accentMenu()->choose(toRaw(AppAccentColor::green));
    EXPECT_EQ(Theme::shared().accentColor(), Theme::accentColor(AppAccentColor::green));
    EXPECT_EQ(defaults().string(QStringLiteral("settings.appearance.theme")), toRaw(AppTheme::dark));
    EXPECT_EQ(defaults().string(QStringLiteral("settings.appearance.accentColor")), toRaw(AppAccentColor::green));

    // Changed elsewhere, shown at once.
    settings.appearance().theme.set(AppTheme::light);
    EXPECT_TRUE(view.themeButtons()[1]->isSelected());

    // The shared theme outlives this test, so it is put back to system and blue for the tests that
    // run after it in the same process.
    Theme::shared().setPreference(AppTheme::system);
    Theme::shared().setAccentColor(AppAccentColor::blue);
    EXPECT_EQ(ThemeOptionButton::previewColors(AppTheme::dark, QPalette()).outer, QColor::fromRgbF(0.15, 0.15, 0.15));
}

TEST_F(AppearancePane, LaunchAtLoginWritesAndRemovesTheAutostartEntry)
{
    // This test builds its model by hand instead of calling start(), because it needs the real
    // autostart service in the model's services. The defaults are reset first so that no stored
    // value decides the switches' first state.
    UserDefaults::resetForTesting();
    // Declared before the model, so it is destroyed after it.
    XdgAutostartService autostart(QStringLiteral("io.velbor.lumenscribe.test"), QStringLiteral("Corvane"),
        QStringLiteral("/opt/Corvane.app/Contents/MacOS/corvane"));
    SettingsModel settings(SettingsModel::Services { defaults(), autostart, catalog, analytics });
    AppearanceSettingsView view(settings.appearance(), settings.ui(), services());
    // The switches are reached by position as well: 3 is launch at login and 1 is the dictation
    // hint. A switch added or moved in the pane needs these indexes changed.
    ASSERT_EQ(view.generalSwitches().size(), 4);
    SettingsSwitch* launch = view.generalSwitches()[3];
    EXPECT_FALSE(launch->isChecked());
    EXPECT_TRUE(view.generalSwitches()[0]->isChecked());

    launch->click();
    EXPECT_TRUE(QFileInfo::exists(autostart.entryPath())) << qPrintable(autostart.entryPath());
    // The entry must land in the fixture's own config folder, not in that of the user running the
    // tests.
    EXPECT_TRUE(autostart.entryPath().startsWith(home.configHome()));
    EXPECT_EQ(defaults().boolValue(QStringLiteral("settings.launchAtLogin")), true);
    launch->click();
    EXPECT_FALSE(QFileInfo::exists(autostart.entryPath()));
    EXPECT_EQ(defaults().boolValue(QStringLiteral("settings.launchAtLogin")), false);

    view.generalSwitches()[1]->click();
    EXPECT_FALSE(settings.ui().showDictationHint.value());
}

TEST_F(AppearancePane, WithoutATrayTheIconSwitchSaysSoAndKeepsItsValue)
{
    SettingsModel& settings = start();
    settings.ui().showMenuBarIcon.set(true);
    for (bool tray : { true, false }) {
        SCOPED_TRACE(tray);
        AppearanceViewModel::Services s = services();
        // Only the tray answer differs between the two rounds. Each round builds a new view over
        // the same model, so a value changed by the first would be seen by the second.
        s.systemTrayAvailable = [tray] { return tray; };
        AppearanceSettingsView view(settings.appearance(), settings.ui(), s);
        view.resize(600, 700);
        view.show();
        auto* note = view.findChild<QLabel*>(QStringLiteral("settings.appearance.noSystemTray"));
        EXPECT_EQ(note != nullptr, !tray);
        if (note) {
            EXPECT_TRUE(note->isVisible());
            EXPECT_EQ(note->text(), QStringLiteral("No system tray on this desktop"));
        }
        auto* toggle = view.findChild<SettingsSwitch*>(QStringLiteral("settings.appearance.showMenuBarIcon"));
        ASSERT_TRUE(toggle);
        // Checked in both rounds: a missing tray adds the note but must not turn the switch off.
        EXPECT_TRUE(toggle->isChecked());
    }
    EXPECT_TRUE(settings.ui().showMenuBarIcon.value());
}

// This desktop's fonts are wider than the menus' widths were chosen for:
// every choice reads whole, neither cut nor shrunk.
TEST_F(AppearancePane, EveryChoiceOfItsMenusReadsWhole)
{
    SettingsModel& settings = start();
    AppearanceSettingsView view(settings.appearance(), settings.ui(), services());
    view.resize(640, 700);
    view.show();
    for (SettingsChoiceMenu* menu : { view.languageMenu(), view.accentMenu() }) {
        ASSERT_TRUE(menu->menu());
        for (QAction* choice : menu->menu()->actions()) {
            if (choice->isSeparator())
                continue;
            // Puts the choice on the closed menu, so that fittedTitle() measures it in the width
            // the shown view gives the button. A cut title would differ in text, a shrunk one in
            // scale.
            menu->setCurrentValue(choice->data());
            const FittedLine shown = menu->fittedTitle();
            EXPECT_EQ(shown.text, choice->text());
            EXPECT_EQ(shown.scale, 1) << choice->text().toStdString();
        }
    }
}

} // namespace
} // namespace corvane
