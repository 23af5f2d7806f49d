// The main window under a real X server and window manager: the note
// editor's web view, put into the shown window as the editor pool does,
// leaves the window where it is, and both draw on the screen.
#include "app/editor/EditorWebEngineView.h"
#include "app/entry/MainWindowWiring.h"
#include "tests/support/DesktopSession.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QPalette>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWebEnginePage>

#include <gtest/gtest.h>

#include <cstdio>

namespace corvane::test {
namespace {

// Whether the X server shows `colour` at the middle of `widget`, as its
// window was last drawn on the screen.
bool screenShows(QWidget& widget, const QColor& colour)
{
    QWidget* window = widget.window();
    const QImage shot = window->screen()->grabWindow(window->winId()).toImage();
    const QPoint middle = widget.mapTo(window, widget.rect().center()) * shot.devicePixelRatio();
    return shot.valid(middle) && shot.pixelColor(middle) == colour;
}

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
    auto* panel = new QWidget;
    panel->setAutoFillBackground(true);
    QPalette blue = panel->palette();
    blue.setColor(QPalette::Window, QColor(0, 0, 255));
    panel->setPalette(blue);
    layout->addWidget(panel);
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
    const bool windowDrawn = QTest::qWaitFor([&] { return screenShows(*panel, QColor(0, 0, 255)); }, 5000);

    EditorWebEngineView view;
    view.widget()->setParent(central);
    layout->addWidget(view.widget());
    view.widget()->show();
    QSignalSpy loaded(view.page(), &QWebEnginePage::loadFinished);
    ASSERT_TRUE(view.loadEditorPage());
    ASSERT_TRUE(loaded.wait(30000));
    view.page()->runJavaScript(QStringLiteral("document.documentElement.style.background = 'rgb(255, 0, 0)'"));
    const bool viewDrawn = QTest::qWaitFor([&] { return screenShows(*view.widget(), QColor(255, 0, 0)); }, 10000);
    std::printf("window-recreated=%d window-moved=%d window-drawn=%d view-drawn=%d\n", int(window.winId() != id),
        int(window.pos() != position), int(windowDrawn && screenShows(*panel, QColor(0, 0, 255))), int(viewDrawn));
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
// window in the same place, and the window and the page both reach the
// screen.
TEST(WebViewWindow, TheFirstWebViewKeepsTheWindowAndItsPlace)
{
    DesktopSession desktop;
    if (!desktop.skipReason().isEmpty())
        GTEST_SKIP() << desktop.skipReason().toStdString();
    const QByteArray bare = runChild(desktop, QStringLiteral("bare"));
    if (!bare.contains("window-recreated=1"))
        GTEST_SKIP() << "this X server does not show the fault: " << bare.toStdString();
    const QByteArray prepared = runChild(desktop, QStringLiteral("prepared"));
    EXPECT_TRUE(prepared.contains("window-recreated=0 window-moved=0 window-drawn=1 view-drawn=1"))
        << prepared.toStdString();
}

} // namespace
} // namespace corvane::test
