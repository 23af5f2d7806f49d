/*
 * Exercises the summary generation logic from outside: a test sets the answers of a fake HTTP
 * server, calls generate, startStreaming or resumeActiveJob, and compares what comes out. Results
 * show up in several places that have to agree: the event stream, the completion callback, the
 * flag, text and error held by the logic, and the recorded analytics and logs. The fixture builds
 * the clients once per test, while table tests make a new logic and event stream for each case.
 * Because the server and the remote log keep their records across those cases, counts are often
 * compared before and after. Streaming runs in a task of its own, so a test waits for its end
 * before it drains the events.
 */
#include "app/ai/SummaryGenerationLogic.h"
#include "app/diagnostics/DevLogService.h"
#include "app/server/AIService.h"
#include "app/server/generated/APIConfiguration.h"

#include "core/account/AuthClient.h"
#include "core/ai/CoreAIService.h"
#include "core/model/Note.h"
#include "core/store/CorvaneModelSchema.h"
#include "core/telemetry/RemoteLogger.h"
#include "core/util/UuidString.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/persistence/ModelContainer.h"
#include "platform/persistence/ModelContext.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/RecordingAnalytics.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using test::FakeHttpServer;
using Response = FakeHttpServer::Response;
using Event = SummaryStreamEvent;

// Builds one server-sent event. An error carries its text under "error", other types under
// "content". The default QString is null, not just empty, so a "done" line gets an empty data
// object, while an explicit empty text would still be sent as content.
QByteArray summarySseLine(const char* type, const QString& content = {})
{
    QJsonObject data;
    // Wrapping the type in a QByteArray compares characters; comparing two const char pointers
    // would compare addresses.
    if (QByteArray(type) == "error")
        data.insert("error", content);
    else if (!content.isNull())
        data.insert("content", content);
    const QJsonObject event { { "type", type }, { "data", data } };
    // The blank line made by the two newlines ends the event for an SSE reader. For example, a
    // chunk with "Key " becomes data: {"data":{"content":"Key "},"type":"chunk"} followed by that
    // blank line.
    return "data: " + QJsonDocument(event).toJson(QJsonDocument::Compact) + "\n\n";
}

// Wraps ready-made SSE lines as a streaming response. Tests use the delay to keep a stream open
// long enough to act on it, and drop to choose between a connection that is cut and a body that
// simply ends.
Response summarySse(std::vector<QByteArray> chunks, int delayMs = 0, bool drop = false)
{
    Response r;
    r.contentType = "text/event-stream";
    r.chunks = std::move(chunks);
    r.chunkDelayMs = delayMs;
    r.dropAfterChunks = drop;
    return r;
}

// A real store note, the real AI clients against a fake server on 127.0.0.1,
// a sync stand-in, and the analytics, remote log and developer log recorded.
class SummaryLogicTest : public ::testing::Test {
public:
    // The order follows the dependencies: the store and note come first, then the clients, then
    // the recorders, and the logic last, because services() hands it raw pointers to what was
    // built before.
    SummaryLogicTest()
    {
        // The directory has to exist before the store file is opened inside it.
        QDir().mkpath(home.dataHome());
        container = std::make_unique<ModelContainer>(
            CorvaneModelSchema::schema(), ModelConfiguration::file(home.dataHome() + QStringLiteral("/summary.store")));
        note = std::make_shared<Note>(QStringLiteral("Weekly sync"), QStringLiteral("We agreed on the plan."),
            std::nullopt, QString(), std::nullopt, std::nullopt, std::nullopt, NoteScope::personal,
            NoteVisibility::private_, clock);
        context().insert(note);
        // Tests start from a note that needs no sync, so generate goes straight to its start
        // request unless a test calls markSynced(false).
        markSynced(true);

        AuthClient::Options authOptions;
        // The address is supplied by a callback, so it is read from the server when asked for and
        // not copied here.
        authOptions.baseURL = [this] { return server.baseUrl().toString(); };
        authOptions.network = &network;
        tokenHolder = std::make_unique<AuthClient>(authOptions);
        CoreAIService::Options options;
        options.network = &network;
        // Streams get a network manager of their own, apart from the one that the short requests
        // and the token holder share.
        options.streamNetwork = &streamNetwork;
        options.tokenHolder = tokenHolder.get();
        core = std::make_unique<CoreAIService>(options);
        core->baseURLProvider = [this] { return server.baseUrl().toString(); };
        core->accessTokenProvider = [] { return std::optional<QString>(QStringLiteral("token")); };
        // A refresh finishes at once without a request, so it adds nothing to the request counts
        // that the tests compare.
        core->tokenRefresher = []() -> QCoro::Task<> { co_return; };
        aiService = std::make_unique<AIService>(*core);
        // The active-jobs operation goes through the shared REST client.
        API::setBaseURLResolver([this](APIEnvironment) { return server.baseUrl(); });
        API::setClient(nullptr);

        analytics = test::makeRecordingAnalytics(analyticsLines);
        // The developer log and the remote logger share the fixture's defaults and its fake clock,
        // so neither touches real user settings.
        devLog = std::make_unique<DevLogService>(defaults, clock);
        QVariantMap info;
        info.insert(QStringLiteral("CFBundleIdentifier"), QStringLiteral("io.velbor.lumenscribe.debug"));
        RemoteLogger::Options o;
        o.clock = &clock;
        o.ownThread = false;
        o.tokenProvider = [] { return std::optional<QString>(); };
        logger = std::make_unique<RemoteLogger>(defaults, Bundle(QString(), info), std::nullopt, o);

        // Built from the note's own id. markSynced gives the note a server id of the same value,
        // so the path fits whichever of the two a request is made with.
        notePath = "/notes/" + note->id().toString(QUuid::WithoutBraces).toStdString();
        logic = std::make_unique<SummaryGenerationLogic>(services());
        // The event stream is taken before any work starts, so that a test sees events from the
        // first one on.
        events = std::make_unique<SummaryEventStream>(logic->makeEventStream());
    }

    // The logic goes first because it holds plain pointers to the services and may still own a
    // stream task that uses them.
    ~SummaryLogicTest() override
    {
        logic.reset();
        API::network().clearConnectionCache();
        // The resolver captures this fixture but is stored in API, which outlives it. Left in
        // place, a later call would run a lambda whose fixture is gone.
        API::setBaseURLResolver({});
    }

    ModelContext& context() { return container->mainContext(); }

    // Switches the note between ready for AI requests and blocked. With false it has no server id
    // and a local status, which is the state in which aiRequestSyncBlocker returns a reason.
    void markSynced(bool synced)
    {
        note->setServerId(synced ? std::optional<QUuid>(note->id()) : std::nullopt);
        note->setSyncStatus(synced ? SyncStatus::synced : SyncStatus::local);
        context().save();
    }

    // Collects the fixture's services as non-owning pointers, so the result must not outlive the
    // fixture. streamSummary stays unset here, and streams then come from the server routes; two
    // tests fill it in to script a stream by hand.
    SummaryServices services()
    {
        SummaryServices s;
        s.ai = aiService.get();
        s.analytics = analytics.get();
        s.remoteLogger = logger.get();
        s.devLog = devLog.get();
        // Stands in for the real sync. It reads syncMakesReady when called, so a test can change
        // the outcome after the logic was built.
        s.syncForAI = [this](std::shared_ptr<Note>, ModelContext&, double timeout, double poll) -> QCoro::Task<bool> {
            // Keeps the two limits as text for a simple comparison: 30 and 0.5 are recorded as "30
            // 0.5".
            syncCalls << QStringLiteral("%1 %2").arg(timeout).arg(poll);
            if (syncMakesReady)
                markSynced(true);
            co_return syncMakesReady;
        };
        return s;
    }

    // The callback appends to a list that belongs to the fixture, not to one logic, so a test that
    // builds several has to clear the list itself when it wants a count per case.
    SummaryGenerationLogic::Completion recordCompletion()
    {
        return [this](const QString& text) { completions << text; };
    }

    // Everything yielded so far; later events go to a fresh stream.
    std::vector<Event> takeEvents()
    {
        // Making a new stream ends the current one, and that is what lets the loop below stop: it
        // reads the buffered events and then gets an empty optional. Without this step, next()
        // would wait for events that may never come.
        auto fresh = std::make_unique<SummaryEventStream>(logic->makeEventStream());
        std::vector<Event> out;
        while (auto event = test::runTask(events->next()))
            out.push_back(*event);
        // Swapped in after the loop, because the loop still reads from the old stream. A call made
        // while work is running splits the events: earlier ones are returned, later ones wait in
        // the new stream.
        events = std::move(fresh);
        return out;
    }

    // Table tests route the same path again for each case and rely on the newest answer being the
    // one served. The response is captured by value, so it outlives the case that supplied it.
    void routeStart(Response response)
    {
        server.on("POST", notePath + "/ai/summarize", [response](const FakeHttpServer::Request&) { return response; });
    }
    void routeStatus(Response response)
    {
        server.on(
            "GET", notePath + "/ai/summarize/status", [response](const FakeHttpServer::Request&) { return response; });
    }
    void routeStream(Response response)
    {
        server.on(
            "GET", notePath + "/ai/summarize/stream", [response](const FakeHttpServer::Request&) { return response; });
    }
    void routeActiveJobs(Response response)
    {
        server.on("GET", "/ai/active", [response](const FakeHttpServer::Request&) { return response; });
    }

    // Counts since the server was created, not since the last case. Callers that loop therefore
    // take the count before and subtract it afterwards.
    size_t requestsTo(const std::string& method, const std::string& path) const
    {
        size_t n = 0;
        // The comparison yields 0 or 1, so adding it counts the matches. The path is compared
        // without the query, which is found in target.
        for (const auto& r : server.requests())
            n += r.method == method && r.path == path;
        return n;
    }

    // Keeps overwriting the match and so ends with the latest one; the result is empty when no
    // such request was made.
    std::optional<FakeHttpServer::Request> lastRequest(const std::string& method, const std::string& path) const
    {
        std::optional<FakeHttpServer::Request> found;
        for (const auto& r : server.requests())
            if (r.method == method && r.path == path)
                found = r;
        return found;
    }

    // Asks for a task that exists and has stopped. A logic that never opened a stream does not
    // count as ended, so a missing stream fails the test and is not taken for a finished one.
    bool streamEnded()
    {
        return test::waitUntil([&] { return logic->hasStreamTask() && !logic->isStreamTaskRunning(); });
    }

    QStringList analyticsNamed(const QString& name) const
    {
        QStringList out;
        // The " {" after the name makes the match exact: looking for an event does not also find
        // one whose name merely begins the same way.
        for (const QString& line : analyticsLines)
            if (line.startsWith(QStringLiteral("track ") + name + QStringLiteral(" {")))
                out << line;
        return out;
    }

    // Returns the logged records with exactly this message. They add up over a test, since one
    // logger serves all its cases.
    QList<RemoteLogger::LogEntry> remoteEntries(const QString& message)
    {
        QList<RemoteLogger::LogEntry> found;
        for (const auto& e : test::runTask(logger->recentEntries()))
            if (e.message == message)
                found << e;
        return found;
    }

    // The id as analytics and logs write it. URLs use QUuid's own form without braces instead, see
    // notePath.
    QString noteIdText() const { return uuidString(note->id()); }

    // Members are destroyed in reverse order, so the order here is a rule: the temporary home
    // outlasts the store and defaults kept in it, and the network managers outlast the clients
    // that point to them.
    test::TestHome home;
    test::FakeClock clock;
    // Initialised from home, which therefore has to be declared before it.
    UserDefaults defaults { QDir(home.path()).filePath(QStringLiteral("defaults.json")) };
    std::unique_ptr<ModelContainer> container;
    std::shared_ptr<Note> note;
    FakeHttpServer server;
    QNetworkAccessManager network;
    QNetworkAccessManager streamNetwork;
    std::unique_ptr<AuthClient> tokenHolder;
    std::unique_ptr<CoreAIService> core;
    std::unique_ptr<AIService> aiService;
    // Declared ahead of analytics, which writes into this list and so must be destroyed before it.
    QStringList analyticsLines;
    std::unique_ptr<AnalyticsService> analytics;
    std::unique_ptr<DevLogService> devLog;
    std::unique_ptr<RemoteLogger> logger;
    std::unique_ptr<SummaryGenerationLogic> logic;
    std::unique_ptr<SummaryEventStream> events;
    std::string notePath;
    QStringList syncCalls;
    QStringList completions;
    bool syncMakesReady = true;
};

// What the start request answers decides between a result at once, a stream
// and a failure.
TEST_F(SummaryLogicTest, StartAnswers)
{
    struct Case {
        const char* name;
        Response start;
        std::vector<Event> events;
        QStringList completions;
        QStringList analytics; // name and the property that matters
        bool streams;
    };
    // The text arrives in two parts, so the expected "Key points" can only come from joining them.
    const std::vector<QByteArray> streamed { summarySseLine("chunk", "Key "), summarySseLine("chunk", "points"),
        summarySseLine("done") };
    // A summary that is empty and one that is missing are different answers: the first is final,
    // the second opens the stream although the status says completed. The lengths are character
    // counts, 8 for "All done" and 4 + 6 = 10 for "Key " and "points".
    const Case cases[] = {
        { "completed with text", Response::json(200, R"({"status": "completed", "summary": "All done"})"),
            { Event::complete("All done") }, { "All done" }, { "AI Summary - Completed", "summary_length=8" }, false },
        // An empty result must not reach the completion: it would erase a
        // stored summary.
        { "completed with an empty text", Response::json(200, R"({"status": "completed", "summary": ""})"),
            { Event::complete("") }, {}, { "AI Summary - Completed", "summary_length=0" }, false },
        { "completed without a summary", Response::json(200, R"({"jobId": "j1", "status": "completed"})"),
            { Event::chunk("Key "), Event::chunk("points"), Event::complete("Key points") }, { "Key points" },
            { "AI Summary - Completed", "summary_length=10" }, true },
        { "pending", Response::json(200, R"({"jobId": "j1", "status": "pending"})"),
            { Event::chunk("Key "), Event::chunk("points"), Event::complete("Key points") }, { "Key points" },
            { "AI Summary - Completed", "summary_length=10" }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logic = std::make_unique<SummaryGenerationLogic>(services());
        events = std::make_unique<SummaryEventStream>(logic->makeEventStream());
        completions.clear();
        analyticsLines.clear();
        routeStart(c.start);
        // Set for the cases without a stream too; there the request count below shows that nobody
        // asked for it.
        routeStream(summarySse(streamed));
        const size_t streamsBefore = requestsTo("GET", notePath + "/ai/summarize/stream");

        // Raised beforehand, as a caller would do, so the check for false further down proves that
        // the logic lowered it.
        logic->setIsGenerating(true);
        // This returns once the start has been dealt with. A stream opened by it goes on in its
        // own task, which is why the streaming cases wait below.
        test::runTask(logic->generate(
            note, context(), note->id(), false, QStringLiteral("de"), std::nullopt, recordCompletion()));
        if (c.streams) {
            ASSERT_TRUE(streamEnded());
        }
        EXPECT_FALSE(logic->isGenerating());
        EXPECT_EQ(logic->errorMessage(), std::nullopt);
        EXPECT_EQ(takeEvents(), c.events);
        EXPECT_EQ(completions, c.completions);
        const QStringList tracked = analyticsNamed(c.analytics[0]);
        // One event per run: a result delivered by a stream must not be tracked a second time for
        // the start.
        ASSERT_EQ(tracked.size(), 1);
        EXPECT_TRUE(tracked[0].contains(c.analytics[1])) << tracked[0].toStdString();
        EXPECT_TRUE(tracked[0].contains("note_id=" + noteIdText())) << tracked[0].toStdString();
        EXPECT_EQ(requestsTo("GET", notePath + "/ai/summarize/stream") - streamsBefore, c.streams ? 1u : 0u);
        // The language goes with the start and with nothing else.
        const auto start = lastRequest("POST", notePath + "/ai/summarize");
        ASSERT_TRUE(start.has_value());
        EXPECT_EQ(start->target.find("language=de") != std::string::npos, true) << start->target;
        for (const auto& r : server.requests())
            if (r.method == "GET") {
                EXPECT_EQ(r.target.find("language"), std::string::npos) << r.target;
            }
        // The note was already synced, so the sync service must not be called at all.
        EXPECT_TRUE(syncCalls.isEmpty());
        // A result at once leaves the streamed text as it was.
        if (!c.streams) {
            EXPECT_EQ(logic->streamingText(), QString());
        }
    }
}

// A failed start has to reach the user, the analytics and the remote log with the same
// description, lower the flag, and open no stream.
TEST_F(SummaryLogicTest, StartFailureIsShownTrackedAndLogged)
{
    routeStart(Response::json(500, R"({"message": "boom"})"));
    logic->setIsGenerating(true);
    test::runTask(logic->generate(note, context(), note->id(), true, std::nullopt, std::nullopt, recordCompletion()));

    ASSERT_TRUE(logic->errorMessage().has_value());
    // The wording is taken from the logic and then looked for in the other outputs, so the test
    // checks that they agree without fixing the text.
    const QString description = *logic->errorMessage();
    EXPECT_FALSE(description.isEmpty());
    EXPECT_FALSE(logic->isGenerating());
    EXPECT_EQ(takeEvents(), std::vector<Event> { Event::error(description) });
    EXPECT_TRUE(completions.isEmpty());
    const QStringList tracked = analyticsNamed("AI Summary - Error");
    ASSERT_EQ(tracked.size(), 1);
    // Analytics gets at most the first 100 characters, while the remote log below carries the
    // whole description.
    EXPECT_TRUE(tracked[0].contains("error_type=" + description.left(100)));
    const auto records = remoteEntries("Summary generation failed");
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].level, RemoteLogger::Level::error);
    EXPECT_EQ(records[0].category, RemoteLogger::Category::ai);
    // The outer parentheses are needed because the preprocessor would otherwise split the macro's
    // arguments at the commas inside the braces. The regenerate value comes from the true passed
    // to generate.
    EXPECT_EQ(records[0].metadata,
        (RemoteLogger::Metadata { { "note_id", noteIdText() }, { "error", description }, { "regenerate", "true" } }));
    EXPECT_EQ(requestsTo("GET", notePath + "/ai/summarize/stream"), 0u);
}

// An unsynced note is handed to the sync service before any request. Only the service's success
// lets the job start; otherwise the user sees why the note is blocked, and it is not recorded as a
// failed generation.
TEST_F(SummaryLogicTest, BlockedNoteSyncsFirstAndStopsWhenStillBlocked)
{
    // Ready after the sync: the job starts.
    markSynced(false);
    routeStart(Response::json(200, R"({"status": "completed", "summary": "Fine"})"));
    test::runTask(logic->generate(note, context(), note->id(), false, std::nullopt, std::nullopt, recordCompletion()));
    EXPECT_EQ(syncCalls, QStringList { "30 0.5" });
    EXPECT_EQ(completions, QStringList { "Fine" });
    // Throws away the events of the first half, so the later comparison sees those of the second
    // alone.
    takeEvents();

    // Still blocked: the blocker's message, no request, nothing tracked.
    markSynced(false);
    syncMakesReady = false;
    analyticsLines.clear();
    const size_t requestsBefore = server.requestCount();
    // Asked before generate runs. The failing sync leaves the note unchanged, so the same blocker
    // is still the reason afterwards.
    const auto blocker = note->aiRequestSyncBlocker();
    ASSERT_TRUE(blocker.has_value());
    logic->setIsGenerating(true);
    test::runTask(logic->generate(note, context(), note->id(), false, std::nullopt, std::nullopt, recordCompletion()));
    EXPECT_EQ(logic->errorMessage(), userMessage(*blocker));
    EXPECT_FALSE(logic->isGenerating());
    EXPECT_EQ(takeEvents(), std::vector<Event> { Event::error(userMessage(*blocker)) });
    EXPECT_EQ(server.requestCount(), requestsBefore);
    EXPECT_TRUE(analyticsLines.isEmpty());
    EXPECT_TRUE(remoteEntries("Summary generation failed").isEmpty());
}

// The new logic never gets makeEventStream called, so its events have no reader. Text, completion
// and flag must still be updated, here "So" from the catch-up plus " far" from the chunk.
TEST_F(SummaryLogicTest, WithoutAnEventStreamStateStillChanges)
{
    logic = std::make_unique<SummaryGenerationLogic>(services());
    routeStart(Response::json(200, R"({"status": "pending"})"));
    routeStream(
        summarySse({ summarySseLine("catchup", "So"), summarySseLine("chunk", " far"), summarySseLine("done") }));
    test::runTask(logic->generate(note, context(), note->id(), false, std::nullopt, std::nullopt, recordCompletion()));
    ASSERT_TRUE(streamEnded());
    EXPECT_EQ(logic->streamingText(), QStringLiteral("So far"));
    EXPECT_EQ(completions, QStringList { "So far" });
    EXPECT_FALSE(logic->isGenerating());
}

// There is one reader at a time: the old stream reports its end with an empty optional, and the
// event goes to the new one. takeEvents depends on this.
TEST_F(SummaryLogicTest, MakingTheEventStreamAgainEndsTheFirst)
{
    SummaryEventStream second = logic->makeEventStream();
    logic->yield(Event::chunk("x"));
    EXPECT_EQ(test::runTask(events->next()), std::nullopt);
    EXPECT_EQ(test::runTask(second.next()), Event::chunk("x"));
}

// The stream's events turn into text, completions and failures.
TEST_F(SummaryLogicTest, StreamEvents)
{
    struct Case {
        const char* name;
        Response stream;
        std::optional<Response> status; // asked only after a done with nothing streamed
        std::vector<Event> events;
        QString text;
        QStringList completions;
        QString completedLength; // empty: none tracked
    };
    // Catch-up and chunks add up to one text: 10 + 5 + 7 = 22 characters for "Decisions: ship
    // Friday". With nothing streamed, the status is asked for the text. If that fails or is empty
    // too, the run still ends with an empty complete event, but without a completion call and
    // without an error.
    const Case cases[] = {
        { "catch-up then chunks",
            summarySse({ summarySseLine("catchup", "Decisions:"), summarySseLine("chunk", " ship"),
                           summarySseLine("chunk", " Friday"), summarySseLine("done") },
                20),
            std::nullopt,
            { Event::catchup("Decisions:"), Event::chunk(" ship"), Event::chunk(" Friday"),
                Event::complete("Decisions: ship Friday") },
            "Decisions: ship Friday", { "Decisions: ship Friday" }, "summary_length=22" },
        { "done with nothing streamed, the status has the text", summarySse({ summarySseLine("done") }),
            Response::json(200, R"({"status": "completed", "summary": "From status"})"),
            { Event::complete("From status") }, "From status", { "From status" }, "summary_length=11" },
        { "done with nothing streamed, the status fails", summarySse({ summarySseLine("done") }),
            Response::json(503, R"({})"), { Event::complete("") }, "", {}, "summary_length=0" },
        { "done with nothing streamed, the status has none", summarySse({ summarySseLine("done") }),
            Response::json(200, R"({"status": "completed", "summary": ""})"), { Event::complete("") }, "", {},
            "summary_length=0" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logic = std::make_unique<SummaryGenerationLogic>(services());
        events = std::make_unique<SummaryEventStream>(logic->makeEventStream());
        completions.clear();
        analyticsLines.clear();
        routeStream(c.stream);
        if (c.status)
            routeStatus(*c.status);
        // A status route set by an earlier case stays in place, so the difference in requests is
        // what shows whether this case asked.
        const size_t statusBefore = requestsTo("GET", notePath + "/ai/summarize/status");

        logic->startStreaming(note->id(), std::nullopt, recordCompletion());
        // Checked before the event loop runs again: startStreaming itself raises the flag and
        // takes the token, not the task it starts. Each new logic counts its tokens from 1.
        EXPECT_TRUE(logic->isGenerating());
        EXPECT_EQ(logic->streamToken(), 1);
        ASSERT_TRUE(streamEnded());
        EXPECT_FALSE(logic->isGenerating());
        EXPECT_EQ(takeEvents(), c.events);
        EXPECT_EQ(logic->streamingText(), c.text);
        EXPECT_EQ(completions, c.completions);
        // A status request that fails after an empty stream is not shown to the user as an error.
        EXPECT_EQ(logic->errorMessage(), std::nullopt);
        const QStringList tracked = analyticsNamed("AI Summary - Completed");
        ASSERT_EQ(tracked.size(), 1);
        EXPECT_TRUE(tracked[0].contains(c.completedLength)) << tracked[0].toStdString();
        EXPECT_EQ(requestsTo("GET", notePath + "/ai/summarize/status") - statusBefore, c.status ? 1u : 0u);
    }
}

// An error event is a message within the stream, not the end of it: later chunks still extend the
// text and done still completes it.
TEST_F(SummaryLogicTest, StreamErrorEventKeepsReading)
{
    // The service itself ends its stream after an error event, so a scripted
    // stream shows what the logic does with events that still follow.
    auto channel = std::make_shared<AIStreamChannel>();
    SummaryServices s = services();
    // Replaces the network with a channel that the test fills, so the order of events is exact.
    s.streamSummary = [channel](const QUuid&, const std::optional<QString>&) { return AIEventStream(channel); };
    logic = std::make_unique<SummaryGenerationLogic>(s);
    events = std::make_unique<SummaryEventStream>(logic->makeEventStream());
    logic->startStreaming(note->id(), QStringLiteral("note-tldr"), recordCompletion());
    channel->yield(AIStreamEvent::chunk("Half"));
    channel->yield(AIStreamEvent::error("Model overloaded"));
    channel->yield(AIStreamEvent::chunk(" more"));
    channel->yield(AIStreamEvent::done());
    // done completes the text, but it is finish that ends the stream.
    channel->finish();
    ASSERT_TRUE(streamEnded());

    EXPECT_EQ(takeEvents(),
        (std::vector<Event> { Event::chunk("Half"), Event::error("Model overloaded"), Event::chunk(" more"),
            Event::complete("Half more") }));
    // The completion that follows does not clear the error.
    EXPECT_EQ(logic->errorMessage(), QStringLiteral("Model overloaded"));
    EXPECT_EQ(completions, QStringList { "Half more" });
    EXPECT_FALSE(logic->isGenerating());
    ASSERT_EQ(analyticsNamed("AI Summary - Error").size(), 1);
    EXPECT_TRUE(analyticsNamed("AI Summary - Error")[0].contains("error_type=Model overloaded"));
    // This record is for a stream that breaks off; an error event sent by the service is tracked
    // in analytics without it.
    EXPECT_TRUE(remoteEntries("Summary stream failed").isEmpty());
}

// Cut before its done event, by a dropped connection (with the chunk and
// the close arriving together, which makes Qt send the request again) or by
// a body that just ends: the stream fails and nothing completes.
TEST_F(SummaryLogicTest, StreamThatBreaksOffFails)
{
    for (const bool dropped : { true, false }) {
        SCOPED_TRACE(dropped ? "connection dropped" : "body ended without done");
        logic = std::make_unique<SummaryGenerationLogic>(services());
        events = std::make_unique<SummaryEventStream>(logic->makeEventStream());
        analyticsLines.clear();
        // Both passes write to the same logger, so the second pass finds the record of the first.
        const qsizetype recordsBefore = remoteEntries("Summary stream failed").size();
        routeStream(summarySse({ summarySseLine("chunk", "Partial") }, 0, dropped));
        logic->startStreaming(note->id(), std::nullopt, recordCompletion());
        ASSERT_TRUE(streamEnded());

        ASSERT_TRUE(logic->errorMessage().has_value());
        const QString description = *logic->errorMessage();
        EXPECT_FALSE(description.isEmpty());
        // Only the body that just ends has a fixed text to compare. For a dropped connection it is
        // enough that there is some description.
        if (!dropped) {
            EXPECT_EQ(description, QStringLiteral("The network connection was lost."));
        }
        // Text that arrived before the break is still delivered, but an error takes the place of
        // the complete event.
        EXPECT_EQ(takeEvents(), (std::vector<Event> { Event::chunk("Partial"), Event::error(description) }));
        EXPECT_FALSE(logic->isGenerating());
        // The list is not cleared between the passes, so this covers both of them.
        EXPECT_TRUE(completions.isEmpty());
        EXPECT_EQ(analyticsNamed("AI Summary - Error").size(), 1);
        const auto records = remoteEntries("Summary stream failed");
        ASSERT_EQ(records.size(), recordsBefore + 1);
        EXPECT_EQ(records.back().metadata,
            (RemoteLogger::Metadata { { "note_id", noteIdText() }, { "error", description } }));
    }
}

TEST_F(SummaryLogicTest, CancelledStreamReportsNothing)
{
    // 52 lines sent 40 ms apart take about two seconds, which leaves time to cancel in the middle.
    std::vector<QByteArray> slow { summarySseLine("chunk", "One") };
    for (int i = 0; i < 50; ++i)
        slow.push_back(summarySseLine("chunk", " more"));
    slow.push_back(summarySseLine("done"));
    routeStream(summarySse(slow, 40));
    logic->startStreaming(note->id(), std::nullopt, recordCompletion());
    // Waits for the first text, so the cancellation meets a stream that is really being read and
    // not one still connecting.
    ASSERT_TRUE(test::waitUntil([&] { return !logic->streamingText().isEmpty(); }));
    logic->cancelStreamTask();
    // Cancelling only asks the task to stop; it ends a little later, and the checks below need it
    // finished.
    ASSERT_TRUE(streamEnded());

    // How many chunks got through depends on timing, so only the kind is checked: no complete and
    // no error may appear.
    for (const Event& event : takeEvents()) {
        EXPECT_EQ(event.kind, Event::Kind::chunk);
    }
    EXPECT_FALSE(logic->isGenerating());
    EXPECT_EQ(logic->errorMessage(), std::nullopt);
    EXPECT_TRUE(completions.isEmpty());
    EXPECT_TRUE(analyticsLines.isEmpty());
    // The cancellation must also close the connection, or the server would go on sending. The
    // server notices this with some delay, hence the wait.
    EXPECT_TRUE(test::waitUntil([&] { return server.clientClosedStreams() == 1; }));
}

// Each stream gets a token, and an end counts only with the latest token. Otherwise a replaced
// stream that finishes late would show an ongoing generation as over.
TEST_F(SummaryLogicTest, OnlyTheNewestStreamClearsTheFlag)
{
    const qint64 older = logic->beginStream();
    const qint64 newer = logic->beginStream();
    logic->endStream(older);
    EXPECT_TRUE(logic->isGenerating());
    logic->endStream(newer);
    EXPECT_FALSE(logic->isGenerating());

    // Over the wire: the first stream is replaced while it still runs; its
    // end leaves the second one generating, and only the second is heard.
    auto second = std::make_shared<AIStreamChannel>();
    std::vector<QByteArray> slow;
    for (int i = 0; i < 50; ++i)
        slow.push_back(summarySseLine("chunk", "old "));
    routeStream(summarySse(slow, 40));
    SummaryServices s = services();
    int opened = 0;
    // The first stream opened comes from the slow server route, the second from the channel, so
    // the test decides when the second one ends.
    s.streamSummary = [&](const QUuid& id, const std::optional<QString>& style) {
        return ++opened == 1 ? core->streamSummary(id, style) : AIEventStream(second);
    };
    logic = std::make_unique<SummaryGenerationLogic>(s);
    events = std::make_unique<SummaryEventStream>(logic->makeEventStream());
    logic->startStreaming(note->id(), std::nullopt, recordCompletion());
    ASSERT_TRUE(test::waitUntil([&] { return !logic->streamingText().isEmpty(); }));
    logic->startStreaming(note->id(), std::nullopt, recordCompletion());
    EXPECT_EQ(logic->streamToken(), 2);
    // Drops the chunks of the first stream, so the final comparison would reveal any that arrive
    // after the replacement.
    takeEvents();
    // The first consumer wakes, sees it was cancelled and ends.
    ASSERT_TRUE(test::waitUntil([&] { return server.clientClosedStreams() == 1; }));
    // Gives the first consumer a chance to run its ending before the flag is checked; without
    // that, the check could pass merely because nothing had happened yet.
    QCoreApplication::processEvents();
    EXPECT_TRUE(logic->isGenerating());

    second->yield(AIStreamEvent::chunk("New"));
    second->yield(AIStreamEvent::done());
    second->finish();
    ASSERT_TRUE(streamEnded());
    EXPECT_FALSE(logic->isGenerating());
    // The expected text is read from the logic, so this asks that the event, the completion and
    // the stored text agree.
    EXPECT_EQ(takeEvents(), (std::vector<Event> { Event::chunk("New"), Event::complete(logic->streamingText()) }));
    EXPECT_EQ(completions, QStringList { logic->streamingText() });
}

// Catching up with a job the server is still working on, or has just ended.
TEST_F(SummaryLogicTest, ResumeActiveJob)
{
    const QString id = note->id().toString(QUuid::WithoutBraces);
    // A job for another note, with a random note id. It is pending, so choosing a job by type or
    // status alone would wrongly resume this one.
    const QByteArray otherJob = R"({"jobId": "6f9619ff-8b86-d011-b42d-00c04fc964ff", "noteId": ")"
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8() + R"(", "type": "summary", "status": "pending"})";
    const QByteArray jobWithoutNote = R"({"jobId": "6f9619ff-8b86-d011-b42d-00c04fc964fe", "type": "summary"})";
    // Places the job for our note last, after one for another note and one without a note id, so
    // the logic has to skip both to find it. A null partial leaves the field out; an empty one
    // sends it as an empty text.
    auto activeJob = [&](const char* partial) {
        QByteArray job = R"({"jobId": "6f9619ff-8b86-d011-b42d-00c04fc964fd", "noteId": ")" + id.toUtf8()
            + R"(", "type": "summary", "status": "processing")";
        if (partial)
            job += R"(, "partialText": ")" + QByteArray(partial) + "\"";
        // The job text was left open so that partialText could be added; its closing brace comes
        // here.
        return "[" + otherJob + "," + jobWithoutNote + "," + job + "}]";
    };
    // The list is not empty, but nothing in it belongs to this note, so the logic goes on to ask
    // for the status.
    const Response noJobs = Response::json(200, "[" + otherJob + "]");
    const Response stream = summarySse({ summarySseLine("chunk", " and more"), summarySseLine("done") });

    struct Case {
        const char* name;
        std::optional<QString> style;
        Response activeJobs;
        Response status;
        bool wasGenerating;
        std::vector<Event> events;
        QStringList completions;
        size_t activeJobRequests;
        size_t statusRequests;
        bool streams;
    };
    // An active job is resumed without asking for the status, and the 500 set there would show up
    // if it were asked. Otherwise pending and queued open the stream, completed delivers its text
    // if there is one, and other answers do nothing. Partial text goes out as a catch-up first:
    // "So far" plus " and more" gives "So far and more". Empty partial text produces no catch-up
    // event.
    const Case cases[] = {
        { "active job with partial text", std::nullopt, Response::json(200, activeJob("So far")),
            Response::json(500, "{}"), false,
            { Event::catchup("So far"), Event::chunk(" and more"), Event::complete("So far and more") },
            { "So far and more" }, 1, 0, true },
        { "active job without partial text", std::nullopt, Response::json(200, activeJob("")),
            Response::json(500, "{}"), false, { Event::chunk(" and more"), Event::complete(" and more") },
            { " and more" }, 1, 0, true },
        { "pending", std::nullopt, noJobs, Response::json(200, R"({"status": "pending", "partialText": "Begun"})"),
            false, { Event::catchup("Begun"), Event::chunk(" and more"), Event::complete("Begun and more") },
            { "Begun and more" }, 1, 1, true },
        { "completed", std::nullopt, noJobs, Response::json(200, R"({"status": "completed", "summary": "Ready"})"),
            false, { Event::complete("Ready") }, { "Ready" }, 1, 1, false },
        { "completed without text", std::nullopt, noJobs,
            Response::json(200, R"({"status": "completed", "summary": ""})"), false, {}, {}, 1, 1, false },
        { "none", std::nullopt, noJobs, Response::json(200, R"({"status": "none"})"), false, {}, {}, 1, 1, false },
        { "status texts compare exactly", std::nullopt, noJobs, Response::json(200, R"({"status": "Pending"})"), false,
            {}, {}, 1, 1, false },
        { "a style asks no active jobs", QStringLiteral("note-tldr"), Response::json(500, "{}"),
            Response::json(200, R"({"status": "queued"})"), false,
            { Event::chunk(" and more"), Event::complete(" and more") }, { " and more" }, 0, 1, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logic = std::make_unique<SummaryGenerationLogic>(services());
        events = std::make_unique<SummaryEventStream>(logic->makeEventStream());
        completions.clear();
        analyticsLines.clear();
        routeActiveJobs(c.activeJobs);
        routeStatus(c.status);
        routeStream(stream);
        const size_t activeBefore = requestsTo("GET", "/ai/active");
        const size_t statusBefore = requestsTo("GET", notePath + "/ai/summarize/status");

        test::runTask(logic->resumeActiveJob(note->id(), c.style, c.wasGenerating, recordCompletion()));
        // The decision to stream has been made when resumeActiveJob returns; the stream itself may
        // still be running.
        EXPECT_EQ(logic->hasStreamTask(), c.streams);
        if (c.streams) {
            ASSERT_TRUE(streamEnded());
        }
        EXPECT_FALSE(logic->isGenerating());
        EXPECT_EQ(takeEvents(), c.events);
        EXPECT_EQ(completions, c.completions);
        EXPECT_EQ(requestsTo("GET", "/ai/active") - activeBefore, c.activeJobRequests);
        EXPECT_EQ(requestsTo("GET", notePath + "/ai/summarize/status") - statusBefore, c.statusRequests);
        EXPECT_EQ(logic->errorMessage(), std::nullopt);
        // Only a stream's completion is tracked.
        EXPECT_EQ(analyticsNamed("AI Summary - Completed").size(), c.streams ? 1 : 0);
    }
    // The style travels with the status request.
    bool styled = false;
    // Looks through the requests of all cases; path selects the status route and target holds the
    // query with the style.
    for (const auto& r : server.requests())
        styled |= r.path == notePath + "/ai/summarize/status" && r.target.find("style=note-tldr") != std::string::npos;
    EXPECT_TRUE(styled);
}

// The answer to a check may arrive after the user has started something new. The flag passed in
// tells what held when the check was launched, and a result is dropped if generation has begun
// since then.
TEST_F(SummaryLogicTest, CompletedCatchUpLeavesANewerGenerationAlone)
{
    routeActiveJobs(Response::json(200, "[]"));
    Response late = Response::json(200, R"({"status": "completed", "summary": "Old result"})");
    // Keeps the check open long enough for the flag to change before the answer arrives.
    late.delayMs = 300;
    routeStatus(late);
    // The coroutine starts at once and is kept in a variable, so the test can act while it is
    // suspended on the network.
    auto checking = logic->resumeActiveJob(note->id(), std::nullopt, false, recordCompletion());
    // The user starts a generation while the check is out.
    ASSERT_TRUE(test::waitUntil([&] { return server.requestCount() >= 1; }));
    logic->setIsGenerating(true);
    test::runTask(std::move(checking));
    EXPECT_TRUE(logic->isGenerating());
    EXPECT_EQ(logic->streamingText(), QString());
    EXPECT_TRUE(completions.isEmpty());
    EXPECT_TRUE(takeEvents().empty());

    // Launched while generating, the same answer applies.
    test::runTask(logic->resumeActiveJob(note->id(), std::nullopt, true, recordCompletion()));
    // Here the flag was already up at launch and still is, so the result belongs to that
    // generation: it is delivered and the flag is lowered.
    EXPECT_FALSE(logic->isGenerating());
    EXPECT_EQ(completions, QStringList { "Old result" });
    EXPECT_EQ(takeEvents(), std::vector<Event> { Event::complete("Old result") });
}

// A failed check is a background matter: it is logged, but shows no error, sends no event and
// tracks nothing.
TEST_F(SummaryLogicTest, FailedCatchUpRestoresTheFlagAndLogs)
{
    struct Case {
        const char* name;
        std::optional<QString> style;
        Response activeJobs;
        Response status;
        bool wasGenerating;
    };
    // One case for each request that can fail. Without a style the active jobs are asked first and
    // fail; with a style that step is skipped and the status request fails.
    const Case cases[] = {
        { "active jobs fail", std::nullopt, Response::json(500, "{}"), Response::json(200, R"({"status": "none"})"),
            true },
        { "status fails", QStringLiteral("note-followup"), Response::json(200, "[]"), Response::json(502, "{}"),
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logic = std::make_unique<SummaryGenerationLogic>(services());
        events = std::make_unique<SummaryEventStream>(logic->makeEventStream());
        routeActiveJobs(c.activeJobs);
        routeStatus(c.status);
        const qsizetype logsBefore = devLog->logs().size();
        // Set to the opposite of the value passed in, so the check below can only pass if the
        // logic really puts the flag back.
        logic->setIsGenerating(!c.wasGenerating);

        test::runTask(logic->resumeActiveJob(note->id(), c.style, c.wasGenerating, recordCompletion()));
        EXPECT_EQ(logic->isGenerating(), c.wasGenerating);
        EXPECT_EQ(logic->errorMessage(), std::nullopt);
        EXPECT_TRUE(takeEvents().empty());
        // The developer log is written in a task of its own.
        EXPECT_EQ(devLog->logs().size(), logsBefore);
        ASSERT_TRUE(test::waitUntil([&] { return devLog->logs().size() == logsBefore + 1; }));
        // The developer log lists its newest entry first, whereas the remote records are read from
        // the end.
        const DevLogService::LogEntry entry = devLog->logs().first();
        EXPECT_TRUE(entry.message.startsWith("Failed to check active summary jobs: ")) << entry.message.toStdString();
        EXPECT_GT(entry.message.size(), QStringLiteral("Failed to check active summary jobs: ").size());
        EXPECT_EQ(entry.source, QStringLiteral("Summary"));
        EXPECT_EQ(entry.level, DevLogService::LogEntry::LogLevel::error);
        const auto records = remoteEntries("Summary active job check failed");
        ASSERT_FALSE(records.isEmpty());
        EXPECT_EQ(records.last().level, RemoteLogger::Level::warning);
        EXPECT_EQ(records.last().metadata.value("note_id"), noteIdText());
        // Both logs must carry the same error text; the developer log merely puts a prefix before
        // it.
        EXPECT_EQ(QStringLiteral("Failed to check active summary jobs: ") + records.last().metadata.value("error"),
            entry.message);
    }
    EXPECT_TRUE(analyticsLines.isEmpty());
}

} // namespace
} // namespace corvane
