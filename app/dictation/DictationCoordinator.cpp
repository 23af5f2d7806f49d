/*
 * Runs a dictation from its trigger to its end, driven by hotkey and overlay callbacks, system
 * sleep and the recorder's own signals. Starting captures the target application, creates an
 * operation and awaits the recorder; m_recordingStartToken is set for as long as that start is
 * under way. m_activeOperation holds the current dictation, and the stop, cancel and cut-short
 * paths take it out with std::exchange before they finish it. finishOperation closes the operation
 * and reports its outcome. Callbacks and coroutines hold a QPointer, because the coordinator may
 * be destroyed while they wait.
 */
#include "app/dictation/DictationCoordinator.h"

#include "app/diagnostics/AppLogs.h"
#include "app/dictation/DictationHotkeys.h"
#include "app/dictation/DictationMicrophone.h"
#include "app/dictation/DictationService.h"
#include "app/dictation/DictationSpeechEngine.h"
#include "core/async/Clock.h"
#include "core/telemetry/AnalyticsEventCatalog.h"
#include "core/util/Localized.h"
#include "platform/power/SleepInhibitor.h"
#include "platform/power/SleepWatcher.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <pulse/def.h>

namespace corvane {

using Level = RemoteLogger::Level;
using Category = RemoteLogger::Category;

DictationCoordinator::DictationCoordinator(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_remote(m_deps.remoteLogger ? *m_deps.remoteLogger : RemoteLogger::shared())
    , m_clock(m_deps.clock ? *m_deps.clock : Clock::system())
{
    // Gives the overlay the coordinator's clock unless it has its own, so both measure time alike.
    if (!m_deps.overlay.clock)
        m_deps.overlay.clock = &m_clock;
    m_overlay = std::make_unique<DictationOverlayController>(m_deps.overlay);
    QPointer<DictationCoordinator> self(this);
    DictationOverlayController::Actions actions;
    actions.stopDictation = [self] {
        if (!self)
            return;
        // This stop comes from the overlay and not from the key, so the hotkey's hold state has to
        // be reset by hand.
        self->resetHold(true);
        // A QCoro task starts at the call and runs on after its Task object is gone, so dropping
        // it does not end the stop.
        [[maybe_unused]] QCoro::Task<> stopping = self->stopDictation();
    };
    actions.startDictation = [self](const QString& trigger) {
        if (self)
            self->startDictation(trigger);
    };
    actions.isRecording = [self] { return self && self->m_deps.microphone->isRecording(); };
    actions.stopReadAloud = [self] {
        if (self && self->m_deps.stopReadAloud)
            self->m_deps.stopReadAloud();
    };
    m_overlay->setActions(std::move(actions));
    // The microphone must be set in the dependencies: it is used here and later without a null
    // test, unlike the optional parts.
    connect(m_deps.microphone, &DictationMicrophone::recordingCutShort, this,
        &DictationCoordinator::handleRecordingCutShort);
}

// Covers destruction in the middle of a recording, when the lock against system sleep is still
// held.
DictationCoordinator::~DictationCoordinator() { releaseSleepLock(); }

// MARK: - Set-up

void DictationCoordinator::setupHotkeys()
{
    DictationHotkeys& hotkeys = *m_deps.hotkeys;
    hotkeys.refreshPermissionStatus();
    startFrontmostTracking();
    QPointer<DictationCoordinator> self(this);
    DictationHotkeys::Callbacks callbacks;
    callbacks.start = [self] {
        if (self)
            self->startDictation(QStringLiteral("hotkey"));
    };
    callbacks.stop = [self] {
        if (self) {
            [[maybe_unused]] QCoro::Task<> stopping = self->stopDictation();
        }
    };
    callbacks.watchdogRecovery = [self](const QString& episodeId, const QString& outcome) {
        if (self)
            self->handleWatchdogRecovery(episodeId, outcome);
    };
    callbacks.cancel = [self] {
        if (self)
            self->cancelDictation();
    };
    // The callbacks go in before listening begins, so the first key press already finds its
    // handlers.
    hotkeys.installCallbacks(std::move(callbacks));
    const bool signatureChanged = hotkeys.checkCodeSignatureChange();
    hotkeys.ensureListening(QStringLiteral("dictation setup"));
    // Permission is reported as granted, yet the listener is not healthy. The permission is then
    // flagged for a reset; the signature result only adds detail to the log.
    if (!hotkeys.isTapHealthy() && hotkeys.hasAccessibilityPermission()) {
        qCCritical(AppLogs::app, "Hotkey tap failed despite AX permission — likely stale TCC after signing change");
        m_remote.warning(QStringLiteral("Hotkey: tap failed with AX=true, signatureChanged=")
                + (signatureChanged ? QStringLiteral("true") : QStringLiteral("false"))
                + QStringLiteral(" — prompting re-grant"),
            Category::hotkey);
        hotkeys.setNeedsPermissionReset(true);
    }
    m_overlay->showIdle();
    if (m_deps.sleepWatcher) {
        connect(m_deps.sleepWatcher, &SleepWatcher::aboutToSleep, this, [self] {
            if (self) {
                [[maybe_unused]] QCoro::Task<> stopping = self->handleSystemWillSleep();
            }
        });
    }
}

void DictationCoordinator::startFrontmostTracking()
{
    // The flag keeps a second call from connecting the signal twice, which would run the handler
    // twice for each activation and overwrite the previous application with the current one.
    if (m_trackingFrontmost || !m_deps.frontmost)
        return;
    m_trackingFrontmost = true;
    m_currentFrontmostApp = m_deps.frontmost->frontmostApplication();
    connect(
        m_deps.frontmost, &FrontmostApps::applicationActivated, this, &DictationCoordinator::noteActivatedApplication);
}

void DictationCoordinator::noteActivatedApplication(const std::optional<RunningApplication>& application)
{
    // A repeated activation of the same process only refreshes its data. With process 10 current
    // and 20 previous, another signal for 10 keeps 20 as previous, while one for 30 makes 10 the
    // previous one.
    if (m_currentFrontmostApp && application && application->pid == m_currentFrontmostApp->pid) {
        m_currentFrontmostApp = application;
        return;
    }
    m_previousFrontmostApp = m_currentFrontmostApp;
    m_currentFrontmostApp = application;
}

// MARK: - Helpers

bool DictationCoordinator::isOwn(const std::optional<RunningApplication>& application) const
{
    // An application without an identifier never counts as ours, even if our own identifier is
    // empty as well.
    return application && !application->bundleIdentifier.isEmpty() && m_deps.frontmost
        && application->bundleIdentifier == m_deps.frontmost->ownBundleIdentifier();
}

QString DictationCoordinator::applicationName(const std::optional<RunningApplication>& application) const
{
    if (application && !application->localizedName.isEmpty())
        return application->localizedName;
    return QStringLiteral("unknown");
}

QString DictationCoordinator::providerWord() const
{
    // Cloud is the default when no provider callback was supplied.
    const TranscriptionProviderType provider
        = m_deps.dictationProvider ? m_deps.dictationProvider() : TranscriptionProviderType::cloud;
    return provider == TranscriptionProviderType::local ? QStringLiteral("local") : QStringLiteral("cloud");
}

void DictationCoordinator::track(const AnalyticEvent& event) const
{
    if (m_deps.track)
        m_deps.track(event);
}

void DictationCoordinator::resetHold(bool awaitingRelease)
{
    if (m_deps.hotkeys)
        m_deps.hotkeys->resetHoldState(awaitingRelease);
}

void DictationCoordinator::releaseSleepLock()
{
    if (m_deps.sleepInhibitor)
        m_deps.sleepInhibitor->release();
}

void DictationCoordinator::removeFile(const QString& path, const char* failureFormat) const
{
    QFile file(path);
    // A file that is already gone is no failure. The format must take two strings, first the path
    // and then the error text.
    if (file.exists() && !file.remove())
        qCCritical(AppLogs::transcription, failureFormat, qUtf8Printable(path), qUtf8Printable(file.errorString()));
}

// MARK: - Target capture

void DictationCoordinator::captureFocusedField()
{
    // Cleared first, so nothing from an earlier dictation remains when the field is not read or
    // while the reading is still under way.
    m_focusedFieldText.reset();
    m_focusedFieldRole.reset();
    const std::optional<RunningApplication> front
        = m_deps.frontmost ? m_deps.frontmost->frontmostApplication() : std::nullopt;
    const QString own = m_deps.frontmost ? m_deps.frontmost->ownBundleIdentifier() : QString();

    std::optional<RunningApplication> fallback;
    // Looks for the application next to the one in front. With 10 in front, tracked as current,
    // and 20 before it, the fallback is 20; if tracking still names 20 as current, 20 is taken
    // directly.
    if (front && m_currentFrontmostApp) {
        fallback = m_currentFrontmostApp->pid == front->pid ? m_previousFrontmostApp : m_currentFrontmostApp;
    } else if (!front) {
        fallback = m_currentFrontmostApp ? m_currentFrontmostApp : m_previousFrontmostApp;
    }
    const bool ownTextFocus = m_deps.ownTextFocus && m_deps.ownTextFocus();

    std::optional<RunningApplication> target;
    // The front application is the target unless it is ours with no text field focused, as when
    // one of our windows merely lies on top. Then the fallback is used if it is not ours too, and
    // failing that the front one after all.
    if (front) {
        if (front->bundleIdentifier.isEmpty() || front->bundleIdentifier != own || ownTextFocus)
            target = front;
        else if (fallback && (fallback->bundleIdentifier.isEmpty() || fallback->bundleIdentifier != own))
            target = fallback;
        else
            target = front;
    }

    m_startTargetApp.reset();
    if (target) {
        for (const std::optional<RunningApplication>& candidate : { front, fallback }) {
            if (candidate && candidate->pid == target->pid) {
                m_startTargetApp = candidate;
                break;
            }
        }
    }
    m_startFocusedElement.reset();

    const bool targetInFront = target && front && target->pid == front->pid;
    // Raised before the early return, so a reading still running for an earlier capture is
    // discarded even when this one reads nothing.
    const quint64 generation = ++m_captureGeneration;
    // The focused field belongs to the application in front, so it is read only when that is the
    // target, or when neither is known.
    if (!(targetInFront || (!target && !front)) || !m_deps.focusedField)
        return;
    [[maybe_unused]] QCoro::Task<> reading = readFocusedField(generation);
}

QCoro::Task<> DictationCoordinator::readFocusedField(quint64 generation)
{
    QPointer<DictationCoordinator> self(this);
    QCoro::Task<std::optional<StartFieldCapture>> reading = m_deps.focusedField->focusedTextElement();
    std::optional<StartFieldCapture> element = co_await reading;
    // The object is tested first, because the generation is its member. A reading begun as
    // generation 4 is dropped once a new capture has raised the count to 5.
    if (!self || generation != m_captureGeneration || !element)
        co_return;
    m_focusedFieldRole = element->role;
    if (element->isSecure) {
        // A password field's text must never reach a server as context.
        element->text.clear();
    }
    // Only the copy kept as text is cut to the limit; the element stored below keeps its full
    // text. For a secure field the text was just emptied, so only its role and the element remain.
    // The log names the length, never the content.
    if (!element->text.isEmpty()) {
        m_focusedFieldText = element->text.left(focusedTextLimit);
        qCDebug(AppLogs::transcription, "Captured focused field: role=%s, text=%lld chars",
            qUtf8Printable(element->role), qlonglong(element->text.size()));
    }
    m_startFocusedElement = std::move(element);
}

// MARK: - Start

void DictationCoordinator::startDictation(const QString& trigger)
{
    DictationMicrophone& microphone = *m_deps.microphone;
    // A set token means that a start is still waiting for the recorder; a further trigger is
    // ignored until it has settled.
    if (m_recordingStartToken || microphone.isTransitioning())
        return;
    m_activeRecordingTrigger = trigger;
    if (m_deps.isReadingAloud && m_deps.isReadingAloud() && m_deps.stopReadAloud)
        m_deps.stopReadAloud();
    // Already recording: nothing new starts, and the trigger noted above is put back to the
    // default.
    if (microphone.isRecording()) {
        m_activeRecordingTrigger = QStringLiteral("hotkey");
        return;
    }
    qCInfo(AppLogs::transcription, "Starting dictation (trigger: %s, mic only)...", qUtf8Printable(trigger));
    // Runs before the overlay is shown, so the capture sees the focus as it was at the trigger.
    captureFocusedField();
    auto operation = std::make_shared<DictationOperation>();
    m_activeOperation = operation;
    logOperationEvent(operation.get(), QStringLiteral("Dictation operation started"), Level::info, Category::dictation,
        { { QStringLiteral("trigger"), trigger } });
    m_overlay->showRecording(&microphone);
    // The recognizer's sink is attached before the recorder starts, so it receives the recording
    // from its first samples.
    startLiveRecognition(*operation);
    CancellationToken token;
    // Must be set before the call below: the task runs at once and may finish without suspending,
    // and startRecorder then clears the token. Set afterwards, it would stay and block each later
    // start.
    m_recordingStartToken = token;
    [[maybe_unused]] QCoro::Task<> starting = startRecorder(operation, trigger, token);
}

void DictationCoordinator::startLiveRecognition(DictationOperation& operation)
{
    // Live recognition needs the local provider and a loaded model. Without them the operation has
    // no live part and the recorder gets no sink.
    if (providerWord() != QLatin1String("local") || !m_deps.speech || !m_deps.speech->isModelReady())
        return;
    operation.liveDictation = m_deps.speech->startLive();
    if (operation.liveDictation)
        m_deps.microphone->setSampleSink(operation.liveDictation->sink());
}

QCoro::Task<> DictationCoordinator::startRecorder(
    std::shared_ptr<DictationOperation> operation, QString trigger, CancellationToken token)
{
    QPointer<DictationCoordinator> self(this);
    DictationMicrophone* microphone = m_deps.microphone;
    QCoro::Task<> starting = microphone->startRecording();
    co_await starting;
    if (!self)
        co_return;
    // cancelDictation can run while the recorder is still starting, so the start is undone here,
    // once the recorder has answered.
    if (token.isCancelled()) {
        microphone->forceCleanup();
        finishOperation(operation, QStringLiteral("cancelled_before_start"));
        // Cancelling may already have emptied the member, so it is cleared only if it still holds
        // this operation.
        if (m_activeOperation == operation)
            m_activeOperation.reset();
    } else if (microphone->isRecording()) {
        // Taken only once the recorder really runs. Cancelling, a recording cut short and the
        // destructor all let go of it.
        if (m_deps.sleepInhibitor)
            m_deps.sleepInhibitor->acquire(QStringLiteral("Finishing a dictation before sleep"));
        const QString provider = providerWord();
        const bool llm = m_deps.llmEnhancement && m_deps.llmEnhancement();
        track(DictationEvents::Started(trigger, provider, llm));
        // Warms the enhancer up while the user is still speaking, which takes that wait out of the
        // time after the stop.
        if (llm && m_deps.enhancer)
            m_deps.enhancer->warmUpIfNeeded();
        const std::optional<RunningApplication> front
            = m_deps.frontmost ? m_deps.frontmost->frontmostApplication() : std::nullopt;
        const bool modelsReady = m_deps.speech && m_deps.speech->isRuntimeReady();
        logOperationEvent(operation.get(), QStringLiteral("Dictation started"), Level::info, Category::dictation,
            {
                { QStringLiteral("target_app"), applicationName(front) },
                { QStringLiteral("provider"), provider },
                { QStringLiteral("llm"), llm ? QStringLiteral("on") : QStringLiteral("off") },
                { QStringLiteral("models_ready"), modelsReady ? QStringLiteral("yes") : QStringLiteral("no") },
            });
    } else {
        qCCritical(AppLogs::transcription, "Dictation start failed: recorder did not enter recording state");
        // Detached before finishOperation cancels the live recognition below, so the recorder no
        // longer feeds a recognizer that has been let go.
        microphone->setSampleSink(nullptr);
        m_overlay->showError(
            microphone->errorMessage().value_or(localized("dictation.recording_failed", "Recording failed.")));
        resetHold(true);
        m_activeRecordingTrigger = QStringLiteral("hotkey");
        finishOperation(operation, QStringLiteral("recording_start_failed"));
        m_activeOperation.reset();
        const std::optional<RecorderError> error = microphone->lastStartupError();
        // The sound server refused us: the user may have to allow or pick a microphone.
        if (error && error->domain == QLatin1String(RecorderError::soundServerDomain)
            && (error->code == PA_ERR_ACCESS || error->code == PA_ERR_CONNECTIONREFUSED))
            showMicrophoneRecoveryAlert();
    }
    // Cleared at the end of all three outcomes. In the failed case the alert comes first, so new
    // triggers stay ignored while it is open.
    m_recordingStartToken.reset();
}

void DictationCoordinator::showMicrophoneRecoveryAlert()
{
    if (!m_deps.microphoneAlert)
        return;
    // The flag tells the alert whether it may offer the sound settings at all.
    const MicrophoneAlertChoice choice = m_deps.microphoneAlert(bool(m_deps.openSoundSettings));
    if (choice == MicrophoneAlertChoice::openSoundSettings && m_deps.openSoundSettings) {
        m_deps.openSoundSettings();
    } else if (choice == MicrophoneAlertChoice::retryRecording) {
        QPointer<DictationCoordinator> self(this);
        // The retry is queued because the failed start still holds m_recordingStartToken here; a
        // direct call would return at startDictation's first test. By the time it runs, another
        // trigger may have begun a recording, hence the check.
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self && !self->m_deps.microphone->isRecording())
                    self->startDictation(QStringLiteral("microphone_recovery"));
            },
            Qt::QueuedConnection);
    }
}

// MARK: - Stop, toggle, cancel

QCoro::Task<> DictationCoordinator::stopDictation()
{
    // Emptied before the first suspension, so a second stop finds no operation and a dictation
    // begun meanwhile keeps its own.
    std::shared_ptr<DictationOperation> operation = std::exchange(m_activeOperation, nullptr);
    QPointer<DictationCoordinator> self(this);
    QCoro::Task<> stopping = stopAndTranscribe(operation);
    co_await stopping;
    if (self)
        finishOperation(operation, QStringLiteral("recording_stopped_without_transcription"));
}

QCoro::Task<> DictationCoordinator::toggleDictation(QString trigger)
{
    // A start still in progress counts as running, so a quick second toggle stops the dictation
    // and does not start another.
    if (m_deps.microphone->isRecording() || m_recordingStartToken) {
        resetHold(true);
        QCoro::Task<> stopping = stopDictation();
        co_await stopping;
    } else if (!m_deps.microphone->isRecording()) {
        startDictation(trigger);
    }
}

void DictationCoordinator::cancelDictation()
{
    DictationMicrophone& microphone = *m_deps.microphone;
    // Only cancels the token. startRecorder clears it after its own wait, so a new start is
    // refused until the recorder has settled.
    if (m_recordingStartToken)
        m_recordingStartToken->cancel();
    std::shared_ptr<DictationOperation> operation = std::exchange(m_activeOperation, nullptr);
    // The path is fetched before the forced clean-up, so the file can still be found and deleted
    // at the end.
    const std::optional<QString> file
        = microphone.isRecording() ? microphone.stopRecording() : microphone.recordingURL();
    microphone.forceCleanup();
    releaseSleepLock();
    if (operation) {
        // Asked after the clean-up, so the report tells whether the recorder really stopped.
        operation->recordingStopped = !microphone.isRecording();
        finishOperation(operation, QStringLiteral("cancelled"));
    }
    microphone.clearErrorMessage();
    resetHold(true);
    m_activeRecordingTrigger = QStringLiteral("hotkey");
    m_overlay->dismiss();
    // Deleted last, when the recorder has been cleaned up. A cancelled dictation leaves no entry
    // in the history.
    if (file)
        QFile::remove(*file);
}

QCoro::Task<> DictationCoordinator::handleSystemWillSleep()
{
    if (!m_deps.microphone->isRecording() && !m_recordingStartToken)
        co_return;
    qCCritical(AppLogs::app, "System sleep during dictation — stopping recording");
    m_remote.warning(QStringLiteral("Dictation: stopped by system sleep"), Category::dictation);
    // The other resets in this class pass true; on system sleep no key release is awaited.
    resetHold(false);
    QCoro::Task<> stopping = stopDictation();
    co_await stopping;
}

void DictationCoordinator::handleWatchdogRecovery(const QString& episodeId, const QString& outcome)
{
    // A requested stop is kept with the dictation, and finishOperation later logs the episode with
    // the final outcome. Without an active dictation, or with another outcome, it is logged at
    // once.
    if (outcome == QLatin1String("stop_requested") && m_activeOperation) {
        m_activeOperation->watchdogEpisodes.append(episodeId);
        logOperationEvent(m_activeOperation.get(), QStringLiteral("Hotkey watchdog stop requested"), Level::info,
            Category::hotkey, { { QStringLiteral("episode_id"), episodeId } });
        return;
    }
    logOperationEvent(nullptr, QStringLiteral("Hotkey watchdog outcome"), Level::info, Category::hotkey,
        { { QStringLiteral("episode_id"), episodeId }, { QStringLiteral("outcome"), outcome } });
}

void DictationCoordinator::handleRecordingCutShort(const QString& path, const QString& message)
{
    // The recorder ended the recording itself: keep the audio for a retry.
    std::shared_ptr<DictationOperation> operation = std::exchange(m_activeOperation, nullptr);
    if (operation)
        operation->recordingStopped = true;
    releaseSleepLock();
    m_activeRecordingTrigger = QStringLiteral("hotkey");
    resetHold(true);
    logOperationEvent(
        operation.get(), QStringLiteral("Dictation recording cut short"), Level::error, Category::dictation);
    // size() is 0 for an empty file and for a missing one, so only a recording with content is
    // kept as a failed dictation. Without a history the file is removed as well.
    if (QFileInfo(path).size() > 0 && m_deps.history)
        m_deps.history->saveFailedDictation(path, message, targetName(m_startTargetApp), providerWord());
    else
        QFile::remove(path);
    m_overlay->showError(message);
    finishOperation(operation, QStringLiteral("failed"));
}

std::optional<QString> DictationCoordinator::targetName(const std::optional<RunningApplication>& target)
{
    // The application captured at the start wins over the one in front now, since the user may
    // have switched in between. Applications without a name are passed over.
    if (target && !target->localizedName.isEmpty())
        return target->localizedName;
    const std::optional<RunningApplication> front
        = m_deps.frontmost ? m_deps.frontmost->frontmostApplication() : std::nullopt;
    if (front && !front->localizedName.isEmpty())
        return front->localizedName;
    return std::nullopt;
}

// MARK: - Telemetry

void DictationCoordinator::logOperationEvent(const DictationOperation* operation, const QString& message,
    RemoteLogger::Level level, RemoteLogger::Category category, RemoteLogger::Metadata properties)
{
    // The namespace is needed to reach the free function; the bare name would find this method. A
    // null operation stands for the active one.
    corvane::logOperationEvent(
        m_remote, operation ? operation : m_activeOperation.get(), message, level, category, std::move(properties));
}

void DictationCoordinator::finishOperation(const std::shared_ptr<DictationOperation>& operation, const QString& outcome)
{
    if (!operation)
        return;
    // Whatever the outcome, the recognizer lets go of this dictation.
    if (const std::shared_ptr<LiveDictation> live = std::exchange(operation->liveDictation, nullptr))
        live->cancel();
    // Empty properties mean there is nothing to report, and the watchdog episodes are skipped with
    // the rest.
    const std::optional<DictationOperation::Properties> properties = operation->markFinished(outcome);
    if (!properties)
        return;
    m_remote.log(QStringLiteral("Dictation operation finished"), Level::info, Category::dictation, *properties);
    // The const view keeps Qt from detaching, and so copying, a shared list in the loop.
    for (const QString& episode : std::as_const(operation->watchdogEpisodes)) {
        m_remote.log(QStringLiteral("Hotkey watchdog outcome"), Level::info, Category::hotkey,
            {
                { QStringLiteral("operation_id"), operation->id },
                { QStringLiteral("episode_id"), episode },
                { QStringLiteral("outcome"), outcome },
                { QStringLiteral("recording_stopped"),
                    operation->recordingStopped ? QStringLiteral("true") : QStringLiteral("false") },
            });
    }
}

void DictationCoordinator::logDeliveryResult(const DictationOperation* operation,
    const DictationEnhancementDelivery& delivery, RemoteLogger::Metadata properties)
{
    const DictationOperation* current = operation ? operation : m_activeOperation.get();
    // A late result for a finished dictation is dropped, so no delivery is logged after its final
    // report.
    if (current && current->finished)
        return;
    mergeProperties(properties, delivery.telemetry(DictationEnhancementDelivery::Mode::omitted));
    QString message = QStringLiteral("Dictation enhancement result");
    if (delivery.kind == DictationEnhancementDelivery::Kind::raw)
        message = QStringLiteral("Dictation raw fallback");
    else if (delivery.kind == DictationEnhancementDelivery::Kind::enhanced)
        message = QStringLiteral("Dictation enhanced");
    logOperationEvent(current, message, Level::info, Category::dictation, std::move(properties));
}

void DictationCoordinator::logDictationSuccess(const DictationOperation* operation, RemoteLogger::Metadata properties)
{
    const DictationOperation* current = operation ? operation : m_activeOperation.get();
    // Success is reported with the delivery stored in the operation, and as unreported when there
    // is no operation.
    const DictationEnhancementDelivery delivery
        = current ? current->delivery : DictationEnhancementDelivery::unreported();
    mergeProperties(properties, delivery.telemetry(DictationEnhancementDelivery::Mode::delivered));
    logOperationEvent(
        current, QStringLiteral("Dictation success"), Level::info, Category::dictation, std::move(properties));
}

} // namespace corvane
