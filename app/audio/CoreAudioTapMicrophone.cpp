// The meeting microphone: a stream of its own on the default input, restarted
// when it stays silent, and the stop of a recording that lost it for good.
#include "app/audio/CoreAudioTapInternals.h"
#include "app/audio/CoreAudioTapManager.h"
#include "app/audio/HostClock.h"
#include "app/diagnostics/AppLogs.h"
#include "platform/memory/ResidentMemory.h"

#include <QtConcurrent/QtConcurrentRun>
#include <qcorofuture.h>

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace corvane {

namespace {

// Size of each ring buffer and the largest block load() accepts. A 5000-frame block is refused:
// its callback is counted, but nothing of it reaches the writers.
constexpr int kMicBufferFrames = 4096;

// Two decimals for the log metadata: 12.5 becomes "12.50", and a missing value becomes "unknown".
QString durationText(std::optional<double> seconds)
{
    return seconds ? QString::asprintf("%.2f", *seconds) : QStringLiteral("unknown");
}

// What a microphone start learns off the main thread.
struct OpenedStream {
    std::shared_ptr<AudioCaptureStream> stream;
    AudioStreamFormat format;
};

// Carried back from the worker by value, so that the manager's own fields are written on the main
// thread alone. When error is set, the other two fields are not read; rate stays empty when there
// is no default input device.
struct StartedMic {
    std::optional<AudioSystemError> error;
    std::optional<AudioDeviceID> device;
    std::optional<double> rate;
};

} // namespace

// ---- The engine ---------------------------------------------------------------

MeetingMicEngine::MeetingMicEngine(std::shared_ptr<AudioCaptureStream> stream, AudioStreamFormat format)
    : m_stream(std::move(stream))
    , m_format(format)
{
    // The buffers are made here, before any callback runs, so load() only has to pick one. An
    // invalid format leaves the ring empty, which load() answers with null.
    if (format.isValid()) {
        m_ring.reserve(kRingSize);
        for (int i = 0; i < kRingSize; ++i)
            m_ring.emplace_back(format, kMicBufferFrames);
    }
}

// Does nothing more if stop() already ran. Otherwise the stream is stopped on whichever thread
// drops the last reference.
MeetingMicEngine::~MeetingMicEngine() { stop(); }

// The engine must be owned by a shared_ptr, because weak_from_this() is used here. Blocks are
// handled directly on the stream's thread, while events are queued to the manager's thread and
// dropped if the engine has been released by then.
void MeetingMicEngine::start(CoreAudioTapManager* manager)
{
    // Set before the stream starts, otherwise the first blocks could be discarded by the check in
    // the callback.
    m_active.store(true);
    m_stream->start(
        [this, manager](const float* interleaved, int frames, const AudioStreamFormat&) {
            if (m_active.load(std::memory_order_relaxed))
                manager->handleMicrophoneTapBuffer(*this, interleaved, frames);
        },
        [weak = weak_from_this(), manager](AudioCaptureStream::Event) {
            // The manager acts only for the engine in service.
            QMetaObject::invokeMethod(
                manager,
                [weak, manager] {
                    if (std::shared_ptr<MeetingMicEngine> engine = weak.lock())
                        manager->handleAudioConfigurationChange(engine.get());
                },
                Qt::QueuedConnection);
        });
}

// May be called several times and from different threads. The flag goes down first, so blocks
// arriving while the stream is still stopping are ignored; a second caller waits in call_once
// until the first has finished.
void MeetingMicEngine::stop()
{
    m_active.store(false);
    std::call_once(m_stopped, [this] {
        if (m_stream)
            m_stream->stop();
        // Released here, off the main thread: closing a connection waits for its thread.
        m_stream.reset();
    });
}

// Returns a ring slot that stays untouched until the ring comes round to it again, or null for an
// empty ring, a block of no frames or one that is too large. In a ring of 4, index 3 is followed
// by 0.
AudioPCMBuffer* MeetingMicEngine::load(const float* interleaved, int frames)
{
    if (m_ring.empty() || frames <= 0 || frames > kMicBufferFrames)
        return nullptr;
    AudioPCMBuffer& buffer = m_ring[size_t(m_ringIndex)];
    m_ringIndex = (m_ringIndex + 1) % int(m_ring.size());
    if (!buffer.loadInterleaved(interleaved, frames))
        return nullptr;
    return &buffer;
}

// Gives each engine its own thread so that the waits overlap: three stops of one second take about
// one second, not three. The caller is blocked until the slowest one returns, and the references
// are dropped only after that.
void stopEnginesForShutdown(std::vector<std::shared_ptr<MeetingMicEngine>>& engines)
{
    std::vector<std::thread> stopping;
    for (auto& engine : engines)
        stopping.emplace_back([engine] { engine->stop(); });
    for (auto& thread : stopping)
        thread.join();
    engines.clear();
}

qint64 residentMemoryMiB()
{
    const std::optional<qint64> bytes = ResidentMemory::bytes();
    // Shifting by 20 divides by 1048576 and rounds down: 157286400 bytes give 150.
    return bytes ? *bytes >> 20 : -1;
}

// ---- Start and callback ------------------------------------------------------------

QCoro::Task<> CoreAudioTapManager::startMicrophoneCapture()
{
    qCDebug(AppLogs::audio(), "startMicrophoneCapture entered");
    QPointer<CoreAudioTapManager> alive(this);
    // Marks this start as the latest. A silence check left over from an earlier start sees a
    // different number and ends without acting.
    const int generation = ++m_micRestartGeneration;
    m_isMicrophoneStartInProgress = true;
    if (m_isRecording)
        m_lastMicRestartTime = m_clock.now();

    // Opening a stream talks to the server: never on the main thread.
    AudioSystem* audio = &m_audio;
    // The worker gets only the audio system's pointer, not the manager, which may be destroyed
    // while the stream is being opened. That is also why the guard is tested after the wait,
    // before a member is touched.
    QFuture<OpenedStream> opening = QtConcurrent::run(&m_background, [audio] {
        OpenedStream opened;
        opened.stream = audio->createCaptureStream();
        opened.format = opened.stream->inputFormat();
        return opened;
    });
    co_await opening;
    if (!alive)
        co_return;
    OpenedStream opened = opening.result();
    auto engine = std::make_shared<MeetingMicEngine>(opened.stream, opened.format);
    opened.stream.reset();
    m_audioEngine = engine;
    qCInfo(AppLogs::audio(), "Microphone format: %f Hz, %u ch", opened.format.sampleRate,
        unsigned(opened.format.channelCount));

    if (opened.format.isValid()) {
        // The first valid format is just remembered. Any later start during a recording rotates
        // the writer, even at the same rate; the comparison below, such as 48000 against 44100 Hz,
        // only chooses the log line.
        if (!m_microphoneFormat) {
            m_microphoneFormat = opened.format;
        } else if (m_isRecording && m_recordingManager) {
            if (std::abs(m_microphoneFormat->sampleRate - opened.format.sampleRate) > 1.0)
                qCInfo(AppLogs::audio(), "Mic format changed: %f Hz → %f Hz — rotating mic writer",
                    m_microphoneFormat->sampleRate, opened.format.sampleRate);
            else
                qCInfo(AppLogs::audio(), "Mic engine restarted with unchanged format (%f Hz) — rotating mic writer",
                    opened.format.sampleRate);
            // A reference of its own keeps these writers alive during the rotation, even if the
            // member is replaced meanwhile. The rotation is awaited before the engine starts, so
            // no block in the new format reaches the old writer.
            std::shared_ptr<CaptureRecordingManager> manager = m_recordingManager;
            auto rotating = manager->rotateMicWriter(opened.format);
            co_await rotating;
            if (!alive)
                co_return;
            qCDebug(AppLogs::audio(), "Mic writer rotated");
            m_microphoneFormat = opened.format;
            if (!m_isRecording) {
                // The recording ended meanwhile; the unused engine goes the way
                // of every other, off the main thread.
                if (m_audioEngine == engine)
                    m_audioEngine.reset();
                m_retiredEngines.push_back(engine);
                teardownRetiredEngine(engine, "Retired microphone engine fully released");
                m_isMicrophoneStartInProgress = false;
                co_return;
            }
        }
    }

    // Must be zero before the stream starts: the silence check takes a count still at zero after 8
    // s for a dead microphone, and the callback uses count 1 to name its thread.
    m_micTapCallbackCount.store(0);
    qCDebug(AppLogs::audio(), "Microphone tap installed; starting off the main thread");
    QFuture<StartedMic> starting = QtConcurrent::run(&m_background, [engine, audio, this] {
        StartedMic started;
        try {
            // Thrown inside the try so that a missing input device takes the same path as a stream
            // that fails to start.
            if (!engine->format().isValid())
                throw AudioSystemError(AudioSystemError::Kind::unavailable, -1, QStringLiteral("no input device"));
            engine->start(this);
            started.device = audio->defaultInputDeviceID();
            if (started.device)
                started.rate = audio->nominalSampleRate(*started.device);
        } catch (const AudioSystemError& error) {
            started.error = error;
            // Undoes a start that got part of the way, for example when the device query fails
            // after the stream is running.
            engine->stop();
        }
        return started;
    });
    co_await starting;
    if (!alive)
        co_return;
    const StartedMic started = starting.result();
    qCDebug(AppLogs::audio(), "Microphone start returned");

    if (started.error) {
        const CoreAudioTapError error(started.error->code(),
            QStringLiteral("Failed to start the microphone: %1").arg(started.error->description()));
        qCCritical(AppLogs::audio(), "startMicrophoneCapture failed: %s", qUtf8Printable(error.description()));
        // Another engine may have taken over during the wait, so the member is cleared only if it
        // still holds this one.
        if (m_audioEngine == engine)
            m_audioEngine.reset();
        // Has to happen before the throw, or the manager would go on reporting a start in
        // progress.
        m_isMicrophoneStartInProgress = false;
        throw error;
    }
    qCInfo(AppLogs::audio(), "Microphone capture started (%f Hz)", engine->format().sampleRate);
    m_micCaptureInputDeviceID = started.device;
    m_micCaptureSampleRate = started.rate;
    // The coroutine runs on after this task object is gone, so the start returns without waiting
    // for the 8 s check.
    QCoro::Task<> check = checkMicrophoneTapSilence(generation);
    m_isMicrophoneStartInProgress = false;
}

void CoreAudioTapManager::handleMicrophoneTapBuffer(MeetingMicEngine& engine, const float* interleaved, int frames)
{
    // Returns before anything is counted, so blocks that arrive while capture is off advance
    // neither the callback count nor the frame position.
    if (!m_isCapturing.load(std::memory_order_relaxed))
        return;
    const qint64 count = m_micTapCallbackCount.fetch_add(1, std::memory_order_relaxed) + 1;
    // A thread can name itself here without the manager knowing its handle. The name has 15
    // characters, the most Linux accepts.
    if (count == 1)
        pthread_setname_np(pthread_self(), "cv.audio.micTap");
    const double rate = engine.format().sampleRate;
    // Runs before load(), so a refused block still moves the position on and the next block keeps
    // its correct sample time.
    const qint64 first = engine.advance(frames);
    AudioPCMBuffer* buffer = engine.load(interleaved, frames);
    double level = 0;
    if (buffer) {
        const float* samples = buffer->channel(0);
        // The level is the mean absolute value of at most 1024 samples of the first channel, times
        // 25 and capped at 1: a mean of 0.02 gives 0.5, and 0.04 or more gives 1.
        const int n = std::min(buffer->frameLength(), 1024);
        double sum = 0;
        for (int i = 0; i < n; ++i)
            sum += std::fabs(samples[i]);
        level = n > 0 ? std::min(sum / n * 25.0, 1.0) : 0.0;
        // The block's first frame was heard its own length ago.
        const double hostTime = m_hostClock.now() - double(frames) / rate;
        // The scope must open before the consumer is read. Whoever swaps the writers waits for
        // this counter, and a pointer read ahead of it could be released while still in use.
        const CallbackScope scope(m_callbacksInFlight);
        if (CaptureRecordingManager* manager = m_micConsumer.load())
            manager->handleMicBuffer(*buffer, hostTime, double(first));
    }
    // Passes on every fifth block at most, and only if it is louder than a mean of 0.0004. The
    // level history belongs to the main thread, hence the queued call.
    if (count % 5 == 0 && level > 0.01)
        QMetaObject::invokeMethod(
            this, [this, level] { pushAudioLevel(level); }, Qt::QueuedConnection);
}

QCoro::Task<> CoreAudioTapManager::checkMicrophoneTapSilence(int generation)
{
    QPointer<CoreAudioTapManager> self(this);
    co_await sleep(8000);
    // Ends quietly if the recording is over, the engine was taken out of service, a newer start
    // has replaced this one, or at least one block arrived.
    if (!self || !m_isRecording || !m_audioEngine || m_micRestartGeneration != generation
        || m_micTapCallbackCount.load() != 0)
        co_return;
    qCCritical(AppLogs::audio(), "Mic tap silent after 8s — fallback restart");
    // The silent engine is retired first, then a new one is requested. That start launches its own
    // check, so a microphone that stays silent goes round again until the restart limit ends the
    // recording.
    stopMicrophoneCapture();
    scheduleMicrophoneRestart(1000, QStringLiteral("silent mic tap fallback"), secondsSinceStart());
}

// ---- Restarts --------------------------------------------------------------------

void CoreAudioTapManager::scheduleMicrophoneRestart(
    qint64 delayMs, const QString& reason, std::optional<double> recordingSeconds)
{
    if (!m_isRecording)
        return;
    // Coalesced requests return before the counter, so a burst of device events uses up one
    // attempt.
    if (m_isMicrophoneRestartPending) {
        qCDebug(AppLogs::audio(), "Coalescing mic restart while previous restart is still pending (%s)",
            qUtf8Printable(reason));
        return;
    }
    ++m_micRestartCount;
    // Attempts 1 to 5 go ahead; the sixth request stops the recording instead.
    if (m_micRestartCount > kMicRestartLimit) {
        qCCritical(AppLogs::audio(), "Mic restart limit reached (%ld) — stopping recording", long(kMicRestartLimit));
        m_env.remote.write(QStringLiteral("Mic restart limit reached, stopping recording"),
            RemoteLogger::Level::warning, RemoteLogger::Category::microphone,
            { { QStringLiteral("restart_count"), QString::number(m_micRestartCount) },
                { QStringLiteral("reason"), reason },
                { QStringLiteral("recording_duration_seconds"), durationText(recordingSeconds) } });
        stopRecordingAfterDeviceChange();
        return;
    }
    m_isMicrophoneRestartPending = true;
    m_lastMicRestartTime = m_clock.now();
    auto next = std::make_shared<ChainedTask>();
    // Puts this task at the end of the chain and hands it the one before, so that device-change
    // work runs one after another and not side by side.
    std::shared_ptr<ChainedTask> previous = std::exchange(m_deviceChangeTask, next);
    QCoro::Task<> running = runMicrophoneRestart(previous, next, delayMs, reason, m_micRestartCount, recordingSeconds);
}

QCoro::Task<> CoreAudioTapManager::runMicrophoneRestart(std::shared_ptr<ChainedTask> previous,
    std::shared_ptr<ChainedTask> self, qint64 delayMs, QString reason, int attempt,
    std::optional<double> recordingSeconds)
{
    // Lives as long as the coroutine, so each way out, early returns included, releases the task
    // waiting behind this one.
    const ChainedTask::Done done(self);
    QPointer<CoreAudioTapManager> alive(this);
    auto turn = waitForTurn(previous, delayMs, self->cancel);
    const bool present = co_await turn;
    if (!present)
        co_return;
    // Cancelling only cuts the delay short, it does not end the task. This check is what keeps a
    // cancelled restart from opening a microphone after the recording has stopped.
    if (!m_isRecording) {
        m_isMicrophoneRestartPending = false;
        co_return;
    }
    try {
        auto starting = startMicrophoneCapture();
        co_await starting;
        if (!alive)
            co_return;
        if (m_recordingManager)
            m_recordingManager->setRecordingSafe(true);
        m_lastMicRestartTime = m_clock.now();
        const double rate = m_microphoneFormat ? m_microphoneFormat->sampleRate : 0.0;
        qCInfo(AppLogs::audio(), "Mic engine restarted after %s (attempt %ld, format: %f Hz)", qUtf8Printable(reason),
            long(attempt), rate);
        m_env.remote.write(QStringLiteral("Mic engine restarted after ") + reason, RemoteLogger::Level::info,
            RemoteLogger::Category::microphone,
            { { QStringLiteral("restart_count"), QString::number(attempt) }, { QStringLiteral("reason"), reason },
                { QStringLiteral("new_sample_rate"), QString::number(rate) },
                { QStringLiteral("recording_duration_seconds"), durationText(recordingSeconds) } });
    } catch (const CoreAudioTapError& error) {
        if (!alive)
            co_return;
        // No further attempt is scheduled here. The recording flag stays as it is, and the failed
        // attempt remains counted towards the limit.
        qCCritical(AppLogs::audio(), "Failed to restart mic engine after %s: %s", qUtf8Printable(reason),
            qUtf8Printable(error.description()));
        m_env.remote.write(QStringLiteral("Mic engine restart failed after ") + reason, RemoteLogger::Level::warning,
            RemoteLogger::Category::microphone,
            { { QStringLiteral("error"), error.description() }, { QStringLiteral("reason"), reason },
                { QStringLiteral("recording_duration_seconds"), durationText(recordingSeconds) } });
    }
    // Reached after success and failure alike; left set, it would make every later restart request
    // coalesce into one that no longer exists.
    m_isMicrophoneRestartPending = false;
}

QCoro::Task<bool> CoreAudioTapManager::waitForTurn(
    std::shared_ptr<ChainedTask> previous, qint64 delayMs, CancellationToken cancel)
{
    QPointer<CoreAudioTapManager> alive(this);
    if (previous)
        co_await previous->finished;
    // Checked before sleeping as well, because sleep() uses the manager's clock.
    if (!alive)
        co_return false;
    co_await sleep(delayMs, cancel);
    co_return bool(alive);
}

// ---- Stops -------------------------------------------------------------------------

void CoreAudioTapManager::stopMicrophoneCapture()
{
    if (!m_audioEngine)
        return;
    // Emptying the member at once makes hasMicrophoneEngine() false and lets a waiting silence
    // check end. The retired list then keeps the engine alive until its stop has returned and the
    // delay has passed.
    std::shared_ptr<MeetingMicEngine> engine = std::move(m_audioEngine);
    engine->deactivate();
    m_retiredEngines.push_back(engine);
    teardownRetiredEngine(engine, "stopMicrophoneCapture retired engine fully released");
    qCInfo(AppLogs::audio(), "Microphone capture stopped");
}

void CoreAudioTapManager::teardownRetiredEngine(std::shared_ptr<MeetingMicEngine> engine, const char* releasedLine)
{
    // The lambda captures nothing and takes what it needs as parameters. Those are copied into the
    // coroutine, whereas captures would die with the lambda when this method returns, long before
    // the stop and the 3 s wait are over.
    auto run = [](QPointer<CoreAudioTapManager> self, std::shared_ptr<MeetingMicEngine> engine, QThreadPool* pool,
                   Clock* clock, const char* line) -> QCoro::Task<> {
        // A stop may hang in the server; it holds only a worker.
        QFuture<void> stopping = QtConcurrent::run(pool, [engine] { engine->stop(); });
        co_await stopping;
        // The manager (and the clock it was given) may be gone by now.
        if (!self)
            co_return;
        co_await clock->sleep(3000);
        if (!self)
            co_return;
        // Drops the list's reference; stop() has already run, so the engine's destructor has no
        // stream left to wait for.
        std::erase(self->m_retiredEngines, engine);
        qCDebug(AppLogs::audio(), "%s", line);
    };
    QCoro::Task<> running = run(this, std::move(engine), &m_background, &m_clock, releasedLine);
}

void CoreAudioTapManager::stopRecordingAfterDeviceChange()
{
    qCCritical(AppLogs::audio(), "stopRecordingAfterDeviceChange entered");
    // Goes first because the restart coroutines test it after their waits: a task woken by the
    // cancellation further down then gives up.
    setRecording(false);
    m_isCapturing.store(false);
    setPaused(false);
    m_recordingStartTime.reset();
    // Gives the next recording its full number of restarts.
    m_micRestartCount = 0;
    clearRestartFlags();
    stopMonitoringTimers();
    cancelDeviceChangeTask();
    if (m_recordingManager)
        m_recordingManager->setRecordingSafe(false);
    retireMicrophoneEngine();
    // The system-audio stream closes with the recording it served.
    [[maybe_unused]] QCoro::Task<> closing = stopSystemTap();
    setErrorMessage(tr("Recording stopped because the audio device changed."));
    // Called once the flags, timers and error text are settled, so the handler finds the manager
    // no longer recording. The system stream may still be closing, as its stop is not awaited.
    if (onRecordingInterrupted)
        onRecordingInterrupted();
    qCCritical(AppLogs::audio(), "CoreAudioTap recording interrupted by device change — coordinator handles salvage");
}

void CoreAudioTapManager::clearRestartFlags()
{
    // A restart flag surviving into the next recording would swallow that recording's first
    // restart request.
    m_isMicrophoneRestartPending = false;
    m_isMicrophoneStartInProgress = false;
    m_isDeviceStabilizationPending = false;
    m_pendingRapidSwitchNeedsTapRecreation = false;
    m_pendingRapidSwitchNeedsMicRestart = false;
}

} // namespace corvane
