#include "app/editor/WebViewPool.h"
#include "app/server/TeamsFeatureFlag.h"
#include "app/server/WorkspaceStore.h"
#include "app/ui/MainAppView.h"
#include "app/ui/NoteDetailScreen.h"
#include "app/ui/NoteWebEditor.h"
#include "app/ui/NotesLibraryScreen.h"
#include "app/ui/NotesListView.h"
#include "core/model/Note.h"
#include "core/model/NoteFolder.h"
#include "core/store/CorvaneModelSchema.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/persistence/LiveQuery.h"
#include "platform/persistence/ModelContainer.h"

#include "bench/EventLoop.h"
#include "bench/LibraryStore.h"
#include "bench/OffscreenApp.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <algorithm>

#include <map>

#include <benchmark/benchmark.h>

using namespace corvane;

namespace {

const bool webEngineReady = bench::prepareWebEngine();

// Notes when a widget has been painted.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget* widget) { widget->installEventFilter(this); }
    bool painted = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// 10,000 notes with 2 KB bodies in 50 folders, in a store file.
struct LibraryStore {
    QTemporaryDir dir;
    QString path;

    LibraryStore()
    {
        path = dir.path() + QStringLiteral("/bench.store");
        bench::seedLibrary(path);
    }
};

LibraryStore& store()
{
    static LibraryStore instance;
    return instance;
}

// Timers fire when told, so the search debounce can be passed at once.
class ManualClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    qint64 monotonicMs() const override { return 0; }
    TimerId schedule(qint64, QObject*, std::function<void()> fn) override
    {
        m_timers[++m_next] = std::move(fn);
        return m_next;
    }
    void cancel(TimerId id) override { m_timers.erase(id); }
    void fire()
    {
        auto timers = std::move(m_timers);
        m_timers.clear();
        for (auto& [id, fn] : timers)
            fn();
    }

private:
    TimerId m_next = 0;
    std::map<TimerId, std::function<void()>> m_timers;
};

// A library that syncs and logs nothing.
NotesListView::Dependencies quietDependencies(ModelContext& context, WorkspaceStore& workspaces, Clock& clock)
{
    NotesListView::Dependencies deps;
    deps.context = &context;
    deps.workspaces = &workspaces;
    deps.clock = &clock;
    deps.services.scheduleSync = [](ModelContext&, const SyncTarget&) {};
    deps.services.log.log
        = [](const QString&, RemoteLogger::Level, RemoteLogger::Category, const RemoteLogger::Metadata&) {};
    deps.services.personalWatermark = [] { return std::optional<QDateTime>(); };
    return deps;
}

struct Library {
    ManualClock clock;
    ModelContainer container { CorvaneModelSchema::schema(), ModelConfiguration::file(store().path) };
    WorkspaceStore workspaces { nullptr, {} };
    std::unique_ptr<NotesListView> list;

    explicit Library(WebViewPool* editorPool = nullptr)
    {
        NotesListView::Dependencies deps = quietDependencies(container.mainContext(), workspaces, clock);
        deps.services.editorPool = editorPool;
        list = std::make_unique<NotesListView>(std::move(deps), false, std::nullopt);
    }
};

} // namespace

// A fresh context to the displayed notes, the first rows of the list.
static void BM_FreshContextToDisplayedNotes(benchmark::State& state)
{
    bench::offscreenApp();
    store();
    for (auto _ : state) {
        Library library;
        benchmark::DoNotOptimize(library.list->displayedNotes().front());
    }
}
BENCHMARK(BM_FreshContextToDisplayedNotes)->Unit(benchmark::kMillisecond)->Iterations(5);

// A sort switch and back, each recomputing the displayed notes.
static void BM_SortSwitch(benchmark::State& state)
{
    bench::offscreenApp();
    Library library;
    library.list->displayedNotes();
    bool az = false;
    for (auto _ : state) {
        az = !az;
        library.list->setSortOrder(az ? NotesSortOrder::titleAZ : NotesSortOrder::createdAt);
        benchmark::DoNotOptimize(library.list->displayedNotes().size());
    }
}
BENCHMARK(BM_SortSwitch)->Unit(benchmark::kMillisecond);

// An arrow key on a selected note.
static void BM_ArrowKey(benchmark::State& state)
{
    bench::offscreenApp();
    Library library;
    library.list->selectNote(library.list->displayedNotes()[5000]);
    bool up = false;
    for (auto _ : state) {
        up = !up;
        library.list->handleKeyPress(QKeyCombination(up ? Qt::Key_Up : Qt::Key_Down));
    }
}
BENCHMARK(BM_ArrowKey)->Unit(benchmark::kMicrosecond);

// The screen built and shown over the library, then a grid/list switch.
static void BM_ScreenShownAndModeSwitch(benchmark::State& state)
{
    bench::offscreenApp();
    Library library;
    library.list->displayedNotes();
    NotesLibraryScreen screen(*library.list);
    screen.resize(1200, 800);
    screen.show();
    QCoreApplication::processEvents();
    bool grid = false;
    for (auto _ : state) {
        grid = !grid;
        library.list->setViewMode(grid ? NotesViewMode::grid : NotesViewMode::list);
        QCoreApplication::processEvents();
        screen.repaint();
    }
}
BENCHMARK(BM_ScreenShownAndModeSwitch)->Unit(benchmark::kMillisecond);

// A search for a word at the end of every transcript, past the debounce;
// every note matches, so each is searched to its end.
static void BM_SearchTranscripts(benchmark::State& state)
{
    bench::offscreenApp();
    Library library;
    library.list->displayedNotes();
    int round = 0;
    for (auto _ : state) {
        library.list->setSearchText(round++ % 2 ? QStringLiteral("launch plan. d") : QStringLiteral("plan. discussed"));
        library.clock.fire();
        benchmark::DoNotOptimize(library.list->displayedNotes().size());
    }
}
BENCHMARK(BM_SearchTranscripts)->Unit(benchmark::kMillisecond);

// A keystroke in the search field: the filter waits for the debounce.
static void BM_SearchKeystroke(benchmark::State& state)
{
    bench::offscreenApp();
    Library library;
    library.list->displayedNotes();
    int round = 0;
    for (auto _ : state)
        library.list->setSearchText(QString::number(round++));
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMicrosecond);

// The screen made and shown over a library new to it (its queries fetch the
// 10,000 notes from the open store) until the rows are painted: the compact
// column in the detail mode (0), the cards of the grid (1).
static void BM_ScreenShownToFirstRowsPainted(benchmark::State& state)
{
    bench::offscreenApp();
    const NotesViewMode mode = state.range(0) ? NotesViewMode::grid : NotesViewMode::detail;
    ModelContainer container(CorvaneModelSchema::schema(), ModelConfiguration::file(store().path));
    WorkspaceStore workspaces(nullptr, {});
    ManualClock clock;
    for (auto _ : state) {
        NotesListView list(quietDependencies(container.mainContext(), workspaces, clock), false, std::nullopt);
        list.setViewMode(mode);
        NotesLibraryScreen screen(list);
        screen.resize(1200, 800);
        QListView* rows = nullptr;
        for (QListView* view : screen.findChildren<QListView*>())
            if (view->model() && (mode == NotesViewMode::grid) == (view->viewMode() == QListView::IconMode)
                && (mode == NotesViewMode::grid
                    || view->parentWidget()->parentWidget()->objectName() == QStringLiteral("notes.compactColumn")))
                rows = view;
        if (!rows) {
            state.SkipWithError("no rows view");
            return;
        }
        PaintWatch watch(rows->viewport());
        screen.show();
        if (!bench::spinUntil([&] { return watch.painted; }, 10000)) {
            state.SkipWithError("the rows were never painted");
            return;
        }
        state.PauseTiming();
        screen.hide();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ScreenShownToFirstRowsPainted)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);

// A click on a row of the compact column until the note screen's warm web
// editor reports the note's content applied; "median_ms" over the clicks.
static void BM_RowClickToContentApplied(benchmark::State& state)
{
    bench::offscreenApp();
    static WebViewPool* pool = new WebViewPool(WebViewPool::Options {});
    Library library(pool);
    library.list->setViewMode(NotesViewMode::detail);
    NotesLibraryScreen screen(*library.list);
    screen.resize(1400, 900);
    screen.show();
    QListView* rows = screen.findChild<QWidget*>(QStringLiteral("notes.compactColumn"))->findChild<QListView*>();
    std::vector<double> times;
    int row = 0;
    for (auto _ : state) {
        state.PauseTiming();
        pool->fillToCapacity();
        if (!bench::spinUntil([&] {
                return pool->inventory().count(WebViewPool::Phase::available) > 0
                    && pool->inventory().count(WebViewPool::Phase::retiring) == 0;
            })) {
            state.SkipWithError("no editor page became ready");
            return;
        }
        row = (row + 1) % 8;
        const QPoint at = rows->visualRect(rows->model()->index(row, 0)).center();
        QMouseEvent press(QEvent::MouseButtonPress, at, rows->viewport()->mapToGlobal(at), Qt::LeftButton,
            Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, rows->viewport()->mapToGlobal(at), Qt::LeftButton,
            Qt::NoButton, Qt::NoModifier);
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        QCoreApplication::sendEvent(rows->viewport(), &press);
        QCoreApplication::sendEvent(rows->viewport(), &release);
        if (!bench::spinUntil([&] {
                return screen.noteScreen() && screen.noteScreen()->webEditor()
                    && screen.noteScreen()->webEditor()->isContentShown();
            })) {
            state.SkipWithError("the editor never applied the content");
            return;
        }
        screen.repaint();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    state.counters["median_ms"] = median(times);
}
BENCHMARK(BM_RowClickToContentApplied)->Unit(benchmark::kMillisecond)->Iterations(15);

// A key typed into the shown screen's search field, its repaint included;
// the filter waits for the debounce.
static void BM_SearchFieldKeystroke(benchmark::State& state)
{
    bench::offscreenApp();
    Library library;
    library.list->setViewMode(NotesViewMode::grid);
    NotesLibraryScreen screen(*library.list);
    screen.resize(1200, 800);
    screen.show();
    QCoreApplication::processEvents();
    auto* field = screen.findChild<QLineEdit*>(QStringLiteral("notes.search"));
    field->setFocus();
    // The debounce never fires here, so the text only grows.
    for (auto _ : state) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QCoreApplication::sendEvent(field, &key);
        QCoreApplication::processEvents();
        field->repaint();
    }
}
BENCHMARK(BM_SearchFieldKeystroke)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
