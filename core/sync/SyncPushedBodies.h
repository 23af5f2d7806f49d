#pragma once

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace corvane {

class ModelContext;
class Note;
class UserDefaults;

// What this device added to a note's body in the version it pushed and the
// server took, kept until the server's body of the note changes. A later
// pull that replaces that version tells by it whether the other device
// edited this version (what was added here is still there) or a copy that
// never saw it (it is gone): then this device's text lost to a concurrent
// edit, and only its history holds it. Kept in the sync client's defaults as
// digests of runs of words, never as text: at most a kilobyte for each of
// the last 128 notes pushed.
class SyncPushedBodies {
public:
    static const QString defaultsKey; // "SyncClient.pushedBodies"
    static constexpr qsizetype maxNotes = 128;
    static constexpr qsizetype maxRunsPerNote = 128;

    // A body on its way to the server, with the runs of words it adds to
    // every version this device kept of the note (its history).
    struct Sent {
        QUuid id;
        QByteArray bodyDigest;
        std::vector<quint64> added;
    };
    // Made before the push, from the note as it is sent; none for a note
    // without text or that adds none.
    static std::optional<Sent> sending(const Note& note, ModelContext& context);
    // Whether the note still holds that body.
    static bool holds(const Note& note, const Sent& sent);

    explicit SyncPushedBodies(UserDefaults& defaults);

    // Once the server took these notes as sent: kept over what was kept of
    // them before.
    void taken(const std::vector<Sent>& sent);
    // Asked before a pull's body replaces a synced note's: whether the note
    // held the version this device pushed, and the new body keeps fewer than
    // half of the runs that version added. The note's entry goes once its
    // body is replaced, told or not.
    bool lostTo(const Note& note, const QString& serverBody);
    void clear();

private:
    UserDefaults& m_defaults;
};

} // namespace corvane
