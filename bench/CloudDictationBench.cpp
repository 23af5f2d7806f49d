// The fidelity guard on a 300-word dictation, and the cloud route's own cost
// on a 5 s clip (upload preparation included) against an edge worker on
// 127.0.0.1 that answers at once.
#include "app/dictation/CloudDictationRoute.h"
#include "app/dictation/DictationFidelityGuard.h"
#include "bench/OffscreenApp.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/RunTask.h"

#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace corvane;

// Repeats 17 words in order and joins the tail on without a space: words(3, ".") gives "we meet
// at.". For 300 words that is 17 full rounds and 11 more words, ending in "report".
QString words(int count, const QString& tail)
{
    const QStringList vocabulary { "we", "meet", "at", "10", "on", "Monday", "and", "don't", "forget", "the", "report",
        "for", "Anna", "about", "3", "500", "items" };
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << vocabulary[i % vocabulary.size()];
    return out.join(u' ') + tail;
}

void BM_FidelityGuard300Words(benchmark::State& state)
{
    const QString raw = words(300, QString());
    // Differs from raw only in the final full stop, so the strings are not equal and a plain
    // comparison cannot settle the verdict.
    const QString candidate = words(300, QStringLiteral("."));
    for (auto _ : state) {
        const auto verdict = DictationFidelityGuard::evaluate(raw, candidate);
        benchmark::DoNotOptimize(verdict);
    }
}
BENCHMARK(BM_FidelityGuard300Words)->Unit(benchmark::kMicrosecond);

// Signed in, enhancement on: the edge answers; nothing else is asked.
struct SignedInOrigin final : DictationOrigin {
    // The other methods return empty results, so text taken from them would fail the benchmark's
    // check for the edge's answer.
    bool isAuthenticated() const override { return true; }
    QCoro::Task<TranscriptionResult> transcribe(QString, TranscriptionOptions, DictationCloudBudget::Deadline) override
    {
        co_return TranscriptionResult {};
    }
    QCoro::Task<std::optional<QString>> enhanceLocalText(
        QString, std::optional<QString>, std::optional<double>) override
    {
        co_return std::nullopt;
    }
    void saveDictationResult(
        QString, QString, std::optional<QString>, std::optional<double>, std::optional<QString>) override
    {
    }
};

void BM_CloudRouteOverFiveSecondClip(benchmark::State& state)
{
    // BENCHMARK_MAIN creates no Qt application, and the network manager and its event loop need
    // one.
    bench::offscreenApp();
    QTemporaryDir dir;
    // Qt takes its temporary folder from TMPDIR on Unix, so files made there during the run land
    // in dir and are removed with it.
    qputenv("TMPDIR", dir.path().toUtf8());
    const QString clip = dir.filePath(QStringLiteral("dictation_1.wav"));
    test::writeToneWav(clip, 48000, 1, 5.0, 440);
    test::FakeHttpServer edgeServer;
    edgeServer.on("POST", "/dictate", [](const auto&) {
        // The raw and enhanced texts differ, so the check in the loop can tell which of them the
        // route returned.
        return test::FakeHttpServer::Response::json(
            200, R"({"rawText":"hello there","enhancedText":"Hello there.","model":"m","whisperMs":1,"llmMs":1})");
    });
    QNetworkAccessManager network;
    EdgeEnhancementService::Options options;
    options.workerBaseURL = edgeServer.baseUrl().toString();
    options.accessToken = [] { return std::optional<QString>(QStringLiteral("jwt")); };
    // Holds network by reference; network is declared before edge and so outlives it.
    options.transport = [&network](HttpRequest request, CancellationToken cancellation) {
        return sendHttp(network, std::move(request), Clock::system(), cancellation);
    };
    EdgeEnhancementService edge(std::move(options));
    SignedInOrigin origin;
    CloudDictationRoute route({ &edge, &origin, nullptr });
    for (auto _ : state) {
        CloudDictationRoute::Inputs inputs;
        inputs.audioFile = clip;
        inputs.enhancementWanted = true;
        // Stated by hand and has to match the length of the clip written above.
        inputs.audioDuration = 5.0;
        const QString text = test::runTask(route.transcribeInCloud(inputs), 10000);
        if (text != QLatin1String("Hello there."))
            state.SkipWithError("unexpected text");
    }
    // Drops connections still kept open to the local server while both the manager and the server
    // exist.
    network.clearConnectionCache();
}
BENCHMARK(BM_CloudRouteOverFiveSecondClip)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

BENCHMARK_MAIN();
