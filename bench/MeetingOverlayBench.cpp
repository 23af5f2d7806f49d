/*
 * Times a detection prompt from the `showDetection` call to the first paint event on its card.
 * Both benchmarks install a `PromptPaintWatcher` on the application object, where it sees events
 * for whatever view the controller creates, and pump the event loop by hand until its flag is set.
 * One builds a new controller for each iteration with the timer paused; the other keeps a single
 * controller and shows one prompt ahead of the loop.
 */
#include "app/overlay/MeetingDetectionOverlayController.h"
#include "app/overlay/MeetingDetectionOverlayView.h"

#include "bench/OffscreenApp.h"

#include <QElapsedTimer>
#include <QLoggingCategory>

#include <benchmark/benchmark.h>

using namespace corvane;

namespace {

// Notes when a meeting-detected card paints.
class PromptPaintWatcher final : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && qobject_cast<MeetingDetectionOverlayView*>(watched))
            painted = true;
        // False passes the event on, so the card still paints.
        return false;
    }
};

MeetingDetectionOverlayController::Dependencies quietOverlay()
{
    MeetingDetectionOverlayController::Dependencies d;
    d.remoteLog.log = [](const QString&, RemoteLogger::Level, RemoteLogger::Category, const RemoteLogger::Metadata&) {};
    return d;
}

// From the call to the card's first paint; false when it never painted.
bool showAndWaitForPaint(MeetingDetectionOverlayController& controller, PromptPaintWatcher& watcher, int n)
{
    // Cleared before the call: an earlier card's paint must not count, while one made inside
    // `showDetection` must.
    watcher.painted = false;
    controller.showDetection(
        QStringLiteral("Zoom"), QIcon(), QStringLiteral("Weekly sync %1").arg(n), QStringLiteral("bench-%1").arg(n));
    QElapsedTimer limit;
    limit.start();
    // Each pass handles events for up to 5 ms, and the wait gives up after 2 seconds.
    while (!watcher.painted && limit.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return watcher.painted;
}

} // namespace

// The first prompt of the process: the panel is made, shown and painted.
static void BM_FirstPromptToFirstFrame(benchmark::State& state)
{
    bench::offscreenApp();
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));
    PromptPaintWatcher watcher;
    qApp->installEventFilter(&watcher);
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto controller = std::make_unique<MeetingDetectionOverlayController>(quietOverlay());
        state.ResumeTiming();
        if (!showAndWaitForPaint(*controller, watcher, ++n))
            state.SkipWithError("the prompt never painted");
        state.PauseTiming();
        // Teardown and the events it leaves behind are handled while the timer is paused, so they
        // do not leak into the next prompt's figure.
        controller.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    qApp->removeEventFilter(&watcher);
}
BENCHMARK(BM_FirstPromptToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(30);

// A later prompt: the card is swapped into the panel that is already there.
static void BM_NextPromptToFirstFrame(benchmark::State& state)
{
    bench::offscreenApp();
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));
    PromptPaintWatcher watcher;
    qApp->installEventFilter(&watcher);
    MeetingDetectionOverlayController controller(quietOverlay());
    int n = 0;
    // Prompt 0 gets the panel made outside the timing. The loop counts from 1, so no identifier
    // repeats within a run.
    showAndWaitForPaint(controller, watcher, n);
    for (auto _ : state) {
        if (!showAndWaitForPaint(controller, watcher, ++n))
            state.SkipWithError("the prompt never painted");
    }
    qApp->removeEventFilter(&watcher);
}
BENCHMARK(BM_NextPromptToFirstFrame)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return bench::runBenchmarks(argc, argv); }
