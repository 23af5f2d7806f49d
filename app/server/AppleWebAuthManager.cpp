/*
 * Runs the browser half of Sign in with Apple as a coroutine that sleeps on a promise until a
 * callback link arrives. signIn() builds the authorize URL, puts the promise in m_pending and
 * opens the browser. handleCallbackURL() resolves that promise with the link, and signIn() then
 * reads the tokens out of it. cancel() rejects the same promise, so m_pending is the one slot the
 * three share and a single sign-in waits at a time.
 */
#include "app/server/AppleWebAuthManager.h"

#include "app/server/HTTPClient.h"
#include "core/account/AppleAuth.h"
#include "core/net/QueryItems.h"
#include "core/util/Localized.h"
#include "platform/bundle/Bundle.h"
#include "platform/desktop/BrowserOpener.h"

namespace corvane {

AppleWebAuthError::AppleWebAuthError(Case errorCase, QString message)
    : m_case(errorCase)
    , m_message(std::move(message))
{
}

QString AppleWebAuthError::errorDescription() const
{
    switch (m_case) {
    case Case::sessionError:
        return localizedFormat("Apple sign in error: %@", { m_message });
    case Case::serverError:
        return localizedFormat("Apple sign in failed: %@", { m_message });
    case Case::cancelled:
        return localized("service.sign_in_was_cancelled", "Sign in was cancelled.");
    case Case::failedToStart:
        return localized("service.failed_to_start_apple_sign_in", "Could not open the Apple sign-in page.");
    case Case::noCallback:
        return localized("service.no_callback_received_from_apple", "No answer came back from Apple.");
    case Case::invalidCallback:
        return localized("service.invalid_apple_callback_url", "The answer of the Apple sign-in could not be read.");
    }
    return {};
}

const char* AppleWebAuthError::what() const noexcept
{
    // The caller gets a bare pointer, so the bytes must outlive this call: they are built on first
    // use and kept in m_what, and the pointer holds as long as the exception object does.
    if (m_what.isEmpty())
        m_what = errorDescription().toUtf8();
    return m_what.constData();
}

AppleWebAuthManager::AppleWebAuthManager(QObject* parent)
    : AppleWebAuthManager(Options(), parent)
{
}

AppleWebAuthManager::AppleWebAuthManager(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_browser(m_options.browser ? *m_options.browser : BrowserOpener::system())
{
}

// A sign-in still waiting at destruction has its promise rejected with `cancelled` instead of
// staying suspended.
AppleWebAuthManager::~AppleWebAuthManager() { cancel(); }

AppleWebAuthManager& AppleWebAuthManager::shared()
{
    // Created on first use and not deleted, so no destructor runs at exit.
    static AppleWebAuthManager* const instance = new AppleWebAuthManager();
    return *instance;
}

bool AppleWebAuthManager::isWaiting() const { return m_pending && !m_pending->isSettled(); }

void AppleWebAuthManager::cancel()
{
    if (m_pending)
        m_pending->reject(std::make_exception_ptr(AppleWebAuthError(AppleWebAuthError::Case::cancelled)));
    m_pending.reset();
}

QCoro::Task<AppleWebAuthManager::TokenPair> AppleWebAuthManager::signIn()
{
    const QString rawNonce = randomNonce();
    const QUrl url = makeAuthorizeURL(rawNonce);

    cancel();
    Promise<QUrl> pending;
    // The slot is filled before the browser opens, so a link can be matched from then on. Both
    // copies of the promise share one state: settling m_pending wakes the coroutine that awaits
    // `pending`.
    m_pending = pending;
    if (!m_browser.openUrl(url)) {
        m_pending.reset();
        throw AppleWebAuthError(AppleWebAuthError::Case::failedToStart);
    }
    // From here on no member is touched, so the coroutine can finish even if the manager was
    // destroyed while it waited.
    const QUrl callback = co_await pending;
    co_return parseCallbackURL(callback);
}

bool AppleWebAuthManager::handleCallbackURL(const QUrl& url)
{
    if (!isWaiting() || url.scheme().compare(callbackScheme, Qt::CaseInsensitive) != 0
        || url.host().compare(callbackHost, Qt::CaseInsensitive) != 0)
        return false;
    // The slot is emptied before the promise resolves, so code that wakes up finds no waiting
    // sign-in and may start another. The same link delivered twice is refused the second time.
    Promise<QUrl> pending = *m_pending;
    m_pending.reset();
    pending.resolve(url);
    return true;
}

QString AppleWebAuthManager::randomNonce() { return AppleAuthHelper::randomNonce(32); }

QString AppleWebAuthManager::sha256Hex(const QString& text) { return AppleAuthHelper::sha256(text); }

QUrl AppleWebAuthManager::makeAuthorizeURL(const QString& rawNonce) const
{
    // An absent option falls back to the bundle's value, but one that is present and empty skips
    // the bundle and ends at fallbackClientID.
    const std::optional<QString> configured
        = m_options.serviceID ? m_options.serviceID : Bundle::main().infoString(QStringLiteral("AppleServiceID"));
    // The bundle ships the key empty; an empty client is no client.
    const QString clientID = configured && !configured->isEmpty() ? *configured : fallbackClientID;

    QUrl url(authorizeEndpoint);
    // Apple requires form_post once name or email is in the scope, which is why the answer goes to
    // the server's redirect_uri and not straight to this app.
    url.setQuery(QString::fromLatin1(formEncoded({
                     { QStringLiteral("client_id"), clientID },
                     { QStringLiteral("redirect_uri"), HTTPClient::baseURL() + QStringLiteral("/auth/apple/callback") },
                     { QStringLiteral("response_type"), QStringLiteral("code id_token") },
                     { QStringLiteral("response_mode"), QStringLiteral("form_post") },
                     { QStringLiteral("scope"), QStringLiteral("name email") },
                     { QStringLiteral("state"), rawNonce },
                     { QStringLiteral("nonce"), sha256Hex(rawNonce) },
                 })),
        QUrl::StrictMode);
    return url;
}

AppleWebAuthManager::TokenPair AppleWebAuthManager::parseCallbackURL(const QUrl& url)
{
    if (!url.isValid())
        throw AppleWebAuthError(AppleWebAuthError::Case::invalidCallback);
    if (url.host() == callbackHost && url.path() == QStringLiteral("/apple-error")) {
        const auto reason = firstQueryValue(url, QStringLiteral("reason"));
        throw AppleWebAuthError(
            AppleWebAuthError::Case::serverError, reason && !reason->isEmpty() ? *reason : QStringLiteral("unknown"));
    }
    const auto access = firstQueryValue(url, QStringLiteral("accessToken"));
    const auto refresh = firstQueryValue(url, QStringLiteral("refreshToken"));
    // An empty token would be a session that cannot authorise anything.
    if (!access || !refresh || access->isEmpty() || refresh->isEmpty())
        throw AppleWebAuthError(AppleWebAuthError::Case::invalidCallback);
    return { *access, *refresh };
}

} // namespace corvane
