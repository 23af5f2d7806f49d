/*
 * Captures the system's audio output for a recording and feeds the level meter. startSystemTap()
 * opens the stream on a background thread; its callback then mixes each accepted block down to
 * mono in a preallocated ring and hands it to the current consumer. Callback and manager share
 * atomics: the capturing flag, the consumer pointers, the latest level and a count of callbacks in
 * flight. A consumer is replaced by swapping the pointer first and then waiting for that count to
 * reach zero. The ring has to be filled before capturing begins, or blocks are reported as lost.
 */
#include "app/audio/CoreAudioTapManager.h"

#include "app/audio/CoreAudioTapInternals.h"
#include "app/audio/HostClock.h"
#include "app/diagnostics/AppLogs.h"
#include "app/recording/StorageManager.h"
#include "core/async/CancellableSleep.h"
#include "core/async/CancellationError.h"

#include <QtConcurrent/QtConcurrentRun>
#include <qcorofuture.h>

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace corvane {

namespace {

// Each block's level is read on every tenth cycle, from its first samples.
constexpr qint64 kLevelEvery = 10;

// The stream at work, or why it could not start.
struct StartedStream {
    // Empty after a failed attempt.
    std::shared_ptr<AudioCaptureStream> stream;
    AudioStreamFormat format;
    // Set when start() threw. An invalid format leaves it empty, so the caller has to check both.
    std::optional<AudioSystemError> error;
};

} // namespace

CoreAudioTapManager::Environment CoreAudioTapManager::Environment::standard()
{
    Environment environment;
    environment.clock = &Clock::system();
    environment.remote = RemoteLogSink::shared();
    environment.makeRecordingManager = [] {
        return std::make_shared<ParallelCaptureRecordingManager>(std::make_unique<ParallelRecordingManager>());
    };
    // Its own sampler, so its windows are the monitor's ticks.
    auto cpu = std::make_shared<ProcessCPUDiagnostics>();
    // The lambda owns a share of the sampler, so copies of this environment go on using the same
    // one and its sampling history.
    environment.sampleCPU = [cpu] { return cpu->sample(); };
    environment.residentMemoryMB = [] { return residentMemoryMiB(); };
    environment.availableRecordingSpace
        = [] { return RecordingDiskSpaceMonitor::availableCapacity(StorageManager::tempRecordingsDirectory()); };
    environment.fileDuration = [](const QString& path) { return ParallelRecordingManager::audioFileDuration(path); };
    return environment;
}

CoreAudioTapManager::CoreAudioTapManager(AudioSystem& audio, const HostClock& hostClock, QObject* parent)
    : CoreAudioTapManager(audio, hostClock, Environment::standard(), parent)
{
}

// m_clock is initialised from m_env, not from the parameter, which has been moved from by then;
// m_env must therefore stay declared before m_clock. The level history starts full of zeros, and
// pushAudioLevel() keeps that length.
CoreAudioTapManager::CoreAudioTapManager(
    AudioSystem& audio, const HostClock& hostClock, Environment environment, QObject* parent)
    : QObject(parent)
    , m_audio(audio)
    , m_hostClock(hostClock)
    , m_env(std::move(environment))
    , m_clock(m_env.clock ? *m_env.clock : Clock::system())
    , m_audioLevels(kLevelHistory, 0.0)
{
    // A stop that hangs keeps its own thread; starts still find one.
    m_background.setMaxThreadCount(4);
    // The server's notices come on its own thread; they act here.
    connect(&m_audio, &AudioSystem::defaultOutputDeviceChanged, this,
        &CoreAudioTapManager::handleDefaultOutputDeviceChange, Qt::QueuedConnection);
    // Queued as well, so the handler runs from this object's event loop and not inside the
    // server's notification.
    connect(&m_audio, &AudioSystem::defaultInputDeviceChanged, this,
        &CoreAudioTapManager::handleDefaultInputDeviceChange, Qt::QueuedConnection);
    qCInfo(AppLogs::audio(), "Output device change listener installed");
    qCInfo(AppLogs::audio(), "Input device change listener installed (crash prevention)");
}

CoreAudioTapManager::~CoreAudioTapManager()
{
    if (m_cpuMonitorTimer)
        m_clock.cancel(m_cpuMonitorTimer);
    // Cleared before the streams are stopped, so blocks that still arrive return at the top of
    // processSystemAudio().
    m_isCapturing.store(false);
    // A stream's stop returns once no block is being handed over, so no
    // callback outlives the manager.
    std::vector<std::shared_ptr<MeetingMicEngine>> engines = std::move(m_retiredEngines);
    // The engine in service joins the retired ones, so a single call stops them all and waits for
    // them.
    if (m_audioEngine)
        engines.push_back(std::move(m_audioEngine));
    stopEnginesForShutdown(engines);
    if (m_systemStream)
        m_systemStream->stop();
    m_background.waitForDone();
    setSystemAudioConsumer(nullptr);
    m_micConsumer.store(nullptr);
    // setSystemAudioConsumer() has already waited once, but the microphone pointer was cleared
    // after that, so a second wait is needed.
    waitForCallbacks();
}

void CoreAudioTapManager::setRecordingManager(std::shared_ptr<CaptureRecordingManager> manager)
{
    // The old manager is held in a local so that it outlives the swap. Callbacks use raw pointers
    // and own nothing; releasing it before the wait could destroy it in the middle of a buffer. A
    // null manager is allowed and leaves both consumers empty.
    std::shared_ptr<CaptureRecordingManager> previous = std::exchange(m_recordingManager, std::move(manager));
    m_consumer.store(m_recordingManager.get());
    m_micConsumer.store(m_recordingManager.get());
    // A callback that read the old manager finishes with it before it goes.
    waitForCallbacks();
    previous.reset();
}

void CoreAudioTapManager::setSystemAudioConsumer(SystemAudioConsumer* consumer)
{
    // Once this returns, no callback still uses the previous consumer, so its owner may destroy
    // it.
    m_consumer.store(consumer);
    waitForCallbacks();
}

// Must not be called from within a consumer's handler: that callback's own scope would keep the
// count above zero and the loop would not end.
void CoreAudioTapManager::waitForCallbacks() const
{
    // A callback only hands one buffer to writers that never wait.
    while (m_callbacksInFlight.load() != 0)
        std::this_thread::yield();
}

QCoro::Task<> CoreAudioTapManager::sleep(qint64 ms, CancellationToken token)
{
    try {
        co_await cancellableSleep(m_clock, ms, token);
    } catch (const CancellationError&) {
        // A cancelled wait counts as elapsed; callers check their state again.
    }
}

bool CoreAudioTapManager::within3s(const std::optional<QDateTime>& since) const
{
    // An unset time counts as not recent. 2999 ms is still within, 3000 ms is not, and a time
    // ahead of the clock gives a negative difference and counts as within.
    return since && since->msecsTo(m_clock.now()) < 3000;
}

std::optional<double> CoreAudioTapManager::secondsSinceStart() const
{
    if (!m_recordingStartTime)
        return std::nullopt;
    return double(m_recordingStartTime->msecsTo(m_clock.now())) / 1000.0;
}

// Like the setters after it, this stores the value before emitting, so a slot that reads the
// property sees the new state. Setting the same value again emits nothing.
void CoreAudioTapManager::setRecording(bool value)
{
    if (m_isRecording == value)
        return;
    m_isRecording = value;
    Q_EMIT isRecordingChanged();
}

void CoreAudioTapManager::setPaused(bool value)
{
    if (m_isPaused == value)
        return;
    m_isPaused = value;
    Q_EMIT isPausedChanged();
}

void CoreAudioTapManager::setErrorMessage(const QString& message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    Q_EMIT errorMessageChanged();
}

// ---- System audio ------------------------------------------------------------

QCoro::Task<> CoreAudioTapManager::startSystemTap()
{
    // The manager may be destroyed while the coroutine is suspended. This guard is what tells
    // afterwards whether members may still be touched.
    QPointer<CoreAudioTapManager> alive(this);
    AudioSystem* audio = &m_audio;
    auto onBlock = [this](const float* interleaved, int frames, const AudioStreamFormat& format) {
        onSystemStreamBlock(interleaved, frames, format);
    };
    // Reset before the stream starts, so the first block gets sample time 0.
    m_framesReceived.store(0);
    // Capturing a monitor can change what the server does with the output's
    // volume; it is put back once the stream runs.
    saveSystemVolume();
    // Talking to the sound server may block: never on the main thread.
    QFuture<StartedStream> starting = QtConcurrent::run(&m_background, [audio, onBlock] {
        // The outcome travels back as a value: an AudioSystemError is caught here and becomes a
        // CoreAudioTapError with a readable message after the wait.
        StartedStream started;
        started.stream = audio->createSystemAudioStream();
        started.format = started.stream->inputFormat();
        if (started.format.isValid()) {
            try {
                // The event handler is empty, so stream events of the system capture are ignored.
                started.stream->start(onBlock, [](AudioCaptureStream::Event) {});
                return started;
            } catch (const AudioSystemError& error) {
                started.error = error;
            }
        }
        // A failed attempt leaves nothing behind: the connection closes here.
        started.stream.reset();
        return started;
    });
    co_await starting;
    if (!alive)
        co_return;
    const StartedStream started = starting.result();
    // Checked before the error, because with an invalid format start() was not tried and there is
    // no server code to show; -1 takes its place.
    if (!started.format.isValid()) {
        throw CoreAudioTapError(-1,
            QStringLiteral("Failed to create audio tap: the sound server is not reachable or the default output has no "
                           "monitor. If this persists, check that PulseAudio or PipeWire is running."));
    }
    if (started.error) {
        throw CoreAudioTapError(started.error->code(),
            QStringLiteral("Failed to create audio tap (sound server error %1: %2). If this persists, check that "
                           "PulseAudio or PipeWire is running and the default output has a monitor.")
                .arg(started.error->code())
                .arg(started.error->description()));
    }
    // Stored after both checks, so a failed start leaves the member untouched.
    m_systemStream = started.stream;
    // The size the stream really uses, which may differ from the requested one; a difference is
    // logged below and does not stop the capture.
    m_bufferFrameSize = started.stream->fragmentFrames();
    qCInfo(AppLogs::audio(), "System Audio TAP format (raw):");
    qCDebug(AppLogs::audio(), "Sample rate: %f Hz", started.format.sampleRate);
    qCDebug(AppLogs::audio(), "Channels: %u", unsigned(started.format.channelCount));
    m_audioFormat = AudioStreamFormat { started.format.sampleRate, 1 };
    qCInfo(AppLogs::audio(),
        "Internal processing format: mono Float32, %f Hz (tap delivers %uch, downmixed in callback)",
        m_audioFormat->sampleRate, unsigned(started.format.channelCount));
    // Integer arithmetic for the log: 48000 Hz with blocks of 512 frames gives 93. The lower bound
    // of 1 avoids a division by zero.
    const int perSecond = int(m_audioFormat->sampleRate) / std::max(1, m_bufferFrameSize);
    if (m_bufferFrameSize == kSystemBufferFrames)
        qCInfo(AppLogs::audio(), "Set buffer frame size to %u (~%ld callbacks/sec)", unsigned(kSystemBufferFrames),
            long(perSecond));
    else
        qCCritical(AppLogs::audio(), "Buffer frame size mismatch: requested %u, got %u (~%ld callbacks/sec)",
            unsigned(kSystemBufferFrames), unsigned(m_bufferFrameSize), long(perSecond));
    restoreSystemVolume();
    qCInfo(AppLogs::audio(), "Audio IO started");
}

void CoreAudioTapManager::onSystemStreamBlock(const float* interleaved, int frames, const AudioStreamFormat& format)
{
    // fetch_add returns the count before this block: with blocks of 480 frames the sample times
    // run 0, 480, 960. Blocks are counted even while capturing is off, so sample times keep step
    // with the stream. At 48000 Hz such a block is dated 0.01 s before now.
    const qint64 first = m_framesReceived.fetch_add(frames, std::memory_order_relaxed);
    // The block's first frame was heard its own length ago.
    const double hostTime = m_hostClock.now() - double(frames) / format.sampleRate;
    processSystemAudio(interleaved, frames, format.channelCount, hostTime, double(first));
}

// Allocates up front so that the callback need not. The ring and its index have no lock, so this
// must not run while blocks are being processed. An invalid format leaves the ring empty, and
// processSystemAudio() then marks the capture incomplete.
void CoreAudioTapManager::preallocateSystemBuffers(const AudioStreamFormat& format)
{
    m_systemBufferRing.clear();
    if (format.isValid()) {
        m_systemBufferRing.reserve(kSystemBufferCount);
        for (int i = 0; i < kSystemBufferCount; ++i)
            m_systemBufferRing.emplace_back(AudioStreamFormat { format.sampleRate, 1 }, kSystemBufferFrames);
    }
    m_systemBufferIndex = 0;
    qCInfo(AppLogs::audio(), "Pre-allocated %ld system buffers (capacity: %u frames)", long(m_systemBufferRing.size()),
        unsigned(kSystemBufferFrames));
}

void CoreAudioTapManager::processSystemAudio(
    const float* interleaved, int frames, int channels, double hostTime, double sampleTime)
{
    if (!m_isCapturing.load(std::memory_order_relaxed) || !interleaved)
        return;
    // True for the first counted block alone, so the naming call is not repeated. The name has 15
    // characters, the longest that Linux accepts for a thread.
    if (m_callbackCount.fetch_add(1, std::memory_order_relaxed) + 1 == 1)
        pthread_setname_np(pthread_self(), "cv.audio.ioProc");
    // A block without channels has no frames to mix.
    if (frames <= 0 || channels <= 0)
        return;
    // A block that does not fit is dropped whole, not cut, and the consumer is told of the gap. A
    // block of exactly kSystemBufferFrames still fits.
    if (frames > kSystemBufferFrames || m_systemBufferRing.empty()) {
        const CallbackScope scope(m_callbacksInFlight);
        if (SystemAudioConsumer* consumer = m_consumer.load())
            consumer->markSystemCaptureIncomplete();
        return;
    }
    // The buffer is written again once the ring has gone round, so a consumer must be done with
    // its contents by then.
    AudioPCMBuffer& buffer = m_systemBufferRing[size_t(m_systemBufferIndex)];
    m_systemBufferIndex = (m_systemBufferIndex + 1) % int(m_systemBufferRing.size());
    buffer.setFrameLength(frames);
    float* out = buffer.channel(0);
    if (channels == 1) {
        std::copy(interleaved, interleaved + frames, out);
    } else if (channels == 2) {
        // The mean, not the sum, so two full-scale channels cannot exceed full scale: 0.6 and 0.2
        // give 0.4.
        for (int i = 0; i < frames; ++i)
            out[i] = (interleaved[2 * i] + interleaved[2 * i + 1]) * 0.5f;
    } else {
        // Every channel counts alike, whatever the output's layout.
        const float scale = 1.0f / float(channels);
        // Samples are interleaved, so with six channels frame 2 starts at index 12. A sound of 0.6
        // in just one of the six comes out as 0.1.
        for (int i = 0; i < frames; ++i) {
            const float* frame = interleaved + size_t(i) * size_t(channels);
            float sum = 0;
            for (int c = 0; c < channels; ++c)
                sum += frame[c];
            out[i] = sum * scale;
        }
    }
    // The RMS is scaled by 20 and capped: 0.02 gives a level of 0.4, and 0.05 or more gives 1.0.
    // pollAudioLevel() picks up the latest stored value.
    if (m_callbackCount.load(std::memory_order_relaxed) % kLevelEvery == 0)
        m_pendingAudioLevel.store(std::min(double(leadingRMS(out, frames)) * 20.0, 1.0), std::memory_order_relaxed);
    // The count must go up before the pointer is read. Whoever swaps the consumer and then sees
    // zero can rely on later callbacks reading the new pointer.
    const CallbackScope scope(m_callbacksInFlight);
    if (SystemAudioConsumer* consumer = m_consumer.load())
        consumer->handleSystemBuffer(buffer, hostTime, sampleTime);
}

// ---- Level meter ------------------------------------------------------------------

void CoreAudioTapManager::startAudioLevelPolling()
{
    // Drops an earlier timer, so a second start does not poll twice.
    m_audioLevelPollTimer.reset();
    setSystemAudioSilenceDuration(0);
    setSystemAudioLevel(0);
    m_runningAvgLevel = 0;
    m_audioLevelPollTimer = std::make_unique<QTimer>();
    m_audioLevelPollTimer->setInterval(100);
    connect(m_audioLevelPollTimer.get(), &QTimer::timeout, this, &CoreAudioTapManager::pollAudioLevel);
    m_audioLevelPollTimer->start();
}

void CoreAudioTapManager::pollAudioLevel()
{
    const double raw = m_pendingAudioLevel.load(std::memory_order_relaxed);
    // A slow average: a new reading weighs 5 %, so the gain follows the general loudness and not
    // single peaks. The lower branch of the gain also avoids dividing by zero in silence.
    m_runningAvgLevel = 0.05 * raw + 0.95 * m_runningAvgLevel;
    // A steady level shows near 0.4 whatever its loudness.
    const double gain = m_runningAvgLevel <= 0.03 ? 5.0 : std::min(0.4 / m_runningAvgLevel, 5.0);
    // With an average of 0.2 the gain is 2.0, so a raw 0.3 is drawn as 0.6. At 0.05 the quotient
    // would be 8 and is held at 5.
    pushAudioLevel(std::min(raw * gain, 1.0));
    // The published level is the raw one, without gain. Silence is judged on it too: below 0.02,
    // an RMS under 0.001, thirty polls add up to about 3 s, and one louder poll starts again from
    // zero.
    setSystemAudioLevel(raw);
    // Counted per poll, not by the clock.
    setSystemAudioSilenceDuration(raw < 0.02 ? m_systemAudioSilenceDuration + 0.1 : 0.0);
}

void CoreAudioTapManager::pushAudioLevel(double level)
{
    // Removing the oldest value before appending keeps the history at its fixed length.
    if (!m_audioLevels.isEmpty())
        m_audioLevels.removeFirst();
    const double previous = m_audioLevels.isEmpty() ? 0.0 : m_audioLevels.last();
    // Bars rise faster than they fall: from 0 to a level of 1 the next bar is 0.6, and from 0.6
    // down to 0 it is 0.3.
    m_audioLevels.append(level > previous ? 0.6 * level + 0.4 * previous : 0.5 * level + 0.5 * previous);
    Q_EMIT audioLevelsChanged();
}

void CoreAudioTapManager::stopMonitoringTimers()
{
    m_audioLevelPollTimer.reset();
    setSystemAudioSilenceDuration(0);
    setSystemAudioLevel(0);
    // Ends the health ticks too. It works from inside a tick, whose successor is already scheduled
    // under this handle.
    if (m_cpuMonitorTimer)
        m_clock.cancel(std::exchange(m_cpuMonitorTimer, 0));
}

void CoreAudioTapManager::setSystemAudioLevel(double level)
{
    if (m_systemAudioLevel == level)
        return;
    m_systemAudioLevel = level;
    Q_EMIT systemAudioLevelChanged();
}

void CoreAudioTapManager::setSystemAudioSilenceDuration(double seconds)
{
    // Zero after zero emits nothing, so steady sound does not signal a change at each poll.
    if (m_systemAudioSilenceDuration == seconds)
        return;
    m_systemAudioSilenceDuration = seconds;
    Q_EMIT systemAudioSilenceDurationChanged();
}

} // namespace corvane
