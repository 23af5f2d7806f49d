#include "app/screen-recording/CaptureDeviceSource.h"
#include "app/screen-recording/ScreenAreaRecorder.h"
#include "app/screen-recording/ScreenAreaRecordingError.h"
#include "app/screen-recording/ScreenRecordingMP4File.h"
#include "app/screen-recording/ScreenRecordingVideoReader.h"
#include "app/ui/screen-recording/ScreenRecordingGIFEditorPanel.h"
#include "app/ui/screen-recording/ScreenRecordingGIFEditorView.h"
#include "platform/x11/X11ScreenCapture.h"

#include "tests/support/DesktopChild.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/RecordingProbe.h"
#include "tests/support/RunTask.h"
#include "tests/support/XvfbDisplay.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <X11/Xlib.h>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

class OpeningNoDevices final : public CaptureDeviceSource {
public:
    QList<CaptureDevice> discovered(CaptureDeviceKind) const override { return {}; }
    std::optional<CaptureDevice> defaultDevice(CaptureDeviceKind) const override { return std::nullopt; }
    bool isAuthorized(CaptureDeviceKind) const override { return true; }
};

// About a second of the screen of `x` at (1, 1), `size` pixels, while a
// striped window moves: an MP4 as Stop and Review hands it to the editor.
QString captureScreen(const XvfbDisplay& x, QSize screen, QSize size, const QString& path)
{
    Display* display = XOpenDisplay(x.name().constData());
    if (!display)
        return {};
    XSetWindowAttributes attributes {};
    attributes.override_redirect = True;
    attributes.background_pixel = 0x3070c0;
    const Window window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 300, 200, 0, CopyFromParent,
        InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display, window);
    XSync(display, False);

    ScreenAreaRecorder::Dependencies dependencies;
    const QByteArray name = x.name();
    dependencies.capture = [name] { return std::make_unique<X11ScreenCapture>(name); };
    dependencies.displays = [screen] {
        return QList<ScreenRecordingDisplayConfiguration> { { 1, QRectF(QPointF(0, 0), QSizeF(screen)), 1.0 } };
    };
    dependencies.devices = std::make_shared<OpeningNoDevices>();
    ScreenAreaRecorder recorder(dependencies);
    runTask(recorder.start({ 1, QRectF(QPointF(1, 1), QSizeF(size)), size.width(), size.height() },
        QUrl::fromLocalFile(path), false, 10, {}));
    for (int step = 0; step < 8; ++step) {
        XMoveWindow(display, window, 40 * step, 25 * step);
        XSync(display, False);
        QTest::qWait(120);
    }
    const QUrl url = runTask(recorder.stop());
    XCloseDisplay(display);
    return url.toLocalFile();
}

// What the editor does with a file: its first still, the filmstrip, and every
// frame at full size and shrunk (under AddressSanitizer, any write past a
// picture's end stops the test).
void openInTheEditor(const QString& path, QSize expected)
{
    ScreenRecordingReviewEditorHost::Review request;
    request.url = QUrl::fromLocalFile(path);
    request.framesPerSecond = 10;
    request.format = ScreenRecordingFormat::mp4;
    int opened = 0, failed = 0;
    request.onOpened = [&] { ++opened; };
    request.onOpenFailed = [&] { ++failed; };
    ScreenRecordingGIFEditorPanel panel(request);
    panel.present();
    ScreenRecordingGIFEditorPlayer& editor = panel.view()->model().editor();
    ASSERT_TRUE(waitUntil([&] { return !editor.isLoading(); }, 10000));
    ASSERT_FALSE(editor.errorMessage());
    ASSERT_TRUE(editor.sourcePixelSize());
    EXPECT_EQ(editor.sourcePixelSize()->toSize(), expected);
    EXPECT_TRUE(waitUntil([&] { return opened == 1; }, 10000)) << "no still was shown";
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto& frames = editor.timelineFrames();
            return !frames.isEmpty()
                && std::all_of(frames.begin(), frames.end(), [](const auto& f) { return f.image.has_value(); });
        },
        10000));
    editor.scrub(0.45);
    QTest::qWait(200);
    panel.dismiss();
    EXPECT_EQ(failed, 0);

    ScreenRecordingVideoReader reader(path);
    int frames = 0;
    while (auto sample = reader.next()) {
        const QImage full = reader.render(*sample->frame, reader.uprightSize());
        ASSERT_EQ(full.size(), expected);
        const QImage shrunk = reader.render(*sample->frame, (expected / 3).expandedTo(QSize(1, 1)));
        ASSERT_FALSE(shrunk.isNull());
        ++frames;
    }
    EXPECT_GE(frames, 2);
}

// The sizes whose widths are not a multiple of 16 once damaged the heap at
// "Stop and Review" and at every later opening.
TEST(ScreenRecordingEditorOpening, RealCapturesOfAnyWidthOpenCleanly)
{
    const QSize screen(1280, 800);
    XvfbDisplay x("1280x800x24");
    if (!x.skipReason().isEmpty())
        GTEST_SKIP() << x.skipReason().toStdString();
    QTemporaryDir dir;
    for (const QSize size : { QSize(440, 340), QSize(1278, 798), QSize(456, 336) }) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        const QString path
            = captureScreen(x, screen, size, dir.filePath(QStringLiteral("capture-%1.mp4").arg(size.width())));
        ASSERT_TRUE(QFileInfo(path).size() > 0);
        openInTheEditor(path, size);
    }
}

// FFmpeg's converters are not instrumented, so AddressSanitizer does not see
// what they write: glibc's checking allocator does, when a buffer it handed
// out is freed with its end overwritten. The captures again, under it.
TEST(ScreenRecordingEditorOpening, RealCapturesOpenWithTheHeapChecked)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator stands in for glibc's here";
#else
    const QString checking = QStringLiteral("/usr/lib/x86_64-linux-gnu/libc_malloc_debug.so.0");
    if (!QFile::exists(checking))
        GTEST_SKIP() << "glibc's checking allocator is not installed";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_PRELOAD"), checking);
    env.insert(QStringLiteral("GLIBC_TUNABLES"), QStringLiteral("glibc.malloc.check=3"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_filter=ScreenRecordingEditorOpening.RealCapturesOfAnyWidthOpenCleanly:"
                         "ScreenRecordingEditorOpening.AnMP4OfOddWidthAndHeightOpensCleanly") });
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString log = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << log.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("[  PASSED  ] 2 tests"))) << log.toStdString();
#endif
}

TEST(ScreenRecordingEditorOpening, AnMP4OfOddWidthAndHeightOpensCleanly)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("odd.mp4"));
    ASSERT_TRUE(writeColourVideo(
        path, ColourVideoSpec { .width = 441, .height = 337, .fps = 10, .frames = 20, .fullChroma = true }));
    openInTheEditor(path, QSize(441, 337));
}

// A file the editor cannot read says so, and the coordinator hears of it.
TEST(ScreenRecordingEditorOpening, AFileThatCannotBeOpenedIsReportedOnce)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("broken.mp4"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }
    ScreenRecordingReviewEditorHost::Review request;
    request.url = QUrl::fromLocalFile(path);
    int opened = 0, failed = 0;
    request.onOpened = [&] { ++opened; };
    request.onOpenFailed = [&] { ++failed; };
    ScreenRecordingGIFEditorPanel panel(request);
    panel.present();
    EXPECT_TRUE(waitUntil([&] { return failed == 1; }, 10000));
    EXPECT_TRUE(panel.view()->model().editor().errorMessage());
    QTest::qWait(100);
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(failed, 1);
    panel.dismiss();
    EXPECT_TRUE(QFile::exists(path));
}

const char* noticeChildVariable = "CORVANE_EDITOR_NOTICE_CHILD";

// A recording whose writing stopped part way, as on a disk that filled: its
// fragments, then the start of one more that never ended; cut back, as the
// writer does.
std::optional<double> writeCutShortRecording(const QString& path)
{
    {
        ScreenRecordingMP4File::Settings settings;
        settings.width = 160;
        settings.height = 120;
        settings.framesPerSecond = 10;
        ScreenRecordingMP4File file(path, settings);
        for (int i = 0; i < 25; ++i) {
            QImage image(160, 120, QImage::Format_RGB32);
            image.fill(qRgb(i * 9, 80, 255 - i * 9));
            file.appendVideo(image, i);
            if (i % 10 == 9)
                file.flush();
        }
    }
    QFile file(path);
    if (!file.open(QIODevice::Append))
        return std::nullopt;
    file.write(QByteArray::fromHex("00010000") + "moof" + QByteArray(300, '\0'));
    file.close();
    return ScreenRecordingMP4File::keepWholeFragments(path);
}

// The child: the real review editor on what a full disk kept, with its notice.
TEST(ScreenRecordingEditorNotice, NoticeChild)
{
    if (qEnvironmentVariable(noticeChildVariable).isEmpty())
        GTEST_SKIP() << "runs as a child process only";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("filled.mp4"));
    const std::optional<double> kept = writeCutShortRecording(path);
    ASSERT_TRUE(kept);
    ScreenRecordingReviewEditorHost::Review request;
    request.url = QUrl::fromLocalFile(path);
    request.framesPerSecond = 10;
    request.format = ScreenRecordingFormat::mp4;
    request.notice = ScreenAreaRecordingError::diskFull(request.url, *kept).errorDescription();
    int opened = 0, failed = 0;
    request.onOpened = [&] { ++opened; };
    request.onOpenFailed = [&] { ++failed; };
    ScreenRecordingGIFEditorPanel panel(request);
    panel.present();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    serveCommands([&](const QByteArray&) {
        QCoreApplication::processEvents();
        const auto* label = panel.findChild<QLabel*>(QStringLiteral("screenRecording.gifEditor.notice"));
        const bool whole = label && label->isVisible() && label->height() >= label->heightForWidth(label->width());
        printJsonLine({ { "state",
            QJsonObject { { "notice", *request.notice }, { "whole", whole }, { "opened", opened }, { "failed", failed },
                { "kept", *kept } } } });
    });
}

// A recording that a full disk cut short opens in the review editor, which
// plays it; above it a notice says the disk filled and how much was kept,
// whole, and a screen reader finds it as a notification for as long as the
// window is open.
TEST(ScreenRecordingEditorNotice, TheEditorOfAFilledRecordingSaysSoToAScreenReader)
{
    DesktopSession session;
    if (!session.skipReason().isEmpty())
        GTEST_SKIP() << qPrintable(session.skipReason());
    session.enterInProcess();
    DesktopChild child(session, noticeChildVariable, QStringLiteral("ScreenRecordingEditorNotice.NoticeChild"));
    ASSERT_GT(child.pid, 0);
    // The editor's first showing on a display of its own (its video
    // surface, its player) can keep a loaded machine's child from the bus
    // for longer than the usual wait.
    if (child.app.isNull())
        child.app = AtspiNode::application(child.pid, 30000);
    ASSERT_FALSE(child.app.isNull());
    QJsonObject state;
    ASSERT_TRUE(waitUntil(
        [&] {
            state = child.ask("state", QStringLiteral("state"));
            return state["opened"].toInt() + state["failed"].toInt() > 0;
        },
        20000));
    EXPECT_EQ(state["opened"].toInt(), 1);
    EXPECT_EQ(state["failed"].toInt(), 0);
    // The whole fragments, less the frames the encoder still held.
    EXPECT_GT(state["kept"].toDouble(), 0.5);
    EXPECT_LT(state["kept"].toDouble(), 2.5);
    const QString notice = state["notice"].toString();
    EXPECT_TRUE(notice.startsWith(QStringLiteral("The disk filled up, so the recording stopped.")))
        << notice.toStdString();
    EXPECT_TRUE(notice.contains(QStringLiteral("is kept: 0:0"))) << notice.toStdString();
    EXPECT_TRUE(state["whole"].toBool()) << "the notice is cut short";
    const auto notification = [&] {
        return child.app.find([&](const AtspiNode& n) {
            return n.name() == notice
                && (n.roleName() == QStringLiteral("notification") || n.roleName() == QStringLiteral("alert"));
        });
    };
    const auto tree = [&] {
        QStringList all;
        for (const AtspiNode& n : child.app.findAll([](const AtspiNode&) { return true; }, false))
            all << n.roleName() + QStringLiteral(" '") + n.name() + QLatin1Char('\'');
        return all.join(QStringLiteral(" | ")).toStdString();
    };
    ASSERT_TRUE(waitUntil([&] { return !notification().isNull(); }, 10000)) << tree();
    EXPECT_TRUE(notification().isShowing());
}

} // namespace
} // namespace corvane::test
