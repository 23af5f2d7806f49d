#pragma once

#include "app/ui/settings/account/LocalDataWiper.h"

#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>

namespace corvane {

class ModelContext;

// The developer pane's Delete All Notes: every note of the store is first
// deleted permanently on the server (those that reached it, one request at
// a time, never retried), then locally with its recordings, transcriptions
// and revisions, also when the server refused it. Recording files go only
// once the deletion is saved. Every step is logged under "Settings".
class DeleteAllNotesRun {
public:
    struct Services {
        // DELETE /notes/<ID>/permanent through the shared REST client, with
        // no token refresh, when empty.
        std::function<QCoro::Task<>(QUuid noteId)> deleteOnServer;
        LocalDataWiper::Services wiper;
    };

    struct Summary {
        bool completed = false; // false: the fetch or the save failed
        qint64 notes = 0;
        qint64 serverFailures = 0;
        QString line; // what the log's last line said
    };

    // Every note, of every scope and soft-deleted ones too; 0 when counting fails.
    static qint64 countNotes(ModelContext& context);

    // The context must outlive the run (the main context does); the caller
    // need not.
    static QCoro::Task<Summary> run(ModelContext& context, Services services = {});
};

} // namespace corvane
