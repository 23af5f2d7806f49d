#include "core/account/AppleAuth.h"

#include "tests/core/account/AccountTestSupport.h"
#include "tests/support/RunTask.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace corvane {
namespace {

class FakeAuthorizer final : public AppleAuthorizer {
public:
    bool isAvailable() const override { return true; }
    void performRequest(const AppleIdRequest& request) override { requests.push_back(request); }
    std::vector<AppleIdRequest> requests;
};

// Starts a sign-in and keeps its outcome.
struct SignIn {
    explicit SignIn(AppleAuthManager& manager)
        : running(run(this, &manager))
    {
    }
    // A plain function, not a capturing lambda: its arguments live in the
    // coroutine frame.
    static QCoro::Task<> run(SignIn* self, AppleAuthManager* manager)
    {
        try {
            self->credential = co_await manager->signIn();
        } catch (...) {
            self->error = std::current_exception();
        }
        self->done = true;
    }
    bool finished()
    {
        return test::waitUntil([this] { return done; }, 2000);
    }

    bool done = false;
    std::optional<AppleAuthHelper::AppleCredential> credential;
    std::exception_ptr error;
    QCoro::Task<> running;
};

std::optional<AppleAuthError::Case> appleError(const std::exception_ptr& error)
{
    const auto e = test::errorAs<AppleAuthError>(error);
    return e ? std::optional(e->errorCase()) : std::nullopt;
}

TEST(AppleAuthHelper, NonceAndDigest)
{
    const QString nonce = AppleAuthHelper::randomNonce(32);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(nonce).hasMatch());
    EXPECT_NE(nonce, AppleAuthHelper::randomNonce(32));
    EXPECT_EQ(AppleAuthHelper::randomNonce(0), QString());
    EXPECT_EQ(AppleAuthHelper::randomNonce(-3), QString());
    EXPECT_EQ(AppleAuthHelper::sha256(QStringLiteral("abc")),
        QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

TEST(AppleAuthHelper, CredentialChecks)
{
    const AppleIdCredential named { "token", true, QStringLiteral("Ada"), QStringLiteral("Lovelace") };
    auto credential = AppleAuthHelper::credential(AppleAuthorization { named }, QStringLiteral("raw"));
    EXPECT_EQ(credential.identityToken, QStringLiteral("token"));
    EXPECT_EQ(credential.rawNonce, QStringLiteral("raw"));
    EXPECT_EQ(credential.firstName, QStringLiteral("Ada"));
    EXPECT_EQ(credential.lastName, QStringLiteral("Lovelace"));

    credential
        = AppleAuthHelper::credential(AppleAuthorization { AppleIdCredential { "token", false, {}, {} } }, "raw");
    EXPECT_FALSE(credential.firstName || credential.lastName);

    const struct {
        AppleAuthorization authorization;
        std::optional<QString> nonce;
        AppleAuthError::Case error;
    } failures[] = {
        { AppleAuthorization {}, QStringLiteral("raw"), AppleAuthError::Case::invalidCredential },
        { AppleAuthorization { AppleIdCredential {} }, QStringLiteral("raw"), AppleAuthError::Case::invalidCredential },
        { AppleAuthorization { AppleIdCredential { QByteArray("\xc3\x28", 2), false, {}, {} } }, QStringLiteral("raw"),
            AppleAuthError::Case::invalidCredential },
        { AppleAuthorization { named }, std::nullopt, AppleAuthError::Case::missingNonce },
    };
    for (const auto& f : failures) {
        try {
            AppleAuthHelper::credential(f.authorization, f.nonce);
            ADD_FAILURE() << "expected a failure";
        } catch (const AppleAuthError& e) {
            EXPECT_EQ(e.errorCase(), f.error);
        }
    }
}

TEST(AppleAuthManager, OneSignInAtATimeWithAHashedNonce)
{
    auto owned = std::make_unique<FakeAuthorizer>();
    FakeAuthorizer* authorizer = owned.get();
    AppleAuthManager manager(std::move(owned));

    SignIn first(manager);
    ASSERT_EQ(authorizer->requests.size(), 1u);
    const QString rawNonce = *manager.currentNonce();
    EXPECT_EQ(authorizer->requests[0].nonce, AppleAuthHelper::sha256(rawNonce));
    EXPECT_EQ(authorizer->requests[0].nonce.size(), 64);

    SignIn second(manager);
    ASSERT_TRUE(second.finished());
    EXPECT_EQ(appleError(second.error), AppleAuthError::Case::alreadyInProgress);
    EXPECT_TRUE(manager.isWaiting());
    EXPECT_EQ(authorizer->requests.size(), 1u);

    Q_EMIT authorizer->didCompleteWithAuthorization(
        AppleAuthorization { AppleIdCredential { "id-token", false, {}, {} } });
    ASSERT_TRUE(first.finished());
    ASSERT_TRUE(first.credential);
    EXPECT_EQ(first.credential->identityToken, QStringLiteral("id-token"));
    EXPECT_EQ(first.credential->rawNonce, rawNonce);
    EXPECT_FALSE(manager.isWaiting());
    EXPECT_FALSE(manager.currentNonce());

    // A late duplicate callback changes nothing.
    Q_EMIT authorizer->didCompleteWithError(std::make_exception_ptr(
        AppleAuthorizationError(AppleAuthorizationError::Code::failed, QStringLiteral("late"))));
    QCoreApplication::processEvents();
    EXPECT_FALSE(manager.isWaiting());
}

TEST(AppleAuthManager, CancelAndOtherFailures)
{
    auto owned = std::make_unique<FakeAuthorizer>();
    FakeAuthorizer* authorizer = owned.get();
    AppleAuthManager manager(std::move(owned));

    SignIn cancelled(manager);
    Q_EMIT authorizer->didCompleteWithError(std::make_exception_ptr(
        AppleAuthorizationError(AppleAuthorizationError::Code::canceled, QStringLiteral("user cancelled"))));
    ASSERT_TRUE(cancelled.finished());
    EXPECT_EQ(appleError(cancelled.error), AppleAuthError::Case::cancelled);

    SignIn failed(manager);
    Q_EMIT authorizer->didCompleteWithError(std::make_exception_ptr(
        AppleAuthorizationError(AppleAuthorizationError::Code::failed, QStringLiteral("boom"))));
    ASSERT_TRUE(failed.finished());
    try {
        std::rethrow_exception(failed.error);
    } catch (const AppleAuthorizationError& e) {
        EXPECT_EQ(e.code(), AppleAuthorizationError::Code::failed);
    } catch (...) {
        ADD_FAILURE() << "the system error must pass unchanged";
    }
}

TEST(AppleAuthManager, ThisPlatformReportsUnavailable)
{
    AppleAuthManager manager;
    SignIn attempt(manager);
    ASSERT_TRUE(attempt.finished());
    try {
        std::rethrow_exception(attempt.error);
    } catch (const AppleAuthorizationError& e) {
        EXPECT_EQ(e.code(), AppleAuthorizationError::Code::notHandled);
        EXPECT_TRUE(e.message().contains(QStringLiteral("unavailable")));
    } catch (...) {
        ADD_FAILURE() << "expected the authoriser's own error";
    }
    EXPECT_FALSE(manager.isWaiting());
}

} // namespace
} // namespace corvane
