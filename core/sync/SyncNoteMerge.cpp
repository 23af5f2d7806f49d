#include "core/sync/SyncNoteMerge.h"

#include "core/model/Note.h"
#include "core/model/NoteHistoryStore.h"
#include "core/model/NoteRecording.h"
#include "core/sync/SyncAcknowledgement.h"
#include "core/sync/SyncClient.h"
#include "core/sync/SyncFolderMerge.h"
#include "core/sync/SyncRecordings.h"
#include "core/sync/SyncStoreQueries.h"
#include "core/telemetry/Log.h"
#include "core/telemetry/RemoteLogger.h"
#include "core/util/TextValues.h"
#include "core/util/UuidString.h"
#include "platform/persistence/PersistenceError.h"

#include <QHash>
#include <QLocale>

#include <algorithm>

namespace corvane::SyncNoteMerge {

namespace {

QString nfc(const QString& text) { return text.normalized(QString::NormalizationForm_C); }

QString nilOr(const std::optional<QString>& text) { return text.value_or(QStringLiteral("nil")); }
QString nilOr(const std::optional<QUuid>& id) { return id ? uuidString(*id) : QStringLiteral("nil"); }
bool localIsNewer(const Note& note, const SyncNoteChange& change) { return note.updatedAt() > change.modifiedAt; }

// A local status is read leniently: unknown text counts as local.
SyncStatus statusOf(const Note& note) { return fromRaw<SyncStatus>(note.syncStatusRaw()).value_or(SyncStatus::local); }

bool isServerDeletion(const SyncNoteChange& change) { return change.isDeleted.value_or(false) || change.deletedAt; }

QString secondsSince1970(const QDateTime& time)
{
    return QString::number(time.toMSecsSinceEpoch() / 1000.0, 'g', QLocale::FloatingPointShortest);
}

// A note-lifecycle diagnostic: what happened to a note that holds audio.
void reportNoteLifecycle(const QString& message, const QString& phase, const Note& note, qsizetype recordings,
    RemoteLogger::Metadata details)
{
    details.insert(QStringLiteral("event_type"), QStringLiteral("note_lifecycle_diag"));
    details.insert(QStringLiteral("phase"), phase);
    details.insert(QStringLiteral("note_id"), uuidString(note.id()));
    details.insert(QStringLiteral("recordings"), QString::number(recordings));
    RemoteLogger::shared().warning(message, RemoteLogger::Category::sync, details);
}

bool isBase64Alphabet(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' || u == '/';
}

// Whether the note holds exactly this text already; an absent one is not
// an empty one.
bool holdsText(const Note& note, int property, const QString& text)
{
    const QString* held = std::get_if<QString>(&note.primitiveValue(property));
    return held && *held == text;
}

// The server's text or value, set only where it differs: a note that comes
// as it stands keeps its row, and its texts are not indexed for search anew.
void takeText(Note& note, int property, const QString& text, void (Note::*set)(const QString&))
{
    if (!holdsText(note, property, text))
        (note.*set)(text);
}
template <typename T>
void takeOptional(Note& note, std::optional<T> (Note::*get)() const, void (Note::*set)(const std::optional<T>&),
    const std::optional<T>& value)
{
    if ((note.*get)() != value)
        (note.*set)(value);
}

// A stored value written only where it differs, as a setter would store it:
// an answer that brings a note as it stands leaves the object unchanged, so
// the save has nothing of it to write.
template <typename Model> void takeStored(Model& model, int property, PersistentValue value)
{
    if (model.primitiveValue(property) != value)
        model.setPrimitiveValue(property, std::move(value));
}
template <typename T> PersistentValue stored(const std::optional<T>& value)
{
    return value ? PersistentValue(*value) : PersistentValue();
}

// Takes the server's body. The Markdown body, which the editor, the lists and
// the next push start from, mirrors it: left behind it would show, and later
// send back, the text the server's replaced. A note without one is read
// from its other bodies already. A body the device had is handed to `keep`
// first: the server's copy may have won over text typed here that no other
// store holds.
void takeServerBody(Note& note, const QString& body, const BodyKeeper& keep)
{
    const auto markdown = note.userNotesMarkdown();
    const QString& held = markdown ? *markdown : note.userNotes();
    const bool replaced = !sameText(note.userNotes(), body) || (markdown && !sameText(*markdown, body));
    if (replaced && keep && !held.trimmed().isEmpty())
        keep(note);
    takeText(note, Note::UserNotes, body, &Note::setUserNotes);
    if (markdown && *markdown != body)
        note.setUserNotesMarkdown(body);
}

} // namespace

bool MergeResult::keptLocalValues() const
{
    return keepLocalDeletion || std::any_of(labels.begin(), labels.end(), [](const QString& label) {
        return label.endsWith(QLatin1String("(local)")) || label == QLatin1String("tags(merged)");
    });
}

bool sameText(const QString& a, const QString& b) { return a == b || nfc(a) == nfc(b); }

QStringList tagUnion(const QStringList& a, const QStringList& b)
{
    QStringList all;
    all.reserve(a.size() + b.size());
    for (const QString& tag : a)
        all.append(nfc(tag));
    for (const QString& tag : b)
        all.append(nfc(tag));
    // UTF-16 order differs from code point order above the BMP.
    std::sort(all.begin(), all.end(), [](const QString& x, const QString& y) { return x.toUcs4() < y.toUcs4(); });
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
}

std::optional<QByteArray> decodeRTF(const std::optional<QString>& base64)
{
    if (!base64)
        return std::nullopt;
    const QString& text = *base64;
    if (text.size() % 4 != 0)
        return std::nullopt;
    qsizetype padding = 0;
    while (padding < 2 && padding < text.size() && text.at(text.size() - 1 - padding) == u'=')
        ++padding;
    for (qsizetype i = 0; i < text.size() - padding; ++i) {
        if (!isBase64Alphabet(text.at(i)))
            return std::nullopt;
    }
    auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

MergeResult mergeServerNoteChange(Note& note, const SyncNoteChange& change, const BodyKeeper& keep)
{
    const bool newer = localIsNewer(note, change);
    MergeResult result;
    result.diverged = note.deletedAt().has_value();
    if (note.deletedAt()) {
        const bool intent = note.deleteRequestedAt().has_value();
        result.keepLocalDeletion = intent && newer;
        if (result.keepLocalDeletion) {
            result.labels << QStringLiteral("deleted(local)");
        } else {
            SyncRecordings::clearSoftDeletion(note);
            result.labels << (intent ? QStringLiteral("deleted(server-resurrect)")
                                     : QStringLiteral("deleted(phantom-resurrect)"));
        }
    }
    // Local wins where it is newer; the server's otherwise.
    const auto decide = [&](const char* field) {
        result.diverged = true;
        result.labels << QStringLiteral("%1(%2)").arg(QLatin1String(field), QLatin1String(newer ? "local" : "server"));
        return !newer;
    };
    if (!sameText(note.title(), change.title) && decide("title"))
        note.setTitle(change.title);

    const QStringList united = tagUnion(note.tags(), change.tags);
    if (united != tagUnion(note.tags(), {}) || united != tagUnion(change.tags, {})) {
        note.setTags(united);
        result.labels << QStringLiteral("tags(merged)");
        result.diverged = true;
    }
    if (note.isFavorite() != change.isFavorite && decide("favorite"))
        note.setIsFavorite(change.isFavorite);
    if (note.folderId() != change.folderId && decide("folder"))
        note.setFolderId(change.folderId);

    // A body the device has is never replaced by the server's in a merge.
    const auto mergeBody = [&](const QString& local, const QString& server, const char* label) {
        if (sameText(local, server))
            return false;
        result.diverged = true;
        const bool takeServer = !newer && local.isEmpty();
        result.labels << QStringLiteral("%1(%2)").arg(
            QLatin1String(label), QLatin1String(takeServer ? "server" : "local"));
        return takeServer;
    };
    if (mergeBody(note.userNotes(), change.userNotes, "userNotes"))
        takeServerBody(note, change.userNotes, keep);
    if (mergeBody(note.transcriptionText(), change.transcriptionText, "transcription"))
        note.setTranscriptionText(change.transcriptionText);

    if (change.modifiedAt > note.updatedAt())
        note.setUpdatedAt(change.modifiedAt);
    return result;
}

MergeResult mergeEditOnChangedCopy(Note& note, const SyncNoteChange& change, const BodyKeeper& keep)
{
    // This device's edit is the later one: the usual merge keeps its body,
    // and the push sends it.
    if (localIsNewer(note, change))
        return mergeServerNoteChange(note, change, keep);
    // The other device's is: its body comes first (the history keeps this
    // device's note as it was, title included), then the merge finds the
    // bodies equal and takes the server's fields.
    const auto markdown = note.userNotesMarkdown();
    const bool differs
        = !sameText(note.userNotes(), change.userNotes) || (markdown && !sameText(*markdown, change.userNotes));
    const bool heldText = !(markdown ? *markdown : note.userNotes()).trimmed().isEmpty();
    if (differs) {
        takeServerBody(note, change.userNotes, keep);
        takeOptional(note, &Note::userNotesRTF, &Note::setUserNotesRTF, decodeRTF(change.userNotesRTF));
    }
    MergeResult result = mergeServerNoteChange(note, change, keep);
    if (differs) {
        result.diverged = true;
        result.labels << QStringLiteral("userNotes(server)");
        result.localBodyGaveWay = heldText;
    }
    return result;
}

void applyServerNoteChange(Note& note, const SyncNoteChange& change, const BodyKeeper& keep)
{
    if (note.deletedAt() && !note.deleteRequestedAt())
        SyncRecordings::clearSoftDeletion(note);
    const SyncStatus status = statusOf(note);
    const bool protectable = note.deletedAt() ? note.deleteRequestedAt().has_value()
                                              : (status == SyncStatus::syncing || status == SyncStatus::failed);
    if (protectable && localIsNewer(note, change)) {
        fillMissingNoteFieldsFromServer(note, change);
        reportKeptNewerLocalNote(note, change);
        note.setTags(tagUnion(note.tags(), change.tags));
        note.setSyncStatus(SyncStatus::local);
        note.setServerId(note.id());
        applyServerNoteScope(note, change);
        return;
    }
    // Kept before the title changes too: the version is the note as it was.
    takeServerBody(note, change.userNotes, keep);
    takeText(note, Note::Title, change.title, &Note::setTitle);
    takeOptional(note, &Note::userNotesRTF, &Note::setUserNotesRTF, decodeRTF(change.userNotesRTF));
    takeText(note, Note::TranscriptionText, change.transcriptionText, &Note::setTranscriptionText);
    takeOptional(
        note, &Note::transcriptionTextRTF, &Note::setTranscriptionTextRTF, decodeRTF(change.transcriptionTextRTF));
    takeStored(note, Note::FolderId, stored(change.folderId));
    takeStored(note, Note::IsFavorite, change.isFavorite);
    takeStored(note, Note::Tags, change.tags);
    takeOptional(note, &Note::summary, &Note::setSummary, change.summary);
    takeStored(note, Note::SummaryGeneratedAt, stored(change.summaryGeneratedAt));
    takeOptional(note, &Note::flashcards, &Note::setFlashcards, change.flashcards);
    takeStored(note, Note::FlashcardsGeneratedAt, stored(change.flashcardsGeneratedAt));
    takeStored(note, Note::YoutubeVideoId, stored(change.youtubeVideoID));
    takeStored(note, Note::ShareToken, stored(change.shareToken));
    takeStored(note, Note::UpdatedAt, change.modifiedAt);
    takeStored(note, Note::SyncStatusRaw, toRaw(SyncStatus::synced));
    takeStored(note, Note::ServerId, note.id());
    SyncRecordings::clearSoftDeletion(note);
    applyServerNoteScope(note, change);
}

void fillMissingNoteFieldsFromServer(Note& note, const SyncNoteChange& change)
{
    if (!note.summary() && change.summary) {
        note.setSummary(change.summary);
        note.setSummaryGeneratedAt(change.summaryGeneratedAt);
    }
    if (!note.flashcards() && change.flashcards) {
        note.setFlashcards(change.flashcards);
        note.setFlashcardsGeneratedAt(change.flashcardsGeneratedAt);
    }
    if (!note.youtubeVideoId())
        note.setYoutubeVideoId(change.youtubeVideoID);
    if (!note.shareToken())
        note.setShareToken(change.shareToken);
    if (!note.userNotesRTF())
        note.setUserNotesRTF(decodeRTF(change.userNotesRTF));
    if (!note.transcriptionTextRTF())
        note.setTranscriptionTextRTF(decodeRTF(change.transcriptionTextRTF));
}

void reportKeptNewerLocalNote(const Note& note, const SyncNoteChange& change)
{
    const qint64 lead = change.modifiedAt.msecsTo(note.updatedAt()) / 1000;
    qCCritical(Log::sync).noquote() << QStringLiteral(
        "SyncClient: kept newer local note %1 — local is %2s ahead of the server copy")
                                           .arg(uuidString(note.id()))
                                           .arg(lead);
    RemoteLogger::shared().warning(QStringLiteral("Sync kept newer local note"), RemoteLogger::Category::sync,
        { { QStringLiteral("event_type"), QStringLiteral("divergent_note_protected") },
            { QStringLiteral("local_ahead_seconds"), QString::number(lead) },
            { QStringLiteral("sync_status"), note.syncStatusRaw() },
            { QStringLiteral("had_local_delete"), boolText(note.deletedAt().has_value()) },
            { QStringLiteral("had_delete_intent"), boolText(note.deleteRequestedAt().has_value()) },
            { QStringLiteral("title_differs"), boolText(!sameText(note.title(), change.title)) },
            { QStringLiteral("body_differs"), boolText(!sameText(note.userNotes(), change.userNotes)) } });
}

void applyServerNoteScope(Note& note, const SyncNoteChange& change)
{
    const auto oldScope = note.scopeRaw();
    const auto oldWorkspace = note.workspaceId();
    takeStored(note, Note::WorkspaceId, stored(change.workspaceId));
    takeStored(note, Note::CreatedByUserId, stored(change.createdByUserId));
    takeStored(
        note, Note::ScopeRaw, toRaw(change.scope == NoteScope::workspace ? NoteScope::workspace : NoteScope::personal));
    takeStored(note, Note::VisibilityRaw,
        toRaw(change.visibility == NoteVisibility::workspace ? NoteVisibility::workspace : NoteVisibility::private_));

    const qsizetype recordings = note.recordingCount();
    if (recordings == 0)
        return;
    const auto newScope = note.scopeRaw();
    const auto newWorkspace = note.workspaceId();
    // Joining a workspace from none is the usual first upload, not news.
    if (!oldWorkspace && newWorkspace)
        return;
    if (oldScope == newScope && oldWorkspace == newWorkspace)
        return;
    reportNoteLifecycle(QStringLiteral("note-diag: recording-backed note re-scoped by server"),
        QStringLiteral("rescope"), note, recordings,
        { { QStringLiteral("old_scope"), nilOr(oldScope) }, { QStringLiteral("new_scope"), nilOr(newScope) },
            { QStringLiteral("old_workspace"), nilOr(oldWorkspace) },
            { QStringLiteral("new_workspace"), nilOr(newWorkspace) } });
}

namespace {

// Changes looked up together, by one fetch of their notes.
constexpr qsizetype lookupWindow = 500;

// Adds the local notes with these ids to `notes`, in one pass over the store
// rather than a fetch per change.
void lookUpNotes(const std::vector<QUuid>& named, QHash<QUuid, std::shared_ptr<Note>>& notes, ModelContext& context,
    const ApplyOptions& options)
{
    std::vector<QUuid> unknown;
    unknown.reserve(named.size());
    for (const QUuid& id : named) {
        if (notes.contains(id))
            continue;
        if (auto known = options.knownNote ? options.knownNote(id) : nullptr)
            notes.insert(id, std::move(known));
        else
            unknown.push_back(id);
    }
    for (const auto& note : fetchNotesWithIds(unknown, context)) {
        if (!notes.contains(note->id()))
            notes.insert(note->id(), note);
    }
}

void reportServerDeletion(const Note& note, const SyncNoteChange& change, qsizetype recordings)
{
    reportNoteLifecycle(QStringLiteral("note-diag: server-delete hard-removed a recording-backed note"),
        QStringLiteral("server_delete"), note, recordings,
        { { QStringLiteral("scope"), nilOr(note.scopeRaw()) }, { QStringLiteral("sync_status"), note.syncStatusRaw() },
            { QStringLiteral("local_updated_at"), secondsSince1970(note.updatedAt()) },
            { QStringLiteral("server_modified_at"), secondsSince1970(change.modifiedAt) } });
}

std::shared_ptr<Note> makeNoteFrom(const SyncNoteChange& change, const Clock& clock)
{
    auto note = std::make_shared<Note>(change.title, change.userNotes, decodeRTF(change.userNotesRTF),
        change.transcriptionText, decodeRTF(change.transcriptionTextRTF), std::nullopt, std::nullopt,
        NoteScope::personal, NoteVisibility::private_, clock);
    note->setId(change.id);
    note->setServerId(change.id);
    note->setFolderId(change.folderId);
    note->setIsFavorite(change.isFavorite);
    note->setTags(change.tags);
    note->setSummary(change.summary);
    note->setSummaryGeneratedAt(change.summaryGeneratedAt);
    note->setFlashcards(change.flashcards);
    note->setFlashcardsGeneratedAt(change.flashcardsGeneratedAt);
    note->setYoutubeVideoId(change.youtubeVideoID);
    note->setShareToken(change.shareToken);
    note->setCreatedAt(change.createdAt);
    note->setUpdatedAt(change.modifiedAt);
    note->setSyncStatus(SyncStatus::synced);
    return note;
}

} // namespace

struct NoteChangeApplier::State {
    State(const QSet<QUuid>& skip, ModelContext& context, ApplyOptions options, int total)
        : skip(skip)
        , context(context)
        , options(std::move(options))
        , clock(this->options.clock ? *this->options.clock : Clock::system())
        , total(total)
        , keepReplaced([this](const Note& note) {
            NoteHistoryStore::captureRevision(note, NoteRevisionReason::bodySave, this->context, this->clock);
        })
    {
    }

    void applyOne(const SyncNoteChange& change);

    const QSet<QUuid> skip;
    ModelContext& context;
    const ApplyOptions options;
    const Clock& clock;
    const int total;
    // A body the server's replaces stays in the note's history, so the
    // losing side of two concurrent edits can be brought back.
    const BodyKeeper keepReplaced;
    int applied = 0;
    // The local notes the changes so far named and may still change, kept in
    // step as notes are created and removed.
    QHash<QUuid, std::shared_ptr<Note>> notes;
};

void NoteChangeApplier::State::applyOne(const SyncNoteChange& change)
{
    if (options.applying)
        options.applying(applied, total);
    const auto found = notes.constFind(change.id);
    const std::shared_ptr<Note> note = found == notes.constEnd() ? nullptr : *found;

    if (skip.contains(change.id) && note && options.mergedBeforePush.contains(change.id) && !isServerDeletion(change)
        && !options.recoveredNoteIds.contains(change.id)) {
        const MergeResult merge = mergeEditOnChangedCopy(*note, change, keepReplaced);
        qCInfo(Log::sync).noquote() << QStringLiteral(
            "SyncClient: note %1 changed on the server since this device's copy; merged before the push: %2")
                                           .arg(uuidString(note->id()),
                                               merge.labels.isEmpty() ? QStringLiteral("no differences")
                                                                      : merge.labels.join(u", "));
        // Still pushed in this round, as merged: what the merge has no field
        // for (a recording added here) must reach the server too.
        takeStored(*note, Note::SyncStatusRaw, toRaw(SyncStatus::local));
        SyncRecordings::applyServerRecordings(
            note, change.recordings, context, true, options.deletedRecordingIds, clock);
        applyServerNoteScope(*note, change);
        if (merge.localBodyGaveWay && options.localBodyGaveWay)
            options.localBodyGaveWay(*note);
        ++applied;
        return;
    }
    if (skip.contains(change.id)) {
        if (note && options.recoveredNoteIds.contains(change.id) && !isServerDeletion(change)
            && note->serverId() == change.id && note->userNotes() == change.userNotes) {
            // Recovered as it was on the server: nothing of it needs to go out.
            note->setSyncStatus(SyncStatus::synced);
            applyServerNoteChange(*note, change);
            SyncRecordings::applyServerRecordings(
                note, change.recordings, context, false, options.deletedRecordingIds, clock);
            ++applied;
            return;
        }
        // The device's own copy is on its way; only recordings it already
        // has learn their server state.
        if (note)
            SyncRecordings::applyServerRecordings(
                note, change.recordings, context, true, options.deletedRecordingIds, clock);
        return;
    }
    if (isServerDeletion(change)) {
        if (!note)
            return;
        if (statusOf(*note) == SyncStatus::local && localIsNewer(*note, change)) {
            qCDebug(Log::sync).noquote() << QStringLiteral(
                "SyncClient: Keeping local note %1 - modified after server deletion")
                                                .arg(uuidString(note->id()));
            return;
        }
        if (const qsizetype recordings = note->recordingCount(); recordings > 0)
            reportServerDeletion(*note, change, recordings);
        SyncAcknowledgement::deleteNoteWithRevisions(note, context);
        notes.remove(change.id);
        ++applied;
        return;
    }
    if (note) {
        const SyncStatus status = statusOf(*note);
        if (status == SyncStatus::local || status == SyncStatus::conflict) {
            const MergeResult merge = mergeServerNoteChange(*note, change, keepReplaced);
            if (merge.diverged)
                qCCritical(Log::sync).noquote()
                    << QStringLiteral("SyncClient: Conflict resolved for note %1: %2")
                           .arg(uuidString(note->id()),
                               merge.labels.isEmpty() ? QStringLiteral("no conflicts")
                                                      : QStringLiteral("fields: ") + merge.labels.join(u", "));
            // What the merge kept of the device's own must still reach the
            // server, so such a note stays pending.
            takeStored(
                *note, Note::SyncStatusRaw, toRaw(merge.keptLocalValues() ? SyncStatus::local : SyncStatus::synced));
        } else {
            const bool lost = status == SyncStatus::synced && !note->deletedAt() && options.pushedBodyLost
                && !sameText(note->userNotes(), change.userNotes) && options.pushedBodyLost(*note, change.userNotes);
            applyServerNoteChange(*note, change, keepReplaced);
            if (lost && options.localBodyGaveWay)
                options.localBodyGaveWay(*note);
        }
        SyncRecordings::applyServerRecordings(
            note, change.recordings, context, false, options.deletedRecordingIds, clock);
        applyServerNoteScope(*note, change);
        ++applied;
        return;
    }
    auto created = makeNoteFrom(change, clock);
    applyServerNoteScope(*created, change);
    context.insert(created);
    notes.insert(change.id, created);
    SyncRecordings::applyServerRecordings(
        created, change.recordings, context, false, options.deletedRecordingIds, clock);
    qCInfo(Log::sync).noquote() << QStringLiteral("SyncClient: created note '%1' with %2 recordings")
                                       .arg(change.title.left(30))
                                       .arg(change.recordings ? change.recordings->size() : 0);
    ++applied;
}

NoteChangeApplier::NoteChangeApplier(const QSet<QUuid>& skip, ModelContext& context, ApplyOptions options, int total)
    : m_state(std::make_unique<State>(skip, context, std::move(options), total))
{
}

NoteChangeApplier::~NoteChangeApplier() = default;

int NoteChangeApplier::applied() const { return m_state->applied; }

void NoteChangeApplier::letGo() { m_state->notes.clear(); }

void NoteChangeApplier::apply(QList<SyncNoteChange>&& list)
{
    State& state = *m_state;
    const QList<SyncNoteChange>& changes = list;
    // Emptying a change of a list shared with the caller would copy it all.
    const bool release = list.isDetached();
    // The local notes a window of changes names are looked up together,
    // rather than by a fetch per change.
    constexpr qsizetype window = lookupWindow;
    for (qsizetype start = 0; start < changes.size(); start += window) {
        const qsizetype end = std::min(changes.size(), start + window);
        std::vector<QUuid> wanted;
        for (qsizetype i = start; i < end; ++i) {
            if (!state.notes.contains(changes[i].id))
                wanted.push_back(changes[i].id);
        }
        lookUpNotes(wanted, state.notes, state.context, state.options);
        for (qsizetype i = start; i < end; ++i) {
            state.applyOne(changes[i]);
            if (release)
                list[i] = SyncNoteChange {};
        }
        // A note the window left as it was is let go: the context keeps what
        // changed, and a later change of the same note finds it again.
        for (const QUuid& id : wanted) {
            const auto found = state.notes.constFind(id);
            if (found != state.notes.constEnd() && !(*found)->hasChanges())
                state.notes.erase(found);
        }
    }
}

int applyServerNoteChanges(
    const QList<SyncNoteChange>& changes, const QSet<QUuid>& skip, ModelContext& context, const ApplyOptions& options)
{
    NoteChangeApplier applier(skip, context, options, int(changes.size()));
    applier.apply(QList<SyncNoteChange>(changes));
    return applier.applied();
}

int applyServerNoteChanges(
    QList<SyncNoteChange>&& changes, const QSet<QUuid>& skip, ModelContext& context, const ApplyOptions& options)
{
    NoteChangeApplier applier(skip, context, options, int(changes.size()));
    applier.apply(std::move(changes));
    return applier.applied();
}

int applyDecodedResponse(const QByteArray& body, ModelContext& context, const ApplyOptions& options)
{
    const SyncResponse response = SyncClient::decodeSyncResponse(body);
    const int notes = applyServerNoteChanges(response.changes, {}, context, options);
    const int folders = SyncFolderMerge::applyServerFolderChanges(response.folderChanges, {}, context);
    return notes + folders;
}

} // namespace corvane::SyncNoteMerge
