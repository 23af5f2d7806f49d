#include "core/account/AuthClientError.h"
#include "core/account/KeychainHelper.h"
#include "core/async/CancellableSleep.h"
#include "core/async/CancellationError.h"
#include "core/async/Clock.h"
#include "core/json/JSONCodec.h"
#include "core/model/GuardedSave.h"
#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteFolder.h"
#include "core/model/NoteRecording.h"
#include "core/model/StoredSegments.h"
#include "core/store/StoreForensics.h"
#include "core/sync/SyncAcknowledgement.h"
#include "core/sync/SyncChangeSets.h"
#include "core/sync/SyncClient.h"
#include "core/sync/SyncEditNotices.h"
#include "core/sync/SyncFolderMerge.h"
#include "core/sync/SyncNoteMerge.h"
#include "core/sync/SyncPushedBodies.h"
#include "core/sync/SyncRecordings.h"
#include "core/sync/SyncStoreQueries.h"
#include "core/telemetry/AnalyticsEventCatalog.h"
#include "core/telemetry/AnalyticsService.h"
#include "core/telemetry/Log.h"
#include "core/telemetry/RemoteLogger.h"
#include "core/util/ErrorDescription.h"
#include "core/util/Localized.h"
#include "core/util/UuidString.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/memory/FreedMemory.h"
#include "platform/network/UrlError.h"
#include "platform/persistence/ChangeJournal.h"
#include "platform/persistence/PersistenceError.h"
#include "platform/persistence/Predicate.h"

#include <QFileInfo>
#include <QHashFunctions>

#include <array>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>

namespace corvane {

namespace {

constexpr qint64 kChunkPauseMs = 100;
constexpr int kImplausiblePendingCount = 10000;

QList<QUuid> idsOf(const auto& requests)
{
    QList<QUuid> ids;
    ids.reserve(requests.size());
    for (const auto& request : requests)
        ids.append(request.id);
    return ids;
}

QSet<QUuid> idSet(const auto& requests)
{
    QSet<QUuid> ids;
    ids.reserve(requests.size());
    for (const auto& request : requests)
        ids.insert(request.id);
    return ids;
}

const char* boolCString(bool value) { return value ? "true" : "false"; }

// A push saves a few rows at a time all over a large store: read without
// mapping it, or every page it touched would stay resident.
void saveUnmapped(ModelContext& context)
{
    saveCatchingException([&context] { context.save(ModelContext::PageReads::copied); });
}

// Tells the device's own copy of a text from a later edit of it, not bytes
// from another source: two 64-bit hashes with fixed seeds, several times
// cheaper than a cryptographic digest over a long push's transcripts.
QByteArray digestOf(QByteArrayView bytes)
{
    const std::array<size_t, 2> halves { qHashBits(bytes.data(), size_t(bytes.size()), 0x9e3779b97f4a7c15u),
        qHashBits(bytes.data(), size_t(bytes.size()), 0xc2b2ae3d27d4eb4fu) };
    return QByteArray(reinterpret_cast<const char*>(halves.data()), qsizetype(sizeof(halves)));
}

QByteArray digestOf(const QString& text)
{
    return digestOf(
        QByteArrayView(reinterpret_cast<const char*>(text.utf16()), text.size() * qsizetype(sizeof(char16_t))));
}

std::shared_ptr<LocalTranscription> transcriptionOf(const Note& note, const QUuid& recordingId)
{
    for (const auto& candidate : note.recordings()) {
        if (candidate->id() == recordingId)
            return candidate->transcription();
    }
    return nullptr;
}

// Calls `visit` with the transcriptions of each echoed recording that has
// them and the device's transcription of that recording (null without one).
template <class Visit>
void forEachEchoedRecording(std::optional<QList<SyncRecording>>& recordings, const Note* local, Visit visit)
{
    if (!recordings)
        return;
    for (SyncRecording& recording : *recordings) {
        if (recording.transcriptions)
            visit(*recording.transcriptions, local ? transcriptionOf(*local, recording.id) : nullptr);
    }
}

// The echoed recordings of a pushed note wait in the merged answer until the
// push ends, long after the note itself was let go. Its segments are kept in
// their stored form, and a text or segments the device holds the same are
// kept as a digest only (see `restoreEchoedRecordings`). Without a local note
// it touches no store object, so a pull's decoding thread writes the
// segments of a batch ahead with it.
void compactEchoedRecordings(std::optional<QList<SyncRecording>>& recordings, const Note* local)
{
    forEachEchoedRecording(recordings, local,
        [](QList<SyncTranscription>& transcriptions, const std::shared_ptr<LocalTranscription>& held) {
            for (SyncTranscription& transcription : transcriptions) {
                if (transcription.segments) {
                    if (auto stored = StoredSegments::write(*transcription.segments)) {
                        transcription.storedSegments = std::move(stored);
                        transcription.segments.reset();
                    }
                }
                if (!held)
                    continue;
                if (transcription.storedSegments) {
                    const auto own = held->segmentsData();
                    if (own && *own == *transcription.storedSegments) {
                        transcription.segmentsDigest = digestOf(QByteArrayView(*own));
                        transcription.storedSegments.reset();
                    }
                }
                if (transcription.text && *transcription.text == held->text()) {
                    transcription.textDigest = digestOf(held->text());
                    transcription.text.reset();
                }
                if (transcription.enhancedText && transcription.enhancedText == held->cleanedText())
                    transcription.enhancedText = held->cleanedText();
            }
        });
}

// Gives a compacted echo back the text and segments it names by digest,
// from the device's copy where that is still the same. Where the copy
// changed after its chunk was answered the echo no longer tells what the
// server holds of it: it goes without them and the device's copy stays; an
// echoed transcription whose local one is gone is dropped, as there is
// nothing to make it from.
void restoreEchoedRecordings(std::optional<QList<SyncRecording>>& recordings, const Note* local)
{
    forEachEchoedRecording(recordings, local,
        [](QList<SyncTranscription>& transcriptions, const std::shared_ptr<LocalTranscription>& held) {
            for (qsizetype i = transcriptions.size(); i-- > 0;) {
                SyncTranscription& transcription = transcriptions[i];
                if (!transcription.textDigest && !transcription.segmentsDigest)
                    continue;
                if (!held) {
                    transcriptions.removeAt(i);
                    continue;
                }
                if (transcription.textDigest && digestOf(held->text()) == *transcription.textDigest)
                    transcription.text = held->text();
                if (transcription.segmentsDigest) {
                    const auto own = held->segmentsData();
                    if (own && digestOf(QByteArrayView(*own)) == *transcription.segmentsDigest)
                        transcription.storedSegments = own;
                }
                transcription.textDigest.reset();
                transcription.segmentsDigest.reset();
            }
        });
}

// Marks the listed notes syncing in one statement a window of notes at a
// time (by stored row, or by id for a note not saved when listed), without
// loading them: a long push neither holds nor reads every note
// it pushes before it sends the first. Notes edited since they were listed
// are judged as they stand now; one no longer pending keeps its status. A
// round cut short leaves such marks in the store; the next one finds them
// and sends those notes again.
void markListedNotesSyncing(ModelContext& context, const std::vector<SyncChangeSets::PendingNote>& listed)
{
    constexpr size_t window = 500;
    // Local, failed or conflict, in a form the store cannot look up by its
    // status index: as a list of statuses, SQLite would walk the entries of
    // every pending note for each window instead of finding the window's
    // notes by id.
    const QString status = QStringLiteral("syncStatusRaw");
    const Predicate pending = !(Where(status) != toRaw(SyncStatus::local) && Where(status) != toRaw(SyncStatus::failed)
        && Where(status) != toRaw(SyncStatus::conflict));
    for (size_t from = 0; from < listed.size(); from += window) {
        const size_t to = std::min(listed.size(), from + window);
        std::vector<qint64> keys;
        std::vector<PredicateValue> ids;
        keys.reserve(to - from);
        for (size_t i = from; i < to; ++i) {
            if (listed[i].key)
                keys.push_back(listed[i].key);
            else
                ids.emplace_back(listed[i].id);
        }
        const size_t keyed = keys.size();
        Predicate these = Predicate::storedKeyIn(std::move(keys));
        if (!ids.empty())
            these = these || Where(QStringLiteral("id")).in(std::move(ids));
        qint64 marked = 0;
        saveCatchingException([&] {
            marked = context.updateAll<Note>(
                these && pending, QStringLiteral("syncStatusRaw"), toRaw(SyncStatus::syncing));
        });
        // Fewer than listed: some may no longer be pending, or not in their
        // rows by now; those are looked for by id.
        if (keyed > 0 && marked < qint64(to - from)) {
            std::vector<PredicateValue> all;
            all.reserve(to - from);
            for (size_t i = from; i < to; ++i)
                all.emplace_back(listed[i].id);
            saveCatchingException([&] {
                context.updateAll<Note>(Where(QStringLiteral("id")).in(std::move(all)) && pending,
                    QStringLiteral("syncStatusRaw"), toRaw(SyncStatus::syncing));
            });
        }
    }
}

// Decodes an answer's note changes a batch at a time, in order, on one
// thread of its own (so one heap arena, reused batch after batch), one
// batch ahead of the caller.
class AheadDecoder {
public:
    AheadDecoder(const SyncAnswerText& answer, qsizetype batch)
        : m_answer(answer)
        , m_batch(batch)
        , m_thread([this] { run(); })
    {
    }
    ~AheadDecoder()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    AheadDecoder(const AheadDecoder&) = delete;
    AheadDecoder& operator=(const AheadDecoder&) = delete;

    // The next batch; empty past the last.
    QList<SyncNoteChange> next()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_ready || m_failure || m_done; });
        if (m_failure)
            std::rethrow_exception(m_failure);
        if (!m_ready)
            return {};
        QList<SyncNoteChange> batch = std::move(*m_ready);
        m_ready.reset();
        m_changed.notify_all();
        return batch;
    }

private:
    void run()
    {
        try {
            for (qsizetype from = 0; from < m_answer.changeCount(); from += m_batch) {
                QList<SyncNoteChange> batch = m_answer.changes(from, from + m_batch);
                // Segments in the form the store keeps them: the same bytes the
                // apply would write, made on this thread.
                for (SyncNoteChange& change : batch)
                    compactEchoedRecordings(change.recordings, nullptr);
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [this] { return !m_ready || m_stopped; });
                if (m_stopped)
                    return;
                m_ready = std::move(batch);
                m_changed.notify_all();
            }
        } catch (...) {
            const std::lock_guard lock(m_mutex);
            m_failure = std::current_exception();
        }
        const std::lock_guard lock(m_mutex);
        m_done = true;
        m_changed.notify_all();
    }

    const SyncAnswerText& m_answer;
    const qsizetype m_batch;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<QList<SyncNoteChange>> m_ready;
    std::exception_ptr m_failure;
    bool m_done = false;
    bool m_stopped = false;
    std::thread m_thread; // last: starts once the rest is set up
};

// Where a failed round's error comes from, for the log and the remote
// record: one table for every error the round can meet.
struct ErrorFacts {
    QString typeName;
    std::optional<int> httpStatus;
    QString httpText;
    std::optional<int> urlErrorCode;
    QString domain;
    qint64 code = 0;
    std::optional<std::pair<QString, qint64>> underlying;
    // Only a failure of the store layer counts: an encoding or other
    // programming error must not start the store's back-off and self-heal.
    bool storeFailure = false;
};

ErrorFacts factsOf(const std::exception_ptr& error, const QString& category)
{
    ErrorFacts facts;
    try {
        std::rethrow_exception(error);
    } catch (const AuthClientError& auth) {
        facts.typeName = QStringLiteral("AuthClientError");
        facts.domain = QStringLiteral("corvane_core.AuthClientError");
        facts.code = int(auth.errorCase());
        if (auth.errorCase() == AuthClientError::Case::serverError) {
            facts.httpStatus = auth.statusCode();
            facts.httpText = auth.text();
        }
    } catch (const UrlError& url) {
        facts.typeName = QStringLiteral("UrlError");
        facts.domain = QStringLiteral("NSURLErrorDomain");
        facts.code = url.code();
        facts.urlErrorCode = url.code();
    } catch (const CaughtExceptionError& caught) {
        facts.typeName = QStringLiteral("CaughtExceptionError");
        facts.domain = caught.domain();
        facts.code = caught.code();
        const QVariantMap details = caught.userInfo().value(CaughtExceptionError::exceptionUserInfoKey).toMap();
        if (details.contains(PersistenceError::sqliteCodeKey))
            facts.underlying
                = { QStringLiteral("SQLite"), details.value(PersistenceError::sqliteCodeKey).toLongLong() };
        facts.storeFailure = true;
    } catch (const PersistenceError& persistence) {
        facts.typeName = QStringLiteral("PersistenceError");
        facts.domain = persistence.name();
        facts.code = persistence.sqliteCode();
        facts.storeFailure = true;
    } catch (const JSONEncodingError&) {
        facts.typeName = QStringLiteral("JSONEncodingError");
        facts.domain = QString::fromLatin1(JSONEncodingError::domain);
        facts.code = JSONEncodingError::code;
    } catch (const DecodingError& decoding) {
        facts.typeName = QStringLiteral("DecodingError");
        facts.domain = QStringLiteral("corvane_core.DecodingError");
        facts.code = int(decoding.kind());
    } catch (...) {
        // errorCategory falls back to the type's name for anything else.
        facts.typeName = category;
        facts.domain = QStringLiteral("corvane_core.") + category;
    }
    return facts;
}

// The file behind `context`, for the forensics of a failed save; none for a
// store in memory.
std::optional<QString> storeFilePath(const ModelContext& context)
{
    QString path = context.storePath();
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

} // namespace

QHash<QUuid, QDateTime> SyncClient::noteDatesByID(const QList<SyncNoteChangeRequest>& changes)
{
    return SyncAcknowledgement::pushSnapshot(changes);
}

QCoro::Task<int> SyncClient::performWorkspaceSync(QUuid workspaceId, ModelContext& context)
{
    QCoro::Task<int> round = performSync(context, SyncTarget::workspace(workspaceId));
    const int applied = co_await round;
    co_return applied;
}

int SyncClient::applyNoteChanges(
    const QList<SyncNoteChange>& changes, const QSet<QUuid>& skip, ModelContext& context, const KnownNote& knownNote)
{
    QList<SyncNoteChange> shared = changes;
    return applyNoteChanges(std::move(shared), skip, context, knownNote);
}

SyncNoteMerge::ApplyOptions SyncClient::applyOptions(const KnownNote& knownNote)
{
    SyncNoteMerge::ApplyOptions options;
    options.deletedRecordingIds = m_deletedRecordingIds;
    if (const auto recovered = m_defaults->array(recoveredNoteIdsKey)) {
        for (const QVariant& id : *recovered)
            options.recoveredNoteIds.insert(QUuid::fromString(id.toString()));
    }
    options.applying = [this](int applied, int total) { setSyncPhase(SyncPhase::applying(applied, total)); };
    options.clock = m_clock;
    options.knownNote = knownNote;
    options.pushedBodyLost = [defaults = m_defaults](const Note& note, const QString& serverBody) {
        return SyncPushedBodies(*defaults).lostTo(note, serverBody);
    };
    return options;
}

int SyncClient::applyNoteChanges(
    QList<SyncNoteChange>&& changes, const QSet<QUuid>& skip, ModelContext& context, const KnownNote& knownNote)
{
    return SyncNoteMerge::applyServerNoteChanges(std::move(changes), skip, context, applyOptions(knownNote));
}

QString SyncClient::pullSpillFolder(ModelContext& context)
{
    const auto path = storeFilePath(context);
    return path ? QFileInfo(*path).absolutePath() : QString();
}

namespace {

using GaveWay = std::function<void(const QList<QUuid>& noteIds, const QStringList& titles)>;

// The pulled note changes, a batch at a time, each batch saved in a
// transaction of its own. Notes whose own body gave way are told once the
// batch that changed them is stored, and then together.
int applyPulledBatches(const SyncAnswerText& answer, const QSet<QUuid>& skip, ModelContext& context, int& received,
    SyncNoteMerge::ApplyOptions options, const GaveWay& gaveWay = {})
{
    const qsizetype count = answer.changeCount();
    QList<QUuid> batchIds;
    QStringList batchTitles;
    QList<QUuid> storedIds;
    QStringList storedTitles;
    if (gaveWay)
        options.localBodyGaveWay = [&](const Note& note) {
            batchIds.append(note.id());
            batchTitles.append(note.title());
        };
    const auto tell = [&] {
        if (gaveWay && !storedIds.isEmpty())
            gaveWay(storedIds, storedTitles);
    };
    SyncNoteMerge::NoteChangeApplier applier(skip, context, std::move(options), int(count));
    // The next batch is decoded on a thread of its own while this one is
    // applied and saved here: reading the text is most of a pull's work.
    AheadDecoder decoder(answer, SyncClient::pullBatchSize);
    qsizetype from = 0;
    // At least one save, for the folders applied before.
    do {
        QList<SyncNoteChange> batch = decoder.next();
        from += SyncClient::pullBatchSize;
        received += int(batch.size());
        batchIds.clear();
        batchTitles.clear();
        applier.apply(std::move(batch));
        // A failed batch is undone alone; those saved before stay, and as
        // the watermark is stored only after the last, the next round pulls
        // everything again over them.
        try {
            saveCatchingException(context);
        } catch (...) {
            tell();
            throw;
        }
        storedIds.append(batchIds);
        storedTitles.append(batchTitles);
        applier.letGo();
    } while (from < count);
    tell();
    return applier.applied();
}

// The listed notes with unsent edits that the server already holds a copy
// of (not new, not a deletion on its way).
QSet<QUuid> pendingNotesOnServer(ModelContext& context, const SyncChangeSets::PendingNotes& pending)
{
    QSet<QUuid> listed;
    for (const auto& note : pending.notes)
        listed.insert(note.id);
    QSet<QUuid> found;
    if (listed.isEmpty())
        return found;
    FetchDescriptor<Note> descriptor;
    descriptor.predicate = SyncQueries::pendingNotePredicate() && Where(QStringLiteral("serverId")).isNotNull()
        && Where(QStringLiteral("deletedAt")).isNull();
    try {
        context.visitProperties(
            descriptor, { QStringLiteral("id") },
            [&](const ModelContext::PropertyRowView& row) {
                if (const auto id = row.value<QUuid>(0); id && listed.contains(*id))
                    found.insert(*id);
            },
            ModelContext::PageReads::copied);
    } catch (const PersistenceError& error) {
        qCWarning(Log::sync()).noquote() << "SyncClient: notes held by the server unavailable:" << error.reason();
    }
    return found;
}

// The bodies of the notes about to go out whose server copy this device's
// edit rests on, for a later pull to judge what became of them.
std::vector<SyncPushedBodies::Sent> bodiesSent(
    const std::vector<std::shared_ptr<Note>>& notes, const QSet<QUuid>& heldByServer, ModelContext& context)
{
    std::vector<SyncPushedBodies::Sent> sent;
    if (heldByServer.isEmpty())
        return sent;
    for (const auto& note : notes) {
        if (!heldByServer.contains(note->id()) || note->deletedAt())
            continue;
        if (auto one = SyncPushedBodies::sending(*note, context))
            sent.push_back(std::move(*one));
    }
    return sent;
}

// Of those, the ones the server took as sent: marked synced by its answer
// and not edited since.
void keepBodiesTaken(UserDefaults& defaults, const std::vector<SyncPushedBodies::Sent>& sent,
    const SyncAcknowledgement::PushedNotes& pushed)
{
    std::vector<SyncPushedBodies::Sent> taken;
    for (const auto& one : sent) {
        const auto note = pushed.find(one.id);
        if (note && note->syncStatus() == SyncStatus::synced && SyncPushedBodies::holds(*note, one))
            taken.push_back(one);
    }
    SyncPushedBodies(defaults).taken(taken);
}

// Notes whose own body gave way while an answer was applied, told once the
// round's save stored it.
struct GaveWayList {
    QList<QUuid> ids;
    QStringList titles;
    std::function<void(const Note&)> collector()
    {
        return [this](const Note& note) {
            ids.append(note.id());
            titles.append(note.title());
        };
    }
};

} // namespace

int SyncClient::applyPulledNoteChanges(
    const SyncAnswerText& answer, const QSet<QUuid>& skip, ModelContext& context, int& received)
{
    return applyPulledBatches(answer, skip, context, received, applyOptions());
}

QCoro::Task<SyncClient::PullApplied> SyncClient::pullAndApply(ModelContext& context, SyncTarget target,
    QSet<QUuid> pendingNoteIds, QSet<QUuid> pendingFolderIds, ChangeJournal* waiting)
{
    QCoro::Task<SyncAnswerText> pulling = sendPullRequest(target, pullSpillFolder(context));
    std::optional<SyncAnswerText> answer;
    {
        const ChangeJournal::Pause paused(waiting);
        answer = co_await pulling;
    }
    PullApplied pulled;
    pulled.folders = int(answer->head().folderChanges.size());
    const QDateTime pulledAt = answer->head().syncTimestamp;
    SyncFolderMerge::applyServerFolderChanges(answer->head().folderChanges, pendingFolderIds, context);
    // Decoded, applied and saved a batch at a time: the pull holds one
    // batch of notes, not the library.
    pulled.applied = applyPulledBatches(*answer, pendingNoteIds, context, pulled.received, applyOptions(),
        [this](
            const QList<QUuid>& ids, const QStringList& titles) { SyncEditNotices::shared().tell(this, ids, titles); });
    answer.reset();
    // The decoding, the network's and the store's threads are done with the
    // library's text; what their heaps still hold of it goes back.
    FreedMemory::releaseInBackground("a full pull");
    setLastSyncTimestamp(pulledAt, target);
    // Recovered notes wait for one full pull only: what the device edits
    // later goes out as usual.
    setRecoveredNoteIds(*m_defaults, {});
    co_return pulled;
}

QCoro::Task<int> SyncClient::performSync(ModelContext& context, SyncTarget target, CancellationToken cancellation)
{
    if (m_isDisabled) {
        qCDebug(Log::sync(), "SyncClient: sync skipped (disabled)");
        co_return 0;
    }
    if (!tryAcquireSyncLock()) {
        qCInfo(Log::sync(), "SyncClient: sync already in progress, skipping");
        co_return 0;
    }
    // From here every way out ends the activity once.
    struct EndActivity {
        QPointer<SyncClient> client;
        ~EndActivity()
        {
            if (client) {
                client->endSyncActivity();
                // A pull outside a round must not inherit a stopped token.
                client->m_roundCancellation = CancellationToken();
                client->m_roundJournal = nullptr;
            }
        }
    } const endActivity { this };
    m_roundCancellation = cancellation;

    if (!currentAccessToken()) {
        const bool keychainToken
            = KeychainHelper::loadAuthTokens(KeychainHelper::accessTokenAccount, KeychainHelper::refreshTokenAccount)
                  .access.has_value();
        qCCritical(Log::sync(),
            "SyncClient: not authenticated, skipping sync (hasProvider=%s, authClientToken=%s, baseURL=%s)",
            boolCString(bool(m_accessTokenProvider)), boolCString(keychainToken), qUtf8Printable(baseURL()));
        setStatus(SyncClientStatus::offline());
        co_return 0;
    }
    if (m_localPersistBackoffUntil) {
        const qint64 leftMs = m_clock->now().msecsTo(*m_localPersistBackoffUntil);
        if (leftMs > 0) {
            qCInfo(Log::sync(),
                "SyncClient: %s sync held — local-persistence backoff (%llds left, %ld consecutive store failures)",
                qUtf8Printable(target.logLabel()), static_cast<long long>(leftMs / 1000),
                long(m_consecutiveLocalPersistFailures));
            co_return 0;
        }
    }

    setIsSyncing(true);
    setStatus(SyncClientStatus::syncing());
    // What the round changes is kept apart from what the editor and others
    // stage in the same context meanwhile, so a failed save takes back the
    // round's changes only.
    std::optional<ChangeJournal> journal;
    if (!ChangeJournal::of(context))
        journal.emplace(context);
    m_roundJournal = journal ? &*journal : nullptr;
    std::exception_ptr failure;
    try {
        QCoro::Task<int> round = runRound(context, target);
        const int applied = co_await round;
        noteRoundOutcome(target, nullptr);
        co_return applied;
    } catch (...) {
        failure = std::current_exception();
    }
    noteRoundOutcome(target, failure);
    handleRoundFailure(failure, context, target, m_roundJournal);
    co_return 0;
}

QCoro::Task<int> SyncClient::runRound(ModelContext& context, SyncTarget target)
{
    // No other round runs, so a syncing mark in the store was left by one
    // that never finished: another save wrote the mark while the request was
    // out, and the app quit or the round was cancelled before the answer.
    // Such a note may hold an edit the server never got; it goes out again.
    if (const int stranded = markPendingChangesFailed(context))
        qCInfo(Log::sync(), "SyncClient: %ld notes and folders left syncing by an unfinished round are pending again",
            long(stranded));
    SyncRecordings::backfillServerIds(context);
    const auto watermark = lastSyncTimestampForTarget(target);
    const TargetMembership belongs = membership(target);
    const QString label = target.logLabel();

    // Only the pending notes' rows are listed here; the notes load when they
    // are marked, and their requests are made when they go out, so a large
    // push never holds the change sets of all of them.
    SyncChangeSets::PendingNotes pending = SyncChangeSets::pendingNotes(context, belongs);
    QList<SyncFolderChangeRequest> folders = SyncChangeSets::pendingFolderChangeRequests(context, belongs);
    int pulledNotes = 0;
    int pulledFolders = 0;
    int appliedByPull = 0;

    // Unsent edits of notes the server holds may rest on a copy that another
    // device has changed since: pushed as they are, the server would hold
    // this device's older text over the other's lines until the later edit
    // won again. What the server holds now is pulled and merged first.
    const QSet<QUuid> onServer = watermark ? pendingNotesOnServer(context, pending) : QSet<QUuid>();
    // Those whose body the pull's merge replaced by the server's send the
    // other device's text, not one of this device's.
    QSet<QUuid> heldByServer = onServer;
    if (!watermark || !onServer.isEmpty()) {
        QSet<QUuid> pendingNoteIds;
        pendingNoteIds.reserve(qsizetype(pending.notes.size()));
        for (const auto& note : pending.notes)
            pendingNoteIds.insert(note.id);
        const QSet<QUuid> pendingFolderIds = idSet(folders);
        if (!watermark) {
            if (!pendingNoteIds.isEmpty() || !pendingFolderIds.isEmpty())
                qCInfo(Log::sync(),
                    "SyncClient: initial %s sync has local changes; pulling server state before pushing",
                    qUtf8Printable(label));
            QCoro::Task<PullApplied> pulling
                = pullAndApply(context, target, std::move(pendingNoteIds), pendingFolderIds, m_roundJournal);
            const PullApplied pulled = co_await pulling;
            pulledFolders = pulled.folders;
            pulledNotes = pulled.received;
            appliedByPull = pulled.applied;
        } else {
            QCoro::Task<SyncAnswerText> pulling = sendPullRequest(target, pullSpillFolder(context));
            std::optional<SyncAnswerText> answer;
            {
                const ChangeJournal::Pause paused(m_roundJournal);
                answer = co_await pulling;
            }
            pulledFolders = int(answer->head().folderChanges.size());
            const QDateTime pulledAt = answer->head().syncTimestamp;
            SyncFolderMerge::applyServerFolderChanges(answer->head().folderChanges, pendingFolderIds, context);
            SyncNoteMerge::ApplyOptions options = applyOptions();
            options.mergedBeforePush = onServer;
            appliedByPull = applyPulledBatches(*answer, pendingNoteIds, context, pulledNotes, std::move(options),
                [this, &heldByServer](const QList<QUuid>& ids, const QStringList& titles) {
                    for (const QUuid& id : ids)
                        heldByServer.remove(id);
                    SyncEditNotices::shared().tell(this, ids, titles);
                });
            answer.reset();
            setLastSyncTimestamp(pulledAt, target);
        }

        pending = SyncChangeSets::pendingNotes(context, belongs);
        folders = SyncChangeSets::pendingFolderChangeRequests(context, belongs);
        if (pending.notes.empty() && folders.isEmpty()) {
            setStatus(SyncClientStatus::success(m_clock->now()));
            resetLocalPersistFailureState();
            refreshPendingChangesCount(context);
            qCInfo(Log::sync(),
                "SyncClient: %s sync complete — sent 0 notes + 0 folders, received %ld notes + %ld folders, "
                "conflicts: 0",
                qUtf8Printable(label), long(pulledNotes), long(pulledFolders));
            AnalyticsService::shared().track(SyncEvents::Completed(0, pulledNotes, 0, pulledFolders));
            co_return appliedByPull;
        }
    }

    const int noteCount = int(pending.notes.size());
    const bool chunkedPush = noteCount > chunkThreshold;
    QList<QUuid> noteIds;
    noteIds.reserve(noteCount);
    QHash<QUuid, QDateTime> listedDates;
    listedDates.reserve(noteCount);
    // The stored rows of a chunked push's notes, where its answer reads them again.
    QHash<QUuid, qint64> listedKeys;
    if (chunkedPush)
        listedKeys.reserve(noteCount);
    for (const auto& note : pending.notes) {
        noteIds.append(note.id);
        if (!listedDates.contains(note.id))
            listedDates.insert(note.id, note.updatedAt);
        if (chunkedPush && note.key)
            listedKeys.insert(note.id, note.key);
    }
    const QSet<QUuid> liveFolderIds = std::move(pending.liveFolderIds);
    std::vector<SyncChangeSets::PendingNote> listed = std::move(pending.notes);
    pending = {};
    // A single request is made now, as the notes stand when listed; a
    // chunked push loads each chunk's notes when it goes out.
    std::vector<std::shared_ptr<Note>> notes;
    QList<SyncNoteChangeRequest> requests;
    std::vector<SyncPushedBodies::Sent> sentBodies;
    if (!chunkedPush) {
        notes = SyncChangeSets::pendingNoteObjects(context, listed);
        requests = SyncChangeSets::makeNoteChangeRequests(notes, liveFolderIds, m_deletedRecordingIds);
        sentBodies = bodiesSent(notes, heldByServer, context);
    }
    qCInfo(Log::sync(), "SyncClient: syncing %ld notes, %ld folders for %s...", long(noteCount), long(folders.size()),
        qUtf8Printable(label));
    const QList<QUuid> folderIds = idsOf(folders);
    const SyncAcknowledgement::PushedNotes pushed(notes, context);
    if (chunkedPush)
        markListedNotesSyncing(context, listed);
    else
        pushed.markSyncing();
    SyncAcknowledgement::markPushedFoldersSynced(folderIds, SyncStatus::syncing, context);

    SyncResponse answer;
    QList<QUuid> noteDeletions;
    std::optional<ModelContext::UnmappedRun> unmapped;
    if (chunkedPush)
        unmapped.emplace(context);
    if (chunkedPush) {
        qCInfo(Log::sync(), "SyncClient: Using chunked %s sync for %ld notes (%ld per chunk)", qUtf8Printable(label),
            long(noteCount), long(chunkSize));
        QCoro::Task<SyncResponse> pushing
            = pushInChunks(listed, liveFolderIds, folders, target, context, listedDates, &noteDeletions, heldByServer);
        answer = co_await pushing;
    } else {
        noteDeletions = idsOf(SyncAcknowledgement::deletionRequests(requests));
        listedDates = noteDatesByID(requests);
        QCoro::Task<SyncResponse> pushing = sendSyncRequest(std::move(requests), folders, target);
        const ChangeJournal::Pause waiting(m_roundJournal);
        answer = co_await pushing;
        // As for a chunk: another program's edit while the request was out
        // is seen before the answer marks the pushed notes synced.
        saveCatchingException([&context] { context.refreshFromStore(); });
    }
    // What is left of the pushed notes of a single request is held by
    // `pushed`, and only as long as they are pending in the context.
    notes = {};
    listed = {};

    const QSet<QUuid> pushedNoteIds(noteIds.cbegin(), noteIds.cend());
    // Read before the apply, which lets go of each change once applied: the
    // echoes of a large push are not held through the save.
    const int receivedByPush = int(answer.changes.size());
    std::optional<QUuid> scope = answer.scopeWorkspaceId;
    if (!scope) {
        for (const SyncNoteChange& change : answer.changes) {
            if (change.workspaceId) {
                scope = change.workspaceId;
                break;
            }
        }
    }
    GaveWayList gaveWay;
    int appliedByPush = 0;
    if (chunkedPush) {
        appliedByPush = applyChunkedPushAnswer(
            std::move(answer.changes), pushedNoteIds, listedKeys, context, gaveWay.collector());
    } else {
        SyncNoteMerge::ApplyOptions options = applyOptions([&pushed](const QUuid& id) { return pushed.find(id); });
        options.localBodyGaveWay = gaveWay.collector();
        appliedByPush
            = SyncNoteMerge::applyServerNoteChanges(std::move(answer.changes), pushedNoteIds, context, options);
    }
    answer.changes = {};
    SyncFolderMerge::applyServerFolderChanges(answer.folderChanges, idSet(folders), context);

    if (target.isPersonal()) {
        if (scope && scope != personalDefaultWorkspaceId()) {
            setPersonalDefaultWorkspaceId(scope);
            qCInfo(Log::sync(), "SyncClient: personal default workspace is %s", qUtf8Printable(uuidString(*scope)));
        }
    }

    // The notes of a single request are in `pushed`, so the notes still
    // syncing are found there rather than by a fetch over the store; those of
    // a chunked push were marked as their chunks were answered, and any
    // still syncing are found by the status's index.
    if (chunkedPush)
        SyncAcknowledgement::markPushedNotesSynced(noteIds, SyncStatus::synced, context, listedDates);
    else
        pushed.markSynced(noteIds, listedDates);
    keepBodiesTaken(*m_defaults, sentBodies, pushed);
    SyncAcknowledgement::markPushedFoldersSynced(folderIds, SyncStatus::synced, context);
    const int purged = SyncAcknowledgement::purgeAcknowledgedNoteDeletions(noteDeletions, context);
    SyncAcknowledgement::purgeAcknowledgedFolderDeletions(
        idsOf(SyncAcknowledgement::folderDeletionRequests(folders)), context);
    if (chunkedPush)
        saveUnmapped(context);
    else
        saveCatchingException(context);
    if (purged > 0 && !context.hasChanges())
        Q_EMIT notesPurged();
    setLastSyncTimestamp(answer.syncTimestamp, target);
    SyncEditNotices::shared().tell(this, gaveWay.ids, gaveWay.titles);

    setStatus(SyncClientStatus::success(m_clock->now()));
    resetLocalPersistFailureState();
    refreshPendingChangesCount(context);
    if (answer.scopeWorkspaceId && m_countReconciler)
        m_countReconciler(answer.totalNotes, *answer.scopeWorkspaceId, context, target);

    const int receivedNotes = pulledNotes + receivedByPush;
    const int receivedFolders = pulledFolders + int(answer.folderChanges.size());
    qCInfo(Log::sync(),
        "SyncClient: %s sync complete — sent %ld notes + %ld folders, received %ld notes + %ld folders, conflicts: "
        "%lld",
        qUtf8Printable(label), long(noteCount), long(folders.size()), long(receivedNotes), long(receivedFolders),
        static_cast<long long>(answer.conflictsResolved));
    AnalyticsService::shared().track(
        SyncEvents::Completed(noteCount, receivedNotes, int(folders.size()), receivedFolders));
    co_return appliedByPull + appliedByPush;
}

QCoro::Task<SyncResponse> SyncClient::pushInChunks(const std::vector<SyncChangeSets::PendingNote>& listed,
    const QSet<QUuid>& liveFolderIds, QList<SyncFolderChangeRequest> folderChanges, SyncTarget target,
    ModelContext& context, const QHash<QUuid, QDateTime>& listedDates, QList<QUuid>* sentDeletions,
    QSet<QUuid> heldByServer)
{
    const int total = int(listed.size());
    const int count = (total + int(chunkSize) - 1) / int(chunkSize);
    std::optional<QDateTime> watermark = lastSyncTimestampForTarget(target);
    SyncResponse merged;
    // About one echo a pushed note: grown as it comes, the list would be
    // copied whole again and again, twice its size at each step.
    merged.changes.reserve(total);

    for (int k = 1; k <= count; ++k) {
        // Loaded now and let go once the answer is saved: the push holds one
        // chunk's notes and requests. A note removed since it was listed is
        // not sent.
        const auto from = listed.begin() + std::ptrdiff_t(k - 1) * chunkSize;
        const auto to = listed.begin() + std::min<std::ptrdiff_t>(std::ptrdiff_t(k) * chunkSize, total);
        std::vector<std::shared_ptr<Note>> notes
            = SyncChangeSets::pendingNoteObjects(context, std::vector<SyncChangeSets::PendingNote>(from, to));
        const SyncAcknowledgement::PushedNotes pushed(notes, context);
        QList<SyncNoteChangeRequest> chunk
            = SyncChangeSets::makeNoteChangeRequests(notes, liveFolderIds, m_deletedRecordingIds);
        const std::vector<SyncPushedBodies::Sent> sentBodies = bodiesSent(notes, heldByServer, context);
        const QList<QUuid> chunkIds = idsOf(chunk);
        if (sentDeletions) {
            for (const SyncNoteChangeRequest& request : chunk) {
                if (request.isDeleted)
                    sentDeletions->append(request.id);
            }
        }
        setSyncProgress(SyncProgress { count, k - 1, total, (k - 1) * int(chunkSize) });
        qCInfo(Log::sync(), "SyncClient: Syncing chunk %ld/%ld (%ld notes)", long(k), long(count), long(chunk.size()));
        QCoro::Task<SyncResponse> sending = postSyncChunk(
            watermark, std::move(chunk), k == 1 ? folderChanges : QList<SyncFolderChangeRequest> {}, target);
        SyncResponse answer;
        {
            const ChangeJournal::Pause waiting(m_roundJournal);
            answer = co_await sending;
        }
        for (SyncNoteChange& change : answer.changes) {
            const auto pushedNote = pushed.find(change.id);
            if (!pushedNote) {
                merged.changes.append(std::move(change));
                continue;
            }
            // The round skips a note it pushed but for its recordings, and
            // looks at its workspace: the rest of the server's copy would
            // only wait for nothing until the push ends.
            SyncNoteChange skipped;
            skipped.id = change.id;
            skipped.workspaceId = change.workspaceId;
            skipped.recordings = std::move(change.recordings);
            compactEchoedRecordings(skipped.recordings, pushedNote.get());
            merged.changes.append(std::move(skipped));
        }
        merged.folderChanges.append(answer.folderChanges);
        watermark = answer.syncTimestamp;
        merged.conflictsResolved += answer.conflictsResolved;
        // Another program's edit of a note while its chunk was out (corvane-mcp
        // writes to the same file) is only seen once looked for: marked from
        // the copy loaded before the send, the note would be stored synced
        // over that edit, which then never went out.
        saveCatchingException([&context] { context.refreshFromStore(); });
        pushed.markSynced(chunkIds, listedDates);
        keepBodiesTaken(*m_defaults, sentBodies, pushed);
        // What the server took is stored at once: a push cut short after
        // this (a failed chunk, a kill) leaves these notes synced, and the
        // context need not hold them until the push ends.
        saveUnmapped(context);
        notes = {};
        if (k < count) {
            QCoro::Task<> pausing = cancellableSleep(*m_clock, kChunkPauseMs, m_roundCancellation);
            const ChangeJournal::Pause waiting(m_roundJournal);
            co_await pausing;
        }
    }

    setSyncProgress(SyncProgress { count, count, total, total });
    clearProgressAfterDelay();
    merged.syncTimestamp = watermark.value_or(m_clock->now());
    co_return merged;
}

int SyncClient::applyChunkedPushAnswer(QList<SyncNoteChange>&& changes, const QSet<QUuid>& pushedNoteIds,
    const QHash<QUuid, qint64>& pushedKeys, ModelContext& context,
    const std::function<void(const Note& note)>& localBodyGaveWay)
{
    const qsizetype count = changes.size();
    // The pushed notes the batch names, read together; a batch lets go of them.
    QHash<QUuid, std::shared_ptr<Note>> batchNotes;
    SyncNoteMerge::ApplyOptions options = applyOptions([&batchNotes](const QUuid& id) { return batchNotes.value(id); });
    options.localBodyGaveWay = localBodyGaveWay;
    SyncNoteMerge::NoteChangeApplier applier(pushedNoteIds, context, std::move(options), int(count));
    for (qsizetype from = 0; from < count; from += pullBatchSize) {
        const qsizetype to = std::min(count, from + qsizetype(pullBatchSize));
        QList<SyncNoteChange> batch;
        batch.reserve(to - from);
        // Per change, once: each look-up in the push's tables of every
        // pushed note is a cache miss in a large one.
        std::vector<bool> pushedChange;
        pushedChange.reserve(size_t(to - from));
        std::vector<ListedNoteRow> pushedRows;
        for (qsizetype i = from; i < to; ++i) {
            const bool pushed = pushedNoteIds.contains(changes[i].id);
            if (pushed)
                pushedRows.push_back({ changes[i].id, pushedKeys.value(changes[i].id) });
            pushedChange.push_back(pushed);
            batch.append(std::move(changes[i]));
        }
        // Copied pages: mapped, every pushed note's pages would stay resident.
        batchNotes = fetchListedNotes(pushedRows, context, ModelContext::PageReads::copied);
        for (qsizetype i = 0; i < batch.size(); ++i) {
            if (pushedChange[size_t(i)])
                restoreEchoedRecordings(batch[i].recordings, batchNotes.value(batch[i].id).get());
        }
        applier.apply(std::move(batch));
        batchNotes.clear();
        // As a large pull: each batch is saved in a transaction of its own,
        // but the last, which the round saves with what completes the push.
        // A failed save keeps the watermark, and the next round pulls these
        // notes again.
        if (to < count) {
            saveUnmapped(context);
            applier.letGo();
        }
    }
    changes = {};
    return applier.applied();
}

namespace {

// Notes and folders of the personal space, by their workspace column.
Predicate personalRows(const std::optional<QUuid>& personalDefault)
{
    const QString workspaceKey = QStringLiteral("workspaceId");
    Predicate personal = Where(workspaceKey).isNull();
    if (personalDefault)
        personal = personal || Where(workspaceKey) == *personalDefault;
    return personal;
}

} // namespace

void SyncClient::refreshPendingChangesCount(ModelContext& context)
{
    // Outside a round a syncing note is one an unfinished round left behind:
    // it waits to be pushed like a failed one.
    FetchDescriptor<Note> descriptor;
    descriptor.predicate
        = SyncQueries::unsyncedNotePredicate(!isSyncLockHeld()) && personalRows(personalDefaultWorkspaceId());
    qint64 count = 0;
    try {
        count = context.fetchCount(descriptor);
    } catch (const PersistenceError& error) {
        qCWarning(Log::sync()).noquote() << "SyncClient: pending count unavailable:" << error.reason();
        setPendingChangesCount(0);
        return;
    }
    if (count > kImplausiblePendingCount) {
        // Reported as a possible store fault, but published as it is: hiding a
        // real backlog would stop scheduling from pushing it.
        qCCritical(Log::sync(), "SyncClient: anomalous pending fetchCount=%lld", static_cast<long long>(count));
        RemoteLogger::shared().error(QStringLiteral("Local store reported an anomalous pending change count"),
            RemoteLogger::Category::sync,
            { { QStringLiteral("raw_count"), QString::number(count) },
                { QStringLiteral("previous_count"), QString::number(m_pendingChangesCount) } });
    }
    setPendingChangesCount(int(std::min<qint64>(count, std::numeric_limits<int>::max())));
}

bool SyncClient::hasPersonalWorkWaiting(ModelContext& context)
{
    refreshPendingChangesCount(context);
    if (m_pendingChangesCount > 0)
        return true;
    FetchDescriptor<NoteFolder> folders;
    folders.predicate = SyncQueries::pendingFolderPredicate() && personalRows(personalDefaultWorkspaceId());
    try {
        return context.fetchCount(folders) > 0;
    } catch (const PersistenceError& error) {
        qCWarning(Log::sync()).noquote() << "SyncClient: pending folders unavailable:" << error.reason();
        return false;
    }
}

QList<QUuid> SyncClient::pendingWorkspaceIds(ModelContext& context) const
{
    const auto personalDefault = personalDefaultWorkspaceId();
    FetchDescriptor<Note> descriptor;
    // Counted as the personal count is: a syncing mark outside a round was
    // left by one that never finished.
    descriptor.predicate
        = SyncQueries::unsyncedNotePredicate(!isSyncLockHeld()) && Where(QStringLiteral("workspaceId")).isNotNull();
    QSet<QUuid> ids;
    try {
        context.visitProperties(
            descriptor, { QStringLiteral("workspaceId") },
            [&](const ModelContext::PropertyRowView& row) {
                if (const auto id = row.value<QUuid>(0); id && id != personalDefault)
                    ids.insert(*id);
            },
            ModelContext::PageReads::copied);
    } catch (const PersistenceError& error) {
        qCWarning(Log::sync()).noquote() << "SyncClient: pending workspaces unavailable:" << error.reason();
        return {};
    }
    return ids.values();
}

void SyncClient::handleRoundFailure(
    std::exception_ptr error, ModelContext& context, const SyncTarget& target, ChangeJournal* journal)
{
    const auto endSilently = [&] {
        markPendingChangesFailed(context);
        if (m_status.kind() == SyncClientStatus::Kind::syncing)
            setStatus(SyncClientStatus::idle());
    };
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        qCInfo(Log::sync(), "SyncClient: Sync cancelled (superseded by newer sync request)");
        endSilently();
        throw CancellationError();
    } catch (const UrlError& url) {
        if (url.code() == UrlError::cancelled) {
            qCInfo(Log::sync(), "SyncClient: Sync cancelled (URLSession: %ld)", long(url.code()));
            endSilently();
            throw;
        }
    } catch (const SyncDecodeError& decode) {
        ResponseDiagnostics::Summary summary = describeResponseBody(decode.responseBody());
        summary.byteCount = decode.responseByteCount();
        qCCritical(Log::sync(), "SyncClient: Sync decode error: %s | response: %s",
            qUtf8Printable(decode.underlying().description()), qUtf8Printable(summary.text()));
        RemoteLogger::shared().error(QStringLiteral("Sync decode failed"), RemoteLogger::Category::sync,
            { { QStringLiteral("error_type"), QStringLiteral("DecodingError") },
                { QStringLiteral("error_message"), decode.underlying().localizedDescription() },
                { QStringLiteral("decoding_context"), describeDecodingError(decode.underlying()) },
                { QStringLiteral("response_bytes"), QString::number(summary.byteCount) },
                { QStringLiteral("response_encoding"), summary.encoding },
                { QStringLiteral("response_shape"), summary.shape } });
        setStatus(SyncClientStatus::error(QStringLiteral("Failed to read sync data from server")));
        markPendingChangesFailed(context);
        throw decode.underlying();
    } catch (...) {
    }

    // Counted as the store now stands, with what this round held as syncing
    // pending again: the outage retry and the log read it.
    markPendingChangesFailed(context);
    refreshPendingChangesCount(context);
    const QString category = errorCategory(error);
    const ErrorFacts facts = factsOf(error, category);
    const QString message
        = facts.httpStatus ? QStringLiteral("HTTP %1").arg(*facts.httpStatus) : localizedDescription(error);
    std::optional<LocalPersistRecoveryDecision> decision;
    if (facts.storeFailure) {
        m_isStoreDegraded = true;
        const int failures = ++m_consecutiveLocalPersistFailures;
        if (const qint64 delay = localPersistBackoffDelay(failures); delay > 0)
            m_localPersistBackoffUntil = m_clock->now().addSecs(delay);
        decision
            = localPersistRecoveryDecision(failures, bool(m_onPersistentStoreFailure), m_localPersistRecoveryAttempted);
    }
    const QString httpText = facts.httpStatus ? QString::number(*facts.httpStatus) : QStringLiteral("none");
    const QString urlText = facts.urlErrorCode ? QString::number(*facts.urlErrorCode) : QStringLiteral("none");
    qCCritical(Log::sync(), "SyncClient: Sync failed [%s]: %s (type=%s, http=%s, urlError=%s, pending=%ld, network=%s)",
        qUtf8Printable(category), qUtf8Printable(message), qUtf8Printable(facts.typeName), qUtf8Printable(httpText),
        qUtf8Printable(urlText), long(m_pendingChangesCount), boolCString(m_isNetworkAvailable));

    RemoteLogger::Metadata metadata {
        { QStringLiteral("error_type"), facts.httpStatus ? QStringLiteral("http_") + httpText : facts.typeName },
        { QStringLiteral("error_reason"), category },
        { QStringLiteral("error_domain"), facts.domain },
        { QStringLiteral("error_code"), QString::number(facts.code) },
        { QStringLiteral("event_type"),
            facts.storeFailure ? QStringLiteral("sync_local_persist_error") : QStringLiteral("sync_error") },
        { QStringLiteral("is_local_persist"), QString::fromLatin1(boolCString(facts.storeFailure)) },
        { QStringLiteral("http_status"), httpText },
        { QStringLiteral("url_error_code"), urlText },
        { QStringLiteral("error_message"), message },
        { QStringLiteral("pending_count"), QString::number(m_pendingChangesCount) },
        { QStringLiteral("network_available"), QString::fromLatin1(boolCString(m_isNetworkAvailable)) },
        { QStringLiteral("had_previous_sync"),
            QString::fromLatin1(boolCString(lastSyncTimestampForTarget(target).has_value())) },
        { QStringLiteral("sync_target"), target.logLabel() },
    };
    if (facts.underlying) {
        metadata.insert(QStringLiteral("underlying_error_domain"), facts.underlying->first);
        metadata.insert(QStringLiteral("underlying_error_code"), QString::number(facts.underlying->second));
    }
    if (facts.storeFailure) {
        const auto forensics = StoreForensics::capture(storeFilePath(context));
        for (auto it = forensics.cbegin(); it != forensics.cend(); ++it)
            metadata.insert(it.key(), it.value());
        const char* action = *decision == LocalPersistRecoveryDecision::attemptRecovery ? "attempt_recovery"
            : *decision == LocalPersistRecoveryDecision::surfaceMessage                 ? "surface_message"
                                                                                        : "backoff";
        metadata.insert(QStringLiteral("recovery_action"), QString::fromLatin1(action));
    }
    if (facts.httpStatus) {
        const ResponseDiagnostics::Summary summary = describeResponseBody(facts.httpText.toUtf8());
        metadata.insert(QStringLiteral("server_response_bytes"), QString::number(summary.byteCount));
        metadata.insert(QStringLiteral("server_response_encoding"), summary.encoding);
        metadata.insert(QStringLiteral("server_response_shape"), summary.shape);
    }
    RemoteLogger::shared().error(QStringLiteral("Sync failed: ") + category, RemoteLogger::Category::sync, metadata);

    if (facts.storeFailure) {
        // The round's own changes go; what others staged meanwhile stays for
        // their next save.
        if (journal)
            journal->undo();
        else
            context.rollback();
    }
    if (decision == LocalPersistRecoveryDecision::attemptRecovery) {
        m_localPersistRecoveryAttempted = true;
        qCCritical(Log::sync(), "SyncClient: persistent local-store failure — attempting self-heal (%ld consecutive)",
            long(m_consecutiveLocalPersistFailures));
        // A heal that was refused (a recording runs, relaunches did not
        // help) leaves the user with the message, not a recovery that never comes.
        if (m_onPersistentStoreFailure && m_onPersistentStoreFailure())
            setStatus(SyncClientStatus::error(localized("Local storage problem — recovering…")));
        else
            decision = LocalPersistRecoveryDecision::surfaceMessage;
    }
    if (decision == LocalPersistRecoveryDecision::surfaceMessage) {
        setStatus(SyncClientStatus::error(
            localized("Local storage problem — restart Corvane, or sign out and back in, to recover your notes.")));
    } else if (decision != LocalPersistRecoveryDecision::attemptRecovery) {
        setStatus(SyncClientStatus::error(localizedDescription(error)));
    }
    markPendingChangesFailed(context);
    refreshPendingChangesCount(context);
    std::rethrow_exception(error);
}

} // namespace corvane
