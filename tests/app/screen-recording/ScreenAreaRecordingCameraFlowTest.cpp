/*
 * Checks how the camera preview and the start of a recording wait for each other in
 * ScreenAreaRecordingCoordinator, using its camera controller with a fake backend, device list,
 * recorder and clock. CamFlowRig is the state that the backend and the device list share: a test
 * sets it to hold a camera start or to unplug a camera, then watches the coordinator's phase. A
 * typical run selects an area, enables the camera, lets its start finish, and reaches the
 * preparing phase. From there the fake clock must be advanced by captureSettleMs before the
 * recorder is started.
 */
#include "app/screen-recording/ScreenAreaRecordingCoordinator.h"

#include "app/screen-recording/ScreenAreaRecorder.h"
#include "app/screen-recording/ScreenAreaRecordingError.h"
#include "app/screen-recording/ScreenRecordingCameraError.h"
#include "app/screen-recording/ScreenRecordingDeviceCatalog.h"
#include "platform/defaults/UserDefaults.h"

#include "tests/support/FakeClock.h"
#include "tests/support/RunTask.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <utility>

namespace corvane::test {
namespace {

using CamPhase = ScreenAreaRecordingCoordinator::Phase;

CaptureDevice camFlowCamera(const char* id, const char* name)
{
    return { CaptureDeviceKind::camera, QString::fromLatin1(id), QString::fromLatin1(name), true, {}, {} };
}

// What the cameras do. The camera's queue runs on the main thread, so a
// held start is finished by the test itself.
struct CamFlowRig {
    bool gated = false;
    // Holds the completion of a gated start until release() and is empty otherwise. There is room
    // for one, so a second gated start would replace the first.
    std::function<void()> heldStart;
    bool camAGone = false;
    bool unplugAOnOpen = false;
    int opensA = 0;
    int opensB = 0;

    bool inStart() const { return bool(heldStart); }
    void release()
    {
        // The gate opens before the held start runs, so a camera start that follows from its
        // completion is not held again. The exchange empties the slot first, so inStart() is
        // already false during the call.
        gated = false;
        if (std::function<void()> start = std::exchange(heldStart, {}))
            start();
    }
};

class CamFlowDevices final : public CaptureDeviceSource {
public:
    explicit CamFlowDevices(CamFlowRig& rig)
        : m_rig(rig)
    {
    }
    QList<CaptureDevice> discovered(CaptureDeviceKind kind) const override
    {
        if (kind != CaptureDeviceKind::camera)
            return {};
        QList<CaptureDevice> list;
        // With this camera gone the other one moves to the front and so becomes the default as
        // well.
        if (!m_rig.camAGone)
            list << camFlowCamera("cam-a", "Desk Camera");
        list << camFlowCamera("cam-b", "Studio Camera");
        return list;
    }
    std::optional<CaptureDevice> defaultDevice(CaptureDeviceKind kind) const override
    {
        const QList<CaptureDevice> list = discovered(kind);
        return list.isEmpty() ? std::nullopt : std::optional(list.first());
    }
    bool isAuthorized(CaptureDeviceKind) const override { return true; }

private:
    CamFlowRig& m_rig;
};

class CamFlowBackend final : public ScreenRecordingCameraBackend {
public:
    explicit CamFlowBackend(CamFlowRig& rig)
        : m_rig(rig)
    {
    }
    QVideoSink* videoSink() const override { return nullptr; }
    bool open(const CaptureDevice& device) override
    {
        // The camera can vanish during the very call that opens it: with unplugAOnOpen set, the
        // attempt is counted, the camera leaves the device list and the open fails. Any other id
        // is counted as the second camera and succeeds.
        if (device.id == QStringLiteral("cam-a")) {
            ++m_rig.opensA;
            if (m_rig.unplugAOnOpen)
                m_rig.camAGone = true;
            return !m_rig.camAGone;
        }
        ++m_rig.opensB;
        return true;
    }
    void start(std::function<void(bool)> done) override
    {
        // Finished perhaps after the camera was closed: the flag outlives it.
        auto run = [running = m_running, done = std::move(done)] {
            *running = true;
            done(true);
        };
        // Without the gate, the completion is called before start() returns, so the controller
        // must cope with an answer that comes from inside its own call.
        if (m_rig.gated)
            m_rig.heldStart = std::move(run);
        else
            run();
    }
    bool isRunning() const override { return *m_running; }
    void close() override { *m_running = false; }

private:
    CamFlowRig& m_rig;
    std::shared_ptr<bool> m_running = std::make_shared<bool>(false);
};

// Replaces start, stop and cancel, so nothing is captured or encoded. The counter belongs to the
// fixture and goes on counting when the coordinator makes another recorder.
class CamFlowRecorder final : public ScreenAreaRecorder {
public:
    CamFlowRecorder(int& starts, QUrl file, std::exception_ptr startError = nullptr)
        : m_starts(starts)
        , m_file(std::move(file))
        , m_startError(std::move(startError))
    {
    }
    QCoro::Task<void> start(ScreenRecordingRegion, QUrl, bool, int, std::optional<QString>) override
    {
        // Counted before the error, so a start that fails is included.
        ++m_starts;
        if (m_startError)
            std::rethrow_exception(m_startError);
        // This makes the function a coroutine, so the error above is kept in the task and comes
        // out where it is awaited, as it would from a failing asynchronous start.
        co_return;
    }
    QCoro::Task<QUrl> stop() override { co_return QUrl(m_file); }
    QCoro::Task<void> cancel() override { co_return; }

private:
    int& m_starts;
    QUrl m_file;
    std::exception_ptr m_startError;
};

class ScreenAreaRecordingCameraFlowTest : public ::testing::Test {
public:
    QTemporaryDir dir;
    UserDefaults defaults { dir.filePath(QStringLiteral("defaults.plist")) };
    FakeClock clock;
    CamFlowRig rig;
    int recorderStarts = 0;
    // Read whenever a recorder is made, not when the coordinator is, so a test can set or clear it
    // between two attempts.
    std::exception_ptr recorderStartError;
    // Declared last so that it is destroyed before the defaults, the clock and the rig, to which
    // it and its parts hold pointers or references.
    std::unique_ptr<ScreenAreaRecordingCoordinator> coordinator;

    // Builds the coordinator and takes it as far as a selected area, so the tests begin in the
    // selecting phase. The display passed to selectArea has the same id and frame as the one in
    // the display list.
    ScreenAreaRecordingCoordinator& make()
    {
        ScreenAreaRecordingCoordinator::Dependencies d;
        d.defaults = &defaults;
        d.clock = &clock;
        d.devices = std::make_unique<CamFlowDevices>(rig);
        ScreenRecordingCameraController::Dependencies camera;
        camera.backend = [this] { return std::unique_ptr<ScreenRecordingCameraBackend>(new CamFlowBackend(rig)); };
        // An empty id stands for the first camera. This lookup does not consult the rig, so an
        // unplugged camera is still found here; that it has gone shows in the backend's open and
        // in the device list.
        camera.lookup = [](const QString& id) -> std::optional<CaptureDevice> {
            if (id == QStringLiteral("cam-a") || id.isEmpty())
                return camFlowCamera("cam-a", "Desk Camera");
            if (id == QStringLiteral("cam-b"))
                return camFlowCamera("cam-b", "Studio Camera");
            return std::nullopt;
        };
        camera.bubble = [](QVideoSink*, ScreenRecordingCameraSize, const QRectF&) {
            return std::unique_ptr<ScreenRecordingCameraBubble>();
        };
        d.camera = std::make_unique<ScreenRecordingCameraController>(std::move(camera));
        // The file that stop() will return is written before the recorder exists. It holds three
        // bytes and is no playable video, which suffices because no test here reads it.
        d.makeRecorder = [this] {
            const QString capture = dir.filePath(QStringLiteral("capture.mp4"));
            QFile file(capture);
            if (file.open(QIODevice::WriteOnly))
                file.write("mp4");
            return std::make_shared<CamFlowRecorder>(
                recorderStarts, QUrl::fromLocalFile(capture), recorderStartError);
        };
        d.displays = [] {
            return QList<ScreenRecordingDisplayConfiguration> { { 5, QRectF(0, 0, 1280, 800), 1 } };
        };
        d.watchScreens = false;
        d.shortcutText = [] { return QString(); };
        d.makeOutputURL = [this] { return QUrl::fromLocalFile(dir.filePath(QStringLiteral("out.mp4"))); };
        d.log.log = [](const QString&, RemoteLogger::Level, RemoteLogger::Category, const RemoteLogger::Metadata&) {};
        d.hostedByTestRunner = false;
        coordinator = std::make_unique<ScreenAreaRecordingCoordinator>(std::move(d));
        coordinator->start(QStringLiteral("dashboard"));
        coordinator->selectArea({ 5, QRectF(0, 0, 1280, 800), 1 }, QRectF(100, 100, 640, 360));
        return *coordinator;
    }
    // Needs rig.gated to be set before the camera is enabled, since an ungated start is not held
    // and the wait would run out.
    void waitUntilInStart()
    {
        // The start needs the main thread's turns to get there.
        ASSERT_TRUE(waitUntil([this] { return rig.inStart(); }));
    }
};

TEST_F(ScreenAreaRecordingCameraFlowTest, TheCameraPreviewBecomesReadyAndRecordWaitsForIt)
{
    ScreenAreaRecordingCoordinator& c = make();
    rig.gated = true;
    c.setCameraEnabled(true);
    EXPECT_TRUE(c.cameraPreparing());
    waitUntilInStart();
    // Record while the camera still starts: nothing but a refresh.
    c.startRecording();
    EXPECT_EQ(c.phase(), CamPhase::selecting);
    rig.release();
    ASSERT_TRUE(waitUntil([&] { return c.cameraReady(); }, 5000));
    EXPECT_FALSE(c.cameraPreparing());
    EXPECT_FALSE(c.cameraErrorMessage());
    c.startRecording();
    EXPECT_EQ(c.phase(), CamPhase::preparing);
    EXPECT_TRUE(c.sessionCameraEnabled());
}

TEST_F(ScreenAreaRecordingCameraFlowTest, StartAfterReadyRecordsOnceTheCameraRuns)
{
    ScreenAreaRecordingCoordinator& c = make();
    c.setCameraEnabled(true);
    // The argument asks for the recording to follow once the preview is ready: there is no
    // startRecording() call here, yet the phase goes on to preparing.
    c.prepareCameraPreview(true);
    ASSERT_TRUE(waitUntil([&] { return c.phase() == CamPhase::preparing; }, 5000));
    // Advanced only once the phase is preparing, so that the settling wait is already under way.
    // Real time does not move the fake clock.
    clock.advance(ScreenAreaRecordingCoordinator::captureSettleMs);
    ASSERT_TRUE(waitUntil([&] { return c.phase() == CamPhase::recording; }, 5000));
    EXPECT_EQ(recorderStarts, 1);
}

TEST_F(ScreenAreaRecordingCameraFlowTest, ARetryWithTheCameraWantedPreparesItAndRecordsOnceItRuns)
{
    ScreenAreaRecordingCoordinator& c = make();
    recorderStartError
        = std::make_exception_ptr(ScreenAreaRecordingError(ScreenAreaRecordingError::Case::screenPermissionDenied));
    c.setCameraEnabled(true);
    c.prepareCameraPreview(true);
    ASSERT_TRUE(waitUntil([&] { return c.phase() == CamPhase::preparing; }, 5000));
    clock.advance(ScreenAreaRecordingCoordinator::captureSettleMs);
    ASSERT_TRUE(waitUntil([&] { return c.phase() == CamPhase::failed; }, 5000));
    ASSERT_TRUE(c.needsScreenPermission());
    ASSERT_TRUE(c.cameraEnabled());
    // The failed attempt has shut the camera down although it is still wanted, which is why the
    // retry cannot go straight to the recorder.
    ASSERT_FALSE(c.cameraController()->isRunning());

    // The retry brings the camera back first and leaves the start to it.
    recorderStartError = nullptr;
    // The gate keeps the camera from becoming ready at once, so the state between the retry and
    // the running camera can be checked: back in selecting, with no second recorder start yet.
    rig.gated = true;
    c.retryPermission();
    EXPECT_EQ(c.phase(), CamPhase::selecting);
    EXPECT_TRUE(c.cameraPreparing());
    EXPECT_EQ(recorderStarts, 1);
    waitUntilInStart();
    rig.release();
    ASSERT_TRUE(waitUntil([&] { return c.phase() == CamPhase::preparing; }, 5000));
    clock.advance(ScreenAreaRecordingCoordinator::captureSettleMs);
    ASSERT_TRUE(waitUntil([&] { return c.phase() == CamPhase::recording; }, 5000));
    EXPECT_EQ(recorderStarts, 2);
}

TEST_F(ScreenAreaRecordingCameraFlowTest, AStartThatEndsAfterTheCameraWasTurnedOffChangesNothing)
{
    ScreenAreaRecordingCoordinator& c = make();
    rig.gated = true;
    c.setCameraEnabled(true);
    waitUntilInStart();
    c.setCameraEnabled(false);
    rig.release();
    // Nothing is expected to happen, so there is no condition to wait for. The pause gives the
    // late completion time to show an effect.
    QTest::qWait(300);
    EXPECT_FALSE(c.cameraReady());
    EXPECT_FALSE(c.cameraPreparing());
    EXPECT_FALSE(c.cameraErrorMessage());
    EXPECT_FALSE(c.cameraController()->isRunning());

    // Likewise when the flow has left the selection meanwhile.
    rig.gated = true;
    c.setCameraEnabled(true);
    waitUntilInStart();
    c.cancelSelection();
    rig.release();
    QTest::qWait(300);
    EXPECT_EQ(c.phase(), CamPhase::idle);
    EXPECT_FALSE(c.cameraReady());
}

TEST_F(ScreenAreaRecordingCameraFlowTest, AnUnavailableCameraIsRetriedWithTheOneNowResolved)
{
    defaults.setString(QString::fromLatin1(ScreenRecordingDeviceCatalog::cameraDeviceKey), QStringLiteral("cam-a"));
    ScreenAreaRecordingCoordinator& c = make();
    rig.unplugAOnOpen = true; // unplugged as the preview opens it
    c.setCameraEnabled(true);
    ASSERT_TRUE(waitUntil([&] { return c.cameraReady(); }, 5000));
    // One attempt for each camera: the first open fails and takes that camera off the list, and
    // the retry resolves to the other. The error of the first attempt must not stay on show.
    EXPECT_EQ(rig.opensA, 1);
    EXPECT_EQ(rig.opensB, 1);
    EXPECT_FALSE(c.cameraErrorMessage());
    EXPECT_EQ(c.cameraController()->activeDeviceID(), QStringLiteral("cam-b"));
}

TEST_F(ScreenAreaRecordingCameraFlowTest, ChoosingAnotherCameraRestartsThePreviewOnce)
{
    ScreenAreaRecordingCoordinator& c = make();
    c.setCameraEnabled(true);
    ASSERT_TRUE(waitUntil([&] { return c.cameraReady(); }, 5000));
    EXPECT_EQ(rig.opensA, 1);
    c.selectCamera(QStringLiteral("cam-b"));
    ASSERT_TRUE(waitUntil([&] { return c.cameraReady(); }, 5000));
    // Leaves time for a surplus restart, which would show as a second open of the chosen camera.
    QTest::qWait(200);
    EXPECT_EQ(rig.opensB, 1);
    EXPECT_EQ(c.cameraController()->activeDeviceID(), QStringLiteral("cam-b"));
    // The same camera again does nothing.
    c.selectCamera(QStringLiteral("cam-b"));
    QTest::qWait(200);
    EXPECT_EQ(rig.opensB, 1);
}

TEST_F(ScreenAreaRecordingCameraFlowTest, ACameraFailureEndsAStartStopsARecordingOrShowsItsText)
{
    ScreenAreaRecordingCoordinator& c = make();
    // The same call has three outcomes, depending on the phase. While selecting it merely shows
    // the text, while preparing it fails the start, and while recording it stops and keeps the
    // result.
    c.handleCameraFailure(QStringLiteral("The camera stopped."));
    EXPECT_EQ(c.phase(), CamPhase::selecting);
    EXPECT_EQ(c.cameraErrorMessage(), QStringLiteral("The camera stopped."));

    c.startRecording();
    ASSERT_EQ(c.phase(), CamPhase::preparing);
    c.handleCameraFailure(QStringLiteral("The camera stopped."));
    ASSERT_TRUE(waitUntil([&] { return c.phase() == CamPhase::failed; }, 3000));
    // A failed start shows the general text of the interrupted case and not the message that was
    // passed in. The clock was not advanced, so the recorder had not been started.
    EXPECT_EQ(c.errorMessage(),
        ScreenRecordingCameraError(ScreenRecordingCameraError::Case::interrupted).errorDescription());
    EXPECT_EQ(recorderStarts, 0);

    c.start(QStringLiteral("dashboard"));
    c.selectArea({ 5, QRectF(0, 0, 1280, 800), 1 }, QRectF(100, 100, 640, 360));
    c.startRecording();
    clock.advance(ScreenAreaRecordingCoordinator::captureSettleMs);
    ASSERT_TRUE(waitUntil([&] { return c.phase() == CamPhase::recording; }, 3000));
    c.handleCameraFailure(QStringLiteral("The camera stopped."));
    // Stopped normally: what was captured goes to review.
    EXPECT_EQ(c.phase(), CamPhase::reviewing);
    EXPECT_TRUE(c.lastRecordingURL());
    EXPECT_EQ(c.cameraErrorMessage(), QStringLiteral("The camera stopped."));
}

} // namespace
} // namespace corvane::test
