/*
 * Times the note screen and the work behind it: title commits with their history, the history
 * sheet, building the screen on either editor, switching tabs and converting RTF. The benchmarks
 * that need a note share the one in `store()`, so revisions, titles and the summary set by one are
 * still there for the next. Those that use the web editor also share the pool behind `warmPool()`
 * and wait for a ready page before they build a screen. The pool is made on first use and taken
 * down by the callback in `main`.
 */
#include "app/editor/WebViewPool.h"
#include "app/ui/note/NoteDetailScreen.h"
#include "app/ui/note/NoteHeaderView.h"
#include "app/ui/note/NoteHistoryDialog.h"
#include "app/ui/note/NoteHistorySheet.h"
#include "app/ui/note/NoteTextConversion.h"
#include "app/ui/note/NoteWebEditor.h"
#include "core/model/Note.h"
#include "core/model/NoteHistoryStore.h"
#include "core/store/CorvaneModelSchema.h"
#include "platform/persistence/ModelContainer.h"
#include "platform/persistence/ModelContext.h"

#include "bench/OffscreenApp.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <unistd.h>

using namespace corvane;

namespace {

// WebEngine wants shared GL contexts before the application exists, and no
// sandbox where it runs as root.
const bool webEngineReady = [] {
    // This initialiser runs before `main`, and so ahead of the application object, which is when
    // both settings have to be in place.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

// Tests the condition before the deadline, so work finished by the last round of events still
// counts as success even if the time has run out meanwhile.
bool spinUntil(const std::function<bool()>& done, int timeoutMs = 30000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// A plain pointer and not a static object, so that `main` can tell whether a pool was ever made
// and destroy it at a chosen moment.
WebViewPool* madePool = nullptr;

// The editor pages, loaded ahead as the application keeps them.
WebViewPool& warmPool()
{
    if (!madePool)
        madePool = new WebViewPool(WebViewPool::Options {});
    return *madePool;
}

// Asks the pool to fill up, then pumps events until at least one page is available; false when
// none is after 30 seconds.
bool waitForWarmPage()
{
    WebViewPool& pool = warmPool();
    pool.fillToCapacity();
    return spinUntil([&] { return pool.inventory().count(WebViewPool::Phase::available) > 0; });
}

// A store file with one note of a 50 KB body and a full history of 20 versions.
struct NoteStore {
    // Declared first and so destroyed last: the container lets go of the store file before its
    // folder is removed.
    QTemporaryDir dir;
    std::unique_ptr<ModelContainer> container;
    std::shared_ptr<Note> note;
    QString body;

    NoteStore()
    {
        container = std::make_unique<ModelContainer>(
            CorvaneModelSchema::schema(), ModelConfiguration::file(dir.path() + QStringLiteral("/bench.store")));
        ModelContext& context = container->mainContext();
        // The sentence has 68 characters, so 740 copies make 50,320.
        body = QString(QStringLiteral("Discussed the roadmap, the launch plan and who owns what next week. "))
                   .repeated(740);
        note = std::make_shared<Note>(QStringLiteral("Planning"), body, std::nullopt, QString(), std::nullopt,
            std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_);
        note->setUserNotesMarkdown(body);
        context.insert(note);
        context.save();
        // 25 rounds exceed the 20 versions kept, so the history is full and pruning has already
        // happened. Each capture comes before the change and holds the text about to be replaced;
        // the number at the end makes every body different.
        for (int i = 0; i < 25; ++i) {
            NoteHistoryStore::captureRevision(*note, NoteRevisionReason::bodySave, context);
            note->setUserNotesMarkdown(body + QString::number(i));
            context.save();
        }
    }
    ModelContext& context() { return container->mainContext(); }
    // The context is the real store, so saves reach the file, while sync and analytics do nothing.
    NoteOrganisationServices services()
    {
        NoteOrganisationServices s;
        s.context = &context();
        s.scheduleSync = [](ModelContext&, const SyncTarget&) {};
        s.syncNow = [](ModelContext&, const SyncTarget&) {};
        s.track = [](const AnalyticEvent&) {};
        return s;
    }
};

// Built on the first call and kept for the whole process, so the 25 rounds of history are written
// only once.
NoteStore& store()
{
    static NoteStore instance;
    return instance;
}

// A title commit at the history cap: capture, prune and save of 50 KB bodies.
void BM_TitleCommitAtTheRevisionCap(benchmark::State& state)
{
    bench::offscreenApp();
    NoteStore& s = store();
    NoteHeaderView header(s.services(), s.note, NoteContentMode::notes, [] {});
    int i = 0;
    for (auto _ : state) {
        // The counter gives each commit within a run a new title.
        header.setEditingTitle(QStringLiteral("Planning %1").arg(++i));
        header.submitTitle();
    }
}
BENCHMARK(BM_TitleCommitAtTheRevisionCap)->Unit(benchmark::kMillisecond);

// The same commit after a run of body saves: every kept version has the
// note's title, so pruning compares the 50 KB bodies of neighbours.
void BM_TitleCommitAfterBodySaves(benchmark::State& state)
{
    bench::offscreenApp();
    NoteStore& s = store();
    NoteHeaderView header(s.services(), s.note, NoteContentMode::notes, [] {});
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // As many body saves as the history can hold push out the versions with older titles. With
        // a cap of 20, the first iteration ends at i = 20 and commits "Planning 20", the second
        // "Planning 40". The bodies compared share their first 50,320 characters and differ only
        // in the number that follows.
        for (int k = 0; k < NoteHistoryStore::maxRevisionsPerNote; ++k) {
            NoteHistoryStore::captureRevision(*s.note, NoteRevisionReason::bodySave, s.context());
            s.note->setUserNotesMarkdown(s.body + QString::number(++i));
            s.context().save();
        }
        state.ResumeTiming();
        header.setEditingTitle(QStringLiteral("Planning %1").arg(i));
        header.submitTitle();
    }
}
BENCHMARK(BM_TitleCommitAfterBodySaves)->Unit(benchmark::kMillisecond)->Iterations(30);

// The history sheet from opening to its first paint.
void BM_HistorySheetToFirstPaint(benchmark::State& state)
{
    bench::offscreenApp();
    NoteStore& s = store();
    for (auto _ : state) {
        // Sheet and dialog are new each time, so loading the revisions is part of the figure.
        NoteHistorySheet sheet(s.services(), s.note, [] {});
        sheet.loadRevisions();
        NoteHistoryDialog dialog(sheet);
        dialog.resize(700, 500);
        // `grab` renders the dialog into a pixmap straight away, so it is painted without being
        // shown or waiting for events.
        benchmark::DoNotOptimize(dialog.grab());
    }
}
BENCHMARK(BM_HistorySheetToFirstPaint)->Unit(benchmark::kMillisecond);

// Leaves `editorPool` unset. The benchmarks for the web editor fill it in; the one for the plain
// editor passes these services as they are.
NoteScreenServices screenServices()
{
    NoteScreenServices s;
    s.organisation = store().services();
    s.visibleSummaryText = [](const QUuid&) { return std::optional<QString>(); };
    return s;
}

// The note screen from construction until its warm web editor reports the
// 50 KB body applied, then painted once.
void BM_NoteScreenBuiltToContentApplied(benchmark::State& state)
{
    bench::offscreenApp();
    NoteScreenServices services = screenServices();
    services.editorPool = &warmPool();
    std::vector<double> times;
    for (auto _ : state) {
        state.PauseTiming();
        // A page must be ready before the clock starts, or the figure would include loading the
        // editor itself.
        if (!waitForWarmPage()) {
            state.SkipWithError("no editor page became ready");
            return;
        }
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        auto screen = std::make_unique<NoteDetailScreen>(services, store().note);
        screen->resize(1100, 800);
        screen->show();
        // A screen without a web editor is ruled out first, as the wait dereferences it.
        if (!screen->webEditor() || !spinUntil([&] { return screen->webEditor()->isContentShown(); })) {
            state.SkipWithError("the editor never applied the content");
            return;
        }
        benchmark::DoNotOptimize(screen->grab());
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        // Destroying the screen and waiting for its page to retire are not timed, but must finish
        // before the next iteration asks for a page.
        state.PauseTiming();
        screen.reset();
        // The page goes back to the pool once its last snapshot is in.
        spinUntil([] { return warmPool().inventory().count(WebViewPool::Phase::retiring) == 0; });
        state.ResumeTiming();
    }
    std::sort(times.begin(), times.end());
    if (!times.empty())
        state.counters["median_ms"] = times[times.size() / 2];
}
BENCHMARK(BM_NoteScreenBuiltToContentApplied)->Unit(benchmark::kMillisecond)->Iterations(15);

// The same screen on the plain-text editor, where the pages cannot start.
void BM_NoteScreenBuiltOnThePlainEditor(benchmark::State& state)
{
    bench::offscreenApp();
    for (auto _ : state) {
        NoteDetailScreen screen(screenServices(), store().note);
        screen.resize(1100, 800);
        benchmark::DoNotOptimize(screen.grab());
    }
}
BENCHMARK(BM_NoteScreenBuiltOnThePlainEditor)->Unit(benchmark::kMillisecond);

// Switching between the Notes and Summary tabs of a shown screen.
void BM_TabSwitch(benchmark::State& state)
{
    bench::offscreenApp();
    // Gives the Summary tab something to render. The note is shared, so the summary stays on it
    // afterwards.
    store().note->setSummary(QStringLiteral("## Summary\n\n- one\n- two"));
    NoteScreenServices services = screenServices();
    services.editorPool = &warmPool();
    if (!waitForWarmPage()) {
        state.SkipWithError("no editor page became ready");
        return;
    }
    NoteDetailScreen screen(services, store().note);
    screen.resize(1100, 800);
    screen.show();
    if (!screen.webEditor() || !spinUntil([&] { return screen.webEditor()->isContentShown(); })) {
        state.SkipWithError("the editor never applied the content");
        return;
    }
    // The first full paint is done here, so the loop measures only switches.
    screen.grab();
    // False makes the first switch go to the summary; flipping it after each one means no
    // iteration asks for the tab it is already on.
    bool notes = false;
    for (auto _ : state) {
        screen.view().switchContentMode(notes ? NoteContentMode::notes : NoteContentMode::summary);
        notes = !notes;
        benchmark::DoNotOptimize(screen.grab());
    }
}
BENCHMARK(BM_TabSwitch)->Unit(benchmark::kMillisecond);

// 100 KB of RTF with bold, italic and struck runs into Markdown.
void BM_RichTextToMarkdown(benchmark::State& state)
{
    QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Helvetica;}}\\f0 ";
    // Appends whole runs until the text reaches 102,400 bytes, so it may end slightly above that.
    // Each run also has an escaped byte, `\'e9`, to be decoded as a character.
    while (rtf.size() < 100 * 1024)
        rtf += "Plain words \\b bold words\\b0  and \\i italic\\i0  then \\strike gone\\strike0  caf\\'e9\\par ";
    rtf += "}";
    for (auto _ : state) {
        const auto runs = readRichText(rtf);
        benchmark::DoNotOptimize(markdownFromRichText(*runs));
    }
}
BENCHMARK(BM_RichTextToMarkdown)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The pages go before the application does.
    return bench::runBenchmarks(argc, argv, [] {
        // No benchmark asked for the pool, for instance because a filter left them out, so there
        // is nothing to take down.
        if (!madePool)
            return;
        madePool->shutdown(1000);
        // No event loop will run again to carry out pending `deleteLater` calls, so they are
        // delivered by hand while the pool and the application still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete madePool;
        madePool = nullptr;
    });
}
