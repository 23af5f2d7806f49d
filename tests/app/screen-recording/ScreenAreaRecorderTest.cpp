/*
 * Drives a ScreenAreaRecorder through start, stop, cancel and failure with its capture source,
 * microphone, devices and clock replaced, then checks the stages, the error cases and the written
 * file. The recorder makes its own source and microphone through factories, so the tests steer
 * them through RecorderSourceControl and RecorderMicLine, which the fixture owns and the fakes
 * refer to. Frames go straight into the handler that start stored, while microphone events are
 * queued to the microphone's own thread. A start must therefore have finished before a test
 * delivers anything. Media times come from the stamps and from the fixture's clock, not from how
 * long a test takes.
 */
#include "app/screen-recording/ScreenAreaRecorder.h"
#include "app/screen-recording/ScreenAreaRecordingError.h"
#include "core/async/CancellationError.h"

#include "tests/support/RecordingProbe.h"
#include "tests/support/RunTask.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace corvane::test {
namespace {

using RecorderCase = ScreenAreaRecordingError::Case;
using RecorderStages = std::vector<std::pair<QString, bool>>;

// Base in nanoseconds for frame stamps, audio stamps and the fixture's clock, so that they can be
// compared. An event at 0.1 seconds is stamped 5'000'100'000'000.
constexpr std::int64_t recorderT0 = 5'000'000'000'000;

// What the fake capture source saw and what it will do.
struct RecorderSourceControl {
    std::mutex mutex;
    std::condition_variable changed;
    // While set, open() blocks, which holds a start at its first step. The tests set it before
    // they call start, and release() clears it.
    bool gated = false;
    // Thrown by every open() until it is set back to null.
    std::exception_ptr openError;
    std::atomic<int> opens { 0 };
    std::atomic<int> starts { 0 };
    std::atomic<int> stops { 0 };
    ScreenCaptureConfiguration configuration;
    // Set from start() to stop() and empty otherwise. deliver() calls it unchecked, so it may be
    // used only in that span.
    ScreenCaptureSource::FrameHandler onFrame;
    ScreenCaptureSource::StopHandler onStop;

    void release()
    {
        {
            // The flag changes under the lock so that open() cannot test it, miss the notification
            // and then sleep on. The notification follows after the lock is gone, so the woken
            // thread can take it at once.
            const std::lock_guard lock(mutex);
            gated = false;
        }
        changed.notify_all();
    }
    // The image takes its size from the configuration that start() received, so it fits whatever
    // area the recorder asked for.
    void deliver(double seconds, QRgb colour)
    {
        QImage image(configuration.width, configuration.height, QImage::Format_RGB32);
        image.fill(colour);
        onFrame({ image, recorderT0 + std::int64_t(seconds * 1e9), nullptr, 0, std::nullopt });
    }
};

class RecorderFakeSource final : public ScreenCaptureSource {
public:
    explicit RecorderFakeSource(RecorderSourceControl& control)
        : m_control(control)
    {
    }
    void open() override
    {
        // Counted before the wait, so a start that is held at the gate already shows as an open.
        // The wait blocks the calling thread; a test can go on to release() only because the
        // recorder opens its source away from the test's thread.
        ++m_control.opens;
        std::unique_lock lock(m_control.mutex);
        m_control.changed.wait(lock, [this] { return !m_control.gated; });
        if (m_control.openError)
            std::rethrow_exception(m_control.openError);
    }
    void start(const ScreenCaptureConfiguration& configuration, FrameHandler onFrame, StopHandler onStop) override
    {
        ++m_control.starts;
        m_control.configuration = configuration;
        m_control.onFrame = std::move(onFrame);
        m_control.onStop = std::move(onStop);
    }
    void stop() override
    {
        // A stop without a running capture is not counted, nor is a second stop after the first,
        // so the count tells how many captures were really ended.
        if (!m_control.onFrame)
            return;
        ++m_control.stops;
        m_control.onFrame = nullptr;
        m_control.onStop = nullptr;
    }

private:
    RecorderSourceControl& m_control;
};

class RecorderFakeDevices final : public CaptureDeviceSource {
public:
    QList<CaptureDevice> microphones { { CaptureDeviceKind::microphone, QStringLiteral("desk-mic"),
        QStringLiteral("Desk Mic"), true, {}, {} } };
    bool authorized = true;

    QList<CaptureDevice> discovered(CaptureDeviceKind kind) const override
    {
        return kind == CaptureDeviceKind::microphone ? microphones : QList<CaptureDevice> {};
    }
    // The first entry serves as the default, and an emptied list gives none, which is how a test
    // takes the microphone away.
    std::optional<CaptureDevice> defaultDevice(CaptureDeviceKind kind) const override
    {
        if (kind != CaptureDeviceKind::microphone || microphones.isEmpty())
            return std::nullopt;
        return microphones.first();
    }
    bool isAuthorized(CaptureDeviceKind) const override { return authorized; }
};

// A microphone that speaks when the test says, on the writer's thread.
struct RecorderMicLine {
    // The microphone object on the writer's thread; cleared when it goes.
    std::mutex mutex;
    QObject* context = nullptr;
    ScreenRecordingMicrophoneInput::BufferHandler onBuffer;
    ScreenRecordingMicrophoneInput::InterruptionHandler onInterruption;

    // The lock is held from the check until the call is posted, and the microphone's destructor
    // takes the same lock, so the object cannot go in between. Without a microphone the call does
    // nothing. The handler is looked up later, on the microphone's thread, so a buffer that is
    // still queued when stop() clears the handler is dropped.
    void speak(double seconds)
    {
        const std::lock_guard lock(mutex);
        if (!context)
            return;
        QMetaObject::invokeMethod(
            context,
            [this, seconds] {
                // A copy is called because the handler may lead to stop(), which empties onBuffer
                // and would otherwise destroy the function while it runs.
                const auto handler = onBuffer;
                if (handler)
                    handler({ std::vector<float>(4800, 0.25f), recorderT0 + std::int64_t(seconds * 1e9) });
            },
            Qt::QueuedConnection);
    }
    void unplug()
    {
        const std::lock_guard lock(mutex);
        if (!context)
            return;
        QMetaObject::invokeMethod(
            context,
            [this] {
                const auto handler = onInterruption;
                if (handler)
                    handler();
            },
            Qt::QueuedConnection);
    }
};

class RecorderTestMicrophone final : public QObject, public ScreenRecordingMicrophoneInput {
public:
    explicit RecorderTestMicrophone(RecorderMicLine& line)
        : m_line(line)
    {
    }
    ~RecorderTestMicrophone() override
    {
        const std::lock_guard lock(m_line.mutex);
        // The line is cleared only if it still points here, so a late destruction does not cut off
        // another microphone that has taken the line since.
        if (m_line.context == this)
            m_line.context = nullptr;
    }
    void start(BufferHandler onBuffer, InterruptionHandler onInterruption) override
    {
        // The handlers go in before the context is published. speak() and unplug() post nothing
        // until they see a context, so what they post finds the handlers in place.
        m_line.onBuffer = std::move(onBuffer);
        m_line.onInterruption = std::move(onInterruption);
        const std::lock_guard lock(m_line.mutex);
        m_line.context = this;
    }
    void stop() override
    {
        m_line.onBuffer = nullptr;
        m_line.onInterruption = nullptr;
    }

private:
    RecorderMicLine& m_line;
};

// Any other exception is recorded as a test failure first. The captureFailed returned afterwards
// is just a value to return, and a test that expects that very case still fails.
RecorderCase recorderCaseOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ScreenAreaRecordingError& e) {
        return e.value();
    } catch (const CancellationError&) {
        ADD_FAILURE() << "cancelled";
    } catch (...) {
        ADD_FAILURE() << "not a recording error";
    }
    return RecorderCase::captureFailed;
}

bool recorderCancelled(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
    }
    return false;
}

class ScreenAreaRecorderTest : public ::testing::Test {
public:
    QTemporaryDir dir;
    RecorderSourceControl control;
    RecorderMicLine line;
    std::shared_ptr<RecorderFakeDevices> devices = std::make_shared<RecorderFakeDevices>();
    std::atomic<std::int64_t> now { recorderT0 };
    std::atomic<bool> audioReady { true };
    // Taken from the writer's own defaults, so the timeout test can check the default before it
    // shortens it.
    int finishTimeoutMs = ScreenRecordingSampleWriter::Dependencies {}.finishTimeoutMs;
    RecorderStages stages;
    int failures = 0;
    int microphoneFailures = 0;
    std::exception_ptr lastFailure;
    bool idleAtFailure = false;
    QString path = dir.filePath(QStringLiteral("recording.mp4"));
    ScreenRecordingRegion region { 7, QRectF(10, 20, 64, 48), 64, 48 };
    // Declared last because makeRecorder() reads the members above while they initialise, the path
    // and the timeout among them. It is also destroyed first, while the control and the line that
    // its fakes refer to still exist.
    std::unique_ptr<ScreenAreaRecorder> recorder = makeRecorder();

    std::unique_ptr<ScreenAreaRecorder> makeRecorder()
    {
        ScreenAreaRecorder::Dependencies dependencies;
        dependencies.capture = [this] { return std::make_unique<RecorderFakeSource>(control); };
        dependencies.displays = [] {
            return QList<ScreenRecordingDisplayConfiguration> { { 7, QRectF(0, 0, 640, 480), 1.0 } };
        };
        dependencies.devices = devices;
        dependencies.writer.microphone
            = [this](const CaptureDevice&) { return std::make_unique<RecorderTestMicrophone>(line); };
        dependencies.steadyNowNs = [this] { return now.load(); };
        dependencies.writer.audioInputReady = [this] { return audioReady.load(); };
        dependencies.writer.finishTimeoutMs = finishTimeoutMs;
        auto made = std::make_unique<ScreenAreaRecorder>(dependencies);
        made->onStageChanged = [this](const QString& stage, bool done) { stages.emplace_back(stage, done); };
        // The recorder's state is noted inside the callback, so a test can tell that it was
        // already idle when it reported the failure, not merely some time later. The raw pointer
        // is held by a callback that belongs to the same recorder.
        made->onFailure = [this, r = made.get()](std::exception_ptr error) {
            ++failures;
            lastFailure = error;
            idleAtFailure = r->isIdle();
        };
        made->onMicrophoneFailure = [this] { ++microphoneFailures; };
        return made;
    }

    // A QCoro task begins to run when it is called, so a test can keep the returned task
    // unfinished and act on the recorder in the meantime.
    QCoro::Task<void> startRecording(bool microphone = false, int fps = 30)
    {
        return recorder->start(region, QUrl::fromLocalFile(path), microphone, fps, std::nullopt);
    }
};

TEST_F(ScreenAreaRecorderTest, StartsInStagesRecordsAndStopsWithTheFile)
{
    runTask(startRecording(true, 25));
    const RecorderStages expected { { "screen_access", false }, { "screen_access", true }, { "writer_prepare", false },
        { "writer_prepare", true }, { "microphone_access", false }, { "microphone_access", true },
        { "capture_start", false }, { "capture_start", true } };
    EXPECT_EQ(stages, expected);
    EXPECT_EQ(control.configuration.sourceRect, QRect(10, 20, 64, 48));
    EXPECT_EQ(control.configuration.width, 64);
    EXPECT_EQ(control.configuration.height, 48);
    EXPECT_EQ(control.configuration.framesPerSecond, 30); // 25 is not offered
    EXPECT_EQ(control.configuration.queueDepth, 3);
    EXPECT_TRUE(control.configuration.showsCursor);

    control.deliver(0.0, qRgb(250, 0, 0));
    line.speak(0.0);
    control.deliver(0.1, qRgb(0, 250, 0));
    line.speak(0.1);
    // The end comes from the clock and not from the last frame: the frames stop at 0.1 seconds,
    // yet the video must last 1.0.
    now = recorderT0 + 1'000'000'000;
    const QUrl url = runTask(recorder->stop());
    EXPECT_EQ(url.toLocalFile(), path);
    EXPECT_TRUE(recorder->isIdle());
    EXPECT_EQ(control.stops.load(), 1);
    const RecordingProbe probe = probeRecording(path);
    EXPECT_NEAR(probe.videoDuration, 1.0, 1e-3);
    EXPECT_EQ(probe.audioStreams, 1);
    EXPECT_EQ(failures, 0);
}

TEST_F(ScreenAreaRecorderTest, AFinishThatCannotCompleteFailsAfterItsTimeoutAndLeavesNoFile)
{
    // Ten seconds in the application; shortened here.
    EXPECT_EQ(finishTimeoutMs, 10000);
    finishTimeoutMs = 300;
    // The timeout is copied into the dependencies when a recorder is made, so the one from the
    // fixture's setup would still use the old value.
    recorder = makeRecorder();
    runTask(startRecording(true));
    control.deliver(0.0, qRgb(250, 0, 0));
    line.speak(0.0);
    control.deliver(0.1, qRgb(0, 250, 0));
    // Audio that the encoder never takes holds the finish.
    audioReady = false;
    line.speak(0.1);
    // The buffer is only queued by speak(), so it gets time to reach the writer before the stop
    // begins.
    QTest::qWait(50);
    now = recorderT0 + 1'000'000'000;
    QElapsedTimer waited;
    waited.start();
    std::exception_ptr error;
    try {
        runTask(recorder->stop(), 5000);
    } catch (...) {
        error = std::current_exception();
    }
    ASSERT_TRUE(error);
    EXPECT_EQ(recorderCaseOf(error), RecorderCase::encodingFailed);
    // Shows that the stop really waited and did not fail at once. The bound lies below the 300 set
    // above to leave room for timer precision.
    EXPECT_GE(waited.elapsed(), 250);
    EXPECT_TRUE(recorder->isIdle());
    EXPECT_FALSE(QFile::exists(path));
}

TEST(ScreenAreaRecorderGeometry, TheAreaIsInDevicePixelsFromTheDisplaysOrigin)
{
    const ScreenRecordingDisplayConfiguration secondScreen { 2, QRectF(1920, 0, 1280, 800), 2.0 };
    // The offset and the size are scaled, the display's origin is not: x is 1920 + 10 * 2 = 1940,
    // y is 0 + 20 * 2 = 40, and 32 by 24 becomes 64 by 48.
    EXPECT_EQ(ScreenAreaRecorder::devicePixelRect(secondScreen, QRectF(10, 20, 32, 24)), QRect(1940, 40, 64, 48));
    const ScreenRecordingDisplayConfiguration plain { 1, QRectF(0, 0, 640, 480), 1.0 };
    // Fractions go to the nearest pixel, so 0.4 becomes 0 and 0.6 becomes 1, while the size stays
    // 100 by 50.
    EXPECT_EQ(ScreenAreaRecorder::devicePixelRect(plain, QRectF(0.4, 0.6, 100, 50)), QRect(0, 1, 100, 50));
}

TEST_F(ScreenAreaRecorderTest, OneCaptureAtATimeWhileStartingRunningAndStopping)
{
    control.gated = true;
    auto first = startRecording();
    EXPECT_EQ(recorderCaseOf(failureOf(startRecording())), RecorderCase::alreadyRecording);
    control.release();
    runTask(std::move(first));
    EXPECT_EQ(recorderCaseOf(failureOf(startRecording())), RecorderCase::alreadyRecording);
    // Without a frame the stop below would end with noVideoFrames instead of the file.
    control.deliver(0.0, qRgb(1, 2, 3));
    now = recorderT0 + 500'000'000;
    // The stop is left unfinished on purpose: until it is awaited the recorder counts as stopping,
    // and both a new start and a second stop are turned away, each with its own case.
    auto stopping = recorder->stop();
    EXPECT_TRUE(recorder->isStopping());
    EXPECT_EQ(recorderCaseOf(failureOf(startRecording())), RecorderCase::alreadyRecording);
    EXPECT_EQ(recorderCaseOf(failureOf(recorder->stop())), RecorderCase::noActiveRecording);
    EXPECT_EQ(runTask(std::move(stopping)).toLocalFile(), path);
    EXPECT_EQ(recorderCaseOf(failureOf(recorder->stop())), RecorderCase::noActiveRecording);
    // The refused starts did not get as far as opening a source.
    EXPECT_EQ(control.opens.load(), 1);
}

TEST_F(ScreenAreaRecorderTest, CancelDuringStartEndsItWithTheCancellationAndLeavesTheRecorderIdle)
{
    control.gated = true;
    auto starting = startRecording();
    // The cancel has to complete while open() is still blocked. Only after the release can the
    // held start go on, and it must then find that it was cancelled instead of starting the
    // capture.
    runTask(recorder->cancel());
    EXPECT_TRUE(recorder->isIdle());
    control.release();
    EXPECT_TRUE(recorderCancelled(failureOf(std::move(starting))));
    // Screen access itself went through; nothing after it ran.
    EXPECT_EQ(stages, (RecorderStages { { "screen_access", false }, { "screen_access", true } }));
    EXPECT_EQ(control.starts.load(), 0);
    EXPECT_FALSE(QFile::exists(path));
    // And it starts again.
    runTask(startRecording());
    EXPECT_FALSE(recorder->isIdle());
    runTask(recorder->cancel());
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(ScreenAreaRecorderTest, StartFailuresAreReportedAsTheirOwnCaseAfterTheirStage)
{
    struct Row {
        const char* name;
        std::function<void(ScreenAreaRecorderTest&)> arrange;
        bool microphone;
        RecorderCase expected;
        // The stages reported up to the failure. One that fails inside a stage leaves that stage
        // without its finished entry, as the declined capture does; an unknown display or a
        // missing microphone fails between stages, so the last entry is a finished one.
        RecorderStages stages;
    };
    const RecorderStages screenOnly { { "screen_access", false } };
    const RecorderStages screenDone { { "screen_access", false }, { "screen_access", true } };
    const Row rows[] = {
        { "screen capture declined",
            [](ScreenAreaRecorderTest& t) {
                t.control.openError = std::make_exception_ptr(
                    ScreenCaptureError(ScreenCaptureError::declined, QStringLiteral("declined")));
            },
            false, RecorderCase::screenPermissionDenied, screenOnly },
        { "no X display",
            [](ScreenAreaRecorderTest& t) {
                t.control.openError = std::make_exception_ptr(
                    ScreenCaptureError(ScreenCaptureError::unavailable, QStringLiteral("no display")));
            },
            false, RecorderCase::captureFailed, screenOnly },
        { "unknown display", [](ScreenAreaRecorderTest& t) { t.region.displayID = 99; }, false,
            RecorderCase::displayUnavailable, screenDone },
        { "microphone gone", [](ScreenAreaRecorderTest& t) { t.devices->microphones.clear(); }, true,
            RecorderCase::microphoneUnavailable, screenDone },
        { "microphone refused", [](ScreenAreaRecorderTest& t) { t.devices->authorized = false; }, true,
            RecorderCase::microphonePermissionDenied, screenDone },
        { "output exists",
            [](ScreenAreaRecorderTest& t) {
                QFile file(t.path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            },
            false, RecorderCase::encodingFailed,
            { { "screen_access", false }, { "screen_access", true }, { "writer_prepare", false } } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Everything a row may have changed is put back before the next one is arranged. The file
        // is removed here too, so the check after the loop relies on the row that creates it being
        // the last.
        control.openError = nullptr;
        region.displayID = 7;
        devices->microphones = RecorderFakeDevices().microphones;
        devices->authorized = true;
        QFile::remove(path);
        stages.clear();
        row.arrange(*this);
        EXPECT_EQ(recorderCaseOf(failureOf(startRecording(row.microphone))), row.expected);
        EXPECT_EQ(stages, row.stages);
        EXPECT_TRUE(recorder->isIdle());
        EXPECT_EQ(control.starts.load(), 0);
    }
    // The file that was there before stays.
    EXPECT_TRUE(QFile::exists(path));
}

TEST_F(ScreenAreaRecorderTest, AWriterFailureWhileRecordingIsReportedOnceWhenIdleButFailsAStopInstead)
{
    runTask(startRecording());
    control.deliver(0.0, qRgb(4, 5, 6));
    // Plays the part of a source that ends by itself: the handler which start() received is called
    // with the reason.
    control.onStop(std::make_exception_ptr(std::runtime_error("display unplugged")));
    ASSERT_TRUE(waitUntil([this] { return failures > 0; }));
    EXPECT_EQ(recorderCaseOf(lastFailure), RecorderCase::captureFailed);
    EXPECT_TRUE(idleAtFailure);
    EXPECT_EQ(control.stops.load(), 1);
    // Waited for separately, since the file need not be gone yet when the failure is reported.
    EXPECT_TRUE(waitUntil([this] { return !QFile::exists(path); }));
    EXPECT_EQ(recorderCaseOf(failureOf(recorder->stop())), RecorderCase::noActiveRecording);

    // No frame before the stop: the stop fails, nothing else is reported.
    runTask(startRecording());
    EXPECT_EQ(recorderCaseOf(failureOf(recorder->stop())), RecorderCase::noVideoFrames);
    EXPECT_TRUE(recorder->isIdle());
    EXPECT_FALSE(QFile::exists(path));
    // Gives a stray report time to arrive. The count stays at the 1 from the first half, because
    // the failed stop has already told its caller.
    QTest::qWait(50);
    EXPECT_EQ(failures, 1);
}

TEST_F(ScreenAreaRecorderTest, AnUnpluggedMicrophoneIsReportedOnceAndTheRecordingGoesOn)
{
    runTask(startRecording(true));
    control.deliver(0.0, qRgb(4, 5, 6));
    line.speak(0.0);
    line.unplug();
    line.unplug();
    ASSERT_TRUE(waitUntil([this] { return microphoneFailures > 0; }));
    control.deliver(0.2, qRgb(40, 50, 60));
    now = recorderT0 + 600'000'000;
    runTask(recorder->stop());
    EXPECT_EQ(microphoneFailures, 1);
    EXPECT_EQ(failures, 0);
    // The source sent two frames, at 0.0 and 0.2 seconds, and the stop comes at 0.6, so the third
    // packet is not one of the delivered frames.
    EXPECT_EQ(probeRecording(path).videoPackets, 3);
}

} // namespace
} // namespace corvane::test
