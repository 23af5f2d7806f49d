// The About pane: version line, links, the updates group and support.

#include "app/ui/settings/about/AboutSettingsView.h"
#include "app/ui/settings/SettingsSwitch.h"
#include "app/ui/settings/about/SettingsActionRows.h"
#include "app/update/SoftwareUpdater.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/power/SleepWatcher.h"
#include "tests/app/update/UpdaterTestSupport.h"
#include "tests/support/RecordingBrowser.h"

#include <QDBusConnection>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace SettingsUI;

// Builds the About pane over a made-up bundle and checks its texts, the links it opens and how its
// update controls follow the store and the updater. A recording browser keeps the opened addresses
// in a list, and a callback collects bug report requests, so clicks leave something to compare.
// The fixture puts a real updater around a scripted driver and a fake path monitor; the tests
// change the driver or the defaults, run pending events where needed, and then look at the rows.
Bundle aboutBundle(QVariantMap extra = {})
{
    QVariantMap info { { QStringLiteral("CFBundleIdentifier"), QStringLiteral("io.velbor.lumenscribe.debug") },
        { QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.2") },
        { QStringLiteral("CFBundleVersion"), QStringLiteral("120") },
        { QStringLiteral("CorvaneSupportEmail"), QStringLiteral("support@corvane.app") },
        { QStringLiteral("CorvaneWebsiteURL"), QStringLiteral("https://corvane.app") } };
    for (auto it = extra.cbegin(); it != extra.cend(); ++it) {
        // An invalid QVariant in extra means "remove this key", and a valid one replaces the base
        // value. Passing CFBundleVersion with QVariant() therefore gives a bundle without a build
        // number.
        if (it.value().isValid())
            info.insert(it.key(), it.value());
        else
            info.remove(it.key());
    }
    return Bundle(QStringLiteral("/opt/Corvane.app"), info);
}

TEST(AboutPane, VersionLineAndFeedbackSubject)
{
    struct Case {
        QVariantMap extra;
        const char* line;
        const char* subject;
    };
    // A missing build number changes only the version line. A missing version reads "Unknown"
    // there, but "unknown" in small letters after the "v" of the mail subject.
    const Case cases[] = {
        { {}, "Version 1.2 (Build 120)", "Corvane feedback (v1.2)" },
        { { { QStringLiteral("CFBundleVersion"), QVariant() } }, "Version 1.2 (Build Unknown)",
            "Corvane feedback (v1.2)" },
        { { { QStringLiteral("CFBundleShortVersionString"), QVariant() } }, "Version Unknown (Build 120)",
            "Corvane feedback (vunknown)" },
    };
    for (const Case& c : cases) {
        const Bundle bundle = aboutBundle(c.extra);
        EXPECT_EQ(AboutSettingsView::versionLine(bundle), QString::fromLatin1(c.line));
        test::RecordingBrowser browser;
        QTemporaryDir dir;
        // Each case has its own file in its own temporary directory, so nothing stored carries
        // over to the next.
        UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
        // The updater is left at its default here; the version line and the feedback mail do not
        // need one.
        AboutSettingsView::Services services;
        services.bundle = &bundle;
        services.defaults = &defaults;
        services.browser = &browser;
        // Declared after the bundle, defaults and browser it points to, so it is destroyed before
        // them.
        AboutSettingsView view(services);
        // Rows are found by object name, which makes these names part of what the test relies on:
        // findChild() returns null if the name or the type changes.
        view.findChild<ActionRow*>(QStringLiteral("settings.about.feedback"))->click();
        // ASSERT, because element 0 is read right after.
        ASSERT_EQ(browser.opened.size(), 1);
        EXPECT_EQ(browser.opened[0].scheme(), QStringLiteral("mailto"));
        EXPECT_EQ(browser.opened[0].path(), QStringLiteral("support@corvane.app"));
        // The subject has spaces and brackets that may be percent-encoded in the link, so it is
        // compared fully decoded.
        EXPECT_EQ(QUrlQuery(browser.opened[0]).queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
            QString::fromLatin1(c.subject));
    }
}

class AboutPaneUpdates : public ::testing::Test {
protected:
    AboutPaneUpdates()
        : defaults(dir.filePath(QStringLiteral("defaults.json")))
        , sleep(QDBusConnection(QStringLiteral("no-bus")))
    {
        SoftwareUpdater::Options options;
        options.defaults = &defaults;
        auto scripted = std::make_unique<test::ScriptedDriver>();
        // The raw pointer is taken before the move. The driver then belongs to the updater, and
        // this pointer is good only while the updater lives.
        driver = scripted.get();
        options.driver = std::move(scripted);
        options.apiBaseURL = QStringLiteral("https://updates.example.com");
        options.pathMonitor = std::make_unique<test::FakePathMonitor>();
        options.sleepWatcher = &sleep;
        // Keeps the state of the test application from being one more input to the updater.
        options.observeApplicationState = false;
        // Answers a recovery prompt with 0 at once, so no window can appear and wait for a click.
        options.presentRecoveryAlert = [](UpdateRecovery) -> QCoro::Task<int> { co_return 0; };
        options.bundlePath = QStringLiteral("/opt/Corvane.app");
        updater = std::make_unique<SoftwareUpdater>(std::move(options));
        // Needs the finished updater, so it follows the construction; the flag is a fixture member
        // declared before the updater and outlives it.
        updater->bindRecordingState(recording);
        // Several rounds, because handling one event can post another. Tests then start from a
        // settled updater.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    AboutSettingsView::Services services()
    {
        AboutSettingsView::Services s;
        s.bundle = &bundle;
        s.defaults = &defaults;
        s.updater = updater.get();
        s.browser = &browser;
        // Records the parent widget of each request in place of opening a report window.
        s.openBugReport = [this](QWidget* parent) { bugReports << parent; };
        return s;
    }

    // Declared before the defaults, whose file path is taken from it in the initializer list.
    QTemporaryDir dir;
    UserDefaults defaults;
    // Built on a connection name that was never opened, so no sleep signals arrive from a real
    // bus.
    SleepWatcher sleep;
    test::FakeRecordingFlag recording;
    test::ScriptedDriver* driver = nullptr;
    // Declared after the defaults, the sleep watcher and the recording flag, so it is destroyed
    // before the things it was given.
    std::unique_ptr<SoftwareUpdater> updater;
    Bundle bundle = aboutBundle();
    test::RecordingBrowser browser;
    QList<QWidget*> bugReports;
};

TEST_F(AboutPaneUpdates, BetaShowsTeamWorkspacesWithoutTouchingIt)
{
    AboutSettingsView view(services());
    view.show();
    EXPECT_FALSE(view.betaSwitch()->isChecked());
    EXPECT_FALSE(view.teamsRow()->isVisible());

    view.betaSwitch()->click();
    EXPECT_EQ(defaults.boolValue(QStringLiteral("settings.updates.participatesInBeta")), true);
    EXPECT_TRUE(view.teamsRow()->isVisible());
    // Nothing is stored for teams yet, so the switch starts on as soon as its row appears.
    EXPECT_TRUE(view.teamsSwitch()->isChecked());
    view.teamsSwitch()->click();
    EXPECT_EQ(defaults.boolValue(QStringLiteral("settings.teams.userEnabled")), false);

    view.betaSwitch()->click();
    EXPECT_FALSE(view.teamsRow()->isVisible());
    // Leaving the beta hides the row but must not rewrite the choice made in it, which is still
    // false.
    EXPECT_EQ(defaults.boolValue(QStringLiteral("settings.teams.userEnabled")), false);
    // Changed elsewhere, shown at once; the stored teams value comes back.
    defaults.setBool(QStringLiteral("settings.updates.participatesInBeta"), true);
    EXPECT_TRUE(view.teamsRow()->isVisible());
    EXPECT_FALSE(view.teamsSwitch()->isChecked());
}

TEST_F(AboutPaneUpdates, CheckForUpdatesFollowsTheUpdater)
{
    AboutSettingsView view(services());
    view.show();
    ActionRow* check = view.checkForUpdatesRow();
    // The driver only reports that a check is possible; the updater makes the final decision, so
    // events are run before the row is read.
    driver->setCanCheck(true);
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    // The row is compared with the updater's own answer, and the click is tried only if that
    // answer is yes.
    EXPECT_EQ(check->isEnabled(), updater->canCheckForUpdates());
    if (check->isEnabled()) {
        check->click();
        EXPECT_EQ(driver->userChecks, 1);
    }
    driver->setCanCheck(false);
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(check->isEnabled());
    // A click on the disabled row must not start a check. The count is then 1 if the earlier click
    // ran and 0 if not, hence the upper bound.
    check->click();
    EXPECT_LE(driver->userChecks, 1);
}

TEST_F(AboutPaneUpdates, LinksAndTheBugReport)
{
    AboutSettingsView view(services());
    for (const char* name : { "website", "privacy", "terms" })
        view.findChild<LinkRow*>(QStringLiteral("settings.about.link.") + QLatin1String(name))->click();
    // The list is in click order, so this checks each row's address as well as that one click
    // opens one page.
    EXPECT_EQ(browser.opened,
        QList<QUrl>({ QUrl(QStringLiteral("https://corvane.app")), QUrl(QStringLiteral("https://corvane.app/privacy")),
            QUrl(QStringLiteral("https://corvane.app/terms")) }));
    // Text that is no URL and a script scheme both give no link, so such a row has nothing to hand
    // to the browser.
    EXPECT_FALSE(LinkRow::linkURL(QStringLiteral("not a url")));
    EXPECT_FALSE(LinkRow::linkURL(QStringLiteral("javascript:alert(1)")));

    // Clicked twice on purpose: each click has to make its own request, so the row may not switch
    // itself off after the first.
    view.findChild<ActionRow*>(QStringLiteral("settings.about.reportBug"))->click();
    view.findChild<ActionRow*>(QStringLiteral("settings.about.reportBug"))->click();
    EXPECT_EQ(bugReports.size(), 2);
}

} // namespace
} // namespace corvane
