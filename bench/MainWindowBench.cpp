// The main window over a store of 10,000 or 50,000 notes (the second
// argument) in 50 folders: a launch
// (`CorvaneApp::init` and `body`) until the window's first paint, with the
// editor pre-warm started alongside, of a store an earlier launch has opened
// (1: the first launch over a store without the text index, which builds it
// once); in that launched window, a click on a Notes row until the web
// editor shows the note (10,000 notes, run alone); and
// `MainAppView::openNote` between a personal and a team note, on the model
// alone (0) and with the window's content shown (1).
#include "app/editor/WebViewPool.h"
#include "app/entry/CorvaneApp.h"
#include "app/entry/FirstLaunchService.h"
#include "app/server/TeamsFeatureFlag.h"
#include "app/server/WorkspaceStore.h"
#include "app/server/generated/APIConfiguration.h"
#include "app/ui/library/NotesLibraryScreen.h"
#include "app/ui/library/NotesListView.h"
#include "app/ui/note/NoteDetailScreen.h"
#include "app/ui/note/NoteWebEditor.h"
#include "app/ui/shell/MainAppSidebar.h"
#include "app/ui/shell/MainAppView.h"
#include "app/ui/shell/MainAppWindowContent.h"
#include "core/store/StoreSchemaRepair.h"
#include "platform/defaults/UserDefaults.h"

#include "bench/EventLoop.h"
#include "bench/LibraryStore.h"
#include "bench/OffscreenApp.h"
#include "bench/ResidentMemory.h"
#include "bench/RowClick.h"
#include "tests/support/PulseDaemon.h"

#include <QDir>
#include <QElapsedTimer>
#include <QListView>
#include <QLockFile>
#include <QMainWindow>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

using namespace corvane;

namespace {

// A private home (the launch reads and writes the user's defaults and
// store), shared GL contexts before the application exists for WebEngine,
// and no sandbox where it runs as root. GStreamer's plugin registry stays
// in the user's cache across runs, as it does across a user's launches:
// in a new cache each launch paid a scan of every plugin, about 0.4 s. The
// home is the same folder each run, emptied first: the registry keeps a
// plugin's scan for the $HOME it was made under, and a new home each run
// scanned that plugin again and rewrote the registry, about 35 ms.
QString benchCache()
{
    return qEnvironmentVariableIsEmpty("XDG_CACHE_HOME") ? QDir::homePath() + QStringLiteral("/.cache")
                                                         : qEnvironmentVariable("XDG_CACHE_HOME");
}
// Two runs at once would empty and fill one home under each other and time
// each other's stores: a run holds this lock on the home for its whole life,
// and a second one says whose it is and waits. A lock whose holder died is
// taken over.
QLockFile& homeLock()
{
    static QLockFile lock(benchCache() + QStringLiteral("/corvane-bench/home.lock"));
    return lock;
}
void lockHome()
{
    QDir().mkpath(benchCache() + QStringLiteral("/corvane-bench"));
    QLockFile& lock = homeLock();
    lock.setStaleLockTime(0);
    if (lock.tryLock(0))
        return;
    qint64 pid = 0;
    QString host;
    QString app;
    lock.getLockInfo(&pid, &host, &app);
    std::fprintf(stderr, "The benchmark home %s/corvane-bench/home is in use by process %lld; waiting for it to end.\n",
        qPrintable(benchCache()), static_cast<long long>(pid));
    if (!lock.lock()) {
        std::fprintf(stderr, "The benchmark home's lock %s cannot be taken (%s).\n", qPrintable(lock.fileName()),
            lock.error() == QLockFile::PermissionError ? "no permission" : "unknown error");
        std::exit(1);
    }
}
const QString& home()
{
    static const QString path = [] {
        const QString dir = benchCache() + QStringLiteral("/corvane-bench/home");
        lockHome();
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        return dir;
    }();
    return path;
}
const bool processReady = [] {
    if (!qEnvironmentVariableIsSet("GST_REGISTRY_1_0"))
        qputenv("GST_REGISTRY_1_0",
            QFile::encodeName(benchCache() + QStringLiteral("/corvane-bench/gstreamer-registry.bin")));
    const QByteArray path = QFile::encodeName(home());
    qputenv("HOME", path);
    qputenv("XDG_CONFIG_HOME", path + "/config");
    qputenv("XDG_DATA_HOME", path + "/data");
    qputenv("XDG_CACHE_HOME", path + "/cache");
    return bench::prepareWebEngine();
}();

// Sees the first paint of any widget in the window named "main", and when
// it came: work the application holds until that paint may run in the same
// turn of the event loop, and must not count.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(const QElapsedTimer& clock)
        : m_clock(clock)
    {
    }
    bool painted = false;
    double atMs = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!painted && event->type() == QEvent::Paint && watched->isWidgetType()
            && static_cast<QWidget*>(watched)->window()->objectName() == QStringLiteral("main")) {
            painted = true;
            atMs = m_clock.nsecsElapsed() / 1e6;
        }
        return false;
    }

private:
    const QElapsedTimer& m_clock;
};

// The launched application, ended in `main` before the process's statics.
CorvaneApp* launchedApp = nullptr;

RemoteLogSink quietLog()
{
    RemoteLogSink sink;
    sink.log = [](const QString&, RemoteLogger::Level, RemoteLogger::Category, const RemoteLogger::Metadata&) {};
    sink.flushBlocking = [](double) {};
    sink.flushAsync = []() -> QCoro::Task<> { co_return; };
    return sink;
}

// The store of a signed-in, onboarded user with `notes` notes (its text
// index built, as an earlier launch leaves it, unless `indexed` is false),
// and the launch options over it.
struct LaunchSetup {
    QString support = home() + QStringLiteral("/support");
    QString identifier = QStringLiteral("io.velbor.lumenscribe.debug");
    QString storePath = support + QLatin1Char('/') + identifier + QStringLiteral("/default.store");
};

CorvaneApp::Options prepareLaunch(benchmark::State& state, const LaunchSetup& setup, int notes, bool indexed)
{
    // Nothing leaves the machine: the service's address is a closed local port.
    API::setBaseURLResolver([](APIEnvironment) { return QUrl(QStringLiteral("http://127.0.0.1:9")); });
    QDir().mkpath(QFileInfo(setup.storePath).absolutePath());
    bench::seedLibrary(setup.storePath, notes);
    if (indexed)
        StoreSchemaRepair::repair(setup.storePath);
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setBool(CorvaneApp::hasCompletedOnboardingKey, true);
    defaults.setBool(FirstLaunchService::hasLaunchedKey, true);
    defaults.setBool(FirstLaunchService::hasSeenTourKey, true);
    CorvaneApp::Options options;
    options.defaults = &defaults;
    options.bundle = Bundle(QString(), { { QStringLiteral("CFBundleIdentifier"), setup.identifier } });
    options.applicationSupport = setup.support;
    options.log = quietLog();
    options.observeQuit = false;
    options.isAuthenticated = [] { return true; };
    options.trayAvailable = false;
    options.onFatal = [&state](const QString& message) {
        static std::string reason;
        reason = message.toStdString();
        state.SkipWithError(reason.c_str());
    };
    return options;
}

// Left running to the end of the benchmarks, as the application does.
CorvaneApp* startApp(const CorvaneApp::Options& options)
{
    auto* app = new CorvaneApp(options);
    launchedApp = app;
    // Services that reach outside the process.
    app->startup().replace(CorvaneApp::Step::crashReporter, {});
    app->startup().replace(CorvaneApp::Step::launchAtLogin, {});
    app->startup().replace(CorvaneApp::Step::installAttributionPing, {});
    return app;
}

// The application object is one per process: each benchmark that launches
// runs alone (--benchmark_filter=Launch.*/0/10000, then /1/10000, ...).
bool firstLaunch(benchmark::State& state)
{
    static bool launched = false;
    if (std::exchange(launched, true)) {
        state.SkipWithError("one launch per process: run each argument alone");
        return false;
    }
    return true;
}

// A desktop has a sound server: without one, the launch's first looks at
// the microphone and at system audio waited on connections that failed.
test::PulseDaemon& soundServer()
{
    static test::PulseDaemon sound;
    return sound;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

static void BM_LaunchToFirstPaint(benchmark::State& state)
{
    if (!firstLaunch(state))
        return;
    bench::offscreenApp();
    state.counters["sound_server"] = soundServer().skipReason().isEmpty() ? 1 : 0;
    const LaunchSetup setup;
    // A store the application has opened before carries its text index.
    const CorvaneApp::Options options = prepareLaunch(state, setup, int(state.range(1)), state.range(0) == 0);

    for (auto _ : state) {
        QElapsedTimer timer;
        FirstPaint paint(timer);
        qApp->installEventFilter(&paint);
        const bench::ResidentGrowth growth;
        timer.start();
        CorvaneApp* app = startApp(options);
        app->init();
        const double initMs = timer.nsecsElapsed() / 1e6;
        app->body();
        const double bodyMs = timer.nsecsElapsed() / 1e6 - initMs;
        if (!bench::spinUntil([&] { return paint.painted; })) {
            state.SkipWithError("the window was never painted");
            return;
        }
        const double total = paint.atMs;
        qApp->removeEventFilter(&paint);
        state.SetIterationTime(total / 1000);
        state.counters["init_ms"] = initMs;
        state.counters["body_ms"] = bodyMs;
        state.counters["paint_ms"] = total - initMs - bodyMs;
        if (app->storeURL() != setup.storePath || !app->mainAppView())
            state.SkipWithError("the launch did not open the seeded store in the main window");
        // The editor pool fills once the window has painted.
        bench::spinUntil([] { return WebViewPool::shared().statistics().live > 0; });
        state.counters["editor_views"] = double(WebViewPool::shared().statistics().live);
        // The copy of the store taken once the window has painted holds its
        // buffers only while it runs.
        app->waitForLaunchMirror();
        // What the launch keeps resident: the store's mapped pages count as file.
        growth.report(state);
        state.counters["store_mapped_MB"] = double(bench::mappedKilobytes(setup.storePath.toStdString())) / 1024.0;
        // Last: loading every note to count them maps the whole store.
        state.counters["notes"] = double(app->mainAppView()->scopedNotes().size());
    }
}
BENCHMARK(BM_LaunchToFirstPaint)
    ->ArgsProduct({ { 0, 1 }, { 10000, 50000 } })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();

// In the launched window, with the note screen's services as the window
// wires them: a click on a row of the Notes library's compact column until
// the note screen's web editor reports the note's content applied and the
// window has painted; "median_ms" over the clicks, each on a warm page.
static void BM_RowClickToContentAppliedInTheWindow(benchmark::State& state)
{
    if (!firstLaunch(state))
        return;
    bench::offscreenApp();
    state.counters["sound_server"] = soundServer().skipReason().isEmpty() ? 1 : 0;
    const LaunchSetup setup;
    CorvaneApp* app = startApp(prepareLaunch(state, setup, int(state.range(0)), true));
    app->init();
    app->body();
    QMainWindow* window = app->mainWindow();
    if (!window || !app->mainAppView()) {
        state.SkipWithError("no main window");
        return;
    }
    window->resize(1400, 900);
    app->mainAppView()->setSelectedNav(NavigationItem::notes);
    NotesLibraryScreen* screen = nullptr;
    QListView* rows = nullptr;
    bench::spinUntil([&] {
        screen = window->findChild<NotesLibraryScreen*>();
        QWidget* column = screen ? screen->findChild<QWidget*>(QStringLiteral("notes.compactColumn")) : nullptr;
        rows = column ? column->findChild<QListView*>() : nullptr;
        return rows && rows->isVisible() && rows->model() && rows->model()->rowCount() > 8;
    });
    if (!rows) {
        state.SkipWithError("the Notes library never showed its rows");
        return;
    }
    WebViewPool& pool = WebViewPool::shared();
    std::vector<double> times;
    std::vector<double> handled;
    std::vector<double> applied;
    int row = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!bench::readyEditorPage(pool)) {
            state.SkipWithError("no editor page became ready");
            return;
        }
        row = (row + 1) % 8;
        bench::RowClick click(*rows, row);
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        click.send();
        handled.push_back(timer.nsecsElapsed() / 1e6);
        if (!bench::spinUntil([&] {
                return screen->noteScreen() && screen->noteScreen()->webEditor()
                    && screen->noteScreen()->webEditor()->isContentShown();
            })) {
            state.SkipWithError("the editor never applied the content");
            return;
        }
        applied.push_back(timer.nsecsElapsed() / 1e6);
        window->repaint();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    state.counters["median_ms"] = median(times);
    // Where it goes: the click's own handling (the note screen built), and
    // until the page reports the content applied.
    state.counters["click_handled_ms"] = median(handled);
    state.counters["content_applied_ms"] = median(applied);
}
BENCHMARK(BM_RowClickToContentAppliedInTheWindow)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(15);

static void BM_OpenNoteAcrossScopes(benchmark::State& state)
{
    bench::offscreenApp();
    QTemporaryDir dir;
    UserDefaults defaults(dir.path() + QStringLiteral("/defaults.json"));
    TeamsFeatureFlag teams(defaults);
    teams.setIsEnabled(true);
    WorkspaceStore workspaces(nullptr, {});
    APIWorkspaceResponseDto team;
    team.id = QUuid::createUuid();
    team.name = QStringLiteral("Design");
    team.type = APIWorkspaceResponseDto::Type::team;
    workspaces.setWorkspaces({ team });
    const QString path = dir.path() + QStringLiteral("/bench.store");
    bench::seedLibrary(path, int(state.range(1)), team.id);
    ModelContainer container(CorvaneModelSchema::schema(), ModelConfiguration::file(path));
    MainAppView::Dependencies deps;
    deps.context = &container.mainContext();
    deps.workspaces = &workspaces;
    deps.teams = &teams;
    MainAppView window(std::move(deps));
    std::unique_ptr<MainAppWindowContent> content;
    if (state.range(0)) {
        content = std::make_unique<MainAppWindowContent>(window, SidebarServices {}, NotesLibraryServices {});
        content->resize(1400, 900);
        content->show();
        // The shown home page's work held until it has painted runs too.
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
    }
    const auto notes = container.mainContext().fetch(FetchDescriptor<Note> {});
    const std::shared_ptr<Note> personal = notes[3000];
    const std::shared_ptr<Note> teamNote = notes[3001]->workspaceId() ? notes[3001] : notes[3002];
    bool toTeam = false;
    for (auto _ : state) {
        toTeam = !toTeam;
        window.openNote(toTeam ? teamNote : personal);
        if (content)
            QCoreApplication::processEvents();
    }
    if (window.notesScope() != (toTeam ? NotesScopeMode::workspace : NotesScopeMode::personal))
        state.SkipWithError("the scope did not follow the note");
}
BENCHMARK(BM_OpenNoteAcrossScopes)->ArgsProduct({ { 0, 1 }, { 10000, 50000 } })->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // The window, then the editor pages, then the application: pages left
    // to the exit handlers crash the process and leave the store behind.
    return bench::runBenchmarks(argc, argv, [] {
        if (!launchedApp)
            return;
        delete launchedApp;
        WebViewPool::shared().shutdown(1000);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
}
