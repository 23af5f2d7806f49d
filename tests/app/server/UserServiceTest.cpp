/*
 * Checks the account, history and YouTube transcript calls against a fake server: what is sent,
 * how answers and refusals are turned into values and errors, and what goes to the local and
 * remote logs. Without a session these calls fail before anything is sent, so the other server
 * tests sign in first. The cached profile lives in the user defaults and is read and written by
 * static functions, without a request. The YouTube time-out runs on a clock that the tests move by
 * hand.
 */
#include "app/server/UserService.h"
#include "app/server/TranscriptionService.h"
#include "app/server/YouTubeService.h"

#include "core/json/JSONCodec.h"
#include "core/transcription-types/APIError.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/app/server/ServiceFixture.h"
#include "tests/support/LogCapture.h"

namespace corvane {
namespace {

using test::errorAs;
using test::FakeHttpServer;
using test::runTask;
using Response = FakeHttpServer::Response;

// Has no names, and `createdAt` carries milliseconds; the profile test relies on both.
const char* const kUser = R"({"id":"6f9619ff-8b86-d011-b42d-00c04fc964ff","email":"ada@example.com",
    "authProvider":"local","isActive":true,"createdAt":"2025-03-04T09:05:00.789Z","updatedAt":"2025-03-05T10:00:00Z"})";

class UserServiceTest : public test::ServiceTest {
protected:
    // The callback reads members declared further down, which are not yet constructed at this
    // point. That works because it runs when a deletion is confirmed, long after the fixture is
    // complete.
    UserService users { *client, [this] {
                           deletedCallbacks++;
                           sawLogBeforeCallback = log.lines().contains(QStringLiteral("Account deleted"));
                       } };
    test::LogCapture log { "API" };
    int deletedCallbacks = 0;
    bool sawLogBeforeCallback = false;
};

TEST_F(UserServiceTest, NobodySignedInSendsNothing)
{
    TranscriptionService transcription(*client, &clock);
    YouTubeService youtube(*client, &clock);
    const test::RemoteLogProbe probe;
    // Wrapped in functions so that each call starts within the loop, where its error is compared.
    const std::vector<std::function<std::exception_ptr()>> calls {
        [&] { return test::Running(users.getProfile()).failure(); },
        [&] { return test::Running(users.deleteAccount()).failure(); },
        [&] { return test::Running(transcription.getHistory(1, 50)).failure(); },
        [&] {
            return test::Running(transcription.submitLocalTranscription(QStringLiteral("hi"), {}, {}, {}, {}, {}))
                .failure();
        },
        [&] { return test::Running(youtube.fetchTranscript(QStringLiteral("https://youtu.be/x"), {})).failure(); },
    };
    for (const auto& call : calls)
        EXPECT_EQ(errorAs<APIError>(call()), APIError::notAuthenticated());
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(deletedCallbacks, 0);
    // The session is checked before the fetch is announced, so not even the log line may appear.
    EXPECT_FALSE(log.lines().join('\n').contains(QStringLiteral("Fetching YouTube transcript")));
    EXPECT_TRUE(probe.since().empty());
}

TEST_F(UserServiceTest, ProfileKeepsWholeSecondsInUTCAndOmitsMissingNames)
{
    signIn();
    server.on("GET", "/users/me", [](const auto&) { return Response::json(200, kUser); });

    const UserProfile profile = runTask(users.getProfile());

    EXPECT_EQ(server.requests().at(0).header("Authorization"), "Bearer a1");
    EXPECT_EQ(profile.id, QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    // The .789 s are cut off, not rounded up to 09:05:01.
    EXPECT_EQ(profile.createdAt, QStringLiteral("2025-03-04T09:05:00Z"));
    EXPECT_EQ(profile.updatedAt, QStringLiteral("2025-03-05T10:00:00Z"));
    EXPECT_FALSE(profile.firstName);
    // An exact comparison: missing names are left out instead of written as null, and
    // `authProvider` and `isActive` are not carried over.
    EXPECT_EQ(test::reparsed(profile.encode()),
        test::json(R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","email":"ada@example.com",
            "createdAt":"2025-03-04T09:05:00Z","updatedAt":"2025-03-05T10:00:00Z"})"));

    UserService::cacheProfile(profile);
    ASSERT_TRUE(UserService::loadCachedProfile());
    EXPECT_EQ(*UserService::loadCachedProfile(), profile);
    // The log names the user by email for want of a name; with a name given, that is logged
    // instead, as the next test shows.
    EXPECT_TRUE(log.lines().contains(QStringLiteral("Cached user profile: ada@example.com")));
    EXPECT_TRUE(log.lines().contains(QStringLiteral("👤 Loaded cached profile: ada@example.com")));
}

TEST_F(UserServiceTest, CachedProfileIsReadLeniently)
{
    const QString key = QString::fromLatin1(UserService::cacheKey);
    EXPECT_FALSE(UserService::loadCachedProfile());

    UserDefaults::standard().setData(key, R"({"id":"u1","email":"b@example.com"})");
    const auto minimal = UserService::loadCachedProfile();
    ASSERT_TRUE(minimal);
    EXPECT_EQ(*minimal, UserProfile(QStringLiteral("u1"), QStringLiteral("b@example.com")));

    // Text that is no JSON and a record without an `id` are both read as no profile, without an
    // exception.
    for (const QByteArray& bytes : { QByteArray("not json"), QByteArray(R"({"email":"b@example.com"})") }) {
        UserDefaults::standard().setData(key, bytes);
        EXPECT_FALSE(UserService::loadCachedProfile()) << bytes.constData();
        EXPECT_EQ(UserDefaults::standard().data(key), bytes); // left for its owner to remove
    }

    UserService::cacheProfile(UserProfile(QStringLiteral("1"), QStringLiteral("first@example.com")));
    UserService::cacheProfile(
        UserProfile(QStringLiteral("2"), QStringLiteral("second@example.com"), QStringLiteral("Grace")));
    EXPECT_EQ(UserService::loadCachedProfile()->id, QStringLiteral("2"));
    EXPECT_TRUE(log.lines().contains(QStringLiteral("Cached user profile: Grace")));
}

TEST_F(UserServiceTest, DeletionCallsBackOnlyOnceTheServerConfirms)
{
    signIn();
    // The successful answer has an empty body, so a deletion must not depend on JSON coming back.
    server.onSequence("DELETE", "/users/me", { Response::json(500, "{}"), Response::json(200, "") });

    const auto failure = test::Running(users.deleteAccount()).failure();
    EXPECT_EQ(errorAs<APIStatusError>(failure)->statusCode(), 500);
    EXPECT_EQ(deletedCallbacks, 0);
    EXPECT_FALSE(log.lines().contains(QStringLiteral("Account deleted")));

    runTask(users.deleteAccount());
    EXPECT_EQ(deletedCallbacks, 1);
    // The callback comes first and the log line after it; the fixture noted the state of the log
    // at the moment of the call.
    EXPECT_FALSE(sawLogBeforeCallback);
    EXPECT_TRUE(log.lines().contains(QStringLiteral("Account deleted")));
}

TEST(AccountRecords, HistoryDecodesStrictly)
{
    const auto page = test::json(R"({"items":[{"id":"a","text":"t","createdAt":"2025-03-04T09:05:00Z"}],
        "total":1,"page":1,"limit":50,"totalPages":1})");
    const auto decoded = TranscriptionHistoryResponse::decode(page);
    ASSERT_EQ(decoded.items.size(), 1);
    EXPECT_FALSE(decoded.items[0].language || decoded.items[0].duration || decoded.items[0].fileName);
    EXPECT_EQ(test::reparsed(decoded.encode()), test::reparsed(page));

    const JSONValue item = page.toObject().at(QStringLiteral("items")).toArray().at(0);
    // Each value departs from the good page in one place: two keys missing, one item without its
    // date, and a total that is not a number. The single bad item makes the whole page fail and is
    // not skipped.
    const JSONValue broken[] = {
        test::without(page, QStringLiteral("limit")),
        test::without(page, QStringLiteral("totalPages")),
        test::with(page, QStringLiteral("items"), JSONArray { test::without(item, QStringLiteral("createdAt")) }),
        test::with(page, QStringLiteral("total"), "1"),
    };
    for (const JSONValue& value : broken)
        EXPECT_THROW(TranscriptionHistoryResponse::decode(value), DecodingError) << writeJSON(value).constData();
}

TEST_F(UserServiceTest, HistoryAsksForAtMostAHundredAndReportsTheLimitAskedFor)
{
    signIn();
    // The server's page has another shape than the record above: it says `pages` for `totalPages`
    // and `originalFilename` for `fileName`, and gives no limit.
    server.on("GET", "/transcription", [](const auto&) {
        return Response::json(200, R"({"items":[{"id":"6f9619ff-8b86-d011-b42d-00c04fc964ff",
            "userId":"6f9619ff-8b86-d011-b42d-00c04fc964ff","text":"hello","duration":1.5,"provider":"groq",
            "originalFilename":"a.m4a","createdAt":"2025-03-04T09:05:00.250Z","updatedAt":"2025-03-04T09:05:00Z"}],
            "total":120,"page":2,"pages":3})");
    });
    TranscriptionService transcription(*client, &clock);

    const auto page = runTask(transcription.getHistory(2, 250));

    // 250 is lowered to 100 for the request, yet the page reports 250, the value asked for.
    // Numbers go into the query with a decimal, and a limit within bounds, such as 50 below,
    // passes unchanged.
    EXPECT_EQ(server.requests().at(0).target, "/transcription?limit=100.0&page=2.0");
    EXPECT_EQ(page.limit, 250);
    EXPECT_EQ(page.total, 120);
    EXPECT_EQ(page.page, 2);
    // Taken from the server's `pages`; working it out from 120 items at 250 a page would give 1.
    EXPECT_EQ(page.totalPages, 3);
    ASSERT_EQ(page.items.size(), 1);
    const TranscriptionHistoryItem& item = page.items[0];
    EXPECT_EQ(item.id, QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    EXPECT_EQ(item.createdAt, QStringLiteral("2025-03-04T09:05:00Z"));
    EXPECT_EQ(item.duration, 1.5);
    EXPECT_FALSE(item.language);
    EXPECT_EQ(item.fileName, QStringLiteral("a.m4a"));

    runTask(transcription.getHistory(1, 50));
    EXPECT_EQ(server.requests().at(1).target, "/transcription?limit=50.0&page=1.0");
}

// YouTube transcripts.

const char* const kTranscript
    = R"({"videoId":"v1","segments":[{"text":"hi","start":0,"duration":1}],"fullText":"hi there"})";
// The extra `t` parameter shows that the address is sent and logged as given, not shortened to the
// video.
const QString kVideo = QStringLiteral("https://www.youtube.com/watch?v=v1&t=3");

class YouTubeServiceTest : public test::ServiceTest {
protected:
    YouTubeServiceTest() { signIn(); }
    YouTubeService youtube { *client, &clock };
};

TEST_F(YouTubeServiceTest, RefusalsBecomeMessagesAndRemoteRecords)
{
    // A refresh that succeeds but still meets 401 lands in the general row.
    AuthDelegate::shared().onTokenRefreshNeeded = [](auto done) { done(true); };
    struct Case {
        int status;
        APIError expected;
        RemoteLogger::Level level;
        QString record;
    };
    const QString dash = QStringLiteral(" \u2014 ");
    // The first three statuses have messages of their own and are warnings; any other, here 503
    // and 401, shares the general message and is an error. The status is kept in the service
    // error, while 400 becomes `invalidParameters`. The record for 429 is the one without the
    // address of the video.
    const Case cases[] = {
        { 429, APIError::serviceError(429, QStringLiteral("YouTube rate limit exceeded. Please try again later.")),
            RemoteLogger::Level::warning, QStringLiteral("YouTube API 429: rate limit exceeded") },
        { 404, APIError::serviceError(404, QStringLiteral("Video not found or no captions available")),
            RemoteLogger::Level::warning, QStringLiteral("YouTube API 404: video not found") + dash + kVideo },
        { 400, APIError::invalidParameters(QStringLiteral("Invalid YouTube URL or captions disabled for this video")),
            RemoteLogger::Level::warning,
            QStringLiteral("YouTube API 400: invalid URL or captions disabled") + dash + kVideo },
        { 503, APIError::serviceError(503, QStringLiteral("Failed to fetch YouTube transcript")),
            RemoteLogger::Level::error, QStringLiteral("YouTube API 503: failed to fetch transcript") + dash + kVideo },
        { 401, APIError::serviceError(401, QStringLiteral("Failed to fetch YouTube transcript")),
            RemoteLogger::Level::error, QStringLiteral("YouTube API 401: failed to fetch transcript") + dash + kVideo },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        server.on("POST", "/transcription/youtube", [&](const auto&) { return Response::json(c.status, "{}"); });
        const test::RemoteLogProbe probe;
        const auto failure = test::Running(youtube.fetchTranscript(kVideo, {})).failure();
        EXPECT_EQ(errorAs<APIError>(failure), c.expected);
        const auto record = probe.find(c.record);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->level, c.level);
        EXPECT_EQ(record->category, RemoteLogger::Category::youtube);
    }
    // The refresh was reported as done without a new token being stored, so the last request still
    // carries the old one.
    EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer a1");
}

TEST_F(YouTubeServiceTest, SendsOnlyTheUrlWithoutALanguage)
{
    server.on("POST", "/transcription/youtube", [](const auto&) { return Response::json(200, kTranscript); });
    test::LogCapture log("API");

    const auto transcript = runTask(youtube.fetchTranscript(kVideo, {}));
    EXPECT_EQ(transcript.fullText, QStringLiteral("hi there"));
    EXPECT_EQ(
        *parseJSON(server.requests().at(0).body), test::json(R"({"url":"https://www.youtube.com/watch?v=v1&t=3"})"));
    // One segment, and `hi there` has 8 characters.
    EXPECT_TRUE(log.lines().contains(QStringLiteral("YouTube transcript fetched: 1 segments, 8 chars")));

    runTask(youtube.fetchTranscript(kVideo, QStringLiteral("de")));
    EXPECT_EQ(*parseJSON(server.requests().at(1).body),
        test::json(R"({"url":"https://www.youtube.com/watch?v=v1&t=3","language":"de"})"));
}

TEST_F(YouTubeServiceTest, AnUndecodableAnswerIsNotReported)
{
    // The status is fine but the transcript's other fields are missing. The decoding error reaches
    // the caller as it is, without a remote record.
    server.on("POST", "/transcription/youtube", [](const auto&) { return Response::json(200, R"({"videoId":"v"})"); });
    const test::RemoteLogProbe probe;
    const auto failure = test::Running(youtube.fetchTranscript(kVideo, {})).failure();
    EXPECT_TRUE(errorAs<DecodingError>(failure));
    EXPECT_TRUE(probe.since().empty());
}

TEST_F(YouTubeServiceTest, TwoMinutesWithoutAnAnswerAbortTheRequest)
{
    // A body that trickles for seconds: the server notices when the client
    // lets go of the connection.
    Response slow = Response::json(200, {});
    // 100 chunks at 50 ms each take about 5 s of real time, so the answer is still under way when
    // the clock reaches the limit.
    slow.chunks = std::vector<QByteArray>(100, QByteArray(" "));
    slow.chunkDelayMs = 50;
    server.on("POST", "/transcription/youtube", [&](const auto&) { return slow; });
    const test::RemoteLogProbe probe;

    test::Running fetch(youtube.fetchTranscript(kVideo, {}));
    // The timer must be armed before the clock moves. From there 119,999 ms leave the request
    // open, and one more makes the two minutes full.
    ASSERT_TRUE(test::waitUntil([&] { return server.requestCount() == 1 && clock.pendingTimers() == 1; }));
    clock.advance(119'999);
    EXPECT_FALSE(fetch.done());
    clock.advance(1);

    // The 408 is made by the client; the server had answered 200.
    EXPECT_EQ(errorAs<APIError>(fetch.failure()),
        APIError::serviceError(408, QStringLiteral("YouTube transcript request timed out. Please try again.")));
    // Failing the call is not enough: the connection has to be closed as well, or the download
    // would run on unseen.
    EXPECT_TRUE(test::waitUntil([&] { return server.clientClosedStreams() == 1; }));
    EXPECT_TRUE(probe.since().empty());
}

TEST_F(YouTubeServiceTest, AnAnswerJustInTimeWins)
{
    Response late = Response::json(200, kTranscript);
    late.delayMs = 200;
    server.on("POST", "/transcription/youtube", [&](const auto&) { return late; });

    test::Running fetch(youtube.fetchTranscript(kVideo, {}));
    ASSERT_TRUE(test::waitUntil([&] { return server.requestCount() == 1 && clock.pendingTimers() == 1; }));
    // The answer needs 200 ms of real time, while the hand-moved clock stops 1 s short of the
    // limit, so the time-out cannot win however slow the machine is.
    clock.advance(119'000);
    EXPECT_EQ(fetch.result().videoID, QStringLiteral("v1"));
    EXPECT_EQ(clock.pendingTimers(), 0); // the time-out was cancelled with the race
}

} // namespace
} // namespace corvane
