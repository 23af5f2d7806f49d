// The screen-area recording coordinator.
//
// recordToRecorderStart: from pressing record to the recorder's start being
// called, the 120 ms settle included (counter overhead_ms: what is beyond it).
// stopToRecorderStop: from pressing stop to the recorder's stop being called.
// usageEventWithFile: one usage event that reads a file's size.
// screenSignalBurst: twenty screen notifications that change nothing.
#include "app/screen-recording/ScreenAreaRecorder.h"
#include "app/screen-recording/ScreenAreaRecordingCoordinator.h"
#include "platform/defaults/UserDefaults.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace corvane;

class BenchRecorder final : public ScreenAreaRecorder {
public:
    std::function<void()> onStart;
    std::function<void()> onStop;
    QCoro::Task<void> start(ScreenRecordingRegion, QUrl, bool, int, std::optional<QString>) override
    {
        if (onStart)
            onStart();
        co_return;
    }
    QCoro::Task<QUrl> stop() override
    {
        if (onStop)
            onStop();
        co_return QUrl::fromLocalFile(QStringLiteral("/nonexistent.mp4"));
    }
    QCoro::Task<void> cancel() override { co_return; }
};

class NoDevices final : public CaptureDeviceSource {
public:
    QList<CaptureDevice> discovered(CaptureDeviceKind) const override { return {}; }
    std::optional<CaptureDevice> defaultDevice(CaptureDeviceKind) const override { return std::nullopt; }
    bool isAuthorized(CaptureDeviceKind) const override { return true; }
};

struct BenchRig {
    QTemporaryDir dir;
    UserDefaults defaults { dir.filePath(QStringLiteral("defaults.json")) };
    QList<ScreenRecordingDisplayConfiguration> screens { { 1, QRectF(0, 0, 2560, 1440), 2 },
        { 2, QRectF(2560, 0, 2560, 1440), 2 } };
    std::function<void()> onStart;
    std::function<void()> onStop;
    std::unique_ptr<ScreenAreaRecordingCoordinator> coordinator;

    BenchRig()
    {
        ScreenAreaRecordingCoordinator::Dependencies d;
        d.defaults = &defaults;
        d.devices = std::make_unique<NoDevices>();
        ScreenRecordingCameraController::Dependencies camera;
        camera.backend = [] { return std::unique_ptr<ScreenRecordingCameraBackend>(); };
        camera.lookup = [](const QString&) { return std::optional<CaptureDevice>(); };
        d.camera = std::make_unique<ScreenRecordingCameraController>(std::move(camera));
        d.makeRecorder = [this] {
            auto recorder = std::make_shared<BenchRecorder>();
            recorder->onStart = [this] { if (onStart) onStart(); };
            recorder->onStop = [this] { if (onStop) onStop(); };
            return recorder;
        };
        d.displays = [this] { return screens; };
        d.watchScreens = false;
        d.shortcutText = [] { return QString(); };
        d.makeOutputURL = [this] { return QUrl::fromLocalFile(dir.filePath(QStringLiteral("out.mp4"))); };
        d.log.log = [](const QString&, RemoteLogger::Level, RemoteLogger::Category, const RemoteLogger::Metadata&) {};
        d.hostedByTestRunner = false;
        d.screenshotMode = false;
        coordinator = std::make_unique<ScreenAreaRecordingCoordinator>(std::move(d));
    }
    void select()
    {
        coordinator->start(QStringLiteral("bench"));
        coordinator->selectArea(screens[0], QRectF(100, 100, 1280, 720));
    }
};

void recordToRecorderStart(benchmark::State& state)
{
    BenchRig rig;
    double overheadMs = 0;
    for (auto _ : state) {
        rig.coordinator->cancelSelection();
        rig.select();
        QElapsedTimer timer;
        qint64 startNs = -1;
        rig.onStart = [&] { startNs = timer.nsecsElapsed(); };
        timer.start();
        rig.coordinator->startRecording();
        while (startNs < 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
        state.SetIterationTime(startNs / 1e9);
        overheadMs += startNs / 1e6 - ScreenAreaRecordingCoordinator::captureSettleMs;
        while (rig.coordinator->phase() != ScreenAreaRecordingCoordinator::Phase::recording)
            QCoreApplication::processEvents();
        rig.coordinator->cancelSelection();
        while (rig.coordinator->phase() != ScreenAreaRecordingCoordinator::Phase::idle)
            QCoreApplication::processEvents();
    }
    state.counters["overhead_ms"] = overheadMs / double(state.iterations());
}
BENCHMARK(recordToRecorderStart)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

void stopToRecorderStop(benchmark::State& state)
{
    BenchRig rig;
    for (auto _ : state) {
        rig.select();
        rig.coordinator->startRecording();
        while (rig.coordinator->phase() != ScreenAreaRecordingCoordinator::Phase::recording)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        // Read when the recorder is called: what follows a finished stop
        // (storing the review) is not the press's cost.
        QElapsedTimer timer;
        qint64 stopNs = -1;
        rig.onStop = [&] { stopNs = timer.nsecsElapsed(); };
        timer.start();
        rig.coordinator->stopRecording();
        while (stopNs < 0)
            QCoreApplication::processEvents();
        state.SetIterationTime(stopNs / 1e9);
        while (rig.coordinator->phase() == ScreenAreaRecordingCoordinator::Phase::finishing)
            QCoreApplication::processEvents();
        rig.coordinator->cancelSelection();
    }
}
BENCHMARK(stopToRecorderStop)->Iterations(20)->UseManualTime()->Unit(benchmark::kMicrosecond);

void usageEventWithFile(benchmark::State& state)
{
    BenchRig rig;
    const QString path = rig.dir.filePath(QStringLiteral("clip.mp4"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray(1 << 20, 'x'));
    file.close();
    rig.coordinator->beginUsageRun(QStringLiteral("bench"));
    const QUrl url = QUrl::fromLocalFile(path);
    for (auto _ : state)
        rig.coordinator->sendUsageEvent(QStringLiteral("capture_completed"), QStringLiteral("success"), 12, {}, url);
}
BENCHMARK(usageEventWithFile)->Unit(benchmark::kMicrosecond);

void screenSignalBurst(benchmark::State& state)
{
    BenchRig rig;
    rig.select();
    for (auto _ : state)
        for (int i = 0; i < 20; ++i)
            rig.coordinator->handleDisplayChange();
}
BENCHMARK(screenSignalBurst)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("io.velbor.*=false\nscreen-recording.*=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
