/*
 * Fills the coordinator's Services with the application's shared objects. Most entries are small
 * closures that look up their singleton when called, not when the struct is built, so a changed
 * setting or a new token is seen at the next call. The power, sleep and realtime entries are plain
 * pointers to shared objects, which the struct does not own.
 */
#include "app/session/AudioRecordingCoordinator.h"

#include "app/audio/ApplicationRealtimeTranscription.h"
#include "app/audio/CoreAudioTapCaptureManager.h"
#include "app/audio/MicrophoneRecorder.h"
#include "app/diagnostics/EnergyMonitor.h"
#include "app/diagnostics/PerformanceMonitor.h"
#include "app/recording/StorageManager.h"
#include "app/server/AppFeatureAccess.h"
#include "app/server/HTTPClient.h"
#include "app/server/WorkspaceStore.h"
#include "app/settings/SettingsModel.h"
#include "app/settings/TranscriptionSettings.h"
#include "app/transcription/NoteTranscriptionService.h"
#include "core/sync/SyncClient.h"
#include "platform/audio/AudioSystem.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/power/PowerInhibitor.h"
#include "platform/power/SleepWatcher.h"

namespace corvane {

AudioRecordingCoordinator::Services AudioRecordingCoordinator::Services::application()
{
    Services services;
    services.remoteLog = RemoteLogSink::shared();
    // The return type is spelled out so that whatever application() hands back is converted to a
    // pointer to the base class the coordinator works with.
    services.makeCaptureManager
        = []() -> std::unique_ptr<MeetingCaptureManager> { return CoreAudioTapCaptureManager::application(); };
    services.systemAudioCaptureAvailable
        = [] { return CoreAudioTapCaptureManager::applicationAudioSystem().isSystemAudioCaptureAvailable(); };
    services.availableCapacity = RecordingDiskSpaceMonitor::availableCapacity;
    services.tempRecordingsDirectory = StorageManager::tempRecordingsDirectory;
    services.restoreDictationVolume = [] { MicrophoneRecorder::shared().restoreVolume(); };
    services.pauseMicrophone = [] { MicrophoneRecorder::shared().pauseRecording(); };
    services.resumeMicrophone = [] { MicrophoneRecorder::shared().resumeRecording(); };
    services.startPerformanceMonitor = [] { PerformanceMonitor::shared().startMonitoring(); };
    services.stopPerformanceMonitor = [] { PerformanceMonitor::shared().stopMonitoring(); };
    services.markEnergy = [](const QString& event) { EnergyMonitor::shared().mark(event); };
    // Assigns the coordinator's query to the recorder's static slot, so one query is in force at a
    // time and a later installation replaces the earlier one.
    services.installMeetingQuery
        = [](std::function<bool()> query) { MicrophoneRecorder::isMeetingRecordingActive() = std::move(query); };
    services.power = &PowerInhibitor::shared();
    services.sleepWatcher = &SleepWatcher::shared();
    services.realtime = &ApplicationRealtimeTranscription::shared();
    // A switch that was never stored reads as off, so live transcription has to be turned on
    // explicitly.
    services.realtimeEnabled = [] {
        return UserDefaults::standard()
            .boolValue(QStringLiteral("settings.realtimeTranscriptionEnabled"))
            .value_or(false);
    };
    services.provider = [] { return SettingsModel::shared().transcription().provider.value(); };
    services.accessToken = [] { return HTTPClient::shared().accessToken(); };
    services.baseURL = [] { return HTTPClient::baseURL(); };
    services.defaultLanguage = [] { return toRaw(SettingsModel::shared().transcription().defaultLanguage.value()); };
    services.transcribe = [](const std::shared_ptr<NoteRecording>& recording, ModelContext& context,
                              const std::shared_ptr<RealtimeResultTask>& live) {
        NoteTranscriptionService::shared().transcribe(recording, context, std::nullopt, live);
    };
    services.isStoreDegraded = [] { return SyncClient::shared().isStoreDegraded(); };
    // Both halves are read in the same call, so the diagnosis compares the switch and the
    // workspaces as they stand at that moment.
    services.noteVisibility = [] {
        return NoteVisibility { AppFeatureAccess::isTeamsFeatureEnabled(UserDefaults::standard()),
            AppFeatureAccess::teamWorkspaceIDs(WorkspaceStore::shared().workspaces()) };
    };
    // The clock and alerts members stay null here, which selects the system clock and the shared
    // toast.
    return services;
}

} // namespace corvane
