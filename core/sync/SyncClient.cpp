#include "core/sync/SyncClient.h"

#include "platform/defaults/UserDefaults.h"

namespace corvane {

const QString SyncClient::lastSyncTimestampKey = QStringLiteral("SyncClient.lastSyncTimestamp");
const QString SyncClient::workspaceLastSyncTimestampPrefix = QStringLiteral("SyncClient.lastSyncTimestamp.workspace.");

void SyncClient::resetAllSyncWatermarks(UserDefaults& defaults)
{
    defaults.remove(lastSyncTimestampKey);
    for (const QString& key : defaults.keys()) {
        if (key.startsWith(workspaceLastSyncTimestampPrefix))
            defaults.remove(key);
    }
}

} // namespace corvane
