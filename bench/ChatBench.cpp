// The AI chat on real WebEngine pages, offscreen: a chat bridge from nothing
// to a ready page (the first one of the process, with the profile and the
// web engine cold, then with them warm), a streamed answer piece from its
// arrival over a real event stream from a local server to its appendChunk
// having run in the page, 500 messages through loadMessages until the page
// has laid them out, and the task-list parser over 10,000 notes of 2 KB.
#include "app/ai/ChatBridge.h"
#include "app/ai/ChatViewModel.h"
#include "app/ai/TaskMarkdownParser.h"
#include "app/diagnostics/DevLogService.h"
#include "bench/EventLoop.h"
#include "bench/OffscreenApp.h"
#include "core/account/AuthClient.h"
#include "core/ai/CoreAIService.h"
#include "core/async/Clock.h"
#include "core/model/Note.h"
#include "core/telemetry/AnalyticsService.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/TestHome.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <numeric>

using namespace corvane;

namespace {

void chatBenchSetUp()
{
    bench::prepareWebEngine();
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false\n*.debug=false"));
    bench::offscreenApp();
}

// Waits until every call handed to the page before has run.
bool settle(QWebEngineView* view, int timeoutMs = 30000)
{
    bool done = false;
    view->page()->runJavaScript(QStringLiteral("document.body.offsetHeight"), [&done](const QVariant&) { done = true; });
    return bench::spinUntil([&] { return done; }, timeoutMs);
}

// On screen, as the chat is when it is used: a hidden page's renderer runs
// at background priority.
void showChatView(QWebEngineView* view)
{
    view->resize(480, 720);
    view->show();
}

std::unique_ptr<ChatBridge> readyBridge()
{
    auto bridge = std::make_unique<ChatBridge>();
    showChatView(bridge->makeWebView());
    bench::spinUntil([&] { return bridge->isReady(); });
    return bridge;
}

void BM_ColdBridgeToReady(benchmark::State& state)
{
    for (auto _ : state) {
        ChatBridge bridge;
        showChatView(bridge.makeWebView());
        if (!bench::spinUntil([&] { return bridge.isReady(); }))
            state.SkipWithError("page never ready");
    }
}
BENCHMARK(BM_ColdBridgeToReady)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_WarmBridgeToReady(benchmark::State& state)
{
    // Another chat page stays open, as when a note's chat is opened again.
    auto other = readyBridge();
    for (auto _ : state) {
        ChatBridge bridge;
        showChatView(bridge.makeWebView());
        if (!bench::spinUntil([&] { return bridge.isReady(); }))
            state.SkipWithError("page never ready");
    }
}
BENCHMARK(BM_WarmBridgeToReady)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

QList<AIMessageResponse> conversation500()
{
    QList<AIMessageResponse> messages;
    const QDateTime start(QDate(2025, 3, 4), QTime(9, 0), Qt::UTC);
    for (int i = 0; i < 500; ++i) {
        const bool user = i % 2 == 0;
        messages << AIMessageResponse { QStringLiteral("m%1").arg(i), user ? "user" : "assistant",
            user ? QStringLiteral("What did we agree about item %1?").arg(i)
                 : QStringLiteral("We agreed to **ship** item %1 on *Friday*.\n\n- [ ] tell Ana\n- [x] book the room\n\n"
                                  "See [the plan](https://example.com/%1).")
                       .arg(i),
            start.addSecs(i * 30) };
    }
    return messages;
}

void BM_LoadMessages500Drawn(benchmark::State& state)
{
    auto bridge = readyBridge();
    const QList<AIMessageResponse> messages = conversation500();
    for (auto _ : state) {
        bridge->loadMessages(messages);
        if (!settle(bridge->webView()))
            state.SkipWithError("page did not answer");
    }
}
BENCHMARK(BM_LoadMessages500Drawn)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

QByteArray chatBenchEvent(const char* type, const QString& content)
{
    const QJsonObject event { { "type", type }, { "data", QJsonObject { { "content", content } } } };
    return "data: " + QJsonDocument(event).toJson(QJsonDocument::Compact) + "\n\n";
}

// One turn against a local server whose answer arrives in 60 pieces 15 ms
// apart; each piece is timed from its arrival in the chat to its
// appendChunk having run in the page. Reports the mean per piece (the
// iteration time) and the slowest ("max_ms").
void BM_StreamedChunkToPage(benchmark::State& state)
{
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
    CoreAIService ai(options);
    ai.baseURLProvider = [&] { return server.baseUrl().toString(); };
    ai.accessTokenProvider = [] { return std::optional<QString>(QStringLiteral("token")); };
    AnalyticsService analytics(false, {});
    DevLogService devLog(UserDefaults::standard(), Clock::system());

    auto note = std::make_shared<Note>(QStringLiteral("Bench"), QString(), std::nullopt, QString(), std::nullopt,
        std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_, Clock::system());
    note->setServerId(note->id());
    note->setSyncStatus(SyncStatus::synced);
    const std::string notePath = "/notes/" + note->id().toString(QUuid::WithoutBraces).toStdString();
    std::vector<QByteArray> chunks;
    for (int i = 0; i < 60; ++i)
        chunks.push_back(chatBenchEvent("chunk", QStringLiteral("Piece %1 of the **answer**, with a list:\n- item %1\n").arg(i)));
    chunks.push_back("data: {\"type\":\"done\",\"data\":{}}\n\n");
    server.on("POST", notePath + "/ai/chat", [](const test::FakeHttpServer::Request&) {
        return test::FakeHttpServer::Response::json(200, R"({"messageId":"M","conversationId":"C","jobId":"j","status":"s"})");
    });
    server.on("GET", notePath + "/ai/chat/C/M/stream", [&chunks](const test::FakeHttpServer::Request&) {
        test::FakeHttpServer::Response r;
        r.contentType = "text/event-stream";
        r.chunks = chunks;
        r.chunkDelayMs = 15;
        return r;
    });
    server.on("GET", notePath + "/ai/conversations", [](const test::FakeHttpServer::Request&) {
        return test::FakeHttpServer::Response::json(200, "[]");
    });

    auto bridge = readyBridge();
    ChatServices services;
    services.ai = &ai;
    services.analytics = &analytics;
    services.devLog = &devLog;
    ChatViewModel model(note, services);
    model.setBridge(bridge.get());

    std::vector<double> latencies;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&model, &ChatViewModel::streamingTextChanged, &model, [&] {
        if (model.streamingText().isEmpty())
            return;
        const qint64 arrived = clock.nsecsElapsed();
        bridge->webView()->page()->runJavaScript(QStringLiteral("1"), [&, arrived](const QVariant&) {
            latencies.push_back(double(clock.nsecsElapsed() - arrived) / 1e6);
        });
    });
    for (auto _ : state) {
        latencies.clear();
        model.send(QStringLiteral("Summarise the plan"), nullptr);
        if (!bench::spinUntil([&] { return !model.isGenerating() && latencies.size() >= 60; }))
            state.SkipWithError("the answer did not arrive");
        const double mean = std::accumulate(latencies.begin(), latencies.end(), 0.0) / double(latencies.size());
        state.SetIterationTime(mean / 1000);
        state.counters["max_ms"] = *std::max_element(latencies.begin(), latencies.end());
        model.startNewConversation();
    }
}
BENCHMARK(BM_StreamedChunkToPage)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// 10,000 notes of about 2 KB: prose, headings, bullets and a few tasks each.
const QList<QString>& tenThousandNotes()
{
    static const QList<QString> notes = [] {
        QList<QString> out;
        for (int n = 0; n < 10000; ++n) {
            QString text = QStringLiteral("# Weekly sync %1\n\n").arg(n);
            for (int i = 0; text.size() < 2048; ++i)
                text += QStringLiteral("We talked about the roadmap and the launch plan, item %1.\n"
                                       "- a plain bullet about the budget\n"
                                       "  - [ ] follow up with design on %1\n"
                                       "- [x] book the room for %1\n\n")
                            .arg(i);
            out << text;
        }
        return out;
    }();
    return notes;
}

void BM_ParseMarkdownTasks10kNotes(benchmark::State& state)
{
    const QList<QString>& notes = tenThousandNotes();
    qint64 tasks = 0;
    for (auto _ : state) {
        tasks = 0;
        for (const QString& note : notes)
            tasks += TaskMarkdownParser::parseMarkdownTasks(note).size();
        benchmark::DoNotOptimize(tasks);
    }
    state.counters["tasks"] = double(tasks);
}
BENCHMARK(BM_ParseMarkdownTasks10kNotes)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    chatBenchSetUp();
    return bench::runBenchmarks(argc, argv);
}
