// The Permissions pane over probes a test sets: rows from the grants, the
// refresh on showing and from Check Permissions, and what Allow Access does.

#include "app/ui/settings/permissions/PermissionsSettingsView.h"
#include "app/audio/PermissionProbes.h"
#include "app/audio/PermissionsModel.h"
#include "app/screen-recording/SessionScreenCast.h"
#include "app/ui/settings/SettingsLabel.h"
#include "app/ui/settings/WorkspaceControlButton.h"
#include "app/ui/settings/permissions/SettingsPermissionRow.h"
#include "platform/audio/PulseAudioSystem.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/app/ui/onboarding/OnboardingFixture.h"
#include "tests/support/PulseDaemon.h"
#include "tests/support/XvfbDisplay.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace SettingsUI;

// Runs `start` and waits for the refresh it begins to end.
bool permissionsPaneRefreshed(PermissionsSettingsView& view, const std::function<void()>& start)
{
    QSignalSpy spy(&view, &PermissionsSettingsView::refreshed);
    start();
    return spy.count() > 0 || spy.wait(5000);
}

TEST(PermissionsPane, RowsFollowTheGrants)
{
    struct Case {
        const char* name;
        bool monitor;
        bool captures;
        bool mic;
        bool grab;
        bool atspi;
        bool calendar;
        const char* firstTitle;
        std::array<bool, 4> granted;
    };
    // System audio counts as granted where the default output has a
    // monitor to capture; without one the screen check stands in.
    const Case cases[] = {
        { "only the output monitor", true, false, false, false, false, false, "System Audio",
            { true, false, false, false } },
        { "monitor and microphone", true, true, true, false, false, false, "System Audio",
            { true, true, false, false } },
        { "all granted", true, true, true, false, true, true, "System Audio", { true, true, true, true } },
        { "no monitor, the screen grab works", false, false, true, true, false, true, "Screen & System Audio",
            { true, true, false, true } },
        { "no monitor, no screen grab", false, false, false, false, true, false, "Screen & System Audio",
            { false, false, true, false } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::OnboardingProbes probes;
        probes.monitor = c.monitor;
        probes.monitorCaptures = c.captures;
        probes.mic = c.mic;
        probes.grab = c.grab;
        probes.atspi = c.atspi;
        probes.calendarSource = c.calendar;
        PermissionsSettingsView view(&probes);
        // Before the first refresh every row offers Allow Access.
        for (SettingsPermissionRow* row : view.rows())
            EXPECT_FALSE(row->isGranted());
        ASSERT_TRUE(permissionsPaneRefreshed(view, [&view] { view.show(); }));
        EXPECT_EQ(view.rows()[0]->titleLabel()->text(), QString::fromLatin1(c.firstTitle));
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(view.rows()[i]->isGranted(), c.granted[size_t(i)]) << i;
            EXPECT_EQ(view.rows()[i]->allowButton()->isVisibleTo(&view), !c.granted[size_t(i)]) << i;
            EXPECT_EQ(view.rows()[i]->grantedLabel()->isVisibleTo(&view), c.granted[size_t(i)]) << i;
        }
    }
}

TEST(PermissionsPane, CheckPermissionsReadsAgainAndAllowAccessGuides)
{
    test::OnboardingProbes probes;
    probes.monitor = true;
    PermissionsSettingsView view(&probes);
    ASSERT_TRUE(permissionsPaneRefreshed(view, [&view] { view.show(); }));
    EXPECT_FALSE(view.rows()[1]->isGranted());

    // Allow Access on Microphone only explains; the row waits for a check.
    probes.mic = true;
    view.rows()[1]->allowButton()->click();
    EXPECT_FALSE(view.rows()[1]->isGranted());
    EXPECT_TRUE(view.requiredGuidance()->isVisibleTo(&view));
    EXPECT_EQ(view.requiredGuidance()->text(), PermissionsModel::guidanceText(QStringLiteral("Privacy_Microphone")));

    ASSERT_TRUE(permissionsPaneRefreshed(view, [&view] { view.checkButton()->click(); }));
    EXPECT_TRUE(view.rows()[1]->isGranted());

    // Assistive voice input: granted meanwhile turns the row at once.
    probes.atspi = true;
    view.rows()[2]->allowButton()->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.rows()[2]->isGranted());

    // Calendar access without a connected calendar: the advice shows.
    view.rows()[3]->allowButton()->click();
    for (int i = 0; i < 50 && !view.optionalGuidance()->isVisibleTo(&view); ++i)
        QTest::qWait(10);
    EXPECT_TRUE(view.optionalGuidance()->isVisibleTo(&view));
    EXPECT_FALSE(view.rows()[3]->isGranted());
}

// Allow Access on Calendar Access always answers: where the desktop has no
// calendar store it says so instead of the advice to connect one.
TEST(PermissionsPane, CalendarAccessSaysWhyWithoutACalendarStore)
{
    const struct {
        bool store;
        QString text;
    } cases[] = {
        { true, PermissionsModel::guidanceText(QStringLiteral("Privacy_Calendars")) },
        { false, PermissionsModel::noCalendarStoreText() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.store);
        test::OnboardingProbes probes;
        probes.calendarStore = c.store;
        PermissionsSettingsView view(&probes);
        ASSERT_TRUE(permissionsPaneRefreshed(view, [&view] { view.show(); }));
        view.rows()[3]->allowButton()->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return view.optionalGuidance()->isVisibleTo(&view); }, 5000));
        EXPECT_EQ(view.optionalGuidance()->text(), c.text);
        // Laid out whole, not squeezed to nothing under the group.
        SettingsLabel* said = view.optionalGuidance();
        EXPECT_TRUE(QTest::qWaitFor([&] { return said->height() >= said->heightForWidth(said->width()); }, 5000))
            << said->height() << " for " << said->heightForWidth(said->width());
        EXPECT_FALSE(view.rows()[3]->isGranted());
    }
}

// The desktop's own probes under a private sound server whose output has a
// monitor and whose input is a pipe: both recording rows are granted.
TEST(PermissionsPane, TheRecordingRowsUnderARealSoundServer)
{
    test::PulseDaemon daemon;
    if (!daemon.skipReason().isEmpty())
        GTEST_SKIP() << qPrintable(daemon.skipReason());
    test::XvfbDisplay display;
    if (!display.skipReason().isEmpty())
        GTEST_SKIP() << qPrintable(display.skipReason());
    const QByteArray savedDisplay = qgetenv("DISPLAY");
    qputenv("DISPLAY", display.name());
    PulseAudioSystem audio;
    DesktopPermissionProbes desktop({ &audio, nullptr, [] { return false; }, 200 });
    PermissionsSettingsView view(&desktop);
    const bool refreshed = permissionsPaneRefreshed(view, [&view] { view.show(); });
    qputenv("DISPLAY", savedDisplay);
    ASSERT_TRUE(refreshed);
    EXPECT_EQ(view.rows()[0]->titleLabel()->text(), QStringLiteral("System Audio"));
    EXPECT_TRUE(view.rows()[0]->isGranted());
    EXPECT_TRUE(view.rows()[1]->isGranted());
    EXPECT_FALSE(view.rows()[3]->isGranted());
}

// The session rows tell what the desktop allows; on a Wayland desktop
// nothing claims "Granted" that does not work for every window yet.
TEST(PermissionsPane, TheSessionRowsSayWhatThisDesktopAllowsAndWhatToDo)
{
    const SessionFacts gnome { .sessionType = QStringLiteral("wayland"),
        .waylandDisplay = QStringLiteral("wayland-0"),
        .display = QStringLiteral(":0"),
        .portals = { 4, 1, 0, 2 } };
    const struct {
        const char* name;
        SessionFacts facts;
        std::array<bool, 4> granted; // hotkeys, typing, focused field, screen
        const char* hotkeyAdvice;
        const char* screenAdvice;
        const char* typingAdvice;
        std::array<bool, kDesktopPortalCount> clients = {};
        std::array<bool, 4> portalGrants = {};
    } cases[] = {
        { "x11", test::sessionFacts({}, {}, QStringLiteral(":0")), { true, true, true, true }, "X11 session",
            "X11 session", "X11 session" },
        { "gnome on wayland",
            { .sessionType = QStringLiteral("wayland"),
                .waylandDisplay = QStringLiteral("wayland-0"),
                .display = QStringLiteral(":0"),
                .portals = { 4, 2, 0, 1 } },
            { false, false, false, false }, "Add the desktop shortcuts in Corvane's Hotkeys settings",
            "choose the X11 session", "X11 apps only" },
        { "no display", {}, { false, false, false, false }, "No desktop display", "No desktop display",
            "No desktop display" },
        // With the portals' clients: a portal row is granted only once the
        // user allowed the desktop's prompt. GNOME 43's keyboard portal
        // (version 1) asks at every start, its screen cast (4) once.
        { "gnome, portals asked", gnome, { false, false, false, false }, "desktop shortcuts",
            "asks once for your permission", "each time Corvane starts", { true, true, true, false } },
        { "gnome, portals allowed", gnome, { false, true, false, true }, "desktop shortcuts",
            "asks once for your permission", "each time Corvane starts", { true, true, true, false },
            { true, true, true, true } },
        { "gnome, keyboard portal that keeps its grant",
            { .sessionType = QStringLiteral("wayland"),
                .waylandDisplay = QStringLiteral("wayland-0"),
                .display = QStringLiteral(":0"),
                .portals = { 3, 2, 0, 2 } },
            { false, false, false, false }, "desktop shortcuts", "at every recording", "asks once for your permission",
            { true, true, true, false } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::OnboardingProbes probes;
        probes.desktop = c.facts;
        probes.clients = c.clients;
        probes.portalGrants = c.portalGrants;
        PermissionsSettingsView view(&probes);
        ASSERT_EQ(view.sessionRows().size(), 4);
        ASSERT_TRUE(permissionsPaneRefreshed(view, [&view] { view.show(); }));
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(view.sessionRows()[i]->isGranted(), c.granted[size_t(i)]) << i;
            EXPECT_EQ(view.sessionRows()[i]->grantedLabel()->isVisibleTo(&view), c.granted[size_t(i)]) << i;
        }
        EXPECT_TRUE(view.sessionRows()[0]->subtitleLabel()->text().contains(QString::fromLatin1(c.hotkeyAdvice)))
            << view.sessionRows()[0]->subtitleLabel()->text().toStdString();
        EXPECT_TRUE(view.sessionRows()[3]->subtitleLabel()->text().contains(QString::fromLatin1(c.screenAdvice)))
            << view.sessionRows()[3]->subtitleLabel()->text().toStdString();
        EXPECT_TRUE(view.sessionRows()[1]->subtitleLabel()->text().contains(QString::fromLatin1(c.typingAdvice)))
            << view.sessionRows()[1]->subtitleLabel()->text().toStdString();
        static const QRegularExpression sentenceEnd(QStringLiteral("[.!?](\\s|$)"));
        for (SettingsPermissionRow* row : view.sessionRows()) {
            SCOPED_TRACE(row->titleLabel()->text().toStdString());
            // Pressing would ask nothing of the desktop: no button, only advice.
            EXPECT_FALSE(row->allowButton()->isVisibleTo(&view));
            // Two short sentences at most.
            const QString advice = row->subtitleLabel()->text();
            EXPECT_LE(advice.count(sentenceEnd), 2) << advice.toStdString();
            EXPECT_LE(advice.size(), 140) << advice.toStdString();
        }
    }
}

// A share kept by an earlier run shows the screen row granted from the
// start, read from the settings alone: nothing asks the desktop (there is
// no bus here) before a recording does.
TEST(PermissionsPane, TheScreenRowKnowsAKeptShareFromTheStart)
{
    QProcessEnvironment gnome;
    gnome.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    gnome.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-0"));
    for (const bool kept : { true, false }) {
        SCOPED_TRACE(kept ? "kept" : "none kept");
        QTemporaryDir home;
        const QString file = home.filePath(QStringLiteral("defaults.json"));
        if (kept) {
            // An earlier run, granted once.
            UserDefaults earlier(file);
            SessionDetector previous(gnome, QDBusConnection(QString()));
            SessionScreenCast::tokens(earlier, previous).save(QStringLiteral("kept-restore-token"));
        }
        UserDefaults defaults(file);
        SessionDetector detector(gnome, QDBusConnection(QString()));
        SessionScreenCast::reportKeptShare(defaults, detector);
        test::OnboardingProbes probes;
        probes.desktop = { .sessionType = QStringLiteral("wayland"),
            .waylandDisplay = QStringLiteral("wayland-0"),
            .display = QStringLiteral(":0"),
            .portals = { 4, 1, 0, 2 } };
        probes.clients = { true, true, true, false };
        // The grant as the process's detection holds it.
        probes.portalGrants[std::size_t(SessionCapability::screenCapture)]
            = detector.capabilities().portalGranted(SessionCapability::screenCapture);
        PermissionsSettingsView view(&probes);
        ASSERT_TRUE(permissionsPaneRefreshed(view, [&view] { view.show(); }));
        EXPECT_EQ(view.sessionRows()[3]->isGranted(), kept);
        EXPECT_EQ(view.sessionRows()[3]->grantedLabel()->isVisibleTo(&view), kept);
    }
}

} // namespace
} // namespace corvane
