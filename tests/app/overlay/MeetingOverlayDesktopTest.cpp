// The meeting overlay window under a real X server and window manager
// (Xvfb with openbox): where it sits, that it stays above other windows and
// on every desktop, how it tells whether the user can see it, and that its
// menu opens without the window taking the focus. Without a compositor the
// floating windows show the desktop around their rounded outline.
#include "app/overlay/DictationPillPanel.h"
#include "app/overlay/MeetingDetectionOverlayView.h"
#include "app/overlay/MeetingDetectionOverlayWindow.h"
#include "app/overlay/OverlayMenuActions.h"
#include "app/overlay/OverlayPlainButton.h"
#include "app/overlay/TakeNotesButtonWithMenu.h"
#include "app/overlay/UnifiedDictationPillView.h"
#include "app/settings/UISettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/x11/X11OverlayWindow.h"
#include "tests/app/dictation/DictationFakes.h"
#include "tests/support/DesktopSession.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TestHome.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>

// X11 last: its macros clash with Qt's and GoogleTest's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace corvane::test {
namespace {

// Checks the real overlay windows by running this test program a second time on a private desktop.
// The parent tests at the end start the session and launch one child test by its filter name, with
// an environment flag that keeps it from being skipped. The child shows the windows, measures them
// and prints key=value lines, which the parent compares with what it expects. This helper holds a
// separate connection to the X server, so window states are read as the server has them and not as
// Qt remembers them. Its methods need an open display, which the child tests assert first.
struct OverlayDesktopX {
    Display* display = XOpenDisplay(nullptr);
    ~OverlayDesktopX()
    {
        if (display)
            XCloseDisplay(display);
    }

    // Returns an empty list when the window lacks the property or holds it with another type, so a
    // state that was never set simply reads as absent.
    QList<Atom> atoms(Window window, const char* property) const
    {
        QList<Atom> out;
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 64, False, XA_ATOM, &type,
                &format, &count, &remaining, &data)
                == Success
            && data) {
            // Xlib hands out 32-bit property items as an array of C longs, the size of an Atom, so
            // the data can be indexed as atoms directly.
            for (unsigned long i = 0; i < count; ++i)
                out << reinterpret_cast<const Atom*>(data)[i];
        }
        // Xlib allocates the buffer and the caller has to free it, also when it holds no items.
        if (data)
            XFree(data);
        return out;
    }
    bool hasState(Window window, const char* state) const
    {
        return atoms(window, "_NET_WM_STATE").contains(XInternAtom(display, state, False));
    }
    // A window that is on all desktops carries 0xFFFFFFFF here. A missing property gives 0, which
    // is also the number of the first desktop, so 0 alone does not tell the two apart.
    unsigned long desktopOf(Window window) const
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        // The value arrives in a C long, which may be 64 bits wide with the upper half filled by
        // sign extension. The mask brings 0xFFFFFFFFFFFFFFFF back to 0xFFFFFFFF so that callers
        // can compare it.
        unsigned long value = 0;
        if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_DESKTOP", False), 0, 1, False,
                XA_CARDINAL, &type, &format, &count, &remaining, &data)
                == Success
            && data && count == 1)
            value = *reinterpret_cast<const unsigned long*>(data) & 0xFFFFFFFFUL;
        if (data)
            XFree(data);
        return value;
    }
    // Asks the window manager to switch by a message to the root window, as a pager would.
    // Desktops count from 0, so 1 is the second. The switch happens some time after the call, so
    // callers wait before they look.
    void switchToDesktop(long desktop) const
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = DefaultRootWindow(display);
        event.xclient.message_type = XInternAtom(display, "_NET_CURRENT_DESKTOP", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = desktop;
        XSendEvent(
            display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        // Xlib buffers requests, and nothing else may use this connection for a while; without the
        // flush the message could stay in the buffer.
        XFlush(display);
    }
};

// Booleans print as 0 or 1. The newline is part of what the parent searches for, and the flush
// gets each line out even if a later step crashes.
void printResult(const char* key, long long value)
{
    std::printf("%s=%lld\n", key, value);
    std::fflush(stdout);
}

// The child side, run on the private desktop with the xcb platform.
TEST(MeetingOverlayDesktopChild, Run)
{
    // The child tests sit in the same program as the parents, so a normal run meets them too and
    // has to pass them by.
    if (qEnvironmentVariable("CORVANE_MEETING_OVERLAY_CHILD").isEmpty())
        GTEST_SKIP() << "runs as a child process only";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    OverlayDesktopX x;
    ASSERT_TRUE(x.display);

    // An ordinary window on the first desktop.
    QWidget plain;
    plain.setWindowTitle(QStringLiteral("editor"));
    plain.resize(600, 400);
    plain.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&plain));

    MeetingDetectionOverlayWindow window;
    auto card = std::make_unique<MeetingDetectionOverlayView>(
        QStringLiteral("Zoom"), QIcon(), QStringLiteral("Weekly sync"), [] {}, [] {}, [] {}, [] {});
    // Kept before the card moves into the window, which owns it from then on; the pointer is
    // needed later to reach the menu button.
    auto* prompt = card.get();
    window.setContent(std::move(card));
    window.fadeIn([] {});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Exposure only says that the window can be seen. The wait gives the fade and the window
    // manager time to settle before anything is measured.
    QTest::qWait(700);

    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The window is larger than the card by a shadow margin, so the margin is added to get the
    // card's own place on the screen.
    const QRect cardOnScreen(
        window.geometry().topLeft() + QPoint(OverlayCard::shadowMargin, OverlayCard::shadowMargin), window.cardSize());
    // Uses x plus width because QRect::right() is one pixel less. On an area 1280 wide, a card at
    // 964 with width 300 ends at 1264, which leaves a gap of 16.
    printResult("card-right-gap", area.x() + area.width() - (cardOnScreen.x() + cardOnScreen.width()));
    printResult("card-top-gap", cardOnScreen.y() - area.y());
    const Window id = Window(window.winId());
    printResult("above", x.hasState(id, "_NET_WM_STATE_ABOVE"));
    printResult("all-desktops", x.desktopOf(id) == 0xFFFFFFFFUL);
    printResult("presented", window.isPresented());
    // The ordinary window is the counterpart: it must read as present now and as absent after the
    // switch, which shows that the check can tell the difference.
    printResult("plain-on-desktop", X11Overlay::isOnCurrentDesktop(plain.winId()));

    x.switchToDesktop(1);
    QTest::qWait(500);
    printResult("plain-after-switch", X11Overlay::isOnCurrentDesktop(plain.winId()));
    printResult("panel-after-switch", window.isOnActiveDesktop());
    printResult("panel-visible-after-switch", window.isPresented());
    x.switchToDesktop(0);
    QTest::qWait(300);

    // The menu from the chevron, with the panel never active.
    QTest::mouseClick(prompt->takeNotes()->menuButton(), Qt::LeftButton);
    QTest::qWait(500);
    QMenu* menu = prompt->takeNotes()->menu();
    printResult("menu-open", menu->isVisible());
    printResult("panel-active", QApplication::activeWindow() == &window);
    printResult("panel-focused", QGuiApplication::focusWindow() == window.windowHandle());
    // Sent straight to the menu, since the panel does not hold the keyboard focus.
    QTest::keyClick(menu, Qt::Key_Escape);
    QTest::qWait(200);
    printResult("menu-closed", !menu->isVisible());
}

// What the screen shows at `point`, without alpha.
QRgb screenPixel(const QPoint& point)
{
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, point.x(), point.y(), 1, 1).toImage();
    return shot.isNull() ? 0 : shot.pixel(0, 0) & 0xFFFFFF;
}

// The child of the shape test: the card window and the dictation pill over a
// desktop of one colour, on a server without a compositing manager.
TEST(MeetingOverlayDesktopChild, Shape)
{
    if (qEnvironmentVariable("CORVANE_OVERLAY_SHAPE_CHILD").isEmpty())
        GTEST_SKIP() << "runs as a child process only";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    OverlayDesktopX x;
    ASSERT_TRUE(x.display);
    const QRgb desk = 0x3366CC;
    // Setting the background does not repaint anything; the clear does, and the sync waits until
    // the server has handled both.
    XSetWindowBackground(x.display, DefaultRootWindow(x.display), desk);
    XClearWindow(x.display, DefaultRootWindow(x.display));
    XSync(x.display, False);
    printResult("compositor", X11Overlay::compositorActive());

    // `outside` and `inside` in the window's coordinates.
    const auto report = [&](const char* name, QWidget& window, QPoint outside, QPoint inside) {
        const QPoint origin = window.mapToGlobal(QPoint(0, 0));
        // Waits up to five seconds for the window to be painted before the outer point is read.
        // Otherwise an unpainted window would show the desktop there and pass for the wrong
        // reason.
        const bool drawn = QTest::qWaitFor([&] { return screenPixel(origin + inside) != desk; }, 5000);
        printResult((std::string(name) + "-drawn").c_str(), drawn);
        printResult((std::string(name) + "-desktop-around").c_str(), screenPixel(origin + outside) == desk);
    };

    MeetingDetectionOverlayWindow cards;
    cards.setContent(std::make_unique<MeetingDetectionOverlayView>(
        QStringLiteral("Zoom"), QIcon(), QStringLiteral("Weekly sync"), [] {}, [] {}, [] {}, [] {}));
    cards.fadeIn([] {});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cards));
    // Just inside the card's rounded corner, outside its outline.
    const QPoint cardCorner(OverlayCard::shadowMargin + 1, OverlayCard::shadowMargin + 1);
    const QPoint cardMiddle(OverlayCard::shadowMargin + cards.cardSize().width() / 2,
        OverlayCard::shadowMargin + cards.cardSize().height() / 2);
    report("card", cards, cardCorner, cardMiddle);
    // Takes the card off the screen so that it cannot cover the points read for the pill.
    cards.orderOut();

    TestHome home;
    test::FakeClock clock;
    UserDefaults defaults { QDir(home.path()).filePath(QStringLiteral("defaults.json")) };
    NoLoginItem loginItem;
    UISettings ui { defaults, loginItem };
    OverlayMenuActions menuActions { { &ui, [] {} } };
    // Takes plain pointers to the locals above. They are declared before the pill and so outlive
    // it.
    DictationPillPanel::Dependencies d;
    d.defaults = &defaults;
    d.clock = &clock;
    d.menuActions = &menuActions;
    DictationPillPanel pill(d);
    UnifiedDictationPill state;
    state.state = DictationPillState::recording(3, { 0.5 });
    state.hotkeyString = QStringLiteral("Alt Space");
    pill.setContent(state);
    pill.orderFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pill));
    // The inner point comes from the middle of the pill's own outline, so it still fits if the
    // pill changes size with its content. The outer point is the corner of the window.
    const QRectF shape = pill.pillView().shape().boundingRect();
    report("pill", pill, QPoint(1, 1), shape.center().toPoint());
}

// Runs the child test `name` on `desktop` with `flag` set; its output, or
// empty after a failure.
QString runDesktopChild(const DesktopSession& desktop, const char* flag, const char* name)
{
    QProcess child;
    QProcessEnvironment env = desktop.environment();
    env.insert(QLatin1String(flag), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    // Puts both streams in one text, so a failed check in the child shows up in the parent's
    // message.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_filter=MeetingOverlayDesktopChild.") + QLatin1String(name),
            QStringLiteral("-platform"), QStringLiteral("xcb") });
    // EXPECT and not ASSERT, because GoogleTest's fatal checks work only in functions that return
    // nothing.
    EXPECT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    return child.exitCode() == 0 ? output : QString();
}

TEST(MeetingOverlayDesktopTest, WithoutACompositorTheWindowsShowTheDesktopAroundTheirOutline)
{
    DesktopSession desktop;
    if (!desktop.skipReason().isEmpty())
        GTEST_SKIP() << desktop.skipReason().toStdString();
    const QString output = runDesktopChild(desktop, "CORVANE_OVERLAY_SHAPE_CHILD", "Shape");
    ASSERT_FALSE(output.isEmpty());
    // The first line checks the condition the rest depends on: with a compositor running, the
    // outline checks would say nothing about this case.
    for (const char* line :
        { "compositor=0\n", "card-drawn=1\n", "card-desktop-around=1\n", "pill-drawn=1\n", "pill-desktop-around=1\n" })
        EXPECT_TRUE(output.contains(QLatin1String(line))) << line << " in\n" << output.toStdString();
}

TEST(MeetingOverlayDesktopTest, SitsTopRightAboveEveryDesktopAndOpensItsMenuWithoutFocus)
{
    DesktopSession desktop;
    if (!desktop.skipReason().isEmpty())
        GTEST_SKIP() << desktop.skipReason().toStdString();
    const QString output = runDesktopChild(desktop, "CORVANE_MEETING_OVERLAY_CHILD", "Run");
    ASSERT_FALSE(output.isEmpty());
    // Zeros matter as much as ones: the ordinary window must be gone after the switch, and the
    // panel must be neither active nor focused while its menu is open.
    const struct {
        const char* key;
        const char* value;
    } expected[] = {
        { "card-right-gap", "16" },
        { "card-top-gap", "8" },
        { "above", "1" },
        { "all-desktops", "1" },
        { "presented", "1" },
        { "plain-on-desktop", "1" },
        { "plain-after-switch", "0" },
        { "panel-after-switch", "1" },
        { "panel-visible-after-switch", "1" },
        { "menu-open", "1" },
        { "panel-active", "0" },
        { "panel-focused", "0" },
        { "menu-closed", "1" },
    };
    // The newline closes the match, so "card-top-gap=8" is not found in a line that ends in 80.
    for (const auto& e : expected)
        EXPECT_TRUE(output.contains(QStringLiteral("%1=%2\n").arg(QLatin1String(e.key), QLatin1String(e.value))))
            << e.key << " in\n"
            << output.toStdString();
}

} // namespace
} // namespace corvane::test
