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
//
// warmedStartToFirstSystemBuffer: a recording after the first one, which
// keeps the system stream: from `startRecording` (a new microphone stream
// included) to the first system block at the writers; `stop_ms` is the
// stop's capture phase (writers finished, microphone stream stopped).
//
// deviceSwitchGap: the longest pause between system blocks at the writers
// around a switch of the default output (the 2 s stabilisation, the short
// wait before the rebuild and the new stream's start included).
//
// rebuildLeaks: 100 rebuilds of the system stream during a recording (the
// waits on a fake clock); the server's clients and record streams and this
// process's descriptors before and after, as deltas.
//
// captureStreamsCPU: both streams running for three seconds into writers
// that keep nothing, the main thread asleep; `core_percent` is the CPU of the
// two capture threads (cv.audio.ioProc, cv.audio.micTap) in percent of one
// core, already a percentage (1.0 is 1 %), with each stream's share.
#include "app/audio/CaptureRecordingManager.h"
#include "app/audio/CoreAudioTapManager.h"
#include "app/audio/HostClock.h"
#include "bench/CountingAllocator.h"
#include "bench/SoundBench.h"
#include "platform/audio/PulseAudioSystem.h"
#include "tests/support/FakeAudioSystem.h"
#include "tests/support/FakeClock.h"
#include "tests/support/PulseDaemon.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <qcoro/qcorotask.h>

#include <QDir>
#include <QFile>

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
    if (!bench::soundServerStarted(state, daemon))
        return;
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

// Writers that count and keep nothing.
class CountingRecordingManager final : public CaptureRecordingManager {
public:
    void handleSystemBuffer(const AudioPCMBuffer&, double, double) override
    {
        systemBlocks.fetch_add(1);
        const long long now = std::chrono::steady_clock::now().time_since_epoch().count();
        const long long last = lastBlockNs.exchange(now);
        if (last && measuring.load())
            maxGapNs.store(std::max(maxGapNs.load(), now - last));
    }
    std::atomic<long long> lastBlockNs { 0 };
    std::atomic<long long> maxGapNs { 0 };
    std::atomic<bool> measuring { false };
    void markSystemCaptureIncomplete() override { }
    void attachLiveSession(RealtimeAudioSession*, bool) override { }
    void start(const AudioStreamFormat&, const std::optional<AudioStreamFormat>&) override { }
    void handleMicBuffer(const AudioPCMBuffer&, double, double) override { micBlocks.fetch_add(1); }
    void setRecordingSafe(bool) override { }
    bool isRecordingSafe() const override { return true; }
    QCoro::Task<> rotateMicWriter(AudioStreamFormat) override { co_return; }
    QCoro::Task<> rotateSystemWriter(AudioStreamFormat) override { co_return; }
    QCoro::Task<RecordingResult> finishQuick() override { co_return RecordingResult {}; }
    void startBackgroundConversion(const QString&, const std::optional<QString>&, const QString&,
        const QList<AudioSegment>&, const QList<AudioSegment>&, ConversionCompletion completion) override
    {
        completion({});
    }
    WriterHealth systemWriterHealth() override { return {}; }
    WriterHealth micWriterHealth() override { return {}; }

    std::atomic<long long> systemBlocks { 0 };
    std::atomic<long long> micBlocks { 0 };
};

template <typename T> T run(QCoro::Task<T> task)
{
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    bool done = false;
    QEventLoop loop;
    auto wrapper = [&]() -> QCoro::Task<> {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            result = true;
        } else {
            auto value = co_await std::move(task);
            result = std::move(value);
        }
        done = true;
        loop.quit();
    };
    auto running = wrapper();
    if (!done)
        loop.exec();
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

struct Rig {
    std::shared_ptr<CountingRecordingManager> current;
    std::unique_ptr<CoreAudioTapManager> manager;

    explicit Rig(AudioSystem& audio, Clock* clock = nullptr)
    {
        CoreAudioTapManager::Environment environment = CoreAudioTapManager::Environment::standard();
        if (clock)
            environment.clock = clock;
        environment.remote = {};
        environment.makeRecordingManager = [this] {
            current = std::make_shared<CountingRecordingManager>();
            return current;
        };
        manager = std::make_unique<CoreAudioTapManager>(audio, HostClock::system(), environment);
    }
};

void waitFor(const std::function<bool()>& condition)
{
    const QDeadlineTimer deadline(5000);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

void BM_WarmedStartToFirstSystemBuffer(benchmark::State& state)
{
    test::PulseDaemon daemon;
    if (!bench::soundServerStarted(state, daemon))
        return;
    PulseAudioSystem audio;
    Rig rig(audio);
    run(rig.manager->warmUp());
    // The first recording makes the system stream; later ones keep it.
    run(rig.manager->startRecording());
    run(rig.manager->stopAndConvertToM4A());
    double stopSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        run(rig.manager->startRecording());
        waitFor([&] { return rig.current->systemBlocks.load() > 0; });
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (rig.current->systemBlocks.load() == 0) {
            state.SkipWithError("no system block arrived");
            return;
        }
        const auto stopStart = std::chrono::steady_clock::now();
        run(rig.manager->stopAndConvertToM4A());
        stopSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - stopStart).count();
    }
    state.counters["stop_ms"] = 1000.0 * stopSeconds / double(state.iterations());
}
BENCHMARK(BM_WarmedStartToFirstSystemBuffer)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

int lineCount(const std::optional<QByteArray>& text)
{
    return text ? int(text->trimmed().isEmpty() ? 0 : text->trimmed().count('\n') + 1) : -1;
}

int descriptorCount()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

void BM_DeviceSwitchGap(benchmark::State& state)
{
    test::PulseDaemon daemon;
    if (!bench::soundServerStarted(state, daemon))
        return;
    daemon.pactl(
        { QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=headset") });
    PulseAudioSystem audio;
    Rig rig(audio);
    const QString sinks[] = { QStringLiteral("headset"), QStringLiteral("speakers") };
    int next = 0;
    double gapSeconds = 0;
    for (auto _ : state) {
        run(rig.manager->startRecording());
        // Changes in the first 3 s of a recording are ignored.
        const QDeadlineTimer settle(3500);
        while (!settle.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        rig.current->maxGapNs.store(0);
        rig.current->measuring.store(true);
        daemon.pactl({ QStringLiteral("set-default-sink"), sinks[next++ % 2] });
        waitFor([&] { return rig.manager->isDeviceStabilizationPending(); });
        waitFor([&] { return !rig.manager->isDeviceStabilizationPending() && rig.manager->isCapturing(); });
        const long long blocks = rig.current->systemBlocks.load();
        waitFor([&] { return rig.current->systemBlocks.load() > blocks; });
        rig.current->measuring.store(false);
        const double gap = double(rig.current->maxGapNs.load()) / 1e9;
        gapSeconds += gap;
        state.SetIterationTime(gap);
        run(rig.manager->stopAndConvertToM4A());
    }
    state.counters["gap_s"] = gapSeconds / double(state.iterations());
}
BENCHMARK(BM_DeviceSwitchGap)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_RebuildLeaks(benchmark::State& state)
{
    test::PulseDaemon daemon;
    if (!bench::soundServerStarted(state, daemon))
        return;
    PulseAudioSystem audio;
    test::FakeClock clock;
    Rig rig(audio, &clock);
    run(rig.manager->startRecording());
    const auto clients = [&] {
        return lineCount(daemon.pactl({ QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("clients") }));
    };
    const auto streams = [&] {
        return lineCount(
            daemon.pactl({ QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs") }));
    };
    const int clientsBefore = clients();
    const int streamsBefore = streams();
    const int fdsBefore = descriptorCount();
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) {
            bool done = false;
            auto rebuild = [&]() -> QCoro::Task<> {
                auto rebuilding = rig.manager->recreateSystemTap();
                co_await rebuilding;
                done = true;
            }();
            while (!done) {
                waitFor([&] { return rig.manager->backgroundWorkCount() == 0; });
                QCoreApplication::processEvents();
                clock.advance(100);
            }
        }
    }
    // Released connections close on their own threads.
    waitFor([&] { return clients() <= clientsBefore; });
    state.counters["clients_delta"] = clients() - clientsBefore;
    state.counters["streams_delta"] = streams() - streamsBefore;
    state.counters["fds_delta"] = descriptorCount() - fdsBefore;
    state.counters["capturing"] = rig.manager->isCapturing() ? 1 : 0;
    run(rig.manager->stopAndConvertToM4A());
}
BENCHMARK(BM_RebuildLeaks)->Unit(benchmark::kMillisecond)->Iterations(1);

// CPU time in nanoseconds of this process's threads whose name starts with
// `prefix`, from the scheduler's own accounting (clock ticks are 10 ms, too
// coarse for a few milliseconds a second).
long long threadCPUNanoseconds(const QByteArray& prefix)
{
    long long total = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        QFile schedstat(tasks.filePath(tid + QStringLiteral("/schedstat")));
        if (!comm.open(QIODevice::ReadOnly) || !schedstat.open(QIODevice::ReadOnly))
            continue;
        if (!comm.readAll().trimmed().startsWith(prefix))
            continue;
        total += schedstat.readAll().split(' ').value(0).toLongLong();
    }
    return total;
}

// Lets the main thread sleep in its event loop for `ms`.
void idleFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void BM_CaptureStreamsCPU(benchmark::State& state)
{
    test::PulseDaemon daemon;
    if (!bench::soundServerStarted(state, daemon))
        return;
    PulseAudioSystem audio;
    Rig rig(audio);
    double systemPercent = 0;
    double micPercent = 0;
    for (auto _ : state) {
        run(rig.manager->startRecording());
        waitFor([&] { return rig.current->systemBlocks.load() > 0 && rig.current->micBlocks.load() > 0; });
        // The streams' threads are named by their first block.
        const long long systemBefore = threadCPUNanoseconds("cv.audio.ioProc");
        const long long micBefore = threadCPUNanoseconds("cv.audio.micTap");
        const auto start = std::chrono::steady_clock::now();
        idleFor(3000);
        const double wallNs = double(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
        systemPercent += 100.0 * double(threadCPUNanoseconds("cv.audio.ioProc") - systemBefore) / wallNs;
        micPercent += 100.0 * double(threadCPUNanoseconds("cv.audio.micTap") - micBefore) / wallNs;
        run(rig.manager->stopAndConvertToM4A());
    }
    const double n = double(state.iterations());
    state.counters["system_percent"] = systemPercent / n;
    state.counters["mic_percent"] = micPercent / n;
    state.counters["core_percent"] = (systemPercent + micPercent) / n;
}
BENCHMARK(BM_CaptureStreamsCPU)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    return corvane::bench::runQuietBenchmarks(argc, argv);
}
