#include "core/sync/SyncRequest.h"

#include "core/json/JSONCodec.h"
#include "core/telemetry/Log.h"
#include "core/telemetry/WireDate.h"
#include "core/util/UuidString.h"

#include <cmath>

namespace corvane {

namespace {

JSONValue uuid(const QUuid& id) { return uuidString(id); }
JSONValue date(const QDateTime& time) { return WireDate::format(time); }
JSONValue base64(const QByteArray& bytes) { return QString::fromLatin1(bytes.toBase64()); }

template <typename T, typename F>
void putIfSet(JSONObject& object, const char* key, const std::optional<T>& value, F&& convert)
{
    if (value)
        object.emplace(QString::fromLatin1(key), convert(*value));
}

void putIfSet(JSONObject& object, const char* key, const std::optional<QString>& value)
{
    putIfSet(object, key, value, [](const QString& text) { return JSONValue(text); });
}

JSONValue segmentJSON(const StoredSegment& segment)
{
    JSONObject object {
        { QStringLiteral("id"), segment.id },
        { QStringLiteral("start"), segment.start },
        { QStringLiteral("end"), segment.end },
        { QStringLiteral("text"), segment.text },
    };
    putIfSet(object, "speaker", segment.speaker);
    return object;
}

template <typename T> JSONValue arrayOf(const QList<T>& items)
{
    JSONArray array;
    array.reserve(items.size());
    for (const T& item : items)
        array.push_back(item.toJSON());
    return array;
}

} // namespace

JSONValue SyncRecordingRequest::toJSON() const
{
    JSONObject object {
        { QStringLiteral("id"), uuid(id) },
        { QStringLiteral("filename"), filename },
        { QStringLiteral("duration"), duration },
        { QStringLiteral("fileSize"), fileSize },
        { QStringLiteral("createdAt"), date(createdAt) },
    };
    putIfSet(object, "language", language);
    if (sortOrder != 0)
        object.emplace(QStringLiteral("sortOrder"), sortOrder);
    return object;
}

JSONValue SyncTranscriptionRequest::toJSON() const
{
    JSONObject object {
        { QStringLiteral("id"), uuid(id) },
        { QStringLiteral("recordingId"), uuid(recordingId) },
        { QStringLiteral("text"), text },
        { QStringLiteral("status"), status },
        { QStringLiteral("createdAt"), date(createdAt) },
    };
    putIfSet(object, "language", language);
    if (audioDuration) {
        if (std::isfinite(*audioDuration))
            object.emplace(QStringLiteral("audioDuration"), *audioDuration);
        else
            qCCritical(Log::sync).noquote()
                << QStringLiteral("SyncClient: leaving out the non-finite audioDuration of transcription %1")
                       .arg(uuidString(id));
    }
    putIfSet(object, "errorMessage", errorMessage);
    putIfSet(object, "enhancedText", enhancedText);
    putIfSet(object, "completedAt", completedAt, date);
    if (segments) {
        JSONArray array;
        array.reserve(segments->size());
        for (const StoredSegment& segment : *segments) {
            if (!std::isfinite(segment.start) || !std::isfinite(segment.end)) {
                qCCritical(Log::sync).noquote()
                    << QStringLiteral("SyncClient: leaving out segment %1 of transcription %2: its time is not finite")
                           .arg(segment.id)
                           .arg(uuidString(id));
                continue;
            }
            array.push_back(segmentJSON(segment));
        }
        object.emplace(QStringLiteral("segments"), std::move(array));
    }
    return object;
}

JSONValue SyncNoteChangeRequest::toJSON() const
{
    JSONArray tagArray;
    tagArray.reserve(tags.size());
    for (const QString& tag : tags)
        tagArray.emplace_back(tag);

    JSONObject object {
        { QStringLiteral("id"), uuid(id) },
        { QStringLiteral("isFavorite"), isFavorite },
        { QStringLiteral("tags"), std::move(tagArray) },
        { QStringLiteral("title"), title },
        { QStringLiteral("userNotes"), userNotes },
        { QStringLiteral("transcriptionText"), transcriptionText },
        { QStringLiteral("createdAt"), date(createdAt) },
        { QStringLiteral("modifiedAt"), date(modifiedAt) },
        { QStringLiteral("_deleted"), isDeleted },
    };
    putIfSet(object, "workspaceId", workspaceId, uuid);
    putIfSet(object, "folderId", folderId, uuid);
    putIfSet(object, "userNotesRTF", userNotesRTF, base64);
    putIfSet(object, "transcriptionTextRTF", transcriptionTextRTF, base64);
    putIfSet(object, "summary", summary);
    putIfSet(object, "summaryGeneratedAt", summaryGeneratedAt, date);
    putIfSet(object, "flashcards", flashcards);
    putIfSet(object, "flashcardsGeneratedAt", flashcardsGeneratedAt, date);
    putIfSet(object, "youtubeVideoId", youtubeVideoID);
    if (recordings) {
        JSONArray array;
        array.reserve(recordings->size());
        for (const SyncRecordingRequest& recording : *recordings) {
            // A duration JSON cannot hold would fail the whole body; the
            // recording waits for a later push instead.
            if (!std::isfinite(recording.duration)) {
                qCCritical(Log::sync).noquote()
                    << QStringLiteral("SyncClient: leaving out recording %1 of note %2: its duration is not finite")
                           .arg(uuidString(recording.id), uuidString(id));
                continue;
            }
            array.push_back(recording.toJSON());
        }
        object.emplace(QStringLiteral("recordings"), std::move(array));
    }
    putIfSet(object, "transcriptions", transcriptions, arrayOf<SyncTranscriptionRequest>);
    return object;
}

JSONValue SyncFolderChangeRequest::toJSON() const
{
    JSONObject object {
        { QStringLiteral("id"), uuid(id) },
        { QStringLiteral("name"), name },
        { QStringLiteral("icon"), icon },
        { QStringLiteral("colorHex"), colorHex },
        { QStringLiteral("sortOrder"), double(sortOrder) },
        { QStringLiteral("modifiedAt"), date(modifiedAt) },
        { QStringLiteral("_deleted"), isDeleted },
    };
    putIfSet(object, "workspaceId", workspaceId, uuid);
    return object;
}

JSONValue SyncRequest::toJSON() const
{
    JSONObject object { { QStringLiteral("changes"), arrayOf(changes) } };
    putIfSet(object, "lastSyncTimestamp", lastSyncTimestamp, date);
    if (!folderChanges.isEmpty())
        object.emplace(QStringLiteral("folderChanges"), arrayOf(folderChanges));
    return object;
}

QByteArray SyncRequest::encode() const { return writeJSON(toJSON()); }

QList<QList<SyncNoteChangeRequest>> chunked(const QList<SyncNoteChangeRequest>& changes, qsizetype size)
{
    Q_ASSERT(size > 0);
    QList<QList<SyncNoteChangeRequest>> chunks;
    if (size <= 0)
        return chunks;
    chunks.reserve((changes.size() + size - 1) / size);
    for (qsizetype start = 0; start < changes.size(); start += size)
        chunks.append(changes.mid(start, size));
    return chunks;
}

} // namespace corvane
