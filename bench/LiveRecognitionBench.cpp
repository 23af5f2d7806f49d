// The speech model alone, without the sound server: the five LibriVox clips
// of pocketsphinx-testdata recognised from the whole utterance and while
// they arrive (fed from another thread at four times their pace), with the
// word error rate of each way and the time left after the last sample.
#include "app/transcription/models/LiveRecognition.h"
#include "app/transcription/models/SpeechRecognizer.h"
#include "tests/support/PulseDaemon.h"

#include "bench/WordErrorRate.h"
#include "bench/SoundBench.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <qcoro/qcorotask.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <thread>

namespace {

using namespace corvane;

const QString kClipFolder = QStringLiteral("/usr/share/pocketsphinx/test/data/librivox/");
const QString kModelFolder = QStringLiteral("/usr/share/pocketsphinx/model/en-us");

struct Clip {
    QString name;
    QStringList reference;
    std::vector<qint16> samples;
};

// Reads the clips into memory ahead of any timing. A sample takes two bytes, so 32000 bytes of PCM
// become 16000 samples; memcpy moves them without reading the byte array through a qint16 pointer.
std::vector<Clip> clips()
{
    std::vector<Clip> out;
    for (const auto& [path, reference] : bench::librivoxClips(kClipFolder)) {
        const QByteArray pcm = test::PulseDaemon::wavSamples(path);
        std::vector<qint16> samples(size_t(pcm.size() / 2));
        std::memcpy(samples.data(), pcm.constData(), samples.size() * 2);
        out.push_back({ QFileInfo(path).completeBaseName(), reference, std::move(samples) });
    }
    return out;
}

// Feeds `samples` in 20 ms buffers, `speedup` times faster than spoken.
void feed(LiveRecognition& audio, const std::vector<qint16>& samples, int speedup)
{
    // 320 samples at the 16000 Hz given to append are 20 ms.
    constexpr size_t block = 320;
    std::vector<float> buffer(block);
    for (size_t at = 0; at < samples.size(); at += block) {
        // The last block may be short: 1000 samples go out as 320, 320, 320 and 40. The buffer
        // then still holds old samples behind the 40, and count keeps them out.
        const size_t count = std::min(block, samples.size() - at);
        // Dividing by 32768 maps the 16-bit range to -1.0 up to just below 1.0.
        for (size_t i = 0; i < count; ++i)
            buffer[i] = float(samples[at + i]) / 32768.0f;
        const float* plane = buffer.data();
        audio.append(&plane, 1, qsizetype(count), 16000.0);
        // With a speedup of 4 this waits at least 5 ms for each 20 ms of audio; the sleep can
        // overrun, so the real pace is a little slower.
        std::this_thread::sleep_for(std::chrono::microseconds(20000 / speedup));
    }
}

void BM_LiveAgainstWholeUtterance(benchmark::State& state)
{
    const std::vector<Clip> all = clips();
    if (all.empty() || !QFileInfo::exists(kModelFolder)) {
        state.SkipWithError("pocketsphinx-testdata or pocketsphinx-en-us is missing");
        return;
    }
    const bool live = state.range(0) != 0;
    // Loaded ahead of the timed loop, so the figures leave out the model's loading.
    std::shared_ptr<SpeechRecognizer> recognizer = QCoro::waitFor(SpeechRecognizer::load(kModelFolder));
    int errors = 0;
    int total = 0;
    std::vector<double> left;
    for (auto _ : state) {
        errors = total = 0;
        for (const Clip& clip : all) {
            QString text;
            if (live) {
                auto audio = std::make_shared<LiveRecognition>();
                // The thread borrows audio and clip by reference, so it has to be joined before
                // this block ends. It calls finish itself, which puts the end after its last
                // append.
                std::thread feeder([&] {
                    feed(*audio, clip.samples, 4);
                    audio->finish();
                });
                QElapsedTimer sinceEnd;
                QCoro::Task<std::optional<RecognitionResult>> recognizing = recognizer->transcribeLive(audio);
                feeder.join();
                // Started only once the feeder has delivered everything, so it measures just the
                // recognition still left to do.
                sinceEnd.start();
                const std::optional<RecognitionResult> result = QCoro::waitFor(std::move(recognizing));
                left.push_back(double(sinceEnd.nsecsElapsed()) / 1e6);
                // No result counts as empty text, so the clip's words stay in the total.
                text = result ? result->text : QString();
            } else {
                text = QCoro::waitFor(recognizer->transcribe(clip.samples)).text;
            }
            std::fprintf(stderr, "%s: %s\n", qPrintable(clip.name), qPrintable(text));
            errors += bench::edits(clip.reference, bench::words(text));
            total += int(clip.reference.size());
        }
    }
    std::sort(left.begin(), left.end());
    state.counters["wer_percent"] = 100.0 * errors / std::max(1, total);
    state.counters["errors"] = errors;
    state.counters["words"] = total;
    // Only the live way fills the list. Five clips give index 2, the third smallest of the sorted
    // times.
    if (!left.empty())
        state.counters["left_p50_ms"] = left[left.size() / 2];
}
BENCHMARK(BM_LiveAgainstWholeUtterance)->ArgName("live")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    return corvane::bench::runQuietBenchmarks(argc, argv);
}
