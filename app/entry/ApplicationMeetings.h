#pragma once

#include "app/meetings/MeetingSeams.h"

#include <functional>
#include <memory>

namespace corvane {

class AudioRecordingNoteHost;
class MainAppView;
class MeetingHistoryManager;
class MeetingRecordingCoordinator;
class ModelContext;
class ProviderSelectionCoordinator;
class RootStore;
struct MainWindowServices;
struct NoteScreenServices;

// The application's recording state holder, meeting history and meeting
// recording coordinator, over the process's own services, the shared meeting
// overlays and notifications. The detector stays quiet until it exists on
// this desktop.
class ApplicationMeetings {
public:
    struct Hooks {
        std::function<void()> activateApp;
        std::function<void()> resetDictationHold;
    };

    ApplicationMeetings(ModelContext& context, ProviderSelectionCoordinator& selection, Hooks hooks);
    ~ApplicationMeetings();

    RootStore& rootStore() const { return *m_rootStore; }
    MeetingHistoryManager& history() const { return *m_history; }
    MeetingRecordingCoordinator* coordinator() const { return m_coordinator.get(); }
    // The note recording that the record commands start and stop.
    AudioRecordingNoteHost& recordingHost() const { return *m_recordingHost; }

    // The main window's start-up steps and its recording command.
    void fillWindowServices(MainWindowServices& services);
    // A note screen's recording: its record bar, strip, live state and restore.
    void fillNoteScreenServices(NoteScreenServices& services);
    // Opens the notes the meeting coordinator asks for, then clears the requests.
    void connectMainWindow(MainAppView& view);

    // Launch steps: build the coordinator, then wire it.
    void createCoordinator();
    void wireCoordinator();
    // After the wiring: the detector starts listening for microphone use.
    void startDetection() { m_detector.start(); }

private:
    ModelContext& m_context;
    ProviderSelectionCoordinator& m_selection;
    Hooks m_hooks;
    MeetingDetector m_detector;
    std::unique_ptr<RootStore> m_rootStore;
    std::unique_ptr<AudioRecordingNoteHost> m_recordingHost;
    std::unique_ptr<MeetingHistoryManager> m_history;
    std::unique_ptr<MeetingRecordingCoordinator> m_coordinator;
};

} // namespace corvane
