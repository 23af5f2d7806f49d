// The meeting capture's system-audio path.
//
// systemIOCycle: one 4096-frame stereo block at 48 kHz through the IO cycle
// (mix-down into the reused buffer, the level on every tenth block, the
// hand-off to a consumer that keeps nothing). `allocs_per_block` counts every
// malloc-family call of the cycle; `core_percent` is the share of one core
// the cycle takes at 11.7 blocks a second.
//
// startToFirstSystemBuffer: from starting the capture of the output's
// monitor on a private PulseAudio server to the first block handed on
// (skipped with the reason when no server can be started).
#include "app/audio/CoreAudioTapManager.h"
#include "app/audio/HostClock.h"
#include "bench/CountingAllocator.h"
#include "platform/audio/PulseAudioSystem.h"
#include "tests/support/FakeAudioSystem.h"
#include "tests/support/PulseDaemon.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLoggingCategory>

#include <benchmark/benchmark.h>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

using namespace corvane;

constexpr int kFrames = 4096;

class DiscardingConsumer final : public SystemAudioConsumer {
public:
    void handleSystemBuffer(const AudioPCMBuffer& buffer, double, double) override
    {
        blocks.fetch_add(1, std::memory_order_relaxed);
        benchmark::DoNotOptimize(buffer.channel(0)[0]);
    }
    void markSystemCaptureIncomplete() override { }
    std::atomic<long long> blocks { 0 };
};

void BM_SystemIOCycle(benchmark::State& state)
{
    test::FakeAudioSystem audio;
    CoreAudioTapManager manager(audio, HostClock::system());
    DiscardingConsumer consumer;
    manager.preallocateSystemBuffers({ 48000, 2 });
    manager.setSystemAudioConsumer(&consumer);
    manager.setCapturing(true);
    std::vector<float> interleaved(size_t(kFrames) * 2);
    for (size_t i = 0; i < interleaved.size(); ++i)
        interleaved[i] = 0.3f * float(std::sin(2 * std::numbers::pi * 440.0 * double(i / 2) / 48000.0));
    // The first cycle names its thread; later ones are the steady state.
    manager.processSystemAudio(interleaved.data(), kFrames, 2, 0, 0);
    tMallocs = 0;
    tCounting = true;
    for (auto _ : state)
        manager.processSystemAudio(interleaved.data(), kFrames, 2, 1.0, 0);
    tCounting = false;
    state.counters["allocs_per_block"] = double(tMallocs) / double(state.iterations());
    // Seconds per block times blocks per second, in percent.
    state.counters["core_percent"] = benchmark::Counter(double(state.iterations()) / (100.0 * 48000.0 / kFrames),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SystemIOCycle)->Unit(benchmark::kMicrosecond);

void BM_StartToFirstSystemBuffer(benchmark::State& state)
{
    test::PulseDaemon daemon;
    if (!daemon.skipReason().isEmpty()) {
        state.SkipWithError(qPrintable(daemon.skipReason()));
        return;
    }
    PulseAudioSystem audio;
    for (auto _ : state) {
        CoreAudioTapManager manager(audio, HostClock::system());
        DiscardingConsumer consumer;
        const auto start = std::chrono::steady_clock::now();
        bool failed = false;
        bool done = false;
        QEventLoop loop;
        auto starting = [&]() -> QCoro::Task<> {
            try {
                auto task = manager.startSystemTap();
                co_await task;
            } catch (...) {
                failed = true;
            }
            done = true;
            loop.quit();
        };
        auto running = starting();
        if (!done)
            loop.exec();
        if (failed) {
            state.SkipWithError("the system audio capture did not start");
            return;
        }
        manager.preallocateSystemBuffers(*manager.audioFormat());
        manager.setSystemAudioConsumer(&consumer);
        manager.setCapturing(true);
        const QDeadlineTimer deadline(5000);
        while (consumer.blocks.load() == 0 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        manager.setCapturing(false);
    }
}
BENCHMARK(BM_StartToFirstSystemBuffer)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false\n*.debug=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
