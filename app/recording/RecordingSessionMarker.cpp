/*
 * Turns session markers into JSON and back and keeps them as one list under a key of the user
 * defaults. Changes go through the whole list: save() and clear() load it with loadAll(), edit
 * their copy and hand it to saveAll(), which rewrites or removes the key. Decoding is strict, so a
 * list loads completely or not at all. When no list can be read, loadAll() falls back to the
 * single-marker key and converts what it finds there, so even a read may write to the defaults.
 */
#include "app/recording/RecordingSessionMarker.h"

#include "core/json/OrderedJson.h"
#include "core/telemetry/Log.h"
#include "core/util/UuidString.h"
#include "platform/defaults/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace corvane {

namespace {

// Dates are stored as seconds since 2001-01-01 00:00:00 UTC.
constexpr qint64 kReferenceDateMs = 978307200000LL;

// Gives nothing unless sessionId and captureMethod are strings and startTime is a number; only
// noteId may be missing or null.
std::optional<RecordingSessionMarker> decodeMarker(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue sessionId = object.value(QStringLiteral("sessionId"));
    const QJsonValue startTime = object.value(QStringLiteral("startTime"));
    const QJsonValue captureMethod = object.value(QStringLiteral("captureMethod"));
    if (!sessionId.isString() || !startTime.isDouble() || !captureMethod.isString())
        return std::nullopt;
    RecordingSessionMarker marker;
    marker.sessionId = sessionId.toString();
    marker.captureMethod = captureMethod.toString();
    // Rounding to whole milliseconds removes the floating-point error of the stored seconds: 1.5
    // becomes 978307200000 + 1500.
    marker.startTime = QDateTime::fromMSecsSinceEpoch(
        kReferenceDateMs + qint64(std::llround(startTime.toDouble() * 1000.0)), Qt::UTC);
    const QJsonValue noteId = object.value(QStringLiteral("noteId"));
    if (!noteId.isUndefined() && !noteId.isNull()) {
        // A noteId that is present but not a valid UUID string ends as a null QUuid and fails the
        // whole marker, so it is not mistaken for a marker without a note.
        const QUuid id = noteId.isString() ? QUuid::fromString(noteId.toString()) : QUuid();
        if (id.isNull())
            return std::nullopt;
        marker.noteId = id;
    }
    return marker;
}

QByteArray encodeMarker(const RecordingSessionMarker& marker)
{
    OrderedJsonObject object;
    object.insert(QStringLiteral("sessionId"), marker.sessionId);
    // The key is left out when there is no note, which decodeMarker() reads back as no note.
    if (marker.noteId)
        object.insert(QStringLiteral("noteId"), uuidString(*marker.noteId));
    object.insert(
        QStringLiteral("startTime"), double(marker.startTime.toMSecsSinceEpoch() - kReferenceDateMs) / 1000.0);
    object.insert(QStringLiteral("captureMethod"), marker.captureMethod);
    return object.toJson();
}

} // namespace

QByteArray RecordingSessionMarker::encode(const QList<RecordingSessionMarker>& markers)
{
    QList<QByteArray> elements;
    for (const RecordingSessionMarker& marker : markers)
        elements.append(encodeMarker(marker));
    return compactJsonArray(elements);
}

// An empty array gives an empty list, which loadAll() accepts as an answer; broken JSON, another
// top-level type or a bad element gives nothing.
std::optional<QList<RecordingSessionMarker>> RecordingSessionMarker::decodeList(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<RecordingSessionMarker> markers;
    for (const QJsonValue& element : document.array()) {
        std::optional<RecordingSessionMarker> marker = decodeMarker(element);
        if (!marker)
            return std::nullopt;
        markers.append(std::move(*marker));
    }
    return markers;
}

QList<RecordingSessionMarker> RecordingSessionMarker::loadAll()
{
    UserDefaults& defaults = UserDefaults::standard();
    if (const std::optional<QByteArray> data = defaults.data(storageKey)) {
        if (auto markers = decodeList(*data))
            return *markers;
    }
    if (const std::optional<QByteArray> legacy = defaults.data(legacyStorageKey)) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(*legacy, &error);
        if (error.error == QJsonParseError::NoError) {
            // If the document is not an object, object() is empty and lacks the required fields,
            // so decodeMarker() refuses it. The old key is removed only after a successful decode.
            if (auto marker = decodeMarker(document.object()); marker && document.isObject()) {
                defaults.remove(legacyStorageKey);
                const QList<RecordingSessionMarker> markers { *marker };
                saveAll(markers);
                qCInfo(Log::audio()) << "Migrated legacy session marker to array storage";
                return markers;
            }
        }
    }
    return {};
}

void RecordingSessionMarker::saveAll(const QList<RecordingSessionMarker>& markers)
{
    UserDefaults& defaults = UserDefaults::standard();
    if (markers.isEmpty()) {
        defaults.remove(storageKey);
        return;
    }
    defaults.setData(storageKey, encode(markers));
}

void RecordingSessionMarker::save(const RecordingSessionMarker& marker)
{
    QList<RecordingSessionMarker> markers = loadAll();
    // Dropping the old entry first keeps session ids unique: saving A into the list A, B leaves B,
    // A.
    markers.removeIf([&](const RecordingSessionMarker& m) { return m.sessionId == marker.sessionId; });
    markers.append(marker);
    saveAll(markers);
    qCInfo(Log::audio(), "Recording session marker saved: sessionId=%s, noteId=%s, total=%lld",
        qUtf8Printable(marker.sessionId),
        qUtf8Printable(marker.noteId ? uuidString(*marker.noteId) : QStringLiteral("nil")),
        static_cast<long long>(markers.size()));
}

void RecordingSessionMarker::clear(const QString& sessionId)
{
    QList<RecordingSessionMarker> markers = loadAll();
    const qsizetype before = markers.size();
    markers.removeIf([&](const RecordingSessionMarker& m) { return m.sessionId == sessionId; });
    // Runs even when no id matched. Clearing the last marker leaves an empty list, so the key goes
    // too.
    saveAll(markers);
    if (markers.size() != before)
        qCInfo(Log::audio(), "Recording session marker cleared: sessionId=%s, remaining=%lld",
            qUtf8Printable(sessionId), static_cast<long long>(markers.size()));
}

} // namespace corvane
