// The dictation capture thread's work for one 4096-frame buffer at 48 kHz:
// spreading the server's interleaved samples, the two level measures and the
// AAC encode and write into the growing M4A file. At 48 kHz a recording
// hands over 11.7 such buffers a second, so the share of one core is the
// time per buffer times 11.7 per second.
#include "app/audio/MicrophoneAudioFile.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr int kFrames = 4096;

void captureBuffer(benchmark::State& state)
{
    const corvane::AudioStreamFormat format { 48000, int(state.range(0)) };
    QTemporaryDir dir;
    corvane::MicrophoneAudioFile file(dir.filePath(QStringLiteral("bench.m4a")), format);
    corvane::AudioPCMBuffer buffer(format, kFrames);
    // Speech-like: a wandering tone with a noise floor.
    std::vector<float> interleaved(size_t(kFrames) * size_t(format.channelCount));
    for (size_t i = 0; i < interleaved.size(); ++i)
        interleaved[i] = 0.3f * float(std::sin(2 * std::numbers::pi * 180.0 * double(i) / 48000.0))
            + 0.01f * float((i * 7919) % 101) / 101.0f;
    float peak = 0;
    for (auto _ : state) {
        buffer.loadInterleaved(interleaved.data(), kFrames);
        peak = std::max(peak, corvane::leadingRMS(buffer.channel(0), kFrames));
        peak = std::max(peak, corvane::leadingRMS(buffer.channel(0), kFrames));
        file.write(buffer);
    }
    benchmark::DoNotOptimize(peak);
    file.finish();
}

} // namespace

BENCHMARK(captureBuffer)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
