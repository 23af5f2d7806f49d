/*
 * Runs one meeting recording at a time, from the disk check through pause and stop to the handover
 * of the converted file, with live transcription alongside. A start takes a fresh session id, then
 * opens capture and, if the conditions hold, a realtime attempt that waits for capture to run. A
 * stop changes the visible state at once and leaves conversion to a coroutine. Maps keyed by
 * session id carry completions, languages and targets over that gap, so a recording begun
 * meanwhile is not mixed up with the old one. Coroutines that need the coordinator after a wait
 * check a QPointer first.
 */
#include "app/session/AudioRecordingCoordinator.h"

#include "app/recording/RecordingAlertState.h"
#include "app/recording/RecordingLogText.h"
#include "app/recording/RecordingSessionMarker.h"
#include "app/transcription/TranscriptionModel.h"
#include "core/async/CancellationError.h"
#include "core/model/Note.h"
#include "core/telemetry/Log.h"
#include "core/util/Localized.h"
#include "platform/power/PowerInhibitor.h"
#include "platform/power/SleepWatcher.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <cmath>

namespace corvane {

namespace {

using namespace recordinglog;

// The start failure that carries domain "AppState" and code 1.
class AppStateError : public std::exception {
public:
    explicit AppStateError(QString description)
        : m_description(std::move(description))
        , m_what(m_description.toUtf8())
    {
    }
    static QString domain() { return QStringLiteral("AppState"); }
    int code() const { return 1; }
    // The bytes belong to the exception, so the pointer holds as long as the exception does;
    // runStartSequence reads them back as UTF-8 for its message.
    const char* what() const noexcept override { return m_what.constData(); }

private:
    // Declared before m_what, which the constructor builds from it: members are initialised in the
    // order of declaration.
    QString m_description;
    QByteArray m_what;
};

} // namespace

AudioRecordingCoordinator::AudioRecordingCoordinator(RecordingModel& recording, LiveAudioModel& liveAudio,
    TranscriptionModel& transcription, Services services, QObject* parent)
    : QObject(parent)
    , m_recording(recording)
    , m_liveAudio(liveAudio)
    , m_transcription(transcription)
    , m_services(std::move(services))
    , m_chunkUploadManager(0.008f)
{
    m_chunkUploadManager.delegate = &m_transcription;
    m_recording.setCaptureMethod(CaptureMethod::coreAudioTap);
    qCInfo(Log::audio(), "Using Core Audio Tap for system audio capture");
    if (m_services.installMeetingQuery) {
        // The query is handed away and may be asked after the model is gone, so it holds a
        // QPointer and then answers false.
        QPointer<RecordingModel> model(&m_recording);
        m_services.installMeetingQuery([model] { return model && model->isRecording(); });
    }
    if (m_services.sleepWatcher)
        connect(
            m_services.sleepWatcher, &SleepWatcher::aboutToSleep, this, &AudioRecordingCoordinator::handleSystemSleep);
}

AudioRecordingCoordinator::~AudioRecordingCoordinator()
{
    // The scheduled check captures this, so it must not fire once the coordinator is destroyed.
    if (m_zeroByteCheck)
        clock().cancel(*m_zeroByteCheck);
}

// The start time, the marker time and the zero-byte check all use this clock, so an injected one
// governs them together.
Clock& AudioRecordingCoordinator::clock() const { return m_services.clock ? *m_services.clock : Clock::system(); }

RecordingAlertState& AudioRecordingCoordinator::alerts() const
{
    return m_services.alerts ? *m_services.alerts : RecordingAlertState::shared();
}

// Gives "auto" both when no callback is installed and when the callback returns an empty string.
QString AudioRecordingCoordinator::defaultLanguage() const
{
    const QString language = m_services.defaultLanguage ? m_services.defaultLanguage() : QString();
    return language.isEmpty() ? QStringLiteral("auto") : language;
}

void AudioRecordingCoordinator::remote(const QString& message, RemoteLogger::Level level,
    RemoteLogger::Category category, const RemoteLogger::Metadata& metadata) const
{
    m_services.remoteLog.write(message, level, category, metadata);
}

// ---- Start

QCoro::Task<> AudioRecordingCoordinator::warmUpAudioTap()
{
    // Set only after a successful warm-up, so a failed one can be tried again by a later call.
    if (m_isAudioTapWarmedUp)
        co_return;
    if (m_audioTapWarmupTask) {
        // Everyone waits for the one warm-up under way.
        const Promise<> running = *m_audioTapWarmupTask;
        // Waits on a copy, because the running warm-up resets the member before it resolves the
        // promise.
        co_await running;
        co_return;
    }
    if (!m_services.systemAudioCaptureAvailable || !m_services.systemAudioCaptureAvailable())
        co_return;
    Promise<> done;
    // Published before the first wait, so that a second caller finds it and joins in instead of
    // warming up again.
    m_audioTapWarmupTask = done;
    QPointer<AudioRecordingCoordinator> self(this);
    // The local pointer keeps the manager alive through the wait even if the coordinator goes. A
    // new manager becomes the member only if its warm-up succeeds.
    std::shared_ptr<MeetingCaptureManager> manager = m_captureManager;
    if (!manager && m_services.makeCaptureManager)
        manager = m_services.makeCaptureManager();
    if (manager) {
        try {
            QCoro::Task<> warming = manager->warmUp();
            co_await std::move(warming);
            if (self) {
                m_captureManager = manager;
                m_isAudioTapWarmedUp = true;
            }
        } catch (const std::exception& error) {
            qCCritical(Log::audio(), "Failed to warmup audio tap: %s", error.what());
        }
    }
    if (self)
        m_audioTapWarmupTask.reset();
    // Resolved after a failure too, and even when the coordinator is gone; otherwise callers
    // waiting on the promise would hang.
    done.resolve();
}

QCoro::Task<> AudioRecordingCoordinator::startRecording(
    std::shared_ptr<Note> note, std::optional<QString> language, Completion completion)
{
    QPointer<AudioRecordingCoordinator> self(this);
    QCoro::Task<bool> starting = runStartSequence(note, completion);
    // True means that a session id was taken, not that capture runs: a start that fails in capture
    // also gives true, and its completion and target are registered below.
    const bool created = co_await std::move(starting);
    // A refused start registers nothing: the running session keeps its note.
    if (!self || !created || !m_recordingSessionId)
        co_return;
    const QUuid id = *m_recordingSessionId;
    m_completionsBySessionId.insert(id, completion);
    // Stores just an explicit choice; registerSessionTarget falls back to the default language
    // when there is none.
    if (language)
        m_languageBySessionId.insert(id, *language);
    // Comes after the start sequence because it looks up the marker entry which that sequence
    // stores under this id.
    registerSessionTarget(id, note, language, note ? note->modelContext() : nullptr);
}

QCoro::Task<> AudioRecordingCoordinator::startRecordingSession()
{
    // A start without a note inherits nothing from an older recording.
    QCoro::Task<bool> starting = runStartSequence(nullptr, {});
    // Unlike startRecording, this stores no completion, language or target for the new session id.
    co_await std::move(starting);
}

// Gives false for a refusal, which leaves the current note, completion and session id as they
// were. Gives true once a new session id exists, whether capture then starts or fails; a failure
// shows in the model's error message.
QCoro::Task<bool> AudioRecordingCoordinator::runStartSequence(std::shared_ptr<Note> note, Completion completion)
{
    // The second flag covers the wait for capture, when isRecording is still false. Without it a
    // second call in that time would replace the note and session id of the start under way.
    if (m_recording.isRecording() || m_recording.isStartingRecording())
        co_return false;
    const QString folder = m_services.tempRecordingsDirectory ? m_services.tempRecordingsDirectory() : QString();
    const std::optional<qint64> free
        = m_services.availableCapacity ? m_services.availableCapacity(folder) : std::nullopt;
    // An unknown capacity does not block the start, and neither does one exactly equal to
    // criticalDiskBytes.
    if (free && *free < criticalDiskBytes) {
        m_recording.setErrorMessage(
            localized("Not enough free disk space to start recording. Free up space and try again."));
        remote(QStringLiteral("Recording start blocked — disk space critical"), RemoteLogger::Level::warning,
            RemoteLogger::Category::audio,
            { { QStringLiteral("event_type"), QStringLiteral("recording_disk_space") },
                { QStringLiteral("severity"), QStringLiteral("critical") },
                { QStringLiteral("phase"), QStringLiteral("start_blocked") } });
        qCCritical(Log::audio(), "startRecording blocked: disk space critical");
        co_return false;
    }

    // State is replaced only from here on, after the last refusal, so that a refused call cannot
    // take the note or completion from another session.
    m_currentNote = std::move(note);
    m_onRecordingComplete = std::move(completion);
    m_recording.setIsStartingRecording(true);
    // A pause of the last recording must not show on this one.
    if (m_recording.isPaused())
        m_recording.setIsPaused(false);
    if (m_services.startPerformanceMonitor)
        m_services.startPerformanceMonitor();
    m_liveAudio.reset();
    m_transcription.reset();
    m_recording.setErrorMessage(std::nullopt);
    m_isStopPending = false;
    m_recording.setRecordedFile(std::nullopt);
    pruneStaleSessionData();
    m_chunkUploadManager.reset();
    m_recordingStartTime = clock().now();
    const QUuid sessionId = QUuid::createUuid();
    // From this line on, previews and start signals that carry an older id no longer match and are
    // turned away.
    m_recordingSessionId = sessionId;

    QPointer<AudioRecordingCoordinator> self(this);
    // The error is carried out of the handler as text, so that self can be checked before a member
    // is touched.
    std::optional<QString> failure;
    try {
        if (!m_services.systemAudioCaptureAvailable || !m_services.systemAudioCaptureAvailable())
            throw AppStateError(localized("System audio capture is not available on this computer"));
        QCoro::Task<> capturing = startCapture();
        co_await std::move(capturing);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self)
        co_return true;

    if (failure) {
        // startCapture may have opened a live attempt before capture failed. Its startup coroutine
        // still waits for the start signal, and ending the attempt is what releases it.
        endRealtimeAttempt(sessionId);
        m_recording.setErrorMessage(localized("Failed to start recording: ") + *failure);
        qCCritical(Log::audio(), "Recording error: %s", qUtf8Printable(*failure));
        m_recording.setIsStartingRecording(false);
        co_return true;
    }

    // Raised before the starting flag drops, so there is no moment at which both are false and
    // another start could slip in. It also has to precede takeRecordingHolds, whose callbacks keep
    // a lock only while this flag is up.
    m_recording.setIsRecording(true);
    m_liveAudio.startDurationTimer();
    if (m_services.markEnergy)
        m_services.markEnergy(QStringLiteral("meeting_record_start"));
    takeRecordingHolds();
    // The marker is filed under the capture manager's own session id, not the coordinator's QUuid;
    // the map entry below links the two. With no such id, or an empty one, no marker is written.
    const std::optional<QString> markerSession
        = m_captureManager ? m_captureManager->recordingSessionId() : std::nullopt;
    if (markerSession && !markerSession->isEmpty()) {
        RecordingSessionMarker marker;
        marker.sessionId = *markerSession;
        if (m_currentNote)
            marker.noteId = m_currentNote->id();
        marker.startTime = clock().now();
        marker.captureMethod = QStringLiteral("coreAudioTap");
        RecordingSessionMarker::save(marker);
        m_markerSessionBySessionId.insert(sessionId, *markerSession);
    }
    m_recording.setIsStartingRecording(false);
    co_return true;
}

// Drops pending recordings for which no completion is waiting, and placeholder entries whose file
// no longer exists. With three pending sessions of which one has a completion, two go. It runs at
// each accepted start, which keeps the maps from growing over a long run.
void AudioRecordingCoordinator::pruneStaleSessionData()
{
    qsizetype sessions = 0;
    for (auto it = m_pendingRecordingsBySession.begin(); it != m_pendingRecordingsBySession.end();) {
        if (!m_completionsBySessionId.contains(it.key())) {
            // erase returns the next position, so the iterator advances only in the other branch;
            // advancing in both would skip an entry.
            it = m_pendingRecordingsBySession.erase(it);
            ++sessions;
        } else {
            ++it;
        }
    }
    qsizetype urls = 0;
    for (auto it = m_placeholderByM4AURL.begin(); it != m_placeholderByM4AURL.end();) {
        if (!QFileInfo::exists(it.key())) {
            it = m_placeholderByM4AURL.erase(it);
            ++urls;
        } else {
            ++it;
        }
    }
    if (sessions > 0 || urls > 0)
        qCInfo(Log::audio(), "Pruned stale session data: %lld sessions, %lld URLs", static_cast<long long>(sessions),
            static_cast<long long>(urls));
}

QCoro::Task<> AudioRecordingCoordinator::startCapture()
{
    // A manager from the warm-up or an earlier recording is used again; a new one is made only if
    // there is none.
    if (!m_captureManager && m_services.makeCaptureManager)
        m_captureManager = m_services.makeCaptureManager();
    if (!m_captureManager)
        throw AppStateError(localized("System audio capture is not available on this computer"));
    // Keeps the manager alive through the wait below, whatever happens to the member.
    std::shared_ptr<MeetingCaptureManager> manager = m_captureManager;
    if (m_services.restoreDictationVolume)
        m_services.restoreDictationVolume();
    const std::optional<QUuid> sessionId = m_recordingSessionId;
    std::shared_ptr<RealtimeAudioSession> live;
    // The live session must exist before capture starts, as the manager is given it to work with.
    // Its own startup holds back until signalRealtimeStart.
    if (sessionId)
        live = startRealtimeAttempt(*sessionId);

    QPointer<AudioRecordingCoordinator> self(this);
    // live may be null, and then the recording goes ahead without live transcription.
    QCoro::Task<> starting = manager->startRecording(live);
    co_await std::move(starting);
    if (!self)
        co_return;

    // Only now does capture run, so only now may the attempt register and open its stream.
    if (sessionId && live)
        signalRealtimeStart(*sessionId, live);
    // The manager can be the same as last time, and an old connection left in place would deliver
    // levels twice.
    disconnect(m_audioLevelsConnection);
    m_audioLevelsConnection = manager->observeAudioLevels(this, [self](const QList<double>& levels) {
        if (self)
            self->receiveAudioLevels(levels);
    });
    // Installed anew for each recording, because the handler carries the ids of the session it was
    // made for.
    installInterruptionHandler(manager);
    manager->onDiskSpaceStatusChanged = [self](DiskSpaceStatus status) {
        if (self)
            self->handleDiskSpaceStatus(status);
    };
    qCInfo(Log::audio(), "Core Audio Tap recording started");
    // A check left from a short earlier recording would otherwise run too early against this one.
    if (m_zeroByteCheck)
        clock().cancel(*m_zeroByteCheck);
    m_zeroByteCheck = clock().schedule(zeroByteCheckDelayMs, this, [this] {
        // The timer has fired, so its handle is dropped; the destructor and the next start then
        // have nothing to cancel.
        m_zeroByteCheck.reset();
        [[maybe_unused]] QCoro::Task<> checking = checkForZeroByteCapture();
    });
}

// Ties a session to its note in steps. The note id is registered for any note, but the target, the
// marker update and the handling of early segments need a model context as well. Segments that
// came in before there was a target wait in m_pendingSegmentsBySession and are dealt with at the
// end.
void AudioRecordingCoordinator::registerSessionTarget(const QUuid& sessionId, const std::shared_ptr<Note>& note,
    const std::optional<QString>& language, ModelContext* modelContext)
{
    if (!note)
        return;
    m_sessionRegistry.noteIdsBySession.insert(sessionId, note->id());
    if (!modelContext)
        return;
    // The argument comes first, then the language stored for the session, then the default. With
    // no argument and "de" stored, the target gets "de".
    const QString chosen = language                 ? *language
        : m_languageBySessionId.contains(sessionId) ? m_languageBySessionId.value(sessionId)
                                                    : defaultLanguage();
    m_targetsBySessionId.insert(sessionId, { note->id(), modelContext, chosen });

    if (m_markerSessionBySessionId.contains(sessionId)) {
        const QString markerId = m_markerSessionBySessionId.value(sessionId);
        for (const RecordingSessionMarker& marker : RecordingSessionMarker::loadAll()) {
            if (marker.sessionId != markerId)
                continue;
            // Saved only when the note id differs, as the marker written at the start may already
            // name this note.
            if (marker.noteId != note->id()) {
                RecordingSessionMarker updated = marker;
                updated.noteId = note->id();
                RecordingSessionMarker::save(updated);
            }
            break;
        }
    }

    const auto pending = m_pendingSegmentsBySession.constFind(sessionId);
    if (pending == m_pendingSegmentsBySession.constEnd())
        return;
    // Copied first, since erasing ends the iterator. The entry is gone before the segments are
    // handled, so a second registration cannot handle them again.
    const PendingSegments segments = *pending;
    m_pendingSegmentsBySession.erase(pending);
    if (std::shared_ptr<Note> found = fetchNote(note->id(), *modelContext)) {
        takeCompletion(sessionId);
        handleSegmentsFallback(found, segments.segments, chosen, *modelContext, sessionId, segments.markerSessionId);
    }
}

// ---- Stop, pause, resume

void AudioRecordingCoordinator::stopRecording()
{
    // The note, system sleep and a critical disk state can each ask for a stop, so a second
    // request may well arrive; it finds the flag down and is just logged.
    if (!m_recording.isRecording()) {
        remote(QStringLiteral("stop_noop_not_recording"), RemoteLogger::Level::warning, RemoteLogger::Category::audio,
            { { QStringLiteral("has_manager"), boolText(m_captureManager != nullptr) } });
        return;
    }
    QElapsedTimer elapsed;
    elapsed.start();
    // Lowered first, although the file is not converted yet: from here a second stop is turned
    // away and a lock that arrives late is dropped.
    m_recording.setIsRecording(false);
    m_liveAudio.setAudioLevels(LiveAudioModel::silentLevels());
    if (m_services.markEnergy)
        m_services.markEnergy(QStringLiteral("meeting_record_stop"));
    releaseRecordingHolds();
    m_chunkUploadManager.cancelUpload();
    if (m_services.stopPerformanceMonitor)
        m_services.stopPerformanceMonitor();
    m_liveAudio.stopDurationTimer();
    m_liveAudio.setRecordingStartTime(std::nullopt);
    stopCapture();
    // Measures the part that ran before the stop coroutine first had to wait, not the whole
    // conversion.
    qCInfo(Log::audio(), "stopRecording: returned in %lldms", static_cast<long long>(elapsed.elapsed()));
}

void AudioRecordingCoordinator::takeRecordingHolds()
{
    if (!m_services.power)
        return;
    // The locks arrive later; one for a recording that has ended is dropped.
    const quint64 generation = ++m_holdGeneration;
    // Builds one callback per slot, bound to the generation of this start. If the start raised it
    // to 5, a stop makes it 6, and a lock that arrives with 5 is destroyed at the end of the
    // callback instead of being stored. Checking isRecording alone would not do, as a newer
    // recording may be running by then.
    const auto keep = [this, generation](std::unique_ptr<InhibitorLock>& slot) {
        return [this, generation, &slot](std::unique_ptr<InhibitorLock> lock) {
            if (generation == m_holdGeneration && m_recording.isRecording())
                slot = std::move(lock);
        };
    };
    // A blocking lock holds off the idle action for the whole recording.
    m_services.power->inhibit(QStringLiteral("idle"), QStringLiteral("Corvane meeting recording in progress"),
        PowerInhibitor::Mode::block, this, keep(m_idleInhibitor));
    // A delay lock only postpones sleep; handleSystemSleep uses that time to stop the recording
    // and then lets go.
    m_services.power->inhibit(QStringLiteral("sleep"), QStringLiteral("Stops the meeting recording first"),
        PowerInhibitor::Mode::delay, this, keep(m_sleepDelay));
}

void AudioRecordingCoordinator::releaseRecordingHolds()
{
    // Raised before the locks are freed, so that requests still on their way lose their claim to a
    // slot.
    ++m_holdGeneration;
    m_idleInhibitor.reset();
    m_sleepDelay.reset();
}

void AudioRecordingCoordinator::stopCapture()
{
    // Done even without a manager, so that no late level overwrites the silent ones just set.
    disconnect(m_audioLevelsConnection);
    if (!m_captureManager) {
        remote(QStringLiteral("stop_noop_no_manager"), RemoteLogger::Level::warning, RemoteLogger::Category::audio);
        return;
    }
    // The manager and both ids are passed by value now, because a new start may replace the
    // members while the conversion is still running.
    [[maybe_unused]] QCoro::Task<> stopping
        = completeStop(m_captureManager, m_recordingSessionId, m_captureManager->recordingSessionId());
}

// Does nothing unless a recording runs, so clearMeetingFlag is not called then either. When it is
// called, the stop has been set off but the conversion may still be under way.
void AudioRecordingCoordinator::stopRecordingForNote(
    ModelContext& modelContext, const std::function<void()>& clearMeetingFlag)
{
    if (!m_recording.isRecording())
        return;
    if (m_services.resetDictationHold)
        m_services.resetDictationHold();
    // The placeholder is made before the stop, while m_currentNote still names the note being
    // recorded.
    if (m_currentNote)
        createPlaceholderRecording(m_currentNote, modelContext);
    stopRecording();
    if (clearMeetingFlag)
        clearMeetingFlag();
}

void AudioRecordingCoordinator::handleSystemSleep()
{
    // A paused recording counts as well, since pausing leaves isRecording up.
    if (m_recording.isRecording()) {
        qCCritical(Log::audio(), "System sleep during meeting recording — stopping");
        remote(QStringLiteral("Meeting: stopped by system sleep"), RemoteLogger::Level::warning,
            RemoteLogger::Category::audio);
        stopRecording();
    }
    // The stop has returned: the sleep may go on.
    m_sleepDelay.reset();
}

void AudioRecordingCoordinator::pauseRecording()
{
    // Pausing twice would stamp the live session with a second pause, so a paused recording is
    // left alone.
    if (!m_recording.isRecording() || m_recording.isPaused())
        return;
    // The live session is paused only if there is an attempt and a service to read the host time
    // from; without them the pause applies to capture alone.
    if (m_recordingSessionId && m_realtimeAttempts.contains(*m_recordingSessionId) && m_services.realtime) {
        const auto& session = m_realtimeAttempts[*m_recordingSessionId].session;
        session->pause(m_services.realtime->currentHostTime());
        session->markTimelineUnresolved();
    }
    m_realtimePresentation.setPaused(true);
    // The manager is asked if there is one; the microphone callback is the way out when there is
    // none.
    if (m_captureManager)
        m_captureManager->pauseRecording();
    else if (m_services.pauseMicrophone)
        m_services.pauseMicrophone();
    m_recording.setIsPaused(true);
    // The time shown while paused is all that was recorded, to this moment.
    m_liveAudio.updateDuration();
    m_liveAudio.stopDurationTimer();
    m_liveAudio.setRecordingStartTime(std::nullopt);
    qCDebug(Log::audio(), "Recording paused");
}

void AudioRecordingCoordinator::resumeRecording()
{
    // Without the pause check, a running recording would have its duration timer resumed and its
    // live session sent a resume with no pause before it.
    if (!m_recording.isRecording() || !m_recording.isPaused())
        return;
    if (m_recordingSessionId && m_realtimeAttempts.contains(*m_recordingSessionId) && m_services.realtime)
        m_realtimeAttempts[*m_recordingSessionId].session->resume(m_services.realtime->currentHostTime());
    m_realtimePresentation.setPaused(false);
    if (m_captureManager)
        m_captureManager->resumeRecording();
    else if (m_services.resumeMicrophone)
        m_services.resumeMicrophone();
    m_recording.setIsPaused(false);
    m_liveAudio.resumeDurationTimer();
    qCDebug(Log::audio(), "Recording resumed");
}

// ---- Asynchronous stop and device-change salvage

QCoro::Task<> AudioRecordingCoordinator::completeStop(std::shared_ptr<MeetingCaptureManager> manager,
    std::optional<QUuid> sessionId, std::optional<QString> markerSessionId)
{
    QPointer<AudioRecordingCoordinator> self(this);
    // Lets the live attempt end when capture is reported stopped, without waiting for the
    // conversion. The reported number is ignored; handleCaptureStopped reads the host time itself.
    auto captureStopped = [self, sessionId](double) {
        if (self)
            self->handleCaptureStopped(sessionId);
    };
    QCoro::Task<MeetingCaptureManager::Finished> stopping = manager->stopAndConvertToM4A(captureStopped);
    const MeetingCaptureManager::Finished finished = co_await std::move(stopping);
    if (!self)
        co_return;
    // An empty outcome leaves the default result and a duration of 0, and finalizeRecording is
    // called all the same, so the session is still closed off under its own id.
    ParallelRecordingManager::ConversionResult result;
    double duration = 0;
    if (finished) {
        result = finished->first;
        duration = finished->second;
    }
    finalizeRecording(result, sessionId, markerSessionId, duration);

    // Read for the two log entries only; the recording itself has been handed over above.
    const std::optional<ParallelRecordingManager::RecordingResult> last = manager->lastRecordingResult();
    const bool hasSystem = last && last->systemURL;
    const bool hasMic = last && last->micURL;
    qCInfo(Log::audio(), "Core Audio Tap recording stopped (async), sessionId=%s, completions=%lld, sys=%d, mic=%d",
        qUtf8Printable(uuidText(sessionId)), static_cast<long long>(m_completionsBySessionId.size()), hasSystem,
        hasMic);
    // The session id belongs to the stopped recording, while has_completion and has_note describe
    // the coordinator at this moment, which may already be on another one.
    remote(QStringLiteral("Core Audio Tap recording stopped"), RemoteLogger::Level::info,
        RemoteLogger::Category::meeting,
        { { QStringLiteral("has_m4a"), boolText(finished.has_value()) },
            { QStringLiteral("has_completion"), boolText(bool(m_onRecordingComplete)) },
            { QStringLiteral("session_id"), uuidText(sessionId) },
            { QStringLiteral("completions_count"), QString::number(m_completionsBySessionId.size()) },
            { QStringLiteral("has_system"), boolText(hasSystem) }, { QStringLiteral("has_mic"), boolText(hasMic) },
            { QStringLiteral("has_note"), boolText(m_currentNote != nullptr) } });
}

void AudioRecordingCoordinator::installInterruptionHandler(const std::shared_ptr<MeetingCaptureManager>& manager)
{
    QPointer<AudioRecordingCoordinator> self(this);
    // Both ids are fixed at installation, so the salvaged audio goes to the session it was
    // recorded for even if the members change later.
    const std::optional<QUuid> sessionId = m_recordingSessionId;
    const std::optional<QString> markerSessionId = manager->recordingSessionId();
    // The manager stores this handler, so a strong pointer in it would make the manager keep
    // itself alive.
    std::weak_ptr<MeetingCaptureManager> weakManager = manager;
    manager->onRecordingInterrupted = [self, weakManager, sessionId, markerSessionId] {
        if (!self)
            return;
        // The same teardown as in stopRecording, but the audio goes to salvage instead of
        // stopCapture. With the flag down, a stop requested afterwards is only logged and cannot
        // convert the same capture twice.
        self->m_recording.setIsRecording(false);
        self->releaseRecordingHolds();
        self->m_liveAudio.setAudioLevels(LiveAudioModel::silentLevels());
        self->m_liveAudio.stopDurationTimer();
        self->m_liveAudio.setRecordingStartTime(std::nullopt);
        self->m_chunkUploadManager.cancelUpload();
        if (self->m_services.stopPerformanceMonitor)
            self->m_services.stopPerformanceMonitor();
        disconnect(self->m_audioLevelsConnection);
        if (self->m_onInterrupted)
            self->m_onInterrupted();
        qCCritical(Log::audio(), "Recording interrupted by device change — salvaging audio (async)...");
        self->remote(QStringLiteral("Recording interrupted by device change — salvaging audio"),
            RemoteLogger::Level::warning, RemoteLogger::Category::meeting,
            { { QStringLiteral("recording_duration"),
                QString::number(std::llround(self->m_liveAudio.recordingDuration())) } });
        // The strong pointer is handed to the coroutine, which keeps the manager alive until the
        // conversion is over. If the manager is already gone there is nothing to salvage.
        if (std::shared_ptr<MeetingCaptureManager> captured = weakManager.lock()) {
            [[maybe_unused]] QCoro::Task<> salvaging = self->salvage(captured, sessionId, markerSessionId);
        }
    };
}

// Ends like completeStop: finalizeRecording runs with the result, or with an empty one and a
// duration of 0 when nothing could be converted.
QCoro::Task<> AudioRecordingCoordinator::salvage(std::shared_ptr<MeetingCaptureManager> manager,
    std::optional<QUuid> sessionId, std::optional<QString> markerSessionId)
{
    QPointer<AudioRecordingCoordinator> self(this);
    QCoro::Task<MeetingCaptureManager::Finished> converting = manager->salvageAndConvert();
    const MeetingCaptureManager::Finished finished = co_await std::move(converting);
    if (!self)
        co_return;
    if (finished)
        finalizeRecording(finished->first, sessionId, markerSessionId, finished->second);
    else
        finalizeRecording({}, sessionId, markerSessionId, 0);
}

// ---- Live transcription

std::shared_ptr<RealtimeAudioSession> AudioRecordingCoordinator::startRealtimeAttempt(const QUuid& sessionId)
{
    // The common way out for a condition that is not met: it clears the presentation and returns
    // null, with which startCapture records without live transcription.
    const auto noAttempt = [this] {
        m_realtimePresentation.reset();
        return std::shared_ptr<RealtimeAudioSession>();
    };
    // A callback that is not installed counts as a no, here and for the provider and the token
    // below.
    if (!m_services.realtimeEnabled || !m_services.realtimeEnabled())
        return noAttempt();
    if (!m_services.provider || m_services.provider() != TranscriptionProviderType::cloud)
        return noAttempt();
    const std::optional<QString> token = m_services.accessToken ? m_services.accessToken() : std::nullopt;
    if (!token || !m_services.realtime)
        return noAttempt();
    const std::optional<QUuid> account = m_services.realtime->accountID(token);
    if (!account)
        return noAttempt();
    // QUrl accepts relative text such as "meetings/live" as valid, hence the separate checks for a
    // scheme and a host.
    const QUrl baseURL(m_services.baseURL ? m_services.baseURL() : QString(), QUrl::StrictMode);
    if (!baseURL.isValid() || baseURL.scheme().isEmpty() || baseURL.host().isEmpty())
        return noAttempt();

    RealtimeAttempt attempt;
    // The account and session name the recording; the fresh id tells this attempt from another one
    // for the same recording.
    attempt.key = { { *account, sessionId }, QUuid::createUuid() };
    QPointer<AudioRecordingCoordinator> self(this);
    RealtimeTranscription* realtime = m_services.realtime;
    // The working bounds: two seconds of audio queued, ten seconds to open
    // the session or finish a send, a minute for the server's final word.
    const RealtimeStreamConfiguration configuration(
        RealtimeStreamPlatform::linuxDesktop, true, 64000, 128, 10000, 10000, 60000);
    // Both callbacks only post to the application object's thread, whichever thread the session
    // reports from. self is tested there, when the call runs, because the coordinator may have
    // gone while it was queued.
    attempt.session = realtime->makeSession(
        attempt.key, configuration,
        [self, sessionId](const RealtimeStreamPreview& preview) {
            QMetaObject::invokeMethod(
                qApp,
                [self, sessionId, preview] {
                    if (self)
                        self->handleRealtimePreview(preview, sessionId);
                },
                Qt::QueuedConnection);
        },
        [self](const RealtimeStreamLogEvent& event) {
            QMetaObject::invokeMethod(
                qApp,
                [self, event] {
                    if (self && self->m_services.realtime)
                        self->m_services.realtime->logStreamEvent(event);
                },
                Qt::QueuedConnection);
        });
    if (!attempt.session)
        return noAttempt();
    // An earlier attempt for this recording ends first: ending it resets the
    // presentation, which must then show the new attempt, not the recording.
    if (m_realtimeAttempts.contains(sessionId))
        endRealtimeAttempt(sessionId);
    m_realtimePresentation.begin(sessionId);
    // Inserted before startCapture gets the session back, as signalRealtimeStart later looks the
    // attempt up here and compares its session.
    m_realtimeAttempts.insert(sessionId, attempt);
    // The coroutine works on its own copy of the attempt. The copies share their promises and
    // cancellation, which is how resolving the signal found through the map wakes this one.
    [[maybe_unused]] QCoro::Task<> startup = runRealtimeStartup(attempt, baseURL, *token);
    return attempt.session;
}

// Takes an attempt from the start signal to an open stream in three stages: wait for capture,
// register with the service, start the session. Cancellation or a change of account stops it
// between stages, and the closing part then ends the stream.
QCoro::Task<> AudioRecordingCoordinator::runRealtimeStartup(RealtimeAttempt attempt, QUrl baseURL, QString accessToken)
{
    QPointer<AudioRecordingCoordinator> self(this);
    RealtimeTranscription* realtime = m_services.realtime;
    // Run after each wait that leads to a further stage, because the attempt, the coordinator or
    // the account may have changed meanwhile. It tests self before using it and throws to reach
    // the common cleanup.
    const auto stillWanted = [&] {
        if (attempt.startup.isCancelled() || !self)
            throw CancellationError();
        // A sign-out or another account since the start ends the attempt.
        // The session says who is signed in: the keychain may answer nothing
        // while another of its calls is under way.
        const std::optional<QString> token
            = self->m_services.accessToken ? self->m_services.accessToken() : std::nullopt;
        if (!token || realtime->accountID(token) != attempt.key.recording.accountID)
            throw CancellationError();
    };
    // co_await is not allowed inside a catch handler, so the handlers only set flags and the
    // cleanup waits below them.
    bool cancelled = false;
    bool failed = false;
    try {
        const Promise<bool> signal = attempt.startSignal;
        // Stays here until capture runs, which gives true, or until endRealtimeAttempt gives
        // false.
        const bool capturing = co_await signal;
        if (!capturing)
            throw CancellationError();
        stillWanted();
        QCoro::Task<> registering = realtime->beginAttempt(attempt.key);
        co_await std::move(registering);
        stillWanted();
        QCoro::Task<> streaming = attempt.session->start(baseURL, accessToken, false);
        co_await std::move(streaming);
    } catch (const CancellationError&) {
        cancelled = true;
    } catch (const std::exception&) {
        // A cancelled start can also surface as some other error. It then counts as a
        // cancellation, so the client is not told that the stream failed.
        cancelled = attempt.startup.isCancelled();
        failed = !cancelled;
    }
    if (failed) {
        QCoro::Task<> failing = attempt.session->client()->fail(RealtimeStreamFailure::notStarted);
        co_await std::move(failing);
    }
    if (cancelled && self) {
        QCoro::Task<> ending = cancelAndAcknowledge(attempt.session, attempt.key);
        co_await std::move(ending);
    } else if (cancelled) {
        // The coordinator is gone, and with it what acknowledges the attempt:
        // the stream still ends.
        QCoro::Task<> ending = attempt.session->cancel();
        co_await std::move(ending);
    }
    // Reached after success, failure and cancellation, because awaitRealtimeResult waits for it
    // before it may finish the session.
    attempt.startupFinished.resolve();
}

QCoro::Task<> AudioRecordingCoordinator::cancelAndAcknowledge(
    std::shared_ptr<RealtimeAudioSession> session, RealtimeAttemptKey key)
{
    // Read before the wait, since the coordinator may be gone after it; from there on only locals
    // and the by-value parameters are used.
    RealtimeTranscription* realtime = m_services.realtime;
    QCoro::Task<> cancelling = session->cancel();
    co_await std::move(cancelling);
    if (realtime) {
        QCoro::Task<> giving = realtime->cancelAttempt(key);
        co_await std::move(giving);
    }
}

void AudioRecordingCoordinator::signalRealtimeStart(
    const QUuid& sessionId, const std::shared_ptr<RealtimeAudioSession>& session)
{
    const auto found = m_realtimeAttempts.constFind(sessionId);
    // Capture took time to start, so the attempt must still belong to the current recording and
    // still hold this very session. If one of these fails, the attempt is ended, which also
    // releases a startup that is still waiting.
    if (m_recordingSessionId == sessionId && found != m_realtimeAttempts.constEnd() && found->session == session) {
        Promise<bool> signal = found->startSignal;
        signal.resolve(true);
        return;
    }
    endRealtimeAttempt(sessionId);
}

void AudioRecordingCoordinator::handleRealtimePreview(const RealtimeStreamPreview& preview, const QUuid& sessionId)
{
    // Previews of an older recording are dropped.
    if (m_recordingSessionId == sessionId)
        m_realtimePresentation.apply(preview, sessionId);
}

void AudioRecordingCoordinator::handleCaptureStopped(const std::optional<QUuid>& sessionId)
{
    if (!sessionId)
        return;
    // A result that is already set means the stop was reported before; the first report keeps its
    // time.
    const auto found = m_realtimeAttempts.find(*sessionId);
    if (found == m_realtimeAttempts.end() || found->result || !m_services.realtime)
        return;
    // The live timeline ends when the coordinator learns that capture has.
    const double stoppedAt = m_services.realtime->currentHostTime();
    found->session->endCapture(stoppedAt);
    // Set before the call below, which copies the attempt and uses the result in that copy
    // straight away.
    found->result = std::make_shared<RealtimeResultTask>();
    [[maybe_unused]] QCoro::Task<> waiting = awaitRealtimeResult(*found, stoppedAt);
}

QCoro::Task<> AudioRecordingCoordinator::awaitRealtimeResult(RealtimeAttempt attempt, double stoppedAt)
{
    const std::shared_ptr<RealtimeResultTask> task = attempt.result;
    QPointer<AudioRecordingCoordinator> self(this);
    // Cancelling resolves the value with nothing at once, so whoever waits for it need not sit
    // through the startup or the finish. It also cancels a startup still under way and, if the
    // coordinator exists, ends the stream and acknowledges the attempt.
    const CancellationRegistration onCancel(task->token, [self, attempt, task] {
        attempt.startup.cancel();
        task->value.resolve(std::nullopt);
        if (self) {
            [[maybe_unused]] QCoro::Task<> ending = self->cancelAndAcknowledge(attempt.session, attempt.key);
        }
    });
    const Promise<> startup = attempt.startupFinished;
    // A very short recording can stop while the session is still being opened; finish must not run
    // beside start.
    co_await startup;
    if (task->token.isCancelled()) {
        task->value.resolve(std::nullopt);
        co_return;
    }
    QCoro::Task<RealtimeAudioSessionOutcome> finishing = attempt.session->finish(stoppedAt);
    const RealtimeAudioSessionOutcome finished = co_await std::move(finishing);
    // Checked again because a cancellation may have come during finish, and then the outcome is
    // discarded.
    if (task->token.isCancelled())
        task->value.resolve(std::nullopt);
    else
        task->value.resolve(RealtimeRecordingLiveResult { attempt.key, finished.completion, finished.coverage });
}

// Moves the result out to the caller, who from then on decides whether to wait for it or cancel
// it. As the attempt leaves the map, a later endRealtimeAttempt finds nothing and cannot cancel a
// result in use. An attempt whose capture has not been reported stopped gives null and stays in
// the map.
std::shared_ptr<AudioRecordingCoordinator::RealtimeResultTask> AudioRecordingCoordinator::takeRealtimeResult(
    const std::optional<QUuid>& sessionId)
{
    if (!sessionId)
        return nullptr;
    const auto found = m_realtimeAttempts.find(*sessionId);
    if (found == m_realtimeAttempts.end() || !found->result)
        return nullptr;
    std::shared_ptr<RealtimeResultTask> result = found->result;
    m_realtimeAttempts.erase(found);
    return result;
}

void AudioRecordingCoordinator::endRealtimeAttempt(const QUuid& sessionId)
{
    const auto found = m_realtimeAttempts.find(sessionId);
    if (found == m_realtimeAttempts.end())
        return;
    // Copied and erased before anything is cancelled: the iterator ends with the erase, and a call
    // that comes back here meanwhile finds no attempt.
    RealtimeAttempt attempt = *found;
    m_realtimeAttempts.erase(found);
    attempt.startup.cancel();
    // Wakes a startup that is still waiting for capture. One that is already past the signal sees
    // the cancellation at its next check instead.
    attempt.startSignal.resolve(false);
    if (attempt.quotaMonitor)
        attempt.quotaMonitor->cancel();
    if (attempt.result)
        attempt.result->cancel();
    [[maybe_unused]] QCoro::Task<> ending = cancelAndAcknowledge(attempt.session, attempt.key);
    // The presentation may already show a newer recording, which must keep its preview.
    if (m_realtimePresentation.recordingID() == sessionId)
        m_realtimePresentation.reset();
}

// ---- Capture health

void AudioRecordingCoordinator::receiveAudioLevels(const QList<double>& levels) { m_liveAudio.setAudioLevels(levels); }

void AudioRecordingCoordinator::handleDiskSpaceStatus(const DiskSpaceStatus& status)
{
    RecordingAlertState& toast = alerts();
    // Low space only warns and the recording goes on; critical space shows its alert and then
    // stops it.
    switch (status.kind) {
    case DiskSpaceStatus::Kind::low:
        toast.setCurrent(RecordingAlertState::Alert { RecordingAlertState::Alert::Kind::lowSpace,
            localized("Your disk is running low on space. This recording may stop automatically to keep what "
                      "you've recorded safe.") });
        // If an alert is already on screen, its content has just been replaced and need not be
        // presented again.
        if (!toast.isPresented())
            toast.setPresented(true);
        break;
    case DiskSpaceStatus::Kind::critical:
        toast.setCurrent(RecordingAlertState::Alert { RecordingAlertState::Alert::Kind::stoppedDiskFull,
            localized("Recording stopped and saved — your disk is almost full. Free up space before recording "
                      "again.") });
        if (!toast.isPresented())
            toast.setPresented(true);
        // Harmless to repeat: if the critical state is reported again after the stop, the call
        // finds no recording and only logs.
        stopRecording();
        break;
    case DiskSpaceStatus::Kind::ok:
        break;
    }
}

std::optional<quint64> AudioRecordingCoordinator::fileSize(const QString& path)
{
    const QFileInfo info(path);
    // A missing file or a directory gives no size, as distinct from 0 for an empty file.
    // checkForZeroByteCapture treats both as 0.
    if (!info.exists() || !info.isFile())
        return std::nullopt;
    return quint64(info.size());
}

QCoro::Task<> AudioRecordingCoordinator::checkForZeroByteCapture()
{
    // The recording may have ended before the timer fired, and its files then say nothing about
    // capture.
    if (!m_recording.isRecording())
        co_return;
    const std::optional<QString> systemURL = m_captureManager ? m_captureManager->systemFileURL() : std::nullopt;
    const std::optional<QString> micURL = m_captureManager ? m_captureManager->micFileURL() : std::nullopt;
    // A file that has no path yet counts as 0 bytes, so without a capture manager both sizes are 0
    // and the last case below applies.
    const auto sizeOf
        = [](const std::optional<QString>& url) -> quint64 { return url ? fileSize(*url).value_or(0) : 0; };
    const quint64 system = sizeOf(systemURL);
    const quint64 mic = sizeOf(micURL);
    // With 48000 bytes of system audio and 0 from the microphone this branch logs the silent side.
    // If both files have data nothing is logged, and in no case is the recording stopped.
    if (system > 0 && mic == 0) {
        qCCritical(Log::audio(), "CoreAudioTap: mic file still 0 bytes after 3s (system OK: %llu bytes)",
            static_cast<unsigned long long>(system));
    } else if (system == 0 && mic > 0) {
        qCCritical(Log::audio(), "CoreAudioTap: system audio file still 0 bytes after 3s (mic OK: %llu bytes)",
            static_cast<unsigned long long>(mic));
    } else if (system == 0 && mic == 0) {
        qCCritical(Log::audio(),
            "CoreAudioTap: both system and mic files still 0 bytes after 3s — audio pipeline may be broken");
        // Only the case with both files empty goes to the remote log as well; a single silent
        // source stays in the local one.
        remote(QStringLiteral("Zero-byte CoreAudioTap recording detected during capture"), RemoteLogger::Level::warning,
            RemoteLogger::Category::audio,
            { { QStringLiteral("system_file"), fileName(systemURL) }, { QStringLiteral("mic_file"), fileName(micURL) },
                { QStringLiteral("duration_so_far"), oneDecimal(m_liveAudio.recordingDuration()) } });
    }
    co_return;
}

} // namespace corvane
