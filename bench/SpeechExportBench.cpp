// Export of an hour-long 48 kHz stereo recording to the 16 kHz mono speech file.
#include "core/util/SpeechAudioExporter.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;

// Takes the low `bytes` bytes of `value`, lowest first, as RIFF stores its numbers: 48000 (0xBB80)
// in four bytes becomes 80 BB 00 00.
void appendLe(QByteArray& out, quint32 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xff));
}

// Speech-like material: a wandering pitch with harmonics and a noise floor,
// a ten-second block repeated, so the encoder has real work to do.
bool writeRecording(const QString& path, int minutes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const qint64 frames = qint64(minutes) * 60 * kRate;
    // Two bytes a sample: 60 minutes are 172,800,000 frames, so 691,200,000 bytes. The 32-bit size
    // field holds at most 372 whole minutes in this format.
    const quint32 dataBytes = quint32(frames * kChannels * 2);
    QByteArray header("RIFF");
    appendLe(header, 36 + dataBytes, 4);
    header += "WAVEfmt ";
    // The format chunk, whose field order and widths are fixed: its length 16, PCM as 1, channels,
    // rate, bytes per second (192,000), bytes per frame (4), bits per sample.
    for (auto [value, bytes] : { std::pair { 16u, 4 }, { 1u, 2 }, { quint32(kChannels), 2 }, { quint32(kRate), 4 },
             { quint32(kRate * kChannels * 2), 4 }, { quint32(kChannels * 2), 2 }, { 16u, 2 } })
        appendLe(header, value, bytes);
    header += "data";
    appendLe(header, dataBytes, 4);
    file.write(header);

    std::vector<qint16> block(size_t(10 * kRate * kChannels));
    quint32 seed = 7;
    double phase = 0;
    for (size_t frame = 0; frame < block.size() / kChannels; ++frame) {
        const double t = double(frame) / kRate;
        const double pitch = 140 + 40 * std::sin(2 * std::numbers::pi * 0.7 * t);
        // The phase is summed sample by sample because the pitch moves between 100 and 180 Hz;
        // multiplying the current pitch by `t` would distort the sweep.
        phase += 2 * std::numbers::pi * pitch / kRate;
        const double syllable = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 3.0 * t);
        double voice = 0;
        for (int h = 1; h <= 8; ++h)
            voice += std::sin(h * phase) / h;
        for (int c = 0; c < kChannels; ++c) {
            // Drawn once per channel, so left and right share the voice but differ in their noise,
            // which stays within 0.025 of zero. The fixed seed gives every run the same recording.
            seed = seed * 1664525u + 1013904223u;
            const double noise = (double(seed >> 8) / double(1 << 24) - 0.5) * 0.05;
            // The eight harmonics sum to less than 2.72, so the sample stays below 0.25 * 2.72 +
            // 0.025, about 0.71 of full scale, and cannot overflow 16 bits.
            block[frame * kChannels + size_t(c)] = qint16(std::lround((0.25 * syllable * voice + noise) * 32767));
        }
    }
    const qint64 blockBytes = qint64(block.size() * sizeof(qint16));
    for (qint64 written = 0; written < qint64(dataBytes); written += blockBytes) {
        // The last write is cut to what the header promised; whole minutes divide evenly, an hour
        // being 360 blocks of 1,920,000 bytes.
        const qint64 n = std::min(blockBytes, qint64(dataBytes) - written);
        if (file.write(reinterpret_cast<const char*>(block.data()), n) != n)
            return false;
    }
    return true;
}

void BM_ExportHourLongStereoWav(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("meeting.wav"));
    const QString destination = dir.filePath(QStringLiteral("speech.m4a"));
    if (!writeRecording(source, int(state.range(0)))) {
        state.SkipWithError("cannot write the source recording");
        return;
    }
    for (auto _ : state)
        corvane::SpeechAudioExporter::exportFileBlocking(source, destination);
    state.counters["output_kB"] = double(QFile(destination).size()) / 1000.0;
}

} // namespace

// The argument is the recording's length in minutes. Wall time is reported, so work done off the
// benchmark's thread counts too.
BENCHMARK(BM_ExportHourLongStereoWav)->Arg(60)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

BENCHMARK_MAIN();
