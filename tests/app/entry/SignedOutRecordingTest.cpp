// The real application on a desktop, signed out: the sign-in screen shows,
// and neither Ctrl+R, the Recording menu's command nor the tray's actions
// open a capture stream on the sound server.
#include "tests/app/entry/StartupFixture.h"
#include "tests/support/AtspiNode.h"
#include "tests/support/DesktopSession.h"
#include "tests/support/FakeStatusNotifierHost.h"
#include "tests/support/PulseDaemon.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <X11/keysym.h>

#include <algorithm>

namespace corvane::test {
namespace {

class SignedOutRecordingTest : public StartupFixture {
protected:
    // The capture streams on the private sound server, one line each.
    int sourceOutputs() const
    {
        const std::optional<QByteArray> listed
            = pulse.pactl({ QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs") });
        if (!listed)
            return -1;
        return int(listed->trimmed().isEmpty() ? 0 : listed->trimmed().split('\n').size());
    }
    // Serving this process's events meanwhile (the tray host answers on them).
    bool waitForOutputServing(const QByteArray& text, int timeoutMs = 30000)
    {
        const bool seen = QTest::qWaitFor(
            [&] {
                output += corvane.readAll();
                return output.contains(text) || corvane.state() != QProcess::Running;
            },
            timeoutMs);
        return seen && output.contains(text);
    }
    bool waitForOutput(const QByteArray& text, int count = 1, int timeoutMs = 20000)
    {
        QElapsedTimer waited;
        waited.start();
        while (output.count(text) < count && corvane.state() == QProcess::Running && waited.elapsed() < timeoutMs)
            corvane.waitForReadyRead(100);
        output += corvane.readAll();
        return output.count(text) >= count;
    }

    PulseDaemon pulse;
    QProcess corvane;
    QByteArray output;
};

TEST_F(SignedOutRecordingTest, CtrlRAndTheMenuCommandOpenNoCaptureStream)
{
    if (!pulse.skipReason().isEmpty())
        GTEST_SKIP() << pulse.skipReason().toStdString();
    DesktopSession desktop("1280x900x24");
    if (!desktop.skipReason().isEmpty())
        GTEST_SKIP() << desktop.skipReason().toStdString();
    desktop.enterInProcess();
    // A first launch: nobody is signed in.
    corvane.setProcessEnvironment(desktop.environment());
    corvane.setProcessChannelMode(QProcess::MergedChannels);
    corvane.start(QStringLiteral(CORVANE_TEST_BUNDLE_BIN "/corvane"), {});
    ASSERT_TRUE(corvane.waitForStarted(10000));
    const auto end = qScopeGuard([&] {
        corvane.kill();
        corvane.waitForFinished(5000);
    });
    ASSERT_TRUE(waitForOutput("First window painted")) << output.toStdString();
    EXPECT_EQ(sourceOutputs(), 0);

    // Ctrl+R into the focused window of the application.
    QTest::qWait(500);
    desktop.chord({ XK_Control_L, XK_r });
    EXPECT_TRUE(waitForOutput("Recording request ignored")) << output.toStdString();
    // A recording would have opened its two streams by now.
    QTest::qWait(1500);
    EXPECT_EQ(sourceOutputs(), 0);

    // Recording → Start/Stop Recording, chosen as a screen reader does.
    const AtspiNode app = AtspiNode::application(corvane.processId());
    ASSERT_FALSE(app.isNull());
    const AtspiNode bar = app.find([](const AtspiNode& n) { return n.roleName() == QStringLiteral("menu bar"); });
    ASSERT_FALSE(bar.isNull());
    const AtspiNode menu = bar.find([](const AtspiNode& n) { return n.name() == QStringLiteral("Recording"); });
    ASSERT_FALSE(menu.isNull());
    const AtspiNode command
        = menu.find([](const AtspiNode& n) { return n.name() == QStringLiteral("Start/Stop Recording"); }, false);
    ASSERT_FALSE(command.isNull());
    const QStringList actions = command.actionNames();
    ASSERT_FALSE(actions.isEmpty());
    ASSERT_TRUE(command.doAction(actions.first())) << actions.join(u',').toStdString();
    EXPECT_TRUE(waitForOutput("Recording request ignored", 2)) << output.toStdString();
    QTest::qWait(1500);
    output += corvane.readAll();
    EXPECT_EQ(sourceOutputs(), 0);
    EXPECT_FALSE(output.contains("Recording session marker saved")) << output.toStdString();
    EXPECT_EQ(corvane.state(), QProcess::Running) << output.toStdString();
}

// The tray through the desktop's tray protocol: its menu shows the three
// actions that would capture disabled, and choosing them does nothing.
TEST_F(SignedOutRecordingTest, TheTraysCaptureActionsAreDisabledAndOpenNoCaptureStream)
{
    if (!pulse.skipReason().isEmpty())
        GTEST_SKIP() << pulse.skipReason().toStdString();
    DesktopSession desktop("1280x900x24");
    if (!desktop.skipReason().isEmpty())
        GTEST_SKIP() << desktop.skipReason().toStdString();
    desktop.enterInProcess();
    FakeStatusNotifierHost tray;
    if (!tray.skipReason().isEmpty())
        GTEST_SKIP() << tray.skipReason().toStdString();
    corvane.setProcessEnvironment(desktop.environment());
    corvane.setProcessChannelMode(QProcess::MergedChannels);
    corvane.start(QStringLiteral(CORVANE_TEST_BUNDLE_BIN "/corvane"), {});
    ASSERT_TRUE(corvane.waitForStarted(10000));
    const auto end = qScopeGuard([&] {
        corvane.kill();
        corvane.waitForFinished(5000);
    });
    ASSERT_TRUE(waitForOutputServing("First window painted")) << output.toStdString();
    const QString item = tray.waitForItem();
    ASSERT_FALSE(item.isEmpty()) << output.toStdString();
    // Whatever a capture would open shows within this long.
    const auto noCapture
        = [this] { return !QTest::qWaitFor([this] { return sourceOutputs() != 0; }, 2000) && sourceOutputs() == 0; };

    const QStringList capturing { QStringLiteral("Start Recording"), QStringLiteral("Quick Dictation"),
        QStringLiteral("Record Screen Area") };
    const QList<FakeStatusNotifierHost::MenuEntry> menu = tray.menu(item);
    for (const QString& title : capturing) {
        const auto entry = std::find_if(menu.begin(), menu.end(),
            [&](const FakeStatusNotifierHost::MenuEntry& e) { return e.label.startsWith(title); });
        ASSERT_NE(entry, menu.end()) << title.toStdString();
        EXPECT_FALSE(entry->enabled) << title.toStdString();
        EXPECT_TRUE(tray.click(item, entry->id)) << title.toStdString();
    }
    const auto open = std::find_if(menu.begin(), menu.end(),
        [](const FakeStatusNotifierHost::MenuEntry& e) { return e.label == QStringLiteral("Open Corvane"); });
    ASSERT_NE(open, menu.end());
    EXPECT_TRUE(open->enabled);
    EXPECT_TRUE(noCapture());
    output += corvane.readAll();
    EXPECT_FALSE(output.contains("Recording session marker saved")) << output.toStdString();
    EXPECT_EQ(corvane.state(), QProcess::Running) << output.toStdString();
}

} // namespace
} // namespace corvane::test
