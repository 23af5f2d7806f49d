// The main window under a real X server and window manager: the note
// editor's web view, put into the shown window as the editor pool does,
// leaves the window where it is.
#include "app/editor/EditorWebEngineView.h"
#include "app/entry/MainWindowWiring.h"
#include "tests/support/DesktopSession.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QProcess>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdio>

namespace corvane::test {
namespace {

// The child side: a window shown as the application shows its main window,
// then given its first web view. Prints what happened to the window.
TEST(WebViewWindowChild, Run)
{
    const QString mode = qEnvironmentVariable("CORVANE_WEBVIEW_WINDOW_CHILD");
    if (mode.isEmpty())
        GTEST_SKIP() << "runs as a child process only";
    QMainWindow window;
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    window.setCentralWidget(central);
    window.resize(900, 600);
    if (mode == QStringLiteral("prepared"))
        MainWindowWiring::prepareForWebViews(window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Placed by the window manager.
    QTest::qWait(500);
    const WId id = window.winId();
    const QPoint position = window.pos();

    EditorWebEngineView view;
    view.widget()->setParent(central);
    layout->addWidget(view.widget());
    view.widget()->show();
    QTest::qWait(1500);
    std::printf("window-recreated=%d window-moved=%d\n", int(window.winId() != id), int(window.pos() != position));
    std::fflush(stdout);
}

QByteArray runChild(const DesktopSession& desktop, const QString& mode)
{
    QProcess child;
    QProcessEnvironment env = desktop.environment();
    env.insert(QStringLiteral("CORVANE_WEBVIEW_WINDOW_CHILD"), mode);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_filter=WebViewWindowChild.Run"), QStringLiteral("-platform"), QStringLiteral("xcb") });
    EXPECT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    return output;
}

// Without the window being readied the web view makes Qt recreate it (a new
// X window the window manager places afresh); readied, it stays the same
// window in the same place.
TEST(WebViewWindow, TheFirstWebViewKeepsTheWindowAndItsPlace)
{
    DesktopSession desktop;
    if (!desktop.skipReason().isEmpty())
        GTEST_SKIP() << desktop.skipReason().toStdString();
    const QByteArray bare = runChild(desktop, QStringLiteral("bare"));
    if (!bare.contains("window-recreated=1"))
        GTEST_SKIP() << "this X server does not show the fault: " << bare.toStdString();
    const QByteArray prepared = runChild(desktop, QStringLiteral("prepared"));
    EXPECT_TRUE(prepared.contains("window-recreated=0 window-moved=0")) << prepared.toStdString();
}

} // namespace
} // namespace corvane::test
