// The stop pipeline and the transcription stage of DictationCoordinator.
#include "app/dictation/DictationCoordinator.h"

#include "app/diagnostics/AppLogs.h"
#include "app/dictation/DictationHotkeys.h"
#include "app/dictation/DictationInserter.h"
#include "app/dictation/DictationMicrophone.h"
#include "app/dictation/DictationReplacementService.h"
#include "app/dictation/DictationService.h"
#include "app/dictation/DictationSpeechEngine.h"
#include "app/dictation/DictationTextDelivery.h"
#include "app/transcription/models/OnDeviceModelState.h"
#include "core/async/CancellationError.h"
#include "core/async/Clock.h"
#include "core/telemetry/AnalyticsEventCatalog.h"
#include "core/transcription-types/TranscriptionErrorMessage.h"
#include "core/util/ErrorDescription.h"
#include "core/util/Localized.h"
#include "core/util/SpeechAudioExporter.h"
#include "core/util/TextStripping.h"
#include "core/util/TextValues.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>

#include <cmath>

namespace corvane {

using Level = RemoteLogger::Level;
using Category = RemoteLogger::Category;

namespace {

// Gives the log fields a value even without an application: both a missing application and one
// with an empty identifier come out as the word "nil".
QString bundleOrNil(const std::optional<RunningApplication>& application)
{
    return application && !application->bundleIdentifier.isEmpty() ? application->bundleIdentifier
                                                                   : QStringLiteral("nil");
}

// An exception_ptr cannot be inspected directly, so the error is thrown again and sorted by its
// handler. The pointer must not be null: rethrowing a null one is undefined behaviour.
bool isCancellation(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

// MARK: - Stop pipeline

QCoro::Task<> DictationCoordinator::stopAndTranscribe(std::shared_ptr<DictationOperation> operation)
{
    // Runs from the stop request to the end of the delivery. Each early exit leaves the overlay in
    // a state that fits its reason: dismissed when there is nothing to tell the user, an error
    // when a recording was expected and is unusable.
    DictationMicrophone& microphone = *m_deps.microphone;
    // The recording is still starting, so there is no audio to stop. Cancelling the start token
    // ends the matter here; the hold state and the trigger go back to their defaults so that the
    // next start does not inherit them.
    if (m_recordingStartToken) {
        m_recordingStartToken->cancel();
        resetHold(true);
        m_activeRecordingTrigger = QStringLiteral("hotkey");
        m_overlay->dismiss();
        co_return;
    }
    if (!microphone.isRecording()) {
        releaseSleepLock();
        co_return;
    }
    // Takes the trigger for this dictation and puts the default back in one step, so a recording
    // started during the waits below does not see the old one.
    const QString trigger = std::exchange(m_activeRecordingTrigger, QStringLiteral("hotkey"));
    // Target and duration are read before the overlay changes and the microphone stops, so that
    // neither step can influence them.
    const PasteTarget target = resolvePasteTarget(trigger, operation.get());
    const double duration = microphone.elapsedRecordingTime(m_clock.now());
    qCInfo(AppLogs::transcription, "Stopping dictation (trigger: %s), transcribing...", qUtf8Printable(trigger));
    m_overlay->showProcessing();
    const std::optional<QString> file = microphone.stopRecording();
    // The file is written: a sleep may go ahead while it is transcribed.
    releaseSleepLock();
    if (operation)
        operation->recordingStopped = !microphone.isRecording();
    // Taken now: a dictation started while this one is transcribed captures its own.
    CapturedField field { std::exchange(m_focusedFieldText, std::nullopt),
        std::exchange(m_focusedFieldRole, std::nullopt), std::exchange(m_startFocusedElement, std::nullopt) };

    if (!file) {
        m_overlay->showError(localized("dictation.recording_failed", "Recording failed."));
        co_return;
    }
    // The file could not keep the audio (a full disk) but the words were
    // heard as they were spoken: they are recognised from memory.
    const bool audioLost = microphone.lastRecordingLostAudio();
    if (audioLost) {
        logOperationEvent(operation.get(), QStringLiteral("Dictation audio not kept"), Level::error,
            Category::dictation,
            { { QStringLiteral("from_memory"), boolText(operation && operation->liveDictation) } });
    }
    // With the words already heard live, the size and readability checks below are skipped, since
    // a file that lost its audio could fail them. Without a live dictation, or when the recording
    // is too short, the ordinary checks decide what happens to the file.
    if (audioLost && operation && operation->liveDictation && duration >= minimumRecordingSeconds) {
        operation->audioNotKept = true;
        QCoro::Task<> transcribing
            = beginTranscription(*file, target.application, trigger, operation, std::move(field));
        co_await transcribing;
        co_return;
    }
    // QFileInfo reports size 0 for a file that does not exist, so a missing recording ends here as
    // well as an empty one.
    if (QFileInfo(*file).size() <= 0) {
        qCCritical(AppLogs::transcription, "Recording produced 0-byte file, skipping transcription");
        logOperationEvent(
            operation.get(), QStringLiteral("Dictation 0-byte recording"), Level::error, Category::dictation);
        removeFile(*file, "Failed to remove 0-byte recording at %s: %s");
        m_overlay->showError(
            localized("dictation.recording_failed_please_try_again", "Recording failed. Please try again."));
        co_return;
    }
    // A recording of exactly the minimum length goes on. A shorter one counts as cancelled: its
    // file is removed and the overlay closes without an error, as after an accidental key press.
    if (duration < minimumRecordingSeconds) {
        qCDebug(AppLogs::transcription, "Recording too short (%ss), skipping",
            qUtf8Printable(QString::number(duration, 'f', 1)));
        track(DictationEvents::Cancelled(trigger, duration));
        logOperationEvent(operation.get(), QStringLiteral("Dictation skipped: too short"), Level::info,
            Category::dictation, { { QStringLiteral("duration"), QString::number(duration, 'f', 2) } });
        removeFile(*file, "Failed to remove short recording at %s: %s");
        m_overlay->dismiss();
        co_return;
    }

    // The coordinator can be destroyed while this coroutine is suspended. The guard has to be
    // checked after the wait and before the next use of a member, m_clock included.
    QPointer<DictationCoordinator> self(this);
    const qint64 probeStart = m_clock.monotonicMs();
    QCoro::Task<bool> waiting = waitForReadableAudio(*file, readabilityLimitSeconds);
    const bool readable = co_await waiting;
    if (!self)
        co_return;
    const qint64 probeMs = m_clock.monotonicMs() - probeStart;
    if (readable) {
        // A slow but successful wait is only logged; the dictation continues as usual.
        if (probeMs > delayedFinalizeMs) {
            logOperationEvent(operation.get(), QStringLiteral("Dictation file finalize delayed"), Level::warning,
                Category::dictation, { { QStringLiteral("probe_ms"), QString::number(probeMs) } });
        }
        // `field` is moved into the call and must not be read after this point. The same holds for
        // the audio-lost branch above, which returns straight after its own move.
        QCoro::Task<> transcribing
            = beginTranscription(*file, target.application, trigger, operation, std::move(field));
        co_await transcribing;
        co_return;
    }
    qCCritical(AppLogs::transcription, "Audio file has no readable frames after %lldms, skipping transcription",
        qlonglong(probeMs));
    logOperationEvent(operation.get(), QStringLiteral("Dictation file not finalized"), Level::error,
        Category::dictation,
        { { QStringLiteral("probe_ms"), QString::number(probeMs) },
            { QStringLiteral("duration"), QString::number(duration, 'f', 2) } });
    removeFile(*file, "Failed to remove unfinalized recording at %s: %s");
    m_overlay->showError(
        localized("dictation.recording_failed_please_try_again", "Recording failed. Please try again."));
}

// Decides where the text goes. The application in front at the stop wins, unless it is our own,
// has no text focus of ours, and the dictation began in another one; then the start application
// wins. For example, start = editor (pid 40) and front = our window (pid 7) without text focus
// gives pid 40 and "start_capture". With nothing in front, the start application is used unless it
// is our own, and then there is no target.
DictationCoordinator::PasteTarget DictationCoordinator::resolvePasteTarget(
    const QString& trigger, const DictationOperation* operation)
{
    const std::optional<RunningApplication> start = m_startTargetApp;
    const std::optional<RunningApplication> front
        = m_deps.frontmost ? m_deps.frontmost->frontmostApplication() : std::nullopt;
    const bool ownTextFocus = m_deps.ownTextFocus && m_deps.ownTextFocus();

    std::optional<RunningApplication> chosen;
    QString source = QStringLiteral("stop_frontmost");
    if (!start) {
        chosen = front;
    } else if (front) {
        // Our own window is accepted in two cases: the user is typing in one of our text fields,
        // or the dictation was started from our application in the first place.
        if (!isOwn(front) || ownTextFocus || isOwn(start)) {
            chosen = front;
        } else {
            chosen = start;
            source = QStringLiteral("start_capture");
        }
    } else if (!isOwn(start)) {
        chosen = start;
        source = QStringLiteral("start_capture");
    }

    std::optional<RunningApplication> target;
    if (chosen) {
        // `chosen` is one of these two, so a match is found whenever it is set. The start capture
        // is tried first: when both have the same pid, the application as captured at the start is
        // returned.
        for (const std::optional<RunningApplication>& candidate : { start, front }) {
            if (candidate && candidate->pid == chosen->pid) {
                target = candidate;
                break;
            }
        }
    }
    // An application that quit during the dictation cannot take the text. The one in front
    // replaces it if it is still running; otherwise the target is empty and the later stages must
    // cope with that.
    if (target && m_deps.frontmost && m_deps.frontmost->isTerminated(*target)) {
        qCCritical(AppLogs::transcription,
            "Paste target %s terminated during dictation — falling back to stop frontmost",
            qUtf8Printable(applicationName(chosen)));
        target = front && !m_deps.frontmost->isTerminated(*front) ? front : std::nullopt;
    }
    logOperationEvent(operation, QStringLiteral("Dictation paste target resolved"), Level::info, Category::dictation,
        {
            { QStringLiteral("paste_target_source"), source },
            { QStringLiteral("stop_frontmost_bundle"), bundleOrNil(front) },
            { QStringLiteral("start_capture_bundle"), bundleOrNil(start) },
            { QStringLiteral("own_text_focus_at_stop"), boolText(ownTextFocus) },
            { QStringLiteral("trigger"), trigger },
        });
    if (source == QLatin1String("start_capture")) {
        qCInfo(AppLogs::transcription, "Paste target from START capture: %s (focus was stolen — stop frontmost: %s)",
            qUtf8Printable(chosen ? applicationName(chosen) : QStringLiteral("?")),
            qUtf8Printable(front ? applicationName(front) : QStringLiteral("?")));
    }
    return { target, source };
}

// Polls the file until its audio can be read or the limit has passed. The path is a copy because
// the coroutine outlives the call that started it.
QCoro::Task<bool> DictationCoordinator::waitForReadableAudio(QString path, double limitSeconds)
{
    const qint64 start = m_clock.monotonicMs();
    // Rounded to whole milliseconds, so 1.5 seconds becomes 1500.
    const qint64 limitMs = qint64(std::llround(limitSeconds * 1000));
    // The loop works through this reference rather than reading the member again after each sleep,
    // when the coordinator may be gone.
    Clock& clock = m_clock;
    for (;;) {
        const qint64 elapsed = clock.monotonicMs() - start;
        // The limit is tested before the file, so a limit of zero answers false without a probe,
        // and a file that becomes ready during the last sleep is not noticed once the limit is
        // reached.
        if (elapsed >= limitMs)
            co_return false;
        if (RecordedAudioReadiness::isReady(path))
            co_return true;
        QCoro::Task<> sleeping = clock.sleep(readabilityPollMs);
        co_await sleeping;
    }
}

// The gate in front of transcribe(): it lets an operation through once. A call without an
// operation is a retry from the history and gets a new operation here, so that the later stages
// can log and finish it like a spoken one.
QCoro::Task<> DictationCoordinator::beginTranscription(QString path, std::optional<RunningApplication> pasteTarget,
    QString trigger, std::shared_ptr<DictationOperation> operation, CapturedField field)
{
    const bool created = !operation;
    if (created)
        operation = std::make_shared<DictationOperation>();
    // A second call for the same operation, or one that arrives after it was finished, returns
    // without touching the file. There is no suspension between this test and the claim below, so
    // two calls on the same thread cannot both pass.
    if (operation->finished || operation->transcriptionClaimed)
        co_return;
    operation->transcriptionClaimed = true;
    if (created) {
        m_remote.log(QStringLiteral("Dictation operation started"), Level::info, Category::dictation,
            {
                { QStringLiteral("operation_id"), operation->id },
                { QStringLiteral("trigger"), trigger },
                { QStringLiteral("route"), QStringLiteral("history_retry") },
            });
    }
    QCoro::Task<> transcribing = transcribe(path, pasteTarget, trigger, operation, std::move(field));
    co_await transcribing;
}

// MARK: - Transcription

std::optional<QString> DictationCoordinator::screenContext(const CapturedField& field)
{
    // An unread field and an empty one are treated alike: there is no context to give, and the
    // caller passes none on.
    if (!field.text || field.text->isEmpty())
        return std::nullopt;
    // A missing role, or one other than these two, is described as a text editor.
    const bool input
        = field.role && (*field.role == QLatin1String("AXTextField") || *field.role == QLatin1String("AXComboBox"));
    const QString kind = input ? QStringLiteral("search/input field") : QStringLiteral("text editor");
    // With the role AXTextField and the text milk, the result is a line break followed by [User is
    // typing in a search/input field. Already typed: "milk"].
    return QStringLiteral("\n[User is typing in a ") + kind + QStringLiteral(". Already typed: \"") + *field.text
        + QStringLiteral("\"]");
}

// Reads the expiry time from a JSON Web Token without checking its signature, because the answer
// merely decides whether to refresh early. A token that cannot be understood counts as expiring,
// which leads to a refresh rather than to an error.
bool DictationCoordinator::tokenExpiresSoon(const QString& token, double marginSeconds, qint64 nowSecs)
{
    // A token has three parts separated by dots. Empty parts are dropped before counting, so
    // "a..b" has two pieces and is reported as expiring.
    const QStringList pieces = token.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (pieces.size() != 3)
        return true;
    // The payload uses the URL variant of Base64, usually without padding. The two differing
    // characters are mapped back and "=" is added up to a multiple of four: 10 characters become
    // 12.
    QString payload = pieces.at(1);
    payload.replace(QLatin1Char('-'), QLatin1Char('+')).replace(QLatin1Char('_'), QLatin1Char('/'));
    while (payload.size() % 4 != 0)
        payload += QLatin1Char('=');
    const auto decoded = QByteArray::fromBase64Encoding(payload.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return true;
    const QJsonDocument document = QJsonDocument::fromJson(*decoded);
    // `exp` must be a JSON number; a number written as a string is not accepted and counts as
    // expiring.
    if (!document.isObject() || !document.object().value(QStringLiteral("exp")).isDouble())
        return true;
    const double exp = document.object().value(QStringLiteral("exp")).toDouble();
    // The boundary belongs to "soon": with exp 1000 and a margin of 300, the answer is true from
    // second 700 and false at 699.
    return double(nowSecs) >= exp - marginSeconds;
}

// Runs the recognition by the local or the cloud route, cleans the text and passes it on to one of
// three ends: deliverText(), handleEmptyResult() or handleTranscriptionFailure(). The parameters
// are copies, so they stay valid across the waits.
QCoro::Task<> DictationCoordinator::transcribe(QString path, std::optional<RunningApplication> target, QString trigger,
    std::shared_ptr<DictationOperation> operation, CapturedField field)
{
    QPointer<DictationCoordinator> self(this);
    qCInfo(AppLogs::transcription, "Transcribing audio file: %s", qUtf8Printable(QFileInfo(path).fileName()));
    const QString provider = providerWord();
    const bool local = provider == QLatin1String("local");
    if (operation)
        operation->route = provider;
    // Read once and handed on to deliverText(), so a setting changed during the recognition does
    // not make the latency figures disagree with what was done.
    const bool enhancement = m_deps.llmEnhancement && m_deps.llmEnhancement();
    const std::optional<QString> context = screenContext(field);
    if (context) {
        qCDebug(AppLogs::transcription, "Added field context: %s, %lld chars",
            field.role && (*field.role == QLatin1String("AXTextField") || *field.role == QLatin1String("AXComboBox"))
                ? "search/input field"
                : "text editor",
            qlonglong(field.text->size()));
    }
    qCInfo(AppLogs::transcription, "Provider: %s, LLM enhancement: %s", local ? "Local" : "Cloud",
        enhancement ? "ON" : "OFF");

    CancellationToken token;
    DictationRouteInputs inputs;
    inputs.audioFile = path;
    inputs.enhancementWanted = enhancement;
    inputs.screenContext = context;
    inputs.focusedFieldText = field.text;
    inputs.focusedFieldRole = field.role;
    inputs.operation = operation;
    inputs.cancellation = token;
    qint64 startMs = 0;
    QString routeText;
    std::exception_ptr failure;
    try {
        // The access token matters when the cloud route or the enhancement will be used; a local
        // dictation without enhancement skips the check and its possible wait.
        if ((!local || enhancement) && m_deps.accessToken && m_deps.refreshToken) {
            const std::optional<QString> accessToken = m_deps.accessToken();
            if (accessToken && tokenExpiresSoon(*accessToken, 300, m_clock.now().toSecsSinceEpoch())) {
                qCInfo(AppLogs::transcription, "Token expiring soon, refreshing...");
                // A failed early refresh does not end the dictation: the present token may still
                // be accepted, and if it is not, the route reports that itself.
                try {
                    QCoro::Task<> refreshing = m_deps.refreshToken();
                    co_await refreshing;
                } catch (const std::exception& error) {
                    qCDebug(AppLogs::transcription, "Proactive token refresh failed: %s",
                        qUtf8Printable(localizedDescription(error)));
                }
                if (!self)
                    co_return;
            }
        }
        // The latency clock starts after the token refresh, so a slow refresh is not counted as
        // transcription time. Measuring the audio duration is counted.
        startMs = m_clock.monotonicMs();
        QCoro::Task<DictationAudioDuration> measuring = DictationAudioDuration::measure(path);
        const DictationAudioDuration measured = co_await measuring;
        if (!self)
            co_return;
        inputs.audioDuration = measured.seconds;
        // Throws into the handler below, where a cancellation takes the same path as an error
        // raised by the route.
        token.throwIfCancelled();
        if (local) {
            QCoro::Task<QString> routing = transcribeOnDevice(inputs);
            routeText = co_await routing;
        } else {
            if (!m_deps.cloudRoute)
                throw std::runtime_error("Cloud dictation is not available in this build.");
            QCoro::Task<QString> routing = m_deps.cloudRoute->transcribeInCloud(inputs);
            routeText = co_await routing;
        }
        if (!self)
            co_return;
    } catch (...) {
        // The exception is kept and dealt with after the block, because C++ does not allow
        // co_await inside a handler. Delivery also lies outside the block, so an error there is
        // not taken for a failed transcription.
        failure = std::current_exception();
    }
    // transcribeOnDevice() throws a cancellation when the coordinator has gone, and that lands in
    // the handler above. Without this check the failure path would then run on a destroyed object.
    if (!self)
        co_return;
    if (failure) {
        handleTranscriptionFailure(failure, path, target, trigger, operation);
        co_return;
    }

    // Markdown is removed before the user's rules run, so formatting that a rule puts in stays in
    // the text.
    QString finalText = strippingMarkdown(routeText.trimmed());
    if (m_deps.rules)
        finalText = m_deps.rules->applyRules(finalText);
    // The rules can leave nothing but white space, so emptiness is tested after them. The trimmed
    // copy serves the test alone; spaces that a rule added at the ends are delivered.
    if (finalText.trimmed().isEmpty()) {
        handleEmptyResult(path, operation);
        co_return;
    }
    QCoro::Task<> delivering = deliverText(finalText, path, target, trigger, operation, std::move(field.element),
        startMs, *inputs.rawCompletionMs, inputs.audioDuration, enhancement, token);
    co_await delivering;
}

// Delivers in a fixed order: bring the application back, focus the field, insert, write the
// history, show the outcome, remove the audio, finish the operation. The insertion relies on the
// focus steps, and the operation is finished last because the steps before it still log against
// it.
QCoro::Task<> DictationCoordinator::deliverText(QString finalText, QString path,
    std::optional<RunningApplication> target, QString trigger, std::shared_ptr<DictationOperation> operation,
    std::optional<StartFieldCapture> element, qint64 startMs, qint64 rawCompletionMs,
    std::optional<double> audioDuration, bool enhancement, CancellationToken token)
{
    QPointer<DictationCoordinator> self(this);
    const QString provider = providerWord();
    const qint64 nowMs = m_clock.monotonicMs();
    // A completion time of zero means that the route did not set one, and the present time stands
    // in. With start 1000, completion 1800 and now 2500, the raw latency is 800 ms and the total
    // 1500 ms.
    const qint64 rawMs = (rawCompletionMs > 0 ? rawCompletionMs : nowMs) - startMs;
    const qint64 totalMs = nowMs - startMs;
    // Dictated text never goes to a log: its length does.
    qCInfo(AppLogs::transcription, "Transcription: %lld chars", qlonglong(finalText.size()));
    qCDebug(AppLogs::transcription, "Latency: %lldms (raw)%s", qlonglong(rawMs),
        enhancement ? qUtf8Printable(QStringLiteral(", %1ms (with LLM)").arg(totalMs)) : "");
    // Checked before the focus is moved, so a cancelled dictation does not pull another window to
    // the front.
    if (token.isCancelled()) {
        handleTranscriptionFailure(std::make_exception_ptr(CancellationError()), path, target, trigger, operation);
        co_return;
    }

    bool focusConfirmed = false;
    if (m_deps.inserter) {
        QCoro::Task<> restoring = m_deps.inserter->restoreTargetFocus(target, operation);
        co_await restoring;
        if (!self)
            co_return;
        QCoro::Task<bool> refocusing = m_deps.inserter->refocusStartElement(target, std::move(element), operation);
        focusConfirmed = co_await refocusing;
        if (!self)
            co_return;
    }

    // Filled in before the insertion, so its creation time does not include the time spent typing.
    // It is added to the history after the insertion.
    DictationRecord record;
    record.text = finalText;
    record.createdAt = m_clock.now();
    record.targetApp = targetName(target);
    record.provider = provider;
    record.transcriptionLatencyMs = rawMs;
    if (enhancement)
        record.totalLatencyWithLLMMs = totalMs;
    record.audioDurationSec = audioDuration;
    qCDebug(AppLogs::transcription, "Dictation latency: %lldms%s [%s]", qlonglong(rawMs),
        enhancement ? qUtf8Printable(QStringLiteral(" (with LLM: %1ms)").arg(totalMs)) : "", qUtf8Printable(provider));
    const QPointer<DictationService> history(m_deps.history);
    if (history) {
        const std::optional<qint64> total = enhancement ? std::optional<qint64>(totalMs) : std::nullopt;
        // Queued, so the call runs on a later turn of the event loop and does not hold up the
        // insertion. The service may be deleted before that, hence the guarded pointer and the
        // second test inside.
        QMetaObject::invokeMethod(
            history,
            [history, rawMs, provider, total, audioDuration] {
                if (history)
                    history->logCompletion(rawMs, provider, total, audioDuration);
            },
            Qt::QueuedConnection);
    }

    // Stands as the result when there is no inserter. The text still reaches the history, and the
    // outcome is reported as failed.
    InsertionResult insertion { InsertionOutcome::failed, QStringLiteral("none"), QStringLiteral("no_inserter") };
    if (m_deps.inserter) {
        QCoro::Task<InsertionResult> inserting = m_deps.inserter->insertText(finalText, focusConfirmed, operation);
        insertion = co_await inserting;
    }
    // Recorded once the text is typed: each of these writes replaces the
    // settings file on disk, and the user waits for the text, not for them.
    if (history) {
        // Written before the check on `self`, through a pointer of its own: the text is kept in
        // the history even if the coordinator went away during the insertion.
        history->addRecord(record);
        history->incrementSuccessfulCount();
    }
    if (!self)
        co_return;
    if (operation)
        operation->recordInsertion(insertion);
    // Marks the record by its id, so it has to follow addRecord(). An insertion that was not
    // verified leaves the record unmarked.
    if (insertion.isVerified() && m_deps.history)
        m_deps.history->markInjected(record.id);
    // One message at most is shown. What became of the text comes before the lost recording, and a
    // suppressed duplicate shows nothing new here.
    if (insertion.needsNotice())
        m_overlay->showNotice(insertion.notice());
    else if (operation && operation->audioNotKept)
        m_overlay->showNotice(localized("dictation.notice_audio_not_kept",
            "Your text is in, but its recording could not be saved: the disk may be full."));
    else if (insertion.outcome != InsertionOutcome::duplicateSuppressed)
        m_overlay->showSuccess();
    track(DictationEvents::CompletedWithAudioDuration(
        trigger, provider, audioDuration, finalText.size(), QStringLiteral("auto")));

    RemoteLogger::Metadata fields {
        { QStringLiteral("provider"), provider },
        { QStringLiteral("llm"), enhancement ? QStringLiteral("on") : QStringLiteral("off") },
        { QStringLiteral("text_length"), QString::number(finalText.size()) },
        { QStringLiteral("transcription_ms"), QString::number(rawMs) },
        { QStringLiteral("total_ms"), QString::number(totalMs) },
    };
    mergeProperties(fields, DictationAudioDuration::telemetry(audioDuration));
    mergeProperties(fields, insertion.telemetry());
    if (insertion.isVerified())
        logDictationSuccess(operation.get(), fields);
    else
        logOperationEvent(
            operation.get(), QStringLiteral("Dictation text ready"), Level::info, Category::dictation, fields);
    // A retried recording stays until its record goes.
    if (!(m_deps.history && m_deps.history->isInRecoveryFolder(path)))
        removeFile(path, "Failed to remove dictation audio at %s: %s");
    finishOperation(operation, insertion.dictationOutcome());
}

// Tells two kinds of silence apart by comparing the level that came in with the level that was
// written. Input 0.02 with written 0.0 is a capture fault and ends as "failed"; 0.02 with 0.02, or
// 0.001 with 0.0, ends as "no_speech".
void DictationCoordinator::handleEmptyResult(const QString& path, const std::shared_ptr<DictationOperation>& operation)
{
    const CaptureEnergyReport energy = m_deps.microphone->lastCaptureEnergy();
    const bool inputHeard = energy.inputPeakRMS >= 0.005f;
    const bool written = energy.writtenPeakRMS >= 0.005f; // false for NaN too
    const bool inRecovery = m_deps.history && m_deps.history->isInRecoveryFolder(path);
    if (inputHeard && !written) {
        qCCritical(AppLogs::transcription, "Capture defect: input %f, written %f", double(energy.inputPeakRMS),
            double(energy.writtenPeakRMS));
        const QString device = m_deps.microphone->lastRecordingDeviceName();
        m_remote.error(QStringLiteral("Dictation captured silence"), Category::dictation,
            {
                { QStringLiteral("device_name"), device },
                { QStringLiteral("input_channels"), QString::number(m_deps.microphone->recordingChannelCount()) },
                { QStringLiteral("input_peak_rms"), QString::number(double(energy.inputPeakRMS), 'f', 5) },
                { QStringLiteral("written_peak_rms"), QString::number(double(energy.writtenPeakRMS), 'f', 5) },
                { QStringLiteral("event_type"), QStringLiteral("dictation_captured_silence") },
            });
        // A silent file helps nobody, and the temporary folder outlives reboots here.
        if (!inRecovery)
            removeFile(path, "Failed to remove silent dictation audio at %s: %s");
        m_overlay->showError(
            fillPlaceholders(localized("dictation.status_device_no_audio", "No audio came from %@."), { device }));
        finishOperation(operation, QStringLiteral("failed"));
        return;
    }
    qCDebug(AppLogs::transcription, "Empty transcription, returning to idle");
    logOperationEvent(operation.get(), QStringLiteral("Dictation empty: no speech detected"), Level::info,
        Category::dictation,
        { { QStringLiteral("provider"), providerWord() },
            { QStringLiteral("input_peak_rms"), QString::number(double(energy.inputPeakRMS), 'f', 5) } });
    if (!inRecovery)
        removeFile(path, "Failed to remove empty transcription file at %s: %s");
    m_overlay->showError(localized("dictation.status_no_speech_heard", "No speech heard."));
    finishOperation(operation, QStringLiteral("no_speech"));
}

// Sorts the error in order: cancellation, audio too short, then everything else. The first two
// close the overlay quietly and delete the audio unless it lies in the recovery folder. Other
// errors are shown, and the audio is kept so that the dictation can be tried again.
void DictationCoordinator::handleTranscriptionFailure(std::exception_ptr error, const QString& path,
    const std::optional<RunningApplication>& target, const QString& trigger,
    const std::shared_ptr<DictationOperation>& operation)
{
    const bool inRecovery = m_deps.history && m_deps.history->isInRecoveryFolder(path);
    if (isCancellation(error)) {
        if (!inRecovery)
            QFile::remove(path);
        m_overlay->dismiss();
        finishOperation(operation, QStringLiteral("cancelled"));
        return;
    }
    const QString description = localizedDescription(error);
    // The too-short case is recognised by the wording of the error, so a change to either phrase
    // sends such errors to the failure branch below, with a message and a history record.
    if (description.contains(TranscriptionErrorMessage::minimumDurationHint())
        || description.contains(QLatin1String("Invalid audio data"))) {
        qCDebug(AppLogs::transcription, "Audio too short for dictation, ignoring");
        logOperationEvent(operation.get(), QStringLiteral("Dictation skipped: audio too short (server)"), Level::info,
            Category::dictation);
        if (!inRecovery)
            removeFile(path, "Failed to remove too-short audio file at %s: %s");
        m_overlay->dismiss();
        finishOperation(operation, QStringLiteral("audio_too_short"));
        return;
    }
    qCCritical(AppLogs::transcription, "Transcription failed: %s", qUtf8Printable(description));
    const QString message
        = m_deps.inserter ? m_deps.inserter->errorMessage(error) : DictationTextDelivery::errorMessage(error);
    const QString provider = providerWord();
    track(DictationEvents::Error(trigger, provider, message, description.left(200)));
    logOperationEvent(operation.get(), QStringLiteral("Dictation failed"), Level::error, Category::dictation,
        {
            { QStringLiteral("provider"), provider },
            { QStringLiteral("error"), description },
            { QStringLiteral("error_category"), message },
        });
    m_overlay->showError(message);
    const std::optional<QString> appName = targetName(target);
    if (m_deps.history) {
        // A retried recording already lies in the recovery folder, so a new failed record simply
        // points to the same file. Any other recording is handed to saveFailedDictation() together
        // with its path.
        if (inRecovery) {
            m_deps.history->addRecord(DictationRecord::failed(message, path, m_clock.now(), appName, provider));
        } else {
            m_deps.history->saveFailedDictation(path, message, appName, provider);
        }
    }
    finishOperation(operation, QStringLiteral("failed"));
}

// Recognises the speech locally, then has the text enhanced if that is wanted and possible. Once
// there is raw text, an exhausted enhancement budget returns it instead of failing. Errors are
// thrown and reach the handler in transcribe().
QCoro::Task<QString> DictationCoordinator::transcribeOnDevice(DictationRouteInputs inputs)
{
    QPointer<DictationCoordinator> self(this);
    qCInfo(AppLogs::transcription, "Using on-device transcription...");
    DictationSpeechEngine* speech = m_deps.speech;
    // The model is on disk but not loaded yet, which can take a while; the callback below switches
    // the overlay back to processing once it is ready.
    if (speech && speech->isModelReady() && !speech->isRuntimeReady())
        m_overlay->showPreparingModel();
    if (!speech || !speech->isModelReady())
        throw OnDeviceSpeechError::modelsNotDownloaded();
    // The engine holds this callback during the recognition, and the overlay may be gone by the
    // time it is called, so it is reached through a guarded pointer.
    QPointer<DictationOverlayController> overlay(m_overlay.get());
    const std::function<void()> onModelReady = [overlay] {
        if (overlay)
            overlay->showProcessing();
    };
    // Heard while it was spoken: only the last moment is left to decode.
    // When that could not be done, the recorded file is recognised.
    std::optional<LocalTranscriptionResult> heard;
    // Taken out of the operation, so the live recognition is finished once and a later pass would
    // use the file.
    const std::shared_ptr<LiveDictation> live
        = inputs.operation ? std::exchange(inputs.operation->liveDictation, nullptr) : nullptr;
    if (live) {
        QCoro::Task<std::optional<LocalTranscriptionResult>> finishing
            = live->finish(onModelReady, inputs.cancellation);
        heard = co_await finishing;
        if (!self)
            throw CancellationError();
    }
    if (!heard) {
        QCoro::Task<LocalTranscriptionResult> recognizing
            = speech->transcribe(inputs.audioFile, onModelReady, inputs.cancellation);
        heard = co_await recognizing;
        if (!self)
            throw CancellationError();
    }
    // The completion time is stamped right after this, before any enhancement, which keeps the raw
    // latency free of the enhancement's time.
    const LocalTranscriptionResult result = std::move(*heard);
    *inputs.rawCompletionMs = m_clock.monotonicMs();
    const QString raw = result.text.trimmed();
    qCInfo(AppLogs::transcription, "[ON-DEVICE RAW]: %lld chars", qlonglong(raw.size()));
    // Without an annotated version the raw text takes its place, and the comparison below then
    // skips the counting and its log event.
    const QString annotated = result.annotatedText ? result.annotatedText->trimmed() : raw;
    DictationOperation* operation = inputs.operation.get();
    if (annotated != raw) {
        // Counts markers of one digit, a dot and one digit in square brackets: "send[0.4] it" has
        // one, while "[0.45]" does not match. The expression is static so that it is compiled
        // once.
        static const QRegularExpression marker(QStringLiteral("\\[\\d\\.\\d\\]"));
        qsizetype lowConfidence = 0;
        for (QRegularExpressionMatchIterator it = marker.globalMatch(annotated); it.hasNext(); it.next())
            ++lowConfidence;
        qCInfo(AppLogs::transcription, "[ON-DEVICE ANNOTATED] (%lld low-conf): %lld chars", qlonglong(lowConfidence),
            qlonglong(annotated.size()));
        logOperationEvent(operation, QStringLiteral("Dictation annotated text"), Level::info, Category::dictation,
            {
                { QStringLiteral("low_conf_count"), QString::number(lowConfidence) },
                { QStringLiteral("raw_length"), QString::number(raw.size()) },
                { QStringLiteral("annotated_length"), QString::number(annotated.size()) },
            });
    }
    // An empty result skips the enhancement, which would have nothing to work on; transcribe()
    // then takes the no-speech path.
    if (raw.isEmpty())
        co_return QString();

    const bool authenticated = m_deps.isAuthenticated && m_deps.isAuthenticated();
    // A finished operation is left as it is, so a late result cannot change what has been
    // reported. The plain pointer stays valid because `inputs` holds the shared one for as long as
    // this coroutine runs.
    const auto storeDelivery = [operation](DictationEnhancementDelivery delivery) {
        if (operation && !operation->finished)
            operation->delivery = std::move(delivery);
    };
    if (inputs.enhancementWanted && authenticated) {
        if (!m_deps.enhancer)
            co_return raw;
        DictationEnhancementRequest request { raw, annotated, inputs.screenContext, inputs.screenAppName,
            result.language, inputs.audioDuration, inputs.operation, inputs.focusedFieldText, inputs.focusedFieldRole };
        QCoro::Task<DictationEnhancer::Result> enhancing
            = m_deps.enhancer->enhanceWithinBudget(request, onDeviceEnhancementBudgetSeconds, inputs.cancellation);
        const DictationEnhancer::Result enhanced = co_await enhancing;
        if (!self)
            throw CancellationError();
        // A cancellation during the enhancement wins over both the enhanced text and the raw
        // fallback, so nothing is inserted after it.
        inputs.cancellation.throwIfCancelled();
        // An enhancement that completed without a text also gives the raw transcript.
        if (enhanced.outcome == DictationEnhancer::Outcome::completed)
            co_return enhanced.text.value_or(raw);
        // The route word is changed so that logs can tell a transcript delivered at the deadline
        // from an ordinary local one.
        if (operation)
            operation->route = QStringLiteral("local_raw_deadline");
        DictationEnhancementDelivery delivery;
        delivery.kind = DictationEnhancementDelivery::Kind::raw;
        delivery.source = QStringLiteral("client_deadline");
        delivery.fallback = QStringLiteral("enhancement_deadline");
        storeDelivery(delivery);
        logOperationEvent(operation, QStringLiteral("Dictation enhancement deadline"), Level::info, Category::dictation,
            { { QStringLiteral("budget_ms"), QStringLiteral("1500") },
                { QStringLiteral("fallback"), QStringLiteral("raw-transcript") } });
        co_return raw;
    }
    // Reached when no enhancement was tried. A fallback is recorded when the user wanted one but
    // is not signed in; with enhancement switched off, raw text is the expected result and just
    // the source is set.
    DictationEnhancementDelivery delivery;
    delivery.kind = DictationEnhancementDelivery::Kind::raw;
    if (!inputs.enhancementWanted) {
        delivery.source = QStringLiteral("llm_disabled");
        qCInfo(AppLogs::transcription, "LLM enhancement disabled, using raw transcription");
    } else {
        delivery.source = QStringLiteral("not_authenticated");
        delivery.fallback = QStringLiteral("not_authenticated");
        qCCritical(AppLogs::transcription, "Not authenticated, using raw transcription");
    }
    storeDelivery(delivery);
    co_return raw;
}

} // namespace corvane
