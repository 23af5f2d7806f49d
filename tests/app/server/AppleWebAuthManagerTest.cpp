/*
 * Follows a web sign-in from the authorize address to the link that ends it, with a recording
 * browser in place of a real one. start() runs signIn() as a coroutine up to its wait; a test then
 * passes in a callback link, cancels, or starts another sign-in, and reads the tokens or the error
 * from the Running record. The last test brings the link in the long way, from a second
 * SingleInstance through CorvaneApp to the same manager.
 */
#include "app/server/AppleWebAuthManager.h"

#include "app/entry/CorvaneApp.h"
#include "core/net/QueryItems.h"
#include "platform/instance/SingleInstance.h"
#include "tests/app/server/APIFixture.h"
#include "tests/core/account/AccountTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingBrowser.h"

#include <QRegularExpression>

#include <atomic>
#include <thread>

namespace corvane {
namespace {

using test::errorAs;
using E = AppleWebAuthError::Case;

class AppleWebAuthManagerTest : public test::APITest {
protected:
    AppleWebAuthManagerTest()
    {
        // The redirect address is built from this base, so a fixed host lets the whole authorize
        // address be compared as one literal.
        API::setBaseURLResolver([](APIEnvironment) { return QUrl(QStringLiteral("https://api.example.test")); });
    }

    // The options carry a plain pointer to the fixture's browser, so the manager must not outlive
    // the fixture.
    std::unique_ptr<AppleWebAuthManager> makeManager(std::optional<QString> serviceID = std::nullopt)
    {
        return std::make_unique<AppleWebAuthManager>(AppleWebAuthManager::Options { &browser, std::move(serviceID) });
    }

    // Starts a sign-in and keeps its outcome.
    struct Running {
        std::optional<AppleWebAuthManager::TokenPair> pair;
        std::exception_ptr error;
        bool finished = false;
        // Optional because the record has to exist before the coroutine that writes into it can be
        // started.
        std::optional<QCoro::Task<>> task;
    };
    std::unique_ptr<Running> start(AppleWebAuthManager& manager)
    {
        // On the heap so that its address stays the same when the record is returned; the
        // coroutine keeps that raw pointer across its suspension.
        auto running = std::make_unique<Running>();
        // Manager and record are passed as arguments, not captured. Arguments are copied into the
        // coroutine frame, while captures live in the lambda object, which is a temporary gone
        // before the coroutine resumes.
        running->task = [](AppleWebAuthManager* m, Running* r) -> QCoro::Task<> {
            try {
                r->pair = co_await m->signIn();
            } catch (...) {
                r->error = std::current_exception();
            }
            // Reached after success and after an exception alike, so waiting for this flag covers
            // both outcomes.
            r->finished = true;
        }(&manager, running.get());
        return running;
    }

    test::RecordingBrowser browser;
};

TEST_F(AppleWebAuthManagerTest, TheAuthorizeAddressCarriesTheSevenItemsInOrder)
{
    // The state travels as given, while the nonce is the SHA-256 digest of "abc" in hex. Colons
    // and slashes inside the redirect address are escaped, and spaces become %20 rather than a
    // plus sign. Comparing the complete text also pins the order of the items.
    EXPECT_EQ(makeManager()->makeAuthorizeURL(QStringLiteral("abc")).toString(QUrl::FullyEncoded),
        QStringLiteral("https://appleid.apple.com/auth/authorize?client_id=io.velbor.lumenscribe.signin"
                       "&redirect_uri=https%3A%2F%2Fapi.example.test%2Fauth%2Fapple%2Fcallback"
                       "&response_type=code%20id_token&response_mode=form_post&scope=name%20email&state=abc"
                       "&nonce=ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));

    struct Case {
        std::optional<QString> configured;
        QString clientID;
    };
    // A null string counts as not configured and falls back to the built-in id, just as an absent
    // option does.
    const Case cases[] = {
        { std::nullopt, QStringLiteral("io.velbor.lumenscribe.signin") },
        { QString(), QStringLiteral("io.velbor.lumenscribe.signin") },
        { QStringLiteral("app.example.web"), QStringLiteral("app.example.web") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configured.value_or(QStringLiteral("<absent>")).toStdString());
        const QUrl url = makeManager(c.configured)->makeAuthorizeURL(QStringLiteral("n"));
        EXPECT_EQ(firstQueryValue(url, QStringLiteral("client_id")), c.clientID);
    }
}

TEST_F(AppleWebAuthManagerTest, TheNonceIsTheDigestOfTheState)
{
    auto manager = makeManager();
    auto running = start(*manager);
    // There is no wait before this check: the coroutine runs straight through to opening the
    // browser before start() returns.
    ASSERT_EQ(browser.opened.size(), 1);
    const QString state = *firstQueryValue(browser.opened.first(), QStringLiteral("state"));
    // 64 lower-case hex digits make 32 bytes of state.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(state).hasMatch()) << state.toStdString();
    EXPECT_EQ(firstQueryValue(browser.opened.first(), QStringLiteral("nonce")), AppleWebAuthManager::sha256Hex(state));
    // A second value must come out different, which a constant in place of a random one would
    // fail.
    EXPECT_NE(state, AppleWebAuthManager::randomNonce());
    // Ends the wait so that the coroutine finishes while the manager and the record it points to
    // still exist.
    manager->cancel();
    ASSERT_TRUE(test::waitUntil([&] { return running->finished; }));
}

TEST_F(AppleWebAuthManagerTest, TheServersRedirectEndsTheWaitingSignIn)
{
    struct Case {
        const char* link;
        std::optional<E> error;
        QString access = {};
        QString refresh = {};
        QString message = {};
    };
    // The order of the items does not matter, the first of two equal names wins, and values are
    // percent-decoded: a%2Bb%3D becomes a+b=. An error link without a reason reports "unknown". A
    // token that is missing, has no value or is empty makes the callback invalid.
    const Case cases[] = {
        { "corvane://auth?accessToken=a&refreshToken=r", std::nullopt, "a", "r" },
        { "corvane://auth?refreshToken=r&accessToken=a", std::nullopt, "a", "r" },
        { "corvane://auth?accessToken=a1&accessToken=a2&refreshToken=r", std::nullopt, "a1", "r" },
        { "corvane://auth?accessToken=a%2Bb%3D&refreshToken=r", std::nullopt, "a+b=", "r" },
        { "corvane://auth/apple-error?reason=email_in_use", E::serverError, {}, {}, "email_in_use" },
        { "corvane://auth/apple-error", E::serverError, {}, {}, "unknown" },
        { "corvane://auth?accessToken=a", E::invalidCallback },
        { "corvane://auth?accessToken&refreshToken=r", E::invalidCallback },
        { "corvane://auth?accessToken=&refreshToken=r", E::invalidCallback },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        auto manager = makeManager();
        auto running = start(*manager);
        ASSERT_TRUE(manager->isWaiting());
        // True means that the link was taken, not that the sign-in succeeded. The error rows
        // return true as well, and their failure reaches the caller of signIn().
        EXPECT_TRUE(manager->handleCallbackURL(QUrl(QString::fromUtf8(c.link))));
        ASSERT_TRUE(test::waitUntil([&] { return running->finished; }));
        EXPECT_FALSE(manager->isWaiting());
        if (c.error) {
            const auto error = errorAs<AppleWebAuthError>(running->error);
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(error->errorCase(), *c.error);
            EXPECT_EQ(error->message(), c.message);
        } else {
            ASSERT_TRUE(running->pair.has_value());
            EXPECT_EQ(running->pair->accessToken, c.access);
            EXPECT_EQ(running->pair->refreshToken, c.refresh);
        }
    }
}

TEST_F(AppleWebAuthManagerTest, OnlyAnAuthLinkWhileASignInWaitsIsTaken)
{
    auto manager = makeManager();
    const QUrl tokens(QStringLiteral("corvane://auth?accessToken=a&refreshToken=r"));
    EXPECT_FALSE(manager->handleCallbackURL(tokens)) << "nobody waiting";

    auto running = start(*manager);
    // All three links carry complete tokens, so only the address can be the ground for refusal:
    // another host twice, then the right host under the wrong scheme.
    for (const char* other : { "corvane://workspace-invite?accessToken=a&refreshToken=r",
             "corvane://evil.example?accessToken=a&refreshToken=r", "https://auth/?accessToken=a&refreshToken=r" }) {
        SCOPED_TRACE(other);
        EXPECT_FALSE(manager->handleCallbackURL(QUrl(QString::fromUtf8(other))));
    }
    // Lets pending events run first, so that a sign-in woken by one of these links would have had
    // the chance to finish before the check.
    QCoreApplication::processEvents();
    EXPECT_FALSE(running->finished);
    EXPECT_TRUE(manager->isWaiting());

    // With no page-closed event, cancel ends the wait.
    manager->cancel();
    ASSERT_TRUE(test::waitUntil([&] { return running->finished; }));
    EXPECT_EQ(errorAs<AppleWebAuthError>(running->error)->errorCase(), E::cancelled);
    // The same link that would have completed the sign-in is refused once the wait is over.
    EXPECT_FALSE(manager->handleCallbackURL(tokens));
}

TEST_F(AppleWebAuthManagerTest, ANewerSignInEndsTheWaitingOneAndARefusedBrowserFailsAtOnce)
{
    auto manager = makeManager();
    auto first = start(*manager);
    // Starting again on the same manager cancels the first wait, so at most one sign-in is there
    // to receive the link below.
    auto second = start(*manager);
    ASSERT_TRUE(test::waitUntil([&] { return first->finished; }));
    EXPECT_EQ(errorAs<AppleWebAuthError>(first->error)->errorCase(), E::cancelled);
    EXPECT_TRUE(manager->handleCallbackURL(QUrl(QStringLiteral("corvane://auth?accessToken=a&refreshToken=r"))));
    ASSERT_TRUE(test::waitUntil([&] { return second->finished; }));
    EXPECT_EQ(second->pair->accessToken, QStringLiteral("a"));

    // From here on the browser refuses to open, and the sign-in must fail by itself without a link
    // or a cancel, leaving no wait behind.
    browser.opens = false;
    auto refused = start(*manager);
    ASSERT_TRUE(test::waitUntil([&] { return refused->finished; }));
    EXPECT_EQ(errorAs<AppleWebAuthError>(refused->error)->errorCase(), E::failedToStart);
    EXPECT_FALSE(manager->isWaiting());
}

// The desktop opens the server's redirect in a second `corvane`, which hands
// it to the running one; its link receiver passes it to the waiting sign-in
// and never logs it.
TEST_F(AppleWebAuthManagerTest, ALinkHandedOverByASecondProcessReachesTheWaitingSignIn)
{
    auto manager = makeManager();
    CorvaneApp::Options options;
    options.runningUnderTests = true;
    options.bundle = Bundle(
        QString(), { { QStringLiteral("CFBundleIdentifier"), QStringLiteral("io.velbor.lumenscribe.debug") } });
    options.applicationSupport = home.dataHome();
    options.observeQuit = false;
    // Passes on the manager's answer, so the app learns whether a waiting sign-in took the link.
    options.signInCallback = [&manager](const QUrl& url) { return manager->handleCallbackURL(url); };
    CorvaneApp app(options);

    // Both instances meet at this path. It is derived from the identifier and the data directory,
    // the same two values that the app options received above.
    const QString socket = SingleInstance::socketPath(QStringLiteral("io.velbor.lumenscribe.debug"), home.dataHome());
    SingleInstance running(socket);
    ASSERT_TRUE(running.listen());
    QObject::connect(&running, &SingleInstance::argumentsReceived, &app, &CorvaneApp::handleArguments);

    auto signIn = start(*manager);
    // Capturing begins before the link is sent, so it covers the whole handover.
    test::LogCapture log("");
    // The second process blocks until the first has taken the link.
    std::atomic<bool> handedOver = false;
    // Needs a thread of its own: this one has to keep turning the event loop in waitUntil to
    // receive the link, which it could not do while blocked in sendToRunning.
    std::thread second([&] {
        SingleInstance later(socket);
        handedOver
            = later.sendToRunning({ QStringLiteral("corvane://auth?accessToken=secret-a&refreshToken=secret-r") });
    });
    // The result is kept and asserted only after the join. A failing ASSERT returns from the test
    // at once, and destroying a thread that is still joinable terminates the program.
    const bool finished = test::waitUntil([&] { return signIn->finished; });
    second.join();
    EXPECT_TRUE(handedOver);
    ASSERT_TRUE(finished);
    ASSERT_TRUE(signIn->pair.has_value());
    EXPECT_EQ(signIn->pair->accessToken, QStringLiteral("secret-a"));
    EXPECT_EQ(signIn->pair->refreshToken, QStringLiteral("secret-r"));
    // Both tokens contain the word "secret", so one search over the captured lines covers them
    // both.
    EXPECT_FALSE(log.lines().join(QLatin1Char('\n')).contains(QStringLiteral("secret")));

    // Without a waiting sign-in the link is dropped.
    app.handleArguments({ QStringLiteral("corvane://auth?accessToken=late&refreshToken=late") });
    EXPECT_FALSE(manager->isWaiting());
}

} // namespace
} // namespace corvane
