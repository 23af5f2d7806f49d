#include "core/sync/SyncClient.h"

#include "core/model/Note.h"
#include "core/model/NoteRecording.h"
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

int SyncClient::adoptRecordingServerIds(Note& note)
{
    const auto recordings = note.recordings();
    for (const auto& recording : recordings) {
        if (recording->isLocallyTrimmed())
            return 0;
    }
    int adopted = 0;
    for (const auto& recording : recordings) {
        if (recording->duration() > 0 && !recording->serverId()) {
            recording->setServerId(recording->id());
            ++adopted;
        }
    }
    return adopted;
}

} // namespace corvane
