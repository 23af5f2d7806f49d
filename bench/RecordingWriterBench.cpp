// The meeting capture's write path: the cost of one system buffer on the
// audio thread while both writers encode, and a two-hour meeting written
// through the manager with its rotations.
#include "app/recording/CompressedAudioWriter.h"
#include "app/recording/ParallelRecordingManager.h"
#include "bench/RecordingBench.h"
#include "core/async/Clock.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <new>
#include <numbers>
#include <thread>
#include <vector>

namespace {

// Allocations made by the measuring thread while it counts.
thread_local bool tCounting = false;
thread_local long long tAllocations = 0;

} // namespace

// Replaces the allocator for the whole program, but counts only on a thread that has set its own
// tCounting, so encoder threads add nothing. The standard array form forwards here and is counted
// too. A request for 0 bytes asks for 1, because malloc(0) may return null, which would be taken
// for exhausted memory.
void* operator new(std::size_t size)
{
    if (tCounting)
        ++tAllocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// Memory from the operator above comes from malloc, so both the plain and the sized form must hand
// it to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace corvane;

constexpr AudioStreamFormat kSystem { 48000, 2 };
constexpr AudioStreamFormat kMic { 48000, 1 };

// Writes the same signal to every channel. Time follows startFrame, so successive buffers join
// without a jump: frame 480 at 48 kHz starts at 0.01 s. The peak stays within 0.32, clear of
// clipping.
void fill(AudioPCMBuffer& buffer, qint64 startFrame)
{
    for (int c = 0; c < buffer.channelCount(); ++c) {
        float* out = buffer.channel(c);
        for (int i = 0; i < buffer.frameCapacity(); ++i) {
            const double t = double(startFrame + i) / buffer.format().sampleRate;
            out[i] = float(0.3 * std::sin(2 * std::numbers::pi * (180 + 60 * std::sin(t)) * t)
                + 0.02 * std::sin(2 * std::numbers::pi * 3100 * t));
        }
    }
    buffer.setFrameLength(buffer.frameCapacity());
}

using bench::wait;
using bench::waitForEncoder;

void BM_WriteSystemBuffer(benchmark::State& state)
{
    QTemporaryDir dir;
    ParallelRecordingManager manager(Clock::system(), {}, dir.path());
    manager.start(kSystem, kMic);
    AudioPCMBuffer system(kSystem, 480);
    AudioPCMBuffer mic(kMic, 480);
    std::vector<double> ns;
    ns.reserve(200000);
    qint64 frame = 0;
    long long allocations = 0;
    for (auto _ : state) {
        ns.clear();
        for (int i = 0; i < 20000; ++i) {
            fill(system, frame);
            fill(mic, frame);
            frame += 480;
            // Counting spans just the write and the clock reads; filling, the microphone write and
            // push_back fall outside it.
            tCounting = true;
            tAllocations = 0;
            const auto before = std::chrono::steady_clock::now();
            manager.writeSystemBuffer(system, NAN, NAN);
            const auto after = std::chrono::steady_clock::now();
            allocations += tAllocations;
            tCounting = false;
            manager.writeMicBuffer(mic, NAN, NAN);
            ns.push_back(double(std::chrono::duration_cast<std::chrono::nanoseconds>(after - before).count()));
            // 50 times real time: both encoders keep up, as they must at 1x.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    // With 20000 sorted samples the median is index 10000 and p999 is index 19980, which leaves 19
    // slower writes above it.
    std::sort(ns.begin(), ns.end());
    state.counters["median_us"] = ns[ns.size() / 2] / 1000.0;
    state.counters["p999_us"] = ns[size_t(double(ns.size()) * 0.999)] / 1000.0;
    state.counters["max_us"] = ns.back() / 1000.0;
    state.counters["allocations"] = double(allocations);
    const auto a = manager.systemWriter()->writeAccounting();
    state.counters["lost_frames"] = a ? double(a->lostFrames) : -1;
    wait(manager.finishQuick());
}

void BM_TwoHourMeeting(benchmark::State& state)
{
    const qint64 seconds = state.range(0);
    for (auto _ : state) {
        QTemporaryDir dir;
        ParallelRecordingManager manager(Clock::system(), {}, dir.path());
        manager.start(kSystem, kMic);
        AudioPCMBuffer system(kSystem, 480);
        AudioPCMBuffer mic(kMic, 480);
        fill(system, 0);
        fill(mic, 0);
        // A buffer of 480 frames lasts 10 ms, so 100 make a second and 7200 s takes 720000.
        // Counting from 1 puts each wait and rotation after a full period, not on the first
        // buffer.
        const qint64 buffers = seconds * 100;
        for (qint64 i = 1; i <= buffers; ++i) {
            manager.writeSystemBuffer(system, NAN, NAN);
            manager.writeMicBuffer(mic, NAN, NAN);
            if (i % 100 == 0) {
                // Nothing paces this loop, so once per second of audio it lets both encoders catch
                // up instead of running far ahead of them.
                waitForEncoder(manager.systemWriter());
                waitForEncoder(manager.micWriter());
            }
            // The rotation the 20-minute timer would run.
            if (i % (ParallelRecordingManager::rotationPeriodMs / 10) == 0)
                wait(manager.performCPUResetRotation());
        }
        const auto result = wait(manager.finishQuick());
        state.counters["system_segments"] = double(result.systemSegments.size());
        state.counters["mic_segments"] = double(result.micSegments.size());
        state.counters["stall_recoveries"]
            = double(manager.systemStallRecoveryCount() + manager.micStallRecoveryCount());
    }
    // The rate divides meeting seconds by wall time, as UseRealTime is set: 7200 s written in 60 s
    // reads 120.
    state.counters["realtime_x"] = benchmark::Counter(double(seconds), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_WriteSystemBuffer)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TwoHourMeeting)->Arg(600)->Arg(7200)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv)
{
    // Must exist before the benchmarks run, since they wait on asynchronous tasks that need Qt's
    // event loop.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
