/*
 * Times the recording overlay on three paths: a meter repaint, level updates behind a closed
 * render gate, and the wait from show to an exposed window. The two meter benchmarks push
 * generated levels into a LiveAudioModel and compare the meter's own read counter before and after
 * the loop, so the counters tell whether drawing took place. The show benchmark drives the overlay
 * controller with stub services and its own settings file. All three bring up the offscreen
 * application before they create a widget.
 */
#include "app/models/RecordingModel.h"
#include "app/overlay/MeetingRecordingOverlayController.h"
#include "app/overlay/OverlayRenderGate.h"
#include "app/overlay/VerticalRecordingWidget.h"
#include "app/settings/UISettings.h"
#include "platform/autostart/LoginItemService.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/DesktopAnimations.h"

#include "bench/OffscreenApp.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QWindow>

#include <benchmark/benchmark.h>

using namespace corvane;

namespace {

class BenchLoginItem final : public LoginItemService {
public:
    Status status() const override { return Status::notRegistered; }
    std::optional<QString> registerItem() override { return std::nullopt; }
    std::optional<QString> unregisterItem() override { return std::nullopt; }
};

class BenchMotion final : public DesktopAnimations {
public:
    bool reduceMotion() override { return false; }
};

// Values run from 0.0 to 1.0 in tenths: n = 1 gives 0.3, 1.0, 0.6 and so on. Raising n by one
// moves every bar by 3 modulo 11, so two calls in a row never give a bar the same level.
QList<double> benchLevels(int n)
{
    QList<double> levels;
    for (int i = 0; i < LiveAudioModel::levelCount; ++i)
        levels << double((i * 7 + n * 3) % 11) / 10.0;
    return levels;
}

// Gives up after two seconds without telling the caller.
void waitForExposure(QWidget& widget)
{
    QElapsedTimer limit;
    limit.start();
    while ((!widget.windowHandle() || !widget.windowHandle()->isExposed()) && limit.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

// One repaint of the meter for a new set of levels: smoothing, the bars and
// the drawing, synchronously.
static void BM_MeterRepaint(benchmark::State& state)
{
    bench::offscreenApp();
    LiveAudioModel liveAudio;
    OverlayRenderGate gate;
    VerticalRecordingWaveform meter(&liveAudio, &gate);
    meter.show();
    waitForExposure(meter);
    // Read after the exposure, so paints made while the window came up are not counted.
    const qint64 before = meter.levelReads();
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        liveAudio.setAudioLevels(benchLevels(++n));
        state.ResumeTiming();
        meter.repaint();
    }
    // Each repaint must have drawn, reading the levels once.
    state.counters["reads_per_repaint"]
        = benchmark::Counter(double(meter.levelReads() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_MeterRepaint)->Unit(benchmark::kMicrosecond);

// Level updates while the widget is covered: the meter neither reads nor draws.
static void BM_CoveredLevelUpdates(benchmark::State& state)
{
    bench::offscreenApp();
    LiveAudioModel liveAudio;
    OverlayRenderGate gate;
    VerticalRecordingWaveform meter(&liveAudio, &gate);
    meter.show();
    waitForExposure(meter);
    // Closed only once the meter is exposed, so the gate is what holds drawing back, not a window
    // still on its way.
    gate.setRenderable(false);
    const qint64 before = meter.levelReads();
    int n = 0;
    for (auto _ : state) {
        liveAudio.setAudioLevels(benchLevels(++n));
        // Delivers any repaint the new levels may have queued; without this a read could stay
        // pending and miss the counter.
        QCoreApplication::processEvents();
    }
    state.counters["level_reads"] = double(meter.levelReads() - before);
}
BENCHMARK(BM_CoveredLevelUpdates)->Unit(benchmark::kMicrosecond);

// From show to a window on the screen: the first show builds the window, a
// later one reuses it.
static void BM_ShowToVisible(benchmark::State& state)
{
    bench::offscreenApp();
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    const bool first = state.range(0) == 0;
    QTemporaryDir dir;
    UserDefaults defaults(QDir(dir.path()).filePath(QStringLiteral("defaults.json")));
    BenchLoginItem loginItem;
    UISettings ui(defaults, loginItem);
    BenchMotion motion;
    RecordingModel recording;
    recording.setIsRecording(true);
    LiveAudioModel liveAudio;
    MeetingRecordingOverlayController::Dependencies deps;
    // The dependencies point into these locals, which are declared before the controller and so
    // outlive it.
    deps.showRecordingOverlay = &ui.showRecordingOverlay;
    deps.animations = &motion;
    deps.window.defaults = &defaults;
    deps.window.translucent = false;
    auto controller = std::make_unique<MeetingRecordingOverlayController>(deps);
    for (auto _ : state) {
        state.PauseTiming();
        if (first)
            controller = std::make_unique<MeetingRecordingOverlayController>(deps);
        else if (MeetingRecordingWindow* window = controller->overlayWindow())
            window->orderOut();
        // Handles events left by the teardown or the hiding while the clock is paused, so they
        // don't add to the show.
        QCoreApplication::processEvents();
        state.ResumeTiming();
        controller->show(RecordingOverlaySource { &recording, &liveAudio }, [] {});
        QElapsedTimer limit;
        limit.start();
        QWindow* handle = controller->overlayWindow()->windowHandle();
        while ((!handle || !handle->isExposed()) && limit.elapsed() < 2000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            // Fetched again on every pass, since the native window may not exist yet when the loop
            // starts.
            handle = controller->overlayWindow()->windowHandle();
        }
        if (!handle || !handle->isExposed())
            state.SkipWithError("the window never came on screen");
    }
}
BENCHMARK(BM_ShowToVisible)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(30);

int main(int argc, char** argv) { return bench::runBenchmarks(argc, argv); }
