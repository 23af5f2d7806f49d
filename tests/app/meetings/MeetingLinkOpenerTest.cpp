/*
 * Checks which program opens a meeting link, and what is stored and logged on the way. The opener
 * turns the link into a service key and looks it up in the stored preferences. It then starts the
 * chosen desktop application, hands the link to the browser, or returns false so that a picker can
 * be shown. The fixture supplies desktop entries, a settings file and a browser that records what
 * it is given, and the last test covers the applications offered as choices.
 */
#include "app/meetings/MeetingLinkOpener.h"

#include "app/settings/MeetingSettings.h"
#include "app/ui/note/MeetingApp.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/XdgDesktopApplications.h"
#include "tests/support/DesktopEntryFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingBrowser.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestHome.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Holds characters a shell would act on and a fragment, so splitting, expanding or trimming the
// link on its way to the application would show up in the comparison.
const QString kZoomWithPasscode = QStringLiteral("https://us02web.zoom.us/j/123?pwd=a;b&c=$(x)#frag");

class MeetingLinkOpenerTest : public ::testing::Test {
protected:
    // The entries cover different cases: Zoom runs a recorder that saves its arguments,
    // broken.desktop can be found but not started, chromium sits in the user's own directory, and
    // this application's entry claims https just as a browser does.
    MeetingLinkOpenerTest()
    {
        zoomEntry = desktop.entry(desktop.system(), "Zoom.desktop",
            "Name=Zoom\nIcon=Zoom\nExec=\"" + desktop.recorder("zoom").toUtf8()
                + "\" --url %u\nMimeType=x-scheme-handler/zoommtg;\n");
        desktop.entry(desktop.system(), "teams.desktop",
            "Name=Teams for Linux\nExec=teams %U\nMimeType=x-scheme-handler/msteams;\n");
        desktop.entry(desktop.system(), "firefox.desktop",
            "Name=Firefox\nExec=firefox %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;\n");
        desktop.entry(
            desktop.home(), "chromium.desktop", "Name=chromium\nExec=chromium %U\nMimeType=x-scheme-handler/https;\n");
        desktop.entry(desktop.system(), "broken.desktop", "Name=Broken\nExec=/no/such/program %u\n");
        desktop.entry(desktop.system(), "corvane.desktop",
            "Name=Corvane\nExec=corvane %u\nMimeType=x-scheme-handler/corvane;x-scheme-handler/https;\n");
    }

    void prefer(std::map<QString, QString> preferences) { settings.serviceApps.set(preferences); }
    // The map as stored, read back from the defaults file.
    QVariantMap storedPreferences() const
    {
        UserDefaults reread(defaults.filePath());
        const auto data = reread.data(QStringLiteral("settings.meetingServices.apps"));
        return data ? QJsonDocument::fromJson(*data).object().toVariantMap() : QVariantMap();
    }

    // Members are built in this order: defaults needs the path from home, and opener needs
    // browser, settings and applications.
    test::TestHome home;
    test::DesktopEntryFixture desktop;
    UserDefaults defaults { home.configHome() + QStringLiteral("/opener.json") };
    MeetingSettings settings { defaults };
    test::RecordingBrowser browser;
    XdgDesktopApplications applications;
    MeetingLinkOpener opener { browser, &settings, &applications };
    QString zoomEntry;
};

TEST_F(MeetingLinkOpenerTest, ThePreferredApplicationGetsTheWholeLinkAsOneArgument)
{
    prefer({ { "zoom", "Zoom.desktop" } });
    test::LogCapture log(".App");
    EXPECT_TRUE(opener.open(kZoomWithPasscode));

    // The application runs as a separate process, so its arguments may appear some time after open
    // returns.
    ASSERT_TRUE(test::waitUntil([&] { return desktop.arguments("zoom").has_value(); }));
    EXPECT_EQ(*desktop.arguments("zoom"), QStringList({ "--url", kZoomWithPasscode }));
    EXPECT_TRUE(browser.opened.isEmpty());
    // The logged link stops before the question mark, which keeps the passcode out of the log.
    EXPECT_EQ(log.lines(),
        QStringList({ "MeetingLinkOpener: opening https://us02web.zoom.us/j/123 with Zoom.desktop at " + zoomEntry,
            "MeetingLinkOpener: opened in Zoom" }));
}

TEST_F(MeetingLinkOpenerTest, AGoneApplicationLosesItsPreferenceAndTheDefaultOpensTheLink)
{
    prefer({ { "zoom", "uninstalled.desktop" }, { "teams", "system" } });
    test::LogCapture log(".App");
    // The browser is left alone so that the caller can offer a choice first. The missing
    // application's preference is removed both in memory and in the file, while the one for teams
    // stays.
    EXPECT_FALSE(opener.open(kZoomWithPasscode));
    EXPECT_TRUE(browser.opened.isEmpty());
    EXPECT_EQ(storedPreferences(), (QVariantMap { { "teams", "system" } }));
    EXPECT_EQ(settings.serviceApps.value().count(QStringLiteral("zoom")), 0u);
    EXPECT_EQ(log.levelOf("MeetingLinkOpener: app uninstalled.desktop not found, clearing preference"), QtCriticalMsg);
    EXPECT_TRUE(log.lines().contains("MeetingLinkOpener: no preference for key 'zoom', showing picker"));

    EXPECT_TRUE(opener.openOrFallback(kZoomWithPasscode));
    EXPECT_EQ(browser.opened, QList<QUrl> { QUrl(kZoomWithPasscode) });

    SCOPED_TRACE("an application that cannot start");
    // A failed start is treated differently from a missing application: the link goes to the
    // browser, open returns true, and the preference stays. The browser count of 2 is one link
    // from the fallback above and one from here.
    prefer({ { "zoom", "broken.desktop" } });
    EXPECT_TRUE(opener.open(kZoomWithPasscode));
    EXPECT_EQ(browser.opened.size(), 2);
    EXPECT_TRUE(log.lines().last().startsWith("MeetingLinkOpener: failed to open with app: "));
    EXPECT_EQ(storedPreferences(), (QVariantMap { { "zoom", "broken.desktop" } }));
}

TEST_F(MeetingLinkOpenerTest, TheSystemChoiceAndNoChoice)
{
    const QString teams = QStringLiteral("https://teams.microsoft.com/l/meetup-join/19%3Ameeting?context=secret");
    prefer({ { "teams", "system" } });
    test::LogCapture log(".App");
    EXPECT_TRUE(opener.open(teams));
    EXPECT_EQ(browser.opened, QList<QUrl> { QUrl(teams) });
    EXPECT_EQ(log.lines(),
        QStringList { "MeetingLinkOpener: opening https://teams.microsoft.com/l/meetup-join/19%3Ameeting with system "
                      "default" });

    const QString whereby = QStringLiteral("https://www.whereby.com/standup");
    EXPECT_FALSE(opener.open(whereby));
    EXPECT_EQ(
        log.lines().last(), QStringLiteral("MeetingLinkOpener: no preference for key 'whereby.com', showing picker"));
    EXPECT_EQ(browser.opened.size(), 1);
    EXPECT_TRUE(opener.openOrFallback(whereby));
    EXPECT_EQ(browser.opened.size(), 2);
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains(QLatin1String("secret"))) << line.toStdString();
}

// Different hosts of one service share a key, such as x.zoomgov.com giving zoom, and text that is
// no link gets generic.
TEST(MeetingLinkOpenerKeys, ServicesAndSitesGetTheirKeys)
{
    struct Case {
        const char* link;
        const char* key;
    };
    for (const Case& c :
        { Case { "https://meet.google.com/abc", "googleMeet" }, Case { "https://x.zoomgov.com/j/1", "zoom" },
            Case { "https://teams.live.com/meet/1", "teams" }, Case { "https://acme.webex.com/m", "webex" },
            // A site with and without "www." shares one preference.
            Case { "https://www.whereby.com/standup", "whereby.com" }, Case { "https://whereby.com/x", "whereby.com" },
            Case { "not a link", "generic" } })
        EXPECT_EQ(MeetingLinkOpener::serviceKey(QString::fromUtf8(c.link)), QString::fromUtf8(c.key)) << c.link;
}

TEST_F(MeetingLinkOpenerTest, OnlyWebLinksAreOpened)
{
    prefer({ { "googleMeet", "system" } });
    // The scheme is accepted in capitals too.
    EXPECT_TRUE(opener.open(QStringLiteral("HTTPS://meet.google.com/abc")));
    EXPECT_EQ(browser.opened.size(), 1);

    test::LogCapture log(".App");
    // The fallback has to refuse these as well, or it would pass a file or script link to the
    // browser that open had just turned down.
    for (const char* link : { "facetime://user@example.com?secret=1", "file:///etc/passwd", "javascript:alert(1)" }) {
        SCOPED_TRACE(link);
        EXPECT_FALSE(opener.openOrFallback(QString::fromUtf8(link)));
    }
    EXPECT_FALSE(opener.open(QStringLiteral("not a link")));
    EXPECT_EQ(browser.opened.size(), 1);
    // Refused once by open and again by the fallback.
    EXPECT_EQ(log.lines().count("MeetingLinkOpener: rejected URL with unsafe scheme: facetime://user@example.com"), 2);
}

TEST_F(MeetingLinkOpenerTest, CandidatesAreTheNativeClientThenTheBrowsersWithoutThisApplication)
{
    const auto ids = [](const QList<MeetingApp>& apps) {
        QStringList out;
        for (const MeetingApp& app : apps)
            out << app.id;
        return out;
    };
    const auto teams = MeetingApp::candidates(MeetingPlatform::teams, applications);
    // The native client comes first, under the name Microsoft Teams rather than the one in its
    // desktop entry. This application is left out although it claims https, since choosing it
    // would send the link back here.
    EXPECT_EQ(ids(teams), QStringList({ "teams.desktop", "chromium.desktop", "firefox.desktop" }));
    ASSERT_FALSE(teams.isEmpty());
    EXPECT_EQ(teams.first().name, QStringLiteral("Microsoft Teams"));
    // The fixture has no native client for these two services, so just the browsers remain.
    EXPECT_EQ(ids(MeetingApp::candidates(MeetingPlatform::googleMeet, applications)),
        QStringList({ "chromium.desktop", "firefox.desktop" }));
    EXPECT_EQ(ids(MeetingApp::candidates(MeetingPlatform::webex, applications)),
        QStringList({ "chromium.desktop", "firefox.desktop" }));
    EXPECT_EQ(MeetingApp::browserApps(applications).first().name, QStringLiteral("chromium"));

    // Equality depends on the id; a different name does not matter.
    EXPECT_EQ((MeetingApp { "One", "a.desktop", {} }), (MeetingApp { "Other", "a.desktop", QIcon() }));
    EXPECT_NE((MeetingApp { "One", "a.desktop", {} }), (MeetingApp { "One", "b.desktop", {} }));
}

} // namespace
} // namespace corvane
