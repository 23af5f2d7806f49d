/*
 * Turns the end of a live transcription into a stored transcript, or tells the caller to
 * transcribe the retained audio file instead. store() checks the recording, hashes its file on a
 * background pool, has the journal coordinator decide, writes and saves the transcript, then
 * acknowledges the decision. recover() loads a journal record and sends a live decision through
 * store() again. Other work can run during a wait, so store() tests account, cancellation and
 * recording anew after the hash and after the decision. Those tests read the in-memory list that
 * cancelAttempt() fills.
 */
#include "realtime/persistence/RealtimeRecordingPersistence.h"

#include "core/account/KeychainHelper.h"
#include "core/media/AudioFileDuration.h"
#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteRecording.h"
#include "core/util/RawEnum.h"
#include "core/util/UuidString.h"
#include "platform/persistence/ModelContext.h"
#include "platform/persistence/Persistence.h"
#include "realtime/journal/FileRealtimeFinalizationStore.h"
#include "realtime/journal/RealtimeFinalizationError.h"
#include "realtime/journal/RealtimeJournalError.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPromise>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QThreadPool>

#include <qcoro/qcorofuture.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace corvane {

namespace {

Q_LOGGING_CATEGORY(lcPersistence, "realtime.Persistence")

using Outcome = RealtimeRecordingPersistenceOutcome;

// Both functions are empty by default. The mutex covers only assigning and copying them: callers
// copy a hook under the lock and run it after release, so a hook may itself call a setter without
// deadlock.
struct Hooks {
    std::mutex mutex;
    RealtimeRecordingPersistence::RemoteLog remoteLog;
    std::function<void()> afterFingerprint;
};

Hooks& hooks()
{
    static Hooks h;
    return h;
}

// Goes to the replacement log when one is set and to the shared logger otherwise, never to both.
void remoteLog(const QString& message, const RemoteLogger::Metadata& metadata)
{
    RealtimeRecordingPersistence::RemoteLog log;
    {
        const std::lock_guard lock(hooks().mutex);
        log = hooks().remoteLog;
    }
    if (log)
        log(message, RemoteLogger::Level::info, RemoteLogger::Category::transcription, metadata);
    else
        RemoteLogger::shared().log(message, RemoteLogger::Level::info, RemoteLogger::Category::transcription, metadata);
}

// Main thread only, oldest first.
QStringList& cancelledAttempts()
{
    // The list has no lock, which is why the thread rule matters: a lookup during an append on
    // another thread would be a data race.
    static QStringList memory;
    return memory;
}

// The signed-in account: the caller's session when it gives one, else the
// token stored in the keychain.
std::optional<QUuid> currentAccount(const RealtimeRecordingPersistence::AccountSource& account)
{
    // Asked anew on each call, so a sign-out or account switch during a wait shows at the next
    // check. A source that returns nothing counts as signed out; the keychain is not consulted
    // then.
    return account ? account() : RealtimeRecordingPersistence::accountID();
}

// True while the attempt may still write: its token is live, it is not in the cancelled list, and
// the signed-in account is the one in its key. Having no account counts as not current, so signing
// out stops a store just as switching accounts does. Reads the cancelled list, so it is bound to
// the main thread.
bool isCurrent(const RealtimeAttemptKey& key, const CancellationToken& token,
    const RealtimeRecordingPersistence::AccountSource& account)
{
    if (token.isCancelled() || RealtimeRecordingPersistence::isAttemptCancelled(key))
        return false;
    const std::optional<QUuid> signedIn = currentAccount(account);
    return signedIn && *signedIn == key.recording.accountID;
}

// A failed fetch, a missing recording, a recording without a note and a note that is deleted or
// due for deletion all give null. store() reports that as cancelled, recover() as nothing to do.
std::shared_ptr<NoteRecording> fetchRecording(const QUuid& recordingID, ModelContext& context)
{
    std::shared_ptr<NoteRecording> recording;
    try {
        FetchDescriptor<NoteRecording> descriptor;
        descriptor.predicate = Where(QStringLiteral("id")) == recordingID;
        descriptor.fetchLimit = 1;
        const auto found = context.fetch(descriptor);
        recording = found.empty() ? nullptr : found.front();
    } catch (const std::exception&) {
        return nullptr;
    }
    const auto note = recording ? recording->note() : nullptr;
    if (!note || note->deletedAt() || note->deleteRequestedAt())
        return nullptr;
    return recording;
}

// A settled transcription is left as it is and store() reports it as stored. Having no
// transcription at all counts as unsettled.
bool isSettled(const std::shared_ptr<LocalTranscription>& transcription)
{
    if (!transcription)
        return false;
    const TranscriptionStatus status = transcription->status();
    return status == TranscriptionStatus::completed || status == TranscriptionStatus::enhanced;
}

bool isCloud(const LocalTranscription& transcription)
{
    return transcription.providerType() == TranscriptionProviderType::cloud;
}

// The recording's file when it is there; the stored path of a missing file
// does not count.
std::optional<QUrl> existingFileURL(const NoteRecording& recording)
{
    const std::optional<QUrl> url = recording.resolvedFileURL();
    if (!url || !url->isLocalFile() || !QFileInfo::exists(url->toLocalFile()))
        return std::nullopt;
    return url;
}

// Two absent URLs compare equal. The callers pass a known URL on the right, so a file that has
// vanished gives false there.
bool sameFile(const std::optional<QUrl>& a, const std::optional<QUrl>& b) { return a == b; }

// The marks of an unchanged file. The inode shows a file renamed over the same path, and the
// nanoseconds tell apart two writes within one second where the file system records them.
struct FileStat {
    qint64 size = 0;
    qint64 modifiedSeconds = 0;
    qint64 modifiedNanoseconds = 0;
    quint64 inode = 0;
    bool operator==(const FileStat&) const = default;
};

std::optional<FileStat> statFile(const QByteArray& path)
{
    struct stat info { };
    // stat() follows symbolic links, so this describes the file whose bytes are hashed and not a
    // link to it.
    if (::stat(path.constData(), &info) != 0)
        return std::nullopt;
    return FileStat { qint64(info.st_size), qint64(info.st_mtim.tv_sec), qint64(info.st_mtim.tv_nsec),
        quint64(info.st_ino) };
}

QThreadPool& fingerprintPool()
{
    // A pool of its own keeps long hashes from filling the global one; with two running, a third
    // waits in the queue. The pool is never deleted, so no destructor waits at exit for a hash to
    // finish.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(2);
        p->setThreadPriority(QThread::LowPriority);
        return p;
    }();
    return *pool;
}

// Stands in when recover() calls store() for a decision that is already on record. Being
// incomplete it carries no transcript, so if it did count it would lead to the file and not to a
// live result.
RealtimeStreamCompletion placeholderCompletion()
{
    return RealtimeStreamCompletion::incomplete(RealtimeStreamFailure::notStarted, 0);
}

// 0 of 0 frames sent would look complete by the numbers, so the gap and the unresolved timeline
// are set to say otherwise.
RealtimeAudioCoverage placeholderCoverage()
{
    RealtimeAudioCoverage coverage;
    coverage.expectedWireFrames = 0;
    coverage.sentWireFrames = 0;
    coverage.captureGap = true;
    coverage.writerLoss = false;
    coverage.queueOverflow = false;
    coverage.sourceTimelineResolved = false;
    return coverage;
}

// Puts back what writing the live transcript changed, when it cannot be kept.
struct WriteUndo {
    std::shared_ptr<NoteRecording> recording;
    std::shared_ptr<LocalTranscription> transcription;
    // Empty when this write created the transcription, which run() then removes instead of
    // restoring.
    std::optional<RealtimeRecordingPersistence::TranscriptionSnapshot> snapshot;
    std::optional<QDateTime> updatedAt;
    std::optional<QString> syncStatusRaw;

    // Changes objects in memory only and does not save.
    void run(ModelContext& context) const
    {
        if (!snapshot) {
            // Both ends of the link are cleared before the delete, so neither object still points
            // at the other.
            recording->setTranscription(nullptr);
            transcription->setRecording(nullptr);
            context.deleteObject(transcription);
        } else {
            RealtimeRecordingPersistence::restore(*snapshot, *transcription);
        }
        const auto note = recording->note();
        // The time and the sync status are absent when the recording had no note as the write
        // began.
        if (updatedAt && note)
            note->setUpdatedAt(*updatedAt);
        if (syncStatusRaw && note)
            note->setSyncStatusRaw(*syncStatusRaw);
        if (note) {
            // Cleared and not restored: merged text built while the live transcript was in place
            // would be out of date.
            note->cachedMergedText.reset();
            note->cachedMergedTextLowercased.reset();
        }
    }
};

} // namespace

// ---- Snapshot

RealtimeRecordingPersistence::TranscriptionSnapshot::TranscriptionSnapshot(const LocalTranscription& t)
    : text(t.text())
    , cleanedText(t.cleanedText())
    , language(t.language())
    , audioDuration(t.audioDuration())
    , segments(t.segmentsData())
    , status(t.statusRaw())
    , provider(t.providerRaw())
    , error(t.errorMessage())
    , enhancementError(t.enhancementError())
    , startedAt(t.startedAt())
    , completedAt(t.completedAt())
    , stale(t.isCleanedTextStale())
    , syncPending(t.serverSyncPending())
    , syncRetryCount(t.serverSyncRetryCount())
{
}

// The counterpart of the snapshot constructor: a field copied there needs its setter here, or the
// new value would survive an undo. Status and provider go back in raw form, so the earlier state
// returns exactly as it was read.
void RealtimeRecordingPersistence::restore(const TranscriptionSnapshot& s, LocalTranscription& t)
{
    t.setText(s.text);
    t.setCleanedText(s.cleanedText);
    t.setLanguage(s.language);
    t.setAudioDuration(s.audioDuration);
    t.setSegmentsData(s.segments);
    t.setStatusRaw(s.status);
    t.setProviderRaw(s.provider);
    t.setErrorMessage(s.error);
    t.setEnhancementError(s.enhancementError);
    t.setStartedAt(s.startedAt);
    t.setCompletedAt(s.completedAt);
    t.setIsCleanedTextStale(s.stale);
    t.setServerSyncPending(s.syncPending);
    t.setServerSyncRetryCount(s.syncRetryCount);
}

// ---- Attempt identity and bookkeeping

std::optional<QUuid> RealtimeRecordingPersistence::accountID(const std::optional<QString>& token)
{
    // Only the payload of the token is read. The result says which account the token names and not
    // whether a server would still accept it.
    std::optional<QString> access = token;
    if (!access)
        access = KeychainHelper::loadAuthTokens().access;
    if (!access)
        return std::nullopt;
    const QByteArray utf8 = access->toUtf8();
    // Measured in UTF-8 bytes before any splitting or decoding, so an oversized token costs no
    // further work. A token of exactly the maximum passes.
    if (utf8.size() > maximumTokenBytes)
        return std::nullopt;
    const QList<QByteArray> parts = utf8.split('.');
    if (parts.size() != 3)
        return std::nullopt;
    QByteArray payload = parts.at(1);
    // JWT parts use the URL-safe Base64 alphabet without padding, so both are converted to the
    // standard form. Padding fills up to a multiple of four: 22 characters get (4 - 2) % 4 = 2
    // signs, and 24 get (4 - 0) % 4 = 0.
    payload.replace('-', '+').replace('_', '/');
    payload.append(QByteArray((4 - payload.size() % 4) % 4, '='));
    // The default mode skips invalid characters and decodes the rest; aborting turns a damaged
    // payload into no account.
    const auto decoded = QByteArray::fromBase64Encoding(payload, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    QJsonParseError parseError {};
    const QJsonDocument document = QJsonDocument::fromJson(*decoded, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue sub = document.object().value(QStringLiteral("sub"));
    if (!sub.isString())
        return std::nullopt;
    // Checked before parsing because QUuid also takes a UUID in braces, and returns a null UUID
    // for text it cannot read, which would then pass for an account.
    static const QRegularExpression uuidForm(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    const QString text = sub.toString();
    if (!uuidForm.match(text).hasMatch())
        return std::nullopt;
    return QUuid::fromString(text);
}

// Each call builds a new coordinator and store, so no journal state is held here between calls and
// the records on disk are what the calls share. Throws when there is no data directory:
// cancelAttempt() catches that, while beginAttempt(), store() and recover() let it reach their
// caller.
std::unique_ptr<RealtimeFinalizationCoordinator> RealtimeRecordingPersistence::journalCoordinator()
{
    const QString support = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (support.isEmpty())
        throw RealtimeJournalError::invalidRoot();
    const QUrl root = QUrl::fromLocalFile(support + QStringLiteral("/Corvane/RealtimeFinalization/"));
    if (!root.isLocalFile())
        throw RealtimeJournalError::invalidRoot();
    return std::make_unique<RealtimeFinalizationCoordinator>(std::make_shared<FileRealtimeFinalizationStore>(root));
}

bool RealtimeRecordingPersistence::isAttemptCancelled(const RealtimeAttemptKey& key)
{
    // Matches the whole identifier, attempt included, so cancelling one attempt does not block a
    // later one for the same recording.
    return cancelledAttempts().contains(key.identifier());
}

// Returns normally only when the journal holds the attempt as pending. A cancellation before or
// during the registration and a record in another phase end in the same error.
QCoro::Task<> RealtimeRecordingPersistence::beginAttempt(RealtimeAttemptKey key, CancellationToken token)
{
    // The lambda refers to the coroutine's own copies of key and token, which live in its frame
    // across the wait. That is why both parameters are taken by value.
    const auto check = [&] {
        if (token.isCancelled() || isAttemptCancelled(key))
            throw RealtimeFinalizationError(RealtimeFinalizationError::Case::cancelled);
    };
    check();
    const std::unique_ptr<RealtimeFinalizationCoordinator> coordinator = journalCoordinator();
    QCoro::Task<RealtimeFinalizationRecord> registering = coordinator->registerAttempt(key);
    const RealtimeFinalizationRecord record = co_await std::move(registering);
    // A cancellation may have arrived while the registration waited for the journal.
    check();
    if (record.phase.kind != RealtimeFinalizationPhase::Case::pending)
        throw RealtimeFinalizationError(RealtimeFinalizationError::Case::cancelled);
}

// Marks the attempt in memory before the first wait, so a running beginAttempt() or store() sees
// it at its next check even while the journal is busy or cannot be opened. Journal failures are
// logged and not passed on.
QCoro::Task<> RealtimeRecordingPersistence::cancelAttempt(RealtimeAttemptKey key)
{
    QStringList& memory = cancelledAttempts();
    const QString identifier = key.identifier();
    if (!memory.contains(identifier))
        memory.append(identifier);
    // Drops the oldest entries from the front: were the limit 3, a fourth entry would remove 4 - 3
    // = 1. A repeated cancel adds nothing and keeps its old place.
    if (memory.size() > cancelledAttemptLimit)
        memory.remove(0, memory.size() - cancelledAttemptLimit);

    // Declared outside the try blocks so that it outlives the awaited cancel task, which runs on
    // it.
    std::unique_ptr<RealtimeFinalizationCoordinator> coordinator;
    try {
        coordinator = journalCoordinator();
    } catch (const std::exception& error) {
        qCWarning(lcPersistence, "No journal to close attempt %s: %s", qUtf8Printable(identifier), error.what());
        co_return;
    }
    try {
        QCoro::Task<RealtimeFinalizationRecord> cancelling = coordinator->cancel(key);
        co_await std::move(cancelling);
    } catch (const std::exception& error) {
        qCWarning(
            lcPersistence, "Could not close attempt %s in the journal: %s", qUtf8Printable(identifier), error.what());
    }
}

// Each optional value adds its key only when present, so a missing key means unknown and must not
// be read as zero.
void RealtimeRecordingPersistence::logStreamEvent(const RealtimeStreamLogEvent& event)
{
    const QString kind = toRaw(event.kind);
    RemoteLogger::Metadata metadata {
        { QStringLiteral("event_type"), QStringLiteral("realtime.client.") + kind },
        { QStringLiteral("recording_id"), uuidString(event.key.recording.recordingID) },
        { QStringLiteral("attempt_id"), uuidString(event.key.attemptID) },
        { QStringLiteral("platform"), toRaw(event.platform) },
        { QStringLiteral("accepted_frames"), QString::number(event.acceptedFrames) },
        { QStringLiteral("sent_frames"), QString::number(event.sentFrames) },
        { QStringLiteral("word_count"), QString::number(event.receivedWordCount) },
        { QStringLiteral("duration_ms"), QString::number(event.elapsedMilliseconds) },
    };
    if (event.backendRequestID)
        metadata.insert(QStringLiteral("request_id"), uuidString(*event.backendRequestID));
    if (event.firstTextMilliseconds)
        metadata.insert(QStringLiteral("first_text_ms"), QString::number(*event.firstTextMilliseconds));
    if (event.failure)
        metadata.insert(QStringLiteral("reason"), toRaw(*event.failure));
    if (event.providerCode)
        metadata.insert(QStringLiteral("provider_code"), toRaw(*event.providerCode));
    if (event.closeCode)
        metadata.insert(QStringLiteral("close_code"), QString::number(*event.closeCode));
    if (event.httpStatus)
        metadata.insert(QStringLiteral("status_code"), QString::number(*event.httpStatus));
    if (event.billedMilliseconds)
        metadata.insert(QStringLiteral("billed_ms"), QString::number(*event.billedMilliseconds));
    // Sent at info level for failures as well; the kind is told by the message and the event type.
    remoteLog(QStringLiteral("Realtime ") + kind, metadata);
    // The remote record may be off or never leave the machine: the end of a
    // stream that did not complete shows in the application's log too.
    if (event.kind == RealtimeStreamLogEvent::Kind::failed)
        qCWarning(lcPersistence, "Live transcription %s failed: %s, HTTP status %s, close code %s, after %lld ms",
            qUtf8Printable(uuidString(event.key.attemptID)),
            event.failure ? qUtf8Printable(toRaw(*event.failure)) : "unknown",
            event.httpStatus ? qUtf8Printable(QString::number(*event.httpStatus)) : "none",
            event.closeCode ? qUtf8Printable(QString::number(*event.closeCode)) : "none",
            static_cast<long long>(event.elapsedMilliseconds));
    else if (event.kind == RealtimeStreamLogEvent::Kind::cancelled)
        qCInfo(lcPersistence, "Live transcription %s cancelled after %lld ms",
            qUtf8Printable(uuidString(event.key.attemptID)), static_cast<long long>(event.elapsedMilliseconds));
}

// The outcome ends the event type: "stored" gives "realtime.result.stored". Several early returns
// in store() do not come through here, so counting these events does not count the outcomes.
void RealtimeRecordingPersistence::logResult(
    const QString& outcome, const RealtimeAttemptKey& key, const std::optional<QString>& reason)
{
    RemoteLogger::Metadata metadata {
        { QStringLiteral("event_type"), QStringLiteral("realtime.result.") + outcome },
        { QStringLiteral("recording_id"), uuidString(key.recording.recordingID) },
        { QStringLiteral("attempt_id"), uuidString(key.attemptID) },
    };
    if (reason)
        metadata.insert(QStringLiteral("reason"), *reason);
    remoteLog(QStringLiteral("Realtime result ") + outcome, metadata);
}

// An empty function brings back the shared logger. A message being sent at this moment may still
// go to the old log, which was copied before.
void RealtimeRecordingPersistence::setRemoteLog(RemoteLog log)
{
    const std::lock_guard lock(hooks().mutex);
    hooks().remoteLog = std::move(log);
}

// Clears the memory only; what the journal recorded about those attempts stays. Main thread, like
// the list itself.
void RealtimeRecordingPersistence::forgetCancelledAttempts() { cancelledAttempts().clear(); }

// The hook runs in store() between the end of the hash and the checks that follow it, the point
// where a change to the recording has to be noticed.
void RealtimeRecordingPersistence::setAfterFingerprintHook(std::function<void()> hook)
{
    const std::lock_guard lock(hooks().mutex);
    hooks().afterFingerprint = std::move(hook);
}

// ---- Fingerprint

std::optional<RealtimeRetainedFile> RealtimeRecordingPersistence::fingerprintNow(
    const QUrl& url, const std::atomic<bool>* cancelled, const std::function<void(qint64)>& afterRead)
{
    // Gives a description only if the file stayed the same from before its duration was read until
    // after its last byte was hashed. Failure, change and cancellation all give nothing. Blocks
    // for the whole read, so it belongs on a worker thread.
    if (!url.isLocalFile())
        return std::nullopt;
    const QString path = url.toLocalFile();
    const QByteArray encoded = QFile::encodeName(path);
    // Not tested at once: if the file is missing now but there at the end, the comparison after
    // the read turns it down.
    const std::optional<FileStat> first = statFile(encoded);
    const std::optional<AudioFileDuration> length = AudioFileDuration::declared(path);
    // The negated comparison also rejects a rate that is not a number, which a plain "<= 0" would
    // let through.
    if (!length || !(length->sampleRate > 0) || length->frames < 1)
        return std::nullopt;
    const std::optional<FileStat> second = statFile(encoded);
    if (!second || second->size <= 0)
        return std::nullopt;
    // For example 48,100 frames at 48,000 per second are 1002.08 ms, kept as 1002. The upper bound
    // in the next test is the first double too large for a qint64, so the later rounding stays in
    // range.
    const double milliseconds = double(length->frames) / length->sampleRate * 1000.0;
    if (!std::isfinite(milliseconds) || milliseconds <= 0 || milliseconds >= 9.223372036854775807e18)
        return std::nullopt;

    QFile file(path);
    // The loop below reads into a buffer of its own, so Qt's would only add a copy.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray buffer(int(fingerprintReadBytes), Qt::Uninitialized);
    qint64 hashed = 0;
    for (;;) {
        // Zero is the end of the file and a negative value an error. A short read is normal, so
        // only the bytes received are hashed and counted.
        const qint64 read = file.read(buffer.data(), fingerprintReadBytes);
        if (read < 0)
            return std::nullopt;
        if (read == 0)
            break;
        hash.addData(QByteArrayView(buffer.constData(), read));
        hashed += read;
        // Called before the cancellation test, so a cancel made inside the callback stops the hash
        // after this same block.
        if (afterRead)
            afterRead(hashed);
        // Relaxed order is enough, as no other data is handed over through this flag; seeing it
        // late only costs more reading.
        if (cancelled && cancelled->load(std::memory_order_relaxed))
            return std::nullopt;
    }
    file.close();
    const std::optional<FileStat> third = statFile(encoded);
    // Fewer or more bytes than the size seen before the read mean that the file was cut or grew
    // meanwhile.
    if (hashed != second->size)
        return std::nullopt;
    // Size, modification time and file number must hold across the whole read.
    if (first.has_value() != third.has_value() || (first && !(*first == *third)))
        return std::nullopt;

    RealtimeRetainedFile retained;
    retained.url = url;
    retained.byteCount = second->size;
    retained.durationMilliseconds = qint64(std::llround(milliseconds));
    retained.contentSHA256 = QString::fromLatin1(hash.result().toHex());
    return retained;
}

// Joins the thread pool to the coroutine: the worker fills the promise, and its future resumes the
// wait here. Flag and promise are shared pointers because the worker may still use them when this
// frame is gone.
QCoro::Task<std::optional<RealtimeRetainedFile>> RealtimeRecordingPersistence::fingerprintRetainedFile(
    QUrl url, CancellationToken token, std::function<void(qint64)> afterRead)
{
    // Takes over a cancellation that has already happened; the registration passes on a later one.
    auto cancelled = std::make_shared<std::atomic<bool>>(token.isCancelled());
    const CancellationRegistration onCancel(token, [cancelled] { cancelled->store(true); });
    auto promise = std::make_shared<QPromise<std::optional<RealtimeRetainedFile>>>();
    QFuture<std::optional<RealtimeRetainedFile>> future = promise->future();
    promise->start();
    // Thread priorities mean nothing to Linux's normal scheduler; a thread's
    // own nice value does. Ten steps below the caller's, so a process started
    // niced still hashes below its own work.
    const int workerNice = std::min(getpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid))) + 10, 19);
    fingerprintPool().start([promise, url, cancelled, workerNice, afterRead = std::move(afterRead)] {
        // Set on each run, since pool threads are reused and the caller's own value can differ. A
        // caller at 0 gives 10, and one at 12 gives min(22, 19) = 19.
        setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), workerNice);
        // A failed or cancelled hash adds an empty result too, so the waiting coroutine is resumed
        // and not left hanging.
        promise->addResult(fingerprintNow(url, cancelled.get(), afterRead));
        promise->finish();
    });
    const std::optional<RealtimeRetainedFile> result = co_await future;
    co_return result;
}

// ---- Storing a live result

QCoro::Task<Outcome> RealtimeRecordingPersistence::store(QUuid recordingID, RealtimeRecordingLiveResult result,
    ModelContext* contextPointer, CancellationToken token, AccountSource account)
{
    // The context is used again after each wait, so the caller must keep it alive until the task
    // ends. "Stored" means that a finished transcription is in place, even if this call did not
    // write it.
    ModelContext& context = *contextPointer;
    const RealtimeAttemptKey key = result.key;

    // Before the fingerprint.
    if (!isCurrent(key, token, account))
        co_return Outcome::cancelled;
    std::shared_ptr<NoteRecording> recording = fetchRecording(recordingID, context);
    if (!recording)
        co_return Outcome::cancelled;
    // Comes before the tests that lead to the file, so a finished transcription is not done again
    // because its audio was trimmed or is gone.
    if (isSettled(recording->transcription()))
        co_return Outcome::stored;
    // Trimming changes the audio, so the transcript of the full stream would no longer fit it.
    if (recording->isLocallyTrimmed())
        co_return Outcome::fileRecovery;
    // A transcription with a remote job belongs to that job, and one that is not cloud to another
    // provider; the live text must overwrite neither.
    if (const auto t = recording->transcription(); t && t->remoteJobId())
        co_return Outcome::fileRecovery;
    if (const auto t = recording->transcription(); t && !isCloud(*t))
        co_return Outcome::fileRecovery;
    // The key may name the recording itself or the session it came from. The session is stored as
    // text, hence the comparison through uuidString().
    if (recording->id() != key.recording.recordingID
        && recording->sourceRecordingSessionId() != std::optional(uuidString(key.recording.recordingID)))
        co_return Outcome::fileRecovery;
    // Kept to compare with the path after each wait: another path then means that the hash
    // describes a different file.
    const std::optional<QUrl> retainedURL = existingFileURL(*recording);
    if (!retainedURL)
        co_return Outcome::fileRecovery;

    QCoro::Task<std::optional<RealtimeRetainedFile>> fingerprinting = fingerprintRetainedFile(*retainedURL, token);
    const std::optional<RealtimeRetainedFile> fingerprint = co_await std::move(fingerprinting);
    {
        std::function<void()> hook;
        {
            const std::lock_guard lock(hooks().mutex);
            hook = hooks().afterFingerprint;
        }
        if (hook)
            hook();
    }

    // After the fingerprint: the store may have moved on meanwhile.
    if (!isCurrent(key, token, account))
        co_return Outcome::cancelled;
    // Fetched again and not reused, since the recording or its note may have been deleted during
    // the hash.
    recording = fetchRecording(recordingID, context);
    if (!recording)
        co_return Outcome::cancelled;
    if (recording->isLocallyTrimmed())
        co_return Outcome::fileRecovery;
    if (!sameFile(existingFileURL(*recording), retainedURL))
        co_return Outcome::fileRecovery;
    // A cancelled hash is empty too but has already returned above, so this logs only a file that
    // stayed in place and could not be described.
    if (!fingerprint) {
        logResult(QStringLiteral("file_recovery"), key, QStringLiteral("retained_file_unverified"));
        co_return Outcome::fileRecovery;
    }
    if (isSettled(recording->transcription()))
        co_return Outcome::stored;

    std::optional<RealtimeTermination> termination;
    switch (result.completion.kind) {
    case RealtimeStreamCompletion::Kind::completed:
        // Completion and coverage each carry a count of sent frames. If they differ, say 48,000
        // against 47,000, the coverage does not describe this stream, and the file is used without
        // asking the journal for a decision.
        if (!result.completion.transcript || result.completion.sentFrames != result.coverage.sentWireFrames)
            co_return Outcome::fileRecovery;
        termination = RealtimeTermination::completed(*result.completion.transcript, result.coverage);
        break;
    case RealtimeStreamCompletion::Kind::incomplete:
        // Only an overflow keeps its own reason. Other failures, among them the placeholder from
        // recover(), become streamIncomplete.
        termination = RealtimeTermination::incomplete(result.completion.failure == RealtimeStreamFailure::queueOverflow
                ? RealtimeFileRecoveryReason::queueOverflow
                : RealtimeFileRecoveryReason::streamIncomplete);
        break;
    case RealtimeStreamCompletion::Kind::cancelled: {
        // Puts the attempt on the cancelled list as well, so another store() with this key stops
        // at its first check.
        QCoro::Task<> cancelling = cancelAttempt(key);
        co_await std::move(cancelling);
        co_return Outcome::cancelled;
    }
    }

    // The decision.
    const std::unique_ptr<RealtimeFinalizationCoordinator> coordinator = journalCoordinator();
    // Stays empty when the journal reports the attempt as superseded or cancelled, which are
    // ordinary ends here. Other errors go on to the caller.
    std::optional<RealtimeFinalizationRecord> record;
    try {
        QCoro::Task<RealtimeFinalizationRecord> deciding = coordinator->decide(key, *fingerprint, *termination);
        record = co_await std::move(deciding);
    } catch (const RealtimeFinalizationError& error) {
        if (error.kind() != RealtimeFinalizationError::Case::supersededAttempt
            && error.kind() != RealtimeFinalizationError::Case::cancelled)
            throw;
    }
    if (!record)
        co_return Outcome::cancelled;
    // The decision was a wait as well, so account, recording and status are tested once more.
    if (!isCurrent(key, token, account))
        co_return Outcome::cancelled;
    recording = fetchRecording(recordingID, context);
    if (!recording)
        co_return Outcome::cancelled;
    if (isSettled(recording->transcription()))
        co_return Outcome::stored;

    // Points into the record, which must stay alive and unchanged until the text is written. The
    // transcript comes from the journal and not from the result passed in, which is what lets
    // recover() call with a placeholder.
    const RealtimeCompletedTranscript* transcript = nullptr;
    switch (record->phase.kind) {
    case RealtimeFinalizationPhase::Case::decided:
    case RealtimeFinalizationPhase::Case::acknowledged:
        // An acknowledged decision is used like a fresh one, for a transcription that is unsettled
        // in spite of it.
        if (const auto reason = record->phase.decision->reason()) {
            logResult(QStringLiteral("file_recovery"), key, toRaw(*reason));
            co_return Outcome::fileRecovery;
        }
        transcript = record->phase.decision->transcript();
        break;
    case RealtimeFinalizationPhase::Case::pending:
        co_return Outcome::fileRecovery;
    case RealtimeFinalizationPhase::Case::cancelled:
        co_return Outcome::cancelled;
    }

    // The file the decision was made for must be the one just fingerprinted.
    if (!record->retainedFile || !(*record->retainedFile == *fingerprint) || !fingerprint->contentSHA256
        || std::abs(double(transcript->audioDurationMilliseconds) - double(fingerprint->durationMilliseconds))
            > retainedDurationToleranceMilliseconds) {
        // Reached when URL, size, duration or hash differ from the recorded ones, when there is no
        // hash, or when the transcript's length is too far from the file's in either direction:
        // 60,000 ms against 59,400 ms puts 600 up against the tolerance.
        logResult(QStringLiteral("file_recovery"), key, QStringLiteral("retained_file_changed"));
        co_return Outcome::fileRecovery;
    }
    // Trimming, a move or a remote job may have come during the decision, so these tests run again
    // right before the write.
    if (recording->isLocallyTrimmed() || !sameFile(existingFileURL(*recording), retainedURL))
        co_return Outcome::fileRecovery;
    if (const auto t = recording->transcription(); t && (t->remoteJobId() || !isCloud(*t)))
        co_return Outcome::fileRecovery;

    // Writing the live transcript: no suspension from here to the save.
    WriteUndo undo;
    undo.recording = recording;
    std::shared_ptr<LocalTranscription> transcription = recording->transcription();
    // Taken before the first setter runs, as provider and status change below even if completion
    // is then refused.
    if (transcription)
        undo.snapshot.emplace(*transcription);
    const std::shared_ptr<Note> note = recording->note();
    if (note) {
        undo.updatedAt = note->updatedAt();
        undo.syncStatusRaw = note->syncStatusRaw();
    }
    if (!transcription) {
        // Linked from both sides and inserted into the context; WriteUndo::run() takes back these
        // same three steps.
        transcription = std::make_shared<LocalTranscription>(QString());
        transcription->setRecording(recording);
        recording->setTranscription(transcription);
        context.insert(transcription);
    }
    undo.transcription = transcription;
    transcription->setProviderRaw(QStringLiteral("Cloud"));
    transcription->updateStatus(TranscriptionStatus::transcribing);

    QList<StoredSegment> segments;
    segments.reserve(transcript->segments.size());
    for (qsizetype i = 0; i < transcript->segments.size(); ++i) {
        const RealtimeTranscriptSegment& segment = transcript->segments.at(i);
        StoredSegment stored;
        // The ID is the position, from 0. Times change from milliseconds to seconds, so 1500
        // becomes 1.5.
        stored.id = i;
        stored.start = double(segment.startMilliseconds) / 1000.0;
        stored.end = double(segment.endMilliseconds) / 1000.0;
        stored.text = segment.text;
        // Speaker 2 becomes "speaker_2"; without a speaker the label stays unset.
        if (segment.speaker)
            stored.speaker = QStringLiteral("speaker_") + QString::number(*segment.speaker);
        segments.append(std::move(stored));
    }
    // "auto" is a setting and not a language, so it is not stored as the language of the text.
    std::optional<QString> language = recording->language();
    if (language == QStringLiteral("auto"))
        language.reset();
    transcription->markCompleted(
        transcript->text, segments, language, double(transcript->audioDurationMilliseconds) / 1000.0, std::nullopt);
    if (!isSettled(transcription)) {
        // A status the rules do not let complete (a failed one): nothing of
        // the write may stay for a later save to store.
        undo.run(context);
        co_return Outcome::fileRecovery;
    }
    // The count restarts at zero so that retries spent on an earlier text do not weigh on this
    // one.
    transcription->setServerSyncPending(true);
    transcription->setServerSyncRetryCount(0);
    if (note) {
        // Merged text cached before this write does not contain the live transcript.
        note->cachedMergedText.reset();
        note->cachedMergedTextLowercased.reset();
        note->markModified();
    }

    bool saved = false;
    try {
        context.save();
        saved = true;
    } catch (const std::exception& error) {
        qCWarning(lcPersistence, "Could not save the live transcript of %s: %s",
            qUtf8Printable(uuidString(recordingID)), error.what());
    }
    // Without the undo the unsaved transcript would stay in memory, and a later save could store
    // it while the caller transcribes the file.
    if (!saved) {
        undo.run(context);
        logResult(QStringLiteral("file_recovery"), key, QStringLiteral("result_save_failed"));
        co_return Outcome::fileRecovery;
    }
    // The save must come first: if the process ends between the two, the journal still holds the
    // decision and recover() can replay it. The other way round it would acknowledge a transcript
    // that was not saved. A failure here leaves the outcome as stored, because the text is already
    // saved.
    try {
        QCoro::Task<RealtimeFinalizationRecord> acknowledging = coordinator->acknowledge(key);
        co_await std::move(acknowledging);
    } catch (const std::exception& error) {
        qCWarning(lcPersistence, "Could not acknowledge %s: %s", qUtf8Printable(key.identifier()), error.what());
    }
    logResult(QStringLiteral("stored"), key, std::nullopt);
    co_return Outcome::stored;
}

// Picks up a recording whose transcription was left unfinished. An empty result means that the
// journal has nothing to say about it; otherwise the outcome reads as in store().
QCoro::Task<std::optional<Outcome>> RealtimeRecordingPersistence::recover(
    QUuid recordingID, ModelContext* contextPointer, CancellationToken token, AccountSource account)
{
    ModelContext& context = *contextPointer;
    if (token.isCancelled())
        co_return std::nullopt;
    const std::optional<QUuid> signedIn = currentAccount(account);
    if (!signedIn)
        co_return std::nullopt;
    const std::shared_ptr<NoteRecording> recording = fetchRecording(recordingID, context);
    if (!recording || recording->isLocallyTrimmed())
        co_return std::nullopt;
    const std::shared_ptr<LocalTranscription> transcription = recording->transcription();
    if (!transcription || transcription->remoteJobId() || !isCloud(*transcription))
        co_return std::nullopt;
    // A failed transcription is left alone here along with the finished ones; the remaining
    // statuses go on to the journal.
    switch (transcription->status()) {
    case TranscriptionStatus::completed:
    case TranscriptionStatus::enhanced:
    case TranscriptionStatus::failed:
        co_return std::nullopt;
    default:
        break;
    }

    // The session ID takes precedence over the recording's own, and must agree with the key that
    // the attempt was registered under. Text that is no UUID parses to null and leaves the
    // recording's ID in place.
    RealtimeRecordingIdentity identity { *signedIn, recording->id() };
    if (const auto source = recording->sourceRecordingSessionId()) {
        const QUuid parsed = QUuid::fromString(*source);
        if (!parsed.isNull())
            identity.recordingID = parsed;
    }
    const std::unique_ptr<RealtimeFinalizationCoordinator> coordinator = journalCoordinator();
    QCoro::Task<std::optional<RealtimeFinalizationRecord>> loading = coordinator->loadRecord(identity);
    const std::optional<RealtimeFinalizationRecord> record = co_await std::move(loading);
    if (!record)
        co_return std::nullopt;
    // The record was loaded for the account seen before the wait; after a switch or sign-out it
    // must not be used.
    if (currentAccount(account) != signedIn)
        co_return std::nullopt;

    switch (record->phase.kind) {
    case RealtimeFinalizationPhase::Case::decided:
    case RealtimeFinalizationPhase::Case::acknowledged:
        // Even a recorded live decision is not written blindly: store() hashes the file again and
        // compares it with the one in the record.
        if (record->phase.decision->isLive()) {
            // Only the key counts: the recorded decision stands.
            QCoro::Task<Outcome> storing = store(recordingID,
                RealtimeRecordingLiveResult { record->key, placeholderCompletion(), placeholderCoverage() },
                contextPointer, token, account);
            const Outcome outcome = co_await std::move(storing);
            co_return outcome;
        }
        co_return Outcome::fileRecovery;
    // A pending record contains no transcript, so the audio file is the only source left.
    case RealtimeFinalizationPhase::Case::pending:
        co_return Outcome::fileRecovery;
    case RealtimeFinalizationPhase::Case::cancelled:
        co_return Outcome::cancelled;
    }
    // Each phase above returns, so only a value outside the enumeration gets here.
    co_return std::nullopt;
}

} // namespace corvane
