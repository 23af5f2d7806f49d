#pragma once

#include "core/json/JSONValue.h"
#include "core/transcription-types/TranscriptionResult.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// What a sync push sends: the local changes of one target and its watermark.
// Plain values, built once by the sync client and then only encoded. An
// optional member that is absent is left out of the JSON; nothing is ever
// written as null.
namespace corvane {

struct SyncRecordingRequest {
    QUuid id;
    QString filename;
    double duration = 0;
    qint64 fileSize = 1;
    std::optional<QString> language;
    // Left out of the JSON when 0.
    qint64 sortOrder = 0;
    QDateTime createdAt;

    JSONValue toJSON() const;
};

struct SyncTranscriptionRequest {
    QUuid id;
    QUuid recordingId;
    QString text;
    // One of the four statuses the server knows (see pushedTranscriptionStatus).
    QString status;
    std::optional<QString> language;
    std::optional<double> audioDuration;
    std::optional<QString> errorMessage;
    std::optional<QString> enhancedText;
    QDateTime createdAt;
    std::optional<QDateTime> completedAt;
    std::optional<QList<StoredSegment>> segments;

    JSONValue toJSON() const;
};

struct SyncNoteChangeRequest {
    QUuid id;
    std::optional<QUuid> workspaceId;
    std::optional<QUuid> folderId;
    bool isFavorite = false;
    QStringList tags;
    QString title;
    QString userNotes;
    // RTF bytes; sent as one line of standard Base64.
    std::optional<QByteArray> userNotesRTF;
    QString transcriptionText;
    std::optional<QByteArray> transcriptionTextRTF;
    QDateTime createdAt;
    QDateTime modifiedAt;
    std::optional<QString> summary;
    std::optional<QDateTime> summaryGeneratedAt;
    std::optional<QString> flashcards;
    std::optional<QDateTime> flashcardsGeneratedAt;
    std::optional<QString> youtubeVideoID; // "youtubeVideoId" on the wire
    bool isDeleted = false; // "_deleted"
    std::optional<QList<SyncRecordingRequest>> recordings;
    std::optional<QList<SyncTranscriptionRequest>> transcriptions;

    JSONValue toJSON() const;
};

struct SyncFolderChangeRequest {
    QUuid id;
    std::optional<QUuid> workspaceId;
    QString name;
    QString icon;
    QString colorHex;
    qint64 sortOrder = 0; // sent as a floating-point number
    QDateTime modifiedAt;
    bool isDeleted = false; // "_deleted"

    JSONValue toJSON() const;
};

struct SyncRequest {
    std::optional<QDateTime> lastSyncTimestamp;
    QList<SyncNoteChangeRequest> changes;
    QList<SyncFolderChangeRequest> folderChanges;

    JSONValue toJSON() const;
    // The request body. Never fails: a number JSON cannot hold is left out
    // with an error line instead of costing the whole push.
    QByteArray encode() const;
};

// Consecutive chunks of `size` (the last holds the remainder); none for an
// empty list. `size` must be positive.
QList<QList<SyncNoteChangeRequest>> chunked(const QList<SyncNoteChangeRequest>& changes, qsizetype size);

} // namespace corvane
