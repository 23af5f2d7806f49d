#pragma once

#include <QString>

namespace corvane {

class Note;
class UserDefaults;

// The sync client. For now the watermarks that tell each sync target where
// its last run ended, and what a pushed note's recordings take on acceptance.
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

    // After the server accepted a push of `note`: each recording with a
    // positive duration and no server identifier takes its own identifier as
    // the server's. Nothing changes while any recording is locally trimmed
    // (the server holds the untrimmed file). Returns how many changed; the
    // caller saves.
    static int adoptRecordingServerIds(Note& note);
};

} // namespace corvane
