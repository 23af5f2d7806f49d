#include "core/sync/SyncRequest.h"

#include "core/json/JSONAppend.h"
#include "core/telemetry/Log.h"
#include "core/telemetry/WireDate.h"
#include "core/util/UuidString.h"

#include <QUuid>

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

// Numbers JSON cannot hold would fail the whole body: what carries one is
// left out with a line and waits for a later push.
bool sendable(const SyncRecordingRequest& recording, const SyncNoteChangeRequest& note)
{
    if (std::isfinite(recording.duration))
        return true;
    qCCritical(Log::sync).noquote() << QStringLiteral(
        "SyncClient: leaving out recording %1 of note %2: its duration is not finite")
                                           .arg(uuidString(recording.id), uuidString(note.id));
    return false;
}

bool sendable(const StoredSegment& segment, const SyncTranscriptionRequest& transcription)
{
    if (std::isfinite(segment.start) && std::isfinite(segment.end))
        return true;
    qCCritical(Log::sync).noquote() << QStringLiteral(
        "SyncClient: leaving out segment %1 of transcription %2: its time is not finite")
                                           .arg(segment.id)
                                           .arg(uuidString(transcription.id));
    return false;
}

void logNonFiniteAudioDuration(const SyncTranscriptionRequest& transcription)
{
    qCCritical(Log::sync).noquote() << QStringLiteral(
        "SyncClient: leaving out the non-finite audioDuration of transcription %1")
                                           .arg(uuidString(transcription.id));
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
            logNonFiniteAudioDuration(*this);
    }
    putIfSet(object, "errorMessage", errorMessage);
    putIfSet(object, "enhancedText", enhancedText);
    putIfSet(object, "completedAt", completedAt, date);
    if (segments) {
        JSONArray array;
        array.reserve(segments->size());
        for (const StoredSegment& segment : *segments) {
            if (sendable(segment, *this))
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
            if (sendable(recording, *this))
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

namespace {

// The push body written straight from the records, as writeJSON writes
// their tree (toJSON): members in code-point order, absent optionals left
// out. Numbers JSON cannot hold are left out with the same lines.
class BodyWriter {
public:
    explicit BodyWriter(qsizetype expectedSize) { m_out.reserve(expectedSize); }

    QByteArray take() { return std::move(m_out); }

    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }

    // `name` with its quotes and colon, as it is written.
    void member(const char* quotedName)
    {
        separate();
        m_out.append(quotedName);
    }
    void element() { separate(); }

    void string(QStringView text) { appendJSONString(m_out, text); }
    void number(double value) { appendJSONNumber(m_out, value); }
    void integer(qint64 value) { appendJSONNumber(m_out, value); }
    void boolean(bool value) { m_out.append(value ? "true" : "false"); }
    void uuid(const QUuid& id) { string(uuidString(id)); }
    void date(const QDateTime& time) { string(WireDate::format(time)); }
    void base64(const QByteArray& bytes)
    {
        m_out.append('"');
        m_out.append(bytes.toBase64());
        m_out.append('"');
    }

private:
    void open(char bracket)
    {
        m_out.append(bracket);
        m_first = true;
    }
    void close(char bracket)
    {
        m_out.append(bracket);
        m_first = false;
    }
    void separate()
    {
        if (!m_first)
            m_out.append(',');
        m_first = false;
    }

    QByteArray m_out;
    bool m_first = true;
};

void writeSegment(BodyWriter& w, const StoredSegment& segment)
{
    w.beginObject();
    w.member("\"end\":");
    w.number(segment.end);
    w.member("\"id\":");
    w.integer(segment.id);
    if (segment.speaker) {
        w.member("\"speaker\":");
        w.string(*segment.speaker);
    }
    w.member("\"start\":");
    w.number(segment.start);
    w.member("\"text\":");
    w.string(segment.text);
    w.endObject();
}

void writeRecording(BodyWriter& w, const SyncRecordingRequest& recording)
{
    w.beginObject();
    w.member("\"createdAt\":");
    w.date(recording.createdAt);
    w.member("\"duration\":");
    w.number(recording.duration);
    w.member("\"fileSize\":");
    w.integer(recording.fileSize);
    w.member("\"filename\":");
    w.string(recording.filename);
    w.member("\"id\":");
    w.uuid(recording.id);
    if (recording.language) {
        w.member("\"language\":");
        w.string(*recording.language);
    }
    if (recording.sortOrder != 0) {
        w.member("\"sortOrder\":");
        w.integer(recording.sortOrder);
    }
    w.endObject();
}

void writeTranscription(BodyWriter& w, const SyncTranscriptionRequest& t)
{
    w.beginObject();
    if (t.audioDuration) {
        if (std::isfinite(*t.audioDuration)) {
            w.member("\"audioDuration\":");
            w.number(*t.audioDuration);
        } else {
            logNonFiniteAudioDuration(t);
        }
    }
    if (t.completedAt) {
        w.member("\"completedAt\":");
        w.date(*t.completedAt);
    }
    w.member("\"createdAt\":");
    w.date(t.createdAt);
    if (t.enhancedText) {
        w.member("\"enhancedText\":");
        w.string(*t.enhancedText);
    }
    if (t.errorMessage) {
        w.member("\"errorMessage\":");
        w.string(*t.errorMessage);
    }
    w.member("\"id\":");
    w.uuid(t.id);
    if (t.language) {
        w.member("\"language\":");
        w.string(*t.language);
    }
    w.member("\"recordingId\":");
    w.uuid(t.recordingId);
    if (t.segments) {
        w.member("\"segments\":");
        w.beginArray();
        for (const StoredSegment& segment : *t.segments) {
            if (!sendable(segment, t))
                continue;
            w.element();
            writeSegment(w, segment);
        }
        w.endArray();
    }
    w.member("\"status\":");
    w.string(t.status);
    w.member("\"text\":");
    w.string(t.text);
    w.endObject();
}

void writeNote(BodyWriter& w, const SyncNoteChangeRequest& note)
{
    w.beginObject();
    w.member("\"_deleted\":");
    w.boolean(note.isDeleted);
    w.member("\"createdAt\":");
    w.date(note.createdAt);
    if (note.flashcards) {
        w.member("\"flashcards\":");
        w.string(*note.flashcards);
    }
    if (note.flashcardsGeneratedAt) {
        w.member("\"flashcardsGeneratedAt\":");
        w.date(*note.flashcardsGeneratedAt);
    }
    if (note.folderId) {
        w.member("\"folderId\":");
        w.uuid(*note.folderId);
    }
    w.member("\"id\":");
    w.uuid(note.id);
    w.member("\"isFavorite\":");
    w.boolean(note.isFavorite);
    w.member("\"modifiedAt\":");
    w.date(note.modifiedAt);
    if (note.recordings) {
        w.member("\"recordings\":");
        w.beginArray();
        for (const SyncRecordingRequest& recording : *note.recordings) {
            if (!sendable(recording, note))
                continue;
            w.element();
            writeRecording(w, recording);
        }
        w.endArray();
    }
    if (note.summary) {
        w.member("\"summary\":");
        w.string(*note.summary);
    }
    if (note.summaryGeneratedAt) {
        w.member("\"summaryGeneratedAt\":");
        w.date(*note.summaryGeneratedAt);
    }
    w.member("\"tags\":");
    w.beginArray();
    for (const QString& tag : note.tags) {
        w.element();
        w.string(tag);
    }
    w.endArray();
    w.member("\"title\":");
    w.string(note.title);
    w.member("\"transcriptionText\":");
    w.string(note.transcriptionText);
    if (note.transcriptionTextRTF) {
        w.member("\"transcriptionTextRTF\":");
        w.base64(*note.transcriptionTextRTF);
    }
    if (note.transcriptions) {
        w.member("\"transcriptions\":");
        w.beginArray();
        for (const SyncTranscriptionRequest& transcription : *note.transcriptions) {
            w.element();
            writeTranscription(w, transcription);
        }
        w.endArray();
    }
    w.member("\"userNotes\":");
    w.string(note.userNotes);
    if (note.userNotesRTF) {
        w.member("\"userNotesRTF\":");
        w.base64(*note.userNotesRTF);
    }
    if (note.workspaceId) {
        w.member("\"workspaceId\":");
        w.uuid(*note.workspaceId);
    }
    if (note.youtubeVideoID) {
        w.member("\"youtubeVideoId\":");
        w.string(*note.youtubeVideoID);
    }
    w.endObject();
}

void writeFolder(BodyWriter& w, const SyncFolderChangeRequest& folder)
{
    w.beginObject();
    w.member("\"_deleted\":");
    w.boolean(folder.isDeleted);
    w.member("\"colorHex\":");
    w.string(folder.colorHex);
    w.member("\"icon\":");
    w.string(folder.icon);
    w.member("\"id\":");
    w.uuid(folder.id);
    w.member("\"modifiedAt\":");
    w.date(folder.modifiedAt);
    w.member("\"name\":");
    w.string(folder.name);
    w.member("\"sortOrder\":");
    w.number(double(folder.sortOrder));
    if (folder.workspaceId) {
        w.member("\"workspaceId\":");
        w.uuid(*folder.workspaceId);
    }
    w.endObject();
}

} // namespace

QByteArray SyncRequest::encode() const
{
    // About what a note with a recording and its transcription takes.
    BodyWriter w(256 + changes.size() * 4096 + folderChanges.size() * 256);
    w.beginObject();
    w.member("\"changes\":");
    w.beginArray();
    for (const SyncNoteChangeRequest& note : changes) {
        w.element();
        writeNote(w, note);
    }
    w.endArray();
    if (!folderChanges.isEmpty()) {
        w.member("\"folderChanges\":");
        w.beginArray();
        for (const SyncFolderChangeRequest& folder : folderChanges) {
            w.element();
            writeFolder(w, folder);
        }
        w.endArray();
    }
    if (lastSyncTimestamp) {
        w.member("\"lastSyncTimestamp\":");
        w.date(*lastSyncTimestamp);
    }
    w.endObject();
    return w.take();
}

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
