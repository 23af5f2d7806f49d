#pragma once

#include "core/async/Clock.h"
#include "core/model/NoteEnums.h"
#include "core/transcription-types/TranscriptionResult.h"
#include "core/util/SearchLowercase.h"
#include "platform/persistence/PersistentModel.h"

#include <QHash>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

namespace corvane {

class LocalTranscription;
class NoteRecording;

// A note of the notes library.
// Stored attributes in declaration order; the order is the schema's.
class Note : public PersistentModel {
public:
    enum Property : int {
        Id,
        ServerId,
        CalendarEventId,
        Title,
        UserNotes,
        UserNotesRTF,
        UserNotesMarkdown,
        TranscriptionText,
        TranscriptionTextRTF,
        CreatedAt,
        UpdatedAt,
        SyncStatusRaw,
        DeletedAt,
        DeleteRequestedAt,
        IsFavorite,
        FolderId,
        Tags,
        WorkspaceId,
        CreatedByUserId,
        ScopeRaw,
        VisibilityRaw,
        Summary,
        SummaryGeneratedAt,
        Flashcards,
        FlashcardsGeneratedAt,
        YoutubeVideoId,
        ShareToken,
        Recordings
    };

    static const EntityDescription& entityDescription();
    // What a notes list keeps of every live note, newest change first. An
    // index holds these with `deletedAt`, so reading them for all notes never
    // reads the notes' texts, whose pages are most of the store.
    static const QStringList& listRowAttributes();
    // The properties of that index, in its order.
    static QStringList listRowIndex();

    using ShareFormat = NoteShareFormat;

    // A new note, in no store yet: a new `id`, created and updated now, sync
    // status local, no recordings. The caller inserts it and saves. Paths that
    // place it in a workspace call `assignScope` afterwards.
    Note(const QString& title, const QString& userNotes, const std::optional<QByteArray>& userNotesRTF,
        const QString& transcriptionText, const std::optional<QByteArray>& transcriptionTextRTF,
        const std::optional<QUuid>& workspaceId, const std::optional<QUuid>& createdByUserId, NoteScope scope,
        NoteVisibility visibility, const Clock& clock = Clock::system());
    // A new record: declared defaults and a new random `id`.
    Note();
    // A stored row being loaded: declared defaults only.
    explicit Note(Materializing);

    QUuid id() const { return value<QUuid>(Id); }
    void setId(const QUuid& value) { setValue(Id, value); }
    std::optional<QUuid> serverId() const { return optionalValue<QUuid>(ServerId); }
    void setServerId(const std::optional<QUuid>& value) { setOptionalValue(ServerId, value); }
    std::optional<QString> calendarEventId() const { return optionalValue<QString>(CalendarEventId); }
    void setCalendarEventId(const std::optional<QString>& value) { setOptionalValue(CalendarEventId, value); }
    QString title() const { return value<QString>(Title); }
    void setTitle(const QString& value) { setValue(Title, value); }
    QString userNotes() const { return value<QString>(UserNotes); }
    void setUserNotes(const QString& value) { setValue(UserNotes, value); }
    std::optional<QByteArray> userNotesRTF() const { return optionalValue<QByteArray>(UserNotesRTF); }
    void setUserNotesRTF(const std::optional<QByteArray>& value) { setOptionalValue(UserNotesRTF, value); }
    std::optional<QString> userNotesMarkdown() const { return optionalValue<QString>(UserNotesMarkdown); }
    void setUserNotesMarkdown(const std::optional<QString>& value) { setOptionalValue(UserNotesMarkdown, value); }
    QString transcriptionText() const { return value<QString>(TranscriptionText); }
    void setTranscriptionText(const QString& value) { setValue(TranscriptionText, value); }
    std::optional<QByteArray> transcriptionTextRTF() const { return optionalValue<QByteArray>(TranscriptionTextRTF); }
    void setTranscriptionTextRTF(const std::optional<QByteArray>& value)
    {
        setOptionalValue(TranscriptionTextRTF, value);
    }
    QDateTime createdAt() const { return value<QDateTime>(CreatedAt); }
    void setCreatedAt(const QDateTime& value) { setValue(CreatedAt, value); }
    QDateTime updatedAt() const { return value<QDateTime>(UpdatedAt); }
    void setUpdatedAt(const QDateTime& value) { setValue(UpdatedAt, value); }
    QString syncStatusRaw() const { return value<QString>(SyncStatusRaw); }
    void setSyncStatusRaw(const QString& value) { setValue(SyncStatusRaw, value); }
    std::optional<QDateTime> deletedAt() const { return optionalValue<QDateTime>(DeletedAt); }
    void setDeletedAt(const std::optional<QDateTime>& value) { setOptionalValue(DeletedAt, value); }
    std::optional<QDateTime> deleteRequestedAt() const { return optionalValue<QDateTime>(DeleteRequestedAt); }
    void setDeleteRequestedAt(const std::optional<QDateTime>& value) { setOptionalValue(DeleteRequestedAt, value); }
    bool isFavorite() const { return value<bool>(IsFavorite); }
    void setIsFavorite(bool value) { setValue(IsFavorite, value); }
    std::optional<QUuid> folderId() const { return optionalValue<QUuid>(FolderId); }
    void setFolderId(const std::optional<QUuid>& value) { setOptionalValue(FolderId, value); }
    QStringList tags() const { return value<QStringList>(Tags); }
    void setTags(const QStringList& value) { setValue(Tags, value); }
    std::optional<QUuid> workspaceId() const { return optionalValue<QUuid>(WorkspaceId); }
    void setWorkspaceId(const std::optional<QUuid>& value) { setOptionalValue(WorkspaceId, value); }
    std::optional<QUuid> createdByUserId() const { return optionalValue<QUuid>(CreatedByUserId); }
    void setCreatedByUserId(const std::optional<QUuid>& value) { setOptionalValue(CreatedByUserId, value); }
    std::optional<QString> scopeRaw() const { return optionalValue<QString>(ScopeRaw); }
    void setScopeRaw(const std::optional<QString>& value) { setOptionalValue(ScopeRaw, value); }
    std::optional<QString> visibilityRaw() const { return optionalValue<QString>(VisibilityRaw); }
    void setVisibilityRaw(const std::optional<QString>& value) { setOptionalValue(VisibilityRaw, value); }
    std::optional<QString> summary() const { return optionalValue<QString>(Summary); }
    void setSummary(const std::optional<QString>& value) { setOptionalValue(Summary, value); }
    std::optional<QDateTime> summaryGeneratedAt() const { return optionalValue<QDateTime>(SummaryGeneratedAt); }
    void setSummaryGeneratedAt(const std::optional<QDateTime>& value) { setOptionalValue(SummaryGeneratedAt, value); }
    std::optional<QString> flashcards() const { return optionalValue<QString>(Flashcards); }
    void setFlashcards(const std::optional<QString>& value) { setOptionalValue(Flashcards, value); }
    std::optional<QDateTime> flashcardsGeneratedAt() const { return optionalValue<QDateTime>(FlashcardsGeneratedAt); }
    void setFlashcardsGeneratedAt(const std::optional<QDateTime>& value)
    {
        setOptionalValue(FlashcardsGeneratedAt, value);
    }
    std::optional<QString> youtubeVideoId() const { return optionalValue<QString>(YoutubeVideoId); }
    void setYoutubeVideoId(const std::optional<QString>& value) { setOptionalValue(YoutubeVideoId, value); }
    std::optional<QString> shareToken() const { return optionalValue<QString>(ShareToken); }
    void setShareToken(const std::optional<QString>& value) { setOptionalValue(ShareToken, value); }
    std::vector<std::shared_ptr<NoteRecording>> recordings() const;
    void setRecordings(const std::vector<std::shared_ptr<NoteRecording>>& value);
    void addToRecordings(const std::shared_ptr<NoteRecording>& value);
    void removeFromRecordings(const std::shared_ptr<NoteRecording>& value);

    // Typed views of the stored raw texts; an absent or unknown text reads as
    // personal, private and local, and reading never rewrites it.
    NoteScope scope() const;
    void setScope(NoteScope scope);
    NoteVisibility visibility() const;
    void setVisibility(NoteVisibility visibility);
    SyncStatus syncStatus() const;
    void setSyncStatus(SyncStatus status);

    // Scope and workspace agree. A note whose scope and workspace disagree is
    // neither.
    bool isWorkspaceNote() const;
    // The same rule on stored values, for readers that keep rows, not notes.
    static bool isWorkspaceNote(const std::optional<QString>& scopeRaw, const std::optional<QUuid>& workspaceId);
    bool isPersonalNote() const;
    // Soft-deleted: `deletedAt` is present. (Whether the object was deleted
    // from its model context is PersistentModel::isDeleted.)
    bool isDeleted() const;
    // A share token is present, even an empty one.
    bool isShared() const;

    // Every edit ends here: stamps `updatedAt`, and a synced note becomes
    // local so it is pushed again.
    void markModified(const Clock& clock = Clock::system());
    // Moves the note into a workspace; no creator keeps the stored one.
    void assignScope(
        const QUuid& workspaceId, const std::optional<QUuid>& createdByUserId, const Clock& clock = Clock::system());
    void assignPersonalScope(const std::optional<QUuid>& createdByUserId, const Clock& clock = Clock::system());
    // Stamps the deletion; a synced or syncing note becomes local so the
    // deletion is pushed. A note with recordings leaves a diagnostic record
    // in the remote log.
    void softDelete(const Clock& clock = Clock::system());
    void undoSoftDelete(const Clock& clock = Clock::system());
    // Drops the merged transcript caches; called when a transcription of one
    // of the note's recordings stores a new result.
    void invalidateMergedTextCache();

    // Derived content. Each reads through the accessors; only the caches
    // below are written.

    // Transcriptions with usable text, oldest recording first.
    std::vector<std::shared_ptr<LocalTranscription>> completedTranscriptions() const;
    // The cleaned (else raw) texts of `completedTranscriptions`, joined by a
    // blank line. Cached until `invalidateMergedTextCache`.
    QString mergedText() const;
    QString mergedTextLowercased() const;
    // The title, the plain notes and the merged transcript as the search
    // palette compares them (SearchLowercase); each kept until its text
    // changes. The stored texts are compared in place, not copied: a search
    // asks every note of the library, and a copy touches each text's buffer.
    // A reference holds until the same form is asked for again.
    const QString& titleForSearch() const;
    const QString& userNotesForSearch() const;
    const QString& mergedTextForSearch() const;
    struct MergedSegments {
        QList<StoredSegment> segments; // by start, stable
        QStringList speakers; // distinct, sorted
    };
    MergedSegments mergedSegments() const;
    qsizetype recordingCount() const;
    // Seconds; 0 when the store layer fails while reading.
    double totalDuration() const;
    // The first 100 characters of the notes, else the transcript, else the
    // summary, as plain text; nothing when all are empty.
    std::optional<QString> previewText() const;
    // The same from the stored texts, for readers that make no note.
    static std::optional<QString> previewText(const std::optional<QString>& userNotesMarkdown, const QString& userNotes,
        const QString& transcriptionText, const std::optional<QString>& summary);
    bool hasTranscription() const;
    // The part of `hasTranscription` the note's own fields decide; the rest
    // is its recordings' transcripts.
    static bool hasOwnTranscription(const QString& transcriptionText, bool hasTranscriptionTextRTF);
    bool hasSummary() const;
    bool hasFlashcards() const;
    bool hasTranscriptionInProgress() const;
    // Words of `userNotes`; recounted only when they change.
    qint64 wordCount() const;
    QString shareText(ShareFormat format) const;
    QString shareFileName(ShareFormat format) const;
    // A file-name base made from a title: no path or shell-special
    // characters, at most 120 characters, "Note" when nothing is left.
    static QString sanitizedFileName(const QString& title);
    // "https://<API host>/share/<token>", the token as one path segment.
    std::optional<QUrl> shareURL() const;
    // The first reason the note may not go to the AI features yet.
    std::optional<AIRequestSyncBlocker> aiRequestSyncBlocker() const;
    bool isReadyForAIRequest() const { return !aiRequestSyncBlocker(); }

    // Equal when the ids are equal, also across model contexts.
    bool operator==(const Note& other) const { return id() == other.id(); }

    // Caches of the derived content: per instance, never stored, empty for a
    // new or freshly loaded note.
    mutable std::optional<QString> cachedMergedText;
    mutable std::optional<QString> cachedMergedTextLowercased;
    mutable std::optional<qint64> cachedWordCount;
    mutable std::optional<QString> cachedUserNotesForWordCount;
    SearchLowercase searchTitle;
    SearchLowercase searchUserNotes;
    SearchLowercase searchMergedText;
};

inline size_t qHash(const Note& note, size_t seed = 0) { return qHash(note.id(), seed); }

} // namespace corvane
