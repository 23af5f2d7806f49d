/*
 * Drives the camera controller with fake cameras and bubbles and checks the order of its calls,
 * its state after each outcome and the errors it reports. The fakes write into one shared log, so
 * a test can compare a whole session, from opening the camera to closing the bubble, with a list
 * of strings. Starting and tearing down are asynchronous: a test either runs a start to its end,
 * or launches it and interferes while it is still preparing. Tear-downs go through the event loop,
 * so the log is complete only after the loop has run for a while. The last test uses Qt's own
 * camera code on a machine without a camera.
 */
#include "app/screen-recording/ScreenRecordingCameraController.h"

#include "app/screen-recording/QtScreenRecordingCameraBackend.h"
#include "app/screen-recording/ScreenRecordingDeviceCatalog.h"
#include "core/async/CancellationError.h"
#include "tests/support/RunTask.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <limits>

// Readable failures for the call logs.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace corvane::test {
namespace {

using Error = ScreenRecordingCameraError::Case;

// One log for the camera and the bubble, so tests can check their order.
struct CallLog {
    // In the order the calls were made, across all cameras and bubbles that share the log.
    QStringList calls;
    void add(const QString& call) { calls << call; }
    // Gives −1 for a call that was not logged, which is how tests assert that something did not
    // happen.
    qsizetype indexOf(const QString& call) const { return calls.indexOf(call); }
};

// A camera whose success is decided in advance. Its number goes into each log entry, so the calls
// of a replaced camera can be told from those of its successor.
class FakeBackend final : public ScreenRecordingCameraBackend {
public:
    FakeBackend(CallLog& log, int number, bool opens, bool runs)
        : m_log(log)
        , m_number(number)
        , m_opens(opens)
        , m_runs(runs)
    {
    }
    QVideoSink* videoSink() const override { return nullptr; }
    bool open(const CaptureDevice& device) override
    {
        m_log.add(QStringLiteral("camera %1 open %2").arg(m_number).arg(device.id));
        // The report is queued, so it arrives on a later turn of the event loop, after open() has
        // returned its result. That places the failure between opening and starting. With this
        // object as context, Qt drops the call if the camera is destroyed first.
        if (reportAfterOpen)
            QMetaObject::invokeMethod(
                this, [this, error = *reportAfterOpen] { report(error); }, Qt::QueuedConnection);
        return m_opens;
    }
    void start(std::function<void(bool)> done) override
    {
        m_log.add(QStringLiteral("camera %1 start").arg(m_number));
        // Set before done is called, so a caller that asks isRunning() from inside the callback
        // gets the new state.
        m_running = m_runs;
        // Answers within the call. A controller must therefore cope with a result that comes
        // before start() has returned.
        done(m_runs);
    }
    bool isRunning() const override { return m_running; }
    // Logs each call, even a repeated one, so closing a camera twice would show in the log.
    void close() override
    {
        m_running = false;
        m_log.add(QStringLiteral("camera %1 close").arg(m_number));
    }
    // Lets a test raise a failure at a moment of its choosing, as if the device had been
    // unplugged.
    void report(Error error) { Q_EMIT failed(error); }
    // When set, open() queues this failure. It has to be set before the camera is opened, so the
    // fixture copies it in right after construction.
    std::optional<Error> reportAfterOpen;

private:
    CallLog& m_log;
    int m_number;
    bool m_opens;
    bool m_runs;
    bool m_running = false;
};

// Logs what is asked of the bubble and draws nothing. Destruction is not logged, so "bubble close"
// in a log stands for an explicit close().
class RecordingBubble final : public ScreenRecordingCameraBubble {
public:
    explicit RecordingBubble(CallLog& log)
        : m_log(log)
    {
    }
    void present() override { m_log.add(QStringLiteral("bubble present")); }
    void orderOut() override { m_log.add(QStringLiteral("bubble orderOut")); }
    void applySize(ScreenRecordingCameraSize size) override { m_log.add(QStringLiteral("bubble size ") + toRaw(size)); }
    void close() override { m_log.add(QStringLiteral("bubble close")); }

private:
    CallLog& m_log;
};

// The outcome of a start that runs while the test does other things.
struct Outcome {
    // Turns true however the start ended; error tells success from failure.
    bool done = false;
    std::exception_ptr error;
};

// Awaits a start and stores its end in the outcome instead of letting an exception escape into a
// task that nobody awaits. The shared pointer is a by-value parameter, so the coroutine keeps the
// outcome alive for as long as it runs.
QCoro::Task<void> track(QCoro::Task<void> task, std::shared_ptr<Outcome> outcome)
{
    try {
        co_await std::move(task);
    } catch (...) {
        outcome->error = std::current_exception();
    }
    // Set last, so a test that sees done can rely on error being final.
    outcome->done = true;
}

// An exception_ptr does not reveal its type, so the error is thrown again and caught by type. No
// error, or one of another kind, gives false.
bool isCancellation(const std::exception_ptr& error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
    }
    return false;
}

// Returns the camera error's case, or nothing when there was no error or a different one, such as
// a cancellation. Comparing the result with a case therefore checks the type as well.
std::optional<Error> cameraError(const std::exception_ptr& error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const ScreenRecordingCameraError& e) {
        return e.value();
    } catch (...) {
    }
    return std::nullopt;
}

// The screen that start() and captureRect() clip against in these tests.
const QRectF screen(0, 0, 1920, 1080);

// A controller wired to the fakes, with two cameras plugged in. Tests change the flags to decide
// how the next camera behaves.
class CameraControllerTest : public ::testing::Test {
protected:
    CameraControllerTest()
        : controller(ScreenRecordingCameraController::Dependencies {
            [this]() -> std::unique_ptr<ScreenRecordingCameraBackend> {
                // The flags are read when a camera is made, so changing them affects the next
                // start and not a camera that exists already. Numbers begin at 1, and made also
                // tells how many cameras were created.
                auto backend = std::make_unique<FakeBackend>(log, ++made, cameraOpens, cameraRuns);
                backend->reportAfterOpen = reportAfterOpen;
                // A plain pointer for the tests; the controller owns the camera. It may be used
                // until the session's tear-down has destroyed the camera.
                backends.push_back(backend.get());
                return backend;
            },
            [this](const QString& id) -> std::optional<CaptureDevice> {
                // An empty ID means the automatic camera. An ID that is not in the list gives
                // nothing, like a camera that was unplugged, and no backend is made for it.
                const QString wanted = id.isEmpty() ? QStringLiteral("cam-auto") : id;
                if (!connected.contains(wanted))
                    return std::nullopt;
                CaptureDevice device;
                device.id = wanted;
                device.name = wanted;
                return device;
            },
            [this](QVideoSink*, ScreenRecordingCameraSize size, const QRectF& rect)
                -> std::unique_ptr<ScreenRecordingCameraBubble> {
                // The rectangle logged is the one the controller passes on, so the log shows
                // whether the area was clipped to the screen first.
                log.add(QStringLiteral("bubble make %1 %2,%3 %4x%5")
                            .arg(toRaw(size))
                            .arg(rect.x())
                            .arg(rect.y())
                            .arg(rect.width())
                            .arg(rect.height()));
                return std::make_unique<RecordingBubble>(log);
            },
        })
    {
        controller.onFailure = [this](const QString& text) { failures << text; };
    }

    // Begins a start and returns while it is still preparing. QCoro tasks run up to their first
    // suspension when called, so the session exists already when the test goes on to stop or
    // replace it.
    std::shared_ptr<Outcome> launch(const QRectF& area, std::optional<QString> id = std::nullopt,
        ScreenRecordingCameraSize size = ScreenRecordingCameraSize::medium)
    {
        auto outcome = std::make_shared<Outcome>();
        // The task is kept in the fixture so that it stays around while the test does other
        // things.
        pending.push_back(track(controller.start(std::move(id), size, area, screen), outcome));
        return outcome;
    }
    void settle()
    {
        // The condition never holds, so this simply runs the event loop for 50 ms, which lets
        // queued tear-downs and reports finish.
        waitUntil([] { return false; }, 50);
    }
    // Queued tear-downs still reach this fixture's fakes: let them run first.
    void TearDown() override
    {
        controller.stop();
        settle();
    }

    CallLog log;
    int made = 0;
    bool cameraOpens = true;
    bool cameraRuns = true;
    std::optional<Error> reportAfterOpen;
    // The IDs the lookup accepts. "cam-auto" is what an empty ID resolves to.
    QStringList connected {QStringLiteral("cam-auto"), QStringLiteral("cam-2")};
    std::vector<FakeBackend*> backends;
    QStringList failures;
    std::vector<QCoro::Task<void>> pending;
    // Declared last, so it is built after the members its callbacks use and destroyed before them.
    ScreenRecordingCameraController controller;
};

TEST(ScreenRecordingCameraCaptureRect, ValidatesAndClipsToTheScreen)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        QRectF area;
        std::optional<QRectF> expected;
    };
    // Clipping keeps the part on the screen: from x = 1800, a width of 400 would end at 2200, so
    // 1920 − 1800 = 120 remains, and from y = 900 there remains 1080 − 900 = 180. An area starting
    // at −50 with width 100 keeps 50. Sharing just an edge leaves no width and counts as nothing.
    // An infinite width is refused, not cut down to the screen.
    const Case cases[] {
        {"inside", QRectF(100, 100, 400, 300), QRectF(100, 100, 400, 300)},
        {"sticking out right and below", QRectF(1800, 900, 400, 300), QRectF(1800, 900, 120, 180)},
        {"sticking out above left", QRectF(-50, -20, 100, 100), QRectF(0, 0, 50, 80)},
        {"zero width", QRectF(100, 100, 0, 300), std::nullopt},
        {"negative height", QRectF(100, 100, 300, -10), std::nullopt},
        {"off the screen", QRectF(2000, 100, 300, 300), std::nullopt},
        {"touching the edge only", QRectF(1920, 100, 300, 300), std::nullopt},
        {"not a number", QRectF(nan, 100, 300, 300), std::nullopt},
        {"infinite width", QRectF(0, 0, inf, 300), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScreenRecordingCameraController::captureRect(c.area, screen), c.expected);
    }
}

// The bubble is made while the camera is open but not yet running, and it is presented after the
// camera has started. The user thus never sees a bubble for a camera that failed to run.
TEST_F(CameraControllerTest, StartsPreparesMakesThenPresentsTheBubble)
{
    EXPECT_EQ(controller.requestedSize(), ScreenRecordingCameraSize::medium);
    runTask(controller.start(QStringLiteral("cam-2"), ScreenRecordingCameraSize::large, QRectF(1800, 900, 400, 300),
        screen));
    EXPECT_TRUE(controller.isRunning());
    EXPECT_EQ(controller.activeDeviceID(), QStringLiteral("cam-2"));
    EXPECT_EQ(controller.requestedSize(), ScreenRecordingCameraSize::large);
    ASSERT_NE(controller.overlay(), nullptr);
    EXPECT_EQ(log.calls,
        QStringList({"camera 1 open cam-2", "bubble make large 1800,900 120x180", "camera 1 start", "bubble present"}));
}

// Both forms of "no choice" resolve to the same camera, and the controller reports the ID that was
// found, not the empty one that was asked for. The second start also replaces a session that is
// running.
TEST_F(CameraControllerTest, AnEmptyOrMissingIDOpensTheAutomaticCamera)
{
    runTask(controller.start(QString(), ScreenRecordingCameraSize::medium, QRectF(0, 0, 500, 500), screen));
    EXPECT_EQ(controller.activeDeviceID(), QStringLiteral("cam-auto"));
    runTask(controller.start(std::nullopt, ScreenRecordingCameraSize::medium, QRectF(0, 0, 500, 500), screen));
    EXPECT_EQ(controller.activeDeviceID(), QStringLiteral("cam-auto"));
}

// A refused area is not ignored in favour of the session already running: that session ends too.
// One area has no width, the other ends at x = −700, wholly off the screen.
TEST_F(CameraControllerTest, AnUnusableAreaStopsTheCameraAndThrowsInvalidRegion)
{
    for (const QRectF& area : {QRectF(10, 10, 0, 200), QRectF(-900, -900, 200, 200)}) {
        runTask(controller.start(std::nullopt, ScreenRecordingCameraSize::medium, QRectF(0, 0, 500, 500), screen));
        ASSERT_TRUE(controller.isRunning());
        const std::exception_ptr error
            = failureOf(controller.start(std::nullopt, ScreenRecordingCameraSize::small, area, screen));
        EXPECT_EQ(cameraError(error), Error::invalidRegion);
        EXPECT_FALSE(controller.isRunning());
        EXPECT_EQ(controller.activeDeviceID(), std::nullopt);
        EXPECT_EQ(controller.overlay(), nullptr);
        // The size of a refused start is not taken.
        EXPECT_EQ(controller.requestedSize(), ScreenRecordingCameraSize::medium);
        settle();
        // The last four calls are the tear-down of the running session. The first orderOut comes
        // from the stop itself and the rest from the queued part. The refused start makes no
        // camera, so made is still the number of the one being closed.
        EXPECT_EQ(log.calls.mid(log.calls.size() - 4),
            QStringList({"bubble orderOut", QStringLiteral("camera %1 close").arg(made), "bubble orderOut",
                "bubble close"}));
    }
}

// The lookup comes before any camera is made, as made staying at 0 shows.
TEST_F(CameraControllerTest, NoCameraForTheIDThrowsUnavailable)
{
    const std::exception_ptr error = failureOf(
        controller.start(QStringLiteral("unplugged"), ScreenRecordingCameraSize::medium, QRectF(0, 0, 50, 50), screen));
    EXPECT_EQ(cameraError(error), Error::unavailable);
    EXPECT_FALSE(controller.isRunning());
    EXPECT_EQ(made, 0);
}

// The two failures happen at different depths. A camera that does not open ends the start before a
// bubble exists, while one that opens but does not run leaves a bubble that has to be closed
// again.
TEST_F(CameraControllerTest, ACameraThatCannotOpenOrRunFailsTheStartAndClosesTheBubble)
{
    cameraOpens = false;
    EXPECT_EQ(cameraError(failureOf(controller.start(
                  std::nullopt, ScreenRecordingCameraSize::medium, QRectF(0, 0, 50, 50), screen))),
        Error::unavailable);
    EXPECT_EQ(log.indexOf("bubble make medium 0,0 50x50"), -1);

    cameraOpens = true;
    cameraRuns = false;
    log.calls.clear();
    EXPECT_EQ(cameraError(failureOf(controller.start(
                  std::nullopt, ScreenRecordingCameraSize::medium, QRectF(0, 0, 50, 50), screen))),
        Error::failed);
    settle();
    EXPECT_FALSE(controller.isRunning());
    EXPECT_EQ(controller.overlay(), nullptr);
    // The camera is number 2 because the one that could not open was counted as well. The bubble
    // is made and closed without ever being presented.
    EXPECT_EQ(log.calls,
        QStringList({"camera 2 open cam-auto", "bubble make medium 0,0 50x50", "camera 2 start", "camera 2 close",
            "bubble orderOut", "bubble orderOut", "bubble close"}));
    EXPECT_EQ(log.indexOf("bubble present"), -1);
}

// The event loop does not run between the two launches, so the first start is still preparing when
// the second replaces it. The first caller gets a cancellation, not a camera error, and the second
// start goes through.
TEST_F(CameraControllerTest, ASecondStartDuringPrepareCancelsTheFirst)
{
    const auto first = launch(QRectF(0, 0, 300, 300), QStringLiteral("cam-2"));
    const auto second = launch(QRectF(10, 10, 300, 300));
    ASSERT_TRUE(waitUntil([&] { return first->done && second->done; }));
    EXPECT_TRUE(isCancellation(first->error));
    EXPECT_FALSE(second->error);
    EXPECT_TRUE(controller.isRunning());
    EXPECT_EQ(controller.activeDeviceID(), QStringLiteral("cam-auto"));
    // The first session's prepare and tear-down ran before the second's.
    EXPECT_LT(log.indexOf("camera 1 open cam-2"), log.indexOf("camera 2 open cam-auto"));
    EXPECT_LT(log.indexOf("camera 1 close"), log.indexOf("camera 2 open cam-auto"));
    // One bubble, with the second start's area: the first session was dropped before it got that
    // far.
    EXPECT_EQ(log.calls.filter("bubble make"), QStringList({"bubble make medium 10,10 300x300"}));
    EXPECT_EQ(log.indexOf("camera 1 start"), -1);
}

// A stop before the bubble is made must leave no trace of one, and the caller still waiting for
// the start has to be told that it was cancelled.
TEST_F(CameraControllerTest, StopDuringPrepareCancelsWithoutABubble)
{
    const auto outcome = launch(QRectF(0, 0, 300, 300));
    controller.stop();
    ASSERT_TRUE(waitUntil([&] { return outcome->done; }));
    EXPECT_TRUE(isCancellation(outcome->error));
    EXPECT_FALSE(controller.isRunning());
    EXPECT_TRUE(log.calls.filter("bubble").isEmpty());
    EXPECT_EQ(log.indexOf("camera 1 start"), -1);
}

// The caller's token is another way to end a start, next to stop() and a newer start. launch()
// takes no token, so the task is tracked by hand here.
TEST_F(CameraControllerTest, CancellingTheCallerDuringPrepareStopsTheStart)
{
    const CancellationToken cancellation;
    auto outcome = std::make_shared<Outcome>();
    pending.push_back(track(controller.start(std::nullopt, ScreenRecordingCameraSize::medium,
                                QRectF(0, 0, 300, 300), screen, cancellation),
        outcome));
    cancellation.cancel();
    ASSERT_TRUE(waitUntil([&] { return outcome->done; }));
    EXPECT_TRUE(isCancellation(outcome->error));
    settle();
    EXPECT_FALSE(controller.isRunning());
    EXPECT_TRUE(log.calls.filter("bubble").isEmpty());
    EXPECT_EQ(log.indexOf("camera 1 start"), -1);

    // A token cancelled before the start refuses it at once.
    EXPECT_TRUE(isCancellation(failureOf(controller.start(
        std::nullopt, ScreenRecordingCameraSize::medium, QRectF(0, 0, 300, 300), screen, cancellation))));
    // Still one camera, from the first start: the second was refused before a camera was made.
    EXPECT_EQ(made, 1);
}

// The controller is destroyed while its camera runs, without a stop() first. The camera still has
// to be closed before the bubble that shows its picture.
TEST(ScreenRecordingCameraControllerRelease, ReleasingARunningControllerClosesTheBubbleAfterTheTearDown)
{
    // Outside the inner scope, because the tear-down may go on writing to the log after the
    // controller is gone.
    CallLog log;
    {
        ScreenRecordingCameraController controller(ScreenRecordingCameraController::Dependencies {
            [&log]() -> std::unique_ptr<ScreenRecordingCameraBackend> {
                return std::make_unique<FakeBackend>(log, 1, true, true);
            },
            [](const QString&) -> std::optional<CaptureDevice> { return CaptureDevice {}; },
            [&log](QVideoSink*, ScreenRecordingCameraSize, const QRectF&) -> std::unique_ptr<ScreenRecordingCameraBubble> {
                return std::make_unique<RecordingBubble>(log);
            },
        });
        runTask(controller.start(std::nullopt, ScreenRecordingCameraSize::medium, QRectF(0, 0, 300, 300), screen));
        log.calls.clear();
    }
    EXPECT_TRUE(waitUntil([&] { return log.indexOf("bubble close") >= 0; }));
    // No "bubble orderOut" here, unlike after stop(): on release the bubble is closed directly.
    EXPECT_EQ(log.calls, QStringList({"camera 1 close", "bubble close"}));
}

// A stop has two halves. The state is cleared and the bubble hidden before stop() returns, so the
// user sees the effect at once; the camera and the bubble are closed later from the event loop.
TEST_F(CameraControllerTest, StopOrdersTheBubbleOutAtOnceAndClosesItAfterTheTearDown)
{
    runTask(controller.start(std::nullopt, ScreenRecordingCameraSize::small, QRectF(0, 0, 300, 300), screen));
    log.calls.clear();
    controller.stop();
    EXPECT_FALSE(controller.isRunning());
    EXPECT_EQ(controller.activeDeviceID(), std::nullopt);
    EXPECT_EQ(controller.overlay(), nullptr);
    // Read before the event loop runs again, so it shows just what stop() did by itself.
    EXPECT_EQ(log.calls, QStringList({"bubble orderOut"}));
    settle();
    EXPECT_EQ(log.calls, QStringList({"bubble orderOut", "camera 1 close", "bubble orderOut", "bubble close"}));
}

TEST_F(CameraControllerTest, ADisconnectWhileRunningStopsAndReportsOnce)
{
    runTask(controller.start(std::nullopt, ScreenRecordingCameraSize::medium, QRectF(0, 0, 300, 300), screen));
    ASSERT_EQ(backends.size(), 1u);
    backends[0]->report(Error::unavailable);
    // A second failure from the same camera, raised before the event loop has run. The message
    // expected below belongs to the first one, so the later report must neither replace it nor add
    // another.
    backends[0]->report(Error::failed);
    ASSERT_TRUE(waitUntil([&] { return !failures.isEmpty(); }));
    settle();
    EXPECT_FALSE(controller.isRunning());
    EXPECT_EQ(failures, QStringList({"No camera is available. Connect a camera or continue without it."}));
    EXPECT_EQ(log.calls.filter("camera 1 close").size(), 1);
    EXPECT_EQ(log.calls.last(), "bubble close");
}

// Failures belong to a session. Once a new start has taken over, an error from the old camera must
// not stop the new one or reach the owner.
TEST_F(CameraControllerTest, AFailureOfAReplacedStartIsNotReported)
{
    runTask(controller.start(std::nullopt, ScreenRecordingCameraSize::medium, QRectF(0, 0, 300, 300), screen));
    FakeBackend* old = backends[0];
    // The replaced session tears its camera down on a later turn of the
    // queue: the old camera fails while it still exists.
    auto second
        = controller.start(QStringLiteral("cam-2"), ScreenRecordingCameraSize::medium, QRectF(0, 0, 300, 300), screen);
    // Has to come before runTask, which runs the event loop and with it the tear-down that
    // destroys the old camera.
    old->report(Error::failed);
    runTask(std::move(second));
    settle();
    EXPECT_TRUE(failures.isEmpty());
    EXPECT_TRUE(controller.isRunning());
}

TEST_F(CameraControllerTest, AFailureBeforeStartFailsTheStartAndIsReportedOnce)
{
    // The camera opens successfully and fails one turn of the event loop later, before it is
    // started.
    reportAfterOpen = Error::interrupted;
    const std::exception_ptr error
        = failureOf(controller.start(std::nullopt, ScreenRecordingCameraSize::medium, QRectF(0, 0, 300, 300), screen));
    // The report's stop may overtake the start's own check; either way the
    // start fails and the owner hears of the interruption once.
    EXPECT_TRUE(cameraError(error) == Error::interrupted || isCancellation(error));
    settle();
    EXPECT_EQ(failures, QStringList({"The camera was interrupted. Try again or continue without it."}));
    EXPECT_FALSE(controller.isRunning());
    EXPECT_EQ(controller.overlay(), nullptr);
    // The camera is never started, yet the log ends with a bubble being closed, so the failure
    // took effect after the bubble had been made.
    EXPECT_EQ(log.indexOf("camera 1 start"), -1);
    EXPECT_EQ(log.calls.last(), "bubble close");
}

// Qt's camera and the catalog's own lookup: this machine has no camera, so
// the automatic camera is none and the start is refused before any bubble.
TEST(ScreenRecordingCameraControllerQt, WithoutACameraTheStartIsUnavailable)
{
    // With a camera connected the test skips, and the skip leaves the whole test, including the
    // checks on the backend at the end.
    if (!ScreenRecordingDeviceCatalog::cameraDevice(std::nullopt).has_value()) {
        CallLog log;
        // The factory is shared by controllers built without dependencies, like the one below. It
        // captures a local log, so it is taken out again before that log goes out of scope.
        ScreenRecordingCameraBubble::installFactory(
            [&log](QVideoSink*, ScreenRecordingCameraSize, const QRectF&) -> std::unique_ptr<ScreenRecordingCameraBubble> {
                log.add(QStringLiteral("bubble make"));
                return std::make_unique<RecordingBubble>(log);
            });
        ScreenRecordingCameraController controller;
        const std::exception_ptr error = failureOf(
            controller.start(std::nullopt, ScreenRecordingCameraSize::medium, QRectF(0, 0, 300, 300), screen));
        ScreenRecordingCameraBubble::installFactory({});
        EXPECT_EQ(cameraError(error), Error::unavailable);
        EXPECT_FALSE(controller.isRunning());
        // An empty log means that no bubble was made, so the start failed at the lookup or at
        // opening the camera.
        EXPECT_TRUE(log.calls.isEmpty());
    } else {
        GTEST_SKIP() << "a camera is connected";
    }
    QtScreenRecordingCameraBackend backend;
    // A default-constructed device names no camera, so opening it fails. The video sink exists all
    // the same and does not depend on an open camera.
    EXPECT_FALSE(backend.open(CaptureDevice {}));
    EXPECT_NE(backend.videoSink(), nullptr);
}

} // namespace
} // namespace corvane::test
