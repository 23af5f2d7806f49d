// The real application on a desktop with a screen recording's review
// editor open: a quit by SIGTERM and by the Quit command ends the process
// promptly, and a later launch whose recording shortcut another client
// still holds takes it once it is free.
#include "app/screen-recording/ScreenAreaRecordingCoordinator.h"
#include "app/screen-recording/ScreenRecordingMP4File.h"
#include "tests/app/entry/StartupFixture.h"
#include "tests/support/AtspiNode.h"
#include "tests/support/DesktopSession.h"
#include "tests/support/PulseDaemon.h"

#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <csignal>

namespace corvane::test {
namespace {

// Well short of the 20 s a hang is waited for.
constexpr qint64 kEndsPromptlyMs = 12000;

QString reviewKey(const char* name)
{
    return QLatin1String(ScreenAreaRecordingCoordinator::keyPrefix) + QLatin1String(name);
}

class ReviewEditorQuitProcessTest : public StartupFixture {
protected:
    void SetUp() override
    {
        if (!pulse.skipReason().isEmpty())
            GTEST_SKIP() << pulse.skipReason().toStdString();
        if (!desktop.skipReason().isEmpty())
            GTEST_SKIP() << desktop.skipReason().toStdString();
        desktop.enterInProcess();
    }

    // A capture as the recorder writes it, pending review.
    void pendReview()
    {
        const QString path = home.path() + QStringLiteral("/capture.mp4");
        if (!QFile::exists(path)) {
            ScreenRecordingMP4File file(path, { 320, 240, 30, true });
            const std::vector<float> tone(1600, 0.2f);
            for (int i = 0; i < 60; ++i) {
                QImage frame(320, 240, QImage::Format_RGB32);
                frame.fill(qRgb(i * 4, 80, 160));
                file.appendVideo(frame, i);
                file.appendAudio(tone.data(), int(tone.size()), std::int64_t(i) * 1600);
            }
            file.finish(60);
        }
        defaults().setString(reviewKey("reviewSource"), path);
        defaults().setString(reviewKey("reviewFormat"), QStringLiteral("mp4"));
        defaults().setInteger(reviewKey("reviewFPS"), 30);
        defaults().setBool(reviewKey("reviewPending"), true);
    }

    void launch()
    {
        output.clear();
        corvane.setProcessEnvironment(desktop.environment());
        corvane.setProcessChannelMode(QProcess::MergedChannels);
        corvane.start(QStringLiteral(CORVANE_TEST_BUNDLE_BIN "/corvane"), {});
        ASSERT_TRUE(corvane.waitForStarted(10000));
        ASSERT_TRUE(waitForOutput("First window painted")) << output.toStdString();
    }

    bool waitForOutput(const QByteArray& text, int timeoutMs = 20000)
    {
        QElapsedTimer waited;
        waited.start();
        while (!output.contains(text) && corvane.state() == QProcess::Running && waited.elapsed() < timeoutMs)
            corvane.waitForReadyRead(100);
        output += corvane.readAll();
        return output.contains(text);
    }

    // A window of the application whose name starts with `prefix`, waited for.
    AtspiNode window(const QString& prefix, int timeoutMs = 15000)
    {
        AtspiNode found;
        const auto look = [&] {
            const AtspiNode app = AtspiNode::application(corvane.processId(), 1000);
            if (!app.isNull())
                for (const AtspiNode& child : app.children())
                    if (child.name().startsWith(prefix) && child.isShowing())
                        found = child;
            return !found.isNull();
        };
        if (!QTest::qWaitFor(look, timeoutMs))
            return {};
        return found;
    }

    void pressShortcut() { desktop.chord({ XK_Control_L, XK_Shift_L, XK_Super_L, XK_r }); }

    // Opens the pending review with the recording shortcut.
    void openEditor()
    {
        // The shortcut is taken once launching has ended: pressed until it opens.
        QElapsedTimer waited;
        waited.start();
        AtspiNode editor;
        while (editor.isNull() && waited.elapsed() < 20000) {
            pressShortcut();
            editor = window(QStringLiteral("Review and edit"), 2000);
        }
        ASSERT_FALSE(editor.isNull()) << output.toStdString();
    }

    // Milliseconds until the process ended, and its exit code.
    std::pair<qint64, int> waitForExit()
    {
        QElapsedTimer ending;
        ending.start();
        const bool ended = corvane.waitForFinished(20000);
        output += corvane.readAll();
        if (!ended)
            return { -1, -1 };
        return { ending.elapsed(), corvane.exitStatus() == QProcess::NormalExit ? corvane.exitCode() : -1 };
    }

    void TearDown() override
    {
        if (corvane.state() != QProcess::NotRunning) {
            corvane.kill();
            corvane.waitForFinished(5000);
        }
    }

    PulseDaemon pulse;
    DesktopSession desktop { "1280x900x24" };
    QProcess corvane;
    QByteArray output;
};

// One launch each, so every test stays within seconds.
TEST_F(ReviewEditorQuitProcessTest, SigtermWithTheEditorOpenEndsPromptly)
{
    // As the session's end sends it.
    pendReview();
    launch();
    openEditor();
    if (HasFatalFailure())
        return;
    ::kill(pid_t(corvane.processId()), SIGTERM);
    auto [termMs, termCode] = waitForExit();
    ASSERT_GE(termMs, 0) << "SIGTERM: still running\n" << output.toStdString();
    EXPECT_EQ(termCode, 0) << output.toStdString();
    // What this guards against is a quit that never ends (the editor's
    // player waiting forever on a loop that has stopped). A quit takes 0.3 s
    // alone and stretched past 6 s on a machine running the whole suite
    // at once, so the bound only tells ending from hanging.
    EXPECT_LT(termMs, kEndsPromptlyMs) << output.toStdString();
}

TEST_F(ReviewEditorQuitProcessTest, TheQuitCommandWithTheEditorOpenEndsPromptly)
{
    // The Quit command (Ctrl+Q's), chosen as a screen reader does.
    pendReview();
    launch();
    openEditor();
    if (HasFatalFailure())
        return;
    const AtspiNode app = AtspiNode::application(corvane.processId());
    ASSERT_FALSE(app.isNull());
    const AtspiNode quit
        = app.find([](const AtspiNode& n) { return n.name() == QStringLiteral("Quit Corvane"); }, false);
    ASSERT_FALSE(quit.isNull());
    const QStringList actions = quit.actionNames();
    ASSERT_FALSE(actions.isEmpty());
    ASSERT_TRUE(quit.doAction(actions.first()));
    auto [quitMs, quitCode] = waitForExit();
    ASSERT_GE(quitMs, 0) << "Quit: still running\n" << output.toStdString();
    EXPECT_EQ(quitCode, 0) << output.toStdString();
    EXPECT_LT(quitMs, kEndsPromptlyMs) << output.toStdString();
}

TEST_F(ReviewEditorQuitProcessTest, ALaunchTakesTheShortcutOnceAnotherClientFreesIt)
{
    // Another client holds the shortcut while the launch starts, as a process
    // that has not ended yet would; once it lets go, the shortcut opens the
    // area selection.
    defaults().setBool(reviewKey("reviewPending"), false);
    Display* other = XOpenDisplay(desktop.displayName().constData());
    ASSERT_NE(other, nullptr);
    const auto closeOther = qScopeGuard([&] {
        if (other)
            XCloseDisplay(other);
    });
    const KeyCode r = XKeysymToKeycode(other, XK_r);
    XGrabKey(
        other, r, ControlMask | ShiftMask | Mod4Mask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
    XSync(other, False);
    launch();
    ASSERT_TRUE(waitForOutput("refused (X error 10)")) << output.toStdString();
    XCloseDisplay(std::exchange(other, nullptr));
    ASSERT_TRUE(waitForOutput("shortcut taken now that it is free")) << output.toStdString();
    // The selection covers the screen with its backdrop and instructions.
    const QImage before = desktop.screenshot();
    pressShortcut();
    EXPECT_TRUE(QTest::qWaitFor([&] { return desktop.screenshot() != before; }, 15000)) << output.toStdString();
}

} // namespace
} // namespace corvane::test
