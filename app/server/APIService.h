#pragma once

#include "app/server/AccountRecords.h"
#include "app/server/AuthService.h"
#include "app/server/CloudTranscriptionJobAPI.h"
#include "app/server/JobService.h"
#include "app/server/TranscriptionService.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class AuthClient;
class CoreAIService;
class HTTPClient;
class SyncClient;
class UserDefaults;
class UserEventsService;
class UserService;
class YouTubeService;

// The one object through which the application reaches the service's server:
// it owns the shared HTTP client, creates each area's service on first use,
// publishes the session, the profile and two busy flags, and runs the session
// steps several screens share. Main thread; one per process.
class APIService : public QObject, public CloudTranscriptionJobAPI {
    Q_OBJECT
public:
    struct Options {
        HTTPClient* client = nullptr; // the shared one when null
        UserDefaults* defaults = nullptr; // the standard suite when null
        std::optional<bool> screenshotMode; // the launch switch when absent
        AuthService::Options auth;
        // Given the session's token and refresh when `auth` is created; the
        // shared ones when null.
        CoreAIService* coreAI = nullptr;
        AuthClient* authClient = nullptr;
        // The keychain steps of creation (migration, access check, loading
        // the pair) run off the main thread and the session follows when they
        // end (sessionRestored): a keyring that prompts or does not answer
        // must not hold the launch. Off: they run in the constructor.
        bool restoreInBackground = false;
    };

    inline static const QString migratedKey = QStringLiteral("corvane_keychain_migrated_v1");
    inline static const QString legacyAccessTokenKey = QStringLiteral("corvane_access_token");
    inline static const QString legacyRefreshTokenKey = QStringLiteral("corvane_refresh_token");

    explicit APIService(QObject* parent = nullptr);
    explicit APIService(Options options, QObject* parent = nullptr);
    ~APIService() override;

    static APIService& shared();

    HTTPClient& client() const { return m_client; }
    // Created on first use; the first use of `auth` also installs its refresh
    // for every other client of the session.
    AuthService& auth();
    UserService& user();
    TranscriptionService& transcription();
    YouTubeService& youtube();
    JobService& jobs();
    UserEventsService& userEvents();

    bool isAuthenticated() const { return m_isAuthenticated; }
    bool isUploading() const { return m_uploads > 0; }
    bool isTranscribing() const { return m_transcriptions > 0; }
    const std::optional<UserProfile>& userProfile() const { return m_userProfile; }

    // The session's token, address and refresh for a client that keeps no
    // session of its own (the sync client).
    void installTokenHooks(SyncClient& sync);

    // Never fails; a session the server calls expired is signed out here.
    QCoro::Task<> performStartupHealthCheck();
    // Publishes and caches the profile and adopts its e-mail.
    QCoro::Task<UserProfile> fetchUserProfile();
    // Fails only when the sign-in fails; a failed profile fetch is logged.
    QCoro::Task<> signInWithApple();
    // Never fails.
    QCoro::Task<> logout();
    // Signs out here, without the server: the account is gone or the session
    // expired.
    void handleAccountDeleted();

    QCoro::Task<TranscriptionResponse> transcribe(QString filePath, TranscriptionOptions options,
        std::optional<DictationCloudBudget::Deadline> deadline = std::nullopt);
    // What the cloud transcription processor follows a job with.
    QCoro::Task<QUuid> createTranscriptionJob(QString filePath, TranscriptionOptions options) override;
    QCoro::Task<TranscriptionJob> getJobStatus(QUuid jobId) override;
    // Every update, however slowly it is read; leaving the stream ends its
    // connection.
    JobUpdateStream jobUpdates(QUuid jobId) override;

    // Steps of creation, public for the start-up road and tests.
    void migrateTokensToKeychain();
    void loadCachedProfile();

Q_SIGNALS:
    void isAuthenticatedChanged(bool isAuthenticated);
    void isUploadingChanged(bool isUploading);
    void isTranscribingChanged(bool isTranscribing);
    void userProfileChanged();
    // The keychain steps of a background restore have ended.
    void sessionRestored();

private:
    QCoro::Task<> restoreSessionInBackground();
    void finishMigration(bool accessMoved, bool refreshMoved);
    void bindAuthState();
    void installTokenHooks(AuthService& auth);
    void setAuthenticated(bool value);
    void setUserProfile(std::optional<UserProfile> profile);
    void clearProfile();
    // Busy flags count the calls that run, so overlapping calls keep them set.
    void countBusy(int& running, int delta, void (APIService::*changed)(bool));

    Options m_options;
    HTTPClient& m_client;
    UserDefaults& m_defaults;
    std::unique_ptr<AuthService> m_auth;
    std::unique_ptr<UserService> m_user;
    std::unique_ptr<TranscriptionService> m_transcription;
    std::unique_ptr<YouTubeService> m_youtube;
    std::unique_ptr<JobService> m_jobs;
    std::unique_ptr<UserEventsService> m_userEvents;
    bool m_isAuthenticated = false;
    int m_uploads = 0;
    int m_transcriptions = 0;
    std::optional<UserProfile> m_userProfile;
    std::optional<QCoro::Task<>> m_healthCheck;
    std::optional<QCoro::Task<>> m_restore;
};

} // namespace corvane
