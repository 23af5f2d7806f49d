// One meeting recording: warm-up, start, pause, resume, the stop with its
// conversion, and the salvage of a recording a device change cut short.
#include "app/audio/CoreAudioTapInternals.h"
#include "app/audio/CoreAudioTapManager.h"
#include "app/audio/HostClock.h"
#include "app/diagnostics/AppLogs.h"
#include "core/util/TextValues.h"
#include "realtime/audio/RealtimeAudioSession.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcorofuture.h>

namespace corvane {

namespace {

// Log lines get only the last path component, so "/a/b/sys.aac" is written as "sys.aac", and a
// track that was never written is written as "nil".
QString tapFileName(const std::optional<QString>& path)
{
    return path ? QFileInfo(*path).fileName() : QStringLiteral("nil");
}

// Also used where no conversion ran: a single-track recording is handed back as a success holding
// its own file. `pieces` is left at its default.
CoreAudioTapManager::ConversionResult successWith(const QString& url)
{
    CoreAudioTapManager::ConversionResult result;
    result.kind = CoreAudioTapManager::ConversionResult::Kind::success;
    result.url = url;
    return result;
}

// A default-constructed result is returned, so the default of `kind` has to go on meaning failure.
CoreAudioTapManager::ConversionResult failure() { return {}; }

// Only the mixed file of a finished conversion, with the duration to store.
CoreAudioTapManager::RecordingResult mixedOnly(const QString& url, double duration)
{
    CoreAudioTapManager::RecordingResult result;
    result.mixedURL = url;
    result.duration = duration;
    return result;
}

} // namespace

// Reads the system output's format ahead of time on the background pool, so that opening the
// stream does not hold up the calling thread. Only `m_audioFormat` is filled in; `m_isWarmedUp` is
// set by startRecording() once a real stream exists. An invalid format leaves everything unset, so
// a later call tries again.
QCoro::Task<> CoreAudioTapManager::warmUp()
{
    if (m_isWarmedUp || m_audioFormat)
        co_return;
    qCInfo(AppLogs::audio(), "Warming up Core Audio Tap (format only, no held capture)...");
    // The manager can be destroyed while the coroutine is suspended. This guarded pointer is
    // checked after the await, before any member is touched; the other coroutines here do the
    // same.
    QPointer<CoreAudioTapManager> alive(this);
    // The worker gets the audio system's address instead of `this`, so it never reads the manager
    // from the pool thread. The audio system itself must outlive the call.
    AudioSystem* audio = &m_audio;
    QFuture<AudioStreamFormat> reading = QtConcurrent::run(&m_background, [audio] {
        // The stream is never started: only the output's format is read.
        return audio->createSystemAudioStream()->inputFormat();
    });
    co_await reading;
    const AudioStreamFormat format = reading.result();
    if (!alive || !format.isValid())
        co_return;
    // Only the sample rate comes from the device and the second field is fixed at 1, so a 48000 Hz
    // output gives { 48000, 1 } whatever its own layout.
    m_audioFormat = AudioStreamFormat { format.sampleRate, 1 };
    qCInfo(AppLogs::audio(), "Core Audio Tap format pre-warmed (no active capture held)");
}

// Opens the system stream, then the microphone, then the writers, and only then switches the
// capture flags on. Returns quietly if a recording is running. Throws when no format is known, and
// passes on whatever the writers' start throws after stopping the microphone. `liveSession` may be
// null.
QCoro::Task<> CoreAudioTapManager::startRecording(RealtimeAudioSession* liveSession)
{
    if (m_isRecording)
        co_return;
    QPointer<CoreAudioTapManager> alive(this);
    const qint64 startMs = m_clock.monotonicMs();
    // Counters and restart state belong to one recording. The microphone format is dropped too, so
    // that a device used last time cannot describe this one's track.
    m_callbackCount.store(0);
    m_audioBufferCount = 0;
    m_totalSamplesReceived = 0;
    m_micRestartCount = 0;
    m_micRestartGeneration = 0;
    m_lastMicRestartTime.reset();
    m_microphoneFormat.reset();
    clearRestartFlags();
    // A stop from the paused state must not leave the next recording paused.
    setPaused(false);

    // A rebuild that is still under way finishes before the start looks at
    // the stream; one that failed left none, and the start makes it again
    // rather than record without system audio until the watchdog fires.
    if (m_rebuildInProgress) {
        // The promise is copied out of the member first, because the member may be cleared while
        // this coroutine waits on it.
        const Promise<> rebuilding = *m_rebuildInProgress;
        co_await rebuilding;
        if (!alive)
            co_return;
    }
    // This asks for an existing stream, not for a known format: after warmUp() alone it is still
    // false, and the tap is started here.
    const bool warmed = m_systemStream != nullptr;
    if (!warmed) {
        auto starting = startSystemTap();
        co_await starting;
        if (!alive)
            co_return;
        m_isWarmedUp = true;
    }
    // `tapMs` and `micMs` both count from `startMs`, so the stages are differences: tap 300, mic
    // 450 and total 500 are reported as 300 ms, 150 ms and 50 ms. A wait for a rebuild is counted
    // in the tap's share.
    const qint64 tapMs = m_clock.monotonicMs() - startMs;

    if (m_includeMicrophone) {
        auto starting = startMicrophoneCapture();
        co_await starting;
        if (!alive)
            co_return;
    }
    const qint64 micMs = m_clock.monotonicMs() - startMs;

    if (!m_audioFormat) {
        // A microphone started for this recording is not left running.
        stopMicrophoneCapture();
        throw CoreAudioTapError(-1, QStringLiteral("No audio format available"));
    }
    preallocateSystemBuffers(*m_audioFormat);
    std::shared_ptr<CaptureRecordingManager> manager = m_env.makeRecordingManager();
    setRecordingManager(manager);
    // The manager is shared and can live on in a running conversion, so its callback holds a
    // guarded pointer and does nothing once this object is gone.
    manager->onOutOfSpace = [self = QPointer<CoreAudioTapManager>(this)] {
        if (self)
            self->handleWriterOutOfSpace();
    };
    m_realtimeSession = liveSession;
    manager->attachLiveSession(liveSession, m_includeMicrophone);
    try {
        // The microphone's format is passed on only when the microphone is included; otherwise the
        // writers get nullopt and no microphone track is described to them.
        manager->start(*m_audioFormat, m_includeMicrophone ? m_microphoneFormat : std::nullopt);
    } catch (...) {
        stopMicrophoneCapture();
        throw;
    }
    // The live session is timed on the host clock at both ends, here and in endCapture() at the
    // stop. The monotonic clock serves only to measure how long stages take.
    if (liveSession)
        liveSession->beginCapture(m_hostClock.now());

    // Reached only when the writers have started: a start that throws above never marks the
    // manager as capturing or recording.
    m_isCapturing.store(true);
    setRecording(true);
    m_recordingStartTime = m_clock.now();
    startWatchdog(QStringLiteral("initial start"));
    startAudioLevelPolling();
    startCPUMonitor();

    const qint64 total = m_clock.monotonicMs() - startMs;
    qCInfo(AppLogs::audio(),
        "Core Audio Tap recording started (mic: %d, CAF mode) — total: %ldms (tap: %ldms, mic: %ldms, rest: %ldms, "
        "warmed: %d)",
        int(m_includeMicrophone), long(total), long(tapMs), long(micMs - tapMs), long(total - micMs), int(warmed));
    if (total > 2000) {
        m_env.remote.write(QStringLiteral("Slow recording start: %1ms").arg(total), RemoteLogger::Level::warning,
            RemoteLogger::Category::audio,
            { { QStringLiteral("event_type"), QStringLiteral("slow_recording_start") },
                { QStringLiteral("total_ms"), QString::number(total) },
                { QStringLiteral("tap_setup_ms"), QString::number(tapMs) },
                { QStringLiteral("mic_setup_ms"), QString::number(micMs - tapMs) },
                { QStringLiteral("manager_start_ms"), QString::number(total - micMs) },
                { QStringLiteral("was_warmed_up"), boolText(warmed) },
                { QStringLiteral("include_microphone"), boolText(m_includeMicrophone) } });
    }
}

// Capture is switched off before the writers pause, and resumeRecording() goes the other way
// round, so the flag is never on while the writers are paused. `m_isRecording` stays true, which
// lets a stop work from the paused state.
void CoreAudioTapManager::pauseRecording()
{
    if (!m_isRecording || m_isPaused)
        return;
    m_isCapturing.store(false);
    if (m_recordingManager)
        m_recordingManager->pause();
    setPaused(true);
    stopMonitoringTimers();
    qCInfo(AppLogs::audio(), "Core Audio Tap recording paused");
}

void CoreAudioTapManager::resumeRecording()
{
    if (!m_isRecording || !m_isPaused)
        return;
    if (m_recordingManager)
        m_recordingManager->resume();
    m_isCapturing.store(true);
    setPaused(false);
    startAudioLevelPolling();
    // The disk-space stop lives in the health monitor: it runs again too.
    startCPUMonitor();
    qCInfo(AppLogs::audio(), "Core Audio Tap recording resumed");
}

// Ends capture, finishes the writers, closes the system stream, stops the microphone engine, and
// then converts. The outcome is nullopt when nothing was recording, when no file was captured, or
// when the manager is destroyed before the conversion. `onCaptureStopped` may be empty; it gets
// the host time at which capture ended, before the engine stop and the conversion, which can both
// take long.
QCoro::Task<std::optional<CoreAudioTapManager::CaptureOutcome>> CoreAudioTapManager::stopAndConvertToM4A(
    std::function<void(double)> onCaptureStopped)
{
    if (!m_isRecording) {
        m_env.remote.write(QStringLiteral("stop_noop_tap_not_recording"), RemoteLogger::Level::warning,
            RemoteLogger::Category::audio, { { QStringLiteral("is_capturing"), boolText(m_isCapturing.load()) } });
        co_return std::nullopt;
    }

    QPointer<CoreAudioTapManager> alive(this);
    // Ending capture: nothing awaited.
    const qint64 stopMs = m_clock.monotonicMs();
    // The flags are cleared before the first await, so a second stop arriving while this one is
    // suspended leaves at the check above instead of finishing the same writers twice.
    m_isCapturing.store(false);
    setRecording(false);
    setPaused(false);
    ++m_tapWatchdogGeneration;
    m_recordingStartTime.reset();
    stopMonitoringTimers();
    qCInfo(AppLogs::audio(), "Core Audio Tap stopping (async)... (callbacks: %ld)", long(m_callbackCount.load()));
    // This local reference keeps the manager alive through finishQuick(). The member stays set as
    // well, since the conversion further down reads it again.
    std::shared_ptr<CaptureRecordingManager> finishing = m_recordingManager;
    cancelDeviceChangeTask();
    clearRestartFlags();
    // Moving the engine out empties the member at once, so no later call can reach an engine that
    // is being stopped. It is deactivated here, while the stop that may block is left to the
    // background pool.
    std::shared_ptr<MeetingMicEngine> engine = std::move(m_audioEngine);
    if (finishing)
        finishing->setRecordingSafe(false);
    if (engine)
        engine->deactivate();
    // Read once, so that the live session and `onCaptureStopped` are given exactly the same end
    // time.
    const double endHostTime = m_hostClock.now();
    if (m_realtimeSession)
        m_realtimeSession->endCapture(endHostTime);

    // Finishing the writers.
    const qint64 finishStart = m_clock.monotonicMs();
    // Stays empty when there was no manager to finish; the reporting below then falls back to a
    // duration of 0.0 and "nil" file names.
    std::optional<RecordingResult> result;
    if (finishing) {
        auto quick = finishing->finishQuick();
        RecordingResult finished = co_await quick;
        result = std::move(finished);
        if (!alive)
            co_return std::nullopt;
    }
    const qint64 finishMs = m_clock.monotonicMs() - finishStart;
    if (onCaptureStopped)
        onCaptureStopped(endHostTime);
    // The system-audio stream goes with its recording: a capture the user
    // no longer sees must not stay open.
    auto closing = stopSystemTap();
    co_await closing;
    if (!alive)
        co_return std::nullopt;
    qCInfo(AppLogs::audio(), "Mic capture stopped (async) — finishQuick: %ldms", long(finishMs));

    // Stopping the microphone: a stop that hangs delays the stop by 5 s at
    // most, and the engine stays referenced while it may still run.
    qint64 engineMs = 0;
    bool timedOut = false;
    if (engine) {
        m_retiredEngines.push_back(engine);
        const qint64 engineStart = m_clock.monotonicMs();
        // Two sides race to resolve this: false means the engine stopped, true means the deadline
        // came first. After a timeout a late stop resolves it a second time, so Promise must
        // accept that.
        Promise<bool> outcome;
        // The lambda owns a reference to the engine, which therefore outlives a stop that runs
        // past the deadline, even if the manager is destroyed meanwhile.
        QFuture<void> stopping = QtConcurrent::run(&m_background, [engine] { engine->stop(); });
        stopping.then(this, [outcome]() mutable { outcome.resolve(false); });
        const Clock::TimerId deadline = m_clock.schedule(5000, this, [outcome]() mutable { outcome.resolve(true); });
        timedOut = co_await outcome;
        if (!alive)
            co_return std::nullopt;
        m_clock.cancel(deadline);
        engineMs = m_clock.monotonicMs() - engineStart;
        if (timedOut)
            qCCritical(AppLogs::audio(), "engine.stop() timed out after 5s — likely HAL deadlock");
        else if (engineMs > 2000)
            qCCritical(AppLogs::audio(), "engine.stop() took %ldms (possible HAL contention)", long(engineMs));
        // Everything comes in as a parameter because a coroutine's parameters are copied into its
        // frame, while a lambda's captures would vanish with the closure at the end of this block.
        // The task is not awaited, so the stop does not wait for the 3 s to pass.
        auto release = [](QPointer<CoreAudioTapManager> self, std::shared_ptr<MeetingMicEngine> retired,
                           Clock* clock) -> QCoro::Task<> {
            co_await clock->sleep(3000);
            if (self)
                std::erase(self->m_retiredEngines, retired);
        };
        QCoro::Task<> releasing = release(this, engine, &m_clock);
    }

    // Reporting.
    const qint64 total = m_clock.monotonicMs() - stopMs;
    qCInfo(AppLogs::audio(), "Core Audio Tap stopAndConvertToM4A stop phase: %ldms (finish: %ldms, engine: %ldms)",
        long(total), long(finishMs), long(engineMs));
    const QString durationText = QString::asprintf("%.1f", result ? result->duration : 0.0);
    m_env.remote.write(QStringLiteral("Recording teardown"), RemoteLogger::Level::info, RemoteLogger::Category::audio,
        { { QStringLiteral("finish_ms"), QString::number(finishMs) },
            { QStringLiteral("engine_ms"), QString::number(engineMs) },
            { QStringLiteral("engine_timed_out"), boolText(timedOut) },
            { QStringLiteral("total_ms"), QString::number(total) },
            { QStringLiteral("sys_finished"), boolText(result && result->systemURL) },
            { QStringLiteral("mic_finished"), boolText(result && result->micURL) },
            { QStringLiteral("duration"), durationText },
            { QStringLiteral("memory_mb"), QString::number(m_env.residentMemoryMB ? m_env.residentMemoryMB() : -1) } });
    if (total > 500) {
        m_env.remote.write(QStringLiteral("Slow stopRecording (async): %1ms").arg(total), RemoteLogger::Level::warning,
            RemoteLogger::Category::audio,
            { { QStringLiteral("event_type"), QStringLiteral("slow_stop_recording") },
                { QStringLiteral("total_ms"), QString::number(total) },
                { QStringLiteral("finish_ms"), QString::number(finishMs) },
                { QStringLiteral("engine_ms"), QString::number(engineMs) },
                { QStringLiteral("engine_timed_out"), boolText(timedOut) } });
    }
    // Holds the separate tracks for now; a successful conversion replaces it with the mixed file.
    m_lastRecordingResult = result;
    qCDebug(AppLogs::audio(), "Recording stopped (async). Duration: %ss", qUtf8Printable(durationText));
    qCDebug(AppLogs::audio(), "System: %s, Mic: %s",
        qUtf8Printable(tapFileName(result ? result->systemURL : std::nullopt)),
        qUtf8Printable(tapFileName(result ? result->micURL : std::nullopt)));

    // The result.
    if (result && result->systemURL && result->targetMixedURL) {
        // Read afresh because the member may have changed during the awaits above. If it is gone,
        // the caller still gets an outcome, a failure with the recorded duration, rather than
        // nullopt.
        std::shared_ptr<CaptureRecordingManager> converting = m_recordingManager;
        if (!converting) {
            qCCritical(AppLogs::audio(), "managerToConvert nil before conversion — skipping");
            co_return CaptureOutcome { failure(), result->duration };
        }
        auto conversion = convert(converting, *result);
        const ConversionResult converted = co_await conversion;
        // Unlike the earlier checks this still returns the outcome: the conversion has finished,
        // and its result is useful to the caller without the manager.
        if (!alive)
            co_return CaptureOutcome { converted, result->duration };
        switch (converted.kind) {
        case ConversionResult::Kind::success: {
            // The writers' duration is only the expected value here. The duration that
            // verifyFinalDuration() returns is what gets stored and reported, replacing the one
            // convert() stored a moment ago.
            const double effective
                = verifyFinalDuration(converted.url, QStringLiteral("stopAndConvertToM4A"), result->duration);
            m_lastRecordingResult = mixedOnly(converted.url, effective);
            qCInfo(AppLogs::audio(), "M4A ready (async): %s, effective duration: %.1fs",
                qUtf8Printable(QFileInfo(converted.url).fileName()), effective);
            co_return CaptureOutcome { converted, effective };
        }
        // No single mixed file exists, so there is nothing to verify: the writers' duration is
        // returned and `m_lastRecordingResult` keeps the separate tracks.
        case ConversionResult::Kind::partialSuccess:
            qCInfo(AppLogs::audio(), "M4A partial recovery (async): segments saved individually");
            co_return CaptureOutcome { converted, result->duration };
        case ConversionResult::Kind::failure:
            qCCritical(AppLogs::audio(), "ADTS→M4A conversion failed (async)");
            m_env.remote.write(QStringLiteral("ADTS→M4A conversion failed (async)"), RemoteLogger::Level::error,
                RemoteLogger::Category::audio,
                { { QStringLiteral("has_system"), QStringLiteral("true") },
                    { QStringLiteral("has_mic"), boolText(result->micURL.has_value()) },
                    { QStringLiteral("duration"), durationText } });
            co_return CaptureOutcome { converted, result->duration };
        }
    }
    // No conversion will run, so the manager is released here; on the other path the completion in
    // convert() does it.
    setRecordingManager(nullptr);
    // The microphone track is preferred. The system track is used only when there is no microphone
    // track, as with a system file that has no target path. Either file is returned as it was
    // written.
    const std::optional<QString> file
        = result && result->micURL ? result->micURL : (result ? result->systemURL : std::nullopt);
    if (!file) {
        m_env.remote.write(QStringLiteral("finalize_nothing_captured"), RemoteLogger::Level::warning,
            RemoteLogger::Category::audio,
            { { QStringLiteral("has_system_aac"), boolText(result && result->systemURL) },
                { QStringLiteral("has_target"), boolText(result && result->targetMixedURL) } });
        co_return std::nullopt;
    }
    // `file` can only be set from `result`, so `result` holds a value here.
    co_return CaptureOutcome { successWith(*file), result->duration };
}

// Turns the manager's completion callback into something that can be awaited. `systemURL` and
// `targetMixedURL` must be set, since both are dereferenced without a check. `manager` is held by
// value in the coroutine's frame, while `result` is a reference that the caller has to keep alive
// until the await ends.
QCoro::Task<CoreAudioTapManager::ConversionResult> CoreAudioTapManager::convert(
    std::shared_ptr<CaptureRecordingManager> manager, const RecordingResult& result)
{
    Promise<ConversionResult> done;
    QPointer<CoreAudioTapManager> self(this);
    // The callback is handed to the manager itself, so a strong reference inside it could keep the
    // manager alive through its own callback.
    std::weak_ptr<CaptureRecordingManager> weakManager = manager;
    const double duration = result.duration;
    // The completion comes on the conversion's thread; its changes belong to
    // the main thread and are made there before the caller goes on.
    manager->startBackgroundConversion(*result.systemURL, result.micURL, *result.targetMixedURL, result.systemSegments,
        result.micSegments, [self, weakManager, duration, done](const ConversionResult& converted) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, weakManager, duration, done, converted]() mutable {
                    if (self) {
                        // A new recording may have installed its own manager while this conversion
                        // ran; the member is cleared only if it still holds the one that was
                        // converting.
                        if (self->m_recordingManager == weakManager.lock())
                            self->setRecordingManager(nullptr);
                        if (converted.kind == ConversionResult::Kind::success)
                            self->m_lastRecordingResult = mixedOnly(converted.url, duration);
                    }
                    // Resolved last, so the waiting caller sees the changes above, and outside the
                    // check on `self`, so that it is resumed even when the manager is gone.
                    done.resolve(converted);
                },
                Qt::QueuedConnection);
        });
    ConversionResult converted = co_await done;
    co_return converted;
}

// Shares the finishing and conversion steps of stopAndConvertToM4A() but leaves the capture flags,
// the microphone engine and the system stream untouched. It does not check `m_isRecording`, so it
// also works after the recording state has been cleared; without a manager it returns nullopt.
QCoro::Task<std::optional<CoreAudioTapManager::CaptureOutcome>> CoreAudioTapManager::salvageAndConvert()
{
    QPointer<CoreAudioTapManager> alive(this);
    std::optional<RecordingResult> result;
    if (std::shared_ptr<CaptureRecordingManager> finishing = m_recordingManager) {
        auto quick = finishing->finishQuick();
        RecordingResult finished = co_await quick;
        result = std::move(finished);
        if (!alive)
            co_return std::nullopt;
    }
    m_lastRecordingResult = result;
    qCInfo(AppLogs::audio(), "Salvaging interrupted recording (async): sys=%s, mic=%s, duration: %.1fs",
        qUtf8Printable(tapFileName(result ? result->systemURL : std::nullopt)),
        qUtf8Printable(tapFileName(result ? result->micURL : std::nullopt)), result ? result->duration : 0.0);

    if (result && result->systemURL && result->targetMixedURL) {
        const double expected = result->duration;
        // The member is read again after finishQuick(), as in the normal stop, and a manager that
        // has gone gives a failure with the expected duration.
        std::shared_ptr<CaptureRecordingManager> converting = m_recordingManager;
        if (!converting) {
            qCCritical(AppLogs::audio(), "managerToConvert nil before salvage conversion — skipping");
            co_return CaptureOutcome { failure(), expected };
        }
        auto conversion = convert(converting, *result);
        const ConversionResult converted = co_await conversion;
        if (!alive)
            co_return CaptureOutcome { converted, expected };
        switch (converted.kind) {
        case ConversionResult::Kind::success: {
            const double effective = verifyFinalDuration(converted.url, QStringLiteral("salvageAndConvert"), expected);
            // Overwrites the entry made in convert(), which carries the unverified duration.
            m_lastRecordingResult = mixedOnly(converted.url, effective);
            qCInfo(AppLogs::audio(), "M4A ready (salvaged async): %s, effective duration: %.1fs",
                qUtf8Printable(QFileInfo(converted.url).fileName()), effective);
            co_return CaptureOutcome { converted, effective };
        }
        case ConversionResult::Kind::partialSuccess:
            qCInfo(AppLogs::audio(), "M4A partial recovery (salvaged): %ld segments", long(converted.pieces.size()));
            co_return CaptureOutcome { converted, expected };
        case ConversionResult::Kind::failure:
            qCCritical(AppLogs::audio(), "M4A conversion failed during async salvage");
            co_return CaptureOutcome { converted, expected };
        }
    }
    setRecordingManager(nullptr);
    // The same choice as in the normal stop: microphone first, then system, and nullopt when
    // neither track exists.
    const std::optional<QString> file
        = result && result->micURL ? result->micURL : (result ? result->systemURL : std::nullopt);
    if (!file)
        co_return std::nullopt;
    co_return CaptureOutcome { successWith(*file), result->duration };
}

} // namespace corvane
