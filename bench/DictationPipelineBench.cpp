// On-device dictation through real parts (a private sound server's pipe
// microphone, the recorder, AAC, pocketsphinx, the rules): the time from
// the stop to the text at the inserter, the CPU used for capture and
// recognition against the audio's length, and the word error rate of the
// five LibriVox clips of pocketsphinx-testdata, and what text enhancement
// adds when its servers cannot be reached. The argument `live` 1
// recognises the words while they are spoken, 0 only from the recorded file
// after the stop (as before).
#include "app/dictation/DictationEnhancement.h"
#include "app/dictation/DictationOrigin.h"
#include "app/dictation/DictationRoutes.h"
#include "app/dictation/EdgeEnhancementService.h"
#include "core/net/HttpCall.h"
#include "tests/app/dictation/RealDictationPipeline.h"
#include "tests/support/TestHome.h"

#include "bench/WordErrorRate.h"
#include "bench/SoundBench.h"

#include "app/transcription/models/SpeechModelCatalog.h"
#include "app/transcription/models/WhisperModelFile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>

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
    if (!bench::soundServerStarted(state, daemon))
        return false;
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

// The service's origin as far as an enhancement needs it: the request sent
// over the network to `base`, its failure passed on.
class NetworkOrigin final : public DictationOrigin {
public:
    explicit NetworkOrigin(QUrl base)
        : m_base(std::move(base))
    {
    }
    bool isAuthenticated() const override { return true; }
    QCoro::Task<TranscriptionResult> transcribe(QString, TranscriptionOptions, DictationCloudBudget::Deadline) override
    {
        throw std::runtime_error("not used");
    }
    QCoro::Task<std::optional<QString>> enhanceLocalText(
        QString text, std::optional<QString>, std::optional<double>) override
    {
        HttpRequest request;
        request.url = m_base.resolved(QUrl(QStringLiteral("/transcription/local")));
        request.method = "POST";
        request.headers = { { "Content-Type", "application/json" } };
        request.body = QJsonDocument(QJsonObject { { QStringLiteral("text"), text } }).toJson();
        QCoro::Task<HttpResponse> sending = sendHttp(m_network, std::move(request));
        const HttpResponse answer = co_await sending;
        const QJsonObject body = QJsonDocument::fromJson(answer.body).object();
        co_return body.value(QStringLiteral("enhancedText")).toString();
    }
    void saveDictationResult(
        QString, QString, std::optional<QString>, std::optional<double>, std::optional<QString>) override
    {
    }

private:
    QUrl m_base;
    QNetworkAccessManager m_network;
};

// The coordinator's enhancement seam over the real enhancement stage.
class StageEnhancer final : public DictationEnhancer {
public:
    explicit StageEnhancer(DictationEnhancement& enhancement)
        : m_enhancement(enhancement)
    {
    }
    QCoro::Task<Result> enhanceWithinBudget(
        DictationEnhancementRequest request, double budgetSeconds, CancellationToken cancellation) override
    {
        DictationEnhancement::Inputs inputs;
        inputs.rawText = request.rawText;
        inputs.annotatedText = request.annotatedText;
        inputs.language = request.language;
        inputs.audioDuration = request.audioDuration;
        QCoro::Task<DictationEnhancementBudget::Outcome> enhancing = m_enhancement.enhanceWithinBudget(
            std::move(inputs), std::move(cancellation), qint64(std::llround(budgetSeconds * 1000)));
        const DictationEnhancementBudget::Outcome outcome = co_await enhancing;
        Result result;
        if (outcome.timedOut)
            result.outcome = Outcome::timedOut;
        else
            result.text = outcome.text;
        co_return result;
    }

private:
    DictationEnhancement& m_enhancement;
};

// Release to text for clip 0890 with text enhancement on while its servers
// (the edge worker and the origin) cannot help, against enhancement off
// (`server` 0): 1, a local port that refuses the connection; 2, one that
// takes the request and never answers. The median and the slowest of five
// dictations after a first one; the raw text must reach the field.
void BM_ReleaseToTextWithUnreachableEnhancement(benchmark::State& state)
{
    test::TestHome home;
    PulseDaemon daemon;
    if (!available(state, daemon))
        return;
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost);
    const quint16 refusingPort = closed.serverPort();
    closed.close();
    QTcpServer silent;
    silent.listen(QHostAddress::LocalHost);
    std::vector<std::unique_ptr<QTcpSocket>> held;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = silent.nextPendingConnection())
            held.emplace_back(socket);
    });
    const int64_t server = state.range(0);
    const QUrl base(QStringLiteral("http://127.0.0.1:%1").arg(server == 1 ? refusingPort : silent.serverPort()));
    EdgeEnhancementService::Options options;
    options.workerBaseURL = base.toString();
    options.accessToken = [] { return std::optional<QString>(QStringLiteral("jwt")); };
    QNetworkAccessManager edgeNetwork;
    options.transport = [&edgeNetwork](HttpRequest request, CancellationToken cancellation) {
        return sendHttp(edgeNetwork, std::move(request), Clock::system(), cancellation);
    };
    EdgeEnhancementService edge(std::move(options));
    NetworkOrigin origin(base);
    DictationEnhancement enhancement({ &edge, &origin, &Clock::system() });
    StageEnhancer enhancer(enhancement);
    RealDictationPipeline pipeline(home.path(), true, {}, {}, nullptr, server == 0 ? nullptr : &enhancer);
    pipeline.loadModel();
    const QByteArray clip
        = PulseDaemon::wavSamples(kFolder + QStringLiteral("sense_and_sensibility_01_austen_64kb-0890.wav"));
    std::vector<double> times;
    for (auto _ : state) {
        (void)pipeline.dictate(daemon, clip);
        for (int i = 0; i < 5; ++i) {
            const RealDictationPipeline::Run run = pipeline.dictate(daemon, clip);
            if (!run.text || run.text->isEmpty()) {
                state.SkipWithError("no text reached the inserter");
                return;
            }
            times.push_back(run.releaseToTextMs);
        }
    }
    std::sort(times.begin(), times.end());
    state.counters["p50_ms"] = times[times.size() / 2];
    state.counters["max_ms"] = times.back();
    state.counters["budget_ms"] = double(DictationEnhancement::budgetMs);
}
BENCHMARK(BM_ReleaseToTextWithUnreachableEnhancement)
    ->ArgName("server")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    return corvane::bench::runQuietBenchmarks(argc, argv);
}
