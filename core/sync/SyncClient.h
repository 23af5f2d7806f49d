#pragma once

#include <QString>

namespace corvane {

class UserDefaults;

// The sync client. For now only the part start-up needs: the watermarks that
// tell each sync target where its last run ended.
class SyncClient {
public:
    SyncClient() = delete;

    // The personal space's watermark.
    static const QString lastSyncTimestampKey; // "SyncClient.lastSyncTimestamp"
    // Each workspace's watermark is this prefix followed by its identifier.
    static const QString workspaceLastSyncTimestampPrefix; // "SyncClient.lastSyncTimestamp.workspace."

    // Forgets every watermark, so the next sync of every target downloads
    // everything. Used when the local store was replaced or started fresh.
    static void resetAllSyncWatermarks(UserDefaults& defaults);
};

} // namespace corvane
