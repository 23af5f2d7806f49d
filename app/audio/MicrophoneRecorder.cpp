#include "app/audio/MicrophoneRecorder.h"

#include "app/audio/MicrophoneAudioFile.h"
#include "app/recording/MultichannelMonoMixer.h"
#include "app/settings/AudioSettings.h"
#include "core/async/Clock.h"
#include "core/telemetry/Log.h"
#include "core/telemetry/RemoteLogger.h"
#include "core/util/Localized.h"
#include "core/util/TextValues.h"
#include "platform/audio/PulseAudioSystem.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/paths/StandardPaths.h"

#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace corvane {

namespace {

using Category = RemoteLogger::Category;
using Level = RemoteLogger::Level;

QString unavailableText()
{
    return localized("service.microphone_unavailable_please_try_again_in_a_moment",
        "The microphone is unavailable. Please try again in a moment.");
}

QString deviceChangedText()
{
    return localized(
        "service.recording_stopped_audio_device_changed", "Recording stopped because the audio device changed.");
}

QString interruptedText()
{
    return localized("service.recording_interrupted_microphone_became_unavailable",
        "Recording interrupted: the microphone became unavailable.");
}

RecorderError recorderError(int code)
{
    RecorderError e { RecorderError::recorderDomain, code, {}, false, true };
    e.description = code == 10 ? localized("service.no_microphone_available_please_check_your_audio_settings",
                        "No microphone available. Please check your audio settings.")
                               : unavailableText();
    return e;
}

QList<double> silentLevels() { return QList<double>(MicrophoneRecorder::kLevelHistory, 0.0); }

float channelRMS(const AudioPCMBuffer& buffer, int channel)
{
    if (channel >= buffer.channelCount() || buffer.frameLength() == 0)
        return 0;
    return leadingRMS(buffer.channel(channel), buffer.frameLength());
}

double displayLevel(const AudioPCMBuffer& buffer) { return std::clamp(double(channelRMS(buffer, 0)) * 5.0, 0.0, 1.0); }

void raise(std::atomic<float>& peak, float value)
{
    if (value > peak.load(std::memory_order_relaxed))
        peak.store(value, std::memory_order_relaxed);
}

} // namespace

// Thrown inside a start attempt.
class MicrophoneRecorder::StartFailure {
public:
    explicit StartFailure(RecorderError e)
        : error(std::move(e))
    {
    }
    RecorderError error;
};

// A capture stream standing in for the capture engine, with the capture
// thread's own scratch buffer.
struct MicrophoneRecorder::CaptureEngine {
    std::shared_ptr<AudioCaptureStream> stream;
    AudioStreamFormat inputFormat;
    std::unique_ptr<AudioPCMBuffer> scratch; // capture thread only

    bool isRunning() const { return stream && stream->isRunning(); }
};

MicrophoneRecorder::MicrophoneRecorder(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_audio(*dependencies.audio)
    , m_clock(dependencies.clock ? *dependencies.clock : Clock::system())
    , m_remote(dependencies.remoteLogger ? *dependencies.remoteLogger : RemoteLogger::shared())
    , m_defaults(dependencies.defaults ? *dependencies.defaults : UserDefaults::standard())
    , m_temporaryFolder(dependencies.temporaryFolder)
    , m_fileFactory(std::move(dependencies.fileFactory))
    , m_audioLevels(silentLevels())
{
    if (!m_fileFactory) {
        m_fileFactory = [](const QString& path, const AudioStreamFormat& input) -> std::unique_ptr<RecordingFileSink> {
            return std::make_unique<MicrophoneAudioFile>(path, input);
        };
    }
    m_background.setMaxThreadCount(4);
    // The sound server tells of a new default input on its own thread.
    connect(&m_audio, &AudioSystem::defaultInputDeviceChanged, this,
        &MicrophoneRecorder::handleDefaultInputDeviceChange, Qt::QueuedConnection);
    qCInfo(log(), "Audio device change listener installed");
}

MicrophoneRecorder::~MicrophoneRecorder()
{
    // No stream may call back into a recorder that is going away.
    std::shared_ptr<CaptureEngine> current;
    {
        const std::lock_guard lock(m_targetMutex);
        current = std::move(m_target.engine);
        m_target = {};
    }
    if (current && current->stream)
        current->stream->stop();
    for (const auto& engine : std::as_const(m_retiredEngines))
        engine->stream->stop();
    m_background.waitForDone();
}

MicrophoneRecorder& MicrophoneRecorder::shared()
{
    static auto* audio = new PulseAudioSystem();
    static auto* recorder = new MicrophoneRecorder(Dependencies { audio, nullptr, nullptr, nullptr, {}, {} });
    return *recorder;
}

std::function<bool()>& MicrophoneRecorder::isMeetingRecordingActive()
{
    static std::function<bool()> predicate = [] { return false; };
    return predicate;
}

const QLoggingCategory& MicrophoneRecorder::log() const
{
    return Log::namedLogger(QStringLiteral("io.velbor.corvane.MicrophoneRecorder"));
}

// MARK: - Shared state

MicrophoneRecorder::Target MicrophoneRecorder::target() const
{
    const std::lock_guard lock(m_targetMutex);
    return m_target;
}

void MicrophoneRecorder::setEngine(std::shared_ptr<CaptureEngine> engine)
{
    const std::lock_guard lock(m_targetMutex);
    m_target.engine = std::move(engine);
}

void MicrophoneRecorder::setFile(std::shared_ptr<RecordingFileSink> file)
{
    std::shared_ptr<MicrophoneSampleSink> sink = file ? std::exchange(m_armedSink, nullptr) : nullptr;
    const std::lock_guard lock(m_targetMutex);
    m_target.file = std::move(file);
    // A sink lives exactly as long as the file it follows.
    m_target.sink = std::move(sink);
}

void MicrophoneRecorder::setSampleSink(std::shared_ptr<MicrophoneSampleSink> sink) { m_armedSink = std::move(sink); }

void MicrophoneRecorder::setMixer(std::shared_ptr<MultichannelMonoMixer> mixer)
{
    const std::lock_guard lock(m_targetMutex);
    m_target.mixer = std::move(mixer);
}

bool MicrophoneRecorder::hasEngine() const { return target().engine != nullptr; }

bool MicrophoneRecorder::hasMonoMixer() const { return target().mixer != nullptr; }

std::optional<double> MicrophoneRecorder::initialSampleRate() const
{
    const double rate = m_initialSampleRate.load(std::memory_order_relaxed);
    return rate > 0 ? std::optional(rate) : std::nullopt;
}

void MicrophoneRecorder::setIsRecording(bool value)
{
    m_captureIsRecording.store(value, std::memory_order_relaxed);
    if (m_isRecording == value)
        return;
    m_isRecording = value;
    Q_EMIT isRecordingChanged();
}

void MicrophoneRecorder::setIsPaused(bool value)
{
    m_captureIsPaused.store(value, std::memory_order_relaxed);
    if (m_isPaused == value)
        return;
    m_isPaused = value;
    Q_EMIT isPausedChanged();
}

void MicrophoneRecorder::setRecordingDuration(double value)
{
    if (m_recordingDuration == value)
        return;
    m_recordingDuration = value;
    Q_EMIT recordingDurationChanged();
}

void MicrophoneRecorder::setAudioLevel(double value)
{
    if (m_audioLevel == value)
        return;
    m_audioLevel = value;
    Q_EMIT audioLevelChanged();
}

void MicrophoneRecorder::setAudioLevels(const QList<double>& value)
{
    if (m_audioLevels == value)
        return;
    m_audioLevels = value;
    Q_EMIT audioLevelsChanged();
}

void MicrophoneRecorder::setErrorMessage(const std::optional<QString>& value)
{
    if (m_errorMessage == value)
        return;
    m_errorMessage = value;
    Q_EMIT errorMessageChanged();
}

void MicrophoneRecorder::setLastStartupError(const std::optional<RecorderError>& value)
{
    if (m_lastStartupError == value)
        return;
    m_lastStartupError = value;
    Q_EMIT lastStartupErrorChanged();
}

void MicrophoneRecorder::setRecordingStartTime(const std::optional<QDateTime>& value)
{
    m_recordingStartTime = value;
    m_captureStartMs.store(value ? value->toMSecsSinceEpoch() : -1, std::memory_order_relaxed);
}

void MicrophoneRecorder::setRecordingInputDeviceID(std::optional<AudioDeviceID> value)
{
    m_recordingInputDeviceID = value;
    m_captureDeviceID.store(value ? qint64(*value) : -1, std::memory_order_relaxed);
}

void MicrophoneRecorder::setLevelStateForTesting(double audioLevel, double runningAvg)
{
    setAudioLevel(audioLevel);
    m_runningAvgLevel = runningAvg;
}

QString MicrophoneRecorder::deviceNameOf(std::optional<AudioDeviceID> device, const QString& fallback)
{
    if (!device)
        return fallback;
    return m_audio.audioDeviceName(*device).value_or(QStringLiteral("Unknown"));
}

// MARK: - Formatting

QString MicrophoneRecorder::shortestDecimal(double value)
{
    char text[64];
    const auto result = std::to_chars(std::begin(text), std::end(text), value);
    QString s = QString::fromLatin1(text, int(result.ptr - text));
    if (std::isfinite(value) && !s.contains(u'.') && !s.contains(u'e'))
        s += QStringLiteral(".0");
    return s;
}

QString MicrophoneRecorder::recordingFileName(const QDateTime& now)
{
    return QStringLiteral("dictation_") + shortestDecimal(double(now.toMSecsSinceEpoch()) / 1000.0)
        + QStringLiteral(".m4a");
}

bool MicrophoneRecorder::isMicrophoneUnavailableError(const RecorderError& error)
{
    if (error.domain == QLatin1String(RecorderError::recorderDomain))
        return error.code == 10 || error.code == 50;
    if (error.domain == QLatin1String(RecorderError::soundServerDomain))
        return error.deviceUnavailable;
    return false;
}

// MARK: - Timers

void MicrophoneRecorder::arm(RepeatingTimer& timer, qint64 intervalMs, void (MicrophoneRecorder::*tick)())
{
    const quint64 generation = timer.generation;
    timer.id = m_clock.schedule(intervalMs, this, [this, &timer, generation, intervalMs, tick] {
        if (timer.generation != generation)
            return;
        timer.id.reset();
        (this->*tick)();
        if (timer.generation == generation && !timer.id)
            arm(timer, intervalMs, tick);
    });
}

void MicrophoneRecorder::disarm(RepeatingTimer& timer)
{
    ++timer.generation;
    if (timer.id)
        m_clock.cancel(*timer.id);
    timer.id.reset();
}

void MicrophoneRecorder::startDurationTimer()
{
    disarm(m_durationTimer);
    arm(m_durationTimer, 1000, &MicrophoneRecorder::updateRecordingDuration);
}

void MicrophoneRecorder::stopDurationTimer() { disarm(m_durationTimer); }

void MicrophoneRecorder::startAudioLevelPolling()
{
    disarm(m_audioLevelPollTimer);
    m_micCallbackCount.store(0);
    m_pendingMicLevel.store(0);
    m_runningAvgLevel = 0;
    arm(m_audioLevelPollTimer, 100, &MicrophoneRecorder::updateAudioLevel);
}

void MicrophoneRecorder::stopAudioLevelPolling()
{
    disarm(m_audioLevelPollTimer);
    m_pendingMicLevel.store(0);
    m_micCallbackCount.store(0);
}

void MicrophoneRecorder::resetDisplayLevels()
{
    setRecordingDuration(0);
    setAudioLevel(0);
    setAudioLevels(silentLevels());
}

void MicrophoneRecorder::updateAudioLevel()
{
    const double p = m_pendingMicLevel.load(std::memory_order_relaxed);
    m_runningAvgLevel = p * 0.05 + m_runningAvgLevel * 0.95;
    const double gain = m_runningAvgLevel <= 0.03 ? 5.0 : std::min(0.4 / m_runningAvgLevel, 5.0);
    const double scaled = std::min(p * gain, 1.0);
    const double a = m_audioLevel;
    const double level = a < scaled ? scaled * 0.6 + a * 0.4 : scaled * 0.5 + a * 0.5;
    setAudioLevel(level);
    QList<double> levels = m_audioLevels;
    levels.removeFirst();
    levels.append(level);
    setAudioLevels(levels);
}

void MicrophoneRecorder::updateRecordingDuration()
{
    if (!m_recordingStartTime)
        return;
    setRecordingDuration(double(m_recordingStartTime->msecsTo(m_clock.now())) / 1000.0 - m_pausedDuration);
}

double MicrophoneRecorder::elapsedRecordingTime(const QDateTime& now) const
{
    if (!m_recordingStartTime)
        return m_recordingDuration;
    double elapsed = double(m_recordingStartTime->msecsTo(now)) / 1000.0 - m_pausedDuration;
    if (m_pauseStartTime)
        elapsed -= double(m_pauseStartTime->msecsTo(now)) / 1000.0;
    return std::max(elapsed, 0.0);
}

// MARK: - Capture path

void MicrophoneRecorder::onStreamBuffer(
    CaptureEngine& engine, const float* samples, int frames, const AudioStreamFormat& format)
{
    const Target current = target();
    if (current.engine.get() == &engine && !engine.isRunning()
        && m_captureIsRecording.load(std::memory_order_relaxed)) {
        qCCritical(log(), "Engine stopped unexpectedly during recording");
        QMetaObject::invokeMethod(
            this, [this] { handleEngineStoppedMidRecording(); }, Qt::QueuedConnection);
        return;
    }
    if (!engine.scratch || engine.scratch->format() != format || engine.scratch->frameCapacity() < frames)
        engine.scratch = std::make_unique<AudioPCMBuffer>(format, std::max(frames, kTapBufferFrames));
    if (!engine.scratch->loadInterleaved(samples, frames))
        return;
    processTapBuffer(*engine.scratch);
}

void MicrophoneRecorder::onStreamEvent(const std::weak_ptr<CaptureEngine>& source, AudioCaptureStream::Event event)
{
    QMetaObject::invokeMethod(
        this,
        [this, source, event] {
            const auto engine = source.lock();
            if (!engine || engine != target().engine)
                return;
            if (event == AudioCaptureStream::Event::failed) {
                if (m_isRecording) {
                    qCCritical(log(), "Engine stopped unexpectedly during recording");
                    handleEngineStoppedMidRecording();
                } else {
                    m_needsEngineRecreation = true;
                }
                return;
            }
            handleEngineConfigurationChange();
        },
        Qt::QueuedConnection);
}

void MicrophoneRecorder::processTapBuffer(const AudioPCMBuffer& buffer)
{
    const Target current = target();
    const double rate = buffer.format().sampleRate;

    if (!m_hasReceivedFirstBuffer.exchange(true)) {
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT hasReceivedFirstBufferChanged(); }, Qt::QueuedConnection);
        const qint64 startMs = m_captureStartMs.load(std::memory_order_relaxed);
        const long delay = startMs < 0 ? 0 : long(m_clock.now().toMSecsSinceEpoch() - startMs);
        qCInfo(log(), "First audio buffer arrived after %ldms", delay);
        if (delay > 1000) {
            const qint64 device = m_captureDeviceID.load(std::memory_order_relaxed);
            const bool bluetooth = device >= 0 && m_audio.isBluetoothDevice(AudioDeviceID(device));
            m_remote.warning(QStringLiteral("Slow first audio buffer: %1ms").arg(delay), Category::microphone,
                { { QStringLiteral("startup_ms"), QString::number(delay) },
                    { QStringLiteral("is_bluetooth"), boolText(bluetooth) },
                    { QStringLiteral("sample_rate"), shortestDecimal(rate) } });
        }
    }

    if (!m_hasLoggedBufferFormat.exchange(true)) {
        qCInfo(log(), "First buffer format: %f Hz, %u ch", rate, unsigned(buffer.channelCount()));
        m_initialSampleRate.store(rate, std::memory_order_relaxed);
        if (current.file) {
            const AudioStreamFormat file = current.file->processingFormat();
            if (file.sampleRate != rate || file.channelCount != buffer.channelCount())
                qCCritical(log(), "FORMAT MISMATCH! Buffer: %fHz/%uch vs File: %fHz/%uch", rate,
                    unsigned(buffer.channelCount()), file.sampleRate, unsigned(file.channelCount));
        }
    } else {
        const double initial = m_initialSampleRate.load(std::memory_order_relaxed);
        if (initial > 0 && rate > 0 && rate < initial / 2) {
            const qint64 device = m_captureDeviceID.load(std::memory_order_relaxed);
            const QString name = deviceNameOf(device >= 0 ? std::optional(AudioDeviceID(device)) : std::nullopt);
            qCCritical(log(), "Bluetooth quality degradation detected: %ldHz -> %ldHz", long(initial), long(rate));
            m_remote.warning(QStringLiteral("Bluetooth quality degradation detected"), Category::microphone,
                { { QStringLiteral("old_sample_rate"), QString::number(qint64(initial)) },
                    { QStringLiteral("new_sample_rate"), QString::number(qint64(rate)) },
                    { QStringLiteral("device_name"), name } });
            m_initialSampleRate.store(rate, std::memory_order_relaxed);
        }
    }

    if (!m_captureIsPaused.load(std::memory_order_relaxed) && current.file) {
        raise(m_peakInputRMS, channelRMS(buffer, 0));
        if (const AudioPCMBuffer* out = bufferForWriting(buffer, current.mixer.get())) {
            const float written = channelRMS(*out, 0);
            raise(m_peakWrittenRMS, written);
            m_lastWrittenRMS.store(written, std::memory_order_relaxed);
            try {
                current.file->write(*out);
            } catch (const std::exception& e) {
                qCCritical(log(), "Failed to write audio buffer: %s", e.what());
                reportWriteFailure(QString::fromUtf8(e.what()));
            }
            if (current.sink)
                current.sink->receive(*out);
        }
    }

    const qint64 count = m_micCallbackCount.fetch_add(1, std::memory_order_relaxed) + 1;
    if (count % 4 == 0) {
        const double level = current.mixer
            ? std::clamp(double(m_lastWrittenRMS.load(std::memory_order_relaxed)) * 5.0, 0.0, 1.0)
            : displayLevel(buffer);
        m_pendingMicLevel.store(level, std::memory_order_relaxed);
    }
}

const AudioPCMBuffer* MicrophoneRecorder::bufferForWriting(const AudioPCMBuffer& buffer, MultichannelMonoMixer* mixer)
{
    if (!mixer)
        return &buffer;
    if (const AudioPCMBuffer* mixed = mixer->mix(buffer))
        return mixed;
    reportWriteFailure(QStringLiteral("mix_failed_%1ch_%2frames").arg(buffer.channelCount()).arg(buffer.frameLength()));
    return nullptr;
}

void MicrophoneRecorder::reportWriteFailure(const QString& reason)
{
    if (m_hasLoggedWriteError.exchange(true))
        return;
    const unsigned channels = m_recordingChannelCount.load(std::memory_order_relaxed);
    const qint64 device = m_captureDeviceID.load(std::memory_order_relaxed);
    const QString name = deviceNameOf(device >= 0 ? std::optional(AudioDeviceID(device)) : std::nullopt);
    QMetaObject::invokeMethod(
        this,
        [this, reason, channels, name] {
            m_remote.error(QStringLiteral("Dictation audio write failed"), Category::microphone,
                { { QStringLiteral("reason"), reason }, { QStringLiteral("input_channels"), QString::number(channels) },
                    { QStringLiteral("device_name"), name } });
        },
        Qt::QueuedConnection);
}

// MARK: - Start

QCoro::Task<> MicrophoneRecorder::startRecording()
{
    if (m_isRecording) {
        qCInfo(log(), " Already recording");
        co_return;
    }
    if (m_isTransitioning) {
        qCInfo(log(), " Still transitioning, please wait");
        co_return;
    }
    QPointer<MicrophoneRecorder> self(this);
    m_isTransitioning = true;
    setErrorMessage(std::nullopt);
    setLastStartupError(std::nullopt);

    logMicrophoneDiagnostics();
    qCInfo(log(), " Starting...");
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_remote.log(microphoneDiagnosticsReport(), Level::info, Category::microphone,
                { { QStringLiteral("event"), QStringLiteral("recording_start") } });
        },
        Qt::QueuedConnection);

    if (hasEngine()) {
        qCInfo(log(), " Cleaning up previous engine...");
        retireEngineForDeviceChange();
    }
    setFile(nullptr);
    setMixer(nullptr);
    m_hasLoggedWriteError.store(false);

    const QString folder = m_temporaryFolder.isEmpty() ? StandardPaths::temporaryFolder() : m_temporaryFolder;
    m_recordingURL = folder + u'/' + recordingFileName(m_clock.now());
    StartState state;

    if (m_lastStopTime) {
        const qint64 since = m_lastStopTime->msecsTo(m_clock.now());
        if (since < 300)
            co_await m_clock.sleep(300 - since);
        if (!self)
            co_return;
    }

    std::optional<AudioStreamFormat> format;
    std::optional<RecorderError> failure;
    int attempt = 1;
    for (;;) {
        std::optional<RecorderError> error;
        try {
            format = co_await configureRecordingPipeline(attempt, state);
        } catch (const StartFailure& f) {
            error = f.error;
        }
        if (!self)
            co_return;
        if (format)
            break;
        if (!isMicrophoneUnavailableError(*error) || attempt >= 3) {
            failure = error;
            break;
        }
        const auto released = rebuildAfterFailedAttempt(attempt, *error, state);
        co_await m_clock.sleep(attempt * 300);
        int polls = 0;
        while (self && !released->load()) {
            if (polls == 20)
                break;
            co_await m_clock.sleep(50);
            ++polls;
        }
        if (!self)
            co_return;
        if (!released->load()) {
            state.stage = QStringLiteral("engine_retirement");
            failure = state.lastError ? *state.lastError
                                      : RecorderError { RecorderError::recorderDomain, 50, {}, false, false };
            break;
        }
        ++attempt;
    }

    if (failure)
        failStart(*failure, state);
    else
        finishStart(*format, state);
}

QCoro::Task<AudioStreamFormat> MicrophoneRecorder::configureRecordingPipeline(int attempt, StartState& state)
{
    state.attempt = attempt;
    state.stage = QStringLiteral("format");
    if (m_hasReceivedFirstBuffer.exchange(false))
        Q_EMIT hasReceivedFirstBufferChanged();
    m_hasLoggedBufferFormat.store(false);
    m_initialSampleRate.store(0);
    m_peakInputRMS.store(0);
    m_peakWrittenRMS.store(0);
    m_lastWrittenRMS.store(0);
    m_hasLoggedWriteError.store(false);

    // Opening a stream talks to the sound server: off the main thread.
    AudioSystem* audio = &m_audio;
    QFuture<std::shared_ptr<CaptureEngine>> opening = QtConcurrent::run(&m_background, [audio] {
        auto e = std::make_shared<CaptureEngine>();
        e->stream = audio->createCaptureStream();
        e->inputFormat = e->stream->inputFormat();
        return e;
    });
    co_await opening;
    const std::shared_ptr<CaptureEngine> engine = opening.result();
    setEngine(engine);
    const AudioStreamFormat input = engine->inputFormat;
    qCInfo(log(), "Microphone format (attempt %ld): %f Hz, %u ch", long(attempt), input.sampleRate,
        unsigned(input.channelCount));
    if (!input.isValid())
        throw StartFailure(recorderError(10));

    m_needsEngineRecreation = false;
    state.stage = QStringLiteral("file");
    std::shared_ptr<RecordingFileSink> file;
    try {
        file = m_fileFactory(*m_recordingURL, input);
    } catch (const std::exception& e) {
        throw StartFailure(RecorderError { RecorderError::fileDomain, 1, QString::fromUtf8(e.what()), false, true });
    }
    setFile(file);
    const AudioStreamFormat processing = file->processingFormat();
    qCInfo(log(), "Audio file processing format: %.0f Hz, %u ch, float32, AAC", processing.sampleRate,
        unsigned(processing.channelCount));

    m_recordingChannelCount.store(unsigned(input.channelCount));
    if (processing.channelCount != input.channelCount) {
        std::shared_ptr<MultichannelMonoMixer> mixer = MultichannelMonoMixer::make(input, processing, kMixerCapacity);
        if (!mixer) {
            qCCritical(log(), "Failed to build mono mixer for %uch input", unsigned(input.channelCount));
            reportWriteFailure(QStringLiteral("mixer_init_failed_%1ch").arg(input.channelCount));
            // Without a mixer every write would fail: this attempt ends here.
            throw StartFailure(RecorderError { RecorderError::recorderDomain, 60,
                localized(
                    "service.microphone_format_not_supported", "The microphone's channel layout is not supported."),
                false, true });
        }
        setMixer(mixer);
        qCInfo(log(), "Mixing %uch input → mono for AAC", unsigned(input.channelCount));
    }

    state.stage = QStringLiteral("tap");
    std::weak_ptr<CaptureEngine> weak = engine;
    CaptureEngine* raw = engine.get();
    auto onBuffer = [this, raw](const float* samples, int frames, const AudioStreamFormat& format) {
        onStreamBuffer(*raw, samples, frames, format);
    };
    auto onEvent = [this, weak](AudioCaptureStream::Event event) { onStreamEvent(weak, event); };

    state.stage = QStringLiteral("engine_start");
    QFuture<std::optional<AudioSystemError>> starting
        = QtConcurrent::run(&m_background, [engine, onBuffer, onEvent]() -> std::optional<AudioSystemError> {
              try {
                  engine->stream->start(onBuffer, onEvent);
              } catch (const AudioSystemError& e) {
                  return e;
              }
              return std::nullopt;
          });
    co_await starting;
    const std::optional<AudioSystemError> startError = starting.result();
    if (startError) {
        throw StartFailure(RecorderError { RecorderError::soundServerDomain, startError->code(),
            startError->description(), startError->kind() != AudioSystemError::Kind::failed, true });
    }
    if (!engine->isRunning())
        throw StartFailure(recorderError(50));
    co_return input;
}

std::shared_ptr<std::atomic<bool>> MicrophoneRecorder::rebuildAfterFailedAttempt(
    int attempt, const RecorderError& error, StartState& state)
{
    state.lastError = error;
    setFile(nullptr);
    setMixer(nullptr);
    auto released = std::make_shared<std::atomic<bool>>(false);
    retireEngineForDeviceChange([released] { released->store(true); });
    m_needsEngineRecreation = true;
    qCCritical(
        log(), "Rebuilding microphone after failed attempt %ld: %s", long(attempt), qUtf8Printable(error.description));
    return released;
}

void MicrophoneRecorder::finishStart(const AudioStreamFormat& format, const StartState& state)
{
    const auto defaultInput = m_audio.defaultInputDeviceID();
    if (state.attempt > 1) {
        const RecorderError* last = state.lastError ? &*state.lastError : nullptr;
        m_remote.log(QStringLiteral("Recording start recovered"), Level::info, Category::microphone,
            { { QStringLiteral("retry_count"), QString::number(state.attempt - 1) },
                { QStringLiteral("error_type"), last ? last->domain : QStringLiteral("unknown") },
                { QStringLiteral("code"), QString::number(last ? last->code : 0) },
                { QStringLiteral("device_name"), deviceNameOf(defaultInput) } });
    }

    setIsRecording(true);
    setRecordingStartTime(m_clock.now());
    setRecordingInputDeviceID(defaultInput);
    setErrorMessage(std::nullopt);

    QString name = QStringLiteral("Unknown");
    bool bluetooth = false;
    double rate = format.sampleRate;
    if (m_recordingInputDeviceID) {
        name = deviceNameOf(m_recordingInputDeviceID);
        bluetooth = m_audio.isBluetoothDevice(*m_recordingInputDeviceID);
        rate = m_audio.nominalSampleRate(*m_recordingInputDeviceID).value_or(format.sampleRate);
        qCInfo(log(), "Recording from device: %s (ID: %u)", qUtf8Printable(name), *m_recordingInputDeviceID);
    }
    m_remote.log(QStringLiteral("Recording started"), Level::info, Category::microphone,
        { { QStringLiteral("device_name"), name }, { QStringLiteral("is_bluetooth"), boolText(bluetooth) },
            { QStringLiteral("sample_rate"), QString::number(qint64(rate)) },
            { QStringLiteral("channel_count"), QString::number(format.channelCount) } });

    applyVolumeDucking();
    startDurationTimer();
    startAudioLevelPolling();
    checkRecordingFileAfterStart(*m_recordingURL);
    qCInfo(log(), " Recording started");
    m_isTransitioning = false;
}

void MicrophoneRecorder::failStart(const RecorderError& error, const StartState& state)
{
    setLastStartupError(error);
    setErrorMessage(isMicrophoneUnavailableError(error) ? unavailableText()
                                                        : localized("Failed to start recording: ") + error.description);
    qCCritical(log(), " MicrophoneRecorder error: %s %lld: %s", qUtf8Printable(error.domain), error.code,
        qUtf8Printable(error.description));

    const auto device = m_audio.defaultInputDeviceID();
    const QString deviceName = device ? deviceNameOf(device) : QStringLiteral("None");
    const double rate = device ? m_audio.nominalSampleRate(*device).value_or(0) : 0;
    const auto engine = target().engine;
    const QString engineState = !engine ? QStringLiteral("nil")
                                        : (engine->isRunning() ? QStringLiteral("running") : QStringLiteral("stopped"));
    const RemoteLogger::Metadata metadata { { QStringLiteral("error_message"), error.description },
        { QStringLiteral("device_id"), QString::number(device.value_or(0)) },
        { QStringLiteral("device_name"), deviceName }, { QStringLiteral("sample_rate"), shortestDecimal(rate) },
        { QStringLiteral("retry_count"), QString::number(std::max(state.attempt - 1, 0)) },
        { QStringLiteral("attempts"), QString::number(state.attempt) }, { QStringLiteral("error_type"), error.domain },
        { QStringLiteral("code"), QString::number(error.code) }, { QStringLiteral("stage"), state.stage },
        { QStringLiteral("engine_state"), engineState } };
    const QString message = QStringLiteral("Recording start failed: ") + error.description;
    QMetaObject::invokeMethod(
        this, [this, message, metadata] { m_remote.error(message, Category::microphone, metadata); },
        Qt::QueuedConnection);

    forceCleanup();
    m_isTransitioning = false;
}

QCoro::Task<> MicrophoneRecorder::checkRecordingFileAfterStart(QString path)
{
    QPointer<MicrophoneRecorder> self(this);
    co_await m_clock.sleep(3000);
    if (!self || !m_isRecording || m_recordingURL != path)
        co_return;
    const QString name = QFileInfo(path).fileName();
    const QFileInfo info(path);
    if (info.exists() && info.size() == 0) {
        qCCritical(Log::audio(), "Recording file still 0 bytes after 3s — mic pipeline may be broken (file: %s)",
            qUtf8Printable(name));
        const auto engine = target().engine;
        m_remote.warning(QStringLiteral("Zero-byte recording detected during capture"), Category::microphone,
            { { QStringLiteral("file"), name },
                { QStringLiteral("duration_so_far"), QString::asprintf("%.1f", m_recordingDuration) },
                { QStringLiteral("engine_running"), boolText(engine && engine->isRunning()) } });
        co_return;
    }
    if (!info.exists()) {
        qCCritical(Log::audio(), "Recording file missing after 3s — file was not created (expected: %s)",
            qUtf8Printable(name));
        m_remote.warning(QStringLiteral("Recording file missing during capture"), Category::microphone,
            { { QStringLiteral("expected_file"), name } });
    }
}

// MARK: - Stop, pause, resume

void MicrophoneRecorder::finishFileInBackground(
    std::shared_ptr<RecordingFileSink> file, const QString& path, std::optional<QString> cutShortError)
{
    if (!file)
        return;
    m_background.start([this, file = std::move(file), path, cutShortError] {
        bool ok = true;
        try {
            file->finish();
        } catch (const std::exception& e) {
            ok = false;
            qCCritical(
                log(), "Failed to finish recording file %s: %s", qUtf8Printable(QFileInfo(path).fileName()), e.what());
        }
        QMetaObject::invokeMethod(
            this,
            [this, path, ok, cutShortError] {
                Q_EMIT recordingFileFinished(path, ok);
                if (cutShortError)
                    Q_EMIT recordingCutShort(path, *cutShortError);
            },
            Qt::QueuedConnection);
    });
}

void MicrophoneRecorder::releaseRetiredEngine(const std::shared_ptr<CaptureEngine>& engine, const char* message)
{
    // Off the main thread: stopping waits for the sound server. The engine
    // stays listed a while longer, as late callbacks may still be in flight.
    m_background.start([this, engine, message] {
        engine->stream->stop();
        QMetaObject::invokeMethod(
            this,
            [this, engine, message] {
                m_clock.schedule(3000, this, [this, engine, message] {
                    m_retiredEngines.removeAll(engine);
                    qCDebug(log(), "%s", message);
                });
            },
            Qt::QueuedConnection);
    });
}

std::optional<QString> MicrophoneRecorder::stopRecording()
{
    if (!m_isRecording) {
        qCInfo(log(), " Not recording");
        return std::nullopt;
    }
    qCInfo(log(), " Stopping...");
    const double duration = elapsedRecordingTime(m_clock.now());
    const bool wasPaused = m_isPaused;
    const std::optional<QString> url = m_recordingURL;

    setIsRecording(false);
    m_isTransitioning = true;
    stopDurationTimer();
    stopAudioLevelPolling();

    const Target current = target();
    setFile(nullptr);
    setMixer(nullptr);
    if (url)
        finishFileInBackground(current.file, *url, std::exchange(m_cutShortError, std::nullopt));

    if (current.engine) {
        setEngine(nullptr);
        m_retiredEngines.append(current.engine);
        releaseRetiredEngine(current.engine, "stopRecording retired engine fully released");
        qCInfo(log(), " Engine retired for background cleanup");
    }

    if (url) {
        const QFileInfo info(*url);
        if (info.exists() && info.size() == 0) {
            qCCritical(log(), "Empty recording detected (0 bytes) — engine was likely dead during capture");
            m_needsEngineRecreation = true;
            m_remote.warning(QStringLiteral("Empty recording detected"), Category::microphone,
                { { QStringLiteral("file"), info.fileName() } });
        }
    }

    restoreVolume();

    const std::optional<QString> result = m_recordingURL;
    m_recordingURL.reset();
    setRecordingStartTime(std::nullopt);
    m_lastRecordingDeviceName = deviceNameOf(m_recordingInputDeviceID);
    setRecordingInputDeviceID(std::nullopt);

    resetDisplayLevels();
    m_hasLoggedBufferFormat.store(false);
    m_initialSampleRate.store(0);

    setIsPaused(false);
    m_pausedDuration = 0;
    m_pauseStartTime.reset();

    m_lastStopTime = m_clock.now();
    m_isTransitioning = false;
    qCInfo(log(), " Stopped, file: %s", result ? qUtf8Printable(QFileInfo(*result).fileName()) : "none");

    QMetaObject::invokeMethod(
        this, [this, url, duration, wasPaused] { reportRecordingStopped(url, duration, wasPaused); },
        Qt::QueuedConnection);
    m_lastCaptureEnergy = CaptureEnergyReport { m_peakInputRMS.load(), m_peakWrittenRMS.load() };
    return result;
}

void MicrophoneRecorder::reportRecordingStopped(const std::optional<QString>& path, double duration, bool wasPaused)
{
    QString size = QStringLiteral("unknown");
    if (path) {
        const QFileInfo info(*path);
        if (info.exists())
            size = QString::asprintf("%.2f", double(info.size()) / 1048576.0);
    }
    m_remote.log(QStringLiteral("Recording stopped"), Level::info, Category::microphone,
        { { QStringLiteral("duration_seconds"), QString::asprintf("%.1f", duration) },
            { QStringLiteral("file_size_mb"), size }, { QStringLiteral("was_paused"), boolText(wasPaused) } });
}

void MicrophoneRecorder::pauseRecording()
{
    if (!m_isRecording || m_isPaused)
        return;
    setIsPaused(true);
    m_pauseStartTime = m_clock.now();
    stopDurationTimer();
    qCInfo(log(), " Paused");
}

void MicrophoneRecorder::resumeRecording()
{
    if (!m_isRecording || !m_isPaused)
        return;
    if (m_pauseStartTime)
        m_pausedDuration += double(m_pauseStartTime->msecsTo(m_clock.now())) / 1000.0;
    m_pauseStartTime.reset();
    setIsPaused(false);
    startDurationTimer();
    qCInfo(log(), " Resumed");
}

void MicrophoneRecorder::forceCleanup()
{
    const Target current = target();
    m_armedSink.reset();
    setFile(nullptr);
    if (current.file && m_recordingURL)
        finishFileInBackground(current.file, *m_recordingURL, std::nullopt);
    setMixer(nullptr);
    retireEngineForDeviceChange();
    setIsRecording(false);
    stopDurationTimer();
    stopAudioLevelPolling();
    restoreVolume();
}

// MARK: - Device changes

void MicrophoneRecorder::retireEngineForDeviceChange(std::function<void()> completion)
{
    const auto engine = target().engine;
    if (!engine) {
        if (completion)
            completion();
        return;
    }
    qCDebug(log(), "Retiring microphone engine for device change");
    setEngine(nullptr);
    m_retiredEngines.append(engine);
    m_background.start([this, engine, completion = std::move(completion)] {
        engine->stream->stop();
        if (completion)
            completion();
        QMetaObject::invokeMethod(
            this,
            [this, engine] {
                m_clock.schedule(3000, this, [this, engine] {
                    m_retiredEngines.removeAll(engine);
                    qCDebug(log(), "Retired microphone engine fully released");
                });
            },
            Qt::QueuedConnection);
    });
    qCInfo(log(), "Microphone engine retired for device change");
}

void MicrophoneRecorder::handleDefaultInputDeviceChange()
{
    const auto device = m_audio.defaultInputDeviceID();
    QString name = QStringLiteral("None");
    bool bluetooth = false;
    double rate = 0;
    if (device) {
        name = deviceNameOf(device);
        bluetooth = m_audio.isBluetoothDevice(*device);
        rate = m_audio.nominalSampleRate(*device).value_or(0);
    }
    const QString text = QStringLiteral("🎤 INPUT DEVICE CHANGED\n├─ Device: %1 (ID: %2)\n├─ Bluetooth: %3\n"
                                        "├─ Sample Rate: %4 Hz\n├─ Recording: %5\n├─ Previewing: %6\n"
                                        "└─ Engine exists: %7")
                             .arg(name, QString::number(device.value_or(0)), boolText(bluetooth), shortestDecimal(rate),
                                 boolText(m_isRecording), boolText(m_isPreviewing), boolText(hasEngine()));
    qCInfo(log(), "%s", qUtf8Printable(text));
    const RemoteLogger::Metadata metadata { { QStringLiteral("device_name"), name },
        { QStringLiteral("device_id"), QString::number(device.value_or(0)) },
        { QStringLiteral("is_bluetooth"), boolText(bluetooth) },
        { QStringLiteral("sample_rate"), shortestDecimal(rate) },
        { QStringLiteral("is_recording"), boolText(m_isRecording) } };
    QMetaObject::invokeMethod(
        this, [this, text, metadata] { m_remote.warning(text, Category::microphone, metadata); }, Qt::QueuedConnection);

    m_needsEngineRecreation = true;
    if (m_isTransitioning && !m_isRecording)
        return;
    if (!m_isRecording) {
        if (hasEngine()) {
            qCInfo(log(), "Invalidating cached engine due to device change");
            retireEngineForDeviceChange();
        }
        return;
    }
    qCCritical(log(), "Preemptively stopping engine during recording to prevent crash");
    stopForDeviceChange();
}

void MicrophoneRecorder::handleEngineConfigurationChange()
{
    const auto current = m_audio.defaultInputDeviceID();
    if (!m_recordingInputDeviceID || (current && *current == *m_recordingInputDeviceID)) {
        qCInfo(log(), " Audio config changed but input device unchanged, continuing...");
        return;
    }
    qCCritical(log(), "Input device changed from %u to %u", *m_recordingInputDeviceID, current.value_or(0));
    if (!m_isRecording)
        return;
    qCInfo(log(), " Stopping recording due to device change");
    const RemoteLogger::Metadata metadata { { QStringLiteral("old_device"),
                                                QString::number(*m_recordingInputDeviceID) },
        { QStringLiteral("new_device"), QString::number(current.value_or(0)) },
        { QStringLiteral("duration"), QString::asprintf("%.1f", m_recordingDuration) } };
    QMetaObject::invokeMethod(
        this,
        [this, metadata] {
            m_remote.error(
                QStringLiteral("Recording killed by device change during capture"), Category::microphone, metadata);
        },
        Qt::QueuedConnection);
    stopForDeviceChange();
}

// The recording ends where it stands; the file written so far is finished
// and handed to the owner, who can still make use of the speech in it.
void MicrophoneRecorder::stopForDeviceChange()
{
    setErrorMessage(deviceChangedText());
    setIsRecording(false);
    stopDurationTimer();
    const Target current = target();
    setFile(nullptr);
    if (m_recordingURL)
        finishFileInBackground(current.file, *m_recordingURL, deviceChangedText());
    retireEngineForDeviceChange();
    restoreVolume();

    m_recordingURL.reset();
    setRecordingStartTime(std::nullopt);
    setRecordingInputDeviceID(std::nullopt);
    resetDisplayLevels();
    m_hasLoggedBufferFormat.store(false);
    stopAudioLevelPolling();
    setIsPaused(false);
    m_pausedDuration = 0;
    m_pauseStartTime.reset();
    m_lastStopTime = m_clock.now();
    m_isTransitioning = false;
}

void MicrophoneRecorder::handleEngineStoppedMidRecording()
{
    const QString text = interruptedText();
    setErrorMessage(text);
    m_needsEngineRecreation = true;
    m_remote.error(QStringLiteral("Engine stopped mid-recording"), Category::microphone,
        { { QStringLiteral("device_name"), deviceNameOf(m_recordingInputDeviceID) } });
    m_cutShortError = text;
    if (!stopRecording())
        m_cutShortError.reset();
}

// MARK: - Ducking

void MicrophoneRecorder::applyVolumeDucking()
{
    if (isMeetingRecordingActive()()) {
        qCInfo(log(), "Skipping volume ducking — meeting recording is active");
        return;
    }
    const bool enabled = AudioSettings::storedDuckingEnabled(m_defaults);
    const float level = float(AudioSettings::storedDuckingLevel(m_defaults));
    if (!enabled)
        return;
    const auto current = m_audio.currentOutputVolume();
    if (!current)
        return;
    m_originalVolume = *current;
    const float ducked = level * *current;
    m_audio.setOutputVolume(ducked);
    qCInfo(log(), "Volume ducked: %ld%% → %ld%%", long(*current * 100), long(ducked * 100));
}

void MicrophoneRecorder::restoreVolume()
{
    if (!m_originalVolume)
        return;
    m_audio.setOutputVolume(*m_originalVolume);
    qCInfo(log(), "Volume restored: %ld%%", long(*m_originalVolume * 100));
    m_originalVolume.reset();
}

// MARK: - Diagnostics

std::optional<AudioDeviceID> MicrophoneRecorder::preferredInputDeviceID()
{
    const auto input = m_audio.defaultInputDeviceID();
    if (!input)
        return std::nullopt;
    const auto outputBluetooth = m_audio.isDefaultOutputBluetooth();
    if (!outputBluetooth)
        return input;
    if (*outputBluetooth && m_audio.isBluetoothDevice(*input)) {
        if (const auto builtIn = m_audio.findBuiltInMicrophone()) {
            qCInfo(log(), "Bluetooth headphones detected - using built-in mic to preserve A2DP quality");
            return builtIn;
        }
    }
    return input;
}

namespace {

struct DiagnosticFacts {
    QString defaultName = QStringLiteral("None");
    AudioDeviceID defaultID = 0;
    bool defaultBluetooth = false;
    double defaultRate = 0;
    QString bestName = QStringLiteral("None");
    AudioDeviceID bestID = 0;
    QString builtInName = QStringLiteral("Not found");
    AudioDeviceID builtInID = 0;
    QString recordingName = QStringLiteral("None");
    AudioDeviceID recordingID = 0;
    QString engine;
};

// Linux has no microphone permission to ask for.
const QString kPermission = QStringLiteral("✅ Authorized");

DiagnosticFacts gatherDiagnostics(MicrophoneRecorder& recorder, AudioSystem& audio)
{
    DiagnosticFacts f;
    const auto nameOf
        = [&audio](AudioDeviceID id) { return audio.audioDeviceName(id).value_or(QStringLiteral("Unknown")); };
    if (const auto input = audio.defaultInputDeviceID()) {
        f.defaultName = nameOf(*input);
        f.defaultID = *input;
        f.defaultBluetooth = audio.isBluetoothDevice(*input);
        f.defaultRate = audio.nominalSampleRate(*input).value_or(0);
    }
    if (const auto best = recorder.preferredInputDeviceID()) {
        f.bestName = nameOf(*best);
        f.bestID = *best;
    }
    if (const auto builtIn = audio.findBuiltInMicrophone()) {
        f.builtInName = nameOf(*builtIn);
        f.builtInID = *builtIn;
    }
    if (const auto recording = recorder.recordingInputDeviceID()) {
        f.recordingName = nameOf(*recording);
        f.recordingID = *recording;
    }
    f.engine = !recorder.hasEngine() ? QStringLiteral("Not created")
        : recorder.isEngineRunning() ? QStringLiteral("Running")
                                     : QStringLiteral("Stopped");
    return f;
}

} // namespace

bool MicrophoneRecorder::isEngineRunning() const
{
    const auto engine = target().engine;
    return engine && engine->isRunning();
}

void MicrophoneRecorder::logMicrophoneDiagnostics()
{
    if (!log().isInfoEnabled())
        return;
    const DiagnosticFacts f = gatherDiagnostics(*this, m_audio);
    const QString rule(50, QChar(0x2550));
    const auto flag = [](bool value) { return boolText(value); };
    const QStringList lines {
        QString(),
        rule,
        QStringLiteral("🔍 MICROPHONE DIAGNOSTICS"),
        rule,
        QString(),
        QStringLiteral("📋 PERMISSION"),
        QStringLiteral("└─ Status: ") + kPermission,
        QString(),
        QStringLiteral("🎤 SYSTEM DEFAULT INPUT"),
        QStringLiteral("├─ Device: ") + f.defaultName,
        QStringLiteral("├─ ID: %1").arg(f.defaultID),
        QStringLiteral("├─ Bluetooth: ") + flag(f.defaultBluetooth),
        QStringLiteral("└─ Sample Rate: ") + QString::asprintf("%f", f.defaultRate) + QStringLiteral(" Hz"),
        QString(),
        QStringLiteral("🎯 BEST INPUT (our choice)"),
        QStringLiteral("├─ Device: ") + f.bestName,
        QStringLiteral("└─ ID: %1").arg(f.bestID),
        QString(),
        QStringLiteral("🏠 BUILT-IN MIC"),
        QStringLiteral("├─ Device: ") + f.builtInName,
        QStringLiteral("└─ ID: %1").arg(f.builtInID),
        QString(),
        QStringLiteral("📹 RECORDING STATE"),
        QStringLiteral("├─ Recording: ") + flag(m_isRecording),
        QStringLiteral("├─ Paused: ") + flag(m_isPaused),
        QStringLiteral("├─ Previewing: ") + flag(m_isPreviewing),
        QStringLiteral("├─ Transitioning: ") + flag(m_isTransitioning),
        QStringLiteral("├─ Needs Recreation: ") + flag(m_needsEngineRecreation),
        QStringLiteral("└─ Recording Device: %1 (ID: %2)").arg(f.recordingName).arg(f.recordingID),
        QString(),
        QStringLiteral("🔧 ENGINE STATE"),
        QStringLiteral("└─ ") + f.engine,
        QString(),
        rule,
    };
    qCInfo(log(), "%s", qUtf8Printable(lines.join(u'\n')));
}

QString MicrophoneRecorder::microphoneDiagnosticsReport()
{
    const DiagnosticFacts f = gatherDiagnostics(*this, m_audio);
    QString r = QStringLiteral("🔍 MICROPHONE DIAGNOSTICS\nDate: ")
        + QLocale().toString(m_clock.now().toLocalTime(), QLocale::ShortFormat);
    r += QStringLiteral("\n\n📋 PERMISSION: ") + kPermission;
    r += QStringLiteral("\n\n🎤 SYSTEM DEFAULT INPUT\n• Device: ") + f.defaultName + QStringLiteral(" (ID: ")
        + QString::number(f.defaultID) + QStringLiteral(")\n• Bluetooth: ") + boolText(f.defaultBluetooth)
        + QStringLiteral("\n• Sample Rate: ") + shortestDecimal(f.defaultRate);
    r += QStringLiteral(" Hz\n\n🎯 BEST INPUT (app choice)\n• Device: ") + f.bestName + QStringLiteral(" (ID: ")
        + QString::number(f.bestID);
    r += QStringLiteral(")\n\n🏠 BUILT-IN MIC\n• Device: ") + f.builtInName + QStringLiteral(" (ID: ")
        + QString::number(f.builtInID);
    r += QStringLiteral(")\n\n📹 RECORDING STATE\n• Recording: ") + boolText(m_isRecording)
        + QStringLiteral("\n• Paused: ") + boolText(m_isPaused) + QStringLiteral("\n• Previewing: ")
        + boolText(m_isPreviewing) + QStringLiteral("\n• Transitioning: ") + boolText(m_isTransitioning)
        + QStringLiteral("\n• Needs Recreation: ") + boolText(m_needsEngineRecreation);
    r += QStringLiteral("\n• Recording Device: ") + f.recordingName + QStringLiteral(" (ID: ")
        + QString::number(f.recordingID);
    r += QStringLiteral(")\n\n🔧 ENGINE: ") + f.engine;
    return r;
}

} // namespace corvane
