#include "app/editor/WebViewPool.h"
#include "app/server/TeamsFeatureFlag.h"
#include "app/server/WorkspaceStore.h"
#include "app/ui/library/NotesLibraryScreen.h"
#include "app/ui/library/NotesListView.h"
#include "app/ui/note/NoteDetailScreen.h"
#include "app/ui/note/NoteWebEditor.h"
#include "app/ui/shell/MainAppView.h"
#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteFolder.h"
#include "core/model/NoteRecording.h"
#include "core/store/CorvaneModelSchema.h"
#include "core/store/StoreSchemaRepair.h"
#include "core/store/StoreTextIndexer.h"
#include "core/transcription-types/TranscriptionStatus.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/persistence/LiveQuery.h"
#include "platform/persistence/ModelContainer.h"

#include "bench/EventLoop.h"
#include "bench/LibraryStore.h"
#include "bench/OffscreenApp.h"
#include "bench/ResidentMemory.h"
#include "bench/RowClick.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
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

// The team workspace every third note belongs to.
const QUuid teamWorkspace { QStringLiteral("{5e0c1a2b-7d3f-4e21-9a6b-0c4d2e8f1a37}") };

// A word found only in the transcripts, of every seventh note.
const QString transcriptWord = QStringLiteral("quokka");

// The library sizes every benchmark runs at.
void librarySizes(benchmark::internal::Benchmark* b) { b->Arg(10000)->Arg(50000); }

// As many notes as asked with 2 KB bodies in 50 folders and the team
// workspace, each with a recording and its 2 KB transcript, in a store file.
struct LibraryStore {
    QTemporaryDir dir;
    QString path;

    explicit LibraryStore(int notes)
    {
        path = dir.path() + QStringLiteral("/bench.store");
        bench::seedLibrary(path, notes, teamWorkspace);
        addTranscripts();
        keepAsTheApplicationDoes();
    }

    void addTranscripts() const
    {
        ModelContainer container(CorvaneModelSchema::schema(), ModelConfiguration::file(path));
        ModelContext& context = container.mainContext();
        const QString spoken = QString(QStringLiteral("So the budget for the next quarter looks fine. ")).repeated(43);
        int i = 0;
        for (const auto& note : context.fetch<Note>()) {
            auto recording = std::make_shared<NoteRecording>(60, 0, std::nullopt);
            note->addToRecordings(recording);
            context.insert(recording);
            auto transcription = std::make_shared<LocalTranscription>(
                i++ % 7 == 0 ? spoken + transcriptWord : spoken, Clock::system());
            transcription->setStatus(TranscriptionStatus::completed);
            recording->setTranscription(transcription);
            context.insert(transcription);
        }
        context.save();
    }

    // As the application leaves the file once it has run: its text index
    // built and every note's preview kept.
    void keepAsTheApplicationDoes() const
    {
        StoreSchemaRepair::repair(path);
        StoreTextIndexer indexer(path);
        indexer.wake();
        indexer.waitUntilIdle();
    }
};

LibraryStore& store(int notes)
{
    static std::map<int, std::unique_ptr<LibraryStore>> made;
    auto& instance = made[notes];
    if (!instance)
        instance = std::make_unique<LibraryStore>(notes);
    return *instance;
}
// The store of a benchmark's size, its first argument.
LibraryStore& store(const benchmark::State& state) { return store(int(state.range(0))); }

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

// Teams on, with the store's team workspace listed.
struct Library {
    ManualClock clock;
    QTemporaryDir settings;
    UserDefaults defaults { settings.path() + QStringLiteral("/bench.defaults") };
    TeamsFeatureFlag teams { defaults };
    ModelContainer container;
    WorkspaceStore workspaces { nullptr, {} };
    std::unique_ptr<NotesListView> list;

    explicit Library(const benchmark::State& state, WebViewPool* editorPool = nullptr)
        : container(CorvaneModelSchema::schema(), ModelConfiguration::file(store(state).path))
    {
        teams.setIsEnabled(true);
        APIWorkspaceResponseDto team;
        team.id = teamWorkspace;
        team.name = QStringLiteral("Team");
        team.type = APIWorkspaceResponseDto::Type::team;
        workspaces.setWorkspaces({ team });
        NotesListView::Dependencies deps = quietDependencies(container.mainContext(), workspaces, clock);
        deps.teams = &teams;
        deps.defaults = &defaults;
        deps.services.editorPool = editorPool;
        list = std::make_unique<NotesListView>(std::move(deps), false, std::nullopt);
    }
};

} // namespace

// A fresh context to the displayed notes, the first rows of the list.
static void BM_FreshContextToDisplayedNotes(benchmark::State& state)
{
    bench::offscreenApp();
    store(state);
    for (auto _ : state) {
        Library library(state);
        benchmark::DoNotOptimize(library.list->displayedNotes().front());
    }
}
BENCHMARK(BM_FreshContextToDisplayedNotes)->Apply(librarySizes)->Unit(benchmark::kMillisecond)->Iterations(5);

// The first rows a list shows, loaded as the screen loads them.
void loadRows(const NotesListView& list, size_t from, size_t count)
{
    for (size_t i = from; i < from + count && i < list.displayedNotes().size(); ++i)
        benchmark::DoNotOptimize(list.noteAt(i).get());
}

// A fresh context to the first 30 rows shown.
static void BM_FreshContextToFirstRows(benchmark::State& state)
{
    bench::offscreenApp();
    store(state);
    for (auto _ : state) {
        Library library(state);
        loadRows(*library.list, 0, 30);
    }
}
BENCHMARK(BM_FreshContextToFirstRows)->Apply(librarySizes)->Unit(benchmark::kMillisecond)->Iterations(5);

// A further page of 50 rows, scrolling down from the top.
static void BM_FurtherPage(benchmark::State& state)
{
    bench::offscreenApp();
    Library library(state);
    loadRows(*library.list, 0, 30);
    size_t from = 30;
    for (auto _ : state) {
        loadRows(*library.list, from, 50);
        from = from + 100 < library.list->displayedNotes().size() ? from + 50 : 30;
    }
}
BENCHMARK(BM_FurtherPage)->Apply(librarySizes)->Unit(benchmark::kMillisecond);

// Scrolled to the end a page at a time: the notes held and the memory
// grown, counted from a fresh context.
static void BM_ScrollToEnd(benchmark::State& state)
{
    bench::offscreenApp();
    store(state);
    for (auto _ : state) {
        const qint64 before = bench::statusKilobytes("VmRSS:");
        const bench::ResidentGrowth growth;
        Library library(state);
        const size_t count = library.list->displayedNotes().size();
        for (size_t from = 0; from < count; from += 50)
            loadRows(*library.list, from, 50);
        state.counters["held_notes"] = double(library.list->heldNoteCount());
        state.counters["rss_growth_MB"] = double(bench::statusKilobytes("VmRSS:") - before) / 1024.0;
        growth.report(state);
    }
}
BENCHMARK(BM_ScrollToEnd)->Apply(librarySizes)->Unit(benchmark::kMillisecond)->Iterations(1);

// A scope switch with teams on, each recomputing the displayed rows.
static void BM_ScopeSwitch(benchmark::State& state)
{
    bench::offscreenApp();
    Library library(state);
    library.list->displayedNotes();
    bool workspace = false;
    for (auto _ : state) {
        workspace = !workspace;
        library.list->setNotesScope(workspace ? NotesScopeMode::workspace : NotesScopeMode::personal);
        benchmark::DoNotOptimize(library.list->displayedNotes().size());
    }
}
BENCHMARK(BM_ScopeSwitch)->Apply(librarySizes)->Unit(benchmark::kMillisecond);

// A sort switch and back, each recomputing the displayed notes.
static void BM_SortSwitch(benchmark::State& state)
{
    bench::offscreenApp();
    Library library(state);
    library.list->displayedNotes();
    bool az = false;
    for (auto _ : state) {
        az = !az;
        library.list->setSortOrder(az ? NotesSortOrder::titleAZ : NotesSortOrder::createdAt);
        benchmark::DoNotOptimize(library.list->displayedNotes().size());
    }
}
BENCHMARK(BM_SortSwitch)->Apply(librarySizes)->Unit(benchmark::kMillisecond);

// An arrow key on a selected note.
static void BM_ArrowKey(benchmark::State& state)
{
    bench::offscreenApp();
    Library library(state);
    library.list->selectNote(library.list->noteAt(5000));
    bool up = false;
    for (auto _ : state) {
        up = !up;
        library.list->handleKeyPress(QKeyCombination(up ? Qt::Key_Up : Qt::Key_Down));
    }
}
BENCHMARK(BM_ArrowKey)->Apply(librarySizes)->Unit(benchmark::kMicrosecond);

// The screen built and shown over the library, then a grid/list switch.
static void BM_ScreenShownAndModeSwitch(benchmark::State& state)
{
    bench::offscreenApp();
    Library library(state);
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
BENCHMARK(BM_ScreenShownAndModeSwitch)->Apply(librarySizes)->Unit(benchmark::kMillisecond);

// A first search, and the whole library's text read meanwhile, as it is
// once the first search of a session is past.
static void readWholeText(Library& library)
{
    library.list->setSearchText(QStringLiteral("q"));
    library.clock.fire();
    library.list->displayedNotes();
    library.list->finishReadingSearchTextForTesting();
}

// A later search for a word at the end of every transcript, past the
// debounce; every note matches, so each is searched to its end.
static void BM_SearchTranscripts(benchmark::State& state)
{
    bench::offscreenApp();
    Library library(state);
    library.list->displayedNotes();
    readWholeText(library);
    int round = 0;
    for (auto _ : state) {
        library.list->setSearchText(round++ % 2 ? QStringLiteral("launch plan. d") : QStringLiteral("plan. discussed"));
        library.clock.fire();
        benchmark::DoNotOptimize(library.list->displayedNotes().size());
    }
}
BENCHMARK(BM_SearchTranscripts)->Apply(librarySizes)->Unit(benchmark::kMillisecond);

// A word found only in transcripts, past the debounce, the index read once.
static void BM_SearchTranscriptWordCached(benchmark::State& state)
{
    bench::offscreenApp();
    Library library(state);
    readWholeText(library);
    library.list->setSearchText(transcriptWord);
    library.clock.fire();
    library.list->displayedNotes();
    int round = 0;
    for (auto _ : state) {
        library.list->setSearchText(round++ % 2 ? transcriptWord : transcriptWord.left(5));
        library.clock.fire();
        benchmark::DoNotOptimize(library.list->displayedNotes().size());
    }
}
BENCHMARK(BM_SearchTranscriptWordCached)->Apply(librarySizes)->Unit(benchmark::kMillisecond);

// A later search of each kind the search tests compare, past the debounce,
// the index read once: text in every note, in a seventh of the
// transcripts, in a few titles, in none, one letter and two. Each round
// alternates between two queries of the same kind.
static void BM_LaterSearchOfEachKind(benchmark::State& state)
{
    static const std::pair<const char*, const char*> kinds[] = {
        { "plan. discussed", "launch plan. d" },
        { "quokka", "quokk" },
        { "meeting 4242", "meeting 424" },
        { "nothing like it", "nothing like i" },
        { "q", "w" },
        { "ds", "sc" },
    };
    const auto& [first, second] = kinds[size_t(state.range(1))];
    bench::offscreenApp();
    Library library(state);
    readWholeText(library);
    state.SetLabel(first);
    int round = 0;
    for (auto _ : state) {
        library.list->setSearchText(QString::fromUtf8(round++ % 2 ? second : first));
        library.clock.fire();
        benchmark::DoNotOptimize(library.list->displayedNotes().size());
    }
}
BENCHMARK(BM_LaterSearchOfEachKind)
    ->ArgsProduct({ { 10000, 50000 }, { 0, 1, 2, 3, 4, 5 } })
    ->Unit(benchmark::kMillisecond);

// The first search of a fresh list: from the first keystroke, past the
// debounce, to the rows shown, the index read meanwhile.
static void timeFirstSearch(benchmark::State& state, const QString& query)
{
    bench::offscreenApp();
    store(state);
    for (auto _ : state) {
        state.PauseTiming();
        auto library = std::make_unique<Library>(state);
        library->list->displayedNotes();
        state.ResumeTiming();
        library->list->setSearchText(query);
        library->clock.fire();
        benchmark::DoNotOptimize(library->list->displayedNotes().size());
        state.PauseTiming();
        library.reset();
        state.ResumeTiming();
    }
}
static void BM_SearchTranscriptWordFirst(benchmark::State& state) { timeFirstSearch(state, transcriptWord); }
BENCHMARK(BM_SearchTranscriptWordFirst)->Apply(librarySizes)->Unit(benchmark::kMillisecond)->Iterations(3);
// A first search for one letter, which the text index cannot narrow.
static void BM_SearchOneLetterFirst(benchmark::State& state) { timeFirstSearch(state, QStringLiteral("q")); }
BENCHMARK(BM_SearchOneLetterFirst)->Apply(librarySizes)->Unit(benchmark::kMillisecond)->Iterations(3);

// A keystroke in the search field: the filter waits for the debounce.
static void BM_SearchKeystroke(benchmark::State& state)
{
    bench::offscreenApp();
    Library library(state);
    library.list->displayedNotes();
    int round = 0;
    for (auto _ : state)
        library.list->setSearchText(QString::number(round++));
}
BENCHMARK(BM_SearchKeystroke)->Apply(librarySizes)->Unit(benchmark::kMicrosecond);

// The screen made and shown over a library new to it (its queries fetch all
// notes from the open store) until the rows are painted: the compact column
// in the detail mode (second argument 0), the cards of the grid (1).
static void BM_ScreenShownToFirstRowsPainted(benchmark::State& state)
{
    bench::offscreenApp();
    const NotesViewMode mode = state.range(1) ? NotesViewMode::grid : NotesViewMode::detail;
    ModelContainer container(CorvaneModelSchema::schema(), ModelConfiguration::file(store(state).path));
    WorkspaceStore workspaces(nullptr, {});
    ManualClock clock;
    for (auto _ : state) {
        NotesListView list(quietDependencies(container.mainContext(), workspaces, clock), false, std::nullopt);
        // Saved too: the screen's appearance restores the saved mode.
        list.setViewMode(mode == NotesViewMode::grid ? NotesViewMode::list : NotesViewMode::grid);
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
BENCHMARK(BM_ScreenShownToFirstRowsPainted)
    ->ArgsProduct({ { 10000, 50000 }, { 0, 1 } })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// A click on a row of the compact column until the note screen's warm web
// editor reports the note's content applied; "median_ms" over the clicks.
static void BM_RowClickToContentApplied(benchmark::State& state)
{
    bench::offscreenApp();
    static WebViewPool* pool = new WebViewPool(WebViewPool::Options {});
    Library library(state, pool);
    library.list->setViewMode(NotesViewMode::detail);
    NotesLibraryScreen screen(*library.list);
    screen.resize(1400, 900);
    screen.show();
    QListView* rows = screen.findChild<QWidget*>(QStringLiteral("notes.compactColumn"))->findChild<QListView*>();
    std::vector<double> times;
    int row = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!bench::readyEditorPage(*pool)) {
            state.SkipWithError("no editor page became ready");
            return;
        }
        row = (row + 1) % 8;
        bench::RowClick click(*rows, row);
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        click.send();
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
BENCHMARK(BM_RowClickToContentApplied)->Apply(librarySizes)->Unit(benchmark::kMillisecond)->Iterations(15);

// A key typed into the shown screen's search field, its repaint included;
// the filter waits for the debounce.
static void BM_SearchFieldKeystroke(benchmark::State& state)
{
    bench::offscreenApp();
    Library library(state);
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
BENCHMARK(BM_SearchFieldKeystroke)->Apply(librarySizes)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) { return bench::runBenchmarks(argc, argv); }
