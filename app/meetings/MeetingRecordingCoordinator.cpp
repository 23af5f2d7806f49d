/*
 * Carries a meeting recording from its trigger to its end: a detected meeting, an overlay button
 * or a notification starts it, and it is then kept, stopped or discarded. A start by hand creates
 * the note first; an automatic one records without a note until the monitor hears system audio and
 * a note is attached. Both hand their finished file to the same method, which queues it for the
 * audio coordinator. The root store's meeting flag and the two booleans of the automatic recording
 * link these steps. Callbacks and coroutines check a QPointer, since they can run after the
 * coordinator is gone.
 */
#include "app/meetings/MeetingRecordingCoordinator.h"

#include "app/dictation/ProviderSelectionCoordinator.h"
#include "app/models/RecordingModel.h"
#include "app/session/AudioRecordingCoordinator.h"
#include "app/session/RootStore.h"
#include "app/settings/MeetingSettings.h"
#include "app/transcription/TranscriptionModel.h"
#include "core/async/Clock.h"
#include "core/model/Note.h"
#include "core/model/NoteRecording.h"
#include "core/telemetry/AnalyticsEventCatalog.h"
#include "core/telemetry/Log.h"
#include "core/util/Localized.h"
#include "core/util/TextValues.h"
#include "platform/persistence/ModelContext.h"

#include <QFileInfo>

#include <cmath>

namespace corvane {

namespace {

QString meetingNotesText() { return localized("other.meeting_notes", "Meeting Notes"); }

QString fixed(double value, int decimals) { return QString::asprintf("%.*f", decimals, value); }

} // namespace

MeetingRecordingCoordinator::MeetingRecordingCoordinator(
    RootStore& rootStore, ModelContext& modelContext, Services services, QObject* parent)
    : QObject(parent)
    , m_rootStore(rootStore)
    , m_modelContext(modelContext)
    , m_services(std::move(services))
{
    // The meeting settings are required: excludeApp and handleMeetingDetected use them without a
    // test. Overlays, detector, notifications and the optional functions are tested where they are
    // used.
    Q_ASSERT(m_services.meetingSettings);
}

MeetingRecordingCoordinator::~MeetingRecordingCoordinator()
{
    *m_alive = false;
    // Cancels the pending tick, whose callback captures this object directly.
    stopAudioMonitor();
    disconnect(m_meetingEventTask);
}

// The same clock dates new notes and drives the monitor's ticks, so a substitute governs both.
Clock& MeetingRecordingCoordinator::clock() const { return m_services.clock ? *m_services.clock : Clock::system(); }

// Asked anew at each call, so a file handed over on a later turn gets the language set at that
// moment. An empty answer means detection by "auto".
QString MeetingRecordingCoordinator::defaultLanguage() const
{
    const QString language = m_services.defaultLanguage ? m_services.defaultLanguage() : QString();
    return language.isEmpty() ? QStringLiteral("auto") : language;
}

void MeetingRecordingCoordinator::track(const AnalyticEvent& event) const
{
    if (m_services.track)
        m_services.track(event);
}

void MeetingRecordingCoordinator::remote(const QString& message, const RemoteLogger::Metadata& metadata) const
{
    m_services.remoteLog.write(message, RemoteLogger::Level::info, RemoteLogger::Category::meeting, metadata);
}

// ---- Wiring

void MeetingRecordingCoordinator::setUpMeetingDetection()
{
    // The overlay callbacks are plain function members, not signal connections, so Qt does not
    // clear them when this object dies. Each one therefore tests the pointer before it calls in.
    QPointer<MeetingRecordingCoordinator> self(this);
    if (MeetingOverlays* overlays = m_services.overlays) {
        overlays->onTakeNotes = [self](const std::optional<QString>& title, const QIcon& icon) {
            if (self)
                self->handleTakeNotes(title, icon);
        };
        overlays->onStopRecordingRequested = [self] {
            if (self)
                self->stopRecordingFromOverlay();
        };
        overlays->onKeepRecordingRequested = [self] {
            if (self)
                self->keepRecordingDespiteSilence();
        };
        overlays->onExcludeApp = [self](const QString& appName) {
            if (self)
                self->excludeApp(appName);
        };
        overlays->onOpenSettings = [self] {
            if (self)
                self->openMeetingSettings();
        };
    }
    if (MeetingDetector* detector = m_services.detector) {
        // Drops the connection of an earlier call; otherwise a second set-up would handle each
        // event twice.
        disconnect(m_meetingEventTask);
        m_meetingEventTask = connect(detector, &MeetingDetector::meetingEvent, this, [this](const MeetingEvent& event) {
            // Any kind other than detected is treated as the end of the meeting.
            if (event.kind == MeetingEvent::Kind::detected)
                handleMeetingDetected(event.detectionId, event.appName, event.icon);
            else
                handleMeetingEnded(event.detectionId, event.appName, event.icon);
        });
    }
}

void MeetingRecordingCoordinator::setUpNotificationActions()
{
    MeetingNotificationActions* notifications = m_services.notifications;
    if (!notifications)
        return;
    QPointer<MeetingRecordingCoordinator> self(this);
    notifications->onTakeNotesPressed = [self] {
        if (self)
            self->handleTakeNotesNotification();
    };
    // The date passed along is ignored; the title alone names the note.
    notifications->onPrepareNotesPressed = [self](const QString& title, const QDateTime&) {
        if (self)
            self->handlePrepareNotesNotification(title);
    };
}

void MeetingRecordingCoordinator::setUpTranscriptionCallbacks()
{
    QPointer<MeetingRecordingCoordinator> self(this);
    MeetingOverlays* overlays = m_services.overlays;
    if (m_services.installTranscriptionCompleted && overlays) {
        m_services.installTranscriptionCompleted([self, overlays](QUuid noteId, QString title, QString preview) {
            if (!self)
                return;
            // Queued onto this object's thread, so the overlay appears after the callback has
            // returned. The pointer is tested twice: here a living target is needed to post to,
            // and it may be gone before the posted call runs. The overlays are held by a raw
            // pointer and have to live as long as the coordinator.
            QMetaObject::invokeMethod(
                self.data(),
                [self, overlays, noteId, title, preview] {
                    if (self)
                        overlays->showTranscriptionReady(noteId, title, preview);
                },
                Qt::QueuedConnection);
        });
    }
    QPointer<ProviderSelectionCoordinator> selection = m_services.providerSelection;
    if (m_services.installRecordingProviderSelection && selection) {
        // Guarded by the selection coordinator's own lifetime, not by this object's. The captured
        // shared pointer keeps the recording alive until the question is put.
        m_services.installRecordingProviderSelection(
            [selection](std::shared_ptr<NoteRecording> recording, ChooseProvider choose) {
                if (!selection || !recording)
                    return;
                // Asked on a later turn, one question at a time.
                QMetaObject::invokeMethod(
                    selection.data(),
                    [selection, recording, choose] {
                        if (selection)
                            selection->requestSelection(*recording, choose);
                    },
                    Qt::QueuedConnection);
            });
    }
    if (m_services.installFilesProviderSelection && selection) {
        m_services.installFilesProviderSelection([selection](QList<QUrl> files, ChooseProvider choose) {
            if (!selection)
                return;
            // The file list and the answer callback are captured by value, because the question is
            // asked after this callback has returned.
            QMetaObject::invokeMethod(
                selection.data(),
                [selection, files, choose] {
                    if (selection)
                        selection->requestSelectionForFiles(files, choose);
                },
                Qt::QueuedConnection);
        });
    }
    if (overlays) {
        QPointer<RootStore> root(&m_rootStore);
        overlays->onViewNoteRequested = [self](const QUuid& noteId) {
            if (self)
                self->openNoteFromToast(noteId);
        };
    }
}

// ---- Recording by hand

bool MeetingRecordingCoordinator::isRecordingBusy() const
{
    const RecordingModel& recording = m_rootStore.recording();
    // A start takes several turns of the event loop. Without the second test, another request
    // arriving before recording is reported would begin a second start.
    return recording.isRecording() || recording.isStartingRecording();
}

// Inserts an empty personal, private note and saves at once, so that it is stored before any
// recording refers to it. Returns null when the save throws, and callers then stop.
std::shared_ptr<Note> MeetingRecordingCoordinator::createMeetingNote(const QString& title, const char* failureLog)
{
    auto note = std::make_shared<Note>(title, QString(), std::nullopt, QString(), std::nullopt, std::nullopt,
        std::nullopt, NoteScope::personal, NoteVisibility::private_, clock());
    note->setUserNotes(QString());
    m_modelContext.insert(note);
    try {
        m_modelContext.save();
    } catch (const std::exception& error) {
        // The parameter serves as the format string, so it must hold exactly one %s, which takes
        // the exception's text.
        qCCritical(Log::app(), failureLog, error.what());
        return nullptr;
    }
    return note;
}

void MeetingRecordingCoordinator::installInterruptionHandler()
{
    QPointer<MeetingRecordingCoordinator> self(this);
    // An interruption only clears the meeting flag here. A running silence monitor notices that at
    // its next tick and stops itself.
    m_rootStore.audioCoordinator().setOnInterrupted([self] {
        if (self)
            self->m_rootStore.setIsMeetingRecording(false);
    });
}

void MeetingRecordingCoordinator::startMeetingRecording(
    const std::optional<QString>& title, const QIcon& appIcon, const QString& source)
{
    // A second start would take the running recording's note away from it.
    if (isRecordingBusy()) {
        qCInfo(Log::app(), "Meeting recording not started: a recording is already running (source: %s)",
            qUtf8Printable(source));
        return;
    }
    const QString noteTitle = title.value_or(meetingNotesText());
    const std::shared_ptr<Note> note = createMeetingNote(noteTitle, "Failed to create note: %s");
    // Leaves before any shared state has changed, so a failed save needs no clean-up of flags or
    // titles.
    if (!note)
        return;
    qCInfo(Log::app(), "Created note: %s (source: %s)", qUtf8Printable(note->title()), qUtf8Printable(source));
    track(NoteEvents::Create(QStringLiteral("meeting"), false, std::nullopt));

    TranscriptionModel& transcription = m_rootStore.transcription();
    transcription.setDiarizationEnabled(true);
    transcription.setMeetingTitle(noteTitle);
    // Written before the meeting flag, so whoever reacts to the flag already finds the note's
    // title and id. The id goes without braces.
    m_rootStore.setPendingMeetingRecording(
        MeetingRecordingRequest { note->title(), note->id().toString(QUuid::WithoutBraces), appIcon });
    m_rootStore.setIsMeetingRecording(true);
    installInterruptionHandler();
    qCInfo(Log::app(), "Starting meeting recording (%s)...", qUtf8Printable(source));

    QPointer<MeetingRecordingCoordinator> self(this);
    // The completion does not keep the note alive. If nobody else holds it when the recording
    // ends, handleMeetingRecordingFinished logs that and stops.
    const std::weak_ptr<Note> weakNote = note;
    AudioRecordingCoordinator::Completion completion
        = [self, weakNote, source](const std::optional<QString>& fileURL, double duration) {
              if (self)
                  self->handleMeetingRecordingFinished(weakNote, fileURL, duration, source);
          };
    // The lambda captures nothing on purpose: captures live in the lambda object, which is gone
    // once this function returns, while the coroutine may still be suspended. Parameters are
    // copied into the coroutine's frame and stay valid.
    auto run = [](QPointer<MeetingRecordingCoordinator> self, AudioRecordingCoordinator* audio,
                   std::shared_ptr<Note> note, AudioRecordingCoordinator::Completion completion,
                   std::optional<QString> title, QString source) -> QCoro::Task<> {
        // Read before the start, which resets the transcription display; keepMeetingTitle puts it
        // back afterwards.
        const QString meetingTitle = self->m_rootStore.transcription().meetingTitle();
        QCoro::Task<> starting = audio->startRecording(std::move(note), std::nullopt, std::move(completion));
        co_await starting;
        // The coordinator may have been destroyed during the start, so nothing of it is touched
        // before this test.
        if (!self)
            co_return;
        // The title comes back first, then the outcome is checked and a failed start's state
        // withdrawn. The signal goes last, when that state has settled; it and the raised window
        // also follow a failed start.
        self->keepMeetingTitle(meetingTitle);
        self->confirmRecordingStarted(title, source);
        self->bringAppToFront();
        Q_EMIT self->recordingStartFinished();
    };
    // The coroutine runs at once up to its first suspension. Dropping the task does not cancel it;
    // it carries on by itself.
    [[maybe_unused]] QCoro::Task<> started
        = run(self, &m_rootStore.audioCoordinator(), note, std::move(completion), title, source);
}

void MeetingRecordingCoordinator::keepMeetingTitle(const QString& title)
{
    // The start resets the transcription display; the meeting's title names
    // the note an automatic recording gets and the meeting-ended prompt.
    TranscriptionModel& transcription = m_rootStore.transcription();
    transcription.setDiarizationEnabled(true);
    if (transcription.meetingTitle() != title)
        transcription.setMeetingTitle(title);
}

void MeetingRecordingCoordinator::handleTakeNotes(const std::optional<QString>& title, const QIcon& icon)
{
    track(MeetingDetectionEvents::TakeNotes(title.value_or(QStringLiteral("unknown")), title));
    // The source text follows the recording into its logs and analytics, up to the stopped event,
    // and tells the ways of starting apart.
    startMeetingRecording(title, icon, QStringLiteral("manual"));
}

void MeetingRecordingCoordinator::handleTakeNotesNotification()
{
    // Without a calendar service or a matching meeting the title stays empty and
    // startMeetingRecording uses the default name.
    const std::optional<QString> title = m_services.currentCalendarMeetingTitle
        ? m_services.currentCalendarMeetingTitle(calendarWindowMinutes)
        : std::nullopt;
    startMeetingRecording(title, QIcon(), QStringLiteral("notification"));
}

void MeetingRecordingCoordinator::handlePrepareNotesNotification(const QString& title)
{
    startMeetingRecording(title, QIcon(), QStringLiteral("reminder_notification"));
}

void MeetingRecordingCoordinator::confirmRecordingStarted(const std::optional<QString>& title, const QString& source)
{
    // The start reports no result of its own, so the recording model is asked whether it worked.
    // The note saved before the start stays in place either way.
    if (!m_rootStore.recording().isRecording()) {
        qCCritical(Log::app(), "Recording may not have started - check permissions");
        // Nothing records: no screen may show a meeting recording, and the
        // main window must not open the note as one being recorded.
        m_rootStore.setIsMeetingRecording(false);
        if (m_rootStore.pendingMeetingRecording())
            m_rootStore.setPendingMeetingRecording(std::nullopt);
        return;
    }
    qCInfo(Log::app(), "Recording started successfully (%s)", qUtf8Printable(source));
    track(
        RecordingEvents::Started(source, true, true, defaultLanguage(), true, title, title.has_value(), std::nullopt));
    remote(QStringLiteral("Meeting recording started"),
        { { QStringLiteral("app_name"), title.value_or(QStringLiteral("Unknown")) },
            { QStringLiteral("has_system_audio"), QStringLiteral("true") },
            { QStringLiteral("has_mic"), QStringLiteral("true") }, { QStringLiteral("source"), source } });
}

void MeetingRecordingCoordinator::bringAppToFront()
{
    if (m_services.activateApp)
        m_services.activateApp();
}

// Gives decimal megabytes with two places, so 12345678 bytes become "12.35". A missing path, a
// missing file or a directory gives "unknown".
QString MeetingRecordingCoordinator::fileSizeText(const std::optional<QString>& fileURL)
{
    if (!fileURL)
        return QStringLiteral("unknown");
    const QFileInfo info(*fileURL);
    if (!info.exists() || !info.isFile())
        return QStringLiteral("unknown");
    return fixed(double(info.size()) / 1'000'000.0, 2);
}

void MeetingRecordingCoordinator::handleMeetingRecordingFinished(
    const std::weak_ptr<Note>& note, const std::optional<QString>& fileURL, double duration, const QString& source)
{
    // Turns the weak reference into a strong one, which the queued call below captures, so the
    // note cannot vanish before the hand-over.
    const std::shared_ptr<Note> held = note.lock();
    if (!held) {
        qCCritical(Log::app(), "Meeting recording completed but note was deallocated");
        return;
    }
    // The hand-over runs on a later turn; the file is measured before it
    // moves into the recordings folder.
    QPointer<MeetingRecordingCoordinator> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, held, fileURL, duration] {
            if (self)
                self->m_rootStore.audioCoordinator().handleFileReady(
                    held, fileURL, self->defaultLanguage(), self->m_modelContext, std::nullopt, duration);
        },
        Qt::QueuedConnection);
    const QString size = fileSizeText(fileURL);
    qCInfo(Log::app(), "Meeting recording saved: %ss, %s MB", qUtf8Printable(fixed(duration, 1)), qUtf8Printable(size));
    bool isNumber = false;
    // "unknown" does not parse as a number: analytics then gets 0.0, while the remote log keeps
    // the word.
    const double megabytes = size.toDouble(&isNumber);
    // Analytics gets whole seconds cut off, the remote log rounded ones: 59.9 is sent as 59 here
    // and as "60" below.
    track(RecordingEvents::Stopped(
        source, qint64(std::trunc(duration)), isNumber ? megabytes : 0.0, true, held->title()));
    remote(QStringLiteral("Meeting recording stopped"),
        { { QStringLiteral("app_name"), held->title() }, { QStringLiteral("duration_seconds"), fixed(duration, 0) },
            { QStringLiteral("recording_size_mb"), size }, { QStringLiteral("source"), source } });
}

void MeetingRecordingCoordinator::stopRecordingFromOverlay()
{
    // First of all, so that no silence question can appear for a recording the user has just
    // ended.
    stopAudioMonitor();
    if (m_services.resetDictationHold)
        m_services.resetDictationHold();
    m_rootStore.audioCoordinator().stopRecording();
    m_rootStore.setIsMeetingRecording(false);
    qCInfo(Log::app(), "Recording stopped via overlay");
}

void MeetingRecordingCoordinator::excludeApp(const QString& appName)
{
    // The list is copied, extended and written back whole. Names are compared exactly, including
    // case, and one already present causes no write.
    QStringList excluded = m_services.meetingSettings->excludedApps.value();
    if (excluded.contains(appName))
        return;
    excluded.append(appName);
    m_services.meetingSettings->excludedApps.set(excluded);
    qCInfo(Log::app(), "Added '%s' to excluded apps", qUtf8Printable(appName));
}

void MeetingRecordingCoordinator::openMeetingSettings()
{
    bringAppToFront();
    if (m_services.requestMeetingSettings)
        m_services.requestMeetingSettings();
}

void MeetingRecordingCoordinator::openNoteFromToast(const QUuid& noteId)
{
    QPointer<MeetingRecordingCoordinator> self(this);
    // Navigation waits for a later turn, after the toast's own callback has returned. The
    // application is raised before the note is requested.
    QMetaObject::invokeMethod(
        this,
        [self, noteId] {
            if (!self)
                return;
            self->bringAppToFront();
            self->m_rootStore.setPendingNavigationNoteId(noteId);
        },
        Qt::QueuedConnection);
}

// ---- Automatic recording and meeting end

void MeetingRecordingCoordinator::handleMeetingDetected(
    const QString& detectionId, const QString& appName, const QIcon& icon)
{
    // Neither a prompt nor a second recording while one runs: the running
    // recording keeps its note.
    if (isRecordingBusy()) {
        qCInfo(Log::app(), "Meeting detected: %s while a recording runs — nothing started", qUtf8Printable(appName));
        return;
    }
    // The calendar's title is optional; it takes precedence over the application's name as the
    // meeting's title.
    const std::optional<QString> calendarTitle = m_services.currentCalendarMeetingTitle
        ? m_services.currentCalendarMeetingTitle(calendarWindowMinutes)
        : std::nullopt;
    const bool autoRecord = m_services.meetingSettings->autoRecord.value();
    remote(QStringLiteral("MeetingDetector: overlay requested"),
        { { QStringLiteral("detection_id"), detectionId },
            { QStringLiteral("overlay_kind"), autoRecord ? QStringLiteral("auto_record") : QStringLiteral("manual") },
            { QStringLiteral("auto_record"), boolText(autoRecord) } });
    const QString calendarText = calendarTitle.value_or(QStringLiteral("none"));
    if (autoRecord) {
        qCInfo(Log::app(), "Auto-recording meeting: %s, calendar: %s", qUtf8Printable(appName),
            qUtf8Printable(calendarText));
        track(MeetingDetectionEvents::Show(appName, calendarTitle.has_value(), true));
        startAutoRecording(calendarTitle, appName);
        track(MeetingDetectionEvents::AutoRecordStarted(appName, calendarTitle));
        // The start is asynchronous and may still be under way when this overlay appears.
        if (m_services.overlays)
            m_services.overlays->showAutoRecordingStarted(appName, icon, calendarTitle, detectionId);
        // The monitor works from system audio readings, so it is started only where they can be
        // captured.
        if (m_services.systemAudioCaptureAvailable && m_services.systemAudioCaptureAvailable())
            startAudioMonitor(appName, calendarTitle, icon);
        return;
    }
    track(MeetingDetectionEvents::Show(appName, calendarTitle.has_value(), false));
    if (m_services.overlays)
        m_services.overlays->showDetection(appName, icon, calendarTitle, detectionId);
    qCInfo(Log::app(), "Meeting detected: %s, calendar: %s", qUtf8Printable(appName), qUtf8Printable(calendarText));
}

void MeetingRecordingCoordinator::startAutoRecording(
    const std::optional<QString>& calendarTitle, const QString& appName)
{
    // Both flags belong to a single automatic recording. Left over from the previous meeting, the
    // first would suppress this one's note and the second would stop its monitor at the first
    // tick.
    m_autoRecordNoteCreated = false;
    m_silenceCheckDismissed = false;
    TranscriptionModel& transcription = m_rootStore.transcription();
    transcription.setDiarizationEnabled(true);
    // This title also names the later note when none is passed to createNoteForAutoRecording, for
    // instance after the user chose to keep a silent recording.
    transcription.setMeetingTitle(calendarTitle.value_or(appName));
    m_rootStore.setIsMeetingRecording(true);
    installInterruptionHandler();
    qCInfo(Log::app(), "Starting auto-recording (no note yet)...");

    auto run = [](QPointer<MeetingRecordingCoordinator> self, AudioRecordingCoordinator* audio,
                   std::optional<QString> calendarTitle, QString appName) -> QCoro::Task<> {
        const QString meetingTitle = self->m_rootStore.transcription().meetingTitle();
        // The session starts without a note or completion; createNoteForAutoRecording attaches
        // both once sound is heard or the user decides to keep it.
        QCoro::Task<> starting = audio->startRecordingSession();
        co_await starting;
        if (!self)
            co_return;
        self->keepMeetingTitle(meetingTitle);
        if (self->m_rootStore.recording().isRecording()) {
            qCInfo(Log::app(), "Auto-recording started, waiting for audio confirmation...");
            self->remote(QStringLiteral("Auto-recording started (no note)"),
                { { QStringLiteral("app_name"), appName },
                    { QStringLiteral("calendar_title"), calendarTitle.value_or(QStringLiteral("none")) } });
        } else {
            qCCritical(Log::app(), "Auto-recording may not have started - check permissions");
        }
        Q_EMIT self->recordingStartFinished();
    };
    [[maybe_unused]] QCoro::Task<> started
        = run(QPointer(this), &m_rootStore.audioCoordinator(), calendarTitle, appName);
}

void MeetingRecordingCoordinator::startAudioMonitor(
    const QString& appName, const std::optional<QString>& calendarTitle, const QIcon& icon)
{
    stopAudioMonitor();
    // Each monitor gets a new number. If the first runs as 1 and a restart makes it 2, a tick that
    // still carries 1 finds a mismatch and does nothing.
    m_audioMonitorTimer = ++m_monitorGeneration;
    scheduleMonitorTick(appName, calendarTitle, icon);
}

void MeetingRecordingCoordinator::scheduleMonitorTick(
    const QString& appName, const std::optional<QString>& calendarTitle, const QIcon& icon)
{
    const quint64 generation = *m_audioMonitorTimer;
    m_scheduledTick = clock().schedule(monitorIntervalMs, this, [this, generation, appName, calendarTitle, icon] {
        // This handle has fired; clearing it keeps stopAudioMonitor from cancelling a spent one.
        m_scheduledTick.reset();
        if (m_audioMonitorTimer != generation)
            return;
        // The next firing first: the tick may stop the monitor.
        scheduleMonitorTick(appName, calendarTitle, icon);
        checkAutoRecordingAudio(appName, calendarTitle, icon);
    });
}

// Cancels the pending tick and empties the current number, so even a tick already on its way fails
// the comparison. Does nothing when no monitor runs.
void MeetingRecordingCoordinator::stopAudioMonitor()
{
    if (m_scheduledTick)
        clock().cancel(*m_scheduledTick);
    m_scheduledTick.reset();
    m_audioMonitorTimer.reset();
}

void MeetingRecordingCoordinator::checkAutoRecordingAudio(
    const QString& appName, const std::optional<QString>& calendarTitle, const QIcon& icon)
{
    // The monitor ends itself once the recording is over, the meeting flag has been cleared or the
    // user has dismissed the silence question.
    if (!m_rootStore.recording().isRecording() || !m_rootStore.isMeetingRecording() || m_silenceCheckDismissed) {
        stopAudioMonitor();
        return;
    }
    MeetingCaptureManager* engine = m_rootStore.audioCoordinator().captureManager();
    const std::optional<MeetingCaptureManager::SystemAudioReading> reading
        = engine ? engine->systemAudioReading() : std::nullopt;
    // No reading yet is neither sound nor silence: nothing is decided and the next tick, already
    // scheduled, tries again.
    if (!reading)
        return;
    const double silence = reading->silenceSeconds;
    const double level = reading->level;
    // Once a note exists only lasting silence matters. The monitor stops before asking, so the
    // question appears once and not at each further tick.
    if (m_autoRecordNoteCreated) {
        if (silence >= silencePromptSeconds) {
            stopAudioMonitor();
            qCInfo(Log::app(), "Auto-record: 60s extended silence after confirmation — showing check");
            if (m_services.overlays)
                m_services.overlays->showSilenceConfirmation(appName);
        }
        return;
    }
    // Tested before the silence, so sound at this tick wins over a long quiet stretch before it.
    // The monitor keeps running after the note is created, which is how later ticks reach the
    // branch above.
    if (level >= heardLevel) {
        qCInfo(Log::app(), "System audio confirmed — creating note for auto-recording");
        createNoteForAutoRecording(calendarTitle, icon);
        return;
    }
    // Nothing loud enough was heard since the start. The overlay's answers lead to
    // keepRecordingDespiteSilence, which creates the note, or to stopRecordingFromOverlay.
    if (silence >= silencePromptSeconds) {
        stopAudioMonitor();
        qCInfo(Log::app(), "Auto-record: 60s silence, no audio ever detected — showing confirmation");
        if (m_services.overlays)
            m_services.overlays->showSilenceConfirmation(appName);
    }
}

void MeetingRecordingCoordinator::createNoteForAutoRecording(const std::optional<QString>& title, const QIcon& icon)
{
    if (m_autoRecordNoteCreated)
        return;
    // Set before the save, so later ticks do not create a second note. The flag also counts as
    // confirmation in handleMeetingEnded, which then does not discard the recording.
    m_autoRecordNoteCreated = true;
    // The calendar title comes first, then the transcription's title, which startAutoRecording set
    // to the calendar title or application name, and last a fixed text.
    QString noteTitle = title.value_or(m_rootStore.transcription().meetingTitle());
    if (noteTitle.isEmpty())
        noteTitle = QStringLiteral("Meeting Notes");
    const std::shared_ptr<Note> note = createMeetingNote(noteTitle, "Failed to create note for auto-recording: %s");
    if (!note)
        return;
    qCInfo(Log::app(), "Auto-record confirmed — note created: %s", qUtf8Printable(note->title()));
    track(NoteEvents::Create(QStringLiteral("meeting"), false, std::nullopt));
    m_rootStore.setPendingMeetingRecording(
        MeetingRecordingRequest { note->title(), note->id().toString(QUuid::WithoutBraces), icon });

    AudioRecordingCoordinator& audio = m_rootStore.audioCoordinator();
    // handleMeetingEnded asks the audio coordinator for this note to decide whether the recording
    // is worth keeping.
    audio.setCurrentNote(note);
    QPointer<MeetingRecordingCoordinator> self(this);
    // The session began without a completion, so one is attached while it runs. It leads to the
    // same finishing method as a recording started by hand, with "auto" as its source.
    audio.attachLateCompletion(note, &m_modelContext, QStringLiteral("auto"),
        [self](const std::shared_ptr<Note>& finished, const std::optional<QString>& fileURL, double duration,
            ModelContext*, const QString& source) {
            if (self)
                self->handleMeetingRecordingFinished(finished, fileURL, duration, source);
        });
    remote(QStringLiteral("Auto-recording confirmed (note created)"),
        { { QStringLiteral("app_name"), note->title() }, { QStringLiteral("source"), QStringLiteral("auto") } });
    bringAppToFront();
}

void MeetingRecordingCoordinator::keepRecordingDespiteSilence()
{
    // The monitor stopped itself before it asked and is not started again; should one still run,
    // this flag ends it at its next tick.
    m_silenceCheckDismissed = true;
    // No title is passed, so the note takes the transcription's title. A recording already
    // confirmed keeps the note it has.
    if (!m_autoRecordNoteCreated)
        createNoteForAutoRecording(std::nullopt, QIcon());
    qCInfo(Log::app(), "User chose to keep recording despite silence");
}

void MeetingRecordingCoordinator::handleMeetingEnded(
    const QString& detectionId, const QString& appName, const QIcon& icon)
{
    if (m_services.overlays)
        m_services.overlays->hide();
    // Stopped before anything is decided, so no silence question can cover the overlay shown
    // further down.
    stopAudioMonitor();
    // The whole state is read up front, because the stop below changes it and the log line and
    // each branch need the values from the moment the meeting ended.
    const bool wasRecording = m_rootStore.isMeetingRecording();
    const bool confirmed = m_autoRecordNoteCreated;
    AudioRecordingCoordinator& audio = m_rootStore.audioCoordinator();
    const bool hadNote = audio.currentNote() != nullptr;
    const double elapsed = m_rootStore.liveAudio().recordingDuration();
    const QString meetingTitle = m_rootStore.transcription().meetingTitle();
    const std::optional<QString> title = meetingTitle.isEmpty() ? std::nullopt : std::optional(meetingTitle);
    qCInfo(Log::app(), "%s",
        qUtf8Printable(QStringLiteral("Meeting ended event received for ") + appName
            + QStringLiteral(". wasMeetingRecording=") + boolText(wasRecording)
            + QStringLiteral(", autoRecordConfirmed=") + boolText(confirmed) + QStringLiteral(", hadNote=")
            + boolText(hadNote) + QStringLiteral(", duration=") + fixed(elapsed, 0) + QStringLiteral("s")));

    // Covers a meeting that was never recorded, one whose recording has already been stopped, and
    // an ordinary recording, which goes on untouched.
    if (!wasRecording) {
        qCInfo(Log::app(), "Meeting ended: %s (not a meeting recording, skipping overlay)", qUtf8Printable(appName));
        remote(QStringLiteral("Meeting ended (not recording)"),
            { { QStringLiteral("app_name"), appName }, { QStringLiteral("detection_id"), detectionId } });
        return;
    }
    // Either a current note or the confirmed flag is enough to keep the recording. Only an
    // automatic one in which no sound was heard and which the user did not ask to keep has
    // neither.
    if (!hadNote && !confirmed) {
        qCInfo(Log::app(), "Meeting ended: %s (auto-record, no audio confirmed — discarding)", qUtf8Printable(appName));
        remote(QStringLiteral("Meeting ended (discarded)"),
            { { QStringLiteral("app_name"), appName }, { QStringLiteral("detection_id"), detectionId } });
        if (m_services.resetDictationHold)
            m_services.resetDictationHold();
        // Its audio is thrown away once it is finished, so the next start
        // does not recover it into a note.
        audio.discardCurrentSessionWhenFinished();
        // Stopped only after the session has been marked for discarding, so the mark is in place
        // when it finishes.
        audio.stopRecording();
        m_rootStore.setIsMeetingRecording(false);
        return;
    }
    // The recording goes on here; the end of the meeting only raises the question. The overlay's
    // stop button leads to stopRecordingFromOverlay, and the elapsed time shown is that of this
    // moment, not the final length.
    if (m_services.overlays)
        m_services.overlays->showMeetingEnded(appName, icon, title, true, elapsed);
    qCInfo(Log::app(), "Meeting ended: %s, duration at meeting-end: %ss (recording still active)",
        qUtf8Printable(appName), qUtf8Printable(fixed(elapsed, 0)));
    remote(QStringLiteral("Meeting ended (overlay shown)"),
        { { QStringLiteral("app_name"), appName }, { QStringLiteral("duration_at_meeting_end"), fixed(elapsed, 0) },
            { QStringLiteral("detection_id"), detectionId } });
}

} // namespace corvane
