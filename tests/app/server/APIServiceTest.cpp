/*
 * Drives APIService, its HTTP client and the AI service against a fake server and a test keychain.
 * A typical test seeds tokens and a cached profile, scripts the server's answers, calls create()
 * and turns the event loop until the launch work shows its result. The fixture owns both client
 * and facade, and the facade is given a plain pointer to the client, so a test that launches twice
 * drops the old facade first. The current access token, the refresh handler, the keychain store
 * and the base URL are static state, which makes the order of setting and restoring them matter.
 */
#include "app/server/APIService.h"

#include "app/server/AIService.h"
#include "app/server/HTTPClient.h"
#include "app/server/UserService.h"
#include "core/account/AuthClient.h"
#include "core/account/KeychainHelper.h"
#include "core/ai/CoreAIService.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/app/server/APIFixture.h"
#include "tests/core/account/AccountTestSupport.h"
#include "tests/core/account/KeychainTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MediaFixtures.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <qcoro/qcorotimer.h>

namespace corvane {
namespace {

using test::errorAs;
using test::FakeHttpServer;
using Response = FakeHttpServer::Response;

// The email is what tells this answer apart from cachedProfile(), so tests wait for it to know
// that the server's profile has arrived.
const QByteArray kFreshUser = R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","email":"fresh@example.com",)"
                              R"("authProvider":"google","isActive":true,"createdAt":"2025-03-01T09:30:12Z",)"
                              R"("updatedAt":"2025-03-01T09:30:12Z"})";
const QByteArray kNewPair = R"({"accessToken":"new-access","refreshToken":"new-refresh"})";

class APIServiceTest : public test::APITest {
protected:
    APIServiceTest()
    {
        // A request that carries the refreshed token passes, the old one is
        // refused.
        server.on("GET", "/users/me", [](const FakeHttpServer::Request& request) {
            // Any header but this exact one gets the profile, even a missing one. A test that
            // starts with "old-access" is therefore pushed into the refresh path by the launch
            // itself.
            return request.header("Authorization") == "Bearer old-access" ? Response::json(401, "{}")
                                                                          : Response::json(200, kFreshUser);
        });
    }
    ~APIServiceTest() override
    {
        // The facade goes before the client it points to. The access token is static and would
        // outlive both, so it is cleared last, or the next test would start with it.
        facade.reset();
        client.reset();
        HTTPClient::setCurrentAccessToken(std::nullopt);
    }

    // Seeds the keychain directly, so it has to run before create() for the launch to find the
    // tokens.
    void signedIn(const QString& access = QStringLiteral("access"))
    {
        KeychainHelper::save(access, KeychainHelper::accessTokenAccount);
        KeychainHelper::save(QStringLiteral("refresh"), KeychainHelper::refreshTokenAccount);
    }

    // Builds a client and a facade as an app launch would. Assigning `client` destroys the
    // previous one while an earlier facade may still point to it, so callers reset `facade` before
    // calling this again. The returned reference is valid until that reset.
    APIService& create(bool screenshotMode = false, bool inBackground = false)
    {
        // The last option is the opposite of restoreInBackground below, so one argument switches
        // client and facade together.
        client = std::make_unique<HTTPClient>(HTTPClient::Options { nullptr, &API::network(), !inBackground });
        APIService::Options options;
        options.client = client.get();
        options.screenshotMode = screenshotMode;
        options.restoreInBackground = inBackground;
        options.coreAI = &coreAI;
        options.authClient = &authClient;
        facade = std::make_unique<APIService>(options);
        return *facade;
    }

    static UserDefaults& defaults() { return UserDefaults::standard(); }
    static UserProfile cachedProfile()
    {
        return UserProfile(QStringLiteral("11111111-2222-3333-4444-555555555555"), QStringLiteral("cached@example.com"),
            QStringLiteral("Cass"));
    }
    // The last request to `path`: the launch's health check runs beside.
    FakeHttpServer::Request lastTo(const std::string& path) const
    {
        // Stays default-made when nothing matched, so a wrong path shows up as an empty target and
        // body rather than as a crash.
        FakeHttpServer::Request found;
        for (const auto& request : server.requests()) {
            if (request.path == path)
                found = request;
        }
        return found;
    }
    size_t countOf(const std::string& path) const
    {
        size_t n = 0;
        for (const auto& request : server.requests())
            n += request.path == path ? 1 : 0;
        return n;
    }

    // Members are destroyed in reverse order: facade, client, the two services passed to the
    // facade by pointer, then the keychain. Moving a line here changes that order.
    test::ScopedKeychain keychain;
    CoreAIService coreAI;
    AuthClient authClient;
    std::unique_ptr<HTTPClient> client;
    std::unique_ptr<APIService> facade;
};

TEST_F(APIServiceTest, ScreenshotModeShowsTheSampleAndTouchesNothing)
{
    signedIn();
    defaults().setString(APIService::legacyAccessTokenKey, QStringLiteral("legacy"));
    APIService& api = create(true);
    EXPECT_TRUE(api.isAuthenticated());
    EXPECT_EQ(api.userProfile(), UserProfile::screenshotSample());
    // Gives work queued by the constructor its chance to run; without this turn the checks below
    // could pass merely because nothing had started yet.
    QCoreApplication::processEvents();
    EXPECT_FALSE(AuthDelegate::shared().onTokenRefreshNeeded);
    EXPECT_TRUE(defaults().string(APIService::legacyAccessTokenKey).has_value());
    EXPECT_FALSE(defaults().boolValue(APIService::migratedKey).has_value());
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(APIServiceTest, ASignedInLaunchShowsTheCachedProfileThenTheFreshOne)
{
    signedIn();
    UserService::cacheProfile(cachedProfile());
    APIService& api = create();
    EXPECT_TRUE(api.isAuthenticated());
    // Checked before the event loop turns, so this can only be the cached profile; the fresh one
    // needs a server answer.
    EXPECT_EQ(api.userProfile(), cachedProfile());
    ASSERT_TRUE(test::waitUntil([&] { return api.userProfile() && api.userProfile()->email == "fresh@example.com"; }));
    EXPECT_EQ(UserService::loadCachedProfile()->email, QStringLiteral("fresh@example.com"));
    EXPECT_EQ(api.auth().userEmail(), QStringLiteral("fresh@example.com"));
    EXPECT_EQ(defaults().string(AuthService::userEmailKey), QStringLiteral("fresh@example.com"));
}

TEST_F(APIServiceTest, AProfileAnsweredAfterTheServiceEndedIsDropped)
{
    server.on("GET", "/users/me", [](const FakeHttpServer::Request&) {
        Response answer = Response::json(200, kFreshUser);
        // The delay leaves room to destroy the facade between the request's arrival and its
        // answer.
        answer.delayMs = 300;
        return answer;
    });
    signedIn();
    UserService::cacheProfile(cachedProfile());
    create();
    // The request must have reached the server before the reset. Otherwise the facade could end
    // before asking, and no late answer would be tested.
    ASSERT_TRUE(test::waitUntil([&] { return server.requestCount() >= 1; }));
    // The launch's health check is still waiting for its answer.
    facade.reset();
    QNetworkAccessManager* network = &API::network();
    bool answered = false;
    // The network outlives the test: the watch goes with this scope.
    QObject scope;
    QObject::connect(network, &QNetworkAccessManager::finished, &scope, [&] { answered = true; });
    ASSERT_TRUE(test::waitUntil([&] { return answered; }));
    // The finished signal only tells that the reply is in. One more turn lets anything resumed by
    // it run, so a wrong write to the cache would be seen below.
    QCoreApplication::processEvents();
    EXPECT_EQ(UserService::loadCachedProfile()->email, QStringLiteral("cached@example.com"));
}

TEST_F(APIServiceTest, ACachedProfileWithoutTokensIsDropped)
{
    UserService::cacheProfile(cachedProfile());
    test::LogCapture log("API");
    APIService& api = create();
    EXPECT_FALSE(api.isAuthenticated());
    EXPECT_FALSE(api.userProfile().has_value());
    // The cache itself must be emptied, not just hidden, or the stale profile would come back at a
    // later launch.
    EXPECT_FALSE(UserService::loadCachedProfile().has_value());
    EXPECT_TRUE(log.lines().contains(QStringLiteral("Cleared stale cached profile because auth tokens are missing")));
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(APIServiceTest, AnExpiredSessionAtLaunchSignsOutAndAnUnreachableServerKeepsTheSession)
{
    {
        SCOPED_TRACE("the refresh is refused");
        // The fixture's handler refuses this token, the refresh is then refused as well, and that
        // second 401 is what ends the session: tokens and cached profile both go.
        signedIn(QStringLiteral("old-access"));
        UserService::cacheProfile(cachedProfile());
        server.on("POST", "/auth/refresh", [](const auto&) { return Response::json(401, "{}"); });
        APIService& api = create();
        ASSERT_TRUE(test::waitUntil([&] { return !api.isAuthenticated(); }));
        EXPECT_FALSE(client->accessToken().has_value());
        EXPECT_FALSE(keychain.has(KeychainHelper::refreshTokenAccount));
        EXPECT_FALSE(UserService::loadCachedProfile().has_value());
    }
    {
        SCOPED_TRACE("offline");
        // create() replaces the client, so the facade from the block above must be gone first.
        facade.reset();
        signedIn();
        UserService::cacheProfile(cachedProfile());
        // Points the API at a local port where the connection is expected to fail. The client is
        // rebuilt after the resolver is set and before create(), which picks up API::network().
        API::setBaseURLResolver([](APIEnvironment) { return QUrl(QStringLiteral("http://127.0.0.1:1")); });
        API::rebuildClient();
        test::LogCapture log("API");
        APIService& api = create();
        // The log line marks the end of the failed attempt. Without this wait the checks below
        // would hold simply because the request was still under way.
        ASSERT_TRUE(test::waitUntil([&] { return log.lines().join('\n').contains("Health check failed"); }));
        EXPECT_TRUE(api.isAuthenticated());
        EXPECT_EQ(api.userProfile(), cachedProfile());
        EXPECT_TRUE(UserService::loadCachedProfile().has_value());
    }
}

// A keychain that holds every call (a keyring waiting on its prompt) until
// the test lets it answer.
class HeldKeychainStore final : public test::FaultyKeychainStore {
public:
    ReadResult read(const QString& service, const QString& account) override
    {
        hold();
        return FaultyKeychainStore::read(service, account);
    }
    KeychainStatus write(const QString& service, const QString& account, const QByteArray& data) override
    {
        hold();
        return FaultyKeychainStore::write(service, account, data);
    }
    KeychainStatus remove(const QString& service, const QString& account) override
    {
        hold();
        return FaultyKeychainStore::remove(service, account);
    }
    // One permit would be enough, since hold() gives back what it takes; the gate then stays open
    // for later calls.
    void release() { m_released.release(1000); }
    std::atomic<bool> asked { false };

private:
    void hold()
    {
        // Set before blocking, so a test can see that a call has arrived while it is still held.
        // It is atomic because the caller may be on another thread.
        asked = true;
        m_released.acquire();
        // Hands the permit on to the next waiting call, which turns the semaphore into a gate
        // instead of a counter that runs down.
        m_released.release();
    }
    QSemaphore m_released;
};

// The launch's keychain work runs off the main thread: the facade is made
// while the keychain holds every call, the session is restored once it
// answers, and a sign-in made meanwhile is not undone by the late answer.
TEST_F(APIServiceTest, ARestoreInTheBackgroundNeverWaitsForTheKeychain)
{
    // The launch's profile check answers late, so the cached profile is what
    // the restore itself shows.
    server.on("GET", "/users/me", [](const FakeHttpServer::Request&) {
        Response answer = Response::json(200, kFreshUser);
        answer.delayMs = 500;
        return answer;
    });
    UserService::cacheProfile(cachedProfile());
    auto held = std::make_shared<HeldKeychainStore>();
    KeychainHelper::setStore(held);
    // The qualified call skips the overriding write(). Going through it would block this thread in
    // hold() before the test could reach release().
    held->InMemoryKeychainStore::write(KeychainHelper::serviceName(), KeychainHelper::accessTokenAccount, "access");
    held->InMemoryKeychainStore::write(KeychainHelper::serviceName(), KeychainHelper::refreshTokenAccount, "refresh");
    {
        SCOPED_TRACE("the keychain answers late");
        APIService& api = create(false, true);
        // Made, and the event loop turns, while the keychain still holds.
        QCoreApplication::processEvents();
        EXPECT_TRUE(test::waitUntil([&] { return held->asked.load(); }));
        EXPECT_FALSE(api.isAuthenticated());
        // The cached profile waits for the answer instead of being dropped.
        EXPECT_TRUE(UserService::loadCachedProfile().has_value());
        // The spy is attached before the gate opens, so the signal cannot slip past it.
        QSignalSpy restored(&api, &APIService::sessionRestored);
        held->release();
        ASSERT_TRUE(test::waitUntil([&] { return restored.count() == 1; }));
        EXPECT_EQ(client->accessToken(), QStringLiteral("access"));
        EXPECT_TRUE(api.isAuthenticated());
        EXPECT_TRUE(api.auth().isAuthenticated());
        EXPECT_EQ(api.userProfile(), cachedProfile());
        facade.reset();
    }
    {
        SCOPED_TRACE("a sign-in while the keychain holds");
        // A new store starts closed and without tokens, so a token seen at the end can only come
        // from the sign-in.
        auto second = std::make_shared<HeldKeychainStore>();
        KeychainHelper::setStore(second);
        APIService& api = create(false, true);
        QSignalSpy restored(&api, &APIService::sessionRestored);
        ASSERT_TRUE(test::waitUntil([&] { return second->asked.load(); }));
        // The gate opens before saveTokens(), as a keychain write on this thread would wait in
        // hold() with nobody left to release it. The event loop is not turned here in between, so
        // the sign-in comes before the restore's signal is awaited.
        second->release();
        client->saveTokens(QStringLiteral("signed-in"), QStringLiteral("signed-in-refresh"));
        ASSERT_TRUE(test::waitUntil([&] { return restored.count() == 1; }));
        EXPECT_EQ(client->accessToken(), QStringLiteral("signed-in"));
    }
    // Puts the fixture's own store back in place of the held one before teardown.
    KeychainHelper::setStore(keychain.store);
}

TEST_F(APIServiceTest, LegacyTokensMoveIntoTheKeychainOnce)
{
    defaults().setString(APIService::legacyAccessTokenKey, QStringLiteral("legacy-access"));
    defaults().setString(APIService::legacyRefreshTokenKey, QStringLiteral("legacy-refresh"));
    {
        SCOPED_TRACE("a keychain that refuses writes");
        // With writes refused, the session still runs on the legacy tokens, but these stay in the
        // defaults and the migrated flag stays unset. Deleting them here would lose the only
        // lasting copy; keeping them lets the next launch try again.
        keychain.store->writeFailure = KeychainStatus::otherError;
        APIService& api = create();
        EXPECT_TRUE(api.isAuthenticated());
        EXPECT_EQ(client->accessToken(), QStringLiteral("legacy-access"));
        EXPECT_TRUE(defaults().string(APIService::legacyAccessTokenKey).has_value());
        EXPECT_TRUE(defaults().string(APIService::legacyRefreshTokenKey).has_value());
        EXPECT_FALSE(defaults().boolValue(APIService::migratedKey).value_or(false));
        keychain.store->writeFailure = KeychainStatus::ok;
        facade.reset();
    }
    {
        SCOPED_TRACE("a working keychain");
        test::LogCapture log("API");
        APIService& api = create();
        EXPECT_TRUE(api.isAuthenticated());
        EXPECT_EQ(KeychainHelper::loadAuthTokens().access, QStringLiteral("legacy-access"));
        EXPECT_EQ(KeychainHelper::loadAuthTokens().refresh, QStringLiteral("legacy-refresh"));
        EXPECT_FALSE(defaults().string(APIService::legacyAccessTokenKey).has_value());
        EXPECT_FALSE(defaults().string(APIService::legacyRefreshTokenKey).has_value());
        EXPECT_EQ(defaults().boolValue(APIService::migratedKey), true);
        // The third launch runs under the same log capture, so a count of 1 shows that the move is
        // not repeated.
        facade.reset();
        create();
        EXPECT_EQ(log.lines().count(QStringLiteral("🔐 Migrated tokens from UserDefaults to Keychain")), 1);
    }
}

TEST_F(APIServiceTest, OneRefreshServesTheRestClientAndTheAIClient)
{
    signedIn(QStringLiteral("old-access"));
    defaults().setBool(APIService::migratedKey, true);
    server.on("POST", "/auth/refresh", [](const auto&) {
        Response response = Response::json(200, kNewPair);
        // Keeps the refresh open for a while, so the other callers' 401 answers arrive during it
        // and must join it instead of starting their own.
        response.delayMs = 100;
        return response;
    });
    const QUuid note = QUuid::createUuid();
    const std::string chatPath = "/notes/" + note.toString(QUuid::WithoutBraces).toStdString() + "/ai/chat";
    server.on("POST", chatPath, [](const FakeHttpServer::Request& request) {
        return request.header("Authorization") == "Bearer new-access"
            ? Response::json(200, R"({"messageId":"m","conversationId":"c","jobId":"j","status":"queued"})")
            : Response::json(401, "{}");
    });
    APIService& api = create();
    AuthService& first = api.auth();
    // A second use neither makes a new service nor a new handler.
    AuthDelegate::shared().onTokenRefreshNeeded = [](auto completion) { completion(false); };
    EXPECT_EQ(&api.auth(), &first);
    EXPECT_TRUE(AuthDelegate::shared().onTokenRefreshNeeded);
    AuthDelegate::shared().onTokenRefreshNeeded = first.makeRefreshHandler();

    bool profileDone = false;
    bool chatDone = false;
    // The lambda captures nothing and takes pointers as parameters, since parameters are kept in
    // the coroutine frame. Captures would live in the temporary lambda, which is gone at the end
    // of this statement while the coroutine is still suspended.
    auto profile = [](APIService* a, bool* done) -> QCoro::Task<> {
        co_await a->fetchUserProfile();
        *done = true;
    }(&api, &profileDone);
    auto chatting = [](CoreAIService* core, QUuid id, bool* done) -> QCoro::Task<> {
        co_await core->sendChatMessage(id, QStringLiteral("hi"), std::nullopt, std::nullopt);
        *done = true;
    }(&coreAI, note, &chatDone);
    ASSERT_TRUE(test::waitUntil([&] { return profileDone && chatDone; }));
    // The launch's profile check, the explicit fetch and the chat all start from the old token,
    // yet one refresh serves them.
    EXPECT_EQ(countOf("/auth/refresh"), 1u);
    EXPECT_EQ(HTTPClient::currentAccessToken(), QStringLiteral("new-access"));
}

TEST_F(APIServiceTest, BusyFlagsFollowEveryRunningTranscription)
{
    signedIn();
    defaults().setBool(APIService::migratedKey, true);
    server.on("POST", "/transcription", [](const auto&) {
        Response response = Response::json(500, R"({"message":"boom"})");
        // Makes the two runs overlap: the first lasts from about 0 to 300 ms, the second from
        // about 150 to 450 ms. When the first fails, the second is still busy, so both flags must
        // stay up.
        response.delayMs = 300;
        return response;
    });
    QTemporaryDir files;
    const QString audio = files.filePath(QStringLiteral("a.wav"));
    test::writeToneWav(audio, 16000, 1, 0.5, 440.0);
    APIService& api = create();
    QList<bool> uploading;
    QObject::connect(&api, &APIService::isUploadingChanged, [&](bool value) { uploading << value; });

    int finished = 0;
    bool busyAfterFirst = false;
    const auto run = [&](int delayMs) {
        return [](APIService* a, QString path, int wait, int* done, bool* busy) -> QCoro::Task<> {
            co_await QCoro::sleepFor(std::chrono::milliseconds(wait));
            // The 500 answer ends in an exception. It is swallowed so that the run still counts as
            // finished.
            try {
                co_await a->transcribe(path, TranscriptionOptions::standard());
            } catch (...) {
            }
            // The flags are sampled by whichever run ends first; at the second end they are due to
            // drop.
            if (++*done == 1)
                *busy = a->isUploading() && a->isTranscribing();
        }(&api, audio, delayMs, &finished, &busyAfterFirst);
    };
    auto first = run(0);
    auto second = run(150);
    ASSERT_TRUE(test::waitUntil([&] { return finished == 2; }, 10000));
    EXPECT_TRUE(busyAfterFirst);
    EXPECT_FALSE(api.isUploading());
    EXPECT_FALSE(api.isTranscribing());
    // One rise and one fall for two runs: the signal follows the change between idle and busy, not
    // the single transcription.
    EXPECT_EQ(uploading, QList<bool>({ true, false }));

    // A job that cannot be created resets the flag too.
    server.on("POST", "/transcription/jobs", [](const auto&) { return Response::json(500, "{}"); });
    EXPECT_NE(test::failureOf(api.createTranscriptionJob(audio, TranscriptionOptions::standard())), nullptr);
    EXPECT_FALSE(api.isUploading());
    EXPECT_EQ(uploading, QList<bool>({ true, false, true, false }));
}

TEST(AIRewrite, TheMessageJoinsTheFixedTextsAroundTheTrimmedDraft)
{
    const QString head = QStringLiteral(
        "Rewrite the note using the user's draft or plan below and the transcription context available for this "
        "note.\n\n");
    const QString tail = QStringLiteral("\n\nReturn only the improved markdown text. Do not add explanations, "
                                        "summaries, code fences, or commentary.");
    const QString noDraft = QStringLiteral(
        "The user has not written a draft. Create a clear, useful note from the transcription context.");
    // A null string and one of pure whitespace both count as no draft, so trimming comes before
    // the choice of text.
    for (const QString& empty : { QString(), QStringLiteral(" \n\t \n") }) {
        const QString message = AIService::rewriteMessage(empty);
        EXPECT_TRUE(message.startsWith(head));
        EXPECT_TRUE(message.endsWith(noDraft + tail));
        EXPECT_FALSE(message.contains(QStringLiteral("```")));
        // The exact size catches changes in the part not spelled out here: 600 characters of fixed
        // text, 93 of noDraft and 105 of tail.
        EXPECT_EQ(message.size(), 600 + 93 + 105);
    }
    const QString message = AIService::rewriteMessage(QStringLiteral("\n\n  # Plan\n\n- a\n  \n"));
    EXPECT_TRUE(message.endsWith(
        QStringLiteral("details that are not supported by the draft or transcription.\n\nCurrent user draft / plan:\n\n"
                       "```markdown\n# Plan\n\n- a\n```")
        + tail));
    // The fixed 600 are followed by 40 for the draft heading and opening fence, 11 for the trimmed
    // "# Plan\n\n- a" (6 + 2 + 3), 4 for the newline and closing fence, and 105 of tail.
    EXPECT_EQ(message.size(), 600 + 40 + 11 + 4 + 105);
}

TEST_F(APIServiceTest, TheRewriteAndTheActiveJobsGoOutAsTheServerExpects)
{
    signedIn();
    const QUuid note = QUuid::createUuid();
    // Qt prints the id in lowercase, and lastTo() compares paths exactly, so the client must spell
    // it the same way.
    const std::string chatPath = "/notes/" + note.toString(QUuid::WithoutBraces).toStdString() + "/ai/chat";
    server.on("POST", chatPath, [](const auto&) {
        return Response::json(200, R"({"messageId":"m","conversationId":"c","jobId":"j","status":"queued"})");
    });
    server.on("GET", "/ai/active", [](const auto&) { return Response::json(200, "[]"); });
    create();
    AIService ai(coreAI);

    const AIChatResponse answer = test::runTask(ai.rewriteNote(note, QStringLiteral("draft"), std::nullopt));
    EXPECT_EQ(answer.jobId, QStringLiteral("j"));
    const QJsonObject body = QJsonDocument::fromJson(lastTo(chatPath).body).object();
    EXPECT_EQ(body.value(QStringLiteral("message")).toString(), AIService::rewriteMessage(QStringLiteral("draft")));
    // Values passed as nullopt must be left out of the body altogether, not sent as null.
    EXPECT_FALSE(body.contains(QStringLiteral("conversationId")));
    EXPECT_FALSE(body.contains(QStringLiteral("transcriptContext")));

    const auto jobs = test::runTask(ai.getActiveJobs(AIService::JobKind::actionItems));
    EXPECT_TRUE(jobs.isEmpty());
    EXPECT_EQ(lastTo("/ai/active").target, "/ai/active?type=action_items");
}

} // namespace
} // namespace corvane
