#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUuid>

namespace corvane {

class SyncClient;

// Where sync rounds tell the application that a device's own text gave way
// to another device's later edit of the same note: the note holds the other
// device's body now, and this device's text is in the note's history. One
// for every client of the process; main thread.
class SyncEditNotices final : public QObject {
    Q_OBJECT
public:
    static SyncEditNotices& shared();

    // Once per pull, after its merge is stored: the notes' ids and titles in
    // the same order.
    void tell(const SyncClient* client, const QList<QUuid>& noteIds, const QStringList& titles);

Q_SIGNALS:
    void localEditsGaveWay(const corvane::SyncClient* client, const QList<QUuid>& noteIds, const QStringList& titles);
};

} // namespace corvane
