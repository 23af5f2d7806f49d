#pragma once

#include "core/json/JSONValue.h"
#include "core/model/NoteEnums.h"
#include "core/transcription-types/TranscriptionResult.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <optional>

// The server's answer to a sync push. Decoding is lenient: a missing, null or
// odd field takes a default (logged) or stays absent, and a broken note,
// folder, recording, transcription or segment costs only itself. Only a body
// that is not an object, or an unusable "syncTimestamp", fails the answer.
namespace corvane {

struct SyncTranscription {
    QUuid id;
    std::optional<QString> text;
    std::optional<QString> enhancedText;
    std::optional<QString> provider;
    std::optional<QString> language;
    std::optional<double> duration; // "duration", else "audioDuration"
    QDateTime createdAt;
    std::optional<QList<StoredSegment>> segments;
    // The segments in their stored form instead of `segments`: how the echo
    // of a pushed note is kept until a long push ends, sharing the bytes the
    // device already stores where they are the same.
    std::optional<QByteArray> storedSegments;
    // A long push keeps the echo of text or segments that matched the
    // device's copy when its chunk was answered as a digest of them (in
    // place of `text`, `storedSegments`), and takes them from the device's
    // copy again when it applies the echo, if that copy is still the same.
    std::optional<QByteArray> textDigest;
    std::optional<QByteArray> segmentsDigest;

    bool hasSegments() const { return segments || storedSegments; }
    // The segments as a list, whichever form holds them.
    QList<StoredSegment> segmentList() const;
    // The segments in their stored form; none when they cannot be stored.
    std::optional<QByteArray> segmentsInStoredForm() const;
};

struct SyncRecording {
    QUuid id;
    QString filename;
    double duration = 0;
    qint64 fileSize = 0;
    std::optional<QString> language;
    std::optional<qint64> sortOrder;
    QDateTime createdAt;
    std::optional<QList<SyncTranscription>> transcriptions;
};

struct SyncNoteChange {
    QUuid id;
    std::optional<QUuid> workspaceId;
    NoteScope scope = NoteScope::personal;
    NoteVisibility visibility = NoteVisibility::private_;
    std::optional<QUuid> createdByUserId;
    QString title;
    QString userNotes;
    std::optional<QString> userNotesRTF; // Base64, as sent
    QString transcriptionText;
    std::optional<QString> transcriptionTextRTF;
    bool isFavorite = false;
    QStringList tags;
    std::optional<QString> summary;
    std::optional<QDateTime> summaryGeneratedAt;
    std::optional<QString> flashcards;
    std::optional<QDateTime> flashcardsGeneratedAt;
    QDateTime createdAt;
    QDateTime modifiedAt;
    std::optional<QDateTime> deletedAt;
    std::optional<QList<SyncRecording>> recordings;
    std::optional<QUuid> folderId;
    std::optional<bool> isDeleted; // "_deleted"; absent is not false
    std::optional<QString> youtubeVideoID;
    std::optional<QString> shareToken;
};

struct SyncFolderChange {
    QUuid id;
    std::optional<QUuid> workspaceId;
    NoteScope scope = NoteScope::personal;
    std::optional<QUuid> createdByUserId;
    QString name;
    QString icon;
    QString colorHex;
    double sortOrder = 0;
    QDateTime createdAt;
    QDateTime modifiedAt;
    std::optional<QDateTime> deletedAt;
    std::optional<bool> isDeleted;
};

struct SyncResponse {
    QList<SyncNoteChange> changes;
    QList<SyncFolderChange> folderChanges;
    QDateTime syncTimestamp;
    qint64 conflictsResolved = 0;
    std::optional<qint64> totalNotes;
    std::optional<QUuid> scopeWorkspaceId;

    // Throws DecodingError when the body is not a JSON object or has no
    // usable "syncTimestamp" ("Expected date" at that key).
    static SyncResponse decode(const QByteArray& body);
    static SyncResponse decode(const JSONValue& body);
};

// An answer whose note changes stay in its text until asked for, a slice at
// a time, by the rules of SyncResponse. The text is read as it arrives: the
// changes, checked, wait in memory and past a few megabytes in an unnamed
// file, so a full pull of a large library holds the slice being applied,
// never the answer or every change decoded.
class SyncAnswerText {
public:
    class Reader;

    // The whole text at once; throws DecodingError where SyncResponse::decode does.
    static SyncAnswerText decode(QByteArray body);

    // The answer without its note changes.
    const SyncResponse& head() const { return m_head; }
    // How many note changes the text holds, malformed ones included.
    qsizetype changeCount() const;
    // Changes [from, to) in order; a malformed one is logged and left out.
    // Not to be called from two threads at once.
    QList<SyncNoteChange> changes(qsizetype from, qsizetype to) const;

private:
    struct Text;
    std::shared_ptr<Text> m_text;
    SyncResponse m_head;
};

// Reads an answer's text piece by piece as it arrives.
class SyncAnswerText::Reader {
public:
    // The note changes wait in `spillFolder` (the temporary folder when
    // empty), in a file without a name that goes with the answer.
    explicit Reader(const QString& spillFolder = QString());
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Throws DecodingError as soon as the text cannot be valid JSON, and a
    // std::runtime_error when the changes cannot be set aside.
    void append(QByteArrayView bytes);
    // Throws DecodingError where SyncResponse::decode does.
    SyncAnswerText finish();

    // Bytes taken so far, and the first of them, for diagnostics.
    qint64 byteCount() const;
    const QByteArray& opening() const { return m_opening; }

private:
    struct State;
    std::unique_ptr<State> m_state;
    QByteArray m_opening;
};

// The value readers of the lenient decoding, over one member of an object.
// None of them fails except the required identifier.
namespace SyncJSON {

// A UUID in its 8-4-4-4-12 form, either case; DecodingError
// ("Expected UUID" at `path` + `key`) otherwise.
QUuid requiredUUID(const JSONObject& object, const QString& key, const QStringList& path);
std::optional<QUuid> lenientUUID(const JSONObject& object, const QString& key);
// Text as it is; a number or Bool as its text.
std::optional<QString> lenientString(const JSONObject& object, const QString& key);
// Bool; integer (not 0); "true"/"1"/"yes", "false"/"0"/"no" in any case.
std::optional<bool> lenientBool(const JSONObject& object, const QString& key);
// Integer; a finite number truncated toward zero; "+12"-style text. A
// value outside 64 bits counts as unusable.
std::optional<qint64> lenientInt(const JSONObject& object, const QString& key);
// A finite number, or text that is one as a whole (C syntax).
std::optional<double> lenientDouble(const JSONObject& object, const QString& key);
// Date text (with or without a fraction, zone required) or a number of
// seconds (milliseconds above 1e10) since 1970; text is never read as a number.
std::optional<QDateTime> lenientDate(const JSONObject& object, const QString& key);

// A number truncated toward zero; none when it has no 64-bit integer value
// (not finite, or outside [-2^63, 2^63)).
std::optional<qint64> truncatedToInt64(double value);

// The error line of a field that took its default.
void logDefaultedSyncField(const QString& key, const QString& defaultText);

} // namespace SyncJSON

} // namespace corvane
