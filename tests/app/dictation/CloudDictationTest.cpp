/*
 * Runs the two cloud paths of a dictation: audio sent for transcription through
 * CloudDictationRoute, and text already recognised sent for enhancement through
 * DictationEnhancement. Both ask the edge service first where it may be used, then the origin. The
 * edge is reached over real HTTP on local ports, while budgets and retry pauses follow the
 * fixture's clock, which tests move by hand once the awaited step has happened. Whatever the
 * stages report collects in a RecordingContext, whose routes, deliveries and events are compared
 * with the expected ones. The last two tests check the retry rule and the prompt text without a
 * server.
 */
#include "app/dictation/CloudDictationRoute.h"
#include "app/dictation/DictationEnhancement.h"
#include "app/dictation/DictationOrigin.h"
#include "app/dictation/DictationStageContext.h"
#include "app/server/TranscriptionService.h"
#include "platform/network/UrlError.h"
#include "tests/app/dictation/ScriptedOrigin.h"
#include "tests/app/server/ServiceFixture.h"

#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using Delivery = DictationEnhancementDelivery;
using test::FakeHttpServer;
using test::Running;
using test::ScriptedOrigin;
using Response = FakeHttpServer::Response;

// The operation as the stages see it, keeping what they do.
struct RecordingContext final : DictationStageContext {
    struct Event {
        QString message;
        RemoteLogger::Level level;
        RemoteLogger::Metadata fields;
    };
    QString operationId() const override { return QStringLiteral("OP-7"); }
    bool isFinished() const override { return finished; }
    void setRoute(const QString& r) override { routes << r; }
    // Appended rather than overwritten, so a test can tell one delivery from two and see that none
    // was stored.
    void storeDelivery(const Delivery& d) override { deliveries.push_back(d); }
    void storeRecognitionHints(const DictationRecognitionHints::Telemetry& h) override { hints = h; }
    // The category is dropped; no test here can check it.
    void logEvent(const QString& message, RemoteLogger::Level level, RemoteLogger::Category,
        const RemoteLogger::Metadata& fields) override
    {
        events.push_back({ message, level, fields });
    }
    void logDeliveryResult(const Delivery& d, const RemoteLogger::Metadata& fields) override
    {
        // Filed in the same list as plain events, under the message of the delivery's kind, so
        // event("Dictation enhanced") finds a delivery result too.
        events.push_back({ DictationStage::deliveryMessage(d.kind), RemoteLogger::Level::info, fields });
    }
    // Gives the first event with this message, or null if there is none. After two runs on one
    // context it still finds the first run's line. The pointer goes into the events vector, so the
    // next logged event may invalidate it: look a line up after the run has ended.
    const Event* event(const QString& message) const
    {
        for (const Event& e : events)
            if (e.message == message)
                return &e;
        return nullptr;
    }

    // Public so that a test can end the operation while a stage is still at work.
    bool finished = false;
    QStringList routes;
    std::vector<Delivery> deliveries;
    std::optional<DictationRecognitionHints::Telemetry> hints;
    std::vector<Event> events;
};

class CloudDictationTest : public test::UploadServiceTest {
protected:
    CloudDictationTest()
    {
        EdgeEnhancementService::Options options;
        options.workerBaseURL = edgeServer.baseUrl().toString();
        options.accessToken = [] { return std::optional<QString>(QStringLiteral("jwt")); };
        // The transport keeps system time although the stages use the test clock, so advancing the
        // test clock past a budget doesn't by itself time out the HTTP request.
        options.transport = [this](HttpRequest request, CancellationToken cancellation) {
            return sendHttp(edgeNetwork, std::move(request), Clock::system(), cancellation);
        };
        edge = std::make_unique<EdgeEnhancementService>(std::move(options));
        // Raw and enhanced text differ, so the result shows which one was delivered. The duration
        // differs from the 1.0 given in inputs() for the same reason: a logged 2.500 can come only
        // from this answer.
        origin.answer.text = QStringLiteral("call me at 5 pm");
        origin.answer.enhancedText = QStringLiteral("Call me at 5 PM.");
        origin.answer.duration = 2.5;
    }

    // Takes the context as it is at the time of the call, so a test that wants a fresh one must
    // replace it first.
    CloudDictationRoute::Inputs inputs(bool enhancement)
    {
        CloudDictationRoute::Inputs in;
        in.audioFile = recording();
        in.enhancementWanted = enhancement;
        in.audioDuration = 1.0;
        in.languageSetting = QStringLiteral("en");
        // The one replacement target. It comes back as a hint count of 1 and as the recognition
        // prompt of the upload.
        in.replacementTargets = { QStringLiteral("Kubernetes") };
        in.operation = context;
        return in;
    }
    // The route holds pointers to the fixture's edge, origin and clock, so it must not outlive the
    // fixture.
    CloudDictationRoute route() { return CloudDictationRoute({ edge.get(), &origin, &clock }); }

    FakeHttpServer edgeServer;
    QNetworkAccessManager edgeNetwork;
    // Declared after the server and the network manager that its transport uses, so it is
    // destroyed before them.
    std::unique_ptr<EdgeEnhancementService> edge;
    ScriptedOrigin origin { clock };
    std::shared_ptr<RecordingContext> context = std::make_shared<RecordingContext>();
};

// The spaces around the raw text are deliberate input: the saved entry is expected without them.
// The edge code FRA must come back as the edge_pop field and the model name as the last column of
// what is saved.
const QByteArray edgeAnswer = R"({"rawText":" call me at 5 pm ","enhancedText":"Call me at 5 PM.","model":"llama",)"
                              R"("edge":"FRA","whisperMs":90,"llmMs":40})";

TEST_F(CloudDictationTest, EdgeAnswerIsDeliveredAndSaved)
{
    edgeServer.on("POST", "/dictate", [](const auto&) { return Response::json(200, edgeAnswer); });
    auto r = route();
    const QString text = test::runTask(r.transcribeInCloud(inputs(true)), 10000);
    EXPECT_EQ(text, "Call me at 5 PM.");
    EXPECT_EQ(origin.transcribeCalls, 0);
    EXPECT_EQ(context->routes, QStringList { "edge_cloud" });
    ASSERT_EQ(context->deliveries.size(), 1u);
    // The source says whose text won: the edge's candidate was accepted as it came.
    EXPECT_EQ(context->deliveries[0].source, "accepted_candidate");
    EXPECT_EQ(context->hints->hintCount, 1);
    const auto* delivered = context->event("Dictation enhanced");
    ASSERT_TRUE(delivered);
    EXPECT_EQ(delivered->fields.value("via"), "edge-cloud");
    EXPECT_EQ(delivered->fields.value("edge_pop"), "FRA");
    EXPECT_EQ(origin.saved, (std::vector<QStringList> { { "call me at 5 pm", "Call me at 5 PM.", "llama" } }));
    const auto request = edgeServer.requests().front();
    EXPECT_EQ(request.header("X-Dictation-Operation-ID"), "OP-7");
    EXPECT_EQ(request.part("language")->content, "en");
    EXPECT_EQ(request.part("recognitionPrompt")->content, "Kubernetes");

    // A fallback notice from the worker leaves its own route label.
    edgeServer.on("POST", "/dictate", [](const auto&) {
        // A copy, so the shared constant stays as it is. The replaced piece must match edgeAnswer
        // exactly: were it not found, the body would go out unchanged and no fallback would be
        // tested.
        QByteArray body = edgeAnswer;
        body.replace("\"llmMs\":40", "\"llmMs\":40,\"enhancementFallback\":\"raw_transcript\"");
        return Response::json(200, body);
    });
    test::runTask(r.transcribeInCloud(inputs(true)), 10000);
    // The second run reports into the same context, so its route and delivery are the last
    // entries, not the first.
    EXPECT_EQ(context->routes.last(), "edge_cloud_raw_fallback");
    EXPECT_EQ(context->deliveries.back().source, "server_fallback");
}

TEST_F(CloudDictationTest, OriginAnswersWhenTheEdgeIsNotWantedOrFails)
{
    struct Row {
        bool enhancement;
        bool signedIn;
        int edgeStatus; // 0: the edge must not be asked
        QString via;
        QString source;
    };
    // The edge is asked only when enhancement is wanted and the user is signed in, so the first
    // two rows go straight to the origin, each for a different reason. The third row meets both
    // conditions, and there the edge fails with 500.
    const Row rows[] = {
        { false, true, 0, "origin-raw", "llm_disabled" },
        { true, false, 0, "origin", "accepted_candidate" },
        { true, true, 500, "origin-fallback", "accepted_candidate" },
    };
    for (const Row& row : rows) {
        // A new context for each row keeps earlier rows' routes and events out of the checks. It
        // has to be set before inputs() picks it up.
        context = std::make_shared<RecordingContext>();
        origin.signedIn = row.signedIn;
        // The server counts over all rows, so each row looks at the difference. For the failing
        // row that is exactly 1: this path does not try the edge again after a 500.
        const size_t before = edgeServer.requestCount();
        edgeServer.on(
            "POST", "/dictate", [&row](const auto&) { return Response::json(row.edgeStatus, R"({"error":"x"})"); });
        auto r = route();
        const QString text = test::runTask(r.transcribeInCloud(inputs(row.enhancement)), 10000);
        EXPECT_EQ(text, row.enhancement ? "Call me at 5 PM." : "call me at 5 pm") << row.via.toStdString();
        EXPECT_EQ(edgeServer.requestCount() - before, row.edgeStatus ? 1u : 0u);
        EXPECT_EQ(context->deliveries.back().source, row.source);
        const auto* line = context->event(row.enhancement ? "Dictation enhanced" : "Dictation transcribed");
        ASSERT_TRUE(line) << row.via.toStdString();
        EXPECT_EQ(line->fields.value("via"), row.via);
        EXPECT_EQ(line->fields.value("provider_audio_duration"), "2.500");
        EXPECT_EQ(origin.lastOptions->skipWorkflow, true);
        if (row.edgeStatus) {
            EXPECT_EQ(context->routes, (QStringList { "edge_cloud", "origin_fallback" }));
            const auto* fallback = context->event("Edge cloud fallback triggered");
            ASSERT_TRUE(fallback);
            EXPECT_EQ(fallback->fields.value("fallback_reason"), "edge_error");
            // Built from the HTTP status and the error member of the JSON body, here 500 and x.
            EXPECT_EQ(fallback->fields.value("error"), "Edge Worker error 500: x");
        }
    }
}

TEST_F(CloudDictationTest, DeadlineEndsInATimeOut)
{
    // Signed out, the route goes directly to the origin, which leaves the whole budget to one
    // call.
    origin.signedIn = false;
    // Twice the 30000 ms the clock is moved by, so the answer cannot arrive before the deadline.
    origin.answerAfterMs = 60000;
    auto r = route();
    Running<QString> running(r.transcribeInCloud(inputs(true)));
    // The clock may move only once the origin has been called; moved earlier, the time could pass
    // before the route has begun to wait.
    ASSERT_TRUE(test::waitUntil([&] { return origin.transcribeCalls == 1; }));
    clock.advance(30000);
    const auto failure = running.failure();
    try {
        std::rethrow_exception(failure);
    } catch (const UrlError& error) {
        EXPECT_EQ(error.code(), UrlError::timedOut);
    } catch (...) {
        ADD_FAILURE() << "not a URL time-out";
    }
    const auto* line = context->event("Dictation cloud deadline");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->fields.value("budget_ms"), "30000");
    // Logged beside the whole budget even though this run never asked the edge.
    EXPECT_EQ(line->fields.value("edge_budget_ms"), "8000");
}

TEST_F(CloudDictationTest, AFinishedOperationKeepsNoDelivery)
{
    origin.signedIn = false;
    // The operation ends while the origin is being asked, so the route must look at isFinished()
    // after the answer, not just at its start. The caller still gets the text, but no delivery is
    // stored or logged.
    origin.onTranscribe = [this] { context->finished = true; };
    auto r = route();
    EXPECT_EQ(test::runTask(r.transcribeInCloud(inputs(true))), "Call me at 5 PM.");
    EXPECT_TRUE(context->deliveries.empty());
    EXPECT_FALSE(context->event("Dictation enhanced"));
}

TEST_F(CloudDictationTest, TheOriginOnItsOwnDeadlineNotThePresetLimit)
{
    // The real origin on the fake server: the preset's 4 s limit would end
    // this answer, the dictation's 30 s budget does not.
    server.on("POST", "/transcription", [](const auto&) {
        Response answer = Response::json(200, R"({"text":"late but fine"})");
        answer.delayMs = 300;
        return answer;
    });
    // Given the test clock, so that a preset limit, if it applied, would fire when the clock is
    // advanced.
    TranscriptionService transcription(*client, &clock);
    ServerDictationOrigin realOrigin(transcription, [] { return false; });
    CloudDictationRoute r({ edge.get(), &realOrigin, &clock });
    Running<QString> running(r.transcribeInCloud(inputs(false)));
    // The request must be on its way before time moves, and the delayed answer keeps it open
    // meanwhile.
    ASSERT_TRUE(test::waitUntil([&] { return server.requestCount() == 1; }));
    // Past the preset's 4000 ms and well inside the 30000 ms budget: only a call still bound to
    // the preset would fail here.
    clock.advance(6000);
    EXPECT_EQ(running.result(), "late but fine");
}

TEST_F(CloudDictationTest, EnhancementRetriesThenAsksTheOrigin)
{
    edgeServer.on("POST", "/enhance", [](const auto&) {
        return Response::json(
            503, R"({"error":"busy","errorClass":"overloaded","upstreamStatus":503,"retryable":true})");
    });
    // The text for the enhancement call; origin.answer serves transcription and plays no part
    // here.
    origin.enhanced = QStringLiteral("Hello there.");
    DictationEnhancement enhancement({ edge.get(), &origin, &clock });
    DictationEnhancement::Inputs in { QStringLiteral("hello there"), std::nullopt, std::nullopt, std::nullopt,
        QStringLiteral("en"), 1.0, std::nullopt, std::nullopt, context };
    Running<DictationEnhancementBudget::Outcome> running(enhancement.enhanceWithinBudget(in, {}));
    // The pause before the retry runs on the test clock, so without the advance below the second
    // attempt would never start. Waiting for the logged retry makes sure the pause is what comes
    // next.
    ASSERT_TRUE(test::waitUntil([&] { return context->event("Edge enhancement retry") != nullptr; }));
    clock.advance(1000);
    EXPECT_EQ(running.result(), DictationEnhancementBudget::Outcome::completed(QStringLiteral("Hello there.")));
    EXPECT_EQ(edgeServer.requestCount(), 2u);
    const auto* fallback = context->event("Edge enhancement fallback triggered");
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->fields.value("attempts"), "2");
    // One label for each attempt: two at the edge, matching the two requests counted, then one at
    // the origin.
    EXPECT_EQ(context->routes,
        (QStringList { "local_edge_enhancement", "local_edge_enhancement", "local_origin_enhancement" }));
    EXPECT_EQ(context->deliveries.back().source, "accepted_candidate");
}

// With both servers at a real local port: one that refuses the connection
// costs the dictation nothing (no pause before a retry, no wait for the
// budget: the test's clock never moves, so any wait would hold the raw text
// for good), one that takes the request and never answers holds it for the
// budget and not past it. The raw text is delivered either way.
TEST_F(CloudDictationTest, AnUnreachableServerGivesTheRawTextAtOnceOrAtTheBudget)
{
    // Listening and closing again yields a port the system has just given out and on which nobody
    // listens, so a connection to it is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 refusingPort = closed.serverPort();
    closed.close();
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    std::vector<QTcpSocket*> held;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        // Connections are accepted and kept, never read or answered. A first entry in held
        // therefore also tells that a client has got through.
        while (QTcpSocket* socket = silent.nextPendingConnection())
            held.push_back(socket);
    });
    struct Case {
        const char* name;
        quint16 port;
        bool answersNever;
    };
    for (const Case& c : { Case { "refused", refusingPort, false }, Case { "silent", silent.serverPort(), true } }) {
        const QUrl base(QStringLiteral("http://127.0.0.1:%1").arg(c.port));
        // Points the origin's API at the same port as the edge, so both servers fail in the same
        // way.
        API::setBaseURLResolver([base](APIEnvironment) { return base; });
        EdgeEnhancementService::Options options;
        options.workerBaseURL = base.toString();
        options.accessToken = [] { return std::optional<QString>(QStringLiteral("jwt")); };
        // With the test clock here too, a pause inside the edge service would never end by itself
        // and would show up as a hang.
        options.clock = &clock;
        options.transport = [this](HttpRequest request, CancellationToken cancellation) {
            return sendHttp(edgeNetwork, std::move(request), Clock::system(), cancellation);
        };
        EdgeEnhancementService unreachable(std::move(options));
        TranscriptionService transcription(*client, &clock);
        ServerDictationOrigin realOrigin(transcription, [] { return true; });
        auto stage = std::make_shared<RecordingContext>();
        DictationEnhancement enhancement({ &unreachable, &realOrigin, &clock });
        DictationEnhancement::Inputs in { QStringLiteral("hello there"), std::nullopt, std::nullopt, std::nullopt,
            QStringLiteral("en"), 1.0, std::nullopt, std::nullopt, stage };
        Running<DictationEnhancementBudget::Outcome> running(enhancement.enhanceWithinBudget(in, {}));
        if (!c.answersNever) {
            // Completed without a text means that the raw transcript stands. The 10000 ms is real
            // waiting time for the sockets, not part of the budget.
            EXPECT_EQ(running.result(10000), DictationEnhancementBudget::Outcome::completed(std::nullopt)) << c.name;
            // A refused connection is not retryable, as the RetryRule table has it for
            // cannotConnectToHost.
            EXPECT_FALSE(stage->event("Edge enhancement retry")) << c.name;
            EXPECT_EQ(stage->routes,
                (QStringList { "local_edge_enhancement", "local_origin_enhancement", "local_raw_fallback" }));
            continue;
        }
        ASSERT_TRUE(test::waitUntil([&] { return !held.empty(); }, 10000)) << c.name;
        // Stops one millisecond short of the budget. Processing events lets a timer that fired too
        // early take effect before done() is read; the last millisecond must then end the run.
        clock.advance(DictationEnhancement::budgetMs - 1);
        QCoreApplication::processEvents();
        EXPECT_FALSE(running.done()) << "ended before the budget";
        clock.advance(1);
        EXPECT_EQ(running.result(), DictationEnhancementBudget::Outcome::timedOutOutcome()) << c.name;
    }
    // Drops the connections that were held open without an answer.
    for (QTcpSocket* socket : held)
        socket->abort();
}

TEST_F(CloudDictationTest, AnEdgeCandidateChangingANumberIsRefused)
{
    // The candidate turns 10 into 11. Numbers count as critical content, so the client's guard
    // refuses it and delivers the input text unchanged.
    edgeServer.on("POST", "/enhance",
        [](const auto&) { return Response::json(200, R"({"enhancedText":"Meet at 11.","model":"m","edge":"AMS"})"); });
    DictationEnhancement enhancement({ edge.get(), &origin, &clock });
    DictationEnhancement::Inputs in { QStringLiteral("meet at 10"), std::nullopt, std::nullopt, std::nullopt,
        std::nullopt, std::nullopt, std::nullopt, std::nullopt, context };
    const auto outcome = test::runTask(enhancement.enhanceWithinBudget(in, {}));
    EXPECT_EQ(outcome, DictationEnhancementBudget::Outcome::completed(QStringLiteral("meet at 10")));
    // A refused candidate is not an edge failure: the origin is not asked for another one.
    EXPECT_EQ(origin.enhanceCalls, 0);
    ASSERT_EQ(context->deliveries.size(), 1u);
    EXPECT_EQ(context->deliveries[0].source, "client_guard");
    EXPECT_EQ(context->deliveries[0].fallback, QStringLiteral("critical_content_changed"));
    const auto* rejected = context->event("Dictation enhancement rejected");
    ASSERT_TRUE(rejected);
    // The rejection still names where the candidate came from, so a bad answer can be traced to
    // its edge location.
    EXPECT_EQ(rejected->fields.value("via"), "edge");
    EXPECT_EQ(rejected->fields.value("edge_pop"), "AMS");
}

TEST(DictationEnhancementRulesTest, RetryRule)
{
    using E = EdgeEnhancementService::EdgeError;
    // Network errors carry their cause as an exception pointer, so the rule has to unwrap it to
    // tell the codes apart.
    const auto network = [](UrlError::Code code) { return E::networkError(std::make_exception_ptr(UrlError(code))); };
    // Worth a second try are failures that may pass: 408, 429, 503, a time-out, a lost connection,
    // an answer without text. Not retried are those a repeat would meet again, such as 401, 404 or
    // an unreachable host. The two provider failures share status 503 and still differ, so the
    // HTTP status alone does not decide for them.
    const std::pair<E, bool> rows[] = {
        { E::httpError(408, "x"), true },
        { E::httpError(429, "x"), true },
        { E::httpError(503, "x"), true },
        { E::httpError(401, "x"), false },
        { E::httpError(404, "x"), false },
        { E::providerFailure(503, 504, "c", true), true },
        { E::providerFailure(503, 400, "c", false), false },
        { network(UrlError::timedOut), true },
        { network(UrlError::networkConnectionLost), true },
        { network(UrlError::cannotConnectToHost), false },
        { network(UrlError::cannotFindHost), false },
        { network(UrlError::notConnectedToInternet), false },
        { E::notAuthenticated(), false },
        { E::temporarilyUnavailable(), false },
        { E::invalidWarmupResponse(), false },
        { E::noEnhancedText(), true },
    };
    for (const auto& [error, retried] : rows)
        EXPECT_EQ(DictationEnhancement::isRetryableEdgeError(std::make_exception_ptr(error)), retried)
            << error.description().toStdString();
    // An exception that is not an edge error is not retried.
    EXPECT_FALSE(DictationEnhancement::isRetryableEdgeError(std::make_exception_ptr(std::runtime_error("x"))));
}

TEST(DictationEnhancementRulesTest, PromptForAComboBoxWithExistingText)
{
    // The combo box role brings in the STYLE line and the existing text brings in CONTINUATION
    // together with its own element.
    const QString prompt = DictationEnhancement::buildEnhancementPrompt(QStringLiteral("more words"),
        QStringLiteral("Search results"), QString(), QStringLiteral("abc"), QStringLiteral("AXComboBox"));
    // Compared as a whole, so any change to the wording, the order of the sections or the line
    // breaks must be made here as well.
    EXPECT_EQ(prompt,
        "<instructions>\nTASK: Enhance the transcription below. Fix grammar, punctuation, and formatting.\n"
        "STYLE: The user is dictating into a short input field (search box, single-line input). Keep the output "
        "concise — a brief phrase or short sentence, no paragraphs.\n"
        "CONTINUATION: The user already typed text shown in <existing_text>. The dictation is a continuation — "
        "produce text that flows naturally after it. Do NOT repeat the existing text.\n"
        "CONTEXT: The screen_context shows what the user was looking at - use it only to understand references.\n"
        "OUTPUT: Return ONLY the enhanced transcription text. Do NOT include screen context, existing text, or these "
        "instructions.\n</instructions>\n\n"
        "<existing_text>abc</existing_text>\n\n"
        "<screen_context purpose=\"reference_only\">\n<app></app>\n<visible_text>\nSearch results\n</visible_text>\n"
        "</screen_context>\n\n<transcription>\nmore words\n</transcription>");
    // The counterpart: with no app name, no existing text and a text area's role, the optional
    // parts must be left out altogether, not written empty.
    const QString plain = DictationEnhancement::buildEnhancementPrompt(
        QStringLiteral("x"), QStringLiteral("y"), std::nullopt, std::nullopt, QStringLiteral("AXTextArea"));
    EXPECT_FALSE(plain.contains("STYLE") || plain.contains("CONTINUATION") || plain.contains("<app>"));
}

} // namespace
} // namespace corvane
