// Copying a 16 MiB GIF to the clipboard (read, formats set, ownership
// checked) through the real QClipboard of the offscreen platform, and the
// edit plan's kept stretches and a removal with 200 removed stretches.
#include "app/dictation/QtPasteboard.h"
#include "app/screen-recording/ScreenRecordingClipboard.h"
#include "app/screen-recording/ScreenRecordingEditPlan.h"

#include "bench/OffscreenApp.h"

#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace corvane;

namespace {

// A coroutine function, not a capturing lambda, whose object would be gone
// while the coroutine still runs.
QCoro::Task<void> copyThenMark(QUrl url, Pasteboard* pasteboard, bool* done)
{
    co_await ScreenRecordingClipboard::copy(url, *pasteboard);
    *done = true;
}

void BM_ClipboardCopyOf16MiBGIF(benchmark::State& state)
{
    bench::offscreenApp();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Corvane-bench.gif"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray(ScreenRecordingClipboard::maximumGIFDataBytes, 'g'));
    file.close();
    QtPasteboard pasteboard;
    for (auto _ : state) {
        bool done = false;
        auto task = copyThenMark(QUrl::fromLocalFile(path), &pasteboard, &done);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}
BENCHMARK(BM_ClipboardCopyOf16MiBGIF)->Unit(benchmark::kMillisecond);

ScreenRecordingEditPlan planWith200Stretches()
{
    ScreenRecordingEditPlan plan {1000, 0, 1000, {}};
    for (int i = 0; i < 200; ++i)
        plan.removedRanges.append({i * 5.0 + 1, i * 5.0 + 2});
    return plan;
}

void BM_EditPlanKeptRanges(benchmark::State& state)
{
    const ScreenRecordingEditPlan plan = planWith200Stretches();
    for (auto _ : state)
        benchmark::DoNotOptimize(plan.keptRanges());
}
BENCHMARK(BM_EditPlanKeptRanges)->Unit(benchmark::kMicrosecond);

void BM_EditPlanRemoveRange(benchmark::State& state)
{
    const ScreenRecordingEditPlan start = planWith200Stretches();
    for (auto _ : state) {
        state.PauseTiming();
        ScreenRecordingEditPlan plan = start;
        state.ResumeTiming();
        plan.removeRange(502.5, 503.5);
        benchmark::DoNotOptimize(plan);
    }
}
BENCHMARK(BM_EditPlanRemoveRange)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
