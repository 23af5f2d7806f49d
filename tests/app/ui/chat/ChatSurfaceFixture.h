/*
 * Builds the surroundings the chat tests share: a note saved in a store, the AI client pointed at
 * a local fake server, and canned answers under the note's path. A test sets the note's state and
 * the routes, passes services() to a surface, and reads back the server's log, the bridge's
 * waiting calls and the counters. What services() returns points into the fixture, so a surface
 * has to be gone before the fixture is. The default state is a signed-in user and a synced note
 * with two conversations.
 */
#pragma once

#include "app/ai/ChatBridge.h"
#include "app/diagnostics/DevLogService.h"
#include "app/ui/chat/ChatSurface.h"
#include "core/account/AuthClient.h"
#include "core/ai/CoreAIService.h"
#include "core/model/Note.h"
#include "core/store/CorvaneModelSchema.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/persistence/ModelContainer.h"
#include "platform/persistence/ModelContext.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/RecordingAnalytics.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

namespace corvane::test {

// The chat surfaces over real parts: a store note, the real AI client against
// a fake server on 127.0.0.1 with the conversation, message, chat and stream
// routes, a fake clock for the delays, and stand-ins for the sign-in state
// and the debounced sync.
class ChatSurfaceFixture : public ::testing::Test {
public:
    ChatSurfaceFixture()
    {
        // The store file is opened inside this directory, so it is made before the container.
        QDir().mkpath(home.dataHome());
        container = std::make_unique<ModelContainer>(
            CorvaneModelSchema::schema(), ModelConfiguration::file(home.dataHome() + QStringLiteral("/surface.store")));
        note = std::make_shared<Note>(QStringLiteral("Quarterly planning"), QStringLiteral("Goals and owners"),
            std::nullopt, QString(), std::nullopt, std::nullopt, std::nullopt, NoteScope::personal,
            NoteVisibility::private_, clock);
        context().insert(note);
        // Also saves the context, so the note has to be inserted before this call.
        setSynced(true);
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
        ai->accessTokenProvider = [] { return std::optional<QString>(QStringLiteral("token")); };
        // The refresh changes nothing; the client gets the same fixed token each time it asks.
        ai->tokenRefresher = []() -> QCoro::Task<> { co_return; };
        analytics = makeRecordingAnalytics(analyticsLines);
        devLog = std::make_unique<DevLogService>(UserDefaults::standard(), clock);
        // The routes below are built from this path, so it has to be set before the first of them
        // is registered.
        notePath = "/notes/" + note->id().toString(QUuid::WithoutBraces).toStdString();
        // The older conversation comes first and the newer one has no title, so tests can tell
        // choosing by date from choosing by position, and see what stands in for a missing title.
        setConversations({ { "c-old", "Budget", "2025-03-01T09:00:00Z" }, { "c-new", "", "2025-03-04T09:00:00Z" } });
        // Two messages, question and answer: tests wait for a message count of 2 to know that the
        // conversation has loaded.
        server.on("GET", notePath + "/ai/conversations/c-new/messages", [](const FakeHttpServer::Request&) {
            return FakeHttpServer::Response::json(200,
                "[{\"id\":\"m1\",\"role\":\"user\",\"content\":\"What are the goals?\",\"createdAt\":"
                "\"2025-03-04T09:00:00Z\"},{\"id\":\"m2\",\"role\":\"assistant\",\"content\":\"Three "
                "goals.\",\"createdAt\":\"2025-03-04T09:00:05Z\"}]");
        });
        server.on("GET", notePath + "/ai/conversations/c-old/messages",
            [](const FakeHttpServer::Request&) { return FakeHttpServer::Response::json(200, "[]"); });
    }

    ModelContext& context() { return container->mainContext(); }

    void setSynced(bool synced)
    {
        // The id is set before the status, so a surface that follows the note sees the server id
        // arrive while the old status still stands. The note's own id serves as server id, which
        // keeps notePath right.
        note->setServerId(synced ? std::optional<QUuid>(note->id()) : std::nullopt);
        note->setSyncStatus(synced ? SyncStatus::synced : SyncStatus::local);
        context().save();
    }

    struct Conversation {
        const char* id;
        const char* title; // "" for none
        const char* updatedAt;
    };
    void setConversations(const std::vector<Conversation>& list)
    {
        QByteArray json = "[";
        for (const Conversation& c : list) {
            QJsonObject o { { "id", c.id }, { "noteId", "n" }, { "messageCount", 2 },
                { "createdAt", "2025-01-01T00:00:00Z" }, { "updatedAt", c.updatedAt } };
            // A missing title is left out of the object, not sent as an empty string.
            if (*c.title)
                o.insert("title", c.title);
            // The text starts as one byte, "[", so a greater length means an entry came before and
            // a comma is due. No conversations give [].
            if (json.size() > 1)
                json += ',';
            json += QJsonDocument(o).toJson(QJsonDocument::Compact);
        }
        json += ']';
        // The answer is copied into the route, since the list passed in may be gone by the time a
        // request comes.
        server.on("GET", notePath + "/ai/conversations",
            [json](const FakeHttpServer::Request&) { return FakeHttpServer::Response::json(200, json); });
    }

    // A turn answered on conversation c-new with the given stream chunks,
    // each `delayMs` apart.
    void routeTurn(const std::vector<QString>& chunks, int delayMs = 0)
    {
        // The answer's conversation c-new and message a1 are the same two ids that stand in the
        // stream's path below; change one and the client asks for a stream that has no route.
        server.on("POST", notePath + "/ai/chat", [](const FakeHttpServer::Request&) {
            return FakeHttpServer::Response::json(
                200, "{\"messageId\":\"a1\",\"conversationId\":\"c-new\",\"jobId\":\"j\",\"status\":\"processing\"}");
        });
        FakeHttpServer::Response stream;
        stream.contentType = "text/event-stream";
        // Each chunk becomes one event: a data line ended by a blank line. The JSON writer escapes
        // line breaks and quotes inside a chunk, so its text cannot end the event early.
        for (const QString& chunk : chunks)
            stream.chunks.push_back("data: "
                + QJsonDocument(QJsonObject { { "type", "chunk" }, { "data", QJsonObject { { "content", chunk } } } })
                      .toJson(QJsonDocument::Compact)
                + "\n\n");
        // Ends the turn. It is one more entry after the text, so two chunks make three events.
        stream.chunks.push_back("data: {\"type\":\"done\",\"data\":{}}\n\n");
        stream.chunkDelayMs = delayMs;
        server.on(
            "GET", notePath + "/ai/chat/c-new/a1/stream", [stream](const FakeHttpServer::Request&) { return stream; });
    }

    ChatSurfaceServices services()
    {
        ChatSurfaceServices s;
        s.chat.ai = ai.get();
        s.chat.analytics = analytics.get();
        s.chat.devLog = devLog.get();
        s.chat.clock = &clock;
        // Counts the request and reports the note's state without changing it, so a note that is
        // not ready stays so until the test itself changes it.
        s.chat.syncForAI = [this](std::shared_ptr<Note> n, ModelContext&, double, double) -> QCoro::Task<bool> {
            ++readinessSyncs;
            co_return n->isReadyForAIRequest();
        };
        s.context = &context();
        s.isAuthenticated = [this] { return signedIn; };
        s.scheduleDebouncedSync = [this](ModelContext&) { ++scheduledSyncs; };
        // Copied at this moment, unlike signedIn, which is read at each call: a test has to set
        // captureMode before it calls services().
        s.captureMode = captureMode;
        // The times hang on the fake clock, 60 and 55 seconds back, so the question comes five
        // seconds before its answer whatever the real time is.
        s.sampleMessages = [this] {
            QList<MockAIChatMessage> list;
            list << MockAIChatMessage { MockAIChatMessage::Role::user, QStringLiteral("Summarise"),
                clock.now().addSecs(-60) };
            list << MockAIChatMessage { MockAIChatMessage::Role::assistant, QStringLiteral("Done."),
                clock.now().addSecs(-55) };
            return list;
        };
        return s;
    }

    size_t requestsTo(const std::string& method, const std::string& pathEnd) const
    {
        size_t n = 0;
        // Adds 1 for each match. Comparing the end of the path keeps
        // /ai/conversations/c-new/messages out of the count for /ai/conversations.
        for (const auto& r : server.requests())
            n += r.method == method && QString::fromStdString(r.path).endsWith(QString::fromStdString(pathEnd));
        return n;
    }
    size_t conversationLoads() const { return requestsTo("GET", "/ai/conversations"); }

    // Sees only calls still waiting for the page, so it suits tests in which no page takes them.
    // The bracket added to the name stops it from matching a longer name that begins the same way.
    static QStringList callsOf(const ChatBridge& bridge, const QString& function)
    {
        QStringList out;
        for (const QString& call : bridge.pendingCalls())
            if (call.startsWith(function + u'('))
                out << call;
        return out;
    }
    // The full text of the expected call, quoted by the bridge's own helper, so it can be compared
    // with a waiting call as it stands.
    static QString notice(const QString& text)
    {
        return QStringLiteral("showEmpty(") + ChatBridge::jsStringLiteral(text) + u')';
    }

    static QKeyEvent key(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        return QKeyEvent(QEvent::KeyPress, code, modifiers);
    }

    // Members are destroyed from the last to the first, so the order here matters: the AI client
    // goes before the token holder, the network managers and the server it uses, and the store
    // before the home directory that holds its file.
    TestHome home;
    FakeClock clock;
    std::unique_ptr<ModelContainer> container;
    std::shared_ptr<Note> note;
    FakeHttpServer server;
    QNetworkAccessManager network;
    QNetworkAccessManager streamNetwork;
    std::unique_ptr<AuthClient> tokenHolder;
    std::unique_ptr<CoreAIService> ai;
    QStringList analyticsLines;
    std::unique_ptr<AnalyticsService> analytics;
    std::unique_ptr<DevLogService> devLog;
    std::string notePath;
    bool signedIn = true;
    bool captureMode = false;
    int scheduledSyncs = 0;
    int readinessSyncs = 0; // loads and turns held back by a note not yet ready
};

} // namespace corvane::test
