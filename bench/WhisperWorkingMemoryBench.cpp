// The whisper engine's working memory over a file's windows (whisper-tiny
// from test-models/, 26 s windows of continuous speech, one after another
// on a thread of their own as a file's recognition runs them): the peak
// resident growth over the warm model while the first window is decoded and
// while all of them are, with a working state made for each window (`kept`
// 0) or one kept for all of them (1), and the time per window.
#include "app/transcription/models/Whisper.h"
#include "bench/ResidentMemory.h"
#include "platform/memory/FreedMemory.h"
#include "tests/support/ContinuousSpeech.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace {

using namespace corvane;

QString whisperModel() { return QStringLiteral(CORVANE_TEST_SPEECH_MODELS "/whisper-tiny"); }

constexpr int kWindows = 6;

void BM_FileWindowsWorkingMemory(benchmark::State& state)
{
    const bool kept = state.range(0) != 0;
    if (!test::ContinuousSpeech::available() || !QFileInfo::exists(Whisper::convertedFile(whisperModel()))) {
        state.SkipWithError("pocketsphinx-testdata or the whisper test model is missing");
        return;
    }
    const test::ContinuousSpeech speech = test::ContinuousSpeech::atLeast(26);
    const auto* samples = reinterpret_cast<const qint16*>(speech.pcm.constData());
    const std::vector<qint16> window(samples, samples + 26 * 16000);
    Whisper::Model* model = Whisper::load(whisperModel());
    const QString language = QStringLiteral("en-US");
    // The windows run on a thread of their own, whose heap arena keeps
    // what they free, as the recognizer's thread does. A recognition before
    // leaves the heap as a dictation or a file earlier would.
    const auto onTheirThread = [](const std::function<void()>& work) { std::thread(work).join(); };
    onTheirThread([&] { (void)Whisper::recognize(model, window, language, {}); });
    double firstMB = 0;
    double peakMB = 0;
    double msPerWindow = 0;
    for (auto _ : state) {
        FreedMemory::release("the benchmark's set-up");
        const bench::ResidentGrowth resident;
        std::atomic<int> windowsDone { 0 };
        std::atomic<bool> ended { false };
        // Sampled while the windows are decoded: a window's state may be let
        // go of before its recognition returns.
        std::thread sampler([&] {
            while (!ended.load()) {
                const double growth = resident.anonMB();
                peakMB = std::max(peakMB, growth);
                if (windowsDone.load() == 0)
                    firstMB = std::max(firstMB, growth);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        QElapsedTimer clock;
        clock.start();
        onTheirThread([&] {
            Whisper::keepWorkingState(model, kept);
            for (int i = 0; i < kWindows; ++i) {
                benchmark::DoNotOptimize(Whisper::recognize(model, window, language, {}));
                windowsDone.fetch_add(1);
            }
            Whisper::keepWorkingState(model, false);
        });
        msPerWindow = double(clock.elapsed()) / kWindows;
        ended.store(true);
        sampler.join();
    }
    Whisper::unload(model);
    state.counters["first_window_peak_growth_MB"] = firstMB;
    state.counters["peak_growth_MB"] = peakMB;
    state.counters["ms_per_window"] = msPerWindow;
}
BENCHMARK(BM_FileWindowsWorkingMemory)->ArgName("kept")->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
