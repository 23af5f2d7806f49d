#pragma once

#include "core/async/CancellationToken.h"
#include "core/json/DecodingError.h"
#include "core/net/HttpCall.h"
#include "core/sync/SyncChangeSets.h"
#include "core/sync/SyncReconciliation.h"
#include "core/sync/SyncRequest.h"
#include "core/sync/SyncResponse.h"
#include "core/sync/SyncStatus.h"
#include "core/sync/SyncTarget.h"
#include "core/telemetry/RemoteLogger.h"
#include "core/util/ResponseDiagnostics.h"
#include "platform/persistence/ModelContext.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <mutex>
#include <optional>

class QNetworkAccessManager;

namespace corvane {

namespace SyncNoteMerge {
struct ApplyOptions;
}

class ChangeJournal;
class Clock;
class NetworkMonitor;
class Note;
class NoteFolder;
class UserDefaults;

// The engine that keeps the local notes store and the server in step, per
// sync target. One per process, on the main thread: every member is read and
// written there. Its published state feeds the interface; watermarks, the
// personal default workspace and the deleted recordings live in defaults and
// survive restarts, everything else is rebuilt at start.
class SyncClient final : public QObject {
    Q_OBJECT
public:
    using AccessTokenProvider = std::function<std::optional<QString>()>;
    using TokenRefresher = std::function<QCoro::Task<>()>;
    using BaseURLProvider = std::function<QString()>;

    enum class LocalPersistRecoveryDecision { backoffOnly, attemptRecovery, surfaceMessage };

    // A 2xx answer that could not be read, with its body kept for diagnostics.
    class SyncDecodeError : public std::exception {
    public:
        // `responseBody` may be the first bytes of a longer body of `byteCount`.
        SyncDecodeError(
            DecodingError underlying, QByteArray responseBody, std::optional<qint64> byteCount = std::nullopt)
            : m_underlying(std::move(underlying))
            , m_responseBody(std::move(responseBody))
            , m_byteCount(byteCount.value_or(m_responseBody.size()))
        {
        }
        const DecodingError& underlying() const { return m_underlying; }
        const QByteArray& responseBody() const { return m_responseBody; }
        qint64 responseByteCount() const { return m_byteCount; }
        const char* what() const noexcept override { return m_underlying.what(); }

    private:
        DecodingError m_underlying;
        QByteArray m_responseBody;
        qint64 m_byteCount;
    };

    struct Options {
        // Watermarks and the deleted recordings; default: the standard suite.
        UserDefaults* defaults = nullptr;
        // The personal default workspace and the signed-in e-mail; default:
        // the standard suite.
        UserDefaults* accountDefaults = nullptr;
        // Until installed: the keychain's token, the build's API address and
        // the shared account client's refresh.
        AccessTokenProvider accessTokenProvider;
        TokenRefresher tokenRefresher;
        BaseURLProvider baseURLProvider;
        // Not owned; default: the system's, owned by the client.
        NetworkMonitor* networkMonitor = nullptr;
        Clock* clock = nullptr; // default: the system clock
        QNetworkAccessManager* network = nullptr; // default: one of its own
    };

    // The personal space's watermark.
    static const QString lastSyncTimestampKey; // "SyncClient.lastSyncTimestamp"
    // Each workspace's watermark is this prefix followed by its identifier.
    static const QString workspaceLastSyncTimestampPrefix; // "SyncClient.lastSyncTimestamp.workspace."
    static const QString personalDefaultWorkspaceIdKey;
    static const QString personalDefaultWorkspaceOwnerKey;
    static const QString userEmailKey;
    static const QString deletedRecordingIdsKey;
    static const QString legacyDeletedRecordingIdsKey;
    // Notes brought back from a damaged store that it held as synced; the
    // next full pull confirms those whose server copy is the same.
    static const QString recoveredNoteIdsKey; // "SyncClient.recoveredNoteIds"

    static constexpr qint64 debounceDelayMs = 5000;
    static constexpr qint64 maxPeriodicSyncIntervalMs = 600000;
    static constexpr int chunkSize = 20;
    static constexpr int chunkThreshold = 25;
    // The initial pull applies and saves its note changes this many at a
    // time, so a large library is never held in memory whole.
    static constexpr int pullBatchSize = 1000;

    SyncClient();
    explicit SyncClient(Options options, QObject* parent = nullptr);
    ~SyncClient() override;

    // Created on first use with the default options.
    static SyncClient& shared();

    // Forgets every watermark in `defaults`, so the next sync of every target
    // downloads everything. Used when the local store was replaced or started
    // fresh.
    static void resetAllSyncWatermarks(UserDefaults& defaults);
    // Replaces the recovered notes that wait for the next full pull; none
    // removes the key.
    static void setRecoveredNoteIds(UserDefaults& defaults, const QList<QUuid>& ids);

    // After the server accepted a push of `note`: each recording with a
    // positive duration and no server identifier takes its own identifier as
    // the server's. Nothing changes while any recording is locally trimmed
    // (the server holds the untrimmed file). Returns how many changed; the
    // caller saves.
    static int adoptRecordingServerIds(Note& note);

    // Ignore every request to sync while set.
    bool isDisabled() const { return m_isDisabled; }
    void setIsDisabled(bool disabled) { m_isDisabled = disabled; }

    UserDefaults& defaults() const { return *m_defaults; }
    UserDefaults& accountDefaults() const { return *m_accountDefaults; }
    void setAccountDefaults(UserDefaults& defaults) { m_accountDefaults = &defaults; }
    Clock& clock() const { return *m_clock; }
    QNetworkAccessManager& network() const { return *m_network; }

    // Providers the application installs at start-up.
    const AccessTokenProvider& accessTokenProvider() const { return m_accessTokenProvider; }
    void setAccessTokenProvider(AccessTokenProvider provider) { m_accessTokenProvider = std::move(provider); }
    const TokenRefresher& tokenRefresher() const { return m_tokenRefresher; }
    void setTokenRefresher(TokenRefresher refresher) { m_tokenRefresher = std::move(refresher); }
    const BaseURLProvider& baseURLProvider() const { return m_baseURLProvider; }
    void setBaseURLProvider(BaseURLProvider provider) { m_baseURLProvider = std::move(provider); }
    // Called to self-heal a store that keeps failing to save; answers
    // whether the heal started. When it did not, the store-failure message
    // is shown at once instead of a recovery that never comes.
    using PersistentStoreFailureHandler = std::function<bool()>;
    const PersistentStoreFailureHandler& onPersistentStoreFailure() const { return m_onPersistentStoreFailure; }
    void setOnPersistentStoreFailure(PersistentStoreFailureHandler callback)
    {
        m_onPersistentStoreFailure = std::move(callback);
    }

    // The provider's token, else the keychain's; absent when nobody is signed in.
    std::optional<QString> currentAccessToken() const;
    // The provider's address, else the build's API address.
    QString baseURL() const;

    // Published state.
    bool isSyncing() const { return m_isSyncing; }
    void setIsSyncing(bool syncing);
    int pendingChangesCount() const { return m_pendingChangesCount; }
    void setPendingChangesCount(int count);
    const SyncClientStatus& status() const { return m_status; }
    void setStatus(const SyncClientStatus& status);
    const std::optional<SyncProgress>& syncProgress() const { return m_syncProgress; }
    void setSyncProgress(const std::optional<SyncProgress>& progress);
    const std::optional<SyncPhase>& syncPhase() const { return m_syncPhase; }
    void setSyncPhase(const std::optional<SyncPhase>& phase);

    // Watermarks: dates in the standard defaults; anything else reads as none.
    std::optional<QDateTime> lastSyncTimestamp() const;
    void setLastSyncTimestamp(const std::optional<QDateTime>& date);
    std::optional<QDateTime> lastSyncTimestampForTarget(const SyncTarget& target) const;
    void setLastSyncTimestamp(const std::optional<QDateTime>& date, const SyncTarget& target);
    void resetLastSyncTimestamp();
    void resetWorkspaceSyncTimestamps();
    void resetWorkspaceSyncTimestamp(const QUuid& workspaceId);
    // After all local data was deleted: no default workspace, no watermarks,
    // nothing pending or tracked, idle.
    void resetAllSyncState();

    // The workspace that backs the user's personal space. Bound to the
    // signed-in e-mail: an id stored for another account reads as none.
    std::optional<QUuid> personalDefaultWorkspaceId() const;
    void setPersonalDefaultWorkspaceId(const std::optional<QUuid>& id);

    bool noteBelongsToTarget(const Note& note, const SyncTarget& target) const;
    // The membership rule of `target` over a row's workspace id, with the
    // personal default workspace read once.
    std::function<bool(const std::optional<QUuid>&)> membership(const SyncTarget& target) const;
    bool folderBelongsToTarget(const NoteFolder& folder, const SyncTarget& target) const;

    // Recordings deleted on this machine; sync must not bring them back.
    const QSet<QUuid>& deletedRecordingIds() const { return m_deletedRecordingIds; }
    void setDeletedRecordingIds(const QSet<QUuid>& ids);
    void trackDeletedRecording(const QUuid& recordingId);

    // Network watch.
    bool isNetworkAvailable() const { return m_isNetworkAvailable; }
    ModelContext* pendingRetryContext() const { return m_pendingRetryContext; }
    void setPendingRetryContext(ModelContext* context) { m_pendingRetryContext = context; }

    // Round bracket. The round takes the lock; `endSyncActivity` releases it
    // and clears what the round published, except the chunk progress.
    bool tryAcquireSyncLock();
    bool isSyncLockHeld() const;
    void startReceivingTicker();
    void stopReceivingTicker();
    bool hasReceivingTicker() const { return m_receivingTicker.has_value(); }
    void endSyncActivity();

    // Local-store save failures.
    bool isStoreDegraded() const { return m_isStoreDegraded; }
    void markStoreDegraded() { m_isStoreDegraded = true; }
    void clearStoreDegraded() { m_isStoreDegraded = false; }
    void resetLocalPersistFailureState();
    int consecutiveLocalPersistFailures() const { return m_consecutiveLocalPersistFailures; }
    void setConsecutiveLocalPersistFailures(int failures) { m_consecutiveLocalPersistFailures = failures; }
    const std::optional<QDateTime>& localPersistBackoffUntil() const { return m_localPersistBackoffUntil; }
    void setLocalPersistBackoffUntil(const std::optional<QDateTime>& until) { m_localPersistBackoffUntil = until; }
    bool localPersistRecoveryAttempted() const { return m_localPersistRecoveryAttempted; }
    void setLocalPersistRecoveryAttempted(bool attempted) { m_localPersistRecoveryAttempted = attempted; }
    // Seconds to hold rounds after `failures` save failures in a row.
    static qint64 localPersistBackoffDelay(int failures);
    static LocalPersistRecoveryDecision localPersistRecoveryDecision(
        int failures, bool hasFailureCallback, bool recoveryAttempted);

    int consecutivePeriodicSyncFailures() const { return m_consecutivePeriodicSyncFailures; }
    void setConsecutivePeriodicSyncFailures(int failures) { m_consecutivePeriodicSyncFailures = failures; }
    bool didActOnReconciliationThisSession() const { return m_didActOnReconciliationThisSession; }
    void setDidActOnReconciliationThisSession(bool acted) { m_didActOnReconciliationThisSession = acted; }
    bool didHealPhantomsThisSession() const { return m_didHealPhantomsThisSession; }
    void setDidHealPhantomsThisSession(bool healed) { m_didHealPhantomsThisSession = healed; }

    // Transport. Requests go to the base URL with the target's path appended
    // as text; each carries the bearer token and a 30 s limit.
    static QString syncRequestPath(const SyncTarget& target);
    // `baseURL` followed by the target's path; nothing is added or removed.
    static QUrl syncRequestURL(const QString& baseURL, const SyncTarget& target);
    // One request with the caller's token; the answer's status is not
    // judged. Throws AuthClientError::invalidResponse for an answer that is
    // not HTTP, and transport failures as UrlError.
    // With `consume`, a 2xx answer's body goes to it as it arrives instead.
    QCoro::Task<HttpResponse> postSyncRequest(QString accessToken, QList<SyncNoteChangeRequest> changes,
        QList<SyncFolderChangeRequest> folderChanges, SyncTarget target, std::optional<QDateTime> watermark,
        HttpBodyConsumer consume = {});
    // One chunk of a large push, with its own token and one refresh after a
    // 401. Returns the decoded 2xx answer; AuthClientError otherwise.
    QCoro::Task<SyncResponse> postSyncChunk(std::optional<QDateTime> watermark, QList<SyncNoteChangeRequest> changes,
        QList<SyncFolderChangeRequest> folderChanges, SyncTarget target);
    // Throws SyncDecodeError for a body that is not a sync answer.
    static SyncResponse decodeSyncResponse(const QByteArray& body);
    // A round's request: the session's token and the target's watermark,
    // the ticker while waiting, one refresh and resend after a 401.
    QCoro::Task<SyncResponse> sendSyncRequest(
        QList<SyncNoteChangeRequest> changes, QList<SyncFolderChangeRequest> folderChanges, SyncTarget target);
    // The same request with nothing to push, its answer read as it arrives
    // and its note changes set aside in `spillFolder` (see
    // SyncAnswerText::Reader) to be read a batch at a time.
    QCoro::Task<SyncAnswerText> sendPullRequest(SyncTarget target, QString spillFolder = QString());
    // How many bytes of a pull's answer wait in the reply at most.
    static constexpr qint64 pullReadBufferBytes = qint64(1) << 20;
    // Clears the chunk progress two seconds on.
    QCoro::Task<> clearProgressAfterDelay();

    static constexpr qint64 syncRequestTimeoutMs = 30000;

    // One round for `target`: pulls everything first when the target has no
    // watermark, then pushes its pending notes and folders and applies the
    // answer, saves and moves the watermark. Returns the server note changes
    // applied; 0 for a round that was skipped, refused or held. Cancelling
    // `cancellation` ends a running round.
    QCoro::Task<int> performSync(ModelContext& context, SyncTarget target, CancellationToken cancellation = {});
    QCoro::Task<int> performWorkspaceSync(QUuid workspaceId, ModelContext& context);
    // More than `chunkThreshold` notes go out in requests of `chunkSize`,
    // each chunk's notes loaded and its requests made just before it goes;
    // each accepted chunk's notes are synced at once, unless edited after
    // the date in `listedDates` (the first date of an id counts), and saved
    // before the next chunk, so the push holds one chunk's notes and a push
    // cut short keeps what the server took. Returns the answers merged,
    // with the last chunk's time and no scope; of the changes to the pushed
    // notes it keeps what the round reads of a note it skips (id,
    // workspace, recordings). `sentDeletions` receives the ids of the notes
    // that went out deleted. `listed` are the pushed notes in order, marked
    // syncing by the round. Of those in `heldByServer` (the server had a
    // copy this device's edit rests on) what the server took is kept for a
    // later pull to judge.
    QCoro::Task<SyncResponse> pushInChunks(const std::vector<SyncChangeSets::PendingNote>& listed,
        const QSet<QUuid>& liveFolderIds, QList<SyncFolderChangeRequest> folderChanges, SyncTarget target,
        ModelContext& context, const QHash<QUuid, QDateTime>& listedDates, QList<QUuid>* sentDeletions = nullptr,
        QSet<QUuid> heldByServer = {});
    // Counts the personal notes waiting to be pushed and publishes it.
    void refreshPendingChangesCount(ModelContext& context);
    // The team workspaces holding notes that wait to be pushed, in no
    // order. Kept apart from the published count, which is the personal
    // space's: these only tell the retries which workspaces need a round.
    QList<QUuid> pendingWorkspaceIds(ModelContext& context) const;
    // Whether personal notes or folders wait to be pushed, read from the
    // store now (whoever saved them, this app or corvane-mcp, and whether or
    // not a round was asked for); recounts and publishes the note count.
    bool hasPersonalWorkWaiting(ModelContext& context);
    static QHash<QUuid, QDateTime> noteDatesByID(const QList<SyncNoteChangeRequest>& changes);
    // Compares the local and server note counts after a round whose answer
    // names its scope; installed by the reconciliation.
    using CountReconciler = std::function<void(std::optional<qint64> serverTotal, const QUuid& scopeWorkspaceId,
        ModelContext& context, const SyncTarget& target)>;
    void setCountReconciler(CountReconciler reconciler) { m_countReconciler = std::move(reconciler); }

    // After a failed push: everything still syncing is failed, so it is
    // pushed again. Nothing is saved. Returns how many notes and folders.
    static int markPendingChangesFailed(ModelContext& context);
    // Consecutive corrective full pulls of a target.
    qint64 healStreak(const SyncTarget& target) const;
    void setHealStreak(qint64 streak, const SyncTarget& target);
    void resetHealStreak(const SyncTarget& target);
    static QString healStreakKey(const SyncTarget& target);
    // Byte count, encoding and shape of a body, never its text.
    static ResponseDiagnostics::Summary describeResponseBody(const QByteArray& body);
    // "Missing key 'title' at changes.0" and the like.
    static QString describeDecodingError(const std::exception& error);
    // A short category for logs and records: "auth_expired", "timeout",
    // "decode_error", ... else the error's type name.
    static QString errorCategory(const std::exception_ptr& error);

    // Scheduling. Each starts its work in a task and returns at once; a new
    // request of one kind cancels the task of that kind. Nothing is reported
    // to the caller; a disabled client does nothing.
    // One round after `debounceDelayMs`, for the newest target and context.
    void scheduleDebouncedSync(ModelContext& context, SyncTarget target);
    // Up to three rounds, 2 s and then 4 s apart.
    void syncNow(ModelContext& context, SyncTarget target);
    void syncPersonalNow(ModelContext& context);
    void syncWorkspaceNow(QUuid workspaceId, ModelContext& context);
    // Whether `note` may be sent to an AI request, syncing it first when that
    // is what holds it back. Polls every `pollSeconds` until `timeoutSeconds`;
    // false on time-out or cancellation.
    QCoro::Task<bool> syncForAI(std::shared_ptr<Note> note, ModelContext& context, double timeoutSeconds,
        double pollSeconds, CancellationToken cancellation = {});
    // The personal target, checked at once and then every `intervalSeconds`,
    // doubled per failed round in a row up to `maxPeriodicSyncIntervalMs`.
    // Each check also runs a round for every team workspace with unsent
    // notes, held by that workspace's own back-off on the same scale.
    // Between checks, personal notes held back by an outage are retried
    // (`outageRetryWaitMs`).
    void startPeriodicSync(ModelContext& context, double intervalSeconds);
    void stopPeriodicSync();
    // Signed out: the personal workspace, every watermark and the deleted
    // recordings are forgotten, nothing counts as pending, the status is idle.
    void resetForSignOut();
    static qint64 periodicWaitMs(qint64 intervalMs, int failures);
    // While personal notes wait and the last personal round failed for the
    // network or the server (no answer, or a 5xx), the periodic loop also
    // tries a round for them between its checks: 5 s after the first such
    // failure, doubling up to `outageRetryCapMs`, so they go up soon after
    // the server answers again. A round that no answer has refused (an
    // error status below 500) waits for the checks.
    static constexpr qint64 outageRetryCapMs = 20000;
    static qint64 outageRetryWaitMs(int failures);
    static bool isOutage(const std::exception_ptr& error);
    int consecutiveOutageFailures() const { return m_outageFailures; }
    bool hasPeriodicSync() const { return m_periodicSyncTask.has_value(); }
    // Failed periodic rounds in a row of a team workspace.
    int consecutiveWorkspaceSyncFailures(const QUuid& workspaceId) const
    {
        return m_workspaceRetries.value(workspaceId).failures;
    }
    ModelContext* syncModelContext() const { return m_syncModelContext; }

    // Notes soft-deleted without a delete intent are reported, once per
    // process, and every watermark is cleared so the next rounds pull all.
    void healPhantomDeletes(ModelContext& context);
    // The audit, then one personal round; the round's error is passed on.
    QCoro::Task<int> launchSync(ModelContext& context);

    // After a round: compares the live notes of the target here with the
    // server's total and, when this machine clearly lacks notes, clears the
    // target's watermark and syncs it again (once per process, three times
    // in a row per target at most).
    void reconcileCounts(std::optional<qint64> serverTotal, std::optional<QUuid> scopeWorkspaceId,
        ModelContext& context, const SyncTarget& target);
    void decideAndHeal(qint64 gap, const SyncReconciliation& result, qint64 serverTotal, ModelContext& context,
        const SyncTarget& target, RemoteLogger::Metadata metadata);
    void resetReconciliationSessionFlag() { m_didActOnReconciliationThisSession = false; }
    void resetPhantomHealSessionFlag() { m_didHealPhantomsThisSession = false; }

    // What the server holds for `target` since its watermark, applied without
    // pushing anything; outside the round's lock and status. Returns the note
    // changes applied. A failed save keeps the watermark and fails the call.
    QCoro::Task<int> pullAll(ModelContext& context, SyncTarget target);
    QCoro::Task<int> pullAllPersonal(ModelContext& context);
    QCoro::Task<int> pullAllWorkspace(QUuid workspaceId, ModelContext& context);

Q_SIGNALS:
    void isSyncingChanged(bool syncing);
    void pendingChangesCountChanged(int count);
    void statusChanged(const corvane::SyncClientStatus& status);
    void syncProgressChanged();
    void syncPhaseChanged();
    // The network came back with work waiting and a context to sync with.
    void networkRestoredWithWork(corvane::ModelContext* context);
    // Deleted notes whose deletion the server acknowledged were removed from
    // the store and saved: copies of the store still hold their text.
    void notesPurged();

private:
    void loadDeletedRecordingIds();
    void storeDeletedRecordingIds();
    void handleNetworkPath(bool satisfied);
    void scheduleReceivingTick();
    static void removeWorkspaceWatermarks(UserDefaults& defaults);
    QCoro::Task<int> runRound(ModelContext& context, SyncTarget target);
    static void cancelTask(std::optional<CancellationToken>& task);
    // How a round ended: its failure, or null after a success (a task cannot
    // carry an exception_ptr as its value).
    struct RoundOutcome {
        std::exception_ptr failure;
    };
    QCoro::Task<RoundOutcome> attemptRound(ModelContext& context, SyncTarget target, CancellationToken token);
    QCoro::Task<> runDebouncedSync(QPointer<ModelContext> context, SyncTarget target, CancellationToken token);
    QCoro::Task<> syncWithRetry(QPointer<ModelContext> context, SyncTarget target, CancellationToken token);
    QCoro::Task<> periodicSyncLoop(QPointer<ModelContext> context, qint64 intervalMs, CancellationToken token);
    // The periodic loop's wait for its next check, with the outage retries
    // of the personal notes inside it.
    QCoro::Task<> waitForNextCheck(QPointer<ModelContext> context, qint64 waitMs, CancellationToken token);
    // A personal round's outcome, for the outage retries; null: success.
    void noteRoundOutcome(const SyncTarget& target, const std::exception_ptr& failure);
    // One round for each team workspace with unsent notes whose back-off
    // has run out, one after another.
    QCoro::Task<> periodicWorkspaceRounds(QPointer<ModelContext> context, qint64 intervalMs, CancellationToken token);
    // After the network came back: the personal retry when it has work,
    // then the immediate retries of each team workspace with unsent notes.
    QCoro::Task<> retryAfterNetworkRestored(
        QPointer<ModelContext> context, bool personal, QList<QUuid> workspaces, CancellationToken token);
    // Until no round holds the client, so the next one is not skipped.
    QCoro::Task<> untilNoRound(CancellationToken token);
    QCoro::Task<int> completePush(ModelContext& context, SyncTarget target, QList<SyncNoteChangeRequest> notes,
        QList<SyncFolderChangeRequest> folders, int pulledNotes, int pulledFolders, int appliedByPull);
    void handleRoundFailure(
        std::exception_ptr error, ModelContext& context, const SyncTarget& target, ChangeJournal* journal);
    using KnownNote = std::function<std::shared_ptr<Note>(const QUuid& id)>;
    SyncNoteMerge::ApplyOptions applyOptions(const KnownNote& knownNote = {});
    int applyNoteChanges(const QList<SyncNoteChange>& changes, const QSet<QUuid>& skip, ModelContext& context,
        const KnownNote& knownNote = {});
    // The merged answer of a chunked push, `pullBatchSize` changes at a
    // time, each batch but the last saved in a transaction of its own; the
    // pushed notes (`pushedNoteIds`) are read again a batch at a time, by
    // their stored rows where `pushedKeys` has them.
    int applyChunkedPushAnswer(QList<SyncNoteChange>&& changes, const QSet<QUuid>& pushedNoteIds,
        const QHash<QUuid, qint64>& pushedKeys, ModelContext& context,
        const std::function<void(const Note& note)>& localBodyGaveWay = {});
    // The pulled note changes, `pullBatchSize` at a time, each batch saved
    // in a transaction of its own; `received` counts those that decoded.
    int applyPulledNoteChanges(
        const SyncAnswerText& answer, const QSet<QUuid>& skip, ModelContext& context, int& received);
    struct PullApplied {
        int folders = 0;
        int received = 0; // note changes that decoded
        int applied = 0;
    };
    // What the server holds for `target` since its watermark, applied: the
    // folders, the notes a batch at a time, then the new watermark. Pending
    // ids keep their local edits; `waiting` stops counting while the answer
    // comes. A failed batch keeps the watermark and fails the call.
    QCoro::Task<PullApplied> pullAndApply(ModelContext& context, SyncTarget target, QSet<QUuid> pendingNoteIds,
        QSet<QUuid> pendingFolderIds, ChangeJournal* waiting);
    // Where a pull's note changes wait: beside the store, where they go.
    static QString pullSpillFolder(ModelContext& context);
    // The body of a 2xx answer to a round's request, with the refresh and
    // resend after a 401.
    // With `consume`, the 2xx body goes to it and the one returned is empty.
    QCoro::Task<QByteArray> syncAnswerBody(QList<SyncNoteChangeRequest> changes,
        QList<SyncFolderChangeRequest> folderChanges, SyncTarget target, HttpBodyConsumer consume = {});
    int applyNoteChanges(QList<SyncNoteChange>&& changes, const QSet<QUuid>& skip, ModelContext& context,
        const KnownNote& knownNote = {});
    QCoro::Task<HttpResponse> exchange(HttpRequest request, HttpBodyConsumer consume = {});
    HttpRequest makeSyncRequest(const QString& accessToken, const SyncRequest& body, const SyncTarget& target) const;
    QCoro::Task<> refreshAccessToken();

    UserDefaults* m_defaults;
    UserDefaults* m_accountDefaults;
    Clock* m_clock;
    QNetworkAccessManager* m_network;
    NetworkMonitor* m_networkMonitor;
    AccessTokenProvider m_accessTokenProvider;
    TokenRefresher m_tokenRefresher;
    BaseURLProvider m_baseURLProvider;
    PersistentStoreFailureHandler m_onPersistentStoreFailure;

    bool m_isDisabled = false;
    bool m_isSyncing = false;
    int m_pendingChangesCount = 0;
    SyncClientStatus m_status = SyncClientStatus::idle();
    std::optional<SyncProgress> m_syncProgress;
    std::optional<SyncPhase> m_syncPhase;

    std::optional<quint64> m_receivingTicker;
    qint64 m_receivingStartMs = 0;
    mutable std::mutex m_syncLock;
    bool m_syncLockHeld = false;

    bool m_isNetworkAvailable = true;
    QPointer<ModelContext> m_pendingRetryContext;
    int m_consecutivePeriodicSyncFailures = 0;
    // Personal rounds in a row that failed for the network or the server,
    // and when the next outage retry is due, on the monotonic clock.
    int m_outageFailures = 0;
    qint64 m_outageRetryDueMs = 0;
    int m_consecutiveLocalPersistFailures = 0;
    std::optional<QDateTime> m_localPersistBackoffUntil;
    bool m_localPersistRecoveryAttempted = false;
    bool m_isStoreDegraded = false;
    QSet<QUuid> m_deletedRecordingIds;
    bool m_didActOnReconciliationThisSession = false;
    bool m_didHealPhantomsThisSession = false;
    CountReconciler m_countReconciler;
    // The running round's; requests and pauses of the round end with it.
    CancellationToken m_roundCancellation;
    // What the running round changed in its context, while it runs.
    ChangeJournal* m_roundJournal = nullptr;
    // Scheduled tasks, stopped through their tokens.
    std::optional<CancellationToken> m_debouncedSyncTask;
    std::optional<CancellationToken> m_syncTask;
    std::optional<CancellationToken> m_periodicSyncTask;
    // The periodic back-off of each team workspace that failed, on the
    // monotonic clock.
    struct WorkspaceRetry {
        int failures = 0;
        qint64 dueMs = 0;
    };
    QHash<QUuid, WorkspaceRetry> m_workspaceRetries;
    QPointer<ModelContext> m_syncModelContext;
};

} // namespace corvane
