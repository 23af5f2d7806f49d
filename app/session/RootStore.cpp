/*
 * Builds the recording models and the coordinators that work on them, and turns the change signals
 * of several into one willChange(), so that a screen can watch a single object. The models come
 * first because the audio coordinator is handed references to three of them. Coordinators are made
 * by their accessors on first use; construction itself calls two of these, while playback and
 * cloud transcription wait for a caller. The setters emit around their assignment, and
 * prepareForRecording() runs its two steps one after the other.
 */
#include "app/session/RootStore.h"

#include "app/audio/PermissionsModel.h"
#include "app/audio/PlaybackCoordinator.h"
#include "app/models/ErrorAlertState.h"
#include "app/models/RecordingModel.h"
#include "app/settings/SettingsModel.h"
#include "app/settings/TranscriptionSettings.h"
#include "app/transcription/TranscriptionModel.h"
#include "core/async/Clock.h"

#include <QPointer>

namespace corvane {

RootStore::RootStore(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    Clock& clock = m_deps.clock ? *m_deps.clock : Clock::system();
    m_recording = std::make_unique<RecordingModel>();
    m_liveAudio = std::make_unique<LiveAudioModel>(clock);
    m_transcription = std::make_unique<TranscriptionModel>();
    m_permissions = std::make_unique<PermissionsModel>(m_deps.probes);
    m_errorAlert.reset(new ErrorAlertState());
    // Called for its side effect of building the coordinator. The recording, live-audio and
    // transcription models must exist by now, since the accessor dereferences all three.
    audioCoordinator();
    // Live audio changes many times a second and is observed on its own.
    forward(m_recording.get(), SIGNAL(willChange()));
    forward(m_transcription.get(), SIGNAL(willChange()));
    forward(m_permissions.get(), SIGNAL(willChange()));
    // The accessor creates the import coordinator here, as there must be an object to connect to.
    // The signal's bool is dropped: Qt lets a signal with more arguments drive one with fewer.
    forward(&youtubeImport(), SIGNAL(isTranscribingYouTubeChanged(bool)));
}

// The playback and cloud coordinators need no reset: members are destroyed in reverse order of
// declaration, and both are declared after the models they refer to.
RootStore::~RootStore()
{
    // The coordinator refers to the models.
    m_audioCoordinator.reset();
}

void RootStore::forward(QObject* child, const char* signal)
{
    // A direct connection emits willChange() inside the child's own emit, before the child goes
    // on; a queued one would arrive only after the child had moved on. The signal names are
    // matched at run time, so a misspelt one still compiles but connects nothing.
    connect(child, signal, this, SIGNAL(willChange()), Qt::DirectConnection);
}

AudioRecordingCoordinator& RootStore::audioCoordinator()
{
    if (!m_audioCoordinator) {
        // The injected services are copied, so m_deps keeps its own; only the local copy is moved
        // into the coordinator.
        AudioRecordingCoordinator::Services services
            = m_deps.audio ? *m_deps.audio : AudioRecordingCoordinator::Services::application();
        m_audioCoordinator = std::make_unique<AudioRecordingCoordinator>(
            *m_recording, *m_liveAudio, *m_transcription, std::move(services));
    }
    return *m_audioCoordinator;
}

YouTubeImportCoordinator& RootStore::youtubeImport()
{
    if (!m_youtubeImport)
        m_youtubeImport = std::make_unique<YouTubeImportCoordinator>(m_deps.youtube);
    return *m_youtubeImport;
}

PlaybackCoordinator& RootStore::playback()
{
    if (!m_playback)
        m_playback = std::make_unique<PlaybackCoordinator>(*m_recording);
    return *m_playback;
}

CloudTranscriptionCoordinator& RootStore::cloudTranscription()
{
    if (!m_cloudTranscription)
        m_cloudTranscription = std::make_unique<CloudTranscriptionCoordinator>(*m_transcription, *m_recording);
    return *m_cloudTranscription;
}

// A direct listener to willChange() still reads the old request, and one to the second signal
// reads the new. Nothing compares the values, so assigning an equal one emits both signals again;
// the next two setters work the same way.
void RootStore::setPendingMeetingRecording(std::optional<MeetingRecordingRequest> request)
{
    Q_EMIT willChange();
    m_pendingMeetingRecording = std::move(request);
    Q_EMIT pendingMeetingRecordingChanged();
}

void RootStore::setIsMeetingRecording(bool value)
{
    Q_EMIT willChange();
    m_isMeetingRecording = value;
    Q_EMIT isMeetingRecordingChanged();
}

void RootStore::setPendingNavigationNoteId(std::optional<QUuid> id)
{
    Q_EMIT willChange();
    m_pendingNavigationNoteId = id;
    Q_EMIT pendingNavigationNoteIdChanged();
}

QCoro::Task<> RootStore::prepareForRecording()
{
    // The store can be destroyed while the permissions are being refreshed. The guarded pointer is
    // then null, and the coroutine ends before it touches a member. After the second wait no
    // member is used, so no second test is needed.
    QPointer<RootStore> self(this);
    QCoro::Task<> refreshing = m_permissions->refreshRecordingPermissions();
    co_await refreshing;
    if (!self)
        co_return;
    QCoro::Task<> warming = audioCoordinator().warmUpAudioTap();
    co_await warming;
}

void RootStore::setTranscriptionLanguage(SpeechLanguage language)
{
    setTranscriptionLanguage(language, SettingsModel::shared());
}

void RootStore::setTranscriptionLanguage(SpeechLanguage language, SettingsModel& settings)
{
    setTranscriptionLanguage(language, settings.transcription());
}

void RootStore::setTranscriptionLanguage(SpeechLanguage language, TranscriptionSettings& settings)
{
    // The setting's change rule stores and reports it, or falls back to "auto";
    // an equal value is stored and reported again.
    settings.defaultLanguage.set(language);
}

} // namespace corvane
