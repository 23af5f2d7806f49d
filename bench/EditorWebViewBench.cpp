// The web editor on real WebEngine renderers, through the pool and the host
// widget as the note screen uses them: a pre-warm until the page's "ready",
// a warm lease until the host accepted the page's contentApplied of a 50 KB
// note (the first lease of a fresh pool apart), a cold lease (no view
// waiting: a new view, the page load and the same note), a checkpoint of the
// 50 KB body, and the renderers' resident memory with two pre-warmed views
// (counters "renderer_kb_each" and "renderers_kb").
#include "app/editor/EditorWebEngineView.h"
#include "app/editor/TiptapEditor.h"
#include "app/editor/WebViewPool.h"
#include "bench/OffscreenApp.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QSet>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <unistd.h>

using namespace corvane;

namespace {

void setUp()
{
    // Benchmarks run as root on CI, where Chromium's sandbox cannot start.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false\n*.debug=false"));
    bench::offscreenApp();
}

template <typename Predicate> bool waitFor(Predicate done, int timeoutMs = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

const QString& note50k()
{
    static const QString text = [] {
        QString t = QStringLiteral("# Quarterly planning\n\n");
        for (int i = 0; t.size() < 50 * 1024; ++i)
            t += QStringLiteral("## Topic %1\n\nWe agreed to **ship** the *beta* on time, see [the "
                                "plan](https://example.com/%1).\n\n- [ ] follow up with design %1\n- [x] book the "
                                "room\n\n| Owner | Due |\n| --- | --- |\n| Ana | Friday |\n\n> A quote %1\n\n")
                     .arg(i);
        return t;
    }();
    return text;
}

WebViewPool::Options quietPool()
{
    WebViewPool::Options options;
    options.telemetry.log
        = [](const QString&, RemoteLogger::Level, RemoteLogger::Category, const RemoteLogger::Metadata&) {};
    return options;
}

// One editor host over `pool`, shown as the note screen shows it.
struct Host {
    int applied = 0;
    bool retired = false;
    std::unique_ptr<TiptapEditor> editor;

    Host(WebViewPool& pool, const QString& markdown)
    {
        TiptapEditorInputs in;
        in.markdown = markdown;
        in.onContentApplied = [this](const QUuid&) { ++applied; };
        in.onFinalSnapshot = [this](const QUuid&, const std::optional<EditorSnapshot>&) { retired = true; };
        editor = std::make_unique<TiptapEditor>(in, TiptapEditor::Options { &pool, quietPool().telemetry });
        editor->resize(900, 700);
        editor->show();
    }
    bool waitApplied()
    {
        return waitFor([&] { return applied > 0; });
    }
    // Tears the host down and waits until its view went back.
    bool close()
    {
        editor.reset();
        return waitFor([&] { return retired; });
    }
};

bool fill(WebViewPool& pool, int views)
{
    pool.fillToCapacity();
    return waitFor([&] { return pool.statistics().available >= views; });
}

double median(const std::vector<double>& v)
{
    std::vector<double> s = v;
    std::sort(s.begin(), s.end());
    return s.empty() ? 0 : s[s.size() / 2];
}

void BM_PrewarmToReady(benchmark::State& state)
{
    setUp();
    for (auto _ : state) {
        WebViewPool pool(quietPool());
        pool.prewarm();
        if (!waitFor([&] { return pool.statistics().available == 1; }))
            state.SkipWithError("page never ready");
        state.PauseTiming();
        pool.shutdown(0);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PrewarmToReady)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();

// A lease from a new pool holding `warmViews` ready views: with none, the
// lease makes a view and loads the page before the note (cold).
void leaseFromNewPool(benchmark::State& state, int warmViews)
{
    setUp();
    for (auto _ : state) {
        state.PauseTiming();
        auto pool = std::make_unique<WebViewPool>(quietPool());
        if (warmViews > 0 && !fill(*pool, warmViews))
            state.SkipWithError("pool never warm");
        state.ResumeTiming();
        Host host(*pool, note50k());
        if (!host.waitApplied())
            state.SkipWithError("content never applied");
        state.PauseTiming();
        host.close();
        pool.reset();
        state.ResumeTiming();
    }
}

// The first lease of a freshly warmed view: nothing of the page was used yet.
void BM_FirstWarmLease50KB(benchmark::State& state) { leaseFromNewPool(state, WebViewPool::capacity); }
BENCHMARK(BM_FirstWarmLease50KB)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_WarmLease50KB(benchmark::State& state)
{
    setUp();
    WebViewPool pool(quietPool());
    if (!fill(pool, WebViewPool::capacity)) {
        state.SkipWithError("pool never warm");
        return;
    }
    int round = 0;
    std::vector<double> times;
    for (auto _ : state) {
        // Each open shows another note of the same size.
        const QString note = note50k() + QString::number(++round);
        QElapsedTimer timer;
        timer.start();
        Host host(pool, note);
        if (!host.waitApplied())
            state.SkipWithError("content never applied");
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        times.push_back(ms);
        state.SetIterationTime(ms / 1000);
        if (!host.close() || !waitFor([&] { return pool.statistics().available == WebViewPool::capacity; }))
            state.SkipWithError("view never returned");
    }
    state.counters["median_ms"] = median(times);
}
BENCHMARK(BM_WarmLease50KB)->Unit(benchmark::kMillisecond)->Iterations(20)->UseManualTime();

void BM_ColdLease50KB(benchmark::State& state) { leaseFromNewPool(state, 0); }
BENCHMARK(BM_ColdLease50KB)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// A checkpoint while the page holds an unposted edit of a 50 KB body.
void BM_Checkpoint50KB(benchmark::State& state)
{
    setUp();
    WebViewPool pool(quietPool());
    fill(pool, 1);
    Host host(pool, note50k());
    if (!host.waitApplied()) {
        state.SkipWithError("content never applied");
        return;
    }
    TiptapEditorCoordinator* coordinator = host.editor->coordinator();
    std::vector<double> times;
    for (auto _ : state) {
        state.PauseTiming();
        bool edited = false;
        host.editor->webView()->evaluate(
            "(() => { const p = document.querySelector('#editor p'); p.append(' x'); "
            "p.dispatchEvent(new InputEvent('input', { bubbles: true })); return true; })()",
            [&](const EditorEvaluation&) { edited = true; });
        waitFor([&] { return edited; });
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        std::optional<AuthoritativeSnapshotResult> answer;
        coordinator->requestAuthoritativeSnapshot(
            QStringLiteral("bench"), [&](const AuthoritativeSnapshotResult& r) { answer = r; });
        if (!waitFor([&] { return answer.has_value(); }) || answer->source != EditorTelemetryResult::javascript)
            state.SkipWithError("no checkpoint from the page");
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    state.counters["median_ms"] = median(times);
    host.close();
}
BENCHMARK(BM_Checkpoint50KB)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

qint64 residentKilobytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toLongLong();
    return 0;
}

void BM_RendererMemoryTwoPrewarmed(benchmark::State& state)
{
    setUp();
    for (auto _ : state) {
        WebViewPool pool(quietPool());
        if (!fill(pool, 2)) {
            state.SkipWithError("pool never warm");
            break;
        }
        // Views of one profile may share a renderer: count each once.
        QSet<qint64> pids;
        for (EditorWebView* view : pool.inventory().orderedIDs)
            pids.insert(static_cast<EditorWebEngineView*>(view)->renderProcessPid());
        qint64 total = 0;
        for (qint64 pid : pids)
            total += residentKilobytes(pid);
        state.counters["renderers"] = double(pids.size());
        state.counters["renderers_kb"] = double(total);
        state.counters["renderer_kb_each"] = double(total) / std::max<qsizetype>(1, pids.size());
        pool.shutdown(0);
    }
}
BENCHMARK(BM_RendererMemoryTwoPrewarmed)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
