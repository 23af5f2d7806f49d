#pragma once

#include "app/audio/CaptureRecordingManager.h"
#include "app/diagnostics/ProcessCPUDiagnostics.h"
#include "app/diagnostics/RemoteLogSink.h"
#include "app/recording/AudioPCMBuffer.h"
#include "app/recording/RecordingDiskSpaceMonitor.h"
#include "core/async/CancellationToken.h"
#include "core/async/Clock.h"
#include "core/async/Promise.h"
#include "platform/audio/AudioSystem.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <qcorotask.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace corvane {

class Clock;
class HostClock;
class MeetingMicEngine;
class RealtimeAudioSession;
struct RemoteLogSink;

// A failure of the meeting capture: domain "CoreAudioTap", the sound
// server's error code (or -1) and a text for the user.
class CoreAudioTapError : public std::runtime_error {
public:
    CoreAudioTapError(int code, const QString& description)
        : std::runtime_error(description.toStdString())
        , m_code(code)
        , m_description(description)
    {
    }
    static QString domain() { return QStringLiteral("CoreAudioTap"); }
    int code() const { return m_code; }
    QString description() const { return m_description; }

private:
    int m_code;
    QString m_description;
};

// The meeting capture engine: what the computer plays, captured from the
// monitor of the default output and mixed down to mono, and the microphone,
// each handed to the running recording's writers; the session around them
// (warm-up, start, pause, resume, stop and conversion), the level meter, the
// health monitor, and the recovery from device changes and silent streams.
//
// All state lives on the main thread. The two capture streams call in on
// their own threads (`processSystemAudio`, `handleMicrophoneTapBuffer`) and
// touch only atomics there; the writers they hand to stay alive until no
// callback uses them. Streams are made, started and stopped off the main
// thread.
class CoreAudioTapManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(bool isPaused READ isPaused NOTIFY isPausedChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(QList<double> audioLevels READ audioLevels NOTIFY audioLevelsChanged)
    Q_PROPERTY(double systemAudioLevel READ systemAudioLevel NOTIFY systemAudioLevelChanged)
    Q_PROPERTY(
        double systemAudioSilenceDuration READ systemAudioSilenceDuration NOTIFY systemAudioSilenceDurationChanged)
public:
    static constexpr int kSystemBufferFrames = 4096;
    static constexpr int kSystemBufferCount = 4;
    static constexpr int kLevelHistory = 20;
    static constexpr int kMicRestartLimit = 5;

    using RecordingResult = CaptureRecordingManager::RecordingResult;
    using ConversionResult = CaptureRecordingManager::ConversionResult;

    // What a stop or a salvage hands back: how the conversion ended and the
    // duration to store.
    struct CaptureOutcome {
        ConversionResult result;
        double duration = 0;
    };

    // What the engine reads of the process and the machine, replaceable in tests.
    struct Environment {
        Clock* clock = nullptr;
        RemoteLogSink remote;
        std::function<std::shared_ptr<CaptureRecordingManager>()> makeRecordingManager;
        std::function<ProcessCPUDiagnostics::ThreadCPUDiagnostics()> sampleCPU;
        // Resident memory in MiB; -1 when unreadable.
        std::function<qint64()> residentMemoryMB;
        // Free bytes where recordings are written; nothing when unreadable.
        std::function<std::optional<qint64>()> availableRecordingSpace;
        std::function<std::optional<double>(const QString&)> fileDuration;

        // The process's own: the system clock, the shared remote logger, real
        // recording managers in the temporary recordings folder.
        static Environment standard();
    };

    explicit CoreAudioTapManager(AudioSystem& audio, const HostClock& hostClock, QObject* parent = nullptr);
    CoreAudioTapManager(
        AudioSystem& audio, const HostClock& hostClock, Environment environment, QObject* parent = nullptr);
    ~CoreAudioTapManager() override;

    // ---- Session

    bool isRecording() const { return m_isRecording; }
    bool isPaused() const { return m_isPaused; }
    QString errorMessage() const { return m_errorMessage; }
    int audioBufferCount() const { return m_audioBufferCount; }
    qint64 totalSamplesReceived() const { return m_totalSamplesReceived; }
    bool isWarmedUp() const { return m_isWarmedUp; }
    std::optional<QDateTime> recordingStartTime() const { return m_recordingStartTime; }
    const std::optional<RecordingResult>& lastRecordingResult() const { return m_lastRecordingResult; }
    std::shared_ptr<CaptureRecordingManager> recordingManager() const { return m_recordingManager; }
    // A server is reachable and its default output has a monitor to capture.
    bool isSystemAudioCaptureAvailable() { return m_audio.isSystemAudioCaptureAvailable(); }

    // Set by the recording coordinator.
    std::function<void()> onRecordingInterrupted;
    std::function<void(DiskSpaceStatus)> onDiskSpaceStatusChanged;

    // Learns the output's format without keeping a capture. Never fails.
    QCoro::Task<> warmUp();
    // Throws CoreAudioTapError or what the writers throw.
    QCoro::Task<> startRecording(RealtimeAudioSession* liveSession = nullptr);
    void pauseRecording();
    void resumeRecording();
    // `onCaptureStopped` gets the host time capture ended at, after the
    // writers finished and before the microphone stream is stopped.
    QCoro::Task<std::optional<CaptureOutcome>> stopAndConvertToM4A(std::function<void(double)> onCaptureStopped = {});
    // Saves what a recording stopped by a device change wrote. Never fails.
    QCoro::Task<std::optional<CaptureOutcome>> salvageAndConvert();

    // ---- System audio

    // The stream on the output's monitor, started off the main thread.
    // Throws CoreAudioTapError. On success the stream runs and hands its
    // blocks to `processSystemAudio`, which passes them on while capturing.
    QCoro::Task<> startSystemTap();
    // Stops and releases the stream, off the main thread.
    QCoro::Task<> stopSystemTap();
    bool hasSystemTap() const { return m_systemStream != nullptr; }
    // The internal format: mono float at the output's rate; none before a tap.
    std::optional<AudioStreamFormat> audioFormat() const { return m_audioFormat; }
    // Frames per block the server hands over (the stand-in's buffer size).
    int bufferFrameSize() const { return m_bufferFrameSize; }

    // Four buffers of 4096 frames for `format`, used in turn by the IO cycle.
    void preallocateSystemBuffers(const AudioStreamFormat& format);

    // Main thread, only while not capturing.
    void setSystemAudioConsumer(SystemAudioConsumer* consumer);
    void resetCallbackCount() { m_callbackCount.store(0, std::memory_order_relaxed); }
    void setCapturing(bool capturing) { m_isCapturing.store(capturing, std::memory_order_relaxed); }
    bool isCapturing() const { return m_isCapturing.load(std::memory_order_relaxed); }
    // Cycles that carried input while capturing, since the last reset.
    qint64 callbackCount() const { return m_callbackCount.load(std::memory_order_relaxed); }
    double pendingAudioLevel() const { return m_pendingAudioLevel.load(std::memory_order_relaxed); }
    void setPendingAudioLevel(double level) { m_pendingAudioLevel.store(level, std::memory_order_relaxed); }

    // One IO cycle: `frames` interleaved frames of `channels` channels; NaN
    // for a time the stream could not tell. Allocates nothing, takes no lock.
    void processSystemAudio(const float* interleaved, int frames, int channels, double hostTime, double sampleTime);

    // ---- Microphone

    // A new stream on the default input; throws CoreAudioTapError.
    QCoro::Task<> startMicrophoneCapture();
    void stopMicrophoneCapture();
    void scheduleMicrophoneRestart(qint64 delayMs, const QString& reason, std::optional<double> recordingSeconds);
    void stopRecordingAfterDeviceChange();
    bool hasMicrophoneEngine() const { return m_audioEngine != nullptr; }
    MeetingMicEngine* microphoneEngine() const { return m_audioEngine.get(); }
    int retiredEngineCount() const { return int(m_retiredEngines.size()); }
    std::optional<AudioStreamFormat> microphoneFormat() const { return m_microphoneFormat; }
    int micRestartCount() const { return m_micRestartCount; }
    int micRestartGeneration() const { return m_micRestartGeneration; }
    qint64 micTapCallbackCount() const { return m_micTapCallbackCount.load(std::memory_order_relaxed); }
    bool isMicrophoneRestartPending() const { return m_isMicrophoneRestartPending; }
    std::optional<AudioDeviceID> micCaptureInputDeviceID() const { return m_micCaptureInputDeviceID; }
    std::optional<double> micCaptureSampleRate() const { return m_micCaptureSampleRate; }

    // The microphone stream's callback, on its thread.
    void handleMicrophoneTapBuffer(MeetingMicEngine& engine, const float* interleaved, int frames);

    // ---- Level meter

    const QList<double>& audioLevels() const { return m_audioLevels; }
    double systemAudioLevel() const { return m_systemAudioLevel; }
    double systemAudioSilenceDuration() const { return m_systemAudioSilenceDuration; }
    bool isPollingAudioLevel() const { return m_audioLevelPollTimer != nullptr; }

    // Every 0.1 s from a capture start or resume until a stop or pause.
    void startAudioLevelPolling();
    void pollAudioLevel();
    // Adds a display level (0 to 1) to the history: rising quickly,
    // falling more slowly.
    void pushAudioLevel(double level);
    // Ends the poll and the health monitor; the history stays.
    void stopMonitoringTimers();

    // ---- Health and volume

    // Every 30 s on the engine's clock while recording.
    void startCPUMonitor();
    bool isHealthMonitorRunning() const { return m_cpuMonitorTimer != 0; }
    void recordingHealthTick();
    // A writer found the volume full: the recording stops as at the critical
    // free-space level, at once rather than at the next health tick.
    void handleWriterOutOfSpace();
    // Logs a change of the free-space severity and passes it on.
    void reportDiskSpace(const DiskSpaceStatus& status, qint64 durationSeconds);
    void saveSystemVolume();
    void restoreSystemVolume();
    std::optional<float> savedVolume() const { return m_savedVolume; }
    // The duration to store for a finished file: the measured one when it
    // differs from `expected` by more than a second.
    double verifyFinalDuration(const QString& path, const QString& label, double expected);
    // A sound-server status code as text.
    static QString osStatusDescription(int status);
    static void addWriterTimingMetadata(RemoteLogger::Metadata& metadata, const QString& prefix,
        const std::optional<CompressedAudioWriter::WriteTimingSnapshot>& snapshot);

    // ---- Device changes

    void handleAudioConfigurationChange(MeetingMicEngine* engine);
    void handleDefaultOutputDeviceChange();
    void handleDefaultInputDeviceChange();
    void scheduleRapidSwitchRecovery(
        const QString& reason, bool needsTap, bool needsMic, std::optional<double> secondsSinceStart);
    void retireMicrophoneEngine();
    // Replaces the system stream: up to three attempts. One rebuild at a time.
    QCoro::Task<> recreateSystemTap();
    bool isDeviceStabilizationPending() const { return m_isDeviceStabilizationPending; }
    int tapWatchdogGeneration() const { return m_tapWatchdogGeneration; }
    // Stream starts and stops under way on worker threads.
    int backgroundWorkCount() const { return m_background.activeThreadCount(); }
    // Resolves once the latest device-change or restart task has ended.
    QCoro::Task<> waitForDeviceChangeTask();

Q_SIGNALS:
    void isRecordingChanged();
    void isPausedChanged();
    void errorMessageChanged();
    void audioLevelsChanged();
    void systemAudioLevelChanged();
    void systemAudioSilenceDurationChanged();

private:
    struct ChainedTask;

    void setRecording(bool value);
    void setPaused(bool value);
    void setErrorMessage(const QString& message);
    void setSystemAudioLevel(double level);
    void setSystemAudioSilenceDuration(double seconds);
    void onSystemStreamBlock(const float* interleaved, int frames, const AudioStreamFormat& format);
    // Replaces the writers the audio threads see, releasing the old ones only
    // once no callback still uses them.
    void setRecordingManager(std::shared_ptr<CaptureRecordingManager> manager);
    void waitForCallbacks() const;
    void clearRestartFlags();
    std::optional<double> secondsSinceStart() const;
    bool within3s(const std::optional<QDateTime>& since) const;
    void cancelDeviceChangeTask();
    // A retired engine: stopped off the main thread, released 3 s later.
    void teardownRetiredEngine(std::shared_ptr<MeetingMicEngine> engine, const char* releasedLine);
    QCoro::Task<> checkMicrophoneTapSilence(int generation);
    QCoro::Task<> runMicrophoneRestart(std::shared_ptr<ChainedTask> previous, std::shared_ptr<ChainedTask> self,
        qint64 delayMs, QString reason, int attempt, std::optional<double> recordingSeconds);
    QCoro::Task<> runRapidSwitchRecovery(std::shared_ptr<ChainedTask> previous, std::shared_ptr<ChainedTask> self,
        QString reason, std::optional<double> seconds);
    QCoro::Task<> rebuildSystemTap();
    QCoro::Task<> watchSystemTapSilence(int generation, qint64 baseline, QString reason);
    // A watchdog for the stream as it is now, on a later turn of the loop.
    void startWatchdog(const QString& reason);
    // The stream is stopped off the main thread and released there.
    QCoro::Task<> destroyTapObjects(std::shared_ptr<AudioCaptureStream> stream);
    // Waits for the task before, then `delayMs`; false when the manager went
    // away meanwhile.
    QCoro::Task<bool> waitForTurn(std::shared_ptr<ChainedTask> previous, qint64 delayMs, CancellationToken cancel);
    // Waits on the engine's clock; a cancelled wait counts as elapsed.
    QCoro::Task<> sleep(qint64 ms, CancellationToken token = {});
    // Converts and waits; the completion's changes reach the main thread first.
    QCoro::Task<ConversionResult> convert(
        std::shared_ptr<CaptureRecordingManager> manager, const RecordingResult& result);
    void scheduleHealthTick();

    AudioSystem& m_audio;
    const HostClock& m_hostClock;
    Environment m_env;
    Clock& m_clock;
    // Stream starts and stops; a stop that hangs holds only its own thread.
    QThreadPool m_background;

    // ---- Session state (main thread)
    bool m_isRecording = false;
    bool m_isPaused = false;
    QString m_errorMessage;
    int m_audioBufferCount = 0;
    qint64 m_totalSamplesReceived = 0;
    bool m_isWarmedUp = false;
    bool m_includeMicrophone = true;
    std::optional<QDateTime> m_recordingStartTime;
    std::optional<RecordingResult> m_lastRecordingResult;
    std::shared_ptr<CaptureRecordingManager> m_recordingManager;
    RealtimeAudioSession* m_realtimeSession = nullptr;

    // ---- System stream
    std::shared_ptr<AudioCaptureStream> m_systemStream;
    std::optional<AudioStreamFormat> m_audioFormat;
    int m_bufferFrameSize = 0;
    // Frames the stream handed over since it started: the sample time.
    std::atomic<qint64> m_framesReceived { 0 };
    int m_tapWatchdogGeneration = 0;
    // The rebuild under way; a second request waits for it.
    std::optional<Promise<>> m_rebuildInProgress;

    // Shared with the IO threads: single words.
    std::atomic<bool> m_isCapturing { false };
    std::atomic<SystemAudioConsumer*> m_consumer { nullptr };
    std::atomic<CaptureRecordingManager*> m_micConsumer { nullptr };
    // Callbacks between reading a consumer and being done with it.
    mutable std::atomic<int> m_callbacksInFlight { 0 };
    std::atomic<qint64> m_callbackCount { 0 };
    std::atomic<double> m_pendingAudioLevel { 0 };
    // The IO thread's own; refilled only while not capturing.
    std::vector<AudioPCMBuffer> m_systemBufferRing;
    int m_systemBufferIndex = 0;

    // ---- Microphone
    std::shared_ptr<MeetingMicEngine> m_audioEngine;
    std::vector<std::shared_ptr<MeetingMicEngine>> m_retiredEngines;
    std::optional<AudioStreamFormat> m_microphoneFormat;
    bool m_isMicrophoneRestartPending = false;
    bool m_isMicrophoneStartInProgress = false;
    int m_micRestartCount = 0;
    std::optional<QDateTime> m_lastMicRestartTime;
    std::optional<AudioDeviceID> m_micCaptureInputDeviceID;
    std::optional<double> m_micCaptureSampleRate;
    std::atomic<qint64> m_micTapCallbackCount { 0 };
    int m_micRestartGeneration = 0;

    // ---- Device changes
    bool m_isDeviceStabilizationPending = false;
    bool m_pendingRapidSwitchNeedsTapRecreation = false;
    bool m_pendingRapidSwitchNeedsMicRestart = false;
    std::shared_ptr<ChainedTask> m_deviceChangeTask;

    // ---- Health
    std::optional<float> m_savedVolume;
    Clock::TimerId m_cpuMonitorTimer = 0;
    qint64 m_cpuMonitorLastCallbackCount = 0;
    RecordingDiskSpaceMonitor m_diskSpaceMonitor;

    // ---- Level meter
    QList<double> m_audioLevels;
    double m_systemAudioLevel = 0;
    double m_systemAudioSilenceDuration = 0;
    double m_runningAvgLevel = 0;
    std::unique_ptr<QTimer> m_audioLevelPollTimer;
};

} // namespace corvane
