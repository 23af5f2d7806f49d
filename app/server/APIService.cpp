/*
 * Joins the HTTP client, the session, the area services and the profile into one object that
 * screens can observe. Construction takes one of three roads: a fixed demo state, a restore whose
 * keychain work runs on a worker thread, or the same steps inline. Creating the auth service hands
 * the session's token, address and refresh to the other clients, so they read one token holder.
 * Server calls go through the area services, and coroutines that use members after a wait first
 * check a QPointer, since the facade may have gone. State changes leave as signals from the
 * setters and countBusy.
 */
#include "app/server/APIService.h"

#include "app/diagnostics/AppLogs.h"
#include "app/runmode/LaunchSwitches.h"
#include "app/server/HTTPClient.h"
#include "app/server/UserEventsService.h"
#include "app/server/UserService.h"
#include "app/server/YouTubeService.h"
#include "app/server/generated/APIConfiguration.h"
#include "core/account/AuthClient.h"
#include "core/account/KeychainHelper.h"
#include "core/ai/CoreAIService.h"
#include "core/json/DecodingError.h"
#include "core/sync/SyncClient.h"
#include "core/transcription-types/APIError.h"
#include "core/util/ErrorDescription.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/network/UrlError.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace corvane {

namespace {

// The unqualified name of the error's type, for the health check's log.
QString typeName(const std::exception_ptr& failure)
{
    // Rethrowing is the way to reach the type behind an exception_ptr. The named types stand
    // before std::exception, which would otherwise catch any of them that derive from it; whatever
    // matches nothing falls through the empty last handler to "unknown".
    try {
        std::rethrow_exception(failure);
    } catch (const APIError&) {
        return QStringLiteral("APIError");
    } catch (const APIStatusError&) {
        return QStringLiteral("APIStatusError");
    } catch (const UrlError&) {
        return QStringLiteral("UrlError");
    } catch (const DecodingError&) {
        return QStringLiteral("DecodingError");
    } catch (const std::exception&) {
        return QStringLiteral("exception");
    } catch (...) {
    }
    return QStringLiteral("unknown");
}

// The session's refresh for clients that hold no session of their own.
QCoro::Task<> refreshThrough(QPointer<AuthService> auth)
{
    // The hooks can outlive the auth service they were made for; a refresh asked for after that
    // fails as not signed in.
    if (!auth)
        throw APIError::notAuthenticated();
    // The task is a named local, so it lives in this frame until the refresh has ended.
    QCoro::Task<> refreshing = auth->refreshToken();
    co_await refreshing;
}

// Reads the holder at each call, so a client given this function follows later token changes
// without being told.
std::optional<QString> currentToken() { return HTTPClient::currentAccessToken(); }

QString currentBaseURL() { return HTTPClient::baseURL(); }

// Services are made on first use and share the one client.
template <typename Service> Service& madeOnFirstUse(std::unique_ptr<Service>& slot, HTTPClient& client)
{
    if (!slot)
        slot = std::make_unique<Service>(client);
    return *slot;
}

} // namespace

APIService::APIService(QObject* parent)
    : APIService(Options(), parent)
{
}

// m_options is declared ahead of the two references and so is filled first; they must read it and
// not the parameter, which has been moved from.
APIService::APIService(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_client(m_options.client ? *m_options.client : HTTPClient::shared())
    , m_defaults(m_options.defaults ? *m_options.defaults : UserDefaults::standard())
{
    // Returns before auth() is called, so construction installs no hooks and runs no keychain step
    // in this mode.
    if (m_options.screenshotMode.value_or(isScreenshotMode())) {
        setAuthenticated(true);
        setUserProfile(UserProfile::screenshotSample());
        return;
    }
    if (m_options.restoreInBackground) {
        bindAuthState();
        API::observeEnvironmentChanges();
        setAuthenticated(auth().isAuthenticated());
        // Runs up to its first wait inside the constructor. The flag published just above is what
        // auth knows before the stored pair is read; the restore publishes it again.
        m_restore = restoreSessionInBackground();
        return;
    }
    // Moved before the session is restored, so the tokens it brings over
    // count on this launch already.
    migrateTokensToKeychain();
    bindAuthState();
    API::observeEnvironmentChanges();
    setAuthenticated(auth().isAuthenticated());
    loadCachedProfile();
    if (m_isAuthenticated) {
        // Its own task: the first screens read the cached state meanwhile.
        QMetaObject::invokeMethod(
            this, [this] { m_healthCheck = performStartupHealthCheck(); }, Qt::QueuedConnection);
    }
}

// An instance that never created its auth service installed no handler, so it leaves the
// process-wide delegate alone.
APIService::~APIService()
{
    // The handler holds the service weakly; no later 401 should reach it.
    if (m_auth)
        AuthDelegate::shared().onTokenRefreshNeeded = {};
}

APIService& APIService::shared()
{
    // Built once, on the first call, and never deleted, so the destructor does not run for it
    // during static destruction at exit.
    static APIService* const instance = [] {
        Options options;
        options.restoreInBackground = true;
        return new APIService(std::move(options));
    }();
    return *instance;
}

AuthService& APIService::auth()
{
    if (!m_auth) {
        m_auth = std::make_unique<AuthService>(m_client, m_options.auth);
        // The delegate is process-wide: with several facades, the last one to create its auth
        // service is the one that answers.
        AuthDelegate::shared().onTokenRefreshNeeded = m_auth->makeRefreshHandler();
        installTokenHooks(*m_auth);
    }
    return *m_auth;
}

UserService& APIService::user()
{
    if (!m_user) {
        // The user service reports a deleted account through this callback; the weak pointer turns
        // a report that comes after the facade has gone into nothing.
        QPointer<APIService> self(this);
        m_user = std::make_unique<UserService>(m_client, [self] {
            if (self)
                self->handleAccountDeleted();
        });
    }
    return *m_user;
}

TranscriptionService& APIService::transcription() { return madeOnFirstUse(m_transcription, m_client); }

YouTubeService& APIService::youtube() { return madeOnFirstUse(m_youtube, m_client); }

JobService& APIService::jobs() { return madeOnFirstUse(m_jobs, m_client); }

UserEventsService& APIService::userEvents() { return madeOnFirstUse(m_userEvents, m_client); }

void APIService::installTokenHooks(AuthService& auth)
{
    // One token holder and one refresh for the whole process: the AI client
    // and the core account client stop using their own.
    QPointer<AuthService> weak(&auth);
    CoreAIService& core = m_options.coreAI ? *m_options.coreAI : CoreAIService::shared();
    core.accessTokenProvider = &currentToken;
    core.baseURLProvider = &currentBaseURL;
    core.tokenRefresher = [weak] { return refreshThrough(weak); };
    AuthClient& holder = m_options.authClient ? *m_options.authClient : AuthClient::shared();
    // A token the core account client obtains is written to the holder that currentToken reads, so
    // the other clients use it from their next request for a token.
    holder.onTokenRefreshed = [](const QString& token) { HTTPClient::setCurrentAccessToken(token); };
}

void APIService::installTokenHooks(SyncClient& sync)
{
    // auth() creates the service when needed, which runs the other overload first; the sync client
    // then refreshes through that same object.
    QPointer<AuthService> weak(&auth());
    sync.setAccessTokenProvider(&currentToken);
    sync.setBaseURLProvider(&currentBaseURL);
    sync.setTokenRefresher([weak] { return refreshThrough(weak); });
}

void APIService::bindAuthState()
{
    // Queued, as the interface expects changes to arrive after the turn
    // that made them; the connection ends with the facade.
    connect(&auth(), &AuthService::isAuthenticatedChanged, this, &APIService::setAuthenticated, Qt::QueuedConnection);
    // Reads the state when the queued call runs, not now, so a change made in between is included.
    // m_auth is set by then, as auth() was called above.
    QMetaObject::invokeMethod(
        this, [this] { setAuthenticated(m_auth->isAuthenticated()); }, Qt::QueuedConnection);
}

void APIService::migrateTokensToKeychain()
{
    // A flag that was never stored counts as not migrated.
    if (m_defaults.boolValue(migratedKey).value_or(false))
        return;
    // A legacy key goes only once the keychain gives its value back: a
    // refusing keychain must not sign the user out for good.
    const bool accessMoved
        = KeychainHelper::migrateLegacyDefault(m_defaults, legacyAccessTokenKey, KeychainHelper::accessTokenAccount);
    // Attempted even when the access token was refused, so each key moves on its own.
    const bool refreshMoved
        = KeychainHelper::migrateLegacyDefault(m_defaults, legacyRefreshTokenKey, KeychainHelper::refreshTokenAccount);
    // Has to follow both moves and precede finishMigration, which asks the client whether it holds
    // an access token.
    m_client.loadTokens();
    finishMigration(accessMoved, refreshMoved);
}

void APIService::finishMigration(bool accessMoved, bool refreshMoved)
{
    // One refused key keeps the flag unset: with access moved and refresh refused, the next launch
    // attempts both moves again.
    if (accessMoved && refreshMoved) {
        m_defaults.setBool(migratedKey, true);
        qCInfo(AppLogs::api, "🔐 Migrated tokens from UserDefaults to Keychain");
        return;
    }
    qCWarning(AppLogs::api, "Token migration to the keychain incomplete; trying again at the next launch");
    // The pair the keychain would not take still serves this run.
    const auto access = m_defaults.string(legacyAccessTokenKey);
    const auto refresh = m_defaults.string(legacyRefreshTokenKey);
    // Needs both legacy values, and leaves a client that already has an access token as it is.
    if (access && refresh && !m_client.accessToken())
        m_client.saveTokens(*access, *refresh);
}

QCoro::Task<> APIService::restoreSessionInBackground()
{
    struct Restored {
        bool migrated = false;
        bool accessMoved = true;
        bool refreshMoved = true;
        HTTPClient::StoredTokens stored;
    };
    QPointer<APIService> self(this);
    // The worker gets this pointer and a bool, not `this`, so the facade itself is not touched
    // from the other thread.
    UserDefaults* defaults = &m_defaults;
    const bool migrate = !m_defaults.boolValue(migratedKey).value_or(false);
    // Taken before the wait, so applyStoredTokens is given the value from when the read began,
    // whatever happened to the tokens meanwhile.
    const quint64 generation = m_client.tokenGeneration();
    // Every keychain call of the launch, in the order the constructor makes
    // them; the defaults are safe from any thread.
    const Restored restored = co_await QtConcurrent::run([defaults, migrate] {
        Restored r;
        r.migrated = migrate;
        if (migrate) {
            r.accessMoved = KeychainHelper::migrateLegacyDefault(
                *defaults, legacyAccessTokenKey, KeychainHelper::accessTokenAccount);
            r.refreshMoved = KeychainHelper::migrateLegacyDefault(
                *defaults, legacyRefreshTokenKey, KeychainHelper::refreshTokenAccount);
        }
        r.stored = HTTPClient::readStoredTokens();
        return r;
    });
    // The facade may have ended during the keychain calls; members may be used only after this
    // check.
    if (!self)
        co_return;
    // The pair goes in first: finishMigration looks for an access token in the client, and auth,
    // created in the constructor before the pair was known, restores its session afterwards.
    m_client.applyStoredTokens(restored.stored, generation);
    if (restored.migrated)
        finishMigration(restored.accessMoved, restored.refreshMoved);
    auth().restoreSession();
    setAuthenticated(auth().isAuthenticated());
    loadCachedProfile();
    // Not awaited, so sessionRestored does not wait for the server; its listeners already find the
    // restored flag and any cached profile.
    if (m_isAuthenticated)
        m_healthCheck = performStartupHealthCheck();
    Q_EMIT sessionRestored();
}

void APIService::loadCachedProfile()
{
    // When signed in, a missing cache entry leaves the current profile alone. When signed out, the
    // profile goes from memory and from the defaults.
    if (m_isAuthenticated) {
        if (auto cached = UserService::loadCachedProfile())
            setUserProfile(std::move(cached));
        return;
    }
    clearProfile();
    qCInfo(AppLogs::api, "Cleared stale cached profile because auth tokens are missing");
}

QCoro::Task<> APIService::performStartupHealthCheck()
{
    qCInfo(AppLogs::api, "🏥 Performing startup health check...");
    // A stored task outlives the facade: its frame resumes after a quit or a
    // replaced service, so nothing of `this` is touched once it has gone.
    QPointer<APIService> self(this);
    std::exception_ptr failure;
    try {
        QCoro::Task<UserProfile> fetching = fetchUserProfile();
        co_await fetching;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || !self)
        co_return;
    qCCritical(AppLogs::api, "Health check failed: %s", qUtf8Printable(localizedDescription(failure)));
    qCCritical(AppLogs::api, "Error type: %s", qUtf8Printable(typeName(failure)));
    // Only an expired session signs the user out. Another failure, such as a lost connection, is
    // logged and leaves the session and the cached profile in place.
    if (AuthService::isSessionExpired(failure)) {
        qCInfo(AppLogs::api, "Session expired, clearing tokens");
        handleAccountDeleted();
    }
}

QCoro::Task<UserProfile> APIService::fetchUserProfile()
{
    QPointer<APIService> self(this);
    QCoro::Task<UserProfile> fetching = user().getProfile();
    const UserProfile profile = co_await fetching;
    // An answer for a service that has ended is nobody's profile any more.
    if (!self)
        co_return profile;
    // Published before it is cached, and only after a successful answer; a failed fetch leaves
    // this method at the wait with the old profile still shown.
    setUserProfile(profile);
    UserService::cacheProfile(profile);
    AuthService& session = auth();
    if (session.userEmail() != profile.email)
        session.updateUserEmail(profile.email);
    co_return profile;
}

QCoro::Task<> APIService::signInWithApple()
{
    QPointer<APIService> self(this);
    QCoro::Task<> signingIn = auth().signInWithApple();
    // A failed sign-in leaves here as an exception, before the profile is asked for; from here on
    // failures are only logged.
    co_await signingIn;
    if (!self)
        co_return;
    std::exception_ptr failure;
    try {
        QCoro::Task<UserProfile> fetching = fetchUserProfile();
        co_await fetching;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        qCCritical(AppLogs::api, "Failed to fetch profile after Apple login: %s",
            qUtf8Printable(localizedDescription(failure)));
}

QCoro::Task<> APIService::logout()
{
    QPointer<APIService> self(this);
    QCoro::Task<> loggingOut = auth().logout();
    co_await loggingOut;
    if (self)
        clearProfile();
}

// Does not write m_isAuthenticated itself: that follows auth's signal through the queued
// connection, so it can still read true when this returns.
void APIService::handleAccountDeleted()
{
    auth().markSignedOut();
    clearProfile();
}

QCoro::Task<TranscriptionResponse> APIService::transcribe(
    QString filePath, TranscriptionOptions options, std::optional<DictationCloudBudget::Deadline> deadline)
{
    // Both counts rise before the first wait, so the flags are already set when the caller gets
    // its task back.
    countBusy(m_uploads, 1, &APIService::isUploadingChanged);
    countBusy(m_transcriptions, 1, &APIService::isTranscribingChanged);
    QPointer<APIService> self(this);
    std::optional<TranscriptionResponse> response;
    std::exception_ptr failure;
    try {
        QCoro::Task<TranscriptionResponse> running = transcription().transcribe(filePath, options, deadline);
        response = co_await running;
    } catch (...) {
        // Held instead of passed on at once, so that the counts come down on success and failure
        // alike before the error is rethrown.
        failure = std::current_exception();
    }
    if (self) {
        countBusy(m_uploads, -1, &APIService::isUploadingChanged);
        countBusy(m_transcriptions, -1, &APIService::isTranscribingChanged);
    }
    if (failure)
        std::rethrow_exception(failure);
    // Holds a value here, since a call that produced none has rethrown above.
    co_return std::move(*response);
}

QCoro::Task<QUuid> APIService::createTranscriptionJob(QString filePath, TranscriptionOptions options)
{
    // A job counts as an upload only; the transcription itself runs on after this call and is
    // followed through getJobStatus or jobUpdates.
    countBusy(m_uploads, 1, &APIService::isUploadingChanged);
    QPointer<APIService> self(this);
    std::optional<QUuid> jobId;
    std::exception_ptr failure;
    try {
        QCoro::Task<QUuid> creating = jobs().createJob(filePath, options);
        jobId = co_await creating;
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        countBusy(m_uploads, -1, &APIService::isUploadingChanged);
    if (failure)
        std::rethrow_exception(failure);
    co_return *jobId;
}

QCoro::Task<TranscriptionJob> APIService::getJobStatus(QUuid jobId)
{
    // No member is used after the wait, so this needs no check that the facade still exists.
    QCoro::Task<TranscriptionJob> reading = jobs().getJobStatus(jobId);
    co_return co_await reading;
}

JobUpdateStream APIService::jobUpdates(QUuid jobId) { return jobs().jobUpdates(jobId); }

// Emits even when the value is unchanged; start-up publishes it more than once, so receivers must
// accept repeats.
void APIService::setAuthenticated(bool value)
{
    m_isAuthenticated = value;
    Q_EMIT isAuthenticatedChanged(value);
}

void APIService::setUserProfile(std::optional<UserProfile> profile)
{
    m_userProfile = std::move(profile);
    Q_EMIT userProfileChanged();
}

void APIService::clearProfile()
{
    setUserProfile(std::nullopt);
    m_defaults.remove(QString::fromLatin1(UserService::cacheKey));
}

// Signals only when the count crosses zero. Two overlapping uploads take it 0, 1, 2, 1, 0: true is
// emitted at the first step, false at the last, and nothing between. Each +1 needs its -1, or the
// flag stays set.
void APIService::countBusy(int& running, int delta, void (APIService::*changed)(bool))
{
    const bool was = running > 0;
    running += delta;
    if (was != (running > 0))
        Q_EMIT(this->*changed)(running > 0);
}

} // namespace corvane
