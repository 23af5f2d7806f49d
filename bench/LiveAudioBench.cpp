// The live audio path: one ring write from a capture callback (with the
// allocations it makes, which must be none), one 20 ms pump step of a mixed
// session fed by two 48 kHz stereo sources at real time, and the normalizer
// converting an hour of 48 kHz stereo to 16 kHz mono.
#include "realtime/audio/RealtimeAudioNormalizer.h"
#include "realtime/audio/RealtimeAudioSession.h"
#include "realtime/audio/RealtimeCaptureBuffer.h"
#include "tests/support/StandInStreamClient.h"
// After the headers that declare the C allocator it replaces.
#include "bench/CountingAllocator.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>

namespace {

using namespace corvane;

// Planar float stereo, the layout the recording writers hand over.
std::unique_ptr<PcmBuffer> liveAudioBenchTone(std::uint32_t frames, double rate = 48000)
{
    std::unique_ptr<PcmBuffer> buffer = PcmBuffer::make(PcmFormat::float32(rate, 2, true), frames);
    buffer->setFrameLength(frames);
    for (std::uint32_t c = 0; c < 2; ++c)
        for (std::uint32_t i = 0; i < frames; ++i)
            buffer->floatData(c)[i] = 0.3f * float(std::sin(2 * std::numbers::pi * (440.0 + c) * i / rate));
    return buffer;
}

void BM_RingWrite4096StereoFloat(benchmark::State& state)
{
    RealtimeCaptureBuffer ring(32, 8192, 2);
    const std::unique_ptr<PcmBuffer> buffer = liveAudioBenchTone(4096);
    tMallocs = 0;
    tNews = 0;
    long long writes = 0;
    for (auto _ : state) {
        tCounting = true;
        const bool stored = ring.write(*buffer, 1.0, double(writes) * 4096);
        tCounting = false;
        benchmark::DoNotOptimize(stored);
        ++writes;
        // The reader's side, kept out of the count.
        ring.ring().advance();
    }
    state.counters["allocs_per_write"] = double(tMallocs + tNews) / double(state.iterations());
    if (ring.status().incomplete)
        state.SkipWithError("a write was refused");
}
BENCHMARK(BM_RingWrite4096StereoFloat)->Unit(benchmark::kMicrosecond);

void BM_MixedPumpStepAtRealTime(benchmark::State& state)
{
    const std::unique_ptr<PcmBuffer> buffer = liveAudioBenchTone(480);
    const double origin = RealtimeCaptureBuffer::currentHostTime();
    double hostNow = origin;
    RealtimeAudioSession::Runtime runtime;
    runtime.ownThread = false;
    runtime.hostTime = [&hostNow] { return hostNow; };
    auto client = std::make_shared<test::StandInStreamClient>();
    auto session = std::make_shared<RealtimeAudioSession>(client, RealtimeAudioMode::mixed, origin, runtime);
    double sampleTime = 0;
    for (auto _ : state) {
        // 20 ms of capture from each source, as the sound server's 10 ms
        // periods deliver it, then the step that the pump runs every 20 ms.
        for (int period = 0; period < 2; ++period) {
            session->microphoneCapture().write(*buffer, std::nan(""), sampleTime);
            session->systemCapture()->write(*buffer, std::nan(""), sampleTime);
            sampleTime += 480;
        }
        hostNow += 0.02;
        QCoro::Task<bool> step = session->pumpOnce();
        if (!step.isReady())
            state.SkipWithError("the step did not finish at once");
    }
    if (session->microphoneCapture().status().incomplete || session->systemCapture()->status().incomplete
        || !client->calls->isEmpty())
        state.SkipWithError("audio was lost or the stream failed");
    // Seconds per step over the 20 ms a step stands for, in percent.
    state.counters["core_percent"] = benchmark::Counter(
        double(state.iterations()) / (100.0 / 0.02), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MixedPumpStepAtRealTime)->Unit(benchmark::kMillisecond)->Iterations(3000);

void BM_NormalizeOneHour48kStereo(benchmark::State& state)
{
    const std::unique_ptr<PcmBuffer> buffer = liveAudioBenchTone(4800);
    constexpr int kBuffers = 3600 * 10; // 100 ms each
    for (auto _ : state) {
        RealtimeAudioNormalizer normalizer(buffer->format());
        std::int64_t frames = 0;
        for (int i = 0; i < kBuffers; ++i)
            frames += std::int64_t(normalizer.process(*buffer).size());
        frames += std::int64_t(normalizer.finish().size());
        if (frames != 57600000)
            state.SkipWithError("wrong frame count");
    }
}
BENCHMARK(BM_NormalizeOneHour48kStereo)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
