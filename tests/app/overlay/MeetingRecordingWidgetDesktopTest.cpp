// The recording widget's window under a real X server and window manager
// (Xvfb with openbox): above other windows on every desktop without taking
// the focus, its menu, a drag through the window manager, its place after a
// restart and on a screen of another size. With CORVANE_RECORDING_WIDGET_SHOTS
// naming a folder, the child also leaves screenshots of the widget and of
// both overlay menus there.
#include "app/models/RecordingModel.h"
#include "app/overlay/DictationPillPanel.h"
#include "app/overlay/MeetingRecordingOverlayController.h"
#include "app/overlay/OverlayMenuActions.h"
#include "app/overlay/PulsingRing.h"
#include "app/overlay/VerticalRecordingWidget.h"
#include "app/settings/UISettings.h"
#include "app/ui/menubar/MainWindowOpening.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/DesktopAnimations.h"
#include "tests/app/dictation/DictationFakes.h"
#include "tests/support/DesktopSession.h"
#include "tests/support/TestHome.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

// X11 last: its macros clash with Qt's and GoogleTest's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace corvane::test {
namespace {

// Reports motion as allowed whatever the desktop's own setting is, so the widget under test gets
// its pulsing ring.
class WidgetDesktopMotion final : public DesktopAnimations {
public:
    bool reduceMotion() override { return false; }
};

// A second connection to the X server beside Qt's own. It reads the properties the window manager
// keeps on a window and sends input through the XTest extension, so presses and motion reach the
// widget by way of the server and not as events made inside Qt. The struct owns the connection and
// closes it.
struct WidgetDesktopX {
    Display* display = XOpenDisplay(nullptr);
    // XOpenDisplay gives null when no server answers, and XCloseDisplay must not be called with
    // that.
    ~WidgetDesktopX()
    {
        if (display)
            XCloseDisplay(display);
    }
    // Tells whether the window's _NET_WM_STATE list holds the named atom. A window without the
    // property gives false.
    bool hasState(Window window, const char* state) const
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        bool found = false;
        const Atom wanted = XInternAtom(display, state, False);
        if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM,
                &type, &format, &count, &remaining, &data)
                == Success
            && data) {
            // Xlib hands over 32-bit properties as an array of longs, whatever the width of a
            // long, so reading the data as Atom values steps through it correctly.
            for (unsigned long i = 0; i < count; ++i)
                found = found || reinterpret_cast<const Atom*>(data)[i] == wanted;
        }
        // Xlib allocates the buffer and the caller frees it, also when the property turned out to
        // be empty.
        if (data)
            XFree(data);
        return found;
    }
    // Reads the desktop number the window manager keeps for the window. The value 0xFFFFFFFF
    // stands for all desktops. Without the property the result is 0, which is also the number of
    // the first desktop.
    unsigned long desktopOf(Window window) const
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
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
    // Moves the real pointer to a place on the screen; -1 means the screen the pointer is on. The
    // flush matters because Xlib buffers requests, and nothing here waits for a reply that would
    // push them out.
    void pointerTo(QPoint global) const
    {
        XTestFakeMotionEvent(display, -1, global.x(), global.y(), CurrentTime);
        XFlush(display);
    }
    // Presses or releases a button wherever the pointer is, so pointerTo has to come first. Button
    // 1 is the left one and 3 the right one.
    void button(unsigned int button, bool down) const
    {
        XTestFakeButtonEvent(display, button, down ? True : False, CurrentTime);
        XFlush(display);
    }
};

// One "key=value" line for the parent process, which reads them back with widgetResults. Values
// are whole numbers: a bool becomes 0 or 1, and an alpha is sent as a percentage.
void widgetResult(const char* key, long long value)
{
    std::printf("%s=%lld\n", key, value);
    // Output to a pipe is block-buffered, so without the flush the lines would be lost if the
    // child were killed.
    std::fflush(stdout);
}

// Finds the open menu by looking through the application's top-level widgets. It returns the first
// visible one, so a menu must be closed before the next is looked for, and null when none is open.
QMenu* widgetShownMenu()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* menu = qobject_cast<QMenu*>(widget); menu && menu->isVisible())
            return menu;
    }
    return nullptr;
}

void widgetShot(const QString& name)
{
    const QString dir = qEnvironmentVariable("CORVANE_RECORDING_WIDGET_SHOTS");
    if (dir.isEmpty())
        return;
    // Lets pending paints and events run first, so the picture shows the current state.
    QCoreApplication::processEvents();
    QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(dir).filePath(name));
}

// A close-up of `rect`, four times larger.
void widgetCloseUp(const QString& name, const QRect& rect)
{
    const QString dir = qEnvironmentVariable("CORVANE_RECORDING_WIDGET_SHOTS");
    if (dir.isEmpty())
        return;
    const QPixmap part
        = QGuiApplication::primaryScreen()->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height());
    // FastTransformation repeats pixels instead of blending them, so single pixels stay visible.
    // The widget's 40 by 150 frame with 10 around it is 60 by 170, saved as 240 by 680.
    part.scaled(part.size() * 4, Qt::KeepAspectRatio, Qt::FastTransformation).save(QDir(dir).filePath(name));
}

// Repeatable levels between 0.15 and 0.95 that look uneven. For n = 0 the first three are 0.15,
// 0.65 and 0.25, from the remainders 0, 5 and 1. Raising n by one shifts the pattern, and after
// three steps it repeats.
QList<double> widgetLevels(int n)
{
    QList<double> levels;
    for (int i = 0; i < LiveAudioModel::levelCount; ++i)
        levels << 0.15 + 0.8 * double((i * 5 + n * 3) % 9) / 8.0;
    return levels;
}

// Picks the result lines out of the child's whole output. Lines without "=", with nothing before
// it or with something other than a whole number after it are passed over, which drops
// GoogleTest's own lines. If a key comes twice, the later value stays.
std::map<QString, long long> widgetResults(const QString& output)
{
    std::map<QString, long long> out;
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        const qsizetype at = line.indexOf(QLatin1Char('='));
        bool ok = false;
        const long long value = line.mid(at + 1).toLongLong(&ok);
        if (at > 0 && ok)
            out[line.left(at)] = value;
    }
    return out;
}

// The child side, run on the private desktop with the xcb platform.
TEST(MeetingRecordingWidgetDesktopChild, Run)
{
    // The parent sets this to "first" for the full run or "restart" for the placement alone. In an
    // ordinary run of the test program it is unset and the test is skipped.
    const QString mode = qEnvironmentVariable("CORVANE_RECORDING_WIDGET_CHILD");
    if (mode.isEmpty())
        GTEST_SKIP() << "runs as a child process only";
    // The checks below hand Qt's window id to Xlib, which makes sense only when Qt itself runs on
    // X11.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    WidgetDesktopX x;
    // The helper's methods use the display unchecked, so the run has to stop here when there is
    // none.
    ASSERT_TRUE(x.display);

    // The parent passes the same file to its later runs; this is how a place saved in one process
    // reaches the next.
    UserDefaults defaults(qEnvironmentVariable("CORVANE_RECORDING_WIDGET_DEFAULTS"));
    NoLoginItem loginItem;
    UISettings ui(defaults, loginItem);

    // Another application's window, with the focus.
    QWidget editor;
    editor.setWindowTitle(QStringLiteral("Quarterly planning — Notes"));
    auto* text = new QPlainTextEdit(&editor);
    text->setPlainText(QStringLiteral("Agenda\n\n• Hiring plan for Q3\n• Budget review with finance\n"
                                      "• Launch checklist: docs, pricing page, support macros\n\n"
                                      "Action items\n- Maya: send the revised forecast by Friday\n"
                                      "- Jonas: book the venue for the offsite"));
    auto* layout = new QVBoxLayout(&editor);
    layout->addWidget(text);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // On an area of 1400 by 900 the editor covers x 466 to 1379 and the widget's default place
    // starts at x 1344, so the two overlap and the widget has to float above a window that has the
    // focus.
    editor.setGeometry(area.adjusted(area.width() / 3, 60, -20, -60));
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    editor.activateWindow();
    QTest::qWait(300);

    // The editor also serves as the main window that the menus' open item would bring forward.
    MainWindowOpening opening({ nullptr, [&editor] { return QWidgetList { &editor }; } });
    OverlayMenuActions actions({ &ui, [&opening] { opening.openMainWindow(); } });
    WidgetDesktopMotion motion;
    // The models are declared before the controller, which is given pointers to them, so they are
    // still alive when the controller is destroyed.
    RecordingModel recording;
    // Has to be on before the show: the controller hides the overlay on its next tick when no
    // recording is running.
    recording.setIsRecording(true);
    LiveAudioModel liveAudio;
    liveAudio.setAudioLevels(widgetLevels(0));
    liveAudio.setRecordingDuration(754);
    MeetingRecordingOverlayController::Dependencies deps;
    deps.showRecordingOverlay = &ui.showRecordingOverlay;
    deps.animations = &motion;
    deps.window.defaults = &defaults;
    deps.window.menuActions = &actions;
    MeetingRecordingOverlayController controller(deps);
    QElapsedTimer showing;
    showing.start();
    controller.show(RecordingOverlaySource { &recording, &liveAudio }, [] {});
    // The controller has no window until the first show, so the pointer is fetched after it.
    MeetingRecordingWindow* window = controller.overlayWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 5000));
    // How long the first show takes to reach the screen, for the record.
    widgetResult("show-to-exposed-ms", showing.elapsed());
    // Leaves the window manager time to place the window and set its properties before they are
    // read.
    QTest::qWait(600);

    const QRect frame = window->geometry();
    widgetResult("pos-x", frame.x());
    widgetResult("pos-y", frame.y());
    widgetResult("area-w", area.width());
    widgetResult("area-h", area.height());
    // Uses x + width because QRect::right() is one less than the true edge. At the default place
    // this is 1400 - (1344 + 40) = 16.
    widgetResult("right-gap", area.x() + area.width() - (frame.x() + frame.width()));
    // The distance from the exact vertical centre: 375 - (900 - 150) / 2 = 0 on an area 900 high.
    widgetResult("centre-offset", (frame.y() - area.y()) - (area.height() - frame.height()) / 2);
    const Window id = Window(window->winId());
    widgetResult("above", x.hasState(id, "_NET_WM_STATE_ABOVE"));
    widgetResult("all-desktops", x.desktopOf(id) == 0xFFFFFFFFUL);
    widgetResult("panel-focused", QGuiApplication::focusWindow() == window->windowHandle());
    widgetResult("renderable", window->renderGate().isRenderable());
    // A restart run has reported its place by now, which is all the parent compares. Returning
    // early still counts as a pass, so the child exits with 0.
    if (mode != QLatin1String("first"))
        return;

    // Hovered, with live levels: the grip shows.
    x.pointerTo(frame.topLeft() + QPoint(20, 40));
    // The waits also run the event loop, through which the pointer's arrival reaches the widget.
    // Eight rounds of 60 ms make about half a second of live levels.
    for (int i = 0; i < 8; ++i) {
        liveAudio.setAudioLevels(widgetLevels(i + 1));
        QTest::qWait(60);
    }
    widgetResult("hovered", window->content()->isHovered());
    widgetShot(QStringLiteral("recording-widget.png"));
    widgetCloseUp(QStringLiteral("recording-widget-close-up.png"), frame.adjusted(-10, -10, 10, 10));
    // Early in a pulse, while the ring is still bright.
    for (int i = 0; i < 200 && window->content()->ring()->progress() > 0.2; ++i)
        QTest::qWait(5);
    // The wait above ends after 200 steps of 5 ms at the latest, so a ring that never gets below
    // 0.2 delays the picture by about a second and does not hang the run.
    widgetCloseUp(QStringLiteral("recording-widget-pulse-close-up.png"), frame.adjusted(-10, -10, 10, 10));

    // The right click's menu, without the widget taking the focus.
    x.button(3, true);
    x.button(3, false);
    // The pointer still rests on the indicator from the hover, so the click lands there. The menu
    // opens only as events are processed, hence the wait before looking for it.
    QTest::qWait(500);
    QMenu* menu = widgetShownMenu();
    widgetResult("widget-menu-open", menu != nullptr);
    widgetResult("widget-menu-items", menu ? menu->actions().size() : 0);
    widgetResult("panel-active", QApplication::activeWindow() == window);
    widgetShot(QStringLiteral("recording-widget-menu.png"));
    if (menu)
        widgetCloseUp(QStringLiteral("recording-widget-menu-close-up.png"),
            menu->geometry().united(frame).adjusted(-10, -10, 10, 10));
    if (menu)
        QTest::keyClick(menu, Qt::Key_Escape);
    // An open menu grabs the mouse, so it has to be gone before the drag's press, or that press
    // would go to the menu.
    QTest::qWait(300);

    // A drag from the indicator, moved by the window manager.
    const QPoint start = window->pos();
    // The point (20, 40) lies on the indicator, above the 20 by 20 centre box in which a press
    // starts no drag.
    x.pointerTo(start + QPoint(20, 40));
    QTest::qWait(100);
    x.button(1, true);
    QTest::qWait(150);
    widgetResult("alpha-while-dragging-x100", qRound(window->alpha() * 100));
    // Ten small steps instead of one jump, so that the window manager sees a continuing motion.
    // The pointer travels 300 to the left and 200 up in all.
    for (int step = 1; step <= 10; ++step) {
        x.pointerTo(start + QPoint(20, 40) + QPoint(-30 * step, -20 * step));
        QTest::qWait(30);
    }
    x.button(1, false);
    // Longer than both the half second after the last move before the place is saved and the 0.2 s
    // return to full alpha.
    QTest::qWait(1200);
    widgetResult("moved-x", window->pos().x() - start.x());
    widgetResult("moved-y", window->pos().y() - start.y());
    widgetResult("alpha-after-drag-x100", qRound(window->alpha() * 100));
    widgetResult("dragging-after", window->isDragging());
    // Read from the defaults and not from the window, to see what a later process would find.
    const auto stored = defaults.dictionary(QString::fromLatin1(MeetingRecordingWindow::positionKey));
    widgetResult("saved", stored.has_value());
    if (stored) {
        widgetResult("saved-x", qRound(stored->value(QStringLiteral("x")).toDouble()));
        widgetResult("saved-y", qRound(stored->value(QStringLiteral("y")).toDouble()));
    }
    // The place on the screen next to the stored one, so the parent can check how the two relate
    // and compare later runs with it.
    widgetResult("final-x", window->pos().x());
    widgetResult("final-y", window->pos().y());

    // The dictation pill's menu, for the screenshot.
    DictationPillPanel::Dependencies pillDeps;
    pillDeps.defaults = &defaults;
    pillDeps.menuActions = &actions;
    DictationPillPanel pill(pillDeps);
    UnifiedDictationPill state;
    state.state = DictationPillState::recording(4, { 0.3, 0.6, 0.9, 0.5, 0.7, 0.4 });
    state.hotkeyString = QStringLiteral("Alt Space");
    pill.setContent(state);
    pill.orderFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pill));
    QTest::qWait(600);
    // The pill shares the defaults and the menu actions with the recording widget, and its menu is
    // opened the same way: by a right click from the server at the pointer's place.
    x.pointerTo(pill.geometry().center() + QPoint(0, 20));
    QTest::qWait(100);
    x.button(3, true);
    x.button(3, false);
    QTest::qWait(500);
    QMenu* pillMenu = widgetShownMenu();
    widgetResult("pill-menu-open", pillMenu != nullptr);
    widgetShot(QStringLiteral("dictation-pill-menu.png"));
    if (pillMenu)
        QTest::keyClick(pillMenu, Qt::Key_Escape);
    QTest::qWait(200);
}

// Runs this same program again as the child, on a fresh private desktop of the given width, height
// and depth, and returns what it reported. The map is empty when the desktop can't be had or the
// child fails. The log is filled once the child has run, so the caller can show why.
std::map<QString, long long> runWidgetChild(
    const QByteArray& screen, const QString& mode, const QString& defaultsPath, QString* log)
{
    // Declared before the process, so the desktop is still there when the process object is
    // destroyed.
    DesktopSession desktop(screen);
    if (!desktop.skipReason().isEmpty())
        return {};
    QProcess child;
    QProcessEnvironment env = desktop.environment();
    env.insert(QStringLiteral("CORVANE_RECORDING_WIDGET_CHILD"), mode);
    env.insert(QStringLiteral("CORVANE_RECORDING_WIDGET_DEFAULTS"), defaultsPath);
    child.setProcessEnvironment(env);
    // Puts error output in the same log, so messages from Qt and the X libraries stand beside the
    // results they belong to.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_filter=MeetingRecordingWidgetDesktopChild.Run"), QStringLiteral("-platform"),
            QStringLiteral("xcb") });
    if (!child.waitForFinished(60000))
        child.kill();
    *log = QString::fromUtf8(child.readAll());
    // A failed check in the child makes it exit with a code other than 0. Its partial results are
    // then dropped, and the caller's check for an empty map reports the log.
    if (child.exitCode() != 0)
        return {};
    return widgetResults(*log);
}

TEST(MeetingRecordingWidgetDesktopTest, FloatsWithoutFocusDragsAndKeepsItsPlaceAcrossRestartsAndScreens)
{
    {
        // Only asks whether a private desktop can be had. The inner scope takes it down again
        // before the first child gets its own.
        DesktopSession probe;
        if (!probe.skipReason().isEmpty())
            GTEST_SKIP() << probe.skipReason().toStdString();
    }
    // Holds the one defaults file that the three runs share, and has to outlive them all.
    TestHome home;
    const QString defaultsPath = QDir(home.path()).filePath(QStringLiteral("widget-defaults.json"));
    QString log;
    auto first = runWidgetChild("1400x900x24", QStringLiteral("first"), defaultsPath, &log);
    ASSERT_FALSE(first.empty()) << log.toStdString();
    std::printf("first show on the screen after %lld ms\n", first[QStringLiteral("show-to-exposed-ms")]);
    // What the first run must report exactly. The 16 and the 0 are the default place, the 50 and
    // the 100 the alpha in percent during and after the drag, and the 3 menu items are the toggle,
    // a separator and the open item.
    const std::map<QString, long long> expected {
        { QStringLiteral("right-gap"), 16 },
        { QStringLiteral("centre-offset"), 0 },
        { QStringLiteral("above"), 1 },
        { QStringLiteral("all-desktops"), 1 },
        { QStringLiteral("panel-focused"), 0 },
        { QStringLiteral("renderable"), 1 },
        { QStringLiteral("hovered"), 1 },
        { QStringLiteral("widget-menu-open"), 1 },
        { QStringLiteral("widget-menu-items"), 3 },
        { QStringLiteral("panel-active"), 0 },
        { QStringLiteral("alpha-while-dragging-x100"), 50 },
        { QStringLiteral("alpha-after-drag-x100"), 100 },
        { QStringLiteral("dragging-after"), 0 },
        { QStringLiteral("saved"), 1 },
        { QStringLiteral("pill-menu-open"), 1 },
    };
    for (const auto& [key, value] : expected)
        EXPECT_EQ(first[key], value) << key.toStdString() << " in\n" << log.toStdString();
    // The pointer went 300 left and 200 up. The limits ask for about a third of that, as the
    // window manager decides how much of the motion the window follows.
    EXPECT_LT(first[QStringLiteral("moved-x")], -100) << log.toStdString();
    EXPECT_LT(first[QStringLiteral("moved-y")], -60) << log.toStdString();
    // The stored meaning: the left edge, and the bottom edge up from the area's bottom.
    EXPECT_EQ(first[QStringLiteral("saved-x")], first[QStringLiteral("final-x")]);
    // 150 is the window's height, and the area's bottom is the screen's at 900. A window that
    // followed the whole drag would end at y 175 and be stored as 900 - (175 + 150) = 575.
    EXPECT_EQ(first[QStringLiteral("saved-y")], 900 - (first[QStringLiteral("final-y")] + 150));

    // After a restart: where the user left it.
    auto again = runWidgetChild("1400x900x24", QStringLiteral("restart"), defaultsPath, &log);
    ASSERT_FALSE(again.empty()) << log.toStdString();
    // The same screen size means a scale of 1, so the place must match to the pixel.
    EXPECT_EQ(again[QStringLiteral("pos-x")], first[QStringLiteral("final-x")]) << log.toStdString();
    EXPECT_EQ(again[QStringLiteral("pos-y")], first[QStringLiteral("final-y")]) << log.toStdString();

    // On a screen half as large again: the same share of it, from the bottom-left.
    auto larger = runWidgetChild("2100x1350x24", QStringLiteral("restart"), defaultsPath, &log);
    ASSERT_FALSE(larger.empty()) << log.toStdString();
    const double savedX = double(first[QStringLiteral("saved-x")]);
    const double savedY = double(first[QStringLiteral("saved-y")]);
    // The factor is 2100 / 1400. A stored x of 1044 would give 1566.
    EXPECT_NEAR(double(larger[QStringLiteral("pos-x")]), savedX * 1.5, 1.0) << log.toStdString();
    // The distance from the bottom scales, but the window's height of 150 does not. A stored 575
    // gives 1350 - 150 - 862.5 = 337.5, which is no whole pixel, hence the tolerance of 1.
    EXPECT_NEAR(double(larger[QStringLiteral("pos-y")]), 1350 - 150 - savedY * 1.5, 1.0) << log.toStdString();
}

} // namespace
} // namespace corvane::test
