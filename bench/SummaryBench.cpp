// Summary generation: a stream of 5,000 chunks of 20 characters from a local
// server read into the streamed text, every event yielded and read by a
// consumer, from the start of the stream to its completion; and the
// summary-language menu built for a current value.
#include "app/ai/SummaryGenerationLogic.h"
#include "app/ai/SummaryLanguageMenu.h"
#include "app/diagnostics/DevLogService.h"
#include "app/server/AIService.h"
#include "bench/EventLoop.h"
#include "core/account/AuthClient.h"
#include "core/ai/CoreAIService.h"
#include "core/async/Clock.h"
#include "core/telemetry/AnalyticsService.h"
#include "core/telemetry/RemoteLogger.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>

#include <benchmark/benchmark.h>

#include <memory>

using namespace corvane;

namespace {

// Built on the first call and kept until exit. QCoreApplication keeps a reference to argc and uses
// argv for its whole life, so all three are static too; plain locals would dangle once this
// returns.
QCoreApplication& summaryBenchApp()
{
    static int argc = 1;
    static char arg0[] = "bench";
    static char* argv[] = { arg0, nullptr };
    static QCoreApplication app(argc, argv);
    return app;
}

// Frames one server-sent event: a "data: " line, then a blank line that ends it. The JSON is
// compact because a line break inside it would split the payload. For "chunk" and "aa" the line is
// data: {"data":{"content":"aa"},"type":"chunk"}, as QJsonObject keeps its keys sorted.
QByteArray summaryBenchEvent(const char* type, const QString& content)
{
    const QJsonObject event { { "type", type }, { "data", QJsonObject { { "content", content } } } };
    return "data: " + QJsonDocument(event).toJson(QJsonDocument::Compact) + "\n\n";
}

// The stream is taken by value, so the coroutine's frame owns it across suspensions. count and
// completed are the caller's locals and must outlive the task. The loop doesn't leave on
// completion; it ends when next() gives an empty result.
QCoro::Task<> summaryBenchRead(SummaryEventStream stream, qint64& count, bool& completed)
{
    while (const auto event = co_await stream.next()) {
        ++count;
        // The count is raised before the flag is set, so whoever sees completed also sees the
        // completing event counted.
        if (event->kind == SummaryStreamEvent::Kind::complete)
            completed = true;
    }
}

// Reports the iteration time from the start of the stream to the reader
// having taken the completion, and the streamed text's length.
void BM_Stream5000Chunks(benchmark::State& state)
{
    // Locals are destroyed in reverse order, so the home, the server and the network managers
    // outlast the services below that point at them or capture them by reference.
    test::TestHome home;
    test::FakeHttpServer server;
    QNetworkAccessManager network;
    QNetworkAccessManager streamNetwork;
    AuthClient::Options authOptions;
    authOptions.baseURL = [&] { return server.baseUrl().toString(); };
    authOptions.network = &network;
    AuthClient tokens(authOptions);
    CoreAIService::Options options;
    options.network = &network;
    options.streamNetwork = &streamNetwork;
    options.tokenHolder = &tokens;
    CoreAIService core(options);
    core.baseURLProvider = [&] { return server.baseUrl().toString(); };
    core.accessTokenProvider = [] { return std::optional<QString>(QStringLiteral("token")); };
    AIService ai(core);
    AnalyticsService analytics(false, {});
    UserDefaults defaults(QDir(home.path()).filePath(QStringLiteral("defaults.json")));
    DevLogService devLog(defaults, Clock::system());
    RemoteLogger::Options loggerOptions;
    loggerOptions.ownThread = false;
    loggerOptions.tokenProvider = [] { return std::optional<QString>(); };
    RemoteLogger logger(defaults, Bundle(), std::nullopt, loggerOptions);

    const QUuid noteId = QUuid::createUuid();
    // QUuid prints braces by default; they are left out so that the path registered on the server
    // has the bare id.
    const std::string notePath = "/notes/" + noteId.toString(QUuid::WithoutBraces).toStdString();
    std::vector<QByteArray> chunks;
    chunks.reserve(5001);
    // Chunk 0 is twenty "a", chunk 25 twenty "z", and chunk 26 starts at "a" again. Together they
    // make 5,000 x 20 = 100,000 characters, the text_length to expect when every chunk is
    // appended.
    for (int i = 0; i < 5000; ++i)
        chunks.push_back(summaryBenchEvent("chunk", QString(20, QChar(u'a' + i % 26))));
    chunks.push_back("data: {\"type\":\"done\",\"data\":{}}\n\n");
    // Each request copies the whole list into its response, so every iteration can be served the
    // same stream. The list is captured by reference and has to stay unchanged while the server
    // answers.
    server.on("GET", notePath + "/ai/summarize/stream", [&chunks](const test::FakeHttpServer::Request&) {
        test::FakeHttpServer::Response r;
        r.contentType = "text/event-stream";
        r.chunks = chunks;
        return r;
    });

    SummaryServices services;
    services.ai = &ai;
    services.analytics = &analytics;
    services.remoteLogger = &logger;
    services.devLog = &devLog;
    services.syncForAI
        = [](std::shared_ptr<Note>, ModelContext&, double, double) -> QCoro::Task<bool> { co_return true; };
    qint64 length = 0;
    for (auto _ : state) {
        // A new logic per iteration, so that neither text nor events carry over from the last one.
        SummaryGenerationLogic logic(services);
        qint64 count = 0;
        bool completed = false;
        // The reader is attached before streaming starts, so the first chunk already has a
        // consumer. A QCoro task runs at once up to its first suspension, here the wait in next().
        QCoro::Task<> reading = summaryBenchRead(logic.makeEventStream(), count, completed);
        logic.startStreaming(noteId, std::nullopt, [](const QString&) {});
        if (!bench::spinUntil([&] { return completed; }))
            state.SkipWithError("the stream did not complete");
        // 5,000 chunks and the one completing event. A lower count means the text may be whole
        // while the consumer missed some of its events.
        if (count != 5001)
            state.SkipWithError("events were lost");
        length = logic.streamingText().size();
        // Waiting for the stream task to wind down isn't part of the measurement, but it has to
        // happen before logic goes out of scope at the end of the iteration.
        state.PauseTiming();
        bench::spinUntil([&] { return !logic.isStreamTaskRunning(); });
        state.ResumeTiming();
    }
    state.counters["text_length"] = double(length);
}
// Wall-clock time, because much of the run is spent waiting on the socket, which CPU time would
// leave out.
BENCHMARK(BM_Stream5000Chunks)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The same 5,000 chunks already waiting in the stream: the logic's own share
// of the work, without the socket.
void BM_Consume5000BufferedChunks(benchmark::State& state)
{
    test::TestHome home;
    AnalyticsService analytics(false, {});
    UserDefaults defaults(QDir(home.path()).filePath(QStringLiteral("defaults.json")));
    DevLogService devLog(defaults, Clock::system());
    RemoteLogger::Options loggerOptions;
    loggerOptions.ownThread = false;
    loggerOptions.tokenProvider = [] { return std::optional<QString>(); };
    RemoteLogger logger(defaults, Bundle(), std::nullopt, loggerOptions);
    AuthClient::Options authOptions;
    authOptions.baseURL = [] { return QStringLiteral("http://127.0.0.1:9"); };
    AuthClient tokens(authOptions);
    CoreAIService::Options options;
    options.tokenHolder = &tokens;
    CoreAIService core(options);
    AIService ai(core);

    SummaryServices services;
    services.ai = &ai;
    services.analytics = &analytics;
    services.remoteLogger = &logger;
    services.devLog = &devLog;
    services.syncForAI
        = [](std::shared_ptr<Note>, ModelContext&, double, double) -> QCoro::Task<bool> { co_return true; };
    for (auto _ : state) {
        // Filling the channel, building the logic and attaching the reader happen with the timer
        // stopped; the measured part begins at startStreaming.
        state.PauseTiming();
        auto channel = std::make_shared<AIStreamChannel>();
        for (int i = 0; i < 5000; ++i)
            channel->yield(AIStreamEvent::chunk(QString(20, QChar(u'a' + i % 26))));
        channel->yield(AIStreamEvent::done());
        channel->finish();
        // Set before the logic is built from services, and again in every iteration, since the
        // previous channel has already been drained. The lambda holds the channel by shared
        // pointer, so it stays alive for as long as the lambda does.
        services.streamSummary
            = [channel](const QUuid&, const std::optional<QString>&) { return AIEventStream(channel); };
        auto logic = std::make_unique<SummaryGenerationLogic>(services);
        qint64 count = 0;
        bool completed = false;
        QCoro::Task<> reading = summaryBenchRead(logic->makeEventStream(), count, completed);
        state.ResumeTiming();
        logic->startStreaming(QUuid::createUuid(), std::nullopt, [](const QString&) {});
        if (!bench::spinUntil([&] { return completed; }))
            state.SkipWithError("the stream did not complete");
        if (count != 5001)
            state.SkipWithError("events were lost");
    }
}
BENCHMARK(BM_Consume5000BufferedChunks)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_BuildLanguageMenu(benchmark::State& state)
{
    const TranscriptionLanguageCatalog& catalog = TranscriptionLanguageCatalog::shared();
    // One build ahead of the loop, so that work done only on first use doesn't land in the first
    // measured iteration.
    buildLanguageMenu(SpeechLanguage::automatic, catalog);
    const SpeechLanguage choices[] = { SpeechLanguage::automatic, SpeechLanguage::german, SpeechLanguage::welsh };
    int i = 0;
    for (auto _ : state) {
        // The index runs 0, 1, 2, 0 and so on, so automatic, German and Welsh take turns as the
        // current value. DoNotOptimize keeps the compiler from dropping a menu that nothing reads.
        SummaryLanguageMenu menu = buildLanguageMenu(choices[i++ % 3], catalog);
        benchmark::DoNotOptimize(menu);
    }
}
BENCHMARK(BM_BuildLanguageMenu)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Info and debug output is turned off for all categories, so that writing log lines doesn't
    // add to the times; warnings still appear.
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false\n*.debug=false"));
    summaryBenchApp();
    // Initialize takes the flags it knows out of argv and lowers argc; whatever is left over is
    // reported as unrecognized and ends the program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
