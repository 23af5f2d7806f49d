#pragma once

#include "app/session/AudioRecordingCoordinator.h"
#include "app/transcription/YouTubeImport.h"

#include <QIcon>
#include <QObject>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace corvane {

class CloudTranscriptionCoordinator;
class Clock;
class ErrorAlertState;
class PermissionProbes;
class PermissionsModel;
class PlaybackCoordinator;
class RecordingModel;
class LiveAudioModel;
class SettingsModel;
class TranscriptionSettings;
class TranscriptionModel;
enum class SpeechLanguage;

// The meeting recording coordinator's request to the main window: open the
// note made for a meeting.
struct MeetingRecordingRequest {
    QString title;
    std::optional<QString> noteId; // a UUID in its hyphenated text form
    QIcon appIcon; // none when null; takes no part in equality

    friend bool operator==(const MeetingRecordingRequest& a, const MeetingRecordingRequest& b)
    {
        return a.title == b.title && a.noteId == b.noteId;
    }
};

// What the state holder builds its children from; empty entries are the
// application's own.
struct RootStoreDependencies {
    std::optional<AudioRecordingCoordinator::Services> audio;
    PermissionProbes* probes = nullptr; // the desktop's when null
    YouTubeImportServices youtube;
    Clock* clock = nullptr; // the system clock when null
};

// The one object through which every screen reaches the recording state:
// the recording, live-audio, transcription and permissions models, the audio
// recording coordinator, the YouTube import coordinator, and the requests of
// the meeting recording coordinator to the main window. One per process.
// `willChange` fires before a published value changes and whenever the
// recording, transcription, permissions or YouTube import model is about to
// change (live audio is observed property by property instead). Main thread.
class RootStore final : public QObject {
    Q_OBJECT
public:
    using Dependencies = RootStoreDependencies;

    explicit RootStore(Dependencies dependencies = {}, QObject* parent = nullptr);
    ~RootStore() override;

    RecordingModel& recording() const { return *m_recording; }
    LiveAudioModel& liveAudio() const { return *m_liveAudio; }
    TranscriptionModel& transcription() const { return *m_transcription; }
    PermissionsModel& permissions() const { return *m_permissions; }
    ErrorAlertState& errorAlert() const { return *m_errorAlert; }

    // Created on the first request, which construction makes.
    AudioRecordingCoordinator& audioCoordinator();
    YouTubeImportCoordinator& youtubeImport();
    // Created on the first request; nothing in the application makes one.
    PlaybackCoordinator& playback();
    CloudTranscriptionCoordinator& cloudTranscription();
    bool hasPlayback() const { return m_playback != nullptr; }
    bool hasCloudTranscription() const { return m_cloudTranscription != nullptr; }

    const std::optional<MeetingRecordingRequest>& pendingMeetingRecording() const { return m_pendingMeetingRecording; }
    void setPendingMeetingRecording(std::optional<MeetingRecordingRequest> request);
    bool isMeetingRecording() const { return m_isMeetingRecording; }
    void setIsMeetingRecording(bool value);
    const std::optional<QUuid>& pendingNavigationNoteId() const { return m_pendingNavigationNoteId; }
    void setPendingNavigationNoteId(std::optional<QUuid> id);

    // Refreshes the recording permissions, then warms system-audio capture
    // up. Never fails: what is missing stays false.
    QCoro::Task<> prepareForRecording();

    // Makes `language` the default transcription language through the
    // setting's own change rule: a language the provider lacks becomes "auto".
    static void setTranscriptionLanguage(SpeechLanguage language);
    static void setTranscriptionLanguage(SpeechLanguage language, SettingsModel& settings);
    static void setTranscriptionLanguage(SpeechLanguage language, TranscriptionSettings& settings);

Q_SIGNALS:
    void willChange();
    void pendingMeetingRecordingChanged();
    void isMeetingRecordingChanged();
    void pendingNavigationNoteIdChanged();

private:
    void forward(QObject* child, const char* signal);

    Dependencies m_deps;
    std::unique_ptr<RecordingModel> m_recording;
    std::unique_ptr<LiveAudioModel> m_liveAudio;
    std::unique_ptr<TranscriptionModel> m_transcription;
    std::unique_ptr<PermissionsModel> m_permissions;
    std::unique_ptr<AudioRecordingCoordinator> m_audioCoordinator;
    std::unique_ptr<PlaybackCoordinator> m_playback;
    std::unique_ptr<CloudTranscriptionCoordinator> m_cloudTranscription;
    std::unique_ptr<YouTubeImportCoordinator> m_youtubeImport;
    std::unique_ptr<ErrorAlertState> m_errorAlert;
    std::optional<MeetingRecordingRequest> m_pendingMeetingRecording;
    bool m_isMeetingRecording = false;
    std::optional<QUuid> m_pendingNavigationNoteId;
};

} // namespace corvane
