// The controls island on a real X server with openbox: shown without the
// keyboard it leaves a focused window typing, shown as key it takes the
// keyboard, and with CORVANE_GALLERY_DIR the child leaves a picture of the
// screen for each of the island's looks.
#include "app/ui/screen-recording/ScreenRecordingControlsPanel.h"
#include "app/ui/screen-recording/ScreenRecordingControlsWidget.h"

#include "tests/support/DesktopSession.h"
#include "tests/support/RunTask.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdio>

// X11 last: its macros clash with Qt's and GoogleTest's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace corvane::test {
namespace {

using DesktopPhase = ScreenAreaRecordingCoordinator::Phase;

// A document being worked on, with a text field that has the keyboard.
class ControlsDesktopBackdrop final : public QWidget {
public:
    // The field is a child of this widget, so Qt deletes it with the backdrop; `field` is a plain
    // pointer that stays valid exactly as long as the backdrop does.
    ControlsDesktopBackdrop()
    {
        setWindowTitle(QStringLiteral("Release notes — draft"));
        // Covering the available screen puts the document behind the island wherever it lands,
        // both for the focus checks and in the pictures.
        setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(120, 60, 120, 60);
        field = new QLineEdit(this);
        field->setPlaceholderText(QStringLiteral("Title"));
        layout->addWidget(field);
        layout->addStretch(1);
    }
    QLineEdit* field;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QLinearGradient gradient(0, 0, width(), height());
        gradient.setColorAt(0, QColor(238, 241, 246));
        gradient.setColorAt(1, QColor(214, 224, 238));
        painter.fillRect(rect(), gradient);
        painter.setPen(QColor(40, 50, 70));
        QFont font = painter.font();
        font.setPixelSize(20);
        painter.setFont(font);
        const QStringList lines { "What's new in 4.2", "• Faster search across all notes",
            "• Meeting summaries in eleven languages", "• A new screen recorder with GIF export",
            "• Fixes for calendar sync on slow networks" };
        // Lines stand 40 pixels apart from y = 160, so the fifth and last is drawn at 160 + 4 × 40
        // = 320.
        for (int i = 0; i < lines.size(); ++i)
            painter.drawText(QPoint(140, 160 + i * 40), lines[i]);
    }
};

// Types on the X server's keyboard, which goes wherever the server's focus is.
void controlsTypeOnDesktop(std::initializer_list<KeySym> keys)
{
    // A connection of its own, apart from the one Qt holds. The null name makes Xlib read DISPLAY
    // from the environment, which the parent test took from its desktop session. If it can't be
    // opened nothing is typed, and the `typed` result shows that.
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return;
    for (const KeySym symbol : keys) {
        // The server takes physical key codes, so each symbol is looked up in the current layout.
        // No Shift or other modifier is sent, so only symbols that sit unshifted on the keyboard
        // come out as asked; q and 3 do on a US layout. The release has to follow the press, or
        // the key would count as held and repeat.
        const KeyCode code = XKeysymToKeycode(display, symbol);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
    }
    // Requests wait in a client-side buffer until they are flushed.
    XFlush(display);
    XCloseDisplay(display);
}

// One line per value in the form the parent test parses, for example `RESULT typed=q3`. A value
// must not hold a line break, since the parent splits the output by lines.
void controlsResult(const char* key, const QString& value)
{
    std::printf("RESULT %s=%s\n", key, value.toUtf8().constData());
    // Standard output is a pipe here and therefore block-buffered; flushing gets the values out at
    // once, so they survive if the child later crashes.
    std::fflush(stdout);
}

// Does nothing when the variable is unset or empty, so an ordinary run writes no pictures. Window
// 0 stands for the whole screen, which puts the document and the island in the same picture. A
// failed save is not reported.
void saveControlsScreen(const QString& name)
{
    const QString folder = qEnvironmentVariable("CORVANE_GALLERY_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(folder).filePath(name));
}

// The common base of the gallery looks: plausible devices, size and shortcut, with the phase as
// the only parameter. Callers adjust the copy they get back, and must change both `state` and the
// matching binding, because the controls show what the binding reads.
ScreenRecordingControlsView controlsDesktopView(DesktopPhase phase)
{
    ScreenRecordingControlsView view;
    ScreenRecordingControlsState& s = view.state;
    s.phase = phase;
    s.regionSize = QStringLiteral("1280 × 720");
    s.shortcut = QStringLiteral("⌃⇧R");
    s.framesPerSecond = 30;
    s.microphoneDeviceOptions = { { QStringLiteral("usb"), QStringLiteral("Yeti Stereo Microphone") },
        { QStringLiteral("builtin"), QStringLiteral("Built-in Audio Analog Stereo") } };
    s.cameraDeviceOptions = { { QStringLiteral("cam"), QStringLiteral("Logitech C920 HD Pro Webcam") } };
    // The ids match entries of the device lists above, so the pickers have a current item to show.
    view.microphoneDeviceID.get = [] { return QStringLiteral("usb"); };
    view.cameraDeviceID.get = [] { return QStringLiteral("cam"); };
    view.cameraSize.get = [] { return ScreenRecordingCameraSize::medium; };
    auto nothing = [] {};
    ScreenRecordingControlsActions& a = view.actions;
    // Pointers to the members let one loop fill them. The closures are empty but present, and
    // presence matters: a missing save or edit action removes its button, which the gallery uses
    // further down.
    for (std::function<void()>* action : { &a.record, &a.stop, &a.cancel, &a.selectAgain, &a.copyAgain, &a.preview,
             &a.showInFinder, &a.dismiss, &a.openScreenSettings, &a.openMicrophoneSettings,
             &a.checkPermissionAndContinue, &a.recordWithoutMicrophone, &a.editRecording, &a.save })
        *action = nothing;
    return view;
}

// The half that needs the real display. It reports what it sees through `controlsResult` and
// leaves most judgement to the parent test; its own assertions cover just the conditions without
// which the values would mean nothing.
TEST(ScreenRecordingControlsDesktopChild, Run)
{
    if (qEnvironmentVariable("CORVANE_SCREEN_CONTROLS_CHILD").isEmpty())
        GTEST_SKIP() << "runs as a child process only";
    // Another platform plugin would not go through the X server and the window manager, which are
    // what is being tested.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ControlsDesktopBackdrop backdrop;
    backdrop.show();
    backdrop.activateWindow();
    backdrop.field->setFocus();
    // The document must hold the focus before the island appears; otherwise a later "other" could
    // not be blamed on the island.
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == backdrop.windowHandle(); }, 6000));
    // The area spans x 160 to 800 and y 120 to 480, leaving 320 pixels below it on the parent's
    // 1280 × 800 screen.
    const QRectF area(160, 120, 640, 360);

    ScreenRecordingControlsView selecting = controlsDesktopView(DesktopPhase::selecting);
    selecting.state.microphoneEnabled = true;
    selecting.microphone.get = [] { return true; };
    ScreenRecordingControlsPanel panel(selecting);
    // The place is set before the first show, so the window comes up beside the area at once.
    panel.update(selecting, area, std::nullopt);
    panel.show(false);
    // A fixed wait, because the expected outcome is that nothing happens: the window manager gets
    // time to move the focus if it is going to.
    QTest::qWait(800);
    controlsResult("shown", panel.isVisible() ? QStringLiteral("1") : QStringLiteral("0"));
    controlsResult("focus-after-plain-show",
        QGuiApplication::focusWindow() == backdrop.windowHandle() ? QStringLiteral("document")
                                                                   : QStringLiteral("other"));
    // Typing still reaches the document.
    controlsTypeOnDesktop({ XK_q, XK_3 });
    // The outcome of the wait is ignored on purpose of the report: whatever text has arrived is
    // sent, so a failure shows the actual characters.
    waitUntil([&] { return backdrop.field->text().size() == 2; }, 4000);
    controlsResult("typed", backdrop.field->text());
    // Beside the area, never over what is recorded.
    controlsResult("beside-area",
        panel.window()->frameGeometry().intersects(area.toAlignedRect()) ? QStringLiteral("0") : QStringLiteral("1"));

    panel.show(true);
    // The window manager grants focus asynchronously, so this polls for up to 6 seconds and turns
    // a timeout into "other" instead of stopping the run.
    const bool keyed = waitUntil(
        [&] { return QGuiApplication::focusWindow() == panel.window()->windowHandle(); }, 6000);
    controlsResult("focus-after-key-show", keyed ? QStringLiteral("island") : QStringLiteral("other"));
    // Hiding the island and reactivating the document starts the gallery from the same state as
    // the first check.
    panel.orderOut();
    backdrop.activateWindow();
    waitUntil([&] { return QGuiApplication::focusWindow() == backdrop.windowHandle(); }, 4000);

    // The gallery: each look beside the same area.
    struct Shot {
        // Becomes part of the file name, so it has to be unique among the shots or one picture
        // would overwrite another.
        const char* name;
        ScreenRecordingControlsView view;
    };
    QList<Shot> shots;
    ScreenRecordingControlsView camera = controlsDesktopView(DesktopPhase::selecting);
    // Both flags are needed: with the camera on but not ready, the record button would be disabled
    // in the picture.
    camera.state.cameraEnabled = camera.state.cameraReady = true;
    camera.camera.get = [] { return true; };
    camera.state.microphoneEnabled = true;
    camera.microphone.get = [] { return true; };
    shots.append({ "selecting-mp4-camera", camera });
    ScreenRecordingControlsView gif = controlsDesktopView(DesktopPhase::selecting);
    gif.state.format = ScreenRecordingFormat::gif;
    // The rate is given twice, in the state and in the binding below, to keep the picker and the
    // rest of the island in agreement.
    gif.state.framesPerSecond = 15;
    gif.format.get = [] { return ScreenRecordingFormat::gif; };
    gif.framesPerSecond.get = [] { return 15; };
    shots.append({ "selecting-gif", gif });
    ScreenRecordingControlsView recording = controlsDesktopView(DesktopPhase::recording);
    // Counts back 83 seconds, 01:23 when the view is built. Two looks come before this one with
    // half a second each, so the picture shows a slightly later time.
    recording.state.startedAt = QDateTime::currentDateTime().addSecs(-83);
    recording.state.microphoneEnabled = true;
    shots.append({ "recording", recording });
    ScreenRecordingControlsView finishing = controlsDesktopView(DesktopPhase::finishing);
    shots.append({ "finishing", finishing });
    ScreenRecordingControlsView copied = controlsDesktopView(DesktopPhase::copied);
    copied.state.hasLastRecording = true;
    copied.state.lastRecordingFormat = ScreenRecordingFormat::gif;
    copied.state.recordingSaved = true;
    shots.append({ "copied-with-save", copied });
    ScreenRecordingControlsView copiedPlain = controlsDesktopView(DesktopPhase::copied);
    copiedPlain.state.hasLastRecording = true;
    copiedPlain.state.microphoneInterrupted = true;
    // Taking away both actions gives the look without Save and Edit, where Copy again becomes the
    // primary button.
    copiedPlain.actions.save = nullptr;
    copiedPlain.actions.editRecording = nullptr;
    shots.append({ "copied-without-save", copiedPlain });
    ScreenRecordingControlsView failed = controlsDesktopView(DesktopPhase::failed);
    failed.state.errorMessage
        = QStringLiteral("The recording could not be converted to GIF. The MP4 is still available.");
    failed.state.hasLastRecording = failed.state.copyFailed = failed.state.gifExportFailed = true;
    shots.append({ "failed", failed });
    ScreenRecordingControlsView screenGuide = controlsDesktopView(DesktopPhase::failed);
    // The phase stays `failed`; the missing permission alone swaps the failure card for the guide.
    screenGuide.state.needsScreenPermission = true;
    screenGuide.state.permissionCheckFailed = true;
    shots.append({ "guide-screen", screenGuide });
    ScreenRecordingControlsView microphoneGuide = controlsDesktopView(DesktopPhase::failed);
    microphoneGuide.state.needsMicrophonePermission = true;
    microphoneGuide.state.permissionCheckFailed = true;
    shots.append({ "guide-microphone", microphoneGuide });
    for (const Shot& shot : shots) {
        // One panel serves all the looks. Passing the area again each time places it afresh for
        // the new size, which differs from look to look.
        panel.update(shot.view, area, std::nullopt);
        panel.show(false);
        // Leaves time for the resize and repaint to reach the screen before it is grabbed.
        QTest::qWait(500);
        saveControlsScreen(QStringLiteral("screen-recording-controls-%1.png").arg(QString::fromLatin1(shot.name)));
    }
    // Sent whether or not pictures were saved, so it also tells the parent that the child got
    // through the whole list.
    controlsResult("gallery", QString::number(shots.size()));
}

// The parent half: it starts a private desktop, runs this same executable in it with only the
// child test selected, and checks the reported values. A separate process is needed because a Qt
// application picks its platform and display once, at start.
TEST(ScreenRecordingControlsDesktopTest, ShownWithoutTheKeyboardItLeavesTheDocumentTyping)
{
    DesktopSession desktop("1280x800x24");
    if (!desktop.skipReason().isEmpty())
        GTEST_SKIP() << desktop.skipReason().toStdString();
    QProcess child;
    QProcessEnvironment env = desktop.environment();
    // Without this the child test skips itself.
    env.insert(QStringLiteral("CORVANE_SCREEN_CONTROLS_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    // Errors and results end up in one log, which is printed when an expectation with the log
    // attached fails.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_filter=ScreenRecordingControlsDesktopChild.Run"), QStringLiteral("-platform"),
            QStringLiteral("xcb") });
    // The child's own waits add up to at most about 25 seconds (6 + 0.8 + 4 + 6 + 4, then 9 ×
    // 0.5), so 90 leaves ample room for slow starts.
    ASSERT_TRUE(child.waitForFinished(90000));
    const QString log = QString::fromUtf8(child.readAll());
    // An assertion failing in the child makes its exit code non-zero. A skipped child would still
    // exit with 0, but then the values below are missing and read as empty.
    ASSERT_EQ(child.exitCode(), 0) << log.toStdString();
    QMap<QString, QString> results;
    for (const QString& line : log.split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("RESULT "))) {
            // Drops the seven characters of `RESULT `. For `RESULT typed=q3` the key is `typed`
            // and the value `q3`; the value runs to the end of the line, so it may itself contain
            // an equals sign.
            const QString pair = line.mid(7).trimmed();
            results.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
        }
    EXPECT_EQ(results.value("shown"), QStringLiteral("1")) << log.toStdString();
    EXPECT_EQ(results.value("focus-after-plain-show"), QStringLiteral("document"));
    EXPECT_EQ(results.value("typed"), QStringLiteral("q3"));
    EXPECT_EQ(results.value("beside-area"), QStringLiteral("1"));
    EXPECT_EQ(results.value("focus-after-key-show"), QStringLiteral("island"));
    EXPECT_EQ(results.value("gallery"), QStringLiteral("9"));
}

} // namespace
} // namespace corvane::test
