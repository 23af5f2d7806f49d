#include "core/model/Note.h"

#include "core/model/NoteRecording.h"
#include "core/telemetry/RemoteLogger.h"
#include "core/util/Graphemes.h"
#include "core/util/UuidString.h"

namespace corvane {

const EntityDescription& Note::entityDescription()
{
    static const EntityDescription entity = EntityDescription::make<Note>(QStringLiteral("Note"),
        {
            attribute(QStringLiteral("id"), AttributeType::Uuid).unique(),
            attribute(QStringLiteral("serverId"), AttributeType::Uuid).optional(),
            attribute(QStringLiteral("calendarEventId"), AttributeType::String).optional(),
            attribute(QStringLiteral("title"), AttributeType::String),
            attribute(QStringLiteral("userNotes"), AttributeType::String),
            attribute(QStringLiteral("userNotesRTF"), AttributeType::Bytes).optional(),
            attribute(QStringLiteral("userNotesMarkdown"), AttributeType::String).optional(),
            attribute(QStringLiteral("transcriptionText"), AttributeType::String).defaultsTo(QString()),
            attribute(QStringLiteral("transcriptionTextRTF"), AttributeType::Bytes).optional(),
            attribute(QStringLiteral("createdAt"), AttributeType::Date),
            // Lists of notes read newest change first, from the list index.
            attribute(QStringLiteral("updatedAt"), AttributeType::Date),
            attribute(QStringLiteral("syncStatusRaw"), AttributeType::String),
            attribute(QStringLiteral("deletedAt"), AttributeType::Date).optional(),
            attribute(QStringLiteral("deleteRequestedAt"), AttributeType::Date).optional(),
            attribute(QStringLiteral("isFavorite"), AttributeType::Bool).defaultsTo(false),
            attribute(QStringLiteral("folderId"), AttributeType::Uuid).optional(),
            attribute(QStringLiteral("tags"), AttributeType::StringList).defaultsTo(QStringList()),
            attribute(QStringLiteral("workspaceId"), AttributeType::Uuid).optional(),
            attribute(QStringLiteral("createdByUserId"), AttributeType::Uuid).optional(),
            attribute(QStringLiteral("scopeRaw"), AttributeType::String).optional(),
            attribute(QStringLiteral("visibilityRaw"), AttributeType::String).optional(),
            attribute(QStringLiteral("summary"), AttributeType::String).optional(),
            attribute(QStringLiteral("summaryGeneratedAt"), AttributeType::Date).optional(),
            attribute(QStringLiteral("flashcards"), AttributeType::String).optional(),
            attribute(QStringLiteral("flashcardsGeneratedAt"), AttributeType::Date).optional(),
            attribute(QStringLiteral("youtubeVideoId"), AttributeType::String).optional(),
            attribute(QStringLiteral("shareToken"), AttributeType::String).optional(),
            toManyRelationship(QStringLiteral("recordings"), &NoteRecording::entityDescription, QStringLiteral("note"))
                .cascade(),
        },
        { { QStringLiteral("listRows"), listRowIndex() },
            // The newest notes by creation (the home page's recent notes)
            // read from here: without it every fetch of them sorted the
            // whole library, rows and texts, to keep two dozen.
            { QStringLiteral("recentRows"), { QStringLiteral("createdAt"), QStringLiteral("deletedAt") } },
            // Sync counts the notes it has to push after every save, and
            // deletions without an intent once a session: from the rows, that
            // read every note's texts to reach the columns stored after them.
            { QStringLiteral("syncStatus"),
                { QStringLiteral("syncStatusRaw"), QStringLiteral("workspaceId"), QStringLiteral("deletedAt"),
                    QStringLiteral("deleteRequestedAt") } } });
    return entity;
}

// Led by the sort column: led by `deletedAt`, it would be the plan for every
// fetch of live notes, which then sorted whole rows by key.
QStringList Note::listRowIndex()
{
    QStringList columns { QStringLiteral("updatedAt"), QStringLiteral("deletedAt") };
    for (const QString& attribute : listRowAttributes())
        if (!columns.contains(attribute))
            columns << attribute;
    return columns;
}

const QStringList& Note::listRowAttributes()
{
    static const QStringList attributes { QStringLiteral("id"), QStringLiteral("title"), QStringLiteral("createdAt"),
        QStringLiteral("updatedAt"), QStringLiteral("workspaceId"), QStringLiteral("folderId"),
        QStringLiteral("scopeRaw"), QStringLiteral("isFavorite") };
    return attributes;
}

Note::Note()
    : PersistentModel(entityDescription())
{
    setId(QUuid::createUuid());
}

Note::Note(const QString& title, const QString& userNotes, const std::optional<QByteArray>& userNotesRTF,
    const QString& transcriptionText, const std::optional<QByteArray>& transcriptionTextRTF,
    const std::optional<QUuid>& workspaceId, const std::optional<QUuid>& createdByUserId, NoteScope scope,
    NoteVisibility visibility, const Clock& clock)
    : Note()
{
    setServerId(std::nullopt);
    setTitle(title);
    setUserNotes(userNotes);
    setUserNotesRTF(userNotesRTF);
    setTranscriptionText(transcriptionText);
    setTranscriptionTextRTF(transcriptionTextRTF);
    setCreatedAt(clock.now());
    // A second reading, so `updatedAt` is never before `createdAt`.
    setUpdatedAt(clock.now());
    setSyncStatusRaw(toRaw(SyncStatus::local));
    setWorkspaceId(workspaceId);
    setCreatedByUserId(createdByUserId);
    setScopeRaw(toRaw(scope));
    setVisibilityRaw(toRaw(visibility));
}

Note::Note(Materializing)
    : PersistentModel(entityDescription())
{
}

std::vector<std::shared_ptr<NoteRecording>> Note::recordings() const { return toMany<NoteRecording>(Recordings); }

void Note::setRecordings(const std::vector<std::shared_ptr<NoteRecording>>& value) { setToMany(Recordings, value); }

void Note::addToRecordings(const std::shared_ptr<NoteRecording>& value) { addToMany(Recordings, value); }

void Note::removeFromRecordings(const std::shared_ptr<NoteRecording>& value) { removeFromMany(Recordings, value); }

NoteScope Note::scope() const { return rawValueOr(scopeRaw(), NoteScope::personal); }

void Note::setScope(NoteScope scope) { setScopeRaw(toRaw(scope)); }

NoteVisibility Note::visibility() const { return rawValueOr(visibilityRaw(), NoteVisibility::private_); }

void Note::setVisibility(NoteVisibility visibility) { setVisibilityRaw(toRaw(visibility)); }

SyncStatus Note::syncStatus() const { return rawValueOr<SyncStatus>(syncStatusRaw(), SyncStatus::local); }

void Note::setSyncStatus(SyncStatus status) { setSyncStatusRaw(toRaw(status)); }

bool Note::isWorkspaceNote() const { return isWorkspaceNote(scopeRaw(), workspaceId()); }

bool Note::isWorkspaceNote(const std::optional<QString>& scopeRaw, const std::optional<QUuid>& workspaceId)
{
    return workspaceId.has_value() && rawValueOr(scopeRaw, NoteScope::personal) == NoteScope::workspace;
}

bool Note::isPersonalNote() const { return scope() == NoteScope::personal && !workspaceId().has_value(); }

bool Note::isDeleted() const { return deletedAt().has_value(); }

bool Note::isShared() const { return shareToken().has_value(); }

void Note::markModified(const Clock& clock)
{
    setUpdatedAt(clock.now());
    // Only synced goes back to local: a note being pushed, in conflict or
    // failed keeps its state, and so does a raw text we do not know.
    if (fromRaw<SyncStatus>(syncStatusRaw()) == SyncStatus::synced)
        setSyncStatusRaw(toRaw(SyncStatus::local));
}

void Note::assignScope(const QUuid& workspaceId, const std::optional<QUuid>& createdByUserId, const Clock& clock)
{
    setWorkspaceId(workspaceId);
    if (createdByUserId)
        setCreatedByUserId(createdByUserId);
    setScopeRaw(toRaw(NoteScope::workspace));
    setVisibilityRaw(toRaw(NoteVisibility::workspace));
    markModified(clock);
}

void Note::assignPersonalScope(const std::optional<QUuid>& createdByUserId, const Clock& clock)
{
    setWorkspaceId(std::nullopt);
    if (createdByUserId)
        setCreatedByUserId(createdByUserId);
    setScopeRaw(toRaw(NoteScope::personal));
    setVisibilityRaw(toRaw(NoteVisibility::private_));
    markModified(clock);
}

void Note::softDelete(const Clock& clock)
{
    const auto recordingList = recordings();
    if (!recordingList.empty()) {
        // Recording-backed notes disappearing is what users report as lost
        // meetings; leave a trace of the note as it was. No note text here.
        const std::optional<QString> scopeText = scopeRaw();
        const std::optional<QUuid> workspace = workspaceId();
        const RemoteLogger::Metadata metadata {
            { QStringLiteral("event_type"), QStringLiteral("note_lifecycle_diag") },
            { QStringLiteral("phase"), QStringLiteral("soft_delete") },
            { QStringLiteral("note_id"), uuidString(id()) },
            { QStringLiteral("title_len"), QString::number(graphemeCount(title())) },
            { QStringLiteral("recordings"), QString::number(recordingList.size()) },
            { QStringLiteral("scope"), scopeText.value_or(QStringLiteral("nil")) },
            { QStringLiteral("workspace_id"), workspace ? uuidString(*workspace) : QStringLiteral("nil") },
            { QStringLiteral("sync_status"), syncStatusRaw() },
        };
        RemoteLogger::shared().log(QStringLiteral("note-diag: recording-backed note soft-deleted"),
            RemoteLogger::Level::warning, RemoteLogger::Category::sync, metadata);
    }
    setDeletedAt(clock.now());
    setDeleteRequestedAt(clock.now());
    setUpdatedAt(clock.now());
    // Unlike markModified, a note being pushed goes back to local too, so the
    // deletion itself is pushed.
    const auto status = fromRaw<SyncStatus>(syncStatusRaw());
    if (status == SyncStatus::synced || status == SyncStatus::syncing)
        setSyncStatusRaw(toRaw(SyncStatus::local));
}

void Note::undoSoftDelete(const Clock& clock)
{
    setDeletedAt(std::nullopt);
    setDeleteRequestedAt(std::nullopt);
    markModified(clock);
}

void Note::invalidateMergedTextCache()
{
    cachedMergedText.reset();
    cachedMergedTextLowercased.reset();
}

} // namespace corvane
