/*
 * Registers callables with four lower parts; every one of them looks up its instance or folder
 * when it is called, not while this function runs.
 */
#include "app/entry/SharedInstanceSources.h"

#include "app/audio/MicrophoneRecorder.h"
#include "app/diagnostics/BugReportService.h"
#include "app/diagnostics/EnergyMonitor.h"
#include "app/dictation/DictationService.h"
#include "app/editor/WebViewPool.h"
#include "app/meetings/NotificationManager.h"
#include "app/recording/StorageManager.h"
#include "app/server/APIService.h"
#include "app/transcription/TranscriptionJobQueue.h"

namespace corvane {

void connectSharedInstanceSources()
{
    EnergyMonitor::SharedReadings readings;
    readings.isMicrophoneRecording = [] { return MicrophoneRecorder::shared().isRecording(); };
    readings.editorPool = [] {
        // The three counts come from one statistics call, so they describe the same reading of the
        // pool.
        const WebViewPoolStatistics stats = WebViewPool::shared().statistics();
        return EnergyMonitor::PoolCounts { stats.live, stats.leased, stats.warming };
    };
    EnergyMonitor::setSharedReadings(std::move(readings));
    BugReportService::setProfileIdSource([]() -> std::optional<QString> {
        // Only the id is copied out of the profile. Without a profile the source gives nullopt,
        // which the reader can tell from an empty id.
        const std::optional<UserProfile>& profile = APIService::shared().userProfile();
        return profile ? std::optional<QString>(profile->id) : std::nullopt;
    });
    TranscriptionJobQueue::setSharedNotifications(
        []() -> TranscriptionNotifications* { return &NotificationManager::shared(); });
    StorageManager::dictationRecoveryDirectoryProvider = &DictationService::recoveryDirectory;
}

} // namespace corvane
