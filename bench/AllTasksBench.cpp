// The tasks screen and the YouTube grid over a real store: 10,000 live notes,
// 2,000 of them with task lists of about 4 KB of Markdown. Shown to first
// groups painted, one note edited to groups and counts updated, the open/all
// switch; and the grid of 2,000 imported notes to its first cards painted.

#include "OffscreenApp.h"

#include "app/ui/lists/AllTasksView.h"
#include "app/ui/lists/TaskGroupCard.h"
#include "app/ui/lists/YouTubeImportsView.h"
#include "core/model/Note.h"
#include "core/store/CorvaneModelSchema.h"
#include "platform/persistence/LiveQuery.h"
#include "platform/persistence/ModelContainer.h"
#include "platform/persistence/ModelContext.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

using namespace corvane;

namespace {

// Created on the first call, which comes from the initialiser below, and removed with its contents
// when the program ends.
QTemporaryDir& tasksBenchHome()
{
    static QTemporaryDir dir;
    return dir;
}
// Runs during static initialisation, before main, so the application and the store started from
// there see the temporary folders instead of the user's own.
const bool tasksBenchHomeReady = [] {
    const QByteArray path = QFile::encodeName(tasksBenchHome().path());
    qputenv("HOME", path);
    qputenv("XDG_CONFIG_HOME", path + "/config");
    qputenv("XDG_DATA_HOME", path + "/data");
    qputenv("XDG_CACHE_HOME", path + "/cache");
    return true;
}();

constexpr int kNotes = 10000;
constexpr int kWithTasks = 2000;
constexpr int kImports = 2000;
// Every fifth note has a task list, and the one after it is an import.
static_assert(kNotes / 5 == kWithTasks && kNotes / 5 == kImports);

// About 4 KB: a heading, some prose and a task list with every third done.
QString taskListMarkdown(int note, int edit = 0)
{
    QString markdown = QStringLiteral("## Action items %1\n\nAgreed in the weekly sync, owners in brackets.\n\n").arg(note);
    int task = 0;
    // The length is tested before each line is added, so the text ends with a whole task and
    // slightly over 4000 characters. Tasks 0, 3, 6 and so on are ticked.
    while (markdown.size() < 4000) {
        // The edit number stands in every task line, so a new edit changes the text of each task
        // but not the number of tasks or which of them are done, as long as the number keeps its
        // width.
        markdown += QStringLiteral("- [%1] Follow up on item %2 of the launch checklist with the design team (%3)\n")
                        .arg(task % 3 == 0 ? QStringLiteral("x") : QStringLiteral(" "))
                        .arg(task)
                        .arg(edit);
        ++task;
    }
    return markdown;
}

QString tasksStorePath() { return tasksBenchHome().filePath(QStringLiteral("tasks.store")); }

// One store for the program: every fifth note has a task list, every fifth
// (the others) was imported from YouTube.
void seedTasksStore()
{
    // The benchmarks share one file, so only the first to open a store pays for the seeding. The
    // container here is local and is gone before TasksStore opens its own on the same path.
    static bool seeded = false;
    if (seeded)
        return;
    seeded = true;
    ModelContainer container(CorvaneModelSchema::schema(), ModelConfiguration::file(tasksStorePath()));
    ModelContext& context = container.mainContext();
    // 43 characters repeated 48 times, about 2 KB.
    const QString body = QString(QStringLiteral("Discussed the roadmap and the launch plan. ")).repeated(48);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < kNotes; ++i) {
        auto note = std::make_shared<Note>(QStringLiteral("Meeting %1").arg(i), body, std::nullopt, body, std::nullopt,
            std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_);
        // Notes 0, 5, 10 and so on get tasks, while 1, 6, 11 and so on become imports below, so no
        // note is both.
        if (i % 5 == 0)
            note->setUserNotesMarkdown(taskListMarkdown(i));
        else
            note->setUserNotesMarkdown(body);
        // The number is padded to eight digits: note 6 becomes "vid00000006", unique and eleven
        // characters long like a real YouTube id.
        if (i % 5 == 1)
            note->setYoutubeVideoId(QStringLiteral("vid%1").arg(i, 8, 10, QLatin1Char('0')));
        // Both times fall as the index rises, so note 0 is the newest by either. Creation falls
        // twice as fast, which keeps it from being later than the update.
        note->setCreatedAt(now.addSecs(-2 * i));
        note->setUpdatedAt(now.addSecs(-i));
        context.insert(note);
    }
    context.save();
}

// Opens a fresh container on the seeded file. The watcher refers to the container's main context,
// so it is declared last and destroyed first.
struct TasksStore {
    TasksStore()
    {
        seedTasksStore();
        container
            = std::make_unique<ModelContainer>(CorvaneModelSchema::schema(), ModelConfiguration::file(tasksStorePath()));
        watcher = std::make_unique<StoreChangeWatcher>(container->mainContext());
    }
    AllTasksViewModel::Dependencies tasks() const
    {
        AllTasksViewModel::Dependencies deps;
        // A plain pointer: a view built from these dependencies has to be destroyed before the
        // store.
        deps.watcher = watcher.get();
        deps.onSelectNote = [](const std::shared_ptr<Note>&) {};
        return deps;
    }
    std::unique_ptr<ModelContainer> container;
    std::unique_ptr<StoreChangeWatcher> watcher;
};

void BM_TasksShownToFirstGroupsPainted(benchmark::State& state)
{
    bench::offscreenApp();
    for (auto _ : state) {
        state.PauseTiming();
        // Opened while the clock is stopped; in the first benchmark to run, this also covers the
        // seeding.
        auto store = std::make_unique<TasksStore>();
        state.ResumeTiming();
        {
            AllTasksView view(store->tasks());
            view.resize(1000, 800);
            view.show();
            view.repaint();
            QCoreApplication::processEvents();
            // Stopped inside the block, so that neither reading the counters nor destroying the
            // view is timed. The clock starts again only after the store is gone, and the block
            // makes sure the view goes first.
            state.PauseTiming();
            state.counters["cards_made"] = double(view.cards().size());
            state.counters["groups"] = double(view.model().groups().size());
        }
        store.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TasksShownToFirstGroupsPainted)->Unit(benchmark::kMillisecond)->Iterations(5);

// A body saved by the screen's own context, to the groups and counts
// updated and the cards made again; the save itself is counted apart.
void BM_OneNoteEditedToGroupsUpdated(benchmark::State& state)
{
    bench::offscreenApp();
    TasksStore store;
    AllTasksView view(store.tasks());
    view.resize(1000, 800);
    view.show();
    QCoreApplication::processEvents();
    // group(0) below needs at least one group.
    if (view.model().groups().isEmpty()) {
        state.SkipWithError("no groups");
        return;
    }
    const std::shared_ptr<Note> note = view.model().group(0).note;
    int updates = 0;
    QObject::connect(&view.model(), &AllTasksViewModel::groupsChanged, [&updates] { ++updates; });
    int edit = 0;
    double saveNs = 0;
    // Taken after the first load, so the bodies parsed to fill the screen are not charged to the
    // edits.
    const qint64 parsedBefore = view.model().parsedBodyCount();
    for (auto _ : state) {
        state.PauseTiming();
        note->setUserNotesMarkdown(taskListMarkdown(0, ++edit));
        // The benchmark clock is stopped here, so the save is measured by its own timer and
        // reported as a counter.
        QElapsedTimer saving;
        saving.start();
        store.container->mainContext().save();
        saveNs += double(saving.nsecsElapsed());
        // Read after the save, so the loop below waits for a groupsChanged that arrives through
        // the event loop once save() has returned.
        const int before = updates;
        state.ResumeTiming();
        while (updates == before)
            QCoreApplication::processEvents();
        view.repaint();
    }
    // Nanoseconds to milliseconds, then the mean: 60,000,000 ns over 20 iterations gives 3.
    state.counters["save_ms"] = saveNs / 1e6 / double(state.iterations());
    // A value of 1 means one body was parsed for each edit; a value near the number of task notes
    // would mean that the whole list is parsed again.
    state.counters["parsed_per_edit"]
        = double(view.model().parsedBodyCount() - parsedBefore) / double(state.iterations());
}
BENCHMARK(BM_OneNoteEditedToGroupsUpdated)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_OpenAllSwitch(benchmark::State& state)
{
    bench::offscreenApp();
    TasksStore store;
    AllTasksView view(store.tasks());
    view.resize(1000, 800);
    view.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        // One click for each iteration and none to undo it, so every iteration starts from the
        // state the last one left, and the mean covers both directions of the switch.
        view.filterButton()->click();
        view.repaint();
    }
}
BENCHMARK(BM_OpenAllSwitch)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_YouTubeGridFirstCardsPainted(benchmark::State& state)
{
    bench::offscreenApp();
    for (auto _ : state) {
        state.PauseTiming();
        auto store = std::make_unique<TasksStore>();
        state.ResumeTiming();
        {
            // The callbacks do nothing, as the benchmark neither pastes nor opens a note.
            YouTubeImportsViewModel::Dependencies deps;
            deps.watcher = store->watcher.get();
            deps.presentFromClipboard = [] {};
            deps.onSelectNote = [](const std::shared_ptr<Note>&) {};
            YouTubeImportsView view(std::move(deps));
            view.resize(1000, 800);
            view.show();
            view.repaint();
            QCoreApplication::processEvents();
            // As in the tasks benchmark, the view's destruction and the store's closing stay
            // outside the measured time. The counters are overwritten on each pass, so the last
            // one is reported.
            state.PauseTiming();
            state.counters["imports"] = double(view.model().notes().size());
            state.counters["cards_painted"] = double(view.grid()->lastPaintedCount());
        }
        store.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_YouTubeGridFirstCardsPainted)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) { return bench::runBenchmarks(argc, argv); }
