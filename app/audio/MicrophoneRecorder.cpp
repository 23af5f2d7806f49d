/*
 * Keeps the recorder's state and the machinery around it: setup and teardown, publishing, timers,
 * level arithmetic and output ducking. State crosses to the capture thread in two ways: engine,
 * file, mixer and sink sit together under m_targetMutex, while plain values are mirrored into
 * atomics by their setters. Going the other way, m_pendingMicLevel carries the measured level,
 * which a 100 ms tick turns into the displayed level and its history.
 */
#include "app/audio/MicrophoneRecorder.h"
#include "app/audio/MicrophoneRecorderInternals.h"

#include "app/audio/MicrophoneAudioFile.h"
#include "app/recording/MultichannelMonoMixer.h"
#include "app/settings/AudioSettings.h"
#include "core/async/Clock.h"
#include "core/telemetry/Log.h"
#include "core/telemetry/RemoteLogger.h"
#include "platform/audio/PulseAudioSystem.h"
#include "platform/defaults/UserDefaults.h"

#include <QLoggingCategory>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace corvane {

namespace {

QList<double> silentLevels() { return QList<double>(MicrophoneRecorder::kLevelHistory, 0.0); }

} // namespace

// The audio system is required and is dereferenced unchecked; the clock, logger, defaults and file
// factory fall back to standard ones when not given.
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
        // The target is emptied under the lock but the stream is stopped after it is released, so
        // a concurrent target() gets an empty target instead of waiting for stop().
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
    // Both objects are allocated and never deleted, so no static destructor takes them down at
    // process exit. The audio system comes first because the recorder keeps a reference to it.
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
    // Returns a copy, whose shared pointers keep the engine, file, mixer and sink alive for the
    // caller even if the main thread replaces them meanwhile.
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
    // A new file takes the armed sink and leaves m_armedSink empty, so a sink serves one file.
    // Passing no file drops the sink in use but leaves an armed one waiting for the next
    // recording.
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
    // Stored ahead of the equality check and the signal, so the mirror is already set when
    // handlers of isRecordingChanged run.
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
    // The atomic has no empty state, so -1 stands for no start time.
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
    // to_chars gives the shortest text that reads back exactly, which for a whole number has no
    // point: 48000 gives "48000" and becomes "48000.0". Text with an exponent, infinities and NaN
    // are left alone.
    if (std::isfinite(value) && !s.contains(u'.') && !s.contains(u'e'))
        s += QStringLiteral(".0");
    return s;
}

QString MicrophoneRecorder::recordingFileName(const QDateTime& now)
{
    // Milliseconds survive as the fraction: 1500 ms gives "dictation_1.5.m4a".
    return QStringLiteral("dictation_") + shortestDecimal(double(now.toMSecsSinceEpoch()) / 1000.0)
        + QStringLiteral(".m4a");
}

// The recorder's own errors are judged by code and the sound server's by their flag; other
// domains, file errors among them, never count as a missing microphone.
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
    // The callback remembers the generation it was armed under, so one that still arrives after
    // disarm() sees a different number and does nothing.
    const quint64 generation = timer.generation;
    timer.id = m_clock.schedule(intervalMs, this, [this, &timer, generation, intervalMs, tick] {
        if (timer.generation != generation)
            return;
        timer.id.reset();
        (this->*tick)();
        // The tick may itself have disarmed or restarted this timer. Arming again only under the
        // same generation keeps a stopped timer stopped and avoids two chains of ticks.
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
    // A zero average makes each recording start at the full gain of 5, not at one learned from the
    // previous recording.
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
    // A slow average sets the gain, aiming typical input at 0.4 with a boost of at most 5. With p
    // 0.2 and an average of 0.1, the average becomes 0.105, the gain about 3.81 and the scaled
    // level about 0.76. The 0.03 branch also keeps silence from dividing by zero.
    m_runningAvgLevel = p * 0.05 + m_runningAvgLevel * 0.95;
    const double gain = m_runningAvgLevel <= 0.03 ? 5.0 : std::min(0.4 / m_runningAvgLevel, 5.0);
    const double scaled = std::min(p * gain, 1.0);
    const double a = m_audioLevel;
    // Rises faster than it falls: from 0.5, a scaled 0.76 moves the level to about 0.66, while a
    // scaled 0.1 moves it to 0.3.
    const double level = a < scaled ? scaled * 0.6 + a * 0.4 : scaled * 0.5 + a * 0.5;
    setAudioLevel(level);
    QList<double> levels = m_audioLevels;
    // Dropping the oldest before appending keeps the length constant; 20 entries at 100 ms show
    // the last two seconds.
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

// Without a start time this returns the last published duration. Otherwise finished pauses and the
// one still running are both taken off: started 60 s ago, 10 s paused earlier and 5 s into a pause
// gives 45. The floor of 0 covers a `now` that lies before the start.
double MicrophoneRecorder::elapsedRecordingTime(const QDateTime& now) const
{
    if (!m_recordingStartTime)
        return m_recordingDuration;
    double elapsed = double(m_recordingStartTime->msecsTo(now)) / 1000.0 - m_pausedDuration;
    if (m_pauseStartTime)
        elapsed -= double(m_pauseStartTime->msecsTo(now)) / 1000.0;
    return std::max(elapsed, 0.0);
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
    // Remembered before the output is lowered; a held value is also what tells restoreVolume()
    // that there is something to undo.
    m_originalVolume = *current;
    // The setting is a fraction of the current volume, not an absolute one: 0.3 at an output of
    // 0.8 gives 0.24.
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
    // Forgetting the value makes a second call do nothing, so a volume the user picks afterwards
    // is not overwritten.
    m_originalVolume.reset();
}

} // namespace corvane
