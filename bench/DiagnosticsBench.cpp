/*
 * Times the app's self-monitoring: stack captures of a busy main thread, energy snapshots and
 * memory readings. For the captures the benchmark's own thread plays the busy main thread,
 * spinning on a shared atomic flag while a second thread takes the samples and clears the flag at
 * the end. The other two call a monitor directly, with services that do nothing. Each benchmark
 * calls `app()` first, which silences the logs and returns the shared application object.
 */
#include "app/diagnostics/EnergyMonitor.h"
#include "app/diagnostics/MainThread.h"
#include "app/diagnostics/MainThreadSampler.h"
#include "app/diagnostics/MemoryMonitor.h"
#include "bench/OffscreenApp.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

using namespace corvane;

namespace {

QApplication& app()
{
    // The monitors' own log lines would drown the figures.
    QLoggingCategory::setFilterRules(QStringLiteral("io.velbor.*=false"));
    return bench::offscreenApp();
}

// Relaxed order is enough for both atomics because no other data is handed over through them; the
// results cross threads through `join()`.
std::atomic<bool> g_capturing { false };
std::atomic<unsigned long> g_work { 0 };

// Kept out of line so that it has a stack frame of its own for the sampler to find. The atomic
// addition gives the loop work that cannot be dropped.
[[gnu::noinline]] void busyMainThread()
{
    while (g_capturing.load(std::memory_order_relaxed))
        g_work.fetch_add(1, std::memory_order_relaxed);
}

// Takes a copy, so sorting leaves the caller's order alone. With 2,000 values, p = 0.5 picks index
// 1,000 and p = 0.99 index 1,980; the min keeps p = 1 inside the list. The list must not be empty.
double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

} // namespace

// One capture round trip from a background thread while the main thread is
// busy: signal, frame walk, answer and naming. Reports median and p99.
static void BM_CaptureRoundTrip(benchmark::State& state)
{
    app();
    MainThread::recordAndName();
    // Called on the thread that will spin, before the sampler starts, because this is the thread
    // to be captured.
    MainThreadSampler::registerMainThread();
    constexpr int captures = 2000;
    for (auto _ : state) {
        std::vector<double> micros;
        micros.reserve(captures);
        int empty = 0;
        // Set before the sampler exists; otherwise `busyMainThread` could return at once and the
        // captures would find the main thread waiting in `join()`.
        g_capturing = true;
        std::thread sampler([&] {
            for (int i = 0; i < captures; ++i) {
                const auto start = std::chrono::steady_clock::now();
                const QStringList frames = MainThreadSampler::captureMainThreadStack(int(state.range(0)));
                const auto end = std::chrono::steady_clock::now();
                if (frames.isEmpty())
                    ++empty;
                micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
            }
            g_capturing = false;
        });
        busyMainThread();
        // The vector and the count of empty captures are plain variables, so they may be read only
        // after the join.
        sampler.join();
        const double median = percentile(micros, 0.5);
        // The iteration reports the median of one capture, in seconds, and not the time of all
        // 2,000: 25 microseconds become 0.000025. The counters are overwritten, so they show the
        // last iteration.
        state.SetIterationTime(median / 1e6);
        state.counters["median_us"] = median;
        state.counters["p99_us"] = percentile(micros, 0.99);
        state.counters["empty"] = empty;
    }
}
BENCHMARK(BM_CaptureRoundTrip)
    ->Arg(1)
    ->Arg(MainThreadSampler::maxFrames)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMicrosecond);

// One energy snapshot of a process with 40 threads and 10 windows.
static void BM_MarkFortyThreadsTenWindows(benchmark::State& state)
{
    app();
    std::mutex mutex;
    std::condition_variable done;
    bool stop = false;
    std::vector<std::thread> threads;
    // 39 waiting threads and the main one make 40. They sleep on the condition, so they add to the
    // thread count without using the CPU.
    for (int i = 0; i < 39; ++i) {
        threads.emplace_back([&] {
            std::unique_lock lock(mutex);
            done.wait(lock, [&] { return stop; });
        });
    }
    std::vector<std::unique_ptr<QWindow>> windows;
    for (int i = 0; i < 10; ++i) {
        windows.push_back(std::make_unique<QWindow>());
        windows.back()->show();
    }
    QCoreApplication::processEvents();

    EnergyMonitor::Services services;
    services.log.log
        = [](const QString&, RemoteLogger::Level, RemoteLogger::Category, const RemoteLogger::Metadata&) {};
    services.samplerRegistered = [] { return false; };
    services.isMicrophoneRecording = [] { return false; };
    EnergyMonitor monitor(std::move(services));
    for (auto _ : state)
        monitor.mark(QStringLiteral("periodic"));

    {
        // `stop` changes under the mutex, so a thread that has just tested it and is about to
        // sleep cannot miss the notification.
        std::lock_guard lock(mutex);
        stop = true;
    }
    done.notify_all();
    for (std::thread& t : threads)
        t.join();
}
BENCHMARK(BM_MarkFortyThreadsTenWindows)->Unit(benchmark::kMicrosecond);

// One memory reading: /proc/meminfo and the cgroup limit.
static void BM_MemoryRefresh(benchmark::State& state)
{
    app();
    MemoryMonitor::Services services;
    services.devLog = [](const QString&) {};
    MemoryMonitor monitor(std::move(services));
    for (auto _ : state)
        monitor.refresh();
}
BENCHMARK(BM_MemoryRefresh)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
