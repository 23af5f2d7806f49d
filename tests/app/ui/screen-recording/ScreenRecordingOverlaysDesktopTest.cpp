// The selection overlay, the border and the camera bubble on a real X
// server with openbox: keys reach the overlay without a click, a drag through
// XTest reports its area, and with CORVANE_GALLERY_DIR the child leaves
// pictures of the screen with each of them.
#include "app/ui/screen-recording/ScreenAreaSelectionOverlay.h"
#include "app/ui/screen-recording/ScreenRecordingAreaBorder.h"
#include "app/ui/screen-recording/ScreenRecordingCameraOverlay.h"

#include "tests/support/DesktopSession.h"
#include "tests/support/RunTask.h"

#include <QDir>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>

// X11 last: its macros clash with Qt's and GoogleTest's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace corvane::test {
namespace {

// Has its own connection to the X server beside Qt's. Input injected here passes through the
// server and is routed to windows as real input would be, unlike events sent to a widget. The
// struct owns the connection and closes it at the end.
struct OverlayDesktopX {
    Display* display = XOpenDisplay(nullptr);
    ~OverlayDesktopX()
    {
        if (display)
            XCloseDisplay(display);
    }
    // Screen -1 stands for the screen the pointer is on, and the last argument is a delay, where
    // CurrentTime (0) means none. Xlib buffers requests, so without the flush the motion could
    // stay in this process while the test waits for its effect.
    void pointerTo(QPoint global) const
    {
        XTestFakeMotionEvent(display, -1, global.x(), global.y(), CurrentTime);
        XFlush(display);
    }
    // Button 1 is the left one. Press and release are separate calls so that a drag can move the
    // pointer in between.
    void button(bool down) const
    {
        XTestFakeButtonEvent(display, 1, down ? True : False, CurrentTime);
        XFlush(display);
    }
    // XTest takes key codes, so the symbol is first looked up in the server's current keyboard
    // map. The press and the release go out together.
    void key(KeySym symbol) const
    {
        const KeyCode code = XKeysymToKeycode(display, symbol);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XFlush(display);
    }
    // The windows the pointer is in, from the root down, each with its name:
    // which one took a click that did not arrive.
    QString windowsUnderPointer() const
    {
        QStringList chain;
        Window window = DefaultRootWindow(display);
        // XQueryPointer returns the direct child of `window` that holds the pointer, so each round
        // goes one level deeper. The deepest window has None as its child, which ends the loop.
        while (window != None) {
            chain << QStringLiteral("0x%1 \"%2\"").arg(window, 0, 16).arg(windowName(window));
            Window root = None;
            Window child = None;
            int rootX = 0, rootY = 0, x = 0, y = 0;
            unsigned int mask = 0;
            if (!XQueryPointer(display, window, &root, &child, &rootX, &rootY, &x, &y, &mask))
                break;
            window = child;
        }
        return chain.join(QStringLiteral(" > "));
    }
    QString windowName(Window window) const
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        // The length 256 counts 32-bit units, so up to 1024 bytes are read. UTF8_STRING data has
        // 8-bit items, which makes `count` a number of bytes. A window without the property gives
        // an empty name, and a returned buffer has to be released with XFree.
        XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 256, False,
            XInternAtom(display, "UTF8_STRING", False), &type, &format, &count, &remaining, &data);
        const QString name
            = data ? QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(count)) : QString();
        if (data)
            XFree(data);
        return name;
    }
};

// A busy desktop to record: a window of coloured stripes and text.
class OverlayDesktopBackdrop final : public QWidget {
public:
    // Covers the primary screen, so that a click let through by a border or bubble lands on a
    // widget of this process, where an event filter can count it.
    OverlayDesktopBackdrop()
    {
        setWindowTitle(QStringLiteral("Roadmap — Q3 launch"));
        setGeometry(QGuiApplication::primaryScreen()->geometry());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QLinearGradient gradient(0, 0, width(), height());
        gradient.setColorAt(0, QColor(35, 92, 160));
        gradient.setColorAt(1, QColor(190, 90, 120));
        painter.fillRect(rect(), gradient);
        painter.setPen(Qt::white);
        QFont font = painter.font();
        font.setPixelSize(22);
        painter.setFont(font);
        const QStringList lines { "Launch checklist", "• Pricing page copy — Maya", "• Support macros — Lin",
            "• Release notes draft — Omar", "• Demo video for the blog" };
        for (int i = 0; i < lines.size(); ++i)
            painter.drawText(QPoint(120, 180 + i * 44), lines[i]);
    }
};

// Writes one line that the parent test picks out of the child's output by its "RESULT " prefix.
// The flush matters because stdout is a pipe here and is buffered: results printed before a crash
// would otherwise be lost.
void overlayResult(const char* key, const QString& value)
{
    std::printf("RESULT %s=%s\n", key, value.toUtf8().constData());
    std::fflush(stdout);
}

// Does nothing unless the gallery folder is set. Window 0 is the root window, so the picture shows
// the overlays together with the desktop behind them.
void saveScreen(const char* name)
{
    const QString folder = qEnvironmentVariable("CORVANE_GALLERY_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(folder).filePath(QString::fromLatin1(name)));
}

// Does the real work, but only when the parent test below starts it with the variable set. In an
// ordinary run it skips itself, since it would otherwise grab keys and move the pointer on
// whatever display is there.
TEST(ScreenRecordingOverlaysDesktopChild, Run)
{
    if (qEnvironmentVariable("CORVANE_SCREEN_OVERLAYS_CHILD").isEmpty())
        GTEST_SKIP() << "runs as a child process only";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    OverlayDesktopX x;
    ASSERT_TRUE(x.display);
    OverlayDesktopBackdrop backdrop;
    backdrop.show();
    QTest::qWait(400);

    QStringList calls;
    QRectF selected;
    // The callbacks hold `calls` and `selected` by reference, so both are declared before the
    // overlays and outlive them. onUsePreviousArea stays unset unless asked for, which is how the
    // overlay learns whether there is a previous area.
    auto outcomes = [&](bool previous) {
        ScreenAreaSelectionOverlayHost::Outcomes o;
        o.onSelect = [&](const ScreenRecordingDisplayConfiguration&, const QRectF& rect) {
            calls << QStringLiteral("select");
            selected = rect;
        };
        o.onCancel = [&] { calls << QStringLiteral("cancel"); };
        if (previous)
            o.onUsePreviousArea = [&] { calls << QStringLiteral("previous"); };
        o.onScreensChanged = [&] { calls << QStringLiteral("screens"); };
        return o;
    };

    // Escape with no click.
    x.pointerTo({ 600, 400 });
    {
        // The inner block destroys the overlay before the next one is presented, so two of them
        // never compete for the keyboard.
        ScreenAreaSelectionOverlay overlay(outcomes(false));
        overlay.present(QStringLiteral("Ctrl+Shift+R"));
        QTest::qWait(1000);
        x.key(XK_Return); // no previous area: passed on
        // Gives a wrongly handled Return time to show up in `calls` before Escape is sent. The
        // joined result would then differ from the plain "cancel" the parent expects.
        QTest::qWait(200);
        x.key(XK_Escape);
        ASSERT_TRUE(waitUntil([&] { return !calls.isEmpty(); }, 6000));
    }
    overlayResult("escape", calls.join(','));
    calls.clear();
    {
        ScreenAreaSelectionOverlay overlay(outcomes(true));
        overlay.present(QStringLiteral("Ctrl+Shift+R"));
        QTest::qWait(1000);
        x.key(XK_Return);
        ASSERT_TRUE(waitUntil([&] { return !calls.isEmpty(); }, 6000));
    }
    overlayResult("return", calls.join(','));
    calls.clear();
    // The desktop repaints where the last overlay was before the next one
    // takes its picture of the screen.
    QTest::qWait(600);
    {
        ScreenAreaSelectionOverlay overlay(outcomes(true));
        overlay.present(QStringLiteral("Ctrl+Shift+R"));
        QTest::qWait(1000);
        x.pointerTo({ 180, 150 });
        QTest::qWait(50);
        x.button(true);
        // Ten steps of 64 by 36 lead from 180,150 to 820,510, an area of 640 × 360. The short
        // waits let the motion arrive as a series of moves instead of one jump.
        for (int step = 1; step <= 10; ++step) {
            x.pointerTo({ 180 + step * 64, 150 + step * 36 });
            QTest::qWait(20);
        }
        QTest::qWait(200);
        // Taken while the button is still down, so the picture shows the selection in progress.
        saveScreen("screen-recording-selection.png");
        x.button(false);
        ASSERT_TRUE(waitUntil([&] { return !calls.isEmpty(); }, 6000));
    }
    overlayResult("drag", calls.join(','));
    overlayResult("area", QStringLiteral("%1,%2,%3,%4")
                              .arg(selected.x())
                              .arg(selected.y())
                              .arg(selected.width())
                              .arg(selected.height()));
    QTest::qWait(300);

    // The border around the chosen area: a click on its line reaches the window below.
    ScreenRecordingAreaBorder border;
    const auto screen = ScreenRecordingDisplayConfiguration::make(QGuiApplication::primaryScreen());
    ASSERT_TRUE(screen);
    border.show(*screen, QRectF(180, 150, 640, 360));
    QTest::qWait(400);
    saveScreen("screen-recording-border.png");
    int clicks = 0;
    struct ClickCounter : QObject {
        int* count;
        bool eventFilter(QObject*, QEvent* event) override
        {
            // Counts presses only, so one click adds one. Returning false lets the event go on to
            // the backdrop.
            if (event->type() == QEvent::MouseButtonPress)
                ++*count;
            return false;
        }
    } counter;
    counter.count = &clicks;
    backdrop.installEventFilter(&counter);
    QTest::qWait(400);
    // The area starts at x = 180, so 178 is two pixels outside it, on the line itself.
    x.pointerTo({ 178, 300 }); // on the line left of the area
    QTest::qWait(100);
    x.button(true);
    x.button(false);
    // The outcome of the wait is not asserted: on a time-out the test goes on, reports 0 and adds
    // the chain of windows under the pointer.
    waitUntil([&] { return clicks > 0; }, 4000);
    overlayResult("border-click", QString::number(clicks));
    if (clicks == 0)
        overlayResult("border-click-under", x.windowsUnderPointer());

    // The bubble in its three sizes inside the area.
    std::vector<std::unique_ptr<ScreenRecordingCameraOverlay>> bubbles;
    QImage pattern(640, 480, QImage::Format_RGB32);
    {
        QPainter painter(&pattern);
        const QColor bars[] = { Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue };
        // The integer division leaves strips of unequal width: bar 2 starts at 182 and bar 3 at
        // 274, which is 92 apart, while 640 / 7 is 91. The extra pixel closes such gaps, where the
        // image would keep undefined pixels.
        for (int i = 0; i < 7; ++i)
            painter.fillRect(i * 640 / 7, 0, 640 / 7 + 1, 480, bars[i]);
    }
    const ScreenRecordingCameraSize sizes[]
        = { ScreenRecordingCameraSize::small, ScreenRecordingCameraSize::medium, ScreenRecordingCameraSize::large };
    // The three areas start at x = 180, 395 and 610 and are 210 wide, so the last ends at 820, the
    // right edge of the bordered area. The vector keeps the bubbles on screen until the test ends.
    for (int i = 0; i < 3; ++i) {
        auto bubble = std::make_unique<ScreenRecordingCameraOverlay>(
            nullptr, sizes[i], QRectF(180 + i * 215, 150, 210, 360));
        bubble->showFrame(pattern.mirrored(true, false));
        bubble->present();
        bubbles.push_back(std::move(bubble));
    }
    QTest::qWait(400);
    saveScreen("screen-recording-camera-bubbles.png");
    // A click on a bubble's corner falls through to the window below.
    const QRect large = bubbles[2]->geometry();
    clicks = 0;
    x.pointerTo(large.topLeft() + QPoint(3, 3));
    x.button(true);
    x.button(false);
    waitUntil([&] { return clicks > 0; }, 4000);
    overlayResult("corner-click", QString::number(clicks));
}

// Starts this same executable again inside a desktop session and judges the results it prints. A
// second process is needed because Qt picks its platform plugin when the application starts, and
// the child must run on xcb.
TEST(ScreenRecordingOverlaysDesktopTest, KeysReachTheOverlayAndADragReportsItsArea)
{
    DesktopSession desktop("1280x800x24");
    if (!desktop.skipReason().isEmpty())
        GTEST_SKIP() << desktop.skipReason().toStdString();
    QProcess child;
    QProcessEnvironment env = desktop.environment();
    env.insert(QStringLiteral("CORVANE_SCREEN_OVERLAYS_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    // Failure messages and results end up in one log, which is shown when the child fails.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_filter=ScreenRecordingOverlaysDesktopChild.Run"), QStringLiteral("-platform"),
            QStringLiteral("xcb") });
    ASSERT_TRUE(child.waitForFinished(90000));
    const QString log = QString::fromUtf8(child.readAll());
    // A child that skipped its test would exit with 0 as well, but without RESULT lines the
    // comparisons below fail.
    ASSERT_EQ(child.exitCode(), 0) << log.toStdString();
    QMap<QString, QString> results;
    for (const QString& line : log.split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("RESULT "))) {
            // Seven characters is the length of "RESULT ". The line "RESULT area=180,150,640,360"
            // gives the key "area" and the value "180,150,640,360"; the second section runs to the
            // end, so a further '=' would stay in the value.
            const QString pair = line.mid(7).trimmed();
            results.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
        }
    EXPECT_EQ(results.value("escape"), QStringLiteral("cancel")) << log.toStdString();
    EXPECT_EQ(results.value("return"), QStringLiteral("previous"));
    EXPECT_EQ(results.value("drag"), QStringLiteral("select"));
    EXPECT_EQ(results.value("area"), QStringLiteral("180,150,640,360"));
    EXPECT_EQ(results.value("border-click"), QStringLiteral("1"))
        << "under the pointer: " << results.value("border-click-under").toStdString();
    EXPECT_EQ(results.value("corner-click"), QStringLiteral("1"));
}

} // namespace
} // namespace corvane::test
