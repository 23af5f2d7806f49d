#pragma once

#include "app/entry/LaunchServices.h"
#include "app/recording/RecordingRecoveryService.h"

#include <QHash>

namespace corvane {

// The launch's share of recordings: interrupted trims rolled back, cut-short
// sessions found and recovered into their notes, empty placeholders removed,
// the temporary files and old trim snapshots cleaned up, and audio that no
// recording names removed.
class RecordingLaunchCare {
public:
    explicit RecordingLaunchCare(RecordingRecoveryService::Services services = {});

    void rollBackOrphanTrims();
    QList<RecoveryInfo> findOrphanedSessions();
    QCoro::Task<std::optional<RecoveryResult>> recoverAndAttach(
        RecoveryInfo session, ModelContext* context, QString languageCode);
    void removeEmptyPlaceholders(ModelContext* context, int olderThanSeconds);
    // Queued on the main thread: it runs once the launch next waits.
    void startTempCleanup();
    void removeExpiredTrimSnapshots(ModelContext* context);
    // Never touches a session that `findOrphanedSessions` found.
    void removeUnreferencedRecordingFiles(ModelContext* context);

private:
    TempCleanup::Services cleanupServices() const;

    RecordingRecoveryService::Services m_services;
    QHash<QString, RecordingRecoveryService::RecoveryInfo> m_found;
};

} // namespace corvane
