// The chat surfaces offscreen on real WebEngine pages against a local
// server: the side panel from being shown to its page holding the newest
// conversation (the web engine warm, another chat page open); one frame of
// the floating chat's collapse and expand animation, with the requests and
// page loads it caused; and Return in the panel's field until the question
// has run in the page.
#include "app/ai/ChatBridge.h"
#include "app/ai/ChatViewModel.h"
#include "app/diagnostics/DevLogService.h"
#include "app/ui/chat/ChatPanelController.h"
#include "app/ui/chat/ChatPanelView.h"
#include "app/ui/chat/FloatingChatController.h"
#include "app/ui/chat/FloatingChatView.h"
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
#include <QKeyEvent>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

using namespace corvane;

namespace {

// Waits until every call handed to the page before has run.
bool pageSettled(ChatBridge& bridge, int timeoutMs = 30000)
{
    // The bridge has to be ready and its view made before the view is dereferenced below. Each of
    // the two waits gets the whole timeout, so a call can take up to twice timeoutMs.
    if (!bench::spinUntil([&] { return bridge.isReady() && bridge.webView(); }, timeoutMs))
        return false;
    bool done = false;
    // The value is ignored; only the callback's arrival counts. Unlike a read of offsetHeight,
    // this script forces no layout, so it shows that earlier scripts have run, not that their
    // result is laid out.
    bridge.webView()->page()->runJavaScript(QStringLiteral("1"), [&done](const QVariant&) { done = true; });
    return bench::spinUntil([&] { return done; }, timeoutMs);
}

// The AI endpoints of one note: two conversations, twenty messages in the
// newer one, and a turn that answers at once.
struct ChatServer {
    test::TestHome home;
    test::FakeHttpServer server;
    // Declared ahead of tokens and ai, which are given pointers to the two managers, so the
    // managers are built first and destroyed last.
    QNetworkAccessManager network;
    QNetworkAccessManager streamNetwork;
    std::unique_ptr<AuthClient> tokens;
    std::unique_ptr<CoreAIService> ai;
    AnalyticsService analytics { false, {} };
    DevLogService devLog { UserDefaults::standard(), Clock::system() };
    std::shared_ptr<Note> note;

    ChatServer()
    {
        AuthClient::Options authOptions;
        // The URL providers capture this and are asked later, so a ChatServer must stay at one
        // address for as long as its clients are used.
        authOptions.baseURL = [this] { return server.baseUrl().toString(); };
        authOptions.network = &network;
        tokens = std::make_unique<AuthClient>(authOptions);
        CoreAIService::Options options;
        options.network = &network;
        options.streamNetwork = &streamNetwork;
        options.tokenHolder = tokens.get();
        ai = std::make_unique<CoreAIService>(options);
        ai->baseURLProvider = [this] { return server.baseUrl().toString(); };
        ai->accessTokenProvider = [] { return std::optional<QString>(QStringLiteral("token")); };
        note = std::make_shared<Note>(QStringLiteral("Bench"), QString(), std::nullopt, QString(), std::nullopt,
            std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_, Clock::system());
        // With the server id equal to the local id, the paths below, built from id(), fit
        // whichever of the two a client puts in its URLs.
        note->setServerId(note->id());
        note->setSyncStatus(SyncStatus::synced);
        const std::string path = "/notes/" + note->id().toString(QUuid::WithoutBraces).toStdString();
        // The newer conversation comes second in the list, and only it has a messages route below,
        // so a panel gets its twenty messages by picking "new" and not simply the first entry.
        server.on("GET", path + "/ai/conversations", [](const test::FakeHttpServer::Request&) {
            return test::FakeHttpServer::Response::json(200,
                R"([{"id":"old","noteId":"n","title":"Budget","messageCount":2,"createdAt":"2025-03-01T09:00:00Z","updatedAt":"2025-03-01T09:00:00Z"},)"
                R"({"id":"new","noteId":"n","title":"Launch","messageCount":20,"createdAt":"2025-03-04T09:00:00Z","updatedAt":"2025-03-04T09:30:00Z"}])");
        });
        QByteArray messages = "[";
        // Roles alternate from the user, and the minute is padded to two digits to keep the
        // timestamps valid: i = 7 gives m7, assistant, 09:07. The last message, m19, is the
        // assistant's.
        for (int i = 0; i < 20; ++i) {
            if (i)
                messages += ',';
            messages += QStringLiteral(
                R"({"id":"m%1","role":"%2","content":"Message %1 about the **launch** plan.","createdAt":"2025-03-04T09:%3:00Z"})")
                            .arg(i)
                            .arg(i % 2 ? "assistant" : "user")
                            .arg(i, 2, 10, QLatin1Char('0'))
                            .toUtf8();
        }
        messages += ']';
        // The body is captured by value because the handler runs long after the constructor's
        // local has gone.
        server.on("GET", path + "/ai/conversations/new/messages", [messages](const test::FakeHttpServer::Request&) {
            return test::FakeHttpServer::Response::json(200, messages);
        });
        // The ids in this answer, "new" and "A", make up the path of the stream route below, so
        // the three have to be changed together.
        server.on("POST", path + "/ai/chat", [](const test::FakeHttpServer::Request&) {
            return test::FakeHttpServer::Response::json(
                200, R"({"messageId":"A","conversationId":"new","jobId":"j","status":"s"})");
        });
        server.on("GET", path + "/ai/chat/new/A/stream", [](const test::FakeHttpServer::Request&) {
            test::FakeHttpServer::Response r;
            r.contentType = "text/event-stream";
            r.chunks = { "data: {\"type\":\"chunk\",\"data\":{\"content\":\"Yes.\"}}\n\n",
                "data: {\"type\":\"done\",\"data\":{}}\n\n" };
            return r;
        });
    }

    // Hands out raw pointers into this object, which must therefore outlive every view built from
    // them. The sync callback does nothing, which keeps note syncing out of the measurements.
    ChatSurfaceServices services()
    {
        ChatSurfaceServices s;
        s.chat.ai = ai.get();
        s.chat.analytics = &analytics;
        s.chat.devLog = &devLog;
        s.isAuthenticated = [] { return true; };
        s.scheduleDebouncedSync = [](ModelContext&) {};
        return s;
    }
};

ChatServer& chatServer()
{
    // Made on first use, when main has already set up the application, and never deleted, so no
    // network object is torn down at exit after the application has gone.
    static ChatServer* instance = new ChatServer();
    return *instance;
}

std::unique_ptr<ChatPanelView> shownPanel()
{
    auto panel = std::make_unique<ChatPanelView>(
        chatServer().note, false, [] {}, [] {}, chatServer().services());
    panel->resize(320, 720);
    panel->show();
    return panel;
}

// Matches exactly the 20 messages that ChatServer serves, so it suits a freshly loaded panel and
// not one where a question has been added. The pending calls must be empty first: a call still
// queued in the bridge is not yet with the page, and the script in pageSettled would overtake it.
bool showsNewest(ChatPanelView& panel)
{
    ChatPanelController& c = panel.controller();
    if (!bench::spinUntil([&] {
            return c.viewModel().messages().size() == 20 && !c.viewModel().isLoadingConversations()
                && c.bridge().isReady() && c.bridge().pendingCalls().isEmpty();
        }))
        return false;
    return pageSettled(c.bridge());
}

void BM_SidePanelToNewestConversation(benchmark::State& state)
{
    // Warm: another chat page stays open, as when a second note's chat opens.
    auto other = shownPanel();
    // An error reported before the loop makes the loop run no iterations.
    if (!showsNewest(*other))
        state.SkipWithError("first panel never ready");
    for (auto _ : state) {
        // Built and destroyed inside the iteration, so the reported time also holds the panel's
        // teardown.
        auto panel = shownPanel();
        if (!showsNewest(*panel))
            state.SkipWithError("page never showed the newest conversation");
    }
}
// Wall time is used because the page is rendered in the web engine's own processes, whose work
// does not show in this process's CPU time.
BENCHMARK(BM_SidePanelToNewestConversation)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// A whole collapse and expand, each frame timed from the animation's step to
// the bubble drawn; reports the mean frame (the iteration time), the slowest
// ("max_ms"), and the requests and page loads the cycles made.
void BM_BubbleAnimationFrame(benchmark::State& state)
{
    bool expanded = true;
    // Stays null while the view is being constructed, so a setExpanded call from the constructor
    // changes only the flag.
    FloatingChatView* bubble = nullptr;
    FloatingChatController::Host host;
    host.isExpanded = [&] { return expanded; };
    host.setExpanded = [&](bool value, ChatAnimation) {
        expanded = value;
        if (bubble)
            bubble->expandedFlagChanged();
    };
    host.onFullScreen = [] {};
    // Owns the view as its parent. Being declared after expanded, bubble and host, it is destroyed
    // before them, so the state behind the callbacks outlives the view.
    QWidget window;
    window.resize(900, 800);
    auto* view = new FloatingChatView(chatServer().note, host, chatServer().services(), &window);
    bubble = view;
    window.show();
    // Keeps the surface's bottom edge at y = 708 whatever its height: h = 600 gives a top of 108.
    // The shadow margins are added outside that rectangle. Run again on each surfaceChanged.
    auto place = [&] {
        const int h = view->surfaceHeight();
        view->setGeometry(QRect(140, 800 - 92 - h, 620, h).marginsAdded(view->shadowMargins()));
    };
    QObject::connect(view, &FloatingChatView::surfaceChanged, view, place);
    place();
    if (!bench::spinUntil([&] { return !view->controller().viewModel().messages().isEmpty(); })
        || !pageSettled(view->controller().bridge()))
        state.SkipWithError("bubble never loaded");
    QWebEngineView* page = view->controller().bridge().webView();
    int loads = 0;
    QObject::connect(page, &QWebEngineView::loadStarted, page, [&] { ++loads; });
    // Taken once the first load has settled. The server is shared by the benchmarks and may have
    // counted earlier requests, so only the difference is reported.
    const size_t requests = chatServer().server.requestCount();
    std::vector<double> frames;
    QElapsedTimer clock;
    clock.start();
    for (auto _ : state) {
        frames.clear();
        for (bool target : { false, true }) {
            view->controller().collapse();
            if (target)
                host.setExpanded(true, ChatAnimation::spring);
            // Lets the view's own animation end, for at most 2 s, so that it does not move the
            // expansion between the steps set by hand. This wait is not part of any frame's time.
            bench::spinUntil([&] { return !view->isAnimating(); }, 2000);
            // The frames themselves, stepped through by hand.
            for (int i = 0; i <= 20; ++i) {
                const qint64 start = clock.nsecsElapsed();
                view->setExpansion(target ? i / 20.0 : 1 - i / 20.0);
                // repaint() paints before it returns, where update() would only schedule it, so
                // the drawing falls inside the timed span.
                view->repaint();
                frames.push_back(double(clock.nsecsElapsed() - start) / 1e6);
            }
        }
        double sum = 0;
        for (double f : frames)
            sum += f;
        // Frames are in milliseconds and the iteration time is in seconds.
        state.SetIterationTime(sum / double(frames.size()) / 1000);
        state.counters["max_ms"] = *std::max_element(frames.begin(), frames.end());
    }
    // Totals over all iterations, not a figure per cycle.
    state.counters["requests"] = double(chatServer().server.requestCount() - requests);
    state.counters["page_loads"] = loads;
}
BENCHMARK(BM_BubbleAnimationFrame)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

void BM_ReturnToQuestionOnPage(benchmark::State& state)
{
    auto panel = shownPanel();
    if (!showsNewest(*panel))
        state.SkipWithError("panel never ready");
    ChatPanelController& c = panel->controller();
    QLineEdit* field = panel->field();
    field->setFocus();
    c.setInputFocused(true);
    int n = 0;
    for (auto _ : state) {
        // The number makes each question different, so an earlier one cannot pass the check below.
        const QString question = QStringLiteral("Question %1 about the launch?").arg(++n);
        c.viewModel().setInputText(question);
        QElapsedTimer clock;
        clock.start();
        // The text is already set, so only Return is timed. sendEvent delivers at once, so the key
        // has been handled before pageSettled hands over its script.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QCoreApplication::sendEvent(field, &press);
        if (!pageSettled(c.bridge()))
            state.SkipWithError("page did not answer");
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        // The answer may already follow the question, so the question may be last or last but one.
        // The size test guards the index.
        if (c.viewModel().messages().isEmpty() || c.viewModel().messages().last().content != question)
            if (c.viewModel().messages().size() < 2
                || c.viewModel().messages()[c.viewModel().messages().size() - 2].content != question)
                state.SkipWithError("the question was not sent");
        // The turn has to end before the next Return. This comes after the time is set and is not
        // counted.
        bench::spinUntil([&] { return !c.viewModel().isGenerating() && !c.viewModel().isLoadingConversations(); });
    }
}
BENCHMARK(BM_ReturnToQuestionOnPage)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    // Qt WebEngine has to be prepared before the application object exists, hence the order.
    bench::prepareWebEngine();
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false\n*.debug=false"));
    bench::offscreenApp();
    return bench::runBenchmarks(argc, argv);
}
