/*
 * Drives the chat view model through whole turns: a question is posted, its answer is streamed,
 * and the conversation list is refreshed, all against a fake HTTP server on this machine. The base
 * fixture leaves the bridge without a page, so its pending queue becomes a record of the page
 * calls that tests compare word for word. ChatTurnTest reuses that fixture with a real web view
 * and reads the result from the page. Tests set up routes first, then make a model, send, and wait
 * for the turn to end. Since several objects are shared by reference, a case that swaps a provider
 * or token must put it back for the next one.
 */
#include "app/ai/ChatViewModel.h"
#include "app/ai/ChatBridge.h"
#include "app/diagnostics/DevLogService.h"
#include "core/util/LocalizedText.h"

#include "core/account/AuthClient.h"
#include "core/ai/CoreAIService.h"
#include "core/model/Note.h"
#include "core/store/CorvaneModelSchema.h"
#include "core/util/Graphemes.h"
#include "core/util/UuidString.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/persistence/ModelContainer.h"
#include "platform/persistence/ModelContext.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/RecordingAnalytics.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using test::FakeHttpServer;
using Response = FakeHttpServer::Response;

// Builds one server-sent event: a data line followed by the blank line that ends it.
// chatEvent("chunk", "lo ") gives data: {"data":{"content":"lo "},"type":"chunk"}, with keys
// sorted by QJsonObject. An error puts its text under "error" instead, and a null content leaves
// the key out altogether, as for meta and done.
QByteArray chatEvent(const char* type, const QString& content = {})
{
    QJsonObject data;
    if (QByteArray(type) == "error")
        data.insert("error", content);
    else if (!content.isNull())
        data.insert("content", content);
    const QJsonObject event { { "type", type }, { "data", data } };
    return "data: " + QJsonDocument(event).toJson(QJsonDocument::Compact) + "\n\n";
}

// The delay spaces the chunks out so that a test can act between two of them. With drop set, the
// connection is broken after the last chunk instead of the body ending normally.
Response chatSse(std::vector<QByteArray> chunks, int delayMs = 0, bool drop = false)
{
    Response r;
    r.contentType = "text/event-stream";
    r.chunks = std::move(chunks);
    r.chunkDelayMs = delayMs;
    r.dropAfterChunks = drop;
    return r;
}

// Only the id and the update time vary, as these decide which conversation is opened; the
// remaining fields are fixed filler that lets the object parse.
QByteArray chatConversationJson(const QString& id, const QString& updatedAt)
{
    const QJsonObject c { { "id", id }, { "noteId", "n" }, { "title", "T " + id }, { "messageCount", 2 },
        { "createdAt", "2025-01-01T00:00:00Z" }, { "updatedAt", updatedAt } };
    return QJsonDocument(c).toJson(QJsonDocument::Compact);
}

QByteArray chatListJson(const QList<QByteArray>& items) { return "[" + items.join(',') + "]"; }

QByteArray chatMessageJson(const QString& id, const QString& role, const QString& content, const QString& at)
{
    const QJsonObject m { { "id", id }, { "role", role }, { "content", content }, { "createdAt", at } };
    return QJsonDocument(m).toJson(QJsonDocument::Compact);
}

// A real store note, the real AI client against a fake server on 127.0.0.1,
// a sync stand-in, and a chat bridge with no page yet, whose queue shows
// every call the chat made of its page.
class ChatViewModelTest : public ::testing::Test {
public:
    // Wires real objects together in the order they depend on each other. The note is inserted
    // before markSynced(), which saves the context. The base address and token are given as
    // functions read at call time, so a test can change them after construction. The default
    // refresher does nothing, so a 401 would meet the same token again unless a test replaces it.
    ChatViewModelTest()
    {
        QDir().mkpath(home.dataHome());
        ModelConfiguration configuration = ModelConfiguration::file(home.dataHome() + QStringLiteral("/chat.store"));
        container = std::make_unique<ModelContainer>(CorvaneModelSchema::schema(), configuration);
        note = std::make_shared<Note>(QStringLiteral("Planning"), QString(), std::nullopt, QString(), std::nullopt,
            std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_, clock);
        context().insert(note);
        markSynced(true);

        AuthClient::Options authOptions;
        authOptions.baseURL = [this] { return server.baseUrl().toString(); };
        authOptions.network = &network;
        tokenHolder = std::make_unique<AuthClient>(authOptions);
        CoreAIService::Options options;
        options.network = &network;
        options.streamNetwork = &streamNetwork;
        options.tokenHolder = tokenHolder.get();
        ai = std::make_unique<CoreAIService>(options);
        ai->baseURLProvider = [this] { return server.baseUrl().toString(); };
        ai->accessTokenProvider = [this] { return token; };
        ai->tokenRefresher = []() -> QCoro::Task<> { co_return; };
        analytics = test::makeRecordingAnalytics(analyticsLines);
        devLog = std::make_unique<DevLogService>(UserDefaults::standard(), clock);
        notePath = "/notes/" + note->id().toString(QUuid::WithoutBraces).toStdString();
    }

    ModelContext& context() { return container->mainContext(); }

    // Moves the server id and the status together, so the note is either fully synced or purely
    // local. Saving makes the change part of the store and not only of the object in memory.
    void markSynced(bool synced)
    {
        note->setServerId(synced ? std::optional<QUuid>(note->id()) : std::nullopt);
        note->setSyncStatus(synced ? SyncStatus::synced : SyncStatus::local);
        context().save();
    }

    ChatServices services()
    {
        ChatServices s;
        s.ai = ai.get();
        s.analytics = analytics.get();
        s.devLog = devLog.get();
        s.clock = &clock;
        // Stands in for the real sync. It notes its arguments and whether the model already says
        // it is preparing, then sleeps on the fake clock, so it finishes only after a test
        // advances that clock by 1500 ms. What it answers and whether the note becomes ready are
        // set separately, which allows a sync that reports failure although the note did get
        // ready.
        s.syncForAI = [this](std::shared_ptr<Note>, ModelContext&, double timeout, double poll) -> QCoro::Task<bool> {
            syncCalls << QStringLiteral("%1 %2 preparing=%3").arg(timeout).arg(poll).arg(model->isPreparingForAI());
            co_await clock.sleep(1500);
            if (syncMakesReady)
                markSynced(true);
            co_return syncAnswer;
        };
        return s;
    }

    std::unique_ptr<ChatViewModel> makeModel()
    {
        auto m = std::make_unique<ChatViewModel>(note, services());
        model = m.get();
        m->setBridge(&bridge);
        return m;
    }

    // Sets up the three routes a full turn touches: the post that returns the ids, the stream
    // whose path is built from these ids, and the list that is fetched again after an answer.
    // Tests call it repeatedly and rely on the newest route for a path taking over. postDelayMs
    // holds back the answer to the post, not the stream.
    void routeChat(const QString& conversation, const QString& messageId, Response stream, int postDelayMs = 0)
    {
        server.on("POST", notePath + "/ai/chat", [=](const FakeHttpServer::Request&) {
            Response r = Response::json(200,
                QJsonDocument(QJsonObject { { "messageId", messageId }, { "conversationId", conversation },
                                  { "jobId", "j1" }, { "status", "processing" } })
                    .toJson(QJsonDocument::Compact));
            r.delayMs = postDelayMs;
            return r;
        });
        server.on("GET",
            notePath + "/ai/chat/" + conversation.toStdString() + "/" + messageId.toStdString() + "/stream",
            [stream](const FakeHttpServer::Request&) { return stream; });
        server.on("GET", notePath + "/ai/conversations", [conversation](const FakeHttpServer::Request&) {
            return Response::json(200, chatListJson({ chatConversationJson(conversation, "2025-03-04T10:00:00Z") }));
        });
    }

    size_t requestsTo(const std::string& method, const std::string& pathEnd) const
    {
        size_t n = 0;
        // Each match adds one, as the comparison yields true or false. Matching the end of the
        // path keeps "/ai/chat" from counting stream requests, which go on after it.
        for (const auto& r : server.requests())
            n += r.method == method && QString::fromStdString(r.path).endsWith(QString::fromStdString(pathEnd));
        return n;
    }

    bool turnOver()
    {
        // Both flags matter: generating ends with the answer, but the list refresh that follows
        // would still be running and could disturb the next step or the request counts.
        return test::waitUntil([&] { return !model->isGenerating() && !model->isLoadingConversations(); });
    }

    // Holds every call in order as long as the bridge has no page, because nothing takes calls out
    // of the queue. In ChatTurnTest the queue empties once the page is ready.
    QStringList pageCalls() const { return bridge.pendingCalls(); }
    // The page calls named `function`.
    QStringList pageCalls(const QString& function) const
    {
        QStringList out;
        for (const QString& call : bridge.pendingCalls())
            if (call.startsWith(function + u'('))
                out << call;
        return out;
    }

    // Members are destroyed in reverse order, so the clients and the container go before the
    // server, network managers, clock and home folder they use. Keep that order when adding one.
    test::TestHome home;
    test::FakeClock clock;
    std::unique_ptr<ModelContainer> container;
    std::shared_ptr<Note> note;
    FakeHttpServer server;
    QNetworkAccessManager network;
    QNetworkAccessManager streamNetwork;
    std::unique_ptr<AuthClient> tokenHolder;
    std::unique_ptr<CoreAIService> ai;
    // No value means signed out; the 401 case resets it from inside the token refresher.
    std::optional<QString> token = QStringLiteral("token");
    QStringList analyticsLines;
    std::unique_ptr<AnalyticsService> analytics;
    std::unique_ptr<DevLogService> devLog;
    ChatBridge bridge;
    ChatViewModel* model = nullptr;
    std::string notePath;
    QStringList syncCalls;
    bool syncAnswer = true;
    bool syncMakesReady = true;
};

QString chatAskText() { return localizedKey("ai.ask_about_this_note", "Ask anything about this note"); }

const QString kChatSyncingNotice = QStringLiteral("showEmpty(\"Syncing note to enable AI Chat\u2026\")");
const QString kCantReach = QStringLiteral("Corvane can't reach the server. Check your connection and try again.");
const QString kConnectionLost
    = QStringLiteral("The connection to the server was lost before the answer was finished. Please try again.");
const QString kAnswerUnfinished = QStringLiteral("The answer couldn't be finished. Please try again.");
const QString kServerProblem = QStringLiteral("The server ran into a problem. Try again in a moment.");

// An address on 127.0.0.1 where nothing listens: connections are refused.
QString refusingAddress()
{
    QTcpServer probe;
    // Port 0 lets the system choose a free port. Closing the probe leaves that port without a
    // listener, so a connection is refused at once and the test needs no timeout.
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

TEST_F(ChatViewModelTest, ReadinessDecidesWhetherAnythingIsAsked)
{
    server.on("GET", notePath + "/ai/conversations",
        [](const FakeHttpServer::Request&) { return Response::json(200, "[]"); });
    const QString notSynced = userMessage(AIRequestSyncBlocker::noteNotSynced);
    const QString stillSyncing = localizedKey("ai.note_is_still_syncing_please_try_again_in_a_moment",
        "The note is still syncing. Please try again in a moment.");
    struct Case {
        const char* name;
        bool blocked;
        bool withContext;
        bool syncAnswer;
        bool syncMakesReady;
        bool asked; // the server was asked
        std::optional<QString> banner;
        QStringList notices; // the page's empty-state calls
        int syncs;
    };
    // Read each row as blocker, context, sync result, then what must follow. Syncing needs both a
    // blocker and a context: without a context the banner appears right away and no notice is
    // shown. After a failed sync the text depends on the note as it is then: "still syncing" if
    // the blocker has gone, the blocker's own message if it remains.
    const std::vector<Case> cases = {
        { "no blocker: no sync", false, true, true, true, true, std::nullopt, {}, 0 },
        { "blocker without a context", true, false, true, true, false, notSynced, {}, 0 },
        { "sync makes it ready", true, true, true, true, true, std::nullopt, { kChatSyncingNotice }, 1 },
        { "sync fails, blocker gone", true, true, false, true, false, stillSyncing,
            { kChatSyncingNotice, "showEmpty(" + ChatBridge::jsStringLiteral(stillSyncing) + ")" }, 1 },
        { "sync fails, blocker kept", true, true, false, false, false, notSynced,
            { kChatSyncingNotice, "showEmpty(" + ChatBridge::jsStringLiteral(notSynced) + ")" }, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        markSynced(!c.blocked);
        syncAnswer = c.syncAnswer;
        syncMakesReady = c.syncMakesReady;
        syncCalls.clear();
        ChatBridge fresh;
        auto m = makeModel();
        m->setBridge(&fresh);
        // Requests add up over the cases, so each one is judged by the difference from this count.
        const size_t before = server.requestCount();
        QCoro::Task<> loading = m->loadConversationsAwaited(c.withContext ? &context() : nullptr);
        QTest::qWait(10);
        if (c.syncs) {
            EXPECT_TRUE(m->isPreparingForAI());
            EXPECT_FALSE(m->canSend());
            clock.advance(1500);
        }
        test::runTask(std::move(loading));
        EXPECT_FALSE(m->isPreparingForAI());
        EXPECT_FALSE(m->isLoadingConversations());
        EXPECT_EQ(server.requestCount() - before, c.asked ? 1u : 0u);
        EXPECT_EQ(m->errorMessage(), c.banner);
        QStringList notices;
        // The invitation to ask is filtered out because it belongs to an empty conversation list
        // and not to the sync. What is left are the notices the table names.
        for (const QString& call : fresh.pendingCalls())
            if (call != "showEmpty(" + ChatBridge::jsStringLiteral(chatAskText()) + ")"
                && call.startsWith("showEmpty("))
                notices << call;
        EXPECT_EQ(notices, c.notices);
        EXPECT_EQ(syncCalls.size(), c.syncs);
        if (c.syncs) {
            EXPECT_EQ(syncCalls.first(), QStringLiteral("30 0.5 preparing=1"));
        }
    }
}

TEST_F(ChatViewModelTest, ATurnStreamsItsAnswerIntoThePage)
{
    // The answer is put together from the catchup and the chunks: "Hel", "lo " and "**you**" make
    // "Hello **you**". The meta event and the done event add no text.
    routeChat("C1", "M1",
        chatSse({ chatEvent("meta"), chatEvent("catchup", "Hel"), chatEvent("chunk", "lo "),
                    chatEvent("chunk", "**you**"), chatEvent("done") },
            20));
    auto m = makeModel();
    // The spaces and line breaks around the question must be gone from the message shown, the
    // request and the counted length.
    m->setInputText("  What did we decide?\n ");
    EXPECT_TRUE(m->canSend());
    m->send(m->inputText(), &context());
    // The question is shown at once, before the server answers.
    ASSERT_EQ(m->messages().size(), 1);
    const AIMessageResponse question = m->messages().first();
    // The question gets its id on this side, since the server has not answered yet: a UUID in
    // capitals and without braces.
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(question.id)
                    .hasMatch());
    EXPECT_EQ(question.content, "What did we decide?");
    EXPECT_TRUE(m->isGenerating());
    EXPECT_TRUE(m->inputText().isEmpty());
    // Blocked for two reasons at once: a turn is running and the input has been emptied.
    EXPECT_FALSE(m->canSend());
    ASSERT_TRUE(turnOver());

    ASSERT_EQ(m->messages().size(), 2);
    // The answer takes its id from the reply to the post, not from the stream.
    EXPECT_EQ(m->messages()[1].id, "M1");
    EXPECT_EQ(m->messages()[1].role, "assistant");
    EXPECT_EQ(m->messages()[1].content, "Hello **you**");
    EXPECT_EQ(m->currentConversationId(), QStringLiteral("C1"));
    EXPECT_TRUE(m->streamingText().isEmpty());
    EXPECT_EQ(m->conversations().size(), 1) << "the list is refreshed after the answer";
    // The full list of calls also shows what must not happen: refreshing the conversations after
    // the answer does not load the messages again, which would redraw the page. The time comes
    // from the fake clock.
    EXPECT_EQ(pageCalls(),
        QStringList(
            { "addMessage(\"" + question.id + "\", \"user\", \"What did we decide?\", \"2026-01-01T12:00:00Z\")",
                "startStream()", "appendChunk(\"Hel\")", "appendChunk(\"lo \")", "appendChunk(\"**you**\")",
                "finishStream(\"M1\", \"Hello **you**\")" }));

    // A new conversation passes no id; the second question continues C1.
    const QJsonObject first = QJsonDocument::fromJson(server.requests()[0].body).object();
    // Compares the whole body, so a conversationId sent as null or as an empty string would fail
    // here too.
    EXPECT_EQ(first, QJsonObject({ { "message", "What did we decide?" } }));
    m->send("And then?", &context());
    ASSERT_TRUE(turnOver());
    QJsonObject second;
    // Keeps overwriting, so the last post wins; list and stream requests lie between the two
    // posts.
    for (const auto& r : server.requests())
        if (r.method == "POST")
            second = QJsonDocument::fromJson(r.body).object();
    EXPECT_EQ(second.value("conversationId").toString(), "C1");
    const QString id = uuidString(note->id());
    // The conversation length is taken before the new question is added: 0 for the first and 2,
    // question and answer, for the second. The message lengths are 19 for "What did we decide?"
    // and 9 for "And then?".
    const QStringList expected { "track AI Chat - Send {conversation_length=0,message_length=19,note_id=" + id
            + ",platform=linux}",
        "track AI Chat - Send {conversation_length=2,message_length=9,note_id=" + id + ",platform=linux}" };
    EXPECT_EQ(analyticsLines.filter("AI Chat - Send").join(" | ").toStdString(), expected.join(" | ").toStdString());
}

TEST_F(ChatViewModelTest, FailedTurnsShowTheBannerAndEndTheTurn)
{
    struct Case {
        const char* name;
        std::function<void(ChatViewModelTest&)> arrange;
        QString banner; // empty: any text
        QStringList tail; // the last page calls
        int messages;
    };
    const std::vector<Case> cases = {
        { "signed out after a 401",
            [](ChatViewModelTest& t) {
                t.server.on("POST", t.notePath + "/ai/chat",
                    [](const FakeHttpServer::Request&) { return Response::json(401, "{}"); });
                // Refreshing after the 401 leaves no token at all, so the turn ends with the
                // request to sign in and not with a server error. No stream was opened, hence no
                // finishStream among the last calls of this case.
                t.ai->tokenRefresher = [&t]() -> QCoro::Task<> {
                    t.token.reset();
                    co_return;
                };
            },
            "Please sign in to use AI features", { "addMessage", "failTurn(" }, 1 },
        { "error event",
            [](ChatViewModelTest& t) {
                // Text had arrived before the error. finishStream with an empty text takes the
                // partial bubble off the page before failTurn marks the question.
                t.routeChat("C1", "M1", chatSse({ chatEvent("chunk", "par"), chatEvent("error", "Model overloaded") }));
            },
            kAnswerUnfinished, { "appendChunk(\"par\")", "finishStream(\"M1\", \"\")", "failTurn(" }, 1 },
        // Broken off before any text: a failed read, or a body that ended
        // before its done; either way the turn fails.
        { "stream breaks off",
            [](ChatViewModelTest& t) { t.routeChat("C1", "M1", chatSse({ chatEvent("meta") }, 30, true)); }, "",
            { "startStream()", "finishStream(\"M1\", \"\")", "failTurn(" }, 1 },
        { "ended without done, nothing arrived",
            [](ChatViewModelTest& t) { t.routeChat("C1", "M1", chatSse({ chatEvent("meta") })); }, kConnectionLost,
            { "startStream()", "finishStream(\"M1\", \"\")", "failTurn(" }, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChatBridge fresh;
        auto m = makeModel();
        m->setBridge(&fresh);
        // The sign-in case clears the token and swaps the refresher, and both belong to the
        // fixture, so they are put back before each case arranges its own fault.
        token = QStringLiteral("token");
        ai->tokenRefresher = []() -> QCoro::Task<> { co_return; };
        c.arrange(*this);
        m->send("Question", &context());
        ASSERT_TRUE(test::waitUntil([&] { return !m->isGenerating(); }));
        // Asserted before the comparison, because the message is dereferenced there and the case
        // without a fixed banner would otherwise check nothing.
        ASSERT_TRUE(m->errorMessage().has_value());
        if (!c.banner.isEmpty()) {
            EXPECT_EQ(*m->errorMessage(), c.banner);
        }
        EXPECT_TRUE(m->streamingText().isEmpty());
        EXPECT_EQ(m->messages().size(), c.messages);
        const QStringList calls = fresh.pendingCalls();
        ASSERT_GE(calls.size(), c.tail.size());
        // Lines the expected tail up with the end of the list: with 5 calls and a tail of 3, the
        // comparison covers calls 2, 3 and 4. Each entry is a prefix, so "failTurn(" matches
        // whatever id follows.
        for (qsizetype i = 0; i < c.tail.size(); ++i)
            EXPECT_TRUE(calls[calls.size() - c.tail.size() + i].startsWith(c.tail[i]))
                << calls.join(" | ").toStdString();
        // Dismissing clears the banner.
        m->dismissError();
        EXPECT_FALSE(m->errorMessage().has_value());
    }
}

// A body that ends before its done is a cut answer: the half of it is not
// kept as the answer, and the turn fails with the banner.
TEST_F(ChatViewModelTest, AStreamEndingWithoutDoneFailsTheTurn)
{
    routeChat("C1", "M1", chatSse({ chatEvent("chunk", "Half "), chatEvent("chunk", "an answer") }));
    auto m = makeModel();
    m->send("Question", &context());
    ASSERT_TRUE(turnOver());
    ASSERT_EQ(m->messages().size(), 1);
    EXPECT_EQ(m->errorMessage(), kConnectionLost);
    EXPECT_TRUE(m->streamingText().isEmpty());
    const QStringList calls = pageCalls();
    ASSERT_GE(calls.size(), 2);
    // The empty final text removes the half answer from the page; the calls before this one had
    // already shown it there.
    EXPECT_EQ(calls[calls.size() - 2], "finishStream(\"M1\", \"\")");
    // The question's own id tells the page which message to mark, and the second argument is the
    // label of its button.
    EXPECT_EQ(calls.last(), "failTurn(\"" + m->messages().first().id + "\", \"Try Again\")");
}

TEST_F(ChatViewModelTest, StoppingOrStartingOverEndsTheTurnAndLaterEventsChangeNothing)
{
    for (const bool newConversation : { false, true }) {
        SCOPED_TRACE(newConversation ? "new conversation" : "stop");
        ChatBridge fresh;
        auto m = makeModel();
        m->setBridge(&fresh);
        // The pause of 400 ms leaves time to act after "first" has arrived and before "second" is
        // sent.
        routeChat(
            "C1", "M1", chatSse({ chatEvent("chunk", "first"), chatEvent("chunk", "second"), chatEvent("done") }, 400));
        // The server's count runs on through both rounds, so the check below looks for an increase
        // over this value.
        const int closedBefore = server.clientClosedStreams();
        m->send("Question", &context());
        ASSERT_TRUE(test::waitUntil([&] { return m->streamingText() == "first"; }));
        if (newConversation)
            m->startNewConversation();
        else
            m->stopGenerating();
        EXPECT_FALSE(m->isGenerating());
        // Longer than the two remaining pauses of 400 ms together, so "second" and the done event
        // would have arrived by now if the stream were still being read.
        QTest::qWait(1200);
        // Stopping keeps the part received so far in streamingText, while a new conversation
        // clears it. In neither case is finishStream called: the stopped part does not become a
        // message.
        EXPECT_EQ(m->streamingText(), newConversation ? QString() : QStringLiteral("first"));
        EXPECT_EQ(m->messages().size(), newConversation ? 0 : 1);
        EXPECT_TRUE(fresh.pendingCalls().filter("second").isEmpty());
        EXPECT_TRUE(fresh.pendingCalls().filter("finishStream").isEmpty());
        EXPECT_TRUE(test::waitUntil([&] { return server.clientClosedStreams() > closedBefore; }))
            << "the stream's connection is let go";
        if (newConversation) {
            EXPECT_FALSE(m->currentConversationId().has_value());
            // A new conversation empties the page first and then invites a question; in the other
            // order the clearing would come after the invitation.
            EXPECT_EQ(fresh.pendingCalls().mid(fresh.pendingCalls().size() - 2),
                QStringList({ "clearChat()", "showEmpty(" + ChatBridge::jsStringLiteral(chatAskText()) + ")" }));
        }
    }
}

TEST_F(ChatViewModelTest, ANewConversationWhileTheQuestionIsSentDropsTheTurn)
{
    // The post is answered after 300 ms, so there is a span in which the server has the question
    // but the model does not yet know the conversation.
    routeChat("C1", "M1", chatSse({ chatEvent("chunk", "late"), chatEvent("done") }), 300);
    auto m = makeModel();
    m->send("Question", &context());
    // Waits for the request to arrive, so the turn is dropped while under way and not before it
    // was sent.
    ASSERT_TRUE(test::waitUntil([&] { return server.requestCount() == 1; }));
    m->startNewConversation();
    // Outlasts the delayed reply. When that comes it must neither set the conversation id nor open
    // the stream, as the turn it belongs to is no longer the current one.
    QTest::qWait(700);
    EXPECT_FALSE(m->currentConversationId().has_value());
    EXPECT_TRUE(m->messages().isEmpty());
    EXPECT_EQ(requestsTo("GET", "/stream"), 0u);
    EXPECT_FALSE(m->isGenerating());
}

TEST_F(ChatViewModelTest, TwoQuickSendsMakeOneRequestAndLongQuestionsAreCut)
{
    routeChat("C1", "M1", chatSse({ chatEvent("done") }));
    auto m = makeModel();
    // Composed of two code points each: 10,001 characters, 20,002 units.
    QString longText;
    // Each "e" with a combining accent is one character to a reader but two units in a QString, so
    // the limit shows whether characters or units are counted.
    for (int i = 0; i < 10001; ++i)
        longText += QStringLiteral("e\u0301");
    m->send(longText, &context());
    // Arrives while the first turn is still running and is dropped, not queued: one post is
    // counted in the end.
    m->send("Second", &context());
    ASSERT_TRUE(turnOver());
    EXPECT_EQ(requestsTo("POST", "/ai/chat"), 1u);
    const QString sent = QJsonDocument::fromJson(server.requests()[0].body).object().value("message").toString();
    EXPECT_EQ(graphemeCount(sent), 10000);
    // 10,000 characters of two units each are the first 20,000 units. A cut made by units at
    // 10,000 would leave half the text, and one at an odd position would part a letter from its
    // accent.
    EXPECT_EQ(sent, longText.left(20000));
    // The length reported is that of the cut text, not the 10,001 characters that were typed.
    EXPECT_TRUE(analyticsLines.filter("AI Chat - Send").value(0).contains("message_length=10000"));

    const size_t before = server.requestCount();
    // Nothing but white space is no question: trimmed, it is empty, so no request is made and
    // sending stays off.
    m->send(" \n\t ", &context());
    m->setInputText("\n  \n");
    EXPECT_FALSE(m->canSend());
    QTest::qWait(50);
    EXPECT_EQ(server.requestCount(), before);
}

TEST_F(ChatViewModelTest, TheFirstLoadOpensTheNewestConversationOldestMessageFirst)
{
    struct Case {
        const char* name;
        QList<QByteArray> conversations;
        QString chosen;
    };
    // The newest conversation is found by its update time and not by its place in the list. On
    // equal times the first listed stays chosen, so B is opened and not C.
    const std::vector<Case> cases = {
        { "newest listed last",
            { chatConversationJson("A", "2025-03-01T00:00:00Z"), chatConversationJson("B", "2025-03-02T00:00:00Z"),
                chatConversationJson("C", "2025-03-03T00:00:00Z") },
            "C" },
        { "a tie goes to the first listed",
            { chatConversationJson("A", "2025-03-01T00:00:00Z"), chatConversationJson("B", "2025-03-03T00:00:00Z"),
                chatConversationJson("C", "2025-03-03T00:00:00Z") },
            "B" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChatBridge fresh;
        auto m = makeModel();
        m->setBridge(&fresh);
        const QByteArray list = chatListJson(c.conversations);
        server.on("GET", notePath + "/ai/conversations",
            [list](const FakeHttpServer::Request&) { return Response::json(200, list); });
        server.on("GET", notePath + "/ai/conversations/" + c.chosen.toStdString() + "/messages",
            [](const FakeHttpServer::Request&) {
                // Delivered newest first on purpose; the check that "Earlier" is at index 0 passes
                // only if the messages are sorted by time.
                return Response::json(200,
                    chatListJson({ chatMessageJson("2", "assistant", "Later", "2025-03-03T10:00:05Z"),
                        chatMessageJson("1", "user", "Earlier", "2025-03-03T10:00:00Z") }));
            });
        m->loadConversations(&context());
        // The last condition covers the moment between the two loads, in which neither flag need
        // be set although the messages have yet to come.
        ASSERT_TRUE(test::waitUntil(
            [&] { return !m->isLoadingConversations() && !m->isLoadingMessages() && !m->messages().isEmpty(); }));
        EXPECT_EQ(m->currentConversationId(), c.chosen);
        QStringList order;
        for (const auto& conversation : m->conversations())
            order << conversation.id;
        // Choosing the newest must not reorder the list itself, which stays as the server sent it.
        EXPECT_EQ(order, QStringList({ "A", "B", "C" }));
        ASSERT_EQ(m->messages().size(), 2);
        EXPECT_EQ(m->messages()[0].content, "Earlier");
        // One call carries all the messages; a second would draw the conversation twice.
        EXPECT_EQ(fresh.pendingCalls().filter("loadMessages(").size(), 1);
        EXPECT_TRUE(fresh.pendingCalls().last().startsWith("loadMessages([{\"id\":\"1\""));
    }

    // No conversation at all on an empty page: the invitation to ask.
    ChatBridge fresh;
    auto m = makeModel();
    m->setBridge(&fresh);
    server.on("GET", notePath + "/ai/conversations",
        [](const FakeHttpServer::Request&) { return Response::json(200, "[]"); });
    test::runTask(m->loadConversationsAwaited(&context()));
    EXPECT_FALSE(m->currentConversationId().has_value());
    // The whole queue is compared, so an empty list leads to the invitation and to nothing else,
    // such as a loadMessages call with no content.
    EXPECT_EQ(fresh.pendingCalls(), QStringList({ "showEmpty(" + ChatBridge::jsStringLiteral(chatAskText()) + ")" }));
}

// After a restart a new view model finds the note's conversation on the
// server, as servers commonly write it (dates with a fraction of a second),
// shows its messages and continues it.
TEST_F(ChatViewModelTest, AConversationFromAnEarlierRunIsShownAndContinued)
{
    server.on("GET", notePath + "/ai/conversations", [](const FakeHttpServer::Request&) {
        // The two dates differ in form: three decimals with a Z, and six decimals with a numeric
        // offset. Both have to be read, and the title may be null.
        return Response::json(200,
            R"([{"id":"conv-7","noteId":"n","title":null,"messageCount":6,)"
            R"("createdAt":"2026-12-29T04:10:00.512Z","updatedAt":"2026-12-29T04:12:31.087431+00:00"}])");
    });
    QList<QByteArray> six;
    // Counts down so that the newest message comes first. For i = 5 the time is 04:15:00.105Z, the
    // role assistant and the text "Turn 5"; even numbers are the user's.
    for (int i = 5; i >= 0; --i)
        six << chatMessageJson(QStringLiteral("m%1").arg(i), i % 2 ? "assistant" : "user",
            QStringLiteral("Turn %1").arg(i), QStringLiteral("2026-12-29T04:1%1:00.%2Z").arg(i).arg(100 + i));
    const QByteArray messages = chatListJson(six);
    server.on("GET", notePath + "/ai/conversations/conv-7/messages",
        [messages](const FakeHttpServer::Request&) { return Response::json(200, messages); });

    auto m = makeModel();
    m->loadConversations(&context());
    ASSERT_TRUE(test::waitUntil([&] { return !m->isLoadingConversations() && !m->isLoadingMessages(); }));
    EXPECT_EQ(m->currentConversationId(), QStringLiteral("conv-7"));
    QStringList shown;
    for (const auto& message : m->messages())
        shown << message.content;
    EXPECT_EQ(shown, QStringList({ "Turn 0", "Turn 1", "Turn 2", "Turn 3", "Turn 4", "Turn 5" }));
    ASSERT_EQ(pageCalls("loadMessages").size(), 1);
    EXPECT_TRUE(pageCalls("loadMessages").first().contains(QStringLiteral("Turn 5")));
    // Failed loads are written to this log, so an empty log shows that the dates and the null
    // title caused no quiet failure.
    EXPECT_TRUE(devLog->logs().isEmpty());

    // Also replaces the route for the list with one that names conv-7 again, which the refresh
    // after the answer reads.
    routeChat("conv-7", "m6", chatSse({ chatEvent("chunk", "Yes."), chatEvent("done") }));
    m->send(QStringLiteral("And then?"), &context());
    ASSERT_TRUE(turnOver());
    const auto requests = server.requests();
    // The loads made earlier come before it in the record, so the post is searched for instead of
    // taken by index.
    const auto post = std::find_if(requests.begin(), requests.end(),
        [](const FakeHttpServer::Request& r) { return r.method == "POST" && r.path.ends_with("/ai/chat"); });
    ASSERT_NE(post, requests.end());
    const QJsonObject body = QJsonDocument::fromJson(post->body).object();
    EXPECT_EQ(body.value("conversationId").toString(), QStringLiteral("conv-7"));
    EXPECT_EQ(body.value("message").toString(), QStringLiteral("And then?"));
    // Six messages from the earlier run plus the new question and its answer.
    EXPECT_EQ(m->messages().size(), 8);
}

TEST_F(ChatViewModelTest, AMessageLoadThatIsNoLongerCurrentIsDropped)
{
    for (const char* id : { "A", "B" }) {
        // A is held back by 400 ms and B is answered at once, so the answers arrive in the
        // opposite order to the requests.
        const int delay = QByteArray(id) == "A" ? 400 : 0;
        const QByteArray body = chatListJson(
            { chatMessageJson(QString("m") + id, "user", QString("from ") + id, "2025-03-03T10:00:00Z") });
        server.on(
            "GET", notePath + "/ai/conversations/" + id + "/messages", [delay, body](const FakeHttpServer::Request&) {
                Response r = Response::json(200, body);
                r.delayMs = delay;
                return r;
            });
    }
    auto m = makeModel();
    m->setCurrentConversationId(QStringLiteral("A"));
    m->loadMessages("A", &context());
    // The current conversation changes while A's request is still open, which makes the answer to
    // it outdated.
    m->setCurrentConversationId(QStringLiteral("B"));
    m->loadMessages("B", &context());
    // Loading counts as finished when B has arrived, although A's request is still open: the flag
    // belongs to the current load.
    ASSERT_TRUE(test::waitUntil([&] { return server.requestCount() == 2 && !m->isLoadingMessages(); }));
    QTest::qWait(600); // A's answer arrives last
    EXPECT_FALSE(m->isLoadingMessages());
    ASSERT_EQ(m->messages().size(), 1);
    EXPECT_EQ(m->messages()[0].content, "from B");
    // One call in all: A's late answer changes neither the messages nor the page.
    EXPECT_EQ(pageCalls().filter("loadMessages(").size(), 1);
}

TEST_F(ChatViewModelTest, FailedLoadsGoToTheDeveloperLogOnly)
{
    server.on("GET", notePath + "/ai/conversations",
        [](const FakeHttpServer::Request&) { return Response::json(500, "{}"); });
    server.on("GET", notePath + "/ai/conversations/X/messages",
        [](const FakeHttpServer::Request&) { return Response::json(503, "{}"); });
    auto m = makeModel();
    // Run one after the other to the end, so the order of the two log entries is certain.
    test::runTask(m->loadConversationsAwaited(&context()));
    test::runTask(m->loadMessagesAwaited("X", &context()));
    EXPECT_FALSE(m->isLoadingConversations());
    EXPECT_FALSE(m->isLoadingMessages());
    // A failed load is not put in front of the user as a banner. The log line names the kind of
    // load and the status code.
    EXPECT_FALSE(m->errorMessage().has_value());
    ASSERT_GE(devLog->logs().size(), 2);
    // Newest first.
    EXPECT_EQ(devLog->logs()[0].message, "Failed to load messages: Server error (503)");
    EXPECT_EQ(devLog->logs()[1].message, "Failed to load conversations: Server error (500)");
    EXPECT_EQ(devLog->logs()[0].source, QStringLiteral("Chat"));
    EXPECT_EQ(devLog->logs()[0].level, DevLogService::LogEntry::LogLevel::error);
    // After a failed list the page does not get the invitation either: a failure is not taken for
    // an empty list.
    EXPECT_TRUE(pageCalls().isEmpty());
}

// A turn that got no answer keeps its question with Try Again, whatever
// broke it; the banner says what happened in words for people; Try Again
// asks the same question once more in its place, and the answer clears the
// banner.
TEST_F(ChatViewModelTest, AFailedTurnKeepsItsQuestionForTryAgainAndTheAnswerClearsTheBanner)
{
    struct Case {
        const char* name;
        std::function<void(ChatViewModelTest&)> arrange;
        QString banner;
    };
    const std::vector<Case> cases = {
        { "the server refuses the connection",
            [](ChatViewModelTest& t) {
                // The address is taken once and captured, so every attempt in this case meets the
                // same closed port.
                const QString refusing = refusingAddress();
                t.ai->baseURLProvider = [refusing] { return refusing; };
            },
            kCantReach },
        { "the server fails the question",
            [](ChatViewModelTest& t) {
                t.server.on("POST", t.notePath + "/ai/chat",
                    [](const FakeHttpServer::Request&) { return Response::text(502, "Bad Gateway"); });
            },
            kServerProblem },
        { "the answer is cut before its end",
            [](ChatViewModelTest& t) {
                t.routeChat("C1", "M1", chatSse({ chatEvent("chunk", "Half an "), chatEvent("chunk", "answer") }));
            },
            kConnectionLost },
        { "the stream reports a code",
            [](ChatViewModelTest& t) { t.routeChat("C1", "M1", chatSse({ chatEvent("error", "upstream_timeout") })); },
            kAnswerUnfinished },
        { "the stream reports a sentence",
            [](ChatViewModelTest& t) {
                t.routeChat("C1", "M1", chatSse({ chatEvent("error", "This note is too long to chat about.") }));
            },
            QStringLiteral("This note is too long to chat about.") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case points the service at a closed port, so each case starts by going back to
        // the fake server.
        ai->baseURLProvider = [this] { return server.baseUrl().toString(); };
        ChatBridge fresh;
        auto m = makeModel();
        m->setBridge(&fresh);
        c.arrange(*this);
        test::runTask(m->sendAwaited("What did we decide?", &context()));
        ASSERT_TRUE(test::waitUntil([&] { return !m->isGenerating(); }));
        EXPECT_EQ(m->errorMessage(), c.banner);
        // The raw network error must not show through in the banner, whatever the case.
        EXPECT_FALSE(m->errorMessage().value_or(QString()).contains("refused", Qt::CaseInsensitive));
        ASSERT_EQ(m->messages().size(), 1);
        const QString questionId = m->messages().first().id;
        ASSERT_TRUE(m->failedTurn().has_value());
        // The failed turn keeps the id of the question that is already shown and its text, which
        // is all that is needed to ask it again in place.
        EXPECT_EQ(m->failedTurn()->questionId, questionId);
        EXPECT_EQ(m->failedTurn()->text, "What did we decide?");
        EXPECT_EQ(fresh.pendingCalls().last(), "failTurn(\"" + questionId + "\", \"Try Again\")");

        // The server answers now; the page asks again.
        ai->baseURLProvider = [this] { return server.baseUrl().toString(); };
        routeChat("C2", "M2",
            chatSse({ chatEvent("chunk", "We ship "), chatEvent("chunk", "on Friday."), chatEvent("done") }));
        // Marks the point from which the calls and posts of the second attempt are counted.
        const qsizetype callsBefore = fresh.pendingCalls().size();
        const size_t postsBefore = requestsTo("POST", "/ai/chat");
        // Emitted by hand in place of a press of the button on the page, as this bridge has no
        // page.
        Q_EMIT fresh.retryRequested();
        ASSERT_TRUE(test::waitUntil([&] { return m->messages().size() == 2 && !m->isGenerating(); }));
        ASSERT_TRUE(turnOver());
        EXPECT_EQ(m->messages()[0].id, questionId) << "asked again in its place, not added twice";
        EXPECT_EQ(m->messages()[1].content, "We ship on Friday.");
        EXPECT_FALSE(m->errorMessage().has_value());
        EXPECT_FALSE(m->failedTurn().has_value());
        EXPECT_EQ(requestsTo("POST", "/ai/chat"), postsBefore + 1);
        QJsonObject asked;
        for (const auto& r : server.requests())
            if (r.method == "POST")
                asked = QJsonDocument::fromJson(r.body).object();
        // Of all posts the last one is kept by the loop, and it carries the question as it was
        // first asked.
        EXPECT_EQ(asked.value("message").toString(), "What did we decide?");
        const QStringList retried = fresh.pendingCalls().mid(callsBefore);
        ASSERT_FALSE(retried.isEmpty());
        // The mark and its button have to go before the new answer starts. No addMessage may
        // follow, because the question is still on the page.
        EXPECT_EQ(retried.first(), "clearFailedTurn()");
        EXPECT_TRUE(retried.filter("addMessage(").isEmpty());
        EXPECT_EQ(retried.filter("finishStream(").value(0), "finishStream(\"M2\", \"We ship on Friday.\")");
        // Nothing is left to try again.
        const size_t requests = server.requestCount();
        // The failed turn was cleared when it was asked again, so a further retry finds nothing
        // and makes no request.
        m->retryFailedTurn();
        QTest::qWait(20);
        EXPECT_EQ(server.requestCount(), requests);
    }
}

// A new question after a failed turn takes the Try Again away; its answer
// clears the banner. A stopped turn did not fail.
TEST_F(ChatViewModelTest, TheNextQuestionReplacesTheFailedTurnAndAStoppedTurnIsNotOne)
{
    server.on("POST", notePath + "/ai/chat",
        [](const FakeHttpServer::Request&) { return Response::text(503, "Service Unavailable"); });
    auto m = makeModel();
    test::runTask(m->sendAwaited("First", &context()));
    ASSERT_TRUE(m->failedTurn().has_value());
    EXPECT_EQ(m->errorMessage(), kServerProblem);

    routeChat("C1", "M1", chatSse({ chatEvent("chunk", "Second answer"), chatEvent("done") }));
    m->send("Second", &context());
    // Checked directly after send(), with no wait between: the old turn is given up as the new
    // question is accepted and not when its answer arrives.
    EXPECT_FALSE(m->failedTurn().has_value());
    EXPECT_TRUE(pageCalls().contains("clearFailedTurn()"));
    ASSERT_TRUE(turnOver());
    EXPECT_FALSE(m->errorMessage().has_value());
    // The unanswered "First" stays in the conversation; "Second" and its answer come after it.
    ASSERT_EQ(m->messages().size(), 3);
    EXPECT_EQ(m->messages()[0].content, "First");
    EXPECT_EQ(m->messages()[2].content, "Second answer");

    // The 300 ms pause leaves the turn open after "slow", so it can be stopped in the middle. The
    // body has no done event, and had it run to its end it would have counted as a failure.
    routeChat("C1", "M3", chatSse({ chatEvent("chunk", "slow"), chatEvent("chunk", " answer") }, 300));
    m->send("Third", &context());
    ASSERT_TRUE(test::waitUntil([&] { return m->hasStreamTask() && m->streamingText() == "slow"; }));
    m->stopGenerating();
    // Stopping was the user's wish, so there is neither a banner nor anything to try again.
    EXPECT_FALSE(m->failedTurn().has_value());
    EXPECT_FALSE(m->errorMessage().has_value());
}

// The same chat with the real page on screen.
class ChatTurnTest : public ChatViewModelTest {
protected:
    QVariant pageValue(const QString& expression)
    {
        // The answer comes through the event loop, so the call waits until the optional is filled.
        // A timeout fails the test and returns an invalid QVariant.
        std::optional<QVariant> out;
        bridge.webView()->page()->runJavaScript(expression, [&out](const QVariant& v) { out = v; });
        EXPECT_TRUE(test::waitUntil([&] { return out.has_value(); }, 30000)) << expression.toStdString();
        return out.value_or(QVariant());
    }
};

TEST_F(ChatTurnTest, TheConversationAndATurnAppearOnThePage)
{
    server.on("GET", notePath + "/ai/conversations", [](const FakeHttpServer::Request&) {
        return Response::json(200, chatListJson({ chatConversationJson("C1", "2025-03-04T10:00:00Z") }));
    });
    server.on("GET", notePath + "/ai/conversations/C1/messages", [](const FakeHttpServer::Request&) {
        return Response::json(200,
            chatListJson({ chatMessageJson("a0", "assistant", "Earlier *answer*", "2025-03-03T10:00:05Z"),
                chatMessageJson("q0", "user", "Earlier <b>question</b>", "2025-03-03T10:00:00Z") }));
    });
    auto m = makeModel();
    // Calls made while the page loads wait for it.
    m->loadConversations(&context());
    // The messages reach the model before any view exists, so the call that shows them is certain
    // to wait in the queue.
    ASSERT_TRUE(test::waitUntil([&] { return m->messages().size() == 2; }));
    bridge.makeWebView()->resize(480, 640);
    ASSERT_TRUE(test::waitUntil([&] { return bridge.isReady(); }, 30000));

    routeChat("C1", "M1",
        chatSse({ chatEvent("chunk", "The plan: "), chatEvent("chunk", "**ship** it"), chatEvent("done") }, 20));
    m->send("What now?", &context());
    ASSERT_TRUE(turnOver());
    // Reads the messages in page order as id and text joined by a colon, so one string checks
    // order, ids and content together.
    const QStringList shown
        = pageValue("[...document.querySelectorAll('.message')].map(m => m.dataset.id + ':' + m.textContent).join('|')")
              .toString()
              .split(u'|');
    ASSERT_EQ(shown.size(), 4);
    // The user's tags are still visible as characters, whereas the assistant's asterisks in the
    // next line have been turned into formatting and no longer appear.
    EXPECT_EQ(shown[0], "q0:Earlier <b>question</b>");
    EXPECT_EQ(shown[1], "a0:Earlier answer");
    // The question's id is made anew in each run, so only the end of the entry can be compared.
    EXPECT_TRUE(shown[2].endsWith(":What now?"));
    EXPECT_EQ(shown[3], "M1:The plan: ship it");
    EXPECT_EQ(pageValue("document.querySelector('[data-id=\"M1\"] strong').textContent").toString(), "ship");
}

// On the page: the unanswered question is marked with Try Again under it,
// and pressing it asks again; the answer takes its place below the question.
TEST_F(ChatTurnTest, TryAgainOnThePageAsksTheFailedQuestionAgain)
{
    server.on("GET", notePath + "/ai/conversations",
        [](const FakeHttpServer::Request&) { return Response::json(200, "[]"); });
    auto m = makeModel();
    bridge.makeWebView()->resize(480, 640);
    ASSERT_TRUE(test::waitUntil([&] { return bridge.isReady(); }, 30000));

    // Breaks off after the first piece of text. The page must then show the question without "Half
    // an ".
    routeChat("C1", "M1", chatSse({ chatEvent("chunk", "Half an ") }, 20, true));
    m->send("When do we ship?", &context());
    ASSERT_TRUE(turnOver());
    ASSERT_TRUE(m->failedTurn().has_value());
    // Lists the direct children of the message area with their classes, so it shows the failed
    // mark, the button's row and any leftover bubble in one string.
    const QString shown = "[...document.querySelectorAll('#messages > *')].map(n => n.className + ':' + "
                          "n.textContent).join('|')";
    EXPECT_EQ(pageValue(shown).toString(), "message user failed:When do we ship?|turn-failed:Try Again");

    routeChat("C1", "M2", chatSse({ chatEvent("chunk", "On "), chatEvent("chunk", "Friday."), chatEvent("done") }, 20));
    // A real press in the page: it travels through the bridge to the model. The comma makes the
    // expression answer true instead of the undefined that click() returns.
    pageValue("document.querySelector('.turn-failed button').click(), true");
    // The press is handled after the script has answered, so turnOver() alone could return before
    // the new turn has begun. Waiting for the second message rules that out.
    ASSERT_TRUE(test::waitUntil([&] { return m->messages().size() == 2; }, 30000));
    ASSERT_TRUE(turnOver());
    EXPECT_FALSE(m->errorMessage().has_value());
    EXPECT_FALSE(m->failedTurn().has_value());
    // The failed class and the button's row are gone, and the question is still a single entry
    // with the answer below it.
    EXPECT_EQ(pageValue(shown).toString(), "message user:When do we ship?|message assistant:On Friday.");
}

} // namespace
} // namespace corvane
