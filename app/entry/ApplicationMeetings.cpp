/*
 * Owns the state behind meeting and note recording and hands it to the user interface as
 * callbacks. The main window and the note screens get function objects over the root store, the
 * recording host and the history. In the other direction, the store's pending requests move the
 * main window to a note. The meeting coordinator is built on demand over the same store, and
 * wireCoordinator then turns on detection, notification actions and transcription callbacks.
 */
#include "app/entry/ApplicationMeetings.h"

#include "app/audio/PermissionsModel.h"
#include "app/calendar/AppleCalendarManager.h"
#include "app/meetings/MeetingEditStore.h"
#include "app/meetings/MeetingHistoryManager.h"
#include "app/meetings/MeetingRecordingCoordinator.h"
#include "app/meetings/NotificationManager.h"
#include "app/models/NavigationCoordinator.h"
#include "app/overlay/MeetingDetectionOverlayController.h"
#include "app/overlay/MeetingRecordingOverlayController.h"
#include "app/session/AudioRecordingNoteHost.h"
#include "app/session/RootStore.h"
#include "app/settings/MeetingSettings.h"
#include "app/settings/SettingsModel.h"
#include "app/settings/TranscriptionSettings.h"
#include "app/settings/UISettings.h"
#include "app/transcription/NoteCreation.h"
#include "app/transcription/NoteTranscriptionService.h"
#include "app/transcription/TranscriptionJobQueue.h"
#include "app/ui/note/NoteDetailView.h"
#include "app/ui/shell/MainAppView.h"
#include "core/model/Note.h"
#include "core/telemetry/AnalyticsService.h"

#include <QPointer>

namespace corvane {

namespace {

// Gives a caller that expects a task one that finishes at once with a null note.
QCoro::Task<std::shared_ptr<Note>> noRecordingNote() { co_return std::shared_ptr<Note>(); }

} // namespace

// The context and the selection are kept by reference, so the caller must keep both alive for
// longer than this object. The recording host is built on the root store, so the store has to be
// initialised first.
ApplicationMeetings::ApplicationMeetings(ModelContext& context, ProviderSelectionCoordinator& selection, Hooks hooks)
    : m_context(context)
    , m_selection(selection)
    , m_hooks(std::move(hooks))
    , m_rootStore(std::make_unique<RootStore>())
    , m_recordingHost(std::make_unique<AudioRecordingNoteHost>(*m_rootStore))
    , m_history(std::make_unique<MeetingHistoryManager>(
          MeetingHistoryManager::Services { {}, nullptr, &MeetingEditStore::shared() }))
{
}

// Takes things down from user to used: the coordinator and the host both hold the store, so the
// store goes last, whatever order the members are declared in.
ApplicationMeetings::~ApplicationMeetings()
{
    m_coordinator.reset();
    m_recordingHost.reset();
    m_rootStore.reset();
}

void ApplicationMeetings::fillWindowServices(MainWindowServices& services)
{
    // The callbacks capture these plain pointers, so they may be called only while this object
    // lives. The recording host alone is guarded by a QPointer.
    RootStore* store = m_rootStore.get();
    MeetingHistoryManager* history = m_history.get();
    services.prepareRootStore = [store] { return store->prepareForRecording(); };
    services.loadHistory = [history] { return history->loadHistory(); };
    services.startYouTubeTranscription
        = [store](const QString& videoId) { store->youtubeImport().startTranscription(videoId); };
    services.cancelYouTubeTranscription = [store] { store->youtubeImport().cancel(); };
    services.startOrStopRecordingNote = [host = QPointer<AudioRecordingNoteHost>(m_recordingHost.get())](
                                            ModelContext& context, std::optional<QUuid> workspaceId) {
        // Once the host has been destroyed the QPointer is null, and the button yields an empty
        // note instead of reaching a dead object.
        if (!host)
            return noRecordingNote();
        // Read at each press, so a changed default language applies to the next recording.
        const QString language = toRaw(SettingsModel::shared().transcription().defaultLanguage.value());
        return startOrStopRecordingNote(*host, context, language, workspaceId);
    };
}

void ApplicationMeetings::fillNoteScreenServices(NoteScreenServices& services)
{
    RootStore* store = m_rootStore.get();
    AudioRecordingCoordinator& audio = store->audioCoordinator();
    services.recordingSource = RecordingWidgetSource::from(audio);
    services.realtimePresentation = &audio.realtimePresentation();
    services.recordingSection.useCoordinator(audio);
    // A note screen may still hold its services after the store is gone; the callbacks that use
    // this pointer then find null and do nothing or return no note.
    QPointer<AudioRecordingCoordinator> coordinator(&audio);
    ModelContext* context = &m_context;
    services.isRecording = [store] { return store->recording().isRecording(); };
    // No value means either that the coordinator is gone or that it has no current note.
    services.recordingNoteId = [coordinator]() -> std::optional<QUuid> {
        const auto note = coordinator ? coordinator->currentNote() : nullptr;
        return note ? std::optional<QUuid>(note->id()) : std::nullopt;
    };
    services.stopRecording = [coordinator, context] {
        if (coordinator)
            coordinator->stopRecordingForNote(*context);
    };
    // Each note screen has a floating widget of its own, which goes with it.
    auto overlay = std::make_shared<MeetingRecordingOverlayController>();
    services.showRecordingOverlay = [] { return SettingsModel::shared().ui().showRecordingOverlay.value(); };
    // Show and hide share one controller through the shared pointer, which lives until the last
    // copy of these callbacks is dropped.
    services.showFloatingWidget
        = [overlay, store](std::function<void()> stop) { overlay->show(*store, std::move(stop)); };
    services.hideFloatingWidget = [overlay] { overlay->hide(); };
}

// Passes on two kinds of request that the store leaves pending: a meeting recording's note and a
// note chosen from an overlay. The view is the context object, so the connections end with it.
void ApplicationMeetings::connectMainWindow(MainAppView& view)
{
    RootStore* store = m_rootStore.get();
    QPointer<MainAppView> window(&view);
    QObject::connect(store, &RootStore::pendingMeetingRecordingChanged, &view, [store, window] {
        // Taken as a copy, so it stays usable when the store's value is cleared below.
        const std::optional<MeetingRecordingRequest> request = store->pendingMeetingRecording();
        if (!request || !window)
            return;
        window->navigateToNote(request->noteId);
        // Clearing marks the request as handled. If that raises the signal again, the handler
        // finds no request and returns, so it can't loop.
        store->setPendingMeetingRecording(std::nullopt);
    });
    QObject::connect(store, &RootStore::pendingNavigationNoteIdChanged, &view, [store, window] {
        const std::optional<QUuid> id = store->pendingNavigationNoteId();
        if (!id || !window)
            return;
        // The same pattern as above, but through the window's separate entry for overlay
        // navigation.
        window->navigateToNoteFromOverlay(id);
        store->setPendingNavigationNoteId(std::nullopt);
    });
}

// Does nothing when a coordinator exists, so it may be called repeatedly.
void ApplicationMeetings::createCoordinator()
{
    if (m_coordinator)
        return;
    SettingsModel& settings = SettingsModel::shared();
    MeetingRecordingCoordinator::Services services;
    services.remoteLog = RemoteLogSink::shared();
    services.track = [](const AnalyticEvent& event) { AnalyticsService::shared().track(event); };
    services.meetingSettings = &settings.meeting();
    services.defaultLanguage = [&settings] { return toRaw(settings.transcription().defaultLanguage.value()); };
    // The minutes are passed through to the calendar; no matching event gives no title.
    services.currentCalendarMeetingTitle = [](int minutes) -> std::optional<QString> {
        if (const auto event = AppleCalendarManager::shared().currentMeetingEvent(minutes))
            return event->title;
        return std::nullopt;
    };
    services.systemAudioCaptureAvailable = [store = m_rootStore.get()] {
        // The quick check made each time the main window shows.
        return store->permissions().hasAudioTapPermission();
    };
    // Copied and not moved, so m_hooks stays complete.
    services.resetDictationHold = m_hooks.resetDictationHold;
    services.activateApp = m_hooks.activateApp;
    services.requestMeetingSettings = [] { Q_EMIT NavigationCoordinator::shared().meetingSettingsRequested(); };
    // The coordinator hands its handler to this installer, which moves it into the shared service.
    // The two provider installers below work the same way.
    services.installTranscriptionCompleted = [](MeetingRecordingCoordinator::TranscriptionCompleted handler) {
        NoteTranscriptionService::shared().setOnTranscriptionCompleted(std::move(handler));
    };
    services.installRecordingProviderSelection = [](MeetingRecordingCoordinator::RecordingProviderSelection handler) {
        NoteTranscriptionService::shared().setOnProviderSelectionNeeded(std::move(handler));
    };
    services.installFilesProviderSelection = [](MeetingRecordingCoordinator::FilesProviderSelection handler) {
        TranscriptionJobQueue::shared().onProviderSelectionNeeded = std::move(handler);
    };
    services.providerSelection = &m_selection;
    // The address of a member is lent here, which is one more reason the destructor drops the
    // coordinator first.
    services.detector = &m_detector;
    services.overlays = &MeetingDetectionOverlayController::shared();
    services.notifications = &NotificationManager::shared();
    m_coordinator = std::make_unique<MeetingRecordingCoordinator>(*m_rootStore, m_context, std::move(services));
}

// Creation must come first, as the steps use the pointer unchecked. A second call keeps the
// coordinator but runs the three set-up steps again.
void ApplicationMeetings::wireCoordinator()
{
    createCoordinator();
    m_coordinator->setUpMeetingDetection();
    m_coordinator->setUpNotificationActions();
    m_coordinator->setUpTranscriptionCallbacks();
}

} // namespace corvane
