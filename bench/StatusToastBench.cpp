// The main window's status surfaces over a store of 2,000 notes, the content
// shown offscreen: the sync glyph turning through a long sync (1, against
// the idle window, 0), measured as the process's CPU time per second of wall
// time and the widgets it makes paint, none beyond the glyph's square; and `ErrorAlertState::show` until the
// error toast's first paint.
#include "app/models/ErrorAlertState.h"
#include "app/server/TeamsFeatureFlag.h"
#include "app/server/WorkspaceStore.h"
#include "app/ui/shell/ErrorToastModifier.h"
#include "app/ui/shell/ErrorToastView.h"
#include "app/ui/shell/MainAppSidebar.h"
#include "app/ui/shell/MainAppView.h"
#include "app/ui/shell/MainAppWindowContent.h"
#include "app/ui/shell/SyncStatusView.h"
#include "core/sync/SyncClient.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/DesktopAnimations.h"

#include "bench/EventLoop.h"
#include "bench/LibraryStore.h"
#include "bench/OffscreenApp.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QPaintEvent>
#include <QTemporaryDir>
#include <QTimer>

#include <ctime>

#include <benchmark/benchmark.h>

using namespace corvane;

namespace {

// Made on first use, because the initialiser below needs it before `main`; both benchmarks then
// share it for their settings and store.
QTemporaryDir& statusBenchHome()
{
    static QTemporaryDir dir;
    return dir;
}
// Runs during static initialisation, so the home and XDG paths already point into the temporary
// folder when `main` creates the application. Setting them later could leave paths resolved from
// the user's own home.
const bool statusBenchHomeReady = [] {
    const QByteArray path = QFile::encodeName(statusBenchHome().path());
    qputenv("HOME", path);
    qputenv("XDG_CONFIG_HOME", path + "/config");
    qputenv("XDG_DATA_HOME", path + "/data");
    qputenv("XDG_CACHE_HOME", path + "/cache");
    return true;
}();

// Answers that motion is not reduced, whatever the desktop's setting, so that the glyph's turning
// can be measured on any machine.
class StatusBenchMotion final : public DesktopAnimations {
public:
    bool reduceMotion() override { return false; }
};

// Counts paint events per widget while it is installed on the application,
// with the largest area each repainted.
class StatusBenchPaints final : public QObject {
public:
    // Largest repainted area in pixels, by widget. The keys are plain pointers and do not keep a
    // widget alive: follow them only while the window still stands, as the glyph benchmark does.
    QHash<QObject*, int> painted;
    int paints = 0;
    // -1 until the watched widget gets its first paint event; later paints leave it alone, so each
    // round has to reset it.
    qint64 firstPaintNs = -1;
    QObject* watchFor = nullptr;
    const QElapsedTimer* clock = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The filter runs before the widget handles the event, so the time taken is that of the
        // paint's arrival, not its end. The area is that of the event's bounding rectangle.
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            const QRect r = static_cast<QPaintEvent*>(event)->rect();
            int& largest = painted[watched];
            largest = std::max(largest, r.width() * r.height());
            ++paints;
            if (watchFor && firstPaintNs < 0 && watched == watchFor && clock)
                firstPaintNs = clock->nsecsElapsed();
        }
        return false;
    }
};

// CPU time of all the process's threads together, so the share worked out from it can exceed 100
// percent.
double processCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// A complete main window with its own services. The order of the members matters: they are
// destroyed in reverse, so the content goes before the window, sync client, motion and container
// it was built on, and the defaults go last.
struct StatusBenchWindow {
    StatusBenchWindow()
        : defaults(statusBenchHome().path() + QStringLiteral("/defaults.json"))
        , teams(defaults)
        , workspaces(nullptr, {})
    {
        const QString path = statusBenchHome().path() + QStringLiteral("/status.store");
        // Seeded by the first window only; later ones in the same run open the same store, which
        // keeps the slow filling out of their setup.
        if (!QFile::exists(path))
            bench::seedLibrary(path, 2000, std::nullopt);
        container = std::make_unique<ModelContainer>(CorvaneModelSchema::schema(), ModelConfiguration::file(path));
        SyncClient::Options o;
        o.defaults = &defaults;
        o.accountDefaults = &defaults;
        sync = std::make_unique<SyncClient>(o);
        MainAppView::Dependencies deps;
        deps.context = &container->mainContext();
        deps.workspaces = &workspaces;
        deps.teams = &teams;
        window = std::make_unique<MainAppView>(std::move(deps));
        SidebarServices services;
        services.sync = sync.get();
        services.animations = &motion;
        content = std::make_unique<MainAppWindowContent>(*window, services, NotesLibraryServices {});
        content->resize(1400, 900);
        content->show();
        // The condition never holds, so the loop runs until its limit and the work of opening and
        // first showing the window is over before anything is measured.
        bench::spinUntil([] { return false; }, 300);
    }

    UserDefaults defaults;
    TeamsFeatureFlag teams;
    WorkspaceStore workspaces;
    std::unique_ptr<ModelContainer> container;
    StatusBenchMotion motion;
    std::unique_ptr<SyncClient> sync;
    std::unique_ptr<MainAppView> window;
    std::unique_ptr<MainAppWindowContent> content;
};

void BM_SyncGlyphTurningDuringALongSync(benchmark::State& state)
{
    bench::offscreenApp();
    StatusBenchWindow w;
    SyncStatusView* glyph = w.content->sidebar()->syncStatus();
    // 0: the window idle with the glyph still, the baseline; 1: a long sync.
    const bool syncing = state.range(0) == 1;
    w.sync->setStatus(syncing ? SyncClientStatus::syncing() : SyncClientStatus::idle());
    if (syncing)
        w.sync->setSyncPhase(SyncPhase::receiving(42));
    // Lets the repaints caused by the status change itself pass before the filter is installed;
    // otherwise they would count as the glyph's.
    bench::spinUntil([] { return false; }, 200);
    StatusBenchPaints paints;
    qApp->installEventFilter(&paints);
    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        const double cpuStart = processCpuSeconds();
        QElapsedTimer elapsed;
        elapsed.start();
        // Idle as the application is: the event loop waits for its timers.
        QEventLoop loop;
        QTimer::singleShot(2000, &loop, &QEventLoop::quit);
        loop.exec();
        wall += elapsed.nsecsElapsed() / 1e9;
        // Summed over the rounds and divided by the summed wall time below: 0.12 s of CPU over
        // three rounds of 2 s gives 2 percent.
        cpu += processCpuSeconds() - cpuStart;
    }
    qApp->removeEventFilter(&paints);
    // Widgets under the glyph (its see-through corners) repaint with it, but
    // never more than the glyph's own rectangle.
    int largestArea = 0;
    QStringList names;
    for (auto it = paints.painted.cbegin(); it != paints.painted.cend(); ++it) {
        largestArea = std::max(largestArea, it.value());
        names << QString::fromLatin1(it.key()->metaObject()->className()) + QLatin1Char('#') + it.key()->objectName();
    }
    // The hash has no stable order; sorting keeps the label comparable between runs.
    names.sort();
    state.SetLabel(names.join(QLatin1Char(' ')).toStdString());
    state.counters["cpu_percent"] = cpu / wall * 100.0;
    state.counters["paint_events_per_s"] = paints.paints / wall;
    state.counters["widgets_painted"] = paints.painted.size();
    state.counters["largest_repaint_px"] = largestArea;
    state.counters["glyph_px"] = glyph->width() * glyph->height();
    // The frame timer must run in the syncing case and rest in the idle one, or the figures would
    // describe the wrong state.
    if (glyph->frameTimer()->isActive() != syncing)
        state.SkipWithError("the glyph did not follow the status");
}
// Each round lasts about two seconds whatever the load, so the counters carry the result, not the
// reported time.
BENCHMARK(BM_SyncGlyphTurningDuringALongSync)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_ErrorToastShowToFirstPaint(benchmark::State& state)
{
    bench::offscreenApp();
    StatusBenchWindow w;
    ErrorAlertState& alerts = ErrorAlertState::shared();
    StatusBenchPaints paints;
    QElapsedTimer clock;
    paints.clock = &clock;
    qApp->installEventFilter(&paints);
    bool toggle = false;
    double showNs = 0;
    int shown = 0;
    for (auto _ : state) {
        // Alternates between two errors, so no round shows the same one as the round before.
        toggle = !toggle;
        paints.firstPaintNs = -1;
        clock.start();
        alerts.show(toggle ? APIError::timeout(QStringLiteral("Upload")) : APIError::connectionLost());
        showNs += clock.nsecsElapsed();
        ++shown;
        // Looked up only after `show`, which puts up this round's card. The paint is awaited in
        // the event loop below, and without a card the wait ends in the error.
        ErrorToastView* card = w.content->errorToast()->card();
        paints.watchFor = card;
        if (!bench::spinUntil([&] { return paints.firstPaintNs >= 0; }, 2000)) {
            state.SkipWithError("the toast was never painted");
            break;
        }
        // Manual timing takes seconds: a first paint after 12,500,000 ns is recorded as 0.0125.
        // The wait for the card's removal stays out of the figure.
        state.SetIterationTime(paints.firstPaintNs / 1e9);
        state.PauseTiming();
        // Cleared before the dismissal deletes the card, so the filter never compares against a
        // stale address that a new widget might reuse.
        paints.watchFor = nullptr;
        alerts.dismiss();
        // The card slides out and is deleted before the next one.
        bench::spinUntil([&] { return !w.content->findChild<ErrorToastView*>(); }, 2000);
        state.ResumeTiming();
    }
    qApp->removeEventFilter(&paints);
    // Of the time, what `show` itself took (building the card).
    state.counters["show_returns_ms"] = shown ? showNs / shown / 1e6 : 0;
}
BENCHMARK(BM_ErrorToastShowToFirstPaint)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return bench::runBenchmarks(argc, argv); }
