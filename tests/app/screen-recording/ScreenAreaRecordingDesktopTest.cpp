/*
 * Runs real screen captures against a private Xvfb display and checks what comes out: pixels,
 * durations, audio and the review that opens at the end. A test paints known colours through its
 * own X connection, records or captures the same display by name, then decodes the result and
 * compares it with what was painted. One test reads the capture's frames directly, the others go
 * through the recorder to a file, and the last one puts the whole coordinator on top. Painting,
 * capture and checks share nothing but the X server, so the waits between steps give the capture
 * time to see a change before the next one. A test skips itself when the display, the sound daemon
 * or the tmpfs it needs cannot be had.
 */
#include "app/screen-recording/QtCaptureDeviceSource.h"
#include "app/screen-recording/ScreenAreaRecorder.h"
#include "app/screen-recording/ScreenAreaRecordingCoordinator.h"
#include "app/screen-recording/ScreenAreaRecordingError.h"
#include "app/screen-recording/ScreenRecordingSampleWriter.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/x11/X11ScreenCapture.h"

#include "tests/support/MediaFixtures.h"
#include "tests/support/PulseDaemon.h"
#include "tests/support/RecordingProbe.h"
#include "tests/support/RunTask.h"
#include "tests/support/TmpfsMount.h"
#include "tests/support/XvfbDisplay.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

namespace corvane::test {
namespace {

// A window of colour patches across the whole screen, above the rest.
class DesktopPatches {
public:
    // The rectangle is in screen pixels, which are also window pixels because the window starts at
    // (0, 0).
    struct Patch {
        QRect rect;
        QRgb colour;
    };

    // A failed connection leaves the object empty instead of throwing. Check ok() before painting
    // or moving the pointer, since those methods use the connection without looking.
    DesktopPatches(const QByteArray& display, const QList<Patch>& patches)
    {
        m_display = XOpenDisplay(display.constData());
        if (!m_display)
            return;
        const int screen = DefaultScreen(m_display);
        XSetWindowAttributes attributes {};
        // Override-redirect keeps a window manager from moving, framing or restacking the window,
        // so window and screen coordinates stay equal.
        attributes.override_redirect = True;
        // Mid grey, 128 in each channel, marks whatever no patch covers. It is far enough from the
        // test colours that a wrongly placed area shows up in the comparisons.
        attributes.background_pixel = 0x808080;
        m_window = XCreateWindow(m_display, RootWindow(m_display, screen), 0, 0,
            unsigned(DisplayWidth(m_display, screen)), unsigned(DisplayHeight(m_display, screen)), 0, CopyFromParent,
            InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
        // The window has to be mapped before the patches are drawn: X does not keep what is
        // painted into an unmapped window, and mapping fills it with the background.
        XMapRaised(m_display, m_window);
        XSync(m_display, False);
        QTest::qWait(100);
        GC gc = XCreateGC(m_display, m_window, 0, nullptr);
        for (const Patch& patch : patches) {
            // A QRgb carries alpha in its top byte. The mask leaves 0xRRGGBB, the pixel value for
            // the 24-bit screens used here.
            XSetForeground(m_display, gc, patch.colour & 0xffffff);
            XFillRectangle(m_display, m_window, gc, patch.rect.x(), patch.rect.y(), unsigned(patch.rect.width()),
                unsigned(patch.rect.height()));
        }
        XFreeGC(m_display, gc);
        // XSync waits until the server has handled the requests, so the patches are on the screen
        // when the constructor returns.
        XSync(m_display, False);
    }
    ~DesktopPatches()
    {
        // Closing the connection also destroys the window and whatever else this client still
        // holds on the server.
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool ok() const { return m_display != nullptr; }
    // Fills one rectangle over what is there and returns after the server has processed it. A
    // caller may therefore start waiting for the capture's reaction at once.
    void paint(const QRect& rect, QRgb colour)
    {
        GC gc = XCreateGC(m_display, m_window, 0, nullptr);
        XSetForeground(m_display, gc, colour & 0xffffff);
        XFillRectangle(m_display, m_window, gc, rect.x(), rect.y(), unsigned(rect.width()), unsigned(rect.height()));
        XFreeGC(m_display, gc);
        XSync(m_display, False);
    }
    // Moves the pointer to a place on the root window, in screen coordinates. A test that records
    // an area at (40, 30) sees (180, 130) at (140, 100) in its picture.
    void pointerTo(int x, int y)
    {
        XWarpPointer(m_display, None, DefaultRootWindow(m_display), 0, 0, 0, 0, x, y);
        XSync(m_display, False);
    }

private:
    Display* m_display = nullptr;
    Window m_window = 0;
};

// Compares channel by channel, because lossy video shifts colours a little. With the default of
// 40, a wanted (230, 20, 20) accepts red from 190 up and green and blue up to 60. The grey
// background at 128 fails that on all three channels.
bool desktopColourNear(QRgb actual, QRgb wanted, int tolerance = 40)
{
    return std::abs(qRed(actual) - qRed(wanted)) <= tolerance && std::abs(qGreen(actual) - qGreen(wanted)) <= tolerance
        && std::abs(qBlue(actual) - qBlue(wanted)) <= tolerance;
}

// Permission is granted but no device exists, so a recorder given this source finds no microphone
// on whatever machine runs the test.
class NoMicrophones final : public CaptureDeviceSource {
public:
    QList<CaptureDevice> discovered(CaptureDeviceKind) const override { return {}; }
    std::optional<CaptureDevice> defaultDevice(CaptureDeviceKind) const override { return std::nullopt; }
    bool isAuthorized(CaptureDeviceKind) const override { return true; }
};

// Wires a recorder to the given X display and describes that display as number 1, 320 × 240 at the
// origin. The size has to match the "320x240x24" the tests pass to XvfbDisplay. The device source
// is left alone, so a test that wants no microphone sets its own.
ScreenAreaRecorder::Dependencies desktopDependencies(const QByteArray& display)
{
    ScreenAreaRecorder::Dependencies dependencies;
    // The name is captured by value, because the recorder calls this factory after the function
    // has returned.
    dependencies.capture = [display] { return std::make_unique<X11ScreenCapture>(display); };
    dependencies.displays = [] {
        return QList<ScreenRecordingDisplayConfiguration> { { 1, QRectF(0, 0, 320, 240), 1.0 } };
    };
    return dependencies;
}

// Checks geometry and pointer together. Four colours in four quarters reveal a shifted, scaled or
// mirrored picture, and moving the pointer half way through gives a second picture to compare with
// the first.
TEST(ScreenAreaRecordingDesktopTest, RecordsTheAreasColourPatchesAndThePointerAtTheirPlaceAndSize)
{
    XvfbDisplay x("320x240x24");
    if (!x.skipReason().isEmpty())
        GTEST_SKIP() << x.skipReason().toStdString();
    const QRgb red = qRgb(230, 20, 20), green = qRgb(20, 200, 40), blue = qRgb(30, 40, 220),
               yellow = qRgb(240, 220, 30);
    // The area is (40, 30) 160 × 120; each patch fills a quarter of it.
    DesktopPatches patches(x.name(),
        { { QRect(40, 30, 80, 60), red }, { QRect(120, 30, 80, 60), green }, { QRect(40, 90, 80, 60), blue },
            { QRect(120, 90, 80, 60), yellow } });
    ASSERT_TRUE(patches.ok());
    // Placed before the start so that the first picture already shows the pointer, over the yellow
    // quarter.
    patches.pointerTo(180, 130);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("desktop.mp4"));
    auto dependencies = desktopDependencies(x.name());
    dependencies.devices = std::make_shared<NoMicrophones>();
    ScreenAreaRecorder recorder(dependencies);
    int failures = 0;
    recorder.onFailure = [&](std::exception_ptr) { ++failures; };
    runTask(recorder.start({ 1, QRectF(40, 30, 160, 120), 160, 120 }, QUrl::fromLocalFile(path), false, 10, {}));
    QTest::qWait(500);
    patches.pointerTo(60, 50); // a change on screen: a second frame
    QTest::qWait(500);
    const QUrl url = runTask(recorder.stop());
    EXPECT_EQ(failures, 0);

    const RecordingProbe probe = probeRecording(url.toLocalFile());
    EXPECT_EQ(probe.width, 160);
    EXPECT_EQ(probe.height, 120);
    // The two waits of 500 ms make one second between start and stop. The tolerance leaves room
    // for the time that starting and stopping take.
    EXPECT_NEAR(probe.videoDuration, 1.0, 0.15);
    EXPECT_GE(probe.videoPackets, 3); // two pictures and the stretch to the stop

    const std::vector<QImage> frames = decodeRecordingFrames(url.toLocalFile());
    // An assertion rather than an expectation, because frames.front() and frames[1] are read
    // below.
    ASSERT_GE(frames.size(), 2u);
    const QImage& first = frames.front();
    // The points are in picture coordinates, so the area's origin has to be added to find them on
    // the screen: (20, 15) is (60, 45), inside the red patch.
    EXPECT_TRUE(desktopColourNear(first.pixel(20, 15), red)) << std::hex << first.pixel(20, 15);
    EXPECT_TRUE(desktopColourNear(first.pixel(140, 15), green)) << std::hex << first.pixel(140, 15);
    EXPECT_TRUE(desktopColourNear(first.pixel(20, 105), blue)) << std::hex << first.pixel(20, 105);
    // Yellow is sampled at (100, 70) and not in the mirrored spot near (140, 105), because the
    // pointer covers pixels around (140, 100).
    EXPECT_TRUE(desktopColourNear(first.pixel(100, 70), yellow)) << std::hex << first.pixel(100, 70);
    // Outside the area is grey: it shows nowhere along the edges.
    EXPECT_TRUE(desktopColourNear(first.pixel(0, 0), red));
    // The last pixel of a 160 × 120 picture. Together with (0, 0) it catches an area that is off
    // by a pixel or more at either corner, apart from what the encoder blurs.
    EXPECT_TRUE(desktopColourNear(first.pixel(159, 119), yellow));

    // The pointer sits at (140, 100) in the first picture and (20, 20) later.
    const auto pointerPixels = [](const QImage& image, QPoint at, QRgb background) {
        // Counts the pixels in a 12 × 12 box that clearly differ from the patch behind it. The
        // tolerance is 60 instead of 40, so that compression noise is not taken for a pointer.
        // Pixels outside the picture are skipped.
        int different = 0;
        for (int y = at.y(); y < at.y() + 12; ++y)
            for (int x = at.x(); x < at.x() + 12; ++x)
                if (image.rect().contains(x, y) && !desktopColourNear(image.pixel(x, y), background, 60))
                    ++different;
        return different;
    };
    // The box starts four pixels up and left of the pointer's position: 140 − 4 = 136 and 100 − 4
    // = 96. A cursor image may extend to either side of the point it marks.
    EXPECT_GT(pointerPixels(first, QPoint(136, 96), yellow), 4);
    const QImage& later = frames[1];
    EXPECT_GT(pointerPixels(later, QPoint(16, 16), red), 4);
    // The old place has to be yellow again. One stray pixel is allowed for compression.
    EXPECT_LT(pointerPixels(later, QPoint(136, 96), yellow), 2);
}

// Works on the capture alone, without an encoder, so frames can be counted and colours compared
// exactly. Both directions matter: a change that is missed leaves too few frames, and a still
// screen that produces frames leaves too many.
TEST(ScreenAreaRecordingDesktopTest, TheCaptureDeliversEachChangeWhereverItIsAndNothingForAStillScreen)
{
    XvfbDisplay x("320x240x24");
    if (!x.skipReason().isEmpty())
        GTEST_SKIP() << x.skipReason().toStdString();
    const QRgb grey = qRgb(128, 128, 128), red = qRgb(230, 20, 20), blue = qRgb(30, 40, 220);
    DesktopPatches patches(x.name(), {});
    ASSERT_TRUE(patches.ok());
    X11ScreenCapture capture(x.name());
    std::mutex mutex;
    std::vector<QImage> frames;
    ScreenCaptureConfiguration configuration;
    configuration.sourceRect = QRect(0, 0, 320, 240);
    configuration.width = 320;
    configuration.height = 240;
    configuration.framesPerSecond = 30;
    // Without the cursor, the pictures contain just the window's own paint, and the pointer cannot
    // cover a sampled pixel.
    configuration.showsCursor = false;
    capture.start(
        configuration,
        [&](ScreenCaptureFrame frame) {
            // The frame callback and the test's reads both take this lock, so the list is never
            // read while a frame is being added.
            const std::lock_guard lock(mutex);
            // A deep copy, so that the stored picture does not depend on what happens to the
            // capture's own image after the callback returns.
            frames.push_back(frame.image.copy());
        },
        [](std::exception_ptr) {});
    const auto framesSoFar = [&] {
        // Returns a copy of the whole list, which the test can then inspect without holding the
        // lock.
        const std::lock_guard lock(mutex);
        return frames;
    };
    // A change low on the screen, then one above it and one in a corner:
    // each is found wherever the last one was.
    const struct {
        QRect rect;
        QRgb colour;
    } changes[]
        = { { QRect(100, 200, 20, 10), red }, { QRect(100, 10, 20, 10), blue }, { QRect(319, 239, 1, 1), red } };
    QTest::qWait(300);
    // A still screen gives one picture at the start and no more, although 300 ms at 30 frames per
    // second would have room for about nine.
    ASSERT_EQ(framesSoFar().size(), 1u);
    // The point lies inside the first rectangle to be painted, so it is known to be grey before
    // the change. No encoder is involved, hence the tolerance of 2.
    EXPECT_TRUE(desktopColourNear(framesSoFar().front().pixel(110, 205), grey, 2));
    for (size_t i = 0; i < std::size(changes); ++i) {
        patches.paint(changes[i].rect, changes[i].colour);
        QTest::qWait(300);
        const std::vector<QImage> now = framesSoFar();
        // The starting picture plus one for each change so far: after change 0 there are two
        // frames, after change 2 there are four. The check is exact, so a change delivered twice
        // fails as well.
        ASSERT_EQ(now.size(), i + 2) << "after change " << i;
        // Exact equality, alpha included: qRgb makes opaque colours and pixel() returns opaque
        // ones for such an image. For the 1 × 1 change the centre is the pixel itself, (319, 239),
        // the last one on the screen.
        EXPECT_EQ(now.back().pixel(changes[i].rect.center()), changes[i].colour) << "change " << i;
    }
    // Painting what is there already changes nothing.
    patches.paint(changes[0].rect, changes[0].colour);
    QTest::qWait(300);
    capture.stop();
    // Still the first picture and the three changes, four in all. Counting after stop() means the
    // repaint had its 300 ms to show up as a wrong fifth frame.
    EXPECT_EQ(framesSoFar().size(), std::size(changes) + 1);
}

// Rounding can push an area over the screen's edge even when the selection looked fine. The
// recording has to go on and keep the size that was asked for.
TEST(ScreenAreaRecordingDesktopTest, AnAreaRoundedAPixelPastTheScreensEdgeStillRecords)
{
    XvfbDisplay x("320x240x24");
    if (!x.skipReason().isEmpty())
        GTEST_SKIP() << x.skipReason().toStdString();
    // The patch fills the screen's lower right corner from (260, 180), so the part of the area
    // that lies on the screen is red throughout.
    DesktopPatches patches(x.name(), { { QRect(260, 180, 60, 60), qRgb(230, 20, 20) } });
    ASSERT_TRUE(patches.ok());
    QTemporaryDir dir;
    auto dependencies = desktopDependencies(x.name());
    dependencies.devices = std::make_shared<NoMicrophones>();
    ScreenAreaRecorder recorder(dependencies);
    // Rounds to (280, 201) 40 × 40: one row below the screen.
    runTask(recorder.start({ 1, QRectF(280.4, 200.6, 40, 40), 40, 40 },
        QUrl::fromLocalFile(dir.filePath(QStringLiteral("edge.mp4"))), false, 10, {}));
    QTest::qWait(300);
    const QUrl url = runTask(recorder.stop());
    const std::vector<QImage> frames = decodeRecordingFrames(url.toLocalFile());
    ASSERT_FALSE(frames.empty());
    // The picture stays 40 × 40 although 201 + 40 = 241 reaches past the screen's 240 rows. What
    // the row beyond the edge looks like is left open.
    EXPECT_EQ(frames.front().size(), QSize(40, 40));
    EXPECT_TRUE(desktopColourNear(frames.front().pixel(20, 20), qRgb(230, 20, 20)));
}

// Plays a known tone into a PulseAudio daemon and looks for it in the decoded file, which covers
// the path from the microphone to the encoded track.
TEST(ScreenAreaRecordingDesktopTest, AToneIntoTheMicrophoneIsInTheAudioTrack)
{
    XvfbDisplay x("320x240x24");
    if (!x.skipReason().isEmpty())
        GTEST_SKIP() << x.skipReason().toStdString();
    PulseDaemon pulse;
    if (!pulse.skipReason().isEmpty())
        GTEST_SKIP() << pulse.skipReason().toStdString();
    DesktopPatches patches(x.name(), { { QRect(0, 0, 320, 240), qRgb(20, 20, 160) } });
    ASSERT_TRUE(patches.ok());

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tone.mp4"));
    // No device source is set here, unlike in the silent recordings, so the recorder uses its
    // default one and can find the daemon's microphone.
    ScreenAreaRecorder recorder(desktopDependencies(x.name()));
    int microphoneFailures = 0;
    recorder.onMicrophoneFailure = [&] { ++microphoneFailures; };
    runTask(recorder.start({ 1, QRectF(0, 0, 64, 48), 64, 48 }, QUrl::fromLocalFile(path), true, 10, {}), 10000);
    QByteArray tone;
    for (int i = 0; i < PulseDaemon::kRate; ++i) {
        // One second of a 1000 Hz sine as signed 16-bit samples. The peak of 12000 is a bit over a
        // third of the range that ends at 32767, so the tone is clear and does not clip.
        const auto sample = qint16(std::lround(12000 * std::sin(2 * M_PI * 1000.0 * i / PulseDaemon::kRate)));
        tone.append(reinterpret_cast<const char*>(&sample), 2);
    }
    QTest::qWait(200);
    pulse.play(0, tone);
    // Long enough for the whole second of tone, with 400 ms to spare for it to travel through the
    // daemon before the stop.
    QTest::qWait(1400);
    const QUrl url = runTask(recorder.stop(), 10000);
    EXPECT_EQ(microphoneFailures, 0);

    const RecordingProbe probe = probeRecording(url.toLocalFile());
    EXPECT_EQ(probe.audioCodec, QStringLiteral("aac"));
    EXPECT_EQ(probe.sampleRate, 48000);
    EXPECT_EQ(probe.channels, 1);
    int rate = 0;
    const std::vector<float> samples = decodeAudio(url.toLocalFile(), &rate);
    // At least half a second of sound, so the power measurement below has enough samples to tell
    // the frequencies apart.
    ASSERT_GT(samples.size(), size_t(rate / 2));
    // Compares the tone with a frequency that is not a multiple of 1000 Hz, so the tone's own
    // harmonics do not land there. Noise would raise both values alike, and the ratio of 20 would
    // fail.
    EXPECT_GT(tonePower(samples, rate, 1000.0), 20 * tonePower(samples, rate, 2500.0));
}

// A camera that never opens. start() answers false at once instead of leaving its caller waiting
// for done.
class DesktopNoCamera final : public ScreenRecordingCameraBackend {
public:
    QVideoSink* videoSink() const override { return nullptr; }
    bool open(const CaptureDevice&) override { return false; }
    void start(std::function<void(bool)> done) override { done(false); }
    bool isRunning() const override { return false; }
    void close() override { }
};

// Shows nothing. The test plays the user by calling the outcomes that the coordinator hands to the
// panel factory.
class DesktopSelection final : public ScreenAreaSelectionOverlayHost {
public:
    void present(const QString&) override { }
    void dismiss() override { }
};

// Stands in for the editor window. What the test examines is the review passed to the factory, not
// anything this object does.
class DesktopEditor final : public ScreenRecordingReviewEditorHost {
public:
    void present() override { }
    void dismiss() override { }
};

// The whole way a screen recording goes, from the X server's screen through
// the capture, the writer and the coordinator, onto a small disk that
// another program fills while the screen changes: what was on the disk
// before the fill is kept, plays, and opens in the review editor with a
// notice of how much was kept.
TEST(ScreenAreaRecordingDesktopTest, ADiskThatFillsWhileRecordingOpensWhatCameBeforeForReview)
{
    XvfbDisplay x("320x240x24");
    if (!x.skipReason().isEmpty())
        GTEST_SKIP() << x.skipReason().toStdString();
    QTemporaryDir dir;
    // 24 MiB holds the seconds recorded before the fill and is small enough to be filled quickly.
    TmpfsMount disk(dir.filePath(QStringLiteral("recordings")), 24 * 1024 * 1024);
    if (!disk.isMounted())
        GTEST_SKIP() << "a tmpfs cannot be mounted here: " << disk.failure().toStdString();
    DesktopPatches patches(x.name(), {});
    ASSERT_TRUE(patches.ok());
    // A busy screen: patches of new colours all over the area, 30 times a second.
    QTimer painter;
    // A fixed seed, so runs draw from the same sequence of numbers.
    QRandomGenerator random(7);
    QObject::connect(&painter, &QTimer::timeout, [&] {
        // The positions stop at 299 and 219, so a 20 × 20 patch ends at 319 and 239 at most and
        // stays on the screen.
        for (int i = 0; i < 40; ++i)
            patches.paint(QRect(random.bounded(300), random.bounded(220), 20, 20), random.generate() | 0xff000000);
    });
    // The timer fires while an event loop runs, so the screen changes during the waits below and
    // not between them.
    painter.start(33);

    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.plist")));
    ScreenAreaRecordingCoordinator::Dependencies d;
    // The coordinator is given a plain pointer. The defaults, like the display and the two
    // optionals captured by reference further down, are declared before the coordinator and so
    // outlive it.
    d.defaults = &defaults;
    d.devices = std::make_unique<NoMicrophones>();
    ScreenRecordingCameraController::Dependencies camera;
    camera.backend = [] { return std::unique_ptr<ScreenRecordingCameraBackend>(new DesktopNoCamera); };
    camera.lookup = [](const QString&) { return std::optional<CaptureDevice>(); };
    d.camera = std::make_unique<ScreenRecordingCameraController>(std::move(camera));
    const QList<ScreenRecordingDisplayConfiguration> screens { { 1, QRectF(0, 0, 320, 240), 1.0 } };
    d.displays = [screens] { return screens; };
    d.makeRecorder = [&x] {
        auto dependencies = desktopDependencies(x.name());
        dependencies.devices = std::make_shared<NoMicrophones>();
        return std::make_shared<ScreenAreaRecorder>(dependencies);
    };
    d.watchScreens = false;
    d.shortcutText = [] { return QString(); };
    const QString output = disk.folder() + QStringLiteral("/Corvane-filled.mp4");
    d.makeOutputURL = [output] { return QUrl::fromLocalFile(output); };
    // Keeps the callbacks that would belong to the selection overlay, so the test can make the
    // selection itself.
    std::optional<ScreenAreaSelectionOverlayHost::Outcomes> selection;
    d.panels.selection = [&](ScreenAreaSelectionOverlayHost::Outcomes outcomes) {
        selection = std::move(outcomes);
        return std::make_unique<DesktopSelection>();
    };
    std::optional<ScreenRecordingReviewEditorHost::Review> review;
    d.panels.editor = [&](ScreenRecordingReviewEditorHost::Review opened) {
        review = std::move(opened);
        return std::make_unique<DesktopEditor>();
    };
    d.hostedByTestRunner = false;
    ScreenAreaRecordingCoordinator coordinator(std::move(d));
    using Phase = ScreenAreaRecordingCoordinator::Phase;

    coordinator.toggle();
    // Checked without a wait: toggle() has asked for the overlay by the time it returns.
    ASSERT_TRUE(selection);
    selection->onSelect(screens.front(), QRectF(0, 0, 320, 240));
    coordinator.startRecording();
    ASSERT_TRUE(waitUntil([&] { return coordinator.phase() == Phase::recording; }, 10000));
    double onDisk = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            // Probes the file while it is still being written. The last value measured stays in
            // onDisk and becomes the least that must survive the full disk.
            onDisk = probeRecording(output).videoDuration;
            return onDisk >= 2.0;
        },
        30000));
    ASSERT_TRUE(disk.fill());
    // Leaving the recording phase and reaching the review are waited for separately, so a failure
    // shows whether the full disk went unnoticed or the finishing got stuck.
    ASSERT_TRUE(waitUntil([&] { return coordinator.phase() != Phase::recording; }, 20000));
    ASSERT_TRUE(waitUntil([&] { return coordinator.phase() == Phase::reviewing; }, 20000))
        << "phase " << int(coordinator.phase()) << ": " << coordinator.errorMessage().value_or(QString()).toStdString();
    painter.stop();

    ASSERT_TRUE(review);
    EXPECT_EQ(review->url, QUrl::fromLocalFile(output));
    EXPECT_EQ(coordinator.lastRecordingURL(), QUrl::fromLocalFile(output));
    const RecordingProbe probe = probeRecording(output);
    // The recording goes on between the last probe and the fill, so the result may be longer than
    // onDisk but not shorter, apart from 50 ms of rounding.
    EXPECT_GE(probe.videoDuration, onDisk - 0.05) << "what was on the disk before the fill";
    // As many pictures as packets: what was kept decodes to its end, with no damaged tail where
    // the writing broke off.
    EXPECT_EQ(decodeRecordingFrames(output, 100000).size(), size_t(probe.videoPackets));
    ASSERT_TRUE(review->notice);
    // The expected text is built from the duration probed in the file, so the length told to the
    // user has to agree with what is really there.
    EXPECT_EQ(*review->notice, ScreenAreaRecordingError::diskFull(review->url, probe.videoDuration).errorDescription());
    EXPECT_TRUE(review->notice->startsWith(QStringLiteral("The disk filled up, so the recording stopped.")));
    // The writer's reserve file must be gone by the time the review opens, or it would go on
    // taking up space on the full disk.
    EXPECT_FALSE(QFileInfo::exists(ScreenRecordingSampleWriter::finishingReservePath(review->url)));
}

} // namespace
} // namespace corvane::test
