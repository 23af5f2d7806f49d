#pragma once

#include "platform/persistence/PersistentModel.h"

#include <memory>
#include <optional>
#include <vector>

namespace corvane {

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
};

} // namespace corvane
