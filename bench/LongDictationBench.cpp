// Long on-device dictations through real parts (a private sound server's
// pipe microphone, the recorder, the whisper model from the hub as the tests
// fetch it): the memory a ten-minute hands-free dictation takes while it
// runs, and how soon a short dictation's text comes while a ten-minute file
// is being transcribed beside it. Run the second on two cores
// (taskset -c 0,1), as a small laptop has.
#include "tests/app/dictation/RealDictationPipeline.h"
#include "tests/support/ContinuousSpeech.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestHome.h"

#include "bench/ResidentMemory.h"
#include "bench/SoundBench.h"
#include "platform/memory/FreedMemory.h"

#include <QFileInfo>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

namespace {

using namespace corvane;
using corvane::test::ContinuousSpeech;
using corvane::test::PulseDaemon;
using corvane::test::RealDictationPipeline;

QString whisperModel() { return QStringLiteral(CORVANE_TEST_SPEECH_MODELS "/whisper-tiny"); }

bool available(benchmark::State& state, const PulseDaemon& daemon)
{
    if (!bench::soundServerStarted(state, daemon))
        return false;
    if (!ContinuousSpeech::available() || !QFileInfo::exists(whisperModel() + QStringLiteral("/ggml-model.bin"))) {
        state.SkipWithError("pocketsphinx-testdata or the whisper test model is missing");
        return false;
    }
    return true;
}

// Past this much audio the live recognizer gives a dictation up (its limit
// and a margin).
constexpr int kLiveSeconds = 125;

// A dictation started, `speech` played into the microphone (at its speed
// while the live recognizer hears it, then at `pace` times), and stopped:
// the resident memory's growth over the start, its peak while the words
// came and while the file was recognised after the stop, and the time from
// the stop to the text.
void BM_TenMinuteHandsFreeDictationMemory(benchmark::State& state)
{
    test::TestHome home;
    PulseDaemon daemon;
    if (!available(state, daemon))
        return;
    const int pace = int(state.range(0));
    RealDictationPipeline pipeline(home.path(), true, whisperModel());
    if (!pipeline.loadModel()) {
        state.SkipWithError("the whisper model did not load");
        return;
    }
    // One short dictation first: what the engine and the recorder keep
    // between dictations is not this one's. It must have ended: one still
    // recording would take the long speech as its own, and its engine's
    // working state would count in the start.
    if (!pipeline.dictate(daemon, ContinuousSpeech::atLeast(3, 0, { "0880" }).pcm, 120000).text
        || pipeline.microphone().isRecording()) {
        state.SkipWithError("the first dictation gave no text");
        return;
    }
    const ContinuousSpeech speech = ContinuousSpeech::atLeast(600, 300);
    double peakMB = 0;
    double atStopMB = 0;
    double afterTextMB = 0;
    double stopToTextS = -1;
    bool typed = false;
    double heapPeakMB = 0;
    double decodePeakMB = 0;
    for (auto _ : state) {
        // What the set-up freed (the warm-up, the speech's making) is not
        // counted at the start: a later release of it would hide growth.
        FreedMemory::release("the benchmark's set-up");
        const bench::ResidentGrowth resident;
        const qint64 heapStart = bench::heapInUseKilobytes();
        const auto growth = [&resident] { return resident.anonMB(); };
        // What the program holds, apart from what the arenas keep of freed memory.
        const auto heapGrowth = [heapStart] { return double(bench::heapInUseKilobytes() - heapStart) / 1024.0; };
        // The live recognizer hears the first minutes as they are spoken
        // (fed faster, it lags and its queue holds what a dictation's would
        // not); past its limit the rest only goes to the file, `pace` times
        // faster.
        daemon.setPace(0, 1);
        pipeline.coordinator->startDictation(QStringLiteral("hotkey"));
        if (!RealDictationPipeline::waitFor([&] { return pipeline.microphone().isRecording(); }, 10000)) {
            state.SkipWithError("the dictation did not start");
            return;
        }
        daemon.play(0, speech.pcm);
        const QDeadlineTimer deadline(
            qint64((speech.seconds() - kLiveSeconds) * 1000 / pace) + (kLiveSeconds + 120) * 1000);
        QElapsedTimer told;
        told.start();
        while (daemon.pendingSeconds(0) > 0 && !deadline.hasExpired()) {
            RealDictationPipeline::waitFor([] { return false; }, 500);
            if (speech.seconds() - daemon.pendingSeconds(0) >= kLiveSeconds)
                daemon.setPace(0, pace);
            peakMB = std::max(peakMB, growth());
            heapPeakMB = std::max(heapPeakMB, heapGrowth());
            if (told.elapsed() >= 10000) {
                told.restart();
                std::fprintf(stderr, "%.0f s heard: %+.1f MB resident, %+.1f MB heap in use\n",
                    speech.seconds() - daemon.pendingSeconds(0), growth(), heapGrowth());
            }
        }
        RealDictationPipeline::waitFor([] { return false; }, 500);
        atStopMB = growth();
        peakMB = std::max(peakMB, atStopMB);
        QElapsedTimer stop;
        std::optional<QString> text;
        pipeline.inserter.onInsert = [&](const QString& t) { text = t; };
        stop.start();
        [[maybe_unused]] QCoro::Task<> stopping = pipeline.coordinator->stopDictation();
        // Past two minutes the recorded file is recognised after the stop:
        // minutes on a busy machine.
        const QDeadlineTimer decoded(600000);
        while (!text && !decoded.hasExpired()) {
            RealDictationPipeline::waitFor([&] { return text.has_value(); }, 500);
            decodePeakMB = std::max(decodePeakMB, growth());
        }
        pipeline.inserter.onInsert = nullptr;
        typed = text.has_value();
        stopToTextS = double(stop.elapsed()) / 1000.0;
        afterTextMB = growth();
        if (text)
            std::fprintf(
                stderr, "%.0f s of speech, word error rate %.2f\n", speech.seconds(), speech.wordErrorRate(*text));
    }
    daemon.setPace(0, 1);
    state.counters["typed"] = typed ? 1 : 0;
    state.counters["speech_s"] = speech.seconds();
    state.counters["peak_growth_MB"] = peakMB;
    state.counters["heap_peak_growth_MB"] = heapPeakMB;
    state.counters["growth_at_stop_MB"] = atStopMB;
    state.counters["peak_growth_after_stop_MB"] = decodePeakMB;
    state.counters["growth_after_text_MB"] = afterTextMB;
    state.counters["stop_to_text_s"] = typed ? stopToTextS : -1;
}
BENCHMARK(BM_TenMinuteHandsFreeDictationMemory)->ArgName("pace")->Arg(4)->Unit(benchmark::kSecond)->Iterations(1);

// A ten-minute file transcribed on the device (`file` 1; 0 measures the same
// dictations alone); once it is under way, a dictation of clip 0890 (5.3 s)
// five times, each released while the file goes on: the time from the
// release to the text, median and slowest, and how far the file got.
void BM_DictationDuringAFileTranscription(benchmark::State& state)
{
    test::TestHome home;
    PulseDaemon daemon;
    if (!available(state, daemon))
        return;
    const bool withFile = state.range(0) != 0;
    RealDictationPipeline pipeline(home.path(), true, whisperModel());
    if (!pipeline.loadModel()) {
        state.SkipWithError("the whisper model did not load");
        return;
    }
    const QByteArray clip = ContinuousSpeech::atLeast(5, 0, { "0890" }).pcm;
    (void)pipeline.dictate(daemon, clip);
    const QString file = home.path() + QStringLiteral("/reading.wav");
    if (withFile) {
        const ContinuousSpeech reading = ContinuousSpeech::atLeast(600, 1000);
        const auto* samples = reinterpret_cast<const qint16*>(reading.pcm.constData());
        test::writeWav(file, PulseDaemon::kRate, 1, reading.pcm.size() / 2,
            [samples](qint64 frame, int) { return double(samples[frame]) / 32768.0; });
    }
    std::vector<double> releaseToText;
    bool fileEnded = !withFile;
    bool fileStillGoing = true;
    auto progressed = std::make_shared<double>(0);
    for (auto _ : state) {
        CancellationToken token;
        std::optional<QCoro::Task<>> transcribing;
        if (withFile) {
            transcribing = [](QCoro::Task<LocalTranscriptionResult> task,
                               bool& ended) -> QCoro::Task<> {
                try {
                    co_await std::move(task);
                } catch (const std::exception&) {
                }
                ended = true;
            }(pipeline.speechService().transcribe(file, QStringLiteral("en-US"), false, {}, token,
                                                [progressed](double share) { *progressed = share; }),
                                                fileEnded);
            if (!RealDictationPipeline::waitFor([&] { return *progressed > 0; }, 300000)) {
                state.SkipWithError("the file's transcription did not start");
                return;
            }
        }
        for (int round = 0; round < 5; ++round) {
            const RealDictationPipeline::Run run = pipeline.dictate(daemon, clip, 60000);
            if (!run.text) {
                state.SkipWithError("no text reached the inserter");
                return;
            }
            releaseToText.push_back(run.releaseToTextMs);
            std::fprintf(stderr, "release to text %.0f ms, file at %.0f %%: %s\n", run.releaseToTextMs,
                *progressed * 100, qPrintable(*run.text));
        }
        fileStillGoing = !fileEnded;
        token.cancel();
        RealDictationPipeline::waitFor([&] { return fileEnded; }, 60000);
    }
    if (withFile && !fileStillGoing) {
        state.SkipWithError("the file ended before the dictations did");
        return;
    }
    std::sort(releaseToText.begin(), releaseToText.end());
    state.counters["p50_ms"] = releaseToText[releaseToText.size() / 2];
    state.counters["max_ms"] = releaseToText.back();
    state.counters["file_percent"] = *progressed * 100;
}
BENCHMARK(BM_DictationDuringAFileTranscription)
    ->ArgName("file")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    return corvane::bench::runQuietBenchmarks(argc, argv);
}
