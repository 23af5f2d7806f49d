// Where the application's windows open: XWayland where it answers, Wayland
// itself without it, and a reason instead of Qt's abort where neither can.
#include "app/entry/QtPlatformChoice.h"
#include "tests/support/AtspiNode.h"
#include "tests/support/HeadlessGnomeSession.h"
#include "tests/support/RunTask.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

namespace corvane::test {
namespace {

TEST(QtPlatformChoice, XWaylandFirstThenWaylandThenAReason)
{
    const struct {
        const char* name;
        QMap<QString, QString> environment;
        bool xAnswers;
        bool waylandAnswers;
        bool plugin;
        QByteArray platform;
        const char* problem; // a part of it; empty: none
    } cases[] = {
        { "the user's own platform", { { "QT_QPA_PLATFORM", "offscreen" } }, false, false, false, {}, "" },
        { "x11", { { "DISPLAY", ":0" } }, true, false, false, {}, "" },
        { "wayland with xwayland", { { "DISPLAY", ":0" }, { "WAYLAND_DISPLAY", "wayland-0" } }, true, true, true, "xcb",
            "" },
        { "wayland, no DISPLAY", { { "WAYLAND_DISPLAY", "wayland-0" } }, false, true, true, "wayland", "" },
        { "wayland, a DISPLAY nothing answers on", { { "DISPLAY", ":9" }, { "WAYLAND_DISPLAY", "wayland-0" } }, false,
            true, true, "wayland", "" },
        { "wayland without its plugin", { { "WAYLAND_DISPLAY", "wayland-0" } }, false, true, false, {}, "qt6-wayland" },
        { "a compositor that does not answer", { { "WAYLAND_DISPLAY", "wayland-0" } }, false, false, true, {},
            "does not answer" },
        { "no display at all", {}, false, false, true, {}, "no display was found" },
        { "an X server that does not answer", { { "DISPLAY", ":9" } }, false, false, true, {}, "does not answer" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment environment;
        for (auto it = c.environment.begin(); it != c.environment.end(); ++it)
            environment.insert(it.key(), it.value());
        QtPlatformChoice::Probes probes;
        probes.xAnswers = [&](const QString& display) { return !display.isEmpty() && c.xAnswers; };
        probes.waylandAnswers
            = [&](const QString& display, const QString&) { return !display.isEmpty() && c.waylandAnswers; };
        probes.hasWaylandPlugin = [&] { return c.plugin; };
        const QtPlatformChoice choice = QtPlatformChoice::decide(environment, probes);
        EXPECT_EQ(choice.platform, c.platform);
        if (*c.problem)
            EXPECT_TRUE(choice.problem.contains(QString::fromUtf8(c.problem))) << choice.problem.toStdString();
        else
            EXPECT_EQ(choice.problem, QString());
    }
}

// The real application on GNOME's Wayland desktop with no X display: it
// starts on Wayland when Qt's plugin for it is here, else it says why and
// ends without Qt's abort; never the X server's complaints.
TEST(QtPlatformChoice, TheApplicationStartsOnAWaylandSessionWithoutXWayland)
{
    CORVANE_REQUIRE_HEADLESS_GNOME(desktop);
    desktop.enterInProcess();
    // The session's private folders: no store or settings of the user's.
    QProcessEnvironment environment = desktop.environment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // Its window is read over the session's accessibility bus.
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    QProcess corvane;
    corvane.setProcessEnvironment(environment);
    corvane.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray output;
    QObject::connect(&corvane, &QProcess::readyRead, [&] { output += corvane.readAll(); });
    corvane.start(QStringLiteral(CORVANE_TEST_BUNDLE_BIN "/corvane"), {});
    ASSERT_TRUE(corvane.waitForStarted(10000));
    const bool plugin = QtPlatformChoice::systemProbes().hasWaylandPlugin();
    if (plugin) {
        // Up on Wayland (there is no X display to be on): its window is in
        // the desktop's accessibility tree.
        const AtspiNode app = AtspiNode::application(corvane.processId(), 60000);
        ASSERT_FALSE(app.isNull()) << output.toStdString();
        EXPECT_TRUE(waitUntil([&] { return app.childCount() > 0; }, 30000)) << output.toStdString();
        EXPECT_EQ(corvane.state(), QProcess::Running) << output.toStdString();
        ::kill(pid_t(corvane.processId()), SIGTERM);
        ASSERT_TRUE(corvane.waitForFinished(60000)) << output.toStdString();
        EXPECT_EQ(corvane.exitStatus(), QProcess::NormalExit) << output.toStdString();
    } else {
        ASSERT_TRUE(corvane.waitForFinished(60000));
        EXPECT_EQ(corvane.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(corvane.exitCode(), QtPlatformChoice::noWindowExitCode);
        EXPECT_TRUE(output.contains("qt6-wayland")) << output.toStdString();
    }
    output += corvane.readAll();
    EXPECT_FALSE(output.contains("could not be initialized")) << output.toStdString();
    EXPECT_FALSE(output.contains("XInput 2")) << output.toStdString();
}

} // namespace
} // namespace corvane::test
