/*
 * Hands out one process-wide notifier and turns each report with note ids into a signal; empty
 * reports emit nothing.
 */
#include "core/sync/SyncEditNotices.h"

namespace corvane {

SyncEditNotices& SyncEditNotices::shared()
{
    static SyncEditNotices notices;
    return notices;
}

void SyncEditNotices::tell(const SyncClient* client, const QList<QUuid>& noteIds, const QStringList& titles)
{
    if (!noteIds.isEmpty())
        Q_EMIT localEditsGaveWay(client, noteIds, titles);
}

} // namespace corvane
