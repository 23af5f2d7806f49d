/*
 * Runs SyncClient against a scripted HTTP server and checks the requests it sends, the errors it
 * raises and the lines it logs. The fixture hooks the client's base URL, token and refresh
 * callbacks to its own members, so a test steers the client by setting those members and queueing
 * answers before it sends. Sends go through helpers that block until the coroutine ends and let
 * its exception reach the test. The status table runs once for the plain request and once for the
 * chunk request, holding both to the same outcomes. Tests about time move the fixture's clock by
 * hand instead of waiting.
 */
#include "core/account/AuthClientError.h"
#include "core/json/JSONCodec.h"
#include "core/sync/SyncClient.h"
#include "platform/network/UrlError.h"
#include "tests/core/sync/SyncClientFixture.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RunTask.h"

#include <stdexcept>

using namespace corvane;
using namespace corvane::test;

namespace {

// Lower case here, while the paths expected below hold the same id in upper case, so those checks
// also cover the conversion made when the path is built.
const QUuid kWorkspace = QUuid::fromString(QStringLiteral("0b6f3c1e-8d2a-4f5b-9c7d-1e2f3a4b5c6d"));
// Cut down to `changes` alone this would no longer decode, as AnUnreadableAnswerCarriesItsBody
// shows, so the success cases depend on the other members being here.
const QByteArray kAnswer
    = R"({"changes":[],"folderChanges":[],"syncTimestamp":"2026-01-01T12:00:00.000Z","conflictsResolved":0})";

using Response = FakeHttpServer::Response;

// The client against a fake server, with a token the test controls and a
// refresher that swaps it for the next one.
class SyncTransportTest : public SyncClientFixture {
protected:
    SyncTransportTest()
    {
        // The callbacks capture `this` and read the members when they are called, so a change a
        // test makes to `token` or `nextToken` after construction still reaches the client.
        client->setBaseURLProvider([this] { return server.baseUrl().toString(); });
        client->setAccessTokenProvider([this] { return token; });
        client->setTokenRefresher([this]() -> QCoro::Task<> {
            // Counted before the throw, so a refused refresh still shows up as one attempt.
            ++refreshes;
            if (refreshFails)
                throw std::runtime_error("refresh refused");
            // `nextToken` may be empty: the refresh then succeeds but leaves the provider without
            // a token, which the client reports as noAccessToken.
            token = nextToken;
            co_return;
        });
    }

    // Must run before the send it serves. The responses are given out in order, so a 401 followed
    // by a 200 plays a refresh and its retry.
    void answer(std::vector<Response> responses, const std::string& path = "/notes/sync")
    {
        server.onSequence("POST", path, std::move(responses));
    }

    // Sends empty note and folder lists, which is why the log lines below count 0 of each. A
    // failure inside the coroutine comes out of this call as an ordinary exception.
    SyncResponse send(const SyncTarget& target = SyncTarget::personal())
    {
        return runTask(client->sendSyncRequest({}, {}, target));
    }

    // The chunk counterpart of send(), with the same empty lists, so that one table can drive
    // either of them.
    SyncResponse sendChunk(const SyncTarget& target = SyncTarget::personal())
    {
        return runTask(client->postSyncChunk(std::nullopt, {}, {}, target));
    }

    // The status and text of the AuthClientError `call` throws.
    template <typename Call> std::pair<int, QString> serverError(Call call)
    {
        // Only AuthClientError is caught; another exception type travels on and fails the test by
        // itself. Without a throw, a failure is recorded and the pair is 0 with an empty text.
        try {
            call();
        } catch (const AuthClientError& error) {
            // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and
            // can't be used in a function that returns a pair.
            EXPECT_EQ(error.errorCase(), AuthClientError::Case::serverError);
            return { error.statusCode(), error.text() };
        }
        ADD_FAILURE() << "no AuthClientError";
        return {};
    }

    // One entry for each recorded request, in order. Comparing the whole list therefore also shows
    // that no further request was sent.
    std::vector<std::string> authorizations() const
    {
        std::vector<std::string> out;
        for (const auto& request : server.requests())
            out.push_back(request.header("Authorization"));
        return out;
    }

    // Empty means that the provider has no token to give; the client then turns to the stored
    // sign-in, as NoTokenSendsNothing shows.
    std::optional<QString> token = QStringLiteral("first");
    std::optional<QString> nextToken = QStringLiteral("second");
    bool refreshFails = false;
    int refreshes = 0;
};

TEST_F(SyncTransportTest, RequestShapeForEachTarget)
{
    answer({ Response::json(200, kAnswer) });
    answer({ Response::json(200, kAnswer) }, "/workspaces/0B6F3C1E-8D2A-4F5B-9C7D-1E2F3A4B5C6D/notes/sync");
    const QDateTime watermark = QDateTime::fromString(QStringLiteral("2026-03-01T08:15:30.250Z"), Qt::ISODateWithMs);
    // Set for the workspace alone. The personal request must still go out without a timestamp,
    // which shows that the watermark is kept per target.
    client->setLastSyncTimestamp(watermark, SyncTarget::workspace(kWorkspace));

    LogCapture log("API");
    const SyncResponse personal = send();
    EXPECT_EQ(personal.syncTimestamp, QDateTime::fromString(QStringLiteral("2026-01-01T12:00:00Z"), Qt::ISODate));
    send(SyncTarget::workspace(kWorkspace));

    const auto requests = server.requests();
    // ASSERT, since the code below indexes both requests and must not run with fewer.
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.header("Authorization"), "Bearer first");
        EXPECT_EQ(request.header("Content-Type"), "application/json");
    }
    const auto first = parseJSON(requests[0].body)->toObject();
    // On a first sync the key is left out altogether, not sent as null.
    EXPECT_FALSE(first.contains(QStringLiteral("lastSyncTimestamp")));
    const auto second = parseJSON(requests[1].body)->toObject();
    // The body keeps the milliseconds (.250Z), while the log line for the same watermark stops at
    // whole seconds (08:15:30 +0000).
    EXPECT_EQ(second.at(QStringLiteral("lastSyncTimestamp")).toString(), QStringLiteral("2026-03-01T08:15:30.250Z"));
    EXPECT_EQ(log.lines(),
        QStringList({ QStringLiteral("SyncClient: POST /notes/sync (lastSync=nil, 0 notes, 0 folders)"),
            QStringLiteral("SyncClient: POST /workspaces/0B6F3C1E-8D2A-4F5B-9C7D-1E2F3A4B5C6D/notes/sync "
                           "(lastSync=2026-03-01 08:15:30 +0000, 0 notes, 0 folders)") }));
    // The ticker ran while waiting and is gone; its last phase stays for the round.
    EXPECT_FALSE(client->hasReceivingTicker());
    EXPECT_EQ(client->syncPhase(), SyncPhase::receiving(0));
}

TEST_F(SyncTransportTest, TheBaseAndThePathAreJoinedAsText)
{
    // A base that ends in a slash meets a path that begins with one, and neither is trimmed: "/"
    // plus "/notes/sync" gives "//notes/sync". A base path such as "/v2" is kept in front.
    EXPECT_EQ(SyncClient::syncRequestURL(QStringLiteral("https://api.example.com/"), SyncTarget::personal()).path(),
        QStringLiteral("//notes/sync"));
    EXPECT_EQ(SyncClient::syncRequestURL(QStringLiteral("https://api.example.com/v2"), SyncTarget::personal()).path(),
        QStringLiteral("/v2/notes/sync"));

    // Qt's HTTP stack folds the doubled slash on the wire; the request still
    // reaches the sync path.
    answer({ Response::json(200, kAnswer) });
    client->setBaseURLProvider([this] { return server.baseUrl().toString() + u'/'; });
    send();
    EXPECT_EQ(server.requestCount(), 1u);

    // Text that is no address fails before anything is sent.
    client->setBaseURLProvider([] { return QStringLiteral("not a url"); });
    try {
        send();
        ADD_FAILURE() << "sent";
    } catch (const UrlError& error) {
        EXPECT_EQ(error.code(), UrlError::badURL);
    }
    // Still the one request from the send above, so the bad base added none.
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_FALSE(client->hasReceivingTicker());
}

TEST_F(SyncTransportTest, TheRequestGivesUpAfterThirtySeconds)
{
    Response hang;
    hang.hang = true;
    answer({ hang });
    // Called directly and held as a task, because send() would block until the end and leave no
    // chance to move the clock.
    auto task = client->postSyncRequest(QStringLiteral("first"), {}, {}, SyncTarget::personal(), std::nullopt);
    // The clock stays still until the server has the request, so the time-out is measured on a
    // request that is truly under way.
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() == 1; }));
    // 29900 ms leaves the task pending, and 100 more make exactly 30000, where it must fail. The
    // two steps pin the limit from both sides.
    clock.advance(29900);
    EXPECT_FALSE(task.isReady());
    clock.advance(100);
    try {
        runTask(std::move(task));
        ADD_FAILURE() << "no time-out";
    } catch (const UrlError& error) {
        EXPECT_EQ(error.code(), UrlError::timedOut);
    }
}

TEST_F(SyncTransportTest, StatusesAndTheOneRefresh)
{
    // One scripted exchange: the answers to queue, how the refresh behaves, and what the caller
    // and the server must see afterwards.
    struct Row {
        const char* name;
        std::vector<Response> answers;
        bool refreshFails = false;
        std::optional<QString> tokenAfterRefresh = QStringLiteral("second");
        // Outcome: 0 success, else the serverError status; -1 the refresh's
        // error, -2 noAccessToken.
        int outcome;
        QString message;
        // Requests the server must receive for this row: 2 where a refresh led to a retry,
        // otherwise 1.
        size_t requests;
        int refreshes;
    };
    // The byte 0xff never occurs in UTF-8, so this body can't be read as text and the error falls
    // back to a fixed message.
    const QByteArray notUtf8("\xff\xfe\x80", 3);
    std::vector<Row> rows;
    // The first three rows mark the upper edge of success: 200 and 299 pass, 300 is already an
    // error that carries its body as text.
    rows.push_back({ "200", { Response::json(200, kAnswer) }, false, QStringLiteral("second"), 0, {}, 1, 0 });
    rows.push_back({ "299", { Response::json(299, kAnswer) }, false, QStringLiteral("second"), 0, {}, 1, 0 });
    rows.push_back({ "300", { Response::json(300, "moved") }, false, QStringLiteral("second"), 300, "moved", 1, 0 });
    // An empty body is valid text and gives an empty message; "Unknown error" is kept for bytes
    // that don't decode.
    rows.push_back({ "500 empty", { Response::json(500, "") }, false, QStringLiteral("second"), 500, "", 1, 0 });
    rows.push_back({ "500 not UTF-8", { Response::json(500, notUtf8) }, false, QStringLiteral("second"), 500,
        "Unknown error", 1, 0 });
    rows.push_back({ "401 then 200", { Response::json(401, "expired"), Response::json(200, kAnswer) }, false,
        QStringLiteral("second"), 0, {}, 2, 1 });
    // The second 401 ends the call without another refresh, and its body, not the first one's, is
    // what the caller gets.
    rows.push_back({ "401 twice", { Response::json(401, "expired"), Response::json(401, "still expired") }, false,
        QStringLiteral("second"), 401, "still expired", 2, 1 });
    rows.push_back(
        { "refresh throws", { Response::json(401, "expired") }, true, QStringLiteral("second"), -1, {}, 1, 1 });
    rows.push_back({ "no token after refresh", { Response::json(401, "expired") }, false, std::nullopt, -2, {}, 1, 1 });

    for (const bool chunk : { false, true }) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (chunk ? " (chunk)" : ""));
            // The server keeps counting across rows, so each row compares the difference from here
            // and finds its own requests from this index on.
            const size_t before = server.requestCount();
            answer(row.answers);
            // An earlier row's refresh may have left "second" in `token`, so the whole refresh
            // state is set again for each row.
            token = QStringLiteral("first");
            nextToken = row.tokenAfterRefresh;
            refreshFails = row.refreshFails;
            refreshes = 0;

            auto call = [&] { return chunk ? sendChunk() : send(); };
            if (row.outcome == 0) {
                EXPECT_NO_THROW(call());
            } else if (row.outcome > 0) {
                EXPECT_EQ(serverError(call), std::make_pair(row.outcome, row.message));
            } else if (row.outcome == -1) {
                EXPECT_THROW(call(), std::runtime_error);
            } else {
                try {
                    call();
                    ADD_FAILURE() << "no error";
                } catch (const AuthClientError& error) {
                    EXPECT_EQ(error.errorCase(), AuthClientError::Case::noAccessToken);
                }
            }
            EXPECT_EQ(server.requestCount() - before, row.requests);
            EXPECT_EQ(refreshes, row.refreshes);
            if (row.requests == 2) {
                const auto requests = server.requests();
                const auto& first = requests[before];
                const auto& second = requests[before + 1];
                EXPECT_EQ(first.header("Authorization"), "Bearer first");
                EXPECT_EQ(second.header("Authorization"), "Bearer second");
                // The retry repeats the same body; only the token in the header differs.
                EXPECT_EQ(first.body, second.body);
            }
            EXPECT_FALSE(client->hasReceivingTicker());
        }
    }
}

TEST_F(SyncTransportTest, StatusBelowTwoHundredIsAFailure)
{
    // An informational status as the final answer; Qt keeps no body of it.
    answer({ Response::json(199, "early") });
    EXPECT_EQ(serverError([&] { send(); }).first, 199);
}

TEST_F(SyncTransportTest, FailureLinesNameTheBodysShapeNotItsText)
{
    // The caller's error holds the full body, while the log gets only its size, encoding and
    // shape: these 28 bytes become "28 bytes, utf8, json_object".
    answer({ Response::json(500, R"({"note":"my secret meeting"})") });
    LogCapture log("API");
    EXPECT_EQ(serverError([&] { send(); }).second, QStringLiteral(R"({"note":"my secret meeting"})"));
    EXPECT_TRUE(log.lines().contains(QStringLiteral("SyncClient: sync failed 500: 28 bytes, utf8, json_object")));

    // A 401 that turns into another failure after the refresh has a log line of its own, with the
    // second status and the second body's 15 bytes.
    answer({ Response::json(401, "x"), Response::json(403, "<html>no</html>") });
    LogCapture again("API");
    EXPECT_EQ(serverError([&] { send(); }).first, 403);
    const QStringList lines = again.lines();
    EXPECT_TRUE(lines.contains(QStringLiteral("SyncClient: 401 received, refreshing access token...")));
    EXPECT_TRUE(
        lines.contains(QStringLiteral("SyncClient: sync failed after token refresh 403: 15 bytes, utf8, html_or_xml")));
    for (const QString& line : lines)
        EXPECT_FALSE(line.contains(QStringLiteral("secret")) || line.contains(QStringLiteral("no</html>")));
}

TEST_F(SyncTransportTest, NoTokenSendsNothing)
{
    answer({ Response::json(200, kAnswer) });
    token.reset();
    for (const bool chunk : { false, true }) {
        try {
            chunk ? sendChunk() : send();
            ADD_FAILURE() << "no error";
        } catch (const AuthClientError& error) {
            EXPECT_EQ(error.errorCase(), AuthClientError::Case::noAccessToken);
        }
    }
    // Neither attempt reached the server or set a phase, so the missing token was noticed before
    // the sync was marked as started.
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_FALSE(client->syncPhase());

    // The keychain's pair stands in for a provider that has none.
    signIn(QStringLiteral("stored"));
    // Uses the answer queued at the top of the test, which the two failed attempts left untouched.
    send();
    EXPECT_EQ(authorizations(), std::vector<std::string>({ "Bearer stored" }));
}

TEST_F(SyncTransportTest, AnUnreadableAnswerCarriesItsBody)
{
    // Three ways to be unreadable under status 200: valid JSON of the wrong type, an object
    // without the other members, and text that isn't JSON.
    for (const QByteArray& body : { QByteArray("[]"), QByteArray(R"({"changes":[]})"), QByteArray("<html>") }) {
        SCOPED_TRACE(body.toStdString());
        answer({ Response::json(200, body) });
        try {
            send();
            ADD_FAILURE() << "decoded";
        } catch (const SyncClient::SyncDecodeError& error) {
            EXPECT_EQ(error.responseBody(), body);
        }
        EXPECT_FALSE(client->hasReceivingTicker());
    }
}

TEST_F(SyncTransportTest, ChunkProgressClearsTwoSecondsOn)
{
    client->setSyncProgress(SyncProgress { 3, 3, 45, 45 });
    // Started before the clock moves, so the delay counts from here: still shown at 1999 ms, gone
    // at 2000.
    auto clearing = client->clearProgressAfterDelay();
    clock.advance(1999);
    EXPECT_TRUE(client->syncProgress());
    clock.advance(1);
    // Lets the coroutine finish before the check; moving the clock makes it due, and running the
    // task carries it to its end.
    runTask(std::move(clearing));
    EXPECT_FALSE(client->syncProgress());
}

} // namespace
