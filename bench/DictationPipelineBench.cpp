// On-device dictation through real parts (a private sound server's pipe
// microphone, the recorder, AAC, pocketsphinx, the rules): the time from
// the stop to the text at the inserter, the CPU used for capture and
// recognition against the audio's length, and the word error rate of the
// five LibriVox clips of pocketsphinx-testdata. The argument `live` 1
// recognises the words while they are spoken, 0 only from the recorded file
// after the stop (as before).
#include "tests/app/dictation/RealDictationPipeline.h"
#include "tests/support/TestHome.h"

#include "bench/WordErrorRate.h"

#include "app/transcription/models/SpeechModelCatalog.h"
#include "app/transcription/models/WhisperModelFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QScopeGuard>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

namespace {

using namespace corvane;
using corvane::test::PulseDaemon;
using corvane::test::RealDictationPipeline;

const QString kFolder = QStringLiteral("/usr/share/pocketsphinx/test/data/librivox/");

using bench::edits;
using bench::words;

bool available(benchmark::State& state, const PulseDaemon& daemon)
{
    if (!daemon.skipReason().isEmpty()) {
        state.SkipWithError(qPrintable(daemon.skipReason()));
        return false;
    }
    if (!QFileInfo::exists(kFolder) || !QFileInfo::exists(RealDictationPipeline::modelFolder)) {
        state.SkipWithError("pocketsphinx-testdata or pocketsphinx-en-us is missing");
        return false;
    }
    return true;
}

// Clip 0890 (5.3 s): the first dictation after the model load apart, then
// the median of the following ones.
void BM_StopToTextOnDevice(benchmark::State& state)
{
    test::TestHome home;
    PulseDaemon daemon;
    if (!available(state, daemon))
        return;
    RealDictationPipeline pipeline(home.path(), state.range(0) != 0);
    pipeline.loadModel();
    const QByteArray clip
        = PulseDaemon::wavSamples(kFolder + QStringLiteral("sense_and_sensibility_01_austen_64kb-0890.wav"));
    std::vector<double> warm;
    double cold = -1;
    double cpu = 0;
    double audio = 0;
    for (auto _ : state) {
        const RealDictationPipeline::Run run = pipeline.dictate(daemon, clip);
        if (!run.text) {
            state.SkipWithError("no text reached the inserter");
            return;
        }
        if (cold < 0)
            cold = run.releaseToTextMs;
        else
            warm.push_back(run.releaseToTextMs);
        cpu += run.cpuSeconds;
        audio += run.audioSeconds;
        state.SetIterationTime(run.releaseToTextMs / 1000.0);
    }
    std::sort(warm.begin(), warm.end());
    state.counters["cold_ms"] = cold;
    state.counters["p50_ms"] = warm.empty() ? cold : warm[warm.size() / 2];
    state.counters["cpu_per_audio_second"] = audio > 0 ? cpu / audio : 0;
}
BENCHMARK(BM_StopToTextOnDevice)
    ->ArgName("live")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);

// An utterance of at least `seconds`: the clips in turn, a quarter second apart.
QByteArray utterance(double seconds)
{
    static const char* const ids[] = { "0930", "0890", "0870", "0920", "0880" };
    QByteArray pcm;
    for (int i = 0; double(pcm.size()) / 2 / PulseDaemon::kRate < seconds; ++i) {
        if (!pcm.isEmpty())
            pcm.append(QByteArray(PulseDaemon::kRate / 2, '\0'));
        pcm.append(PulseDaemon::wavSamples(
            kFolder + QStringLiteral("sense_and_sensibility_01_austen_64kb-%1.wav").arg(QLatin1String(ids[i % 5]))));
    }
    return pcm;
}

// Release to text over utterances of 3 to 30 seconds, each length twice,
// after one dictation that warms the recognizer: the median and the 95th
// percentile, the slowest per length, and the CPU per second of audio.
void BM_ReleaseToTextByLength(benchmark::State& state)
{
    test::TestHome home;
    PulseDaemon daemon;
    if (!available(state, daemon))
        return;
    RealDictationPipeline pipeline(home.path(), state.range(0) != 0);
    pipeline.loadModel();
    const double lengths[] = { 3, 5, 7, 12, 20, 25, 29 };
    std::vector<double> all;
    std::map<int, double> slowest;
    double cpu = 0;
    double audio = 0;
    for (auto _ : state) {
        (void)pipeline.dictate(daemon, utterance(3));
        for (double length : lengths) {
            const QByteArray pcm = utterance(length);
            for (int round = 0; round < 2; ++round) {
                const RealDictationPipeline::Run run = pipeline.dictate(daemon, pcm, 60000);
                if (!run.text) {
                    state.SkipWithError("no text reached the inserter");
                    return;
                }
                all.push_back(run.releaseToTextMs);
                slowest[int(length)] = std::max(slowest[int(length)], run.releaseToTextMs);
                cpu += run.cpuSeconds;
                audio += run.audioSeconds;
            }
        }
    }
    std::sort(all.begin(), all.end());
    state.counters["p50_ms"] = all[all.size() / 2];
    state.counters["p95_ms"] = all[std::min(all.size() - 1, size_t(std::ceil(0.95 * double(all.size()))) - 1)];
    for (const auto& [length, ms] : slowest)
        state.counters["max_ms_" + std::to_string(length) + "s"] = ms;
    state.counters["cpu_per_audio_second"] = audio > 0 ? cpu / audio : 0;
}
BENCHMARK(BM_ReleaseToTextByLength)->ArgName("live")->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);

// The five clips through the whole pipeline; each hypothesis is printed.
void BM_PipelineWordErrorRate(benchmark::State& state)
{
    test::TestHome home;
    PulseDaemon daemon;
    if (!available(state, daemon))
        return;
    RealDictationPipeline pipeline(home.path(), state.range(0) != 0);
    pipeline.loadModel();
    const QList<std::pair<QString, QStringList>> clips = bench::librivoxClips(kFolder);
    int errors = 0;
    int total = 0;
    for (auto _ : state) {
        errors = total = 0;
        for (const auto& [path, reference] : clips) {
            const RealDictationPipeline::Run run = pipeline.dictate(daemon, PulseDaemon::wavSamples(path));
            const QString hypothesis = run.text.value_or(QString());
            std::fprintf(stderr, "%s: %s\n", qPrintable(QFileInfo(path).baseName()), qPrintable(hypothesis));
            errors += edits(reference, words(hypothesis));
            total += int(reference.size());
        }
    }
    state.counters["wer_percent"] = 100.0 * errors / std::max(1, total);
    state.counters["errors"] = errors;
    state.counters["words"] = total;
}
BENCHMARK(BM_PipelineWordErrorRate)->ArgName("live")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// The five clips dictated through the whole pipeline on each engine, side by
// side: engine 0 pocketsphinx (live), 1 whisper-tiny, 2 whisper-base, 3
// whisper-base.en, 4 whisper-small (from test-models/ in the build folder,
// as corvane_test_speech_model_fetch leaves them); `weights` the converted
// file's format (0 f16, 1 q8_0, 2 q5_1; converted again when it changes);
// `live` 1 decodes while the clip is spoken, 0 only the recorded file after
// the stop. Word error rate, and the time from the stop to the text for the
// slowest clip and for each. Run with --benchmark_repetitions=3 under
// `taskset -c 0,1`.
void BM_DictationByEngine(benchmark::State& state)
{
    test::TestHome home;
    PulseDaemon daemon;
    if (!available(state, daemon))
        return;
    static const char* const models[] = { "", "whisper-tiny", "whisper-base", "whisper-base.en", "whisper-small" };
    static const qint32 formats[] = { WhisperModelFile::kFormatF16, WhisperModelFile::kFormatQ8_0,
        WhisperModelFile::kFormatQ5_1 };
    const int64_t engine = state.range(0);
    const QString name = QLatin1String(models[engine]);
    const QString model = engine == 0 ? QString() : QStringLiteral(CORVANE_TEST_SPEECH_MODELS "/") + name;
    if (!model.isEmpty() && !QFileInfo::exists(model + QStringLiteral("/model.safetensors"))
        && !QFileInfo::exists(model + QStringLiteral("/ggml-model.bin"))) {
        state.SkipWithError("the whisper model is not in test-models/");
        return;
    }
    if (engine != 0) {
        SpeechModelRepositoryInfo info = *SpeechModelCatalog::whisperInfo(name);
        info.convertedFormat = formats[state.range(1)];
        SpeechModelCatalog::setWhisperRepositoryForTesting(info);
    }
    const auto restore = qScopeGuard([] { SpeechModelCatalog::setWhisperRepositoryForTesting(std::nullopt); });
    RealDictationPipeline pipeline(home.path(), state.range(2) != 0 || engine == 0, model);
    pipeline.loadModel();
    const QList<std::pair<QString, QStringList>> clips = bench::librivoxClips(kFolder);
    int errors = 0;
    int total = 0;
    double slowest = 0;
    std::map<std::string, double> perClip;
    for (auto _ : state) {
        // One dictation first: the model's first run pays for its warm-up.
        (void)pipeline.dictate(daemon, PulseDaemon::wavSamples(clips.front().first));
        errors = total = 0;
        slowest = 0;
        for (const auto& [path, reference] : clips) {
            const RealDictationPipeline::Run run = pipeline.dictate(daemon, PulseDaemon::wavSamples(path));
            const QString hypothesis = run.text.value_or(QString());
            std::fprintf(stderr, "engine %d/%d/%d %s (%.0f ms): %s\n", int(engine), int(state.range(1)),
                int(state.range(2)), qPrintable(QFileInfo(path).baseName()), run.releaseToTextMs,
                qPrintable(hypothesis));
            errors += edits(reference, words(hypothesis));
            total += int(reference.size());
            slowest = std::max(slowest, run.releaseToTextMs);
            perClip["ms_" + QFileInfo(path).baseName().right(4).toStdString()] = run.releaseToTextMs;
            // The CPU the dictation took, which a crowded machine changes
            // less than the time it waited.
            perClip["cpu_ms_" + QFileInfo(path).baseName().right(4).toStdString()] = run.cpuSeconds * 1000;
        }
    }
    state.counters["wer_percent"] = 100.0 * errors / std::max(1, total);
    state.counters["max_release_ms"] = slowest;
    for (const auto& [clip, ms] : perClip)
        state.counters[clip] = ms;
}
BENCHMARK(BM_DictationByEngine)
    ->ArgNames({ "engine", "weights", "live" })
    ->Args({ 0, 0, 1 })
    ->ArgsProduct({ { 1, 2, 3, 4 }, { 0, 1, 2 }, { 1, 0 } })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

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
