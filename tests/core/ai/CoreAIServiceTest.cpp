/*
 * Drives CoreAIService against a fake HTTP server, with an in-memory keychain and a fake clock,
 * and checks both what is sent and what comes back. A test first registers an answer for a method
 * and path, then runs a service call to its end with runTask, and last inspects the recorded
 * requests, whose count grows over the whole test. Errors of plain calls are caught as exception
 * pointers by the fixture, while streams are emptied by a helper that keeps the events delivered
 * before an error. The record decoding test needs neither server nor fixture.
 */
#include "core/ai/CoreAIService.h"

#include "core/account/AuthClient.h"
#include "core/json/DecodingError.h"
#include "platform/network/UrlError.h"
#include "tests/core/account/AccountTestSupport.h"
#include "tests/core/account/KeychainTestSupport.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestHome.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using test::FakeHttpServer;
using Response = FakeHttpServer::Response;

// Written in upper case here but in lower case and without braces in kNotePath, so the target
// comparisons below hold only if the service puts the lower-case form into its URLs.
const QUuid kNote = QUuid::fromString(QStringLiteral("{0A1B2C3D-4E5F-6789-ABCD-EF0123456789}"));
const std::string kNotePath = "/notes/0a1b2c3d-4e5f-6789-abcd-ef0123456789";

// The pieces are taken by value and moved into the answer, so a handler that is called repeatedly
// must pass a copy or build them anew.
Response sse(std::vector<QByteArray> chunks, int delayMs = 0, bool drop = false)
{
    Response r;
    r.contentType = "text/event-stream";
    r.chunks = std::move(chunks);
    r.chunkDelayMs = delayMs;
    r.dropAfterChunks = drop;
    return r;
}

// The text is pasted into the JSON without escaping, so it must not hold quotes or backslashes.
// chunkLine("a") gives data: {"type":"chunk","data":{"content":"a"}} and a blank line, which ends
// the event.
QByteArray chunkLine(const char* text)
{
    return QByteArray(R"(data: {"type":"chunk","data":{"content":")") + text + "\"}}\n\n";
}

// Everything a stream delivered, and how it ended.
struct Drained {
    std::vector<AIStreamEvent> events;
    // Null when the stream ended by itself; events received before a failure stay in the list
    // beside it.
    std::exception_ptr error;
};

// Takes the stream by value, so the coroutine owns it for the whole loop even when the caller
// passes a temporary. An error is returned instead of thrown, because a throw would lose the
// events already collected.
QCoro::Task<Drained> drain(AIEventStream stream)
{
    Drained out;
    try {
        // An empty optional from next() is the normal end of the stream.
        while (auto event = co_await stream.next())
            out.events.push_back(*event);
    } catch (...) {
        out.error = std::current_exception();
    }
    co_return out;
}

class CoreAIServiceTest : public ::testing::Test {
protected:
    // Leaves tokenRefresher unset, so a test that counts refreshes must install its own, and one
    // that does not gets the token holder.
    CoreAIServiceTest()
    {
        AuthClient::Options authOptions;
        // The address is asked for through a callback on each use, not stored as a string. The
        // lambda captures the fixture, which outlives both clients because it owns them.
        authOptions.baseURL = [this] { return base(); };
        authOptions.network = &network;
        tokenHolder = std::make_unique<AuthClient>(authOptions);
        CoreAIService::Options options;
        options.network = &network;
        // Streams get a network manager of their own, apart from the one for plain requests and
        // for the AuthClient.
        options.streamNetwork = &streamNetwork;
        options.clock = &clock;
        options.tokenHolder = tokenHolder.get();
        service = std::make_unique<CoreAIService>(options);
        service->baseURLProvider = [this] { return base(); };
        // With this default most tests need nothing in the keychain. Tests about stored tokens
        // must replace or clear the provider, since its value comes before the stored one.
        service->accessTokenProvider = [] { return std::optional<QString>(QStringLiteral("provided")); };
    }

    QString base() const { return server.baseUrl().toString(); }

    // Runs the task and hands back what it threw, or null if it finished normally; a result value
    // is discarded. This lets a test look at the error's type and fields instead of only noting
    // that something was thrown.
    template <typename T> std::exception_ptr failure(QCoro::Task<T> task)
    {
        try {
            test::runTask(std::move(task));
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }

    // The order of these members matters, as they are destroyed from the last to the first. The
    // service goes before the token holder, clock and network managers it was given as raw
    // pointers, and the keychain stays in place until both clients are gone.
    test::TestHome home;
    test::ScopedKeychain keychain;
    FakeHttpServer server;
    QNetworkAccessManager network;
    QNetworkAccessManager streamNetwork;
    test::FakeClock clock;
    std::unique_ptr<AuthClient> tokenHolder;
    std::unique_ptr<CoreAIService> service;
};

// Walks through the token sources in order of precedence: provider, stored access token, none.
TEST_F(CoreAIServiceTest, BearerTokenSources)
{
    server.on("GET", "/ai/summary-styles", [](const FakeHttpServer::Request&) { return Response::json(200, "[]"); });

    // An empty token from the provider is still the provider's token.
    service->accessTokenProvider = [] { return std::optional<QString>(QString()); };
    // A usable token is stored while the provider returns an empty one, so the header "Bearer"
    // proves that empty does not fall back to the keychain; only nullopt does.
    keychain.put(KeychainHelper::accessTokenAccount, "stored");
    keychain.put(KeychainHelper::refreshTokenAccount, "r");
    test::runTask(service->summaryStyles());
    // Sent as "Bearer " with nothing after it; the server trims the blank.
    EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer");

    // No value from the provider: the stored access token.
    service->accessTokenProvider = [] { return std::optional<QString>(); };
    test::runTask(service->summaryStyles());
    EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer stored");

    // Nothing anywhere: not sent at all.
    KeychainHelper::remove(KeychainHelper::accessTokenAccount);
    // The refresh token is still stored at this point. The request count below stays at the two
    // earlier calls, so the service neither sends the request without a token nor uses the refresh
    // token to get one first.
    const auto error = test::errorAs<CoreAIError>(failure(service->summaryStyles()));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), CoreAIError::Case::notAuthenticated);
    EXPECT_EQ(error->description(), QStringLiteral("Please sign in to use AI features"));
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(CoreAIServiceTest, UnauthorizedIsRefreshedAndRepeatedOnce)
{
    // Answers 401 every time, so the repeated request fails as well. The second 401 must come out
    // as an HTTP error: two requests and one refresh, not a further round.
    server.on("GET", "/ai/summary-styles", [](const FakeHttpServer::Request&) { return Response::json(401, "no"); });
    int refreshes = 0;
    service->tokenRefresher = [&refreshes]() -> QCoro::Task<> {
        ++refreshes;
        co_return;
    };
    const auto error = test::errorAs<CoreAIError>(failure(service->summaryStyles()));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), CoreAIError::Case::httpError);
    EXPECT_EQ(error->statusCode(), 401);
    EXPECT_EQ(error->description(), QStringLiteral("Server error (401)"));
    EXPECT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(refreshes, 1);
}

TEST_F(CoreAIServiceTest, UnauthorizedWithoutRefresherUsesTheTokenHolder)
{
    keychain.put(KeychainHelper::accessTokenAccount, "old");
    keychain.put(KeychainHelper::refreshTokenAccount, "refresh-me");
    // With no provider the token is read from the keychain, so the repeated request can show the
    // new one. The fixture's provider would return "provided" both times and hide whether the
    // refreshed token was picked up.
    service->accessTokenProvider = nullptr;
    // The first request gets the 401 and the repeat gets the list, so the call succeeds only if it
    // is sent again after the refresh.
    server.onSequence("GET", "/ai/summary-styles",
        { Response::json(401, "no"),
            Response::json(200, R"([{"slug":"brief","name":"Brief","format":"markdown","sortOrder":1}])") });
    server.on("POST", "/auth/refresh", [](const FakeHttpServer::Request&) {
        return Response::json(200, R"({"accessToken":"fresh","refreshToken":"r2"})");
    });
    const auto styles = test::runTask(service->summaryStyles());
    ASSERT_EQ(styles.size(), 1);
    const auto requests = server.requests();
    // Three requests in a fixed order: the rejected one with "old", the refresh, and the repeat
    // with "fresh".
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer old");
    EXPECT_EQ(requests[1].path, "/auth/refresh");
    EXPECT_EQ(requests[2].header("Authorization"), "Bearer fresh");

    // A refresh that fails ends the operation with its error, no repeat.
    server.on("GET", "/ai/summary-styles", [](const FakeHttpServer::Request&) { return Response::json(401, "no"); });
    server.on("POST", "/auth/refresh", [](const FakeHttpServer::Request&) { return Response::json(500, "down"); });
    EXPECT_TRUE(test::errorAs<AuthClientError>(failure(service->summaryStyles())));
    // The three requests from above, one more rejected list request and one failed refresh make
    // five; a repeat after the failed refresh would make six.
    EXPECT_EQ(server.requestCount(), 5u);
}

TEST_F(CoreAIServiceTest, PostTimeOutIsTheCallersOrSixtySeconds)
{
    server.on("POST", "/slow", [](const FakeHttpServer::Request&) {
        Response r;
        r.hang = true;
        return r;
    });
    const QUrl url(base() + "/slow");
    // The argument is in seconds and the fake clock counts milliseconds. No argument and 60 both
    // expire at 60000, and 120 expires at 120000, so a caller can go beyond the default.
    const struct {
        std::optional<int> timeoutSeconds;
        qint64 expiresAfterMs;
    } cases[] = { { std::nullopt, 60000 }, { 60, 60000 }, { 120, 120000 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expiresAfterMs);
        bool finished = false;
        std::exception_ptr error;
        // The coroutine works on the lambda's captures by reference, so the lambda, finished and
        // error must all outlive the task. They are declared before it in the same loop body and
        // are therefore destroyed after it.
        auto call = [&]() -> QCoro::Task<> {
            try {
                co_await service->postJSON(url, std::nullopt, c.timeoutSeconds);
            } catch (...) {
                error = std::current_exception();
            }
            finished = true;
        };
        const size_t before = server.requestCount();
        auto task = call();
        // Fake time may move only once the request has reached the server. Advancing earlier could
        // use up the time before the call is under way. The count is compared with the one taken
        // before, since earlier rounds have added to it.
        ASSERT_TRUE(test::waitUntil([&] { return server.requestCount() == before + 1; }));
        // Stops one second short of the limit: for 60000 the clock moves 59000, the call must
        // still be pending, and the next 1000 must end it.
        clock.advance(c.expiresAfterMs - 1000);
        // Waits 50 ms of real time, so that a time-out firing too early has a chance to show.
        EXPECT_FALSE(test::waitUntil([&] { return finished; }, 50));
        clock.advance(1000);
        ASSERT_TRUE(test::waitUntil([&] { return finished; }));
        const auto timedOut = test::errorAs<UrlError>(error);
        ASSERT_TRUE(timedOut);
        EXPECT_EQ(timedOut->code(), UrlError::timedOut);
    }
}

TEST_F(CoreAIServiceTest, StatusAndDecodingFailures)
{
    // The body is 10 KiB of plain text and no JSON, so the status has to decide the outcome before
    // any decoding is tried.
    server.on("GET", "/ai/summary-styles",
        [](const FakeHttpServer::Request&) { return Response::text(500, QByteArray(10 * 1024, 'x')); });
    auto error = test::errorAs<CoreAIError>(failure(service->summaryStyles()));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->statusCode(), 500);

    // A 2xx without a body is a decoding failure, not an HTTP error.
    server.on(
        "POST", kNotePath + "/ai/summarize", [](const FakeHttpServer::Request&) { return Response::json(204, ""); });
    EXPECT_TRUE(test::errorAs<DecodingError>(failure(service->startSummary(kNote, false, std::nullopt, std::nullopt))));
}

// Parameters appear in the fixed order regenerate, language, style. A false regenerate and a
// nullopt are left out, while an empty string is sent as "language=". In a value, blank, +, & and
// = become %20, %2B, %26 and %3D; a bare & in "a+b&c=d" would start a new parameter.
TEST_F(CoreAIServiceTest, SummaryQueriesAreOrderedAndEncoded)
{
    server.on("POST", kNotePath + "/ai/summarize",
        [](const FakeHttpServer::Request&) { return Response::json(200, R"({"status":"queued"})"); });
    server.on("GET", kNotePath + "/ai/summarize/status", [](const FakeHttpServer::Request&) {
        return Response::json(200, R"({"status":"processing","partialText":"so far"})");
    });
    const struct {
        bool regenerate;
        std::optional<QString> language;
        std::optional<QString> style;
        std::string target;
    } cases[] = {
        { false, std::nullopt, std::nullopt, kNotePath + "/ai/summarize" },
        { true, QStringLiteral("de"), QStringLiteral("action items"),
            kNotePath + "/ai/summarize?regenerate=true&language=de&style=action%20items" },
        { false, QStringLiteral(""), QStringLiteral("a+b&c=d"),
            kNotePath + "/ai/summarize?language=&style=a%2Bb%26c%3Dd" },
    };
    for (const auto& c : cases) {
        const auto job = test::runTask(service->startSummary(kNote, c.regenerate, c.language, c.style));
        EXPECT_EQ(job.status, "queued");
        // The answer holds only a status, so the job ID must be optional when a summary is
        // started.
        EXPECT_FALSE(job.jobId);
        EXPECT_EQ(server.requests().back().target, c.target);
        // The content type is expected on each of these posts, although the options travel in the
        // query.
        EXPECT_EQ(server.requests().back().header("Content-Type"), "application/json");
    }
    const auto status = test::runTask(service->summaryStatus(kNote, QStringLiteral("a b")));
    EXPECT_EQ(status.partialText, QStringLiteral("so far"));
    EXPECT_EQ(server.requests().back().target, kNotePath + "/ai/summarize/status?style=a%20b");
    test::runTask(service->summaryStatus(kNote, std::nullopt));
    EXPECT_EQ(server.requests().back().target, kNotePath + "/ai/summarize/status");
}

// A start request whose answer already has the status "complete" is turned into a catchup event
// with the full text and a done event, without opening a stream; hence the single request.
TEST_F(CoreAIServiceTest, CompletedJobsShortCutTheStream)
{
    server.on("POST", kNotePath + "/ai/summarize", [](const FakeHttpServer::Request&) {
        return Response::json(200, R"({"jobId":"j","status":"complete","summary":"All done"})");
    });
    auto drained = test::runTask(drain(service->streamSummaryJob(kNote, false, std::nullopt, std::nullopt)));
    EXPECT_FALSE(drained.error);
    EXPECT_EQ(drained.events, (std::vector { AIStreamEvent::catchup("All done"), AIStreamEvent::done() }));
    EXPECT_EQ(server.requestCount(), 1u);

    // Not complete (by letter case): the stream is opened, with the style only.
    server.on("POST", kNotePath + "/ai/flashcards", [](const FakeHttpServer::Request&) {
        // The status is compared exactly, so "Complete" counts as unfinished. The text "Q/A" in
        // this answer must then be ignored: the expected events hold only "card", which comes from
        // the stream.
        return Response::json(200, R"({"status":"Complete","flashcards":"Q/A"})");
    });
    server.on("GET", kNotePath + "/ai/flashcards/stream", [](const FakeHttpServer::Request&) {
        return sse({ chunkLine("card"), "data: {\"type\":\"done\"}\n\n" });
    });
    drained = test::runTask(drain(service->streamFlashcardsJob(kNote, true, QStringLiteral("en"))));
    EXPECT_FALSE(drained.error);
    EXPECT_EQ(drained.events, (std::vector { AIStreamEvent::chunk("card"), AIStreamEvent::done() }));
    // Index 0 is the summary request from the first half. The regenerate flag and the language go
    // to the post alone; the stream that follows has no query.
    EXPECT_EQ(server.requests()[1].target, kNotePath + "/ai/flashcards?regenerate=true&language=en");
    EXPECT_EQ(server.requests()[2].target, kNotePath + "/ai/flashcards/stream");
}

TEST_F(CoreAIServiceTest, ChatPathsBodiesAndSendThenStream)
{
    server.on("POST", kNotePath + "/ai/chat", [](const FakeHttpServer::Request&) {
        // The IDs contain a slash and a blank on purpose, to show that they are encoded when they
        // become parts of the stream's path.
        return Response::json(200, R"({"messageId":"m/1","conversationId":"C 9","jobId":"j","status":"queued"})");
    });
    server.on("GET", kNotePath + "/ai/conversations", [](const FakeHttpServer::Request&) {
        return Response::json(200,
            R"([{"id":"c","noteId":"n","title":null,"messageCount":2,)"
            R"("createdAt":"2025-03-01T09:30:12Z","updatedAt":"2025-03-01T10:00:00+02:00"}])");
    });

    // Optional fields that are nullopt must be missing from the body, not null. An empty
    // conversation ID is a value and is sent as "", as the second call shows.
    test::runTask(service->sendChatMessage(kNote, QStringLiteral("Hi"), std::nullopt, std::nullopt));
    EXPECT_EQ(QJsonDocument::fromJson(server.requests().back().body).object(), (QJsonObject { { "message", "Hi" } }));
    test::runTask(service->sendChatMessage(kNote, QStringLiteral("Hi"), QStringLiteral(""), QStringLiteral("ctx")));
    EXPECT_EQ(QJsonDocument::fromJson(server.requests().back().body).object(),
        (QJsonObject { { "message", "Hi" }, { "conversationId", "" }, { "transcriptContext", "ctx" } }));

    const auto list = test::runTask(service->conversations(kNote));
    ASSERT_EQ(list.size(), 1);
    EXPECT_FALSE(list[0].title);
    // 10:00 at an offset of +02:00 is 08:00 UTC, so the offset must be applied and not dropped.
    EXPECT_EQ(list[0].updatedAt, QDateTime(QDate(2025, 3, 1), QTime(8, 0), Qt::UTC));

    // Send and stream: meta first, then the stream at the encoded path (the
    // fake server routes on the decoded one).
    server.on("GET", kNotePath + "/ai/chat/C 9/m/1/stream", [](const FakeHttpServer::Request&) {
        // The done line ends with a single line feed. No blank line follows it, so an event has to
        // be delivered per line and not only at a blank line.
        return sse({ chunkLine("Hello"), "data: {\"type\":\"done\"}\n" });
    });
    const auto drained = test::runTask(drain(service->sendAndStreamChatReply(kNote, "Hi", std::nullopt, std::nullopt)));
    EXPECT_FALSE(drained.error);
    EXPECT_EQ(drained.events,
        (std::vector { AIStreamEvent::meta("C 9"), AIStreamEvent::chunk("Hello"), AIStreamEvent::done() }));
    // "C 9" becomes C%209 and "m/1" becomes m%2F1. An unencoded slash would split the message ID
    // into two path segments.
    EXPECT_EQ(server.requests().back().target, kNotePath + "/ai/chat/C%209/m%2F1/stream");
    EXPECT_EQ(server.requests().back().header("Accept"), "text/event-stream");

    // A failing send: its error, no meta.
    server.on("POST", kNotePath + "/ai/chat", [](const FakeHttpServer::Request&) { return Response::json(503, ""); });
    const auto failed = test::runTask(drain(service->sendAndStreamChatReply(kNote, "Hi", std::nullopt, std::nullopt)));
    // The meta event is made from the answer to the send, so nothing may be delivered when the
    // send fails.
    EXPECT_TRUE(failed.events.empty());
    EXPECT_EQ(test::errorAs<CoreAIError>(failed.error)->statusCode(), 503);
}

// 400, 404 and 429 have messages of their own for this endpoint; 500 stands for the statuses that
// keep the general HTTP error.
TEST_F(CoreAIServiceTest, YouTubeStatusMapping)
{
    const struct {
        int status;
        CoreAIError::Case errorCase;
        QString description;
    } cases[] = {
        { 400, CoreAIError::Case::youtubeError, "Invalid YouTube URL or captions disabled for this video" },
        { 404, CoreAIError::Case::youtubeError, "Video not found or no captions available" },
        { 429, CoreAIError::Case::youtubeError, "YouTube rate limit exceeded. Please try again later." },
        { 500, CoreAIError::Case::httpError, "Server error (500)" },
    };
    for (const auto& c : cases) {
        // Copied into a local so that the handler can hold it by value; the handler stays
        // registered after this round of the loop.
        const int status = c.status;
        server.on("POST", "/transcription/youtube",
            [status](const FakeHttpServer::Request&) { return Response::json(status, "{}"); });
        const auto error
            = test::errorAs<CoreAIError>(failure(service->fetchYouTubeTranscript("https://youtu.be/x", std::nullopt)));
        ASSERT_TRUE(error) << c.status;
        EXPECT_EQ(error->errorCase(), c.errorCase);
        EXPECT_EQ(error->description(), c.description);
    }
    // This is the request of the last round. With no language given, the key is missing from the
    // body altogether.
    EXPECT_EQ(QJsonDocument::fromJson(server.requests().back().body).object(),
        (QJsonObject { { "url", "https://youtu.be/x" } }));

    server.on("POST", "/transcription/youtube", [](const FakeHttpServer::Request&) {
        return Response::json(200, R"({"videoId":"abc","fullText":"words","duration":12,"title":null})");
    });
    const auto transcript
        = test::runTask(service->fetchYouTubeTranscript("https://youtu.be/abc", QStringLiteral("en")));
    // The JSON integer 12 is read as a floating-point duration, and a null title counts as no
    // title.
    EXPECT_EQ(transcript.duration, 12.0);
    EXPECT_FALSE(transcript.title);
    EXPECT_EQ(QJsonDocument::fromJson(server.requests().back().body).object().value("language"), "en");
}

TEST(AIRecords, DecodingRules)
{
    // Only the exact word "markdown" selects that format; "Markdown" and "html" both fall back to
    // plain instead of failing. The sort orders are 2, 1, 3, yet the checks find the entries in
    // the order received, so decoding does not sort.
    const auto styles
        = SummaryStyle::decodeList(R"([{"slug":"a","name":"A","format":"markdown","sortOrder":2},)"
                                   R"({"slug":"b","name":"B","format":"Markdown","sortOrder":1,"description":"d"},)"
                                   R"({"slug":"c","name":"C","format":"html","sortOrder":3}])");
    ASSERT_EQ(styles.size(), 3);
    EXPECT_EQ(styles[0].format, SummaryStyleFormat::markdown);
    EXPECT_EQ(styles[1].format, SummaryStyleFormat::plain);
    EXPECT_EQ(styles[2].format, SummaryStyleFormat::plain);
    EXPECT_EQ(styles[1].description, QStringLiteral("d"));
    EXPECT_TRUE(SummaryStyle::decodeList("[]").isEmpty());
    // A description that was absent on reading is left out on writing too, not written as null.
    EXPECT_FALSE(styles[0].toJson().contains("description"));

    // Has no title and still decodes, so the title may be missing as well as null.
    const QByteArray good = R"({"id":"c","noteId":"n","messageCount":1,"createdAt":"2025-03-01T09:30:12Z",)"
                            R"("updatedAt":"2025-03-01T09:30:12Z"})";
    EXPECT_EQ(AIConversationResponse::decodeList("[" + good + "]").size(), 1);
    // A fraction of a second and an offset are read too, kept to the millisecond.
    const auto fractional = AIConversationResponse::decodeList(
        R"([{"id":"c","noteId":"n","messageCount":1,"createdAt":"2025-03-01T09:30:12.250Z",)"
        R"("updatedAt":"2025-03-01T10:30:12.123456+01:00"}])");
    ASSERT_EQ(fractional.size(), 1);
    EXPECT_EQ(fractional[0].createdAt, QDateTime(QDate(2025, 3, 1), QTime(9, 30, 12, 250), Qt::UTC));
    // 10:30:12.123456 at +01:00 is 09:30:12.123 UTC: the offset is subtracted and the digits after
    // the millisecond are dropped.
    EXPECT_EQ(fractional[0].updatedAt, QDateTime(QDate(2025, 3, 1), QTime(9, 30, 12, 123), Qt::UTC));
    const auto messages = AIMessageResponse::decodeList(
        R"([{"id":"m","role":"user","content":"Hi","createdAt":"2025-03-01T09:30:12.5Z"}])");
    ASSERT_EQ(messages.size(), 1);
    // A single digit is a tenth of a second: ".5" means 500 ms, not 5.
    EXPECT_EQ(messages[0].createdAt, QDateTime(QDate(2025, 3, 1), QTime(9, 30, 12, 500), Qt::UTC));
    // In order: no messageCount, a decimal point without digits, a time without a zone, and a date
    // without a time. One bad record makes the whole list fail.
    const QByteArray failures[] = {
        R"([{"id":"c","noteId":"n","createdAt":"2025-03-01T09:30:12Z","updatedAt":"2025-03-01T09:30:12Z"}])",
        R"([{"id":"c","noteId":"n","messageCount":1,"createdAt":"2025-03-01T09:30:12.Z","updatedAt":"2025-03-01T09:30:12Z"}])",
        R"([{"id":"c","noteId":"n","messageCount":1,"createdAt":"2025-03-01T09:30:12","updatedAt":"2025-03-01T09:30:12Z"}])",
        R"([{"id":"c","noteId":"n","messageCount":1,"createdAt":"2025-03-01","updatedAt":"2025-03-01T09:30:12Z"}])",
    };
    for (const QByteArray& body : failures)
        EXPECT_THROW(AIConversationResponse::decodeList(body), DecodingError) << body.constData();
    // Unlike the summary job, a chat answer must have a job ID.
    EXPECT_THROW(AIChatResponse::decode(R"({"messageId":"m","conversationId":"c","status":"s"})"), DecodingError);
    EXPECT_THROW(AISummaryJobResponse::decode(R"({"jobId":"j"})"), DecodingError);
    // A duration in quotes is refused, not converted.
    EXPECT_THROW(
        AIYouTubeTranscriptResponse::decode(R"({"videoId":"v","fullText":"t","duration":"12"})"), DecodingError);
    EXPECT_THROW(AIYouTubeTranscriptResponse::decode(R"({"videoId":"v"})"), DecodingError);
}

// Streams ---------------------------------------------------------------------

TEST_F(CoreAIServiceTest, StreamDeliversEventsAsTheyArriveAndAnAbandonedStreamLetsGo)
{
    // The pieces are 1500 ms apart. The limit of 1200 ms below is shorter than one pause, so an
    // event held back until the second piece arrives would miss it.
    server.on("GET", kNotePath + "/ai/summarize/stream", [](const FakeHttpServer::Request&) {
        return sse({ chunkLine("first"), chunkLine("second"), chunkLine("third") }, 1500);
    });
    QElapsedTimer timer;
    timer.start();
    {
        // The stream lives in an inner block so that it is destroyed after one event, with two
        // still to come. That alone must close the connection, which the server's count then
        // shows.
        AIEventStream stream = service->streamSummary(kNote, std::nullopt);
        const auto first = test::runTask(stream.next());
        EXPECT_EQ(first, AIStreamEvent::chunk("first"));
        EXPECT_LT(timer.elapsed(), 1200) << "the first event must not wait for the rest of the body";
        // The consumer stops here.
    }
    EXPECT_TRUE(test::waitUntil([&] { return server.clientClosedStreams() == 1; }, 4000));
}

TEST_F(CoreAIServiceTest, StreamEndings)
{
    const QByteArray done = "data: {\"type\":\"done\"}\n";
    // urlError and httpStatus describe how the stream fails; with neither set it must end without
    // an exception. That holds for the server's error event too, which is delivered as an event
    // and ends the stream, so "after" never appears.
    const struct {
        const char* name;
        Response answer;
        std::vector<AIStreamEvent> events;
        bool urlError;
        std::optional<int> httpStatus;
    } cases[] = {
        { "done stops reading",
            sse({ "event: message\n", chunkLine("a"), "id: 3\n\n", done, chunkLine("after"), done }),
            { AIStreamEvent::chunk("a"), AIStreamEvent::done() }, false, std::nullopt },
        { "server error event", sse({ "data: {\"type\":\"error\"}\n", chunkLine("after") }),
            { AIStreamEvent::error("Unknown error") }, false, std::nullopt },
        { "CRLF and a last line without a break",
            sse({ "data: {\"type\":\"catchup\",\"data\":{\"content\":\"x\"}}\r\n", chunkLine("y"), done.trimmed() }),
            { AIStreamEvent::catchup("x"), AIStreamEvent::chunk("y"), AIStreamEvent::done() }, false, std::nullopt },
        // A body that ends before its done or error event is a cut stream,
        // however cleanly the transfer ended.
        { "ended without done", sse({ chunkLine("a"), chunkLine("b") }),
            { AIStreamEvent::chunk("a"), AIStreamEvent::chunk("b") }, true, std::nullopt },
        { "empty body", sse({ "" }), {}, true, std::nullopt },
        // The pause before the drop lets the client read the head first: a
        // close that arrives with the whole answer makes Qt quietly resend.
        { "dropped mid-stream", sse({ chunkLine("a"), chunkLine("b") }, 50, true),
            { AIStreamEvent::chunk("a"), AIStreamEvent::chunk("b") }, true, std::nullopt },
        { "401", Response::json(401, "{}"), {}, false, 401 },
    };
    int refreshes = 0;
    service->tokenRefresher = [&refreshes]() -> QCoro::Task<> {
        ++refreshes;
        co_return;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The handler needs its own copy, because it is called while the request runs and remains
        // registered beyond this round.
        const Response answer = c.answer;
        server.on(
            "GET", kNotePath + "/ai/flashcards/stream", [answer](const FakeHttpServer::Request&) { return answer; });
        const size_t before = server.requestCount();
        const auto drained = test::runTask(drain(service->streamFlashcards(kNote)));
        EXPECT_EQ(drained.events, c.events);
        // Exactly one more request in every case, the 401 and the dropped connection included: a
        // stream is neither repeated nor resumed.
        EXPECT_EQ(server.requestCount(), before + 1);
        if (c.urlError) {
            const auto error = test::errorAs<UrlError>(drained.error);
            ASSERT_TRUE(error);
            EXPECT_EQ(error->code(), UrlError::networkConnectionLost);
        } else if (c.httpStatus) {
            const auto error = test::errorAs<CoreAIError>(drained.error);
            ASSERT_TRUE(error);
            EXPECT_EQ(error->statusCode(), *c.httpStatus);
        } else {
            EXPECT_FALSE(drained.error);
        }
    }
    EXPECT_EQ(refreshes, 0) << "streams are never refreshed";
}

TEST_F(CoreAIServiceTest, AStreamLineWithoutEndIsCutOffWithAnInvalidResponse)
{
    // 10 MiB without a line feed after one good event.
    std::vector<QByteArray> chunks { chunkLine("a") };
    // Ten pieces of 1 MiB form a single line that never ends, which would fill memory if the
    // reader kept buffering until a line feed.
    for (int i = 0; i < 10; ++i)
        chunks.push_back(QByteArray(1024 * 1024, 'x'));
    server.on(
        "GET", kNotePath + "/ai/flashcards/stream", [chunks](const FakeHttpServer::Request&) { return sse(chunks); });

    // Given 20 seconds, since up to 10 MiB may pass through the local connection.
    const auto drained = test::runTask(drain(service->streamFlashcards(kNote)), 20000);

    EXPECT_EQ(drained.events, std::vector<AIStreamEvent> { AIStreamEvent::chunk("a") });
    const auto error = test::errorAs<CoreAIError>(drained.error);
    ASSERT_TRUE(error);
    // The kind of error matters: a body that merely ended without done would give
    // networkConnectionLost, so invalidResponse shows that the line's length stopped the reading.
    EXPECT_EQ(error->errorCase(), CoreAIError::Case::invalidResponse);
}

TEST_F(CoreAIServiceTest, StreamTimesOutWhenTheServerFallsSilent)
{
    // The second piece is held back for 60 seconds of real time, far longer than the test runs, so
    // after "a" the server is silent.
    server.on("GET", kNotePath + "/ai/flashcards/stream", [](const FakeHttpServer::Request&) {
        return sse({ chunkLine("a"), chunkLine("never") }, 60000);
    });
    AIEventStream stream = service->streamFlashcards(kNote);
    EXPECT_EQ(test::runTask(stream.next()), AIStreamEvent::chunk("a"));
    // Moves fake time 61 seconds in two steps while no next() is waiting. The time-out must
    // therefore be kept and reported by the next call.
    clock.advance(59000);
    clock.advance(2000);
    try {
        test::runTask(stream.next());
        // Without this line a next() that returned normally would let the test pass.
        ADD_FAILURE() << "expected a time-out";
    } catch (const UrlError& error) {
        EXPECT_EQ(error.code(), UrlError::timedOut);
    }
}

// With no provider and an empty keychain the stream must fail before anything is sent.
TEST_F(CoreAIServiceTest, StreamWithoutTokenSendsNothing)
{
    service->accessTokenProvider = nullptr;
    const auto drained = test::runTask(drain(service->streamSummary(kNote, QStringLiteral("a b"))));
    EXPECT_EQ(test::errorAs<CoreAIError>(drained.error)->errorCase(), CoreAIError::Case::notAuthenticated);
    EXPECT_EQ(server.requestCount(), 0u);

    // A token is supplied again here, so that the bad address is what fails and not the sign-in
    // check. Streams and plain calls must both report it as a UrlError.
    service->baseURLProvider = [] { return QStringLiteral("not a url"); };
    service->accessTokenProvider = [] { return std::optional<QString>(QStringLiteral("t")); };
    EXPECT_TRUE(test::errorAs<UrlError>(test::runTask(drain(service->streamSummary(kNote, std::nullopt))).error));
    EXPECT_TRUE(test::errorAs<UrlError>(failure(service->summaryStyles())));
}

} // namespace
} // namespace corvane
