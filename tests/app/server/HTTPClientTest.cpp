/*
 * Runs HTTPClient against a fake HTTP server, a test keychain and controllable clocks, and checks
 * what it sends, stores, logs and throws. The fixture points the base address at the fake server
 * and builds the client on a fake clock, so retry waits can be measured without being sat through.
 * Tokens pass from saveTokens to the client, the shared AuthDelegate, a static copy and the
 * keychain, and the tests read them back from each of these. Because the delegate, the static
 * token and the address resolver outlive a test, the fixture resets them. Most of the larger tests
 * are tables of cases whose rows spell out the retry, refresh and naming rules.
 */
#include "app/server/HTTPClient.h"

#include "app/server/generated/APIConfiguration.h"
#include "core/async/CancellationError.h"
#include "core/transcription-types/APIError.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/network/UrlError.h"
#include "tests/core/account/AccountTestSupport.h"
#include "tests/core/account/KeychainTestSupport.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>

namespace corvane {
namespace {

using test::errorAs;
using test::FakeHttpServer;
using Response = FakeHttpServer::Response;

// Monotonic time that a test can move ahead without firing timers, as when a
// late answer comes in just before its time-out would have fired.
class JumpClock final : public Clock {
public:
    QDateTime now() const override { return Clock::system().now(); }
    // The offset changes only the time that is read. Delays go to the system clock unadjusted, so
    // a jump of 10000 leaves a pending timer with its full real delay still to run.
    qint64 monotonicMs() const override { return Clock::system().monotonicMs() + offsetMs; }
    TimerId schedule(qint64 delayMs, QObject* context, std::function<void()> fn) override
    {
        return Clock::system().schedule(delayMs, context, std::move(fn));
    }
    void cancel(TimerId id) override { Clock::system().cancel(id); }

    // Atomic, so a server handler can raise it while client code reads the time, whichever thread
    // the handler runs on.
    std::atomic<qint64> offsetMs { 0 };
};

// Shared setup for the client tests. Each test gets its own server, keychain, clock and client,
// while the process-wide state is put back at both ends of a test.
class HTTPClientTest : public ::testing::Test {
protected:
    HTTPClientTest()
    {
        // The resolver is global and captures this fixture, so the destructor has to take it out
        // again.
        API::setBaseURLResolver([this](APIEnvironment) { return server.baseUrl(); });
        resetDelegate();
        client = makeClient(clock);
    }
    // The body runs before the members are destroyed, so the server and network manager still
    // exist here. The empty resolver replaces the one that holds a pointer to this fixture.
    ~HTTPClientTest() override
    {
        network.clearConnectionCache();
        API::setBaseURLResolver({});
        resetDelegate();
        HTTPClient::setCurrentAccessToken(std::nullopt);
    }

    // The delegate is shared by the whole process. A refresh handler left on it could still refer
    // to the locals of a finished test.
    static void resetDelegate()
    {
        AuthDelegate::shared().accessToken.reset();
        AuthDelegate::shared().onTokenRefreshNeeded = {};
    }

    std::unique_ptr<HTTPClient> makeClient(Clock& c)
    {
        // The client is given plain pointers to the clock and network manager, so both must
        // outlive it.
        return std::make_unique<HTTPClient>(HTTPClient::Options { &c, &network });
    }

    // Returns the path of a file in the temporary directory. The local QFile closes as it goes out
    // of scope, which flushes the bytes before a caller opens the path.
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = files.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Joins by plain concatenation, so the path needs its own leading slash.
    QUrl url(const QString& path) const { return QUrl(server.baseUrl().toString() + path); }

    // Runs the task to its end while the fake clock is moved on for it, and returns what it threw.
    // A null pointer means that it succeeded; the task's result is dropped.
    template <typename T> std::exception_ptr failure(QCoro::Task<T> task)
    {
        try {
            test::runWithClock(std::move(task), clock);
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }

    test::TestHome home;
    test::ScopedKeychain keychain;
    FakeHttpServer server;
    QNetworkAccessManager network;
    // Starts at 0 and stands still until a test or runWithClock moves it.
    test::FakeClock clock;
    QTemporaryDir files;
    // Declared last and therefore destroyed first, while the clock and network manager it points
    // to are still alive.
    std::unique_ptr<HTTPClient> client;
};

TEST_F(HTTPClientTest, BaseAddressFollowsTheDeveloperSettingOnEveryRead)
{
    // Removes the fixture's resolver so that the stored setting decides the address.
    API::setBaseURLResolver({});
    struct Case {
        std::optional<const char*> stored;
        bool local;
    };
    // Only the exact text Localhost picks the local server. A missing value, another spelling or a
    // trailing blank falls back to production.
    const Case cases[] = { { std::nullopt, false }, { "Production", false }, { "localhost", false },
        { "Localhost", true }, { "LOCALHOST ", false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.value_or("missing"));
        if (c.stored)
            UserDefaults::standard().setString(
                QStringLiteral("settings.dev.apiEnvironment"), QString::fromUtf8(*c.stored));
        else
            UserDefaults::standard().remove(QStringLiteral("settings.dev.apiEnvironment"));
        // The same client is asked in every round, so an address remembered from the first round
        // would fail at the Localhost row.
        const QString base = client->baseURL();
        if (c.local)
            EXPECT_EQ(base, QStringLiteral("http://localhost:3000"));
        else
            EXPECT_EQ(base, API::environmentBaseURL(APIEnvironment::production).toString(QUrl::StripTrailingSlash));
        // Paths are appended with their own leading slash, so a slash at the end here would double
        // it.
        EXPECT_FALSE(base.endsWith(u'/'));
    }
}

TEST_F(HTTPClientTest, RequestsCarryTheBearerOnlyWhenSignedIn)
{
    const HttpRequest signedOut = client->makeRequest(url("/x"), "GET");
    // A null value means that the header is absent, not that it is present and empty.
    EXPECT_TRUE(signedOut.header("Authorization").isNull());
    EXPECT_EQ(signedOut.timeoutMs, 60000);

    // One call has to update the client, the delegate and the static copy; the checks below read
    // all three.
    client->saveTokens(QStringLiteral("a1"), QStringLiteral("r1"));
    const HttpRequest signedIn = client->makeRequest(url("/x"), "DELETE");
    EXPECT_EQ(signedIn.header("Authorization"), "Bearer a1");
    EXPECT_EQ(signedIn.method, "DELETE");
    EXPECT_EQ(AuthDelegate::shared().accessToken, QStringLiteral("a1"));
    EXPECT_EQ(HTTPClient::currentAccessToken(), QStringLiteral("a1"));

    const HttpResponse answer = test::runTask(client->perform(signedIn));
    // No route is set up for this path. The 404 comes back as an ordinary response, since perform
    // does not turn an HTTP error status into an exception.
    EXPECT_EQ(answer.statusCode, 404);
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer a1");
}

TEST_F(HTTPClientTest, TokenPairIsSavedLoadedAndClearedThroughTheKeychain)
{
    int accessChanges = 0;
    // Counts signals. Saving a pair must raise the count by one in total, not once per token, and
    // clearing raises it to two.
    QObject::connect(client.get(), &HTTPClient::accessTokenChanged, [&] { ++accessChanges; });
    {
        test::RemoteLogProbe probe;
        client->saveTokens(QStringLiteral("a1"), QStringLiteral("r1"));
        const auto record = probe.find(QStringLiteral("Keychain save"));
        ASSERT_TRUE(record);
        EXPECT_EQ(record->metadata.value("verified"), "true");
        // A save that verifies skips the separate access check, so its result reads not_checked
        // and the extra keychain details are left out of the record.
        EXPECT_EQ(record->metadata.value("keychain_access_ok"), "not_checked");
        EXPECT_FALSE(record->metadata.contains("keychain_dp"));
    }
    EXPECT_EQ(accessChanges, 1);

    // A new client finds the pair.
    const auto second = makeClient(clock);
    EXPECT_EQ(second->accessToken(), QStringLiteral("a1"));
    EXPECT_EQ(second->refreshToken(), QStringLiteral("r1"));

    // These two defaults belong to the signed-in user, so clearTokens has to remove them together
    // with the tokens.
    UserDefaults::standard().setString(QStringLiteral("corvane_user_email"), QStringLiteral("me@example.com"));
    UserDefaults::standard().setString(QStringLiteral("corvane_cached_user_profile"), QStringLiteral("{}"));
    client->clearTokens();
    EXPECT_FALSE(client->accessToken());
    EXPECT_FALSE(client->refreshToken());
    EXPECT_FALSE(HTTPClient::currentAccessToken());
    EXPECT_FALSE(AuthDelegate::shared().accessToken);
    EXPECT_FALSE(keychain.has(KeychainHelper::accessTokenAccount));
    EXPECT_FALSE(keychain.has(KeychainHelper::refreshTokenAccount));
    EXPECT_FALSE(UserDefaults::standard().string(QStringLiteral("corvane_user_email")));
    EXPECT_FALSE(UserDefaults::standard().string(QStringLiteral("corvane_cached_user_profile")));
    EXPECT_EQ(accessChanges, 2);
    // A client built afterwards finds nothing, which shows that the tokens left the store and not
    // just the first client's memory.
    EXPECT_FALSE(makeClient(clock)->accessToken());
}

TEST_F(HTTPClientTest, AFailedSaveKeepsTheSessionAndReportsItUnverified)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        // The expected persisted_access value. It tells whether some access token is in the
        // keychain after the save, not whether it is the new one.
        const char* persistedAccess;
    };
    // The order matters. The second case leaves an old pair behind, and had it run first, the
    // first case would find a token where it expects none.
    const Case cases[] = {
        { "refusing keychain", [&] { keychain.store->writeFailure = KeychainStatus::accessDenied; }, "false" },
        // An older pair is still there: presence alone would pass it.
        { "keychain keeping an old pair",
            [&] {
                keychain.put(KeychainHelper::accessTokenAccount, "old-access");
                keychain.put(KeychainHelper::refreshTokenAccount, "old-refresh");
                // The refusal is set after the old pair is in place, so that the save that follows
                // is what fails.
                keychain.store->writeFailure = KeychainStatus::accessDenied;
            },
            "true" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Lifts the refusal of the previous case, so each case starts with a keychain that accepts
        // writes.
        keychain.store->writeFailure = KeychainStatus::ok;
        c.arrange();
        test::RemoteLogProbe probe;
        client->saveTokens(QStringLiteral("new-access"), QStringLiteral("new-refresh"));
        EXPECT_EQ(client->accessToken(), QStringLiteral("new-access")) << "usable for this run";
        EXPECT_EQ(HTTPClient::currentAccessToken(), QStringLiteral("new-access"));
        const auto record = probe.find(QStringLiteral("Keychain save"));
        ASSERT_TRUE(record);
        // Verification compares more than presence: with the old pair in the keychain,
        // persisted_access is true and verified is still false.
        EXPECT_EQ(record->metadata.value("verified"), "false");
        EXPECT_EQ(record->metadata.value("persisted_access"), c.persistedAccess);
        EXPECT_EQ(record->metadata.value("keychain_access_ok"), "false");
        EXPECT_TRUE(record->metadata.contains("keychain_dp"));
        EXPECT_TRUE(record->metadata.contains("keychain_access_group"));
        const auto check = probe.find(QStringLiteral("Keychain access check failed"));
        ASSERT_TRUE(check);
        EXPECT_EQ(check->metadata.value("reason"), "token_save_verification_failed");
        // Holds for both cases: a new client finds either no token or old-access. The new token
        // lives on only in the running session.
        EXPECT_EQ(makeClient(clock)->accessToken() == QStringLiteral("new-access"), false);
    }
}

TEST_F(HTTPClientTest, MultipartBodyIsByteExactAndParsesOnTheServer)
{
    // The length is given because the embedded NUL would otherwise cut the data after RIFF. 17
    // counts the 16 bytes spelled out plus the literal's closing NUL. The line break and two
    // dashes look like the start of a delimiter, which must not split the part.
    const QByteArray audio("RIFF\0\r\n--binary\xff", 17);
    const QString path = writeFile(QStringLiteral("Meeting notes.M4A"), audio);
    client->saveTokens(QStringLiteral("tok"), QStringLiteral("ref"));

    HttpRequest request = client->makeMultipartRequest(url("/transcription"), path, std::nullopt,
        { { QStringLiteral("language"), QStringLiteral("en") }, { QStringLiteral("model"), QStringLiteral("fast") } },
        42);
    const QByteArray contentType = request.header("Content-Type");
    ASSERT_TRUE(contentType.startsWith("multipart/form-data; boundary="));
    // The expected body is built with the boundary announced in the header, so a mismatch between
    // header and body fails the comparison.
    const QByteArray boundary = contentType.mid(contentType.indexOf('=') + 1);
    EXPECT_EQ(boundary.size(), 36);
    EXPECT_EQ(boundary, boundary.toUpper());
    EXPECT_EQ(request.method, "POST");
    // The timeout is passed in seconds and kept in milliseconds: 42 becomes 42000.
    EXPECT_EQ(request.timeoutMs, 42000);
    EXPECT_EQ(request.header("Authorization"), "Bearer tok");
    EXPECT_TRUE(request.header("Content-Length").isNull());

    // The fields come first, in the order given, and the file part last. In the file name the
    // blank becomes an underscore and the extension turns to lower case, so Meeting notes.M4A is
    // sent as Meeting_notes.m4a with type audio/x-m4a.
    const QByteArray expected = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"language\"\r\n\r\nen\r\n"
        + "--" + boundary + "\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\nfast\r\n" + "--" + boundary
        + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"Meeting_notes.m4a\"\r\n"
        + "Content-Type: audio/x-m4a\r\n\r\n" + audio + "\r\n--" + boundary + "--\r\n";
    ASSERT_TRUE(request.bodyDevice);
    EXPECT_EQ(request.bodyDevice->size(), expected.size());
    EXPECT_EQ(request.bodyDevice->readAll(), expected);

    // readAll has left the device at its end, so perform must go back to the start or the file
    // part would be missing.
    const HttpResponse answer = test::runTask(client->perform(request));
    EXPECT_EQ(answer.statusCode, 404);
    ASSERT_EQ(server.requestCount(), 1u);
    const auto sent = server.requests()[0];
    // Two fields and one file. A fourth part would mean that the dashes inside the audio had been
    // taken for a delimiter.
    ASSERT_EQ(sent.parts.size(), 3u);
    const auto* file = sent.part("file");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->filename, "Meeting_notes.m4a");
    EXPECT_EQ(file->contentType, "audio/x-m4a");
    EXPECT_EQ(file->content, audio) << "sent from the start even after a read";
    ASSERT_TRUE(sent.part("language"));
    EXPECT_EQ(sent.part("language")->content, "en");
}

TEST_F(HTTPClientTest, MultipartWithoutFieldsStartsWithTheFilePart)
{
    struct Case {
        const char* file;
        // A name supplied by the caller, which takes the place of the file's own name in the body.
        std::optional<const char*> declared;
        const char* filename;
        const char* type;
    };
    // An unknown type keeps its extension and is sent as application/octet-stream. In the declared
    // name, accents are dropped and the colon and blank together become one underscore. A name
    // without an extension gets .m4a, yet its type stays application/octet-stream, so the type
    // does not follow the added extension.
    const Case cases[] = {
        { "take.caf", std::nullopt, "take.caf", "application/octet-stream" },
        { "take.WAV", std::nullopt, "take.wav", "audio/wav" },
        { "x.ogg", "Réunion: équipe.opus", "Reunion_equipe.opus", "audio/ogg" },
        { "noext", std::nullopt, "noext.m4a", "application/octet-stream" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = writeFile(QString::fromUtf8(c.file), "abc");
        const std::optional<QString> declared
            = c.declared ? std::optional(QString::fromUtf8(*c.declared)) : std::nullopt;
        HttpRequest request = client->makeMultipartRequest(url("/u"), path, declared, {}, 60);
        const QByteArray boundary = request.header("Content-Type").split('=').last();
        const QByteArray body = request.bodyDevice->readAll();
        EXPECT_TRUE(body.startsWith("--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\""
            + QByteArray(c.filename) + "\"\r\nContent-Type: " + c.type + "\r\n\r\nabc"))
            << body.toStdString();
    }
}

TEST_F(HTTPClientTest, UploadSizeCapIsCheckedBeforeReading)
{
    const QString atCap = files.filePath(QStringLiteral("cap.wav"));
    const QString overCap = files.filePath(QStringLiteral("over.wav"));
    // One file is exactly at the limit and one is a single byte over, so an off-by-one in the
    // comparison shows up.
    for (const auto& [path, size] :
        { std::pair { atCap, HTTPClient::maxUploadBytes }, std::pair { overCap, HTTPClient::maxUploadBytes + 1 } }) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(size)); // sparse: nothing is written
    }
    const HttpRequest accepted = client->makeMultipartRequest(url("/u"), atCap, std::nullopt, {}, 60);
    // The body is larger than the limit because the multipart framing is added to the file. The
    // limit therefore applies to the file alone.
    EXPECT_GT(accepted.bodyDevice->size(), HTTPClient::maxUploadBytes);

    try {
        client->makeMultipartRequest(url("/u"), overCap, std::nullopt, {}, 60);
        FAIL() << "accepted";
    } catch (const APIError& error) {
        EXPECT_EQ(error, APIError::fileTooLarge(500));
    }

    try {
        // A missing file is reported as a UrlError, unlike the size limit, which gives an
        // APIError.
        client->makeMultipartRequest(url("/u"), files.filePath(QStringLiteral("gone.wav")), std::nullopt, {}, 60);
        FAIL() << "accepted";
    } catch (const UrlError& error) {
        EXPECT_EQ(error.code(), UrlError::fileDoesNotExist);
    }
    // All three outcomes are settled while the request is built, before anything reaches the
    // network.
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(HTTPClientTest, RetryWrapperWaitsAndGivesUpAsTheRulesSay)
{
    const auto urlError = [](UrlError::Code code) { return std::make_exception_ptr(UrlError(code)); };
    const auto limited
        = [](std::optional<double> after) { return std::make_exception_ptr(APIError::rateLimited(after)); };
    const std::exception_ptr none;
    enum class Ends { value, thrown };
    struct Case {
        const char* name;
        // No value means the wrapper's default, which is 3 attempts.
        std::optional<int> attempts;
        std::vector<std::exception_ptr> script; // one per call; past the end: success
        int calls;
        // The gaps between successive calls, so there is one fewer than there are calls. No wait
        // follows the last failure.
        std::vector<qint64> waitsMs;
        std::optional<APIError> thrown;
        // Whether the failure is logged remotely. Just running out of attempts is; a cancelled
        // request, a rate limit or another error is thrown without that record.
        bool reported;
    };
    // Transport failures wait 1000 ms and then 2000 ms, and use up attempts. Answers of 429 have
    // their own count, wait 2000 and 4000 ms unless Retry-After gives the seconds, and end the
    // call at the third. In the mixed row the two series interleave as 2000, 1000, 4000, 2000 and
    // the fifth call succeeds, because the 429s took no attempts away.
    const Case cases[] = {
        { "three transport failures", std::nullopt,
            { urlError(UrlError::timedOut), urlError(UrlError::cannotConnectToHost), urlError(UrlError::timedOut) }, 3,
            { 1000, 2000 }, APIError::timeout(QStringLiteral("Transcription")), true },
        { "no attempts", 0, {}, 0, {}, APIError::networkUnavailable(), true },
        { "cancelled request", std::nullopt, { urlError(UrlError::cancelled) }, 1, {},
            APIError::fromURLError(UrlError(UrlError::cancelled), QStringLiteral("Transcription")), false },
        { "429, 429, ok", std::nullopt, { limited(std::nullopt), limited(std::nullopt) }, 3, { 2000, 4000 },
            std::nullopt, false },
        { "429s keep the attempts", std::nullopt,
            { limited(std::nullopt), urlError(UrlError::timedOut), limited(std::nullopt),
                urlError(UrlError::networkConnectionLost) },
            5, { 2000, 1000, 4000, 2000 }, std::nullopt, false },
        { "Retry-After 30", std::nullopt, { limited(30) }, 2, { 30000 }, std::nullopt, false },
        { "third 429", std::nullopt, { limited(1), limited(1), limited(1) }, 3, { 1000, 1000 },
            APIError::rateLimited(1), false },
        { "other APIError", std::nullopt, { std::make_exception_ptr(APIError::serviceError(500, "x")) }, 1, {},
            APIError::serviceError(500, "x"), false },
        { "decoding and the like", std::nullopt, { std::make_exception_ptr(std::runtime_error("bad json")) }, 1, {},
            APIError::unknown(0, "bad json"), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<qint64> callTimes;
        // Must stay a named local: the coroutine reaches its captures through the lambda object,
        // which has to live until the retries are over.
        auto operation = [&]() -> QCoro::Task<int> {
            // Noted before the outcome is chosen, so the size is the number of this call and size
            // minus one its place in the script.
            callTimes.push_back(clock.monotonicMs());
            if (callTimes.size() <= c.script.size() && c.script[callTimes.size() - 1])
                std::rethrow_exception(c.script[callTimes.size() - 1]);
            co_return 7;
        };
        test::RemoteLogProbe probe;
        int result = 0;
        std::exception_ptr error;
        try {
            result = test::runWithClock(
                client->withRetry<int>(QStringLiteral("Transcription"), c.attempts, operation), clock);
        } catch (...) {
            error = std::current_exception();
        }
        EXPECT_EQ(int(callTimes.size()), c.calls);
        std::vector<qint64> waits;
        // The operation takes no clock time itself, so the gap between two calls is exactly the
        // wait.
        for (size_t i = 1; i < callTimes.size(); ++i)
            waits.push_back(callTimes[i] - callTimes[i - 1]);
        EXPECT_EQ(waits, c.waitsMs);
        if (c.thrown) {
            const auto thrown = errorAs<APIError>(error);
            ASSERT_TRUE(thrown);
            EXPECT_EQ(*thrown, *c.thrown) << thrown->errorDescription().toStdString();
        } else {
            EXPECT_FALSE(error);
            EXPECT_EQ(result, 7);
        }
        // The number in the message is the attempts allowed, not the waits taken: three calls with
        // two waits between them are logged as 3.
        const QString report = QStringLiteral("API request failed after %1 retries").arg(c.attempts.value_or(3));
        if (c.reported) {
            const auto record = probe.find(report);
            ASSERT_TRUE(record);
            EXPECT_EQ(record->level, RemoteLogger::Level::error);
            EXPECT_EQ(record->metadata.value("endpoint"), "Transcription");
            EXPECT_EQ(record->metadata.value("retry_count"), QString::number(c.attempts.value_or(3)));
            EXPECT_EQ(probe.count(report), 1);
        } else {
            EXPECT_EQ(probe.count(report), 0);
        }
    }
}

// Both errors tell the caller to stop, so they must arrive as their own types. Mapped to an
// APIError, they would look like a failed request.
TEST_F(HTTPClientTest, RetryWrapperPassesCancellationAndDeadlinesThrough)
{
    struct Case {
        const char* name;
        std::exception_ptr error;
    };
    const Case cases[] = {
        { "cancellation", std::make_exception_ptr(CancellationError()) },
        { "deadline", std::make_exception_ptr(DictationCloudBudget::Failure::deadlineExceeded()) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto operation = [&]() -> QCoro::Task<> {
            std::rethrow_exception(c.error);
            // Not reached, but its presence makes the lambda a coroutine, so the exception travels
            // through the task.
            co_return;
        };
        const auto error = failure(client->withRetry<void>(QStringLiteral("Login"), std::nullopt, operation));
        EXPECT_TRUE(errorAs<CancellationError>(error) || errorAs<DictationCloudBudget::Failure>(error));
        EXPECT_FALSE(errorAs<APIError>(error));
    }
}

TEST_F(HTTPClientTest, CancellingDuringAWaitEndsItAtOnce)
{
    CancellationToken token;
    int calls = 0;
    auto operation = [&]() -> QCoro::Task<> {
        ++calls;
        // Runs on Qt's real timer, after the operation has thrown and while the wrapper waits on
        // the fake clock. The lambda holds a copy of the token, and cancelling the copy also
        // cancels the one given to withRetry.
        QTimer::singleShot(20, [token] { token.cancel(); });
        throw UrlError(UrlError::timedOut);
        co_return;
    };
    // The fake clock is never moved: only the cancellation can end the wait.
    EXPECT_THROW(test::runTask(client->withRetry<void>(QStringLiteral("Login"), std::nullopt, operation, token), 2000),
        CancellationError);
    // The cancellation ends the whole call; it does not cut the wait short and go on to a second
    // attempt.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(clock.monotonicMs(), 0);
    EXPECT_EQ(clock.pendingTimers(), 0) << "the wait's timer is dropped";
}

TEST_F(HTTPClientTest, RetryOverRealTransportFailures)
{
    // With the server stopped, the connection attempts fail for real instead of through scripted
    // errors.
    server.stop();
    const QUrl target = url("/auth/login");
    int calls = 0;
    auto operation = [&]() -> QCoro::Task<HttpResponse> {
        ++calls;
        // The request is built afresh for each attempt.
        co_return co_await client->perform(client->makeRequest(target, "POST"));
    };
    const auto error = failure(client->withRetry<HttpResponse>(QStringLiteral("Login"), 2, operation));
    EXPECT_EQ(calls, 2);
    EXPECT_GE(clock.monotonicMs(), 1000) << "one wait; the requests' own time-outs run on the same clock";
    const auto thrown = errorAs<APIError>(error);
    ASSERT_TRUE(thrown);
    EXPECT_EQ(*thrown, APIError::serverUnavailable());
}

// The 401 rule, for a prepared request and for an upload.
TEST_F(HTTPClientTest, UnauthorizedAnswersRefreshOnceAndRepeatOnce)
{
    // What the app's refresh handler does: save a new pair, refuse while keeping the old tokens,
    // or refuse after signing out.
    enum class Refresh { newPair, refusedSignedIn, refusedSignedOut };
    struct Case {
        const char* name;
        Refresh refresh;
        std::vector<int> statuses; // the server's answers in turn
        // Each row sets either this or thrown: a status handed back to the caller, or an error.
        std::optional<int> returned;
        std::optional<APIError> thrown;
        bool cleared;
    };
    // A 401 leads to at most one refresh and one repeat. With 401, 401 the repeat carries the new
    // token, fails too, and the tokens are cleared with sessionExpired. Any other status on the
    // repeat, such as 403, is returned as it is. After a refused refresh, tokens still present
    // mean connectionLost and tokens gone mean sessionExpired.
    const Case cases[] = {
        { "repeat succeeds", Refresh::newPair, { 401, 200 }, 200, std::nullopt, false },
        { "repeat 403 returned", Refresh::newPair, { 401, 403 }, 403, std::nullopt, false },
        { "second 401 clears", Refresh::newPair, { 401, 401 }, std::nullopt, APIError::sessionExpired(), true },
        { "refresh refused, signed in", Refresh::refusedSignedIn, { 401 }, std::nullopt, APIError::connectionLost(),
            false },
        { "refresh refused, signed out", Refresh::refusedSignedOut, { 401 }, std::nullopt, APIError::sessionExpired(),
            true },
        { "no 401", Refresh::newPair, { 500 }, 500, std::nullopt, false },
    };
    const QString audio = writeFile(QStringLiteral("clip.wav"), "RIFFdata");
    for (const bool upload : { false, true }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (upload ? " (upload)" : " (request)"));
            // A new server for each row, so its answer sequence and request list start empty.
            FakeHttpServer caseServer;
            std::vector<Response> answers;
            for (int status : c.statuses)
                answers.push_back(Response::json(status, "{}"));
            caseServer.onSequence("*", "/job", answers);
            // Signs in again, since an earlier row may have cleared the tokens.
            client->saveTokens(QStringLiteral("old"), QStringLiteral("refresh"));
            int refreshes = 0;
            AuthDelegate::shared().onTokenRefreshNeeded = [&](AuthDelegate::RefreshCompletion done) {
                ++refreshes;
                switch (c.refresh) {
                case Refresh::newPair:
                    // Saved before done(true), so that the repeat finds the new token when it is
                    // sent.
                    client->saveTokens(QStringLiteral("new"), QStringLiteral("refresh2"));
                    done(true);
                    break;
                case Refresh::refusedSignedIn:
                    done(false);
                    break;
                case Refresh::refusedSignedOut:
                    // Cleared before done(false). The missing token is what separates this refusal
                    // from the one above.
                    client->clearTokens();
                    done(false);
                    break;
                }
            };
            const QUrl target(caseServer.baseUrl().toString() + QStringLiteral("/job"));
            std::optional<HttpResponse> answer;
            std::exception_ptr error;
            try {
                answer = upload ? test::runTask(client->uploadWithTokenRefresh(target, audio, std::nullopt,
                             { { QStringLiteral("k"), QStringLiteral("v") } }, QStringLiteral("Transcription"),
                             std::nullopt, 60))
                                : test::runTask(client->performWithTokenRefresh(
                                    client->makeRequest(target, "GET"), QStringLiteral("Get job status")));
            } catch (...) {
                error = std::current_exception();
            }
            // Drops connections kept open to caseServer before that server is destroyed at the end
            // of the round.
            network.clearConnectionCache();
            const auto requests = caseServer.requests();
            // The exact count shows that no further repeat was sent, nor one after a refused
            // refresh.
            ASSERT_EQ(requests.size(), c.statuses.size());
            EXPECT_EQ(requests[0].header("Authorization"), "Bearer old");
            EXPECT_EQ(refreshes, c.statuses[0] == 401 ? 1 : 0);
            if (requests.size() > 1) {
                EXPECT_EQ(requests[1].header("Authorization"), "Bearer new");
                if (upload) {
                    ASSERT_TRUE(requests[1].part("file"));
                    // The first try has already read the file, so the repeat must send all of it
                    // again and not just what was left unread.
                    EXPECT_EQ(requests[1].part("file")->content, "RIFFdata");
                }
            }
            if (c.returned) {
                ASSERT_TRUE(answer) << (error ? "threw" : "");
                EXPECT_EQ(answer->statusCode, *c.returned);
            } else {
                const auto thrown = errorAs<APIError>(error);
                ASSERT_TRUE(thrown);
                EXPECT_EQ(*thrown, *c.thrown);
            }
            EXPECT_EQ(!client->accessToken(), c.cleared);
        }
    }
}

TEST_F(HTTPClientTest, UploadDropsAnAnswerThatArrivesAfterTheDeadline)
{
    // Declared before the client that points to it, and so destroyed after it.
    JumpClock jump;
    auto timed = makeClient(jump);
    const QString audio = writeFile(QStringLiteral("clip.m4a"), "m4a-bytes");
    server.on("POST", "/transcription", [&](const FakeHttpServer::Request&) {
        // The handler moves the time on by 10000 ms, against a deadline 5000 ms away. Timers run
        // on the system clock and do not notice, so the check made once the answer is in has to
        // reject the 200.
        jump.offsetMs += 10000; // the answer travels past the deadline
        return Response::json(200, R"({"text":"hi"})");
    });
    const DictationCloudBudget::Deadline deadline { jump.monotonicMs() + 5000, {} };
    try {
        test::runTask(timed->uploadWithTokenRefresh(
            url("/transcription"), audio, std::nullopt, {}, QStringLiteral("Transcription"), deadline, 60));
        FAIL() << "the late answer was used";
    } catch (const DictationCloudBudget::Failure& failure) {
        EXPECT_EQ(failure, DictationCloudBudget::Failure::deadlineExceeded());
    }
    // The upload did go out; its answer was dropped and no second try was made.
    EXPECT_EQ(server.requestCount(), 1u);

    // Passed already or cancelled: nothing is sent.
    CancellationToken cancelled;
    cancelled.cancel();
    EXPECT_THROW(test::runTask(timed->uploadWithTokenRefresh(url("/transcription"), audio, std::nullopt, {},
                     QStringLiteral("Transcription"),
                     DictationCloudBudget::Deadline { jump.monotonicMs() + 5000, cancelled }, 60)),
        CancellationError);
    // The deadline equals the current time, which already counts as passed.
    EXPECT_THROW(test::runTask(timed->uploadWithTokenRefresh(url("/transcription"), audio, std::nullopt, {},
                     QStringLiteral("Transcription"), DictationCloudBudget::Deadline { jump.monotonicMs(), {} }, 60)),
        DictationCloudBudget::Failure);
    // Still the one upload from above, so both calls ended before sending.
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST(DictationCloudBudgetTest, DeadlineChecksAndRemainingTime)
{
    test::FakeClock clock;
    clock.advance(1000);
    using Budget = DictationCloudBudget;
    // Without a deadline, the timeout asked for comes back unchanged.
    EXPECT_EQ(Budget::remainingTimeout(std::nullopt, 10, clock), 10);
    EXPECT_NO_THROW(Budget::checkDeadline(std::nullopt, clock));
    // Deadlines are in milliseconds and timeouts in seconds: 4000 minus 1000 leaves 3 seconds,
    // less than the 10 asked for.
    EXPECT_EQ(Budget::remainingTimeout(Budget::Deadline { 4000, {} }, 10, clock), 3);
    // Here 10 seconds are left, but the result never exceeds the 4 asked for.
    EXPECT_EQ(Budget::remainingTimeout(Budget::Deadline { 11000, {} }, 4, clock), 4);
    EXPECT_THROW(Budget::checkDeadline(Budget::Deadline { 1000, {} }, clock), Budget::Failure) << "at the instant";
    EXPECT_THROW(Budget::remainingTimeout(Budget::Deadline { 1000, {} }, 4, clock), Budget::Failure);
    // A single millisecond left is enough to pass.
    EXPECT_NO_THROW(Budget::checkDeadline(Budget::Deadline { 1001, {} }, clock));
    CancellationToken token;
    token.cancel();
    // The token counts even with 98 seconds to go, and gives a CancellationError, not a budget
    // failure.
    EXPECT_THROW(Budget::checkDeadline(Budget::Deadline { 99000, token }, clock), CancellationError);
}

} // namespace
} // namespace corvane
