// Finishing a meeting: a recording written by the capture writer, then
// mixed into one M4A file by the stitch alone and by the whole background
// conversion, with the resident memory the conversion adds.
#include "app/recording/ParallelRecordingManager.h"
#include "app/recording/TimelineAudioReader.h"
#include "bench/RecordingBench.h"
#include "bench/ResidentMemory.h"
#include "tests/support/ProcessCpuTime.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <future>

namespace {

using namespace corvane;

// Times one synthetic meeting through three stages: recording it into a temporary directory,
// mixing its segments by calling the stitch directly, and mixing the same segments again through
// the manager's background conversion. Wall and CPU time are taken around each stage by resetting
// one shared pair of start values, and the results come out as counters. The order matters,
// because the recording supplies the segments, times and URLs that the later stages read.
double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_FinishMeeting(benchmark::State& state)
{
    // At 100 buffers a second, 7200 means 720,000 buffers per source and five rotations, so six
    // segments each; 600 ends before the first rotation.
    const qint64 seconds = state.range(0);
    for (auto _ : state) {
        QTemporaryDir dir;
        // Locals are destroyed in reverse order, so the manager goes before the clock it was given
        // and before the directory is removed.
        bench::AudioTimeClock clock(QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC));
        ParallelRecordingManager manager(clock, {}, dir.path());

        auto started = std::chrono::steady_clock::now();
        double cpu = test::processCpuSeconds();
        const auto result = bench::recordMeeting(manager, clock, seconds);
        const double writeSeconds = since(started);
        const double writeCpu = test::processCpuSeconds() - cpu;
        cpu = test::processCpuSeconds();

        // The stitch alone, into a file of its own.
        started = std::chrono::steady_clock::now();
        {
            // The inner scope ends the readers before the time is taken, so their teardown counts
            // as stitching and what they hold is released before the memory baseline.
            constexpr double rate = 48000;
            TimelineAudioReader systemReader(
                result.systemSegments, manager.recordingStartTime(), manager.recordingStopTime(), rate);
            TimelineAudioReader micReader(
                result.micSegments, manager.recordingStartTime(), manager.recordingStopTime(), rate);
            ParallelRecordingManager::stitchAndMixStreaming(
                systemReader, &micReader, dir.filePath("stitch-only.m4a"), manager.sessionId());
        }
        const double stitchSeconds = since(started);
        const double stitchCpu = test::processCpuSeconds() - cpu;
        QFile::remove(dir.filePath("stitch-only.m4a"));

        // The whole background conversion, with the memory it adds.
        const qint64 before = bench::statusKilobytes("VmRSS:");
        // The high-water mark covers the whole life of the process, so without this reset the peak
        // could belong to the recording or the stitch.
        bench::resetPeakResidentMemory();
        started = std::chrono::steady_clock::now();
        cpu = test::processCpuSeconds();
        std::promise<ParallelRecordingManager::ConversionResult> done;
        manager.startBackgroundConversion(*result.systemURL, result.micURL, *result.targetMixedURL,
            result.systemSegments, result.micSegments,
            [&](const ParallelRecordingManager::ConversionResult& r) { done.set_value(r); });
        // Blocks without running an event loop, so the callback has to arrive on another thread.
        // Waiting here also keeps the promise, captured by reference, alive until it is set.
        const auto converted = done.get_future().get();
        const double conversionSeconds = since(started);
        const double conversionCpu = test::processCpuSeconds() - cpu;
        const qint64 peak = bench::statusKilobytes("VmHWM:");

        state.counters["system_segments"] = double(result.systemSegments.size());
        state.counters["mic_segments"] = double(result.micSegments.size());
        state.counters["write_s"] = writeSeconds;
        state.counters["stitch_s"] = stitchSeconds;
        state.counters["conversion_s"] = conversionSeconds;
        state.counters["write_cpu_s"] = writeCpu;
        state.counters["stitch_cpu_s"] = stitchCpu;
        state.counters["conversion_cpu_s"] = conversionCpu;
        state.counters["write_and_mix_realtime_x"] = double(seconds) / (writeSeconds + stitchSeconds);
        // Kilobytes to megabytes: 102400 before and 153600 at the peak give 50.
        state.counters["conversion_rss_over_mb"] = double(peak - before) / 1024.0;
        state.counters["conversion_peak_rss_mb"] = double(peak) / 1024.0;
        state.counters["succeeded"] = converted.kind == ParallelRecordingManager::ConversionResult::Kind::success;
    }
}

} // namespace

// Counters are assigned, not summed, so one pass per length keeps each row to a single recording.
BENCHMARK(BM_FinishMeeting)->Arg(600)->Arg(7200)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
