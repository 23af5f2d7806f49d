/*
 * Runs one Sign in with Apple request at a time and turns the authorizer's signals into the result
 * of a coroutine. signIn makes a nonce, hands its hash to the authorizer and waits on a shared
 * continuation. The authorizer's answer comes back through a queued connection to one of two
 * completion methods, which clear the pending state and then resume the continuation with a
 * credential or an exception. The helper functions check the answer and translate a cancelled
 * request into the error the callers see.
 */
#include "core/account/AppleAuth.h"

#include "core/util/Localized.h"
#include "core/util/TextValues.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QTimer>

#include "core/async/NextEmission.h"

namespace corvane {

AppleAuthError::AppleAuthError(Case errorCase)
    : m_case(errorCase)
{
}

QString AppleAuthError::description() const
{
    switch (m_case) {
    case Case::invalidCredential:
        return localized("Invalid Apple credential");
    case Case::missingNonce:
        return localized("Internal error: missing nonce");
    case Case::cancelled:
        return localized("Sign in was cancelled");
    case Case::alreadyInProgress:
        return localized("Apple sign-in already in progress");
    }
    // Reached only by a value outside the enumeration; without a default label the compiler can
    // warn about a case that was left out.
    return {};
}

const char* AppleAuthError::what() const noexcept
{
    // The text is built on the first call and kept in the object, so the returned pointer stays
    // valid after this function returns.
    if (m_what.isEmpty())
        m_what = description().toUtf8();
    return m_what.constData();
}

// `m_what` is made from the member because the parameter has been moved from by then; this relies
// on `m_message` being declared before `m_what`.
AppleAuthorizationError::AppleAuthorizationError(Code code, QString message)
    : m_code(code)
    , m_message(std::move(message))
    , m_what(m_message.toUtf8())
{
}

void UnavailableAppleAuthorizer::performRequest(const AppleIdRequest&)
{
    // Answer later, as the system would, never from inside the request.
    QTimer::singleShot(0, this, [this] {
        Q_EMIT didCompleteWithError(
            std::make_exception_ptr(AppleAuthorizationError(AppleAuthorizationError::Code::notHandled,
                QStringLiteral("Sign in with Apple is unavailable on this platform"))));
    });
}

namespace AppleAuthHelper {

// `length` counts random bytes, not characters: 32 gives 64 hexadecimal digits. Zero or a negative
// length gives an empty string.
QString randomNonce(int length)
{
    QByteArray bytes(std::max(0, length), Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return QString::fromLatin1(bytes.toHex());
}

QString sha256(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// The checks run in order, so a missing nonce is reported only once the token is known to be
// present and valid UTF-8.
AppleCredential credential(const AppleAuthorization& authorization, const std::optional<QString>& rawNonce)
{
    const auto& apple = authorization.appleIdCredential;
    if (!apple || apple->identityToken.isEmpty())
        throw AppleAuthError(AppleAuthError::Case::invalidCredential);
    const std::optional<QString> token = decodeUtf8(apple->identityToken);
    if (!token)
        throw AppleAuthError(AppleAuthError::Case::invalidCredential);
    if (!rawNonce)
        throw AppleAuthError(AppleAuthError::Case::missingNonce);
    AppleCredential result { *token, *rawNonce, std::nullopt, std::nullopt };
    // Without a full name both names stay empty optionals.
    if (apple->hasFullName) {
        result.firstName = apple->givenName;
        result.lastName = apple->familyName;
    }
    return result;
}

// With a failure set this overload always throws and does not look at the authorization.
// Cancellation becomes an AppleAuthError; other authorization errors, and exceptions of other
// types, reach the caller unchanged.
AppleCredential credential(
    const std::exception_ptr& failure, const AppleAuthorization& authorization, const std::optional<QString>& rawNonce)
{
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const AppleAuthorizationError& error) {
            if (error.code() == AppleAuthorizationError::Code::canceled)
                throw AppleAuthError(AppleAuthError::Case::cancelled);
            throw;
        }
    }
    return credential(authorization, rawNonce);
}

} // namespace AppleAuthHelper

// The pending completion of the sign-in in progress, resumed exactly once.
struct AppleAuthManager::Continuation : QObject {
    Q_OBJECT
public:
    // Lets signIn see a result that arrived before it began to wait, since the signal would not be
    // repeated.
    bool done = false;
    std::optional<AppleAuthHelper::AppleCredential> credential;
    std::exception_ptr error;

    // The result is stored before the signal goes out, because the waiting coroutine reads these
    // fields once it wakes.
    void resume(std::optional<AppleAuthHelper::AppleCredential> value, std::exception_ptr failure)
    {
        credential = std::move(value);
        error = std::move(failure);
        done = true;
        Q_EMIT resumed();
    }

Q_SIGNALS:
    void resumed();
};

AppleAuthManager::AppleAuthManager(std::unique_ptr<AppleAuthorizer> authorizer, QObject* parent)
    : QObject(parent)
    , m_authorizer(authorizer ? std::move(authorizer) : std::make_unique<UnavailableAppleAuthorizer>())
{
    // Each callback continues in a new turn of the main loop before it
    // touches the state.
    connect(m_authorizer.get(), &AppleAuthorizer::didCompleteWithAuthorization, this,
        &AppleAuthManager::completeWithAuthorization, Qt::QueuedConnection);
    connect(m_authorizer.get(), &AppleAuthorizer::didCompleteWithError, this, &AppleAuthManager::completeWithError,
        Qt::QueuedConnection);
}

AppleAuthManager::~AppleAuthManager() = default;

AppleAuthManager& AppleAuthManager::shared()
{
    // Created on first use and not destroyed at exit. It belongs to the thread of that first call,
    // where the queued callbacks then run.
    static AppleAuthManager* instance = new AppleAuthManager();
    return *instance;
}

QCoro::Task<AppleAuthHelper::AppleCredential> AppleAuthManager::signIn()
{
    // A set continuation marks a sign-in in progress. A second call fails here, before it could
    // replace the nonce of the first.
    if (m_continuation)
        throw AppleAuthError(AppleAuthError::Case::alreadyInProgress);
    // The coroutine holds its own reference, since the completion methods drop the member's before
    // they resume it.
    auto continuation = std::make_shared<Continuation>();
    m_continuation = continuation;
    m_currentNonce = AppleAuthHelper::randomNonce(32);
    // The authorizer gets only the hash; the raw nonce stays in `m_currentNonce` and is returned
    // beside the token in the credential.
    m_authorizer->performRequest(AppleIdRequest { true, true, AppleAuthHelper::sha256(*m_currentNonce) });
    if (!continuation->done)
        co_await NextEmission(continuation.get(), &Continuation::resumed);
    // The error is looked at first because the credential is empty after a failure, and reading it
    // then would be undefined.
    if (continuation->error)
        std::rethrow_exception(continuation->error);
    co_return *continuation->credential;
}

void AppleAuthManager::completeWithAuthorization(const AppleAuthorization& authorization)
{
    // An answer with no sign-in waiting, such as a second one for the same request, is dropped.
    if (!m_continuation)
        return;
    // Both members are emptied before resuming, so code that runs on the signal can start a new
    // sign-in without being refused or having its state cleared afterwards.
    const auto continuation = std::exchange(m_continuation, nullptr);
    const auto nonce = std::exchange(m_currentNonce, std::nullopt);
    try {
        continuation->resume(AppleAuthHelper::credential(authorization, nonce), nullptr);
    } catch (...) {
        // A rejected credential is passed on to the waiting coroutine, as an exception must not
        // leave a slot called by the event loop.
        continuation->resume(std::nullopt, std::current_exception());
    }
}

void AppleAuthManager::completeWithError(const std::exception_ptr& error)
{
    if (!m_continuation)
        return;
    const auto continuation = std::exchange(m_continuation, nullptr);
    m_currentNonce.reset();
    try {
        // Called for its exception alone: it throws the translated error, which the handler below
        // captures and passes to signIn.
        AppleAuthHelper::credential(error, {}, std::nullopt);
        // Not reached: a failure always throws.
        continuation->resume(std::nullopt, error);
    } catch (...) {
        continuation->resume(std::nullopt, std::current_exception());
    }
}

} // namespace corvane

#include "AppleAuth.moc"
