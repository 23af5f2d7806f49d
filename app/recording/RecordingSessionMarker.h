#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace corvane {

// The crash-surviving record of one running capture session, kept in the
// standard user defaults until the session's audio is in a note or given up.
// Every caller runs on the main thread, so load-modify-save never overlaps.
struct RecordingSessionMarker {
    static inline const QString storageKey = QStringLiteral("corvane.activeRecordingSessions");
    static inline const QString legacyStorageKey = QStringLiteral("corvane.activeRecordingSession");

    // The capture session's identifier, also in the names of its files.
    QString sessionId;
    std::optional<QUuid> noteId;
    QDateTime startTime;
    QString captureMethod;

    friend bool operator==(const RecordingSessionMarker&, const RecordingSessionMarker&) = default;

    // Every stored marker; a stored list that does not decode counts as
    // none. Moves a marker left under the older single-marker key into the
    // list once.
    static QList<RecordingSessionMarker> loadAll();
    // Stores `marker`, replacing (and moving to the end) one with its id.
    static void save(const RecordingSessionMarker& marker);
    static void clear(const QString& sessionId);
    // An empty list removes the key.
    static void saveAll(const QList<RecordingSessionMarker>& markers);

    // The stored JSON of a list, and back; a list with any undecodable
    // element gives nothing.
    static QByteArray encode(const QList<RecordingSessionMarker>& markers);
    static std::optional<QList<RecordingSessionMarker>> decodeList(const QByteArray& json);
};

} // namespace corvane
