#include "app/server/TeamsFeatureFlag.h"
#include "app/server/WorkspaceStore.h"
#include "app/ui/MainAppView.h"
#include "app/ui/NotesLibraryScreen.h"
#include "app/ui/NotesListView.h"
#include "core/model/Note.h"
#include "core/model/NoteFolder.h"
#include "core/store/CorvaneModelSchema.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/persistence/LiveQuery.h"
#include "platform/persistence/ModelContainer.h"

#include "bench/OffscreenApp.h"

#include <QTemporaryDir>

#include <map>

#include <benchmark/benchmark.h>

using namespace corvane;

namespace {

// 10,000 notes with 2 KB bodies in 50 folders, in a store file.
struct LibraryStore {
    QTemporaryDir dir;
    QString path;

    LibraryStore()
    {
        path = dir.path() + QStringLiteral("/bench.store");
        ModelContainer container(CorvaneModelSchema::schema(), ModelConfiguration::file(path));
        ModelContext& context = container.mainContext();
        std::vector<std::shared_ptr<NoteFolder>> folders;
        for (int i = 0; i < 50; ++i) {
            auto folder = std::make_shared<NoteFolder>(QStringLiteral("Folder %1").arg(i), QStringLiteral("folder"),
                QStringLiteral("A680FF"), i, std::nullopt, std::nullopt, NoteScope::personal);
            context.insert(folder);
            folders.push_back(folder);
        }
        const QString body = QString(QStringLiteral("Discussed the roadmap and the launch plan. ")).repeated(48);
        for (int i = 0; i < 10000; ++i) {
            auto note = std::make_shared<Note>(QStringLiteral("Meeting %1").arg(i), body, std::nullopt, body,
                std::nullopt, std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_);
            note->setFolderId(folders[size_t(i % 50)]->id());
            note->setUpdatedAt(QDateTime::currentDateTimeUtc().addSecs(-i));
            context.insert(note);
        }
        context.save();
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

struct Library {
    ManualClock clock;
    ModelContainer container { CorvaneModelSchema::schema(), ModelConfiguration::file(store().path) };
    WorkspaceStore workspaces { nullptr, {} };
    std::unique_ptr<NotesListView> list;

    Library()
    {
        NotesListView::Dependencies deps;
        deps.context = &container.mainContext();
        deps.workspaces = &workspaces;
        deps.clock = &clock;
        deps.services.scheduleSync = [](ModelContext&, const SyncTarget&) {};
        deps.services.log.log
            = [](const QString&, RemoteLogger::Level, RemoteLogger::Category, const RemoteLogger::Metadata&) {};
        deps.services.personalWatermark = [] { return std::optional<QDateTime>(); };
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

BENCHMARK_MAIN();
