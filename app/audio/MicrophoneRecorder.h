#pragma once

#include "app/audio/MicrophoneSampleSink.h"
#include "app/recording/AudioPCMBuffer.h"
#include "platform/audio/AudioSystem.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace corvane {

class Clock;
class MultichannelMonoMixer;
class RemoteLogger;
class UserDefaults;

// The input and written peak levels of the last recording: a silent
// microphone shows both low, audio lost between capture and file only the
// second.
struct CaptureEnergyReport {
    float inputPeakRMS = 0;
    float writtenPeakRMS = 0;
};

// An error of a start, as the recorder reports it: a domain, a code and a
// user-facing description.
struct RecorderError {
    static constexpr const char* recorderDomain = "MicrophoneRecorder";
    static constexpr const char* soundServerDomain = "PulseAudio";
    static constexpr const char* fileDomain = "AudioFile";

    QString domain;
    qint64 code = 0;
    QString description;
    // The sound server said the device is busy, not ready or timed out.
    bool deviceUnavailable = false;
    // False for the bare "engine retirement" error, which carries no text.
    bool hasUserInfo = true;

    friend bool operator==(const RecorderError&, const RecorderError&) = default;
};

// Where the recorder writes one recording. The capture thread calls `write`;
// `finish` runs once, off the main thread. Both throw std::exception.
class RecordingFileSink {
public:
    virtual ~RecordingFileSink() = default;
    // The format buffers must have: the input's rate, one or two channels.
    virtual AudioStreamFormat processingFormat() const = 0;
    virtual void write(const AudioPCMBuffer& buffer) = 0;
    // Writes what the container needs to be read and closes the file. A file
    // that never got a sample stays empty.
    virtual void finish() = 0;
};

// The one process-wide microphone recorder of dictation and quick
// recordings: captures the default input into an AAC file in the temporary
// folder and publishes its state (recording, paused, duration, levels,
// error) for the pill, the menu-bar extra and the dictation coordinator.
// Lives on the main thread; the capture thread touches only what
// `processTapBuffer` says.
class MicrophoneRecorder final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(bool isPaused READ isPaused NOTIFY isPausedChanged)
    Q_PROPERTY(double recordingDuration READ recordingDuration NOTIFY recordingDurationChanged)
    Q_PROPERTY(double audioLevel READ audioLevel NOTIFY audioLevelChanged)
    Q_PROPERTY(QList<double> audioLevels READ audioLevels NOTIFY audioLevelsChanged)
    Q_PROPERTY(bool hasReceivedFirstBuffer READ hasReceivedFirstBuffer NOTIFY hasReceivedFirstBufferChanged)

public:
    using FileFactory
        = std::function<std::unique_ptr<RecordingFileSink>(const QString& path, const AudioStreamFormat& input)>;

    struct Dependencies {
        AudioSystem* audio = nullptr;
        Clock* clock = nullptr; // default: the system clock
        RemoteLogger* remoteLogger = nullptr; // default: the shared logger
        UserDefaults* defaults = nullptr; // default: the standard defaults
        QString temporaryFolder; // default: StandardPaths::temporaryFolder()
        FileFactory fileFactory; // default: AAC in M4A through FFmpeg
    };

    static constexpr int kLevelHistory = 20;
    static constexpr int kTapBufferFrames = 4096;
    static constexpr int kMixerCapacity = 16384;

    explicit MicrophoneRecorder(Dependencies dependencies, QObject* parent = nullptr);
    ~MicrophoneRecorder() override;

    // Created on first use over the sound server; lives for the process.
    static MicrophoneRecorder& shared();

    // Whether a meeting recording runs (no ducking then). Answers false
    // until the meeting recording coordinator installs its own; process-wide.
    static std::function<bool()>& isMeetingRecordingActive();

    // Observable state.
    bool isRecording() const { return m_isRecording; }
    bool isPaused() const { return m_isPaused; }
    double recordingDuration() const { return m_recordingDuration; }
    double audioLevel() const { return m_audioLevel; }
    QList<double> audioLevels() const { return m_audioLevels; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    void clearErrorMessage() { setErrorMessage(std::nullopt); }
    std::optional<RecorderError> lastStartupError() const { return m_lastStartupError; }
    bool hasReceivedFirstBuffer() const { return m_hasReceivedFirstBuffer.load(std::memory_order_relaxed); }

    // Plain state.
    std::optional<QString> recordingURL() const { return m_recordingURL; }
    bool isTransitioning() const { return m_isTransitioning; }
    bool needsEngineRecreation() const { return m_needsEngineRecreation; }
    bool isPreviewing() const { return m_isPreviewing; }
    bool hasEngine() const;
    bool isEngineRunning() const;
    int retiredEngineCount() const { return int(m_retiredEngines.size()); }
    std::optional<AudioDeviceID> recordingInputDeviceID() const { return m_recordingInputDeviceID; }
    std::optional<QDateTime> lastStopTime() const { return m_lastStopTime; }
    double pausedDuration() const { return m_pausedDuration; }
    CaptureEnergyReport lastCaptureEnergy() const { return m_lastCaptureEnergy; }
    QString lastRecordingDeviceName() const { return m_lastRecordingDeviceName; }
    std::optional<float> originalVolume() const { return m_originalVolume; }
    bool hasMonoMixer() const;
    unsigned recordingChannelCount() const { return m_recordingChannelCount.load(); }
    std::optional<double> initialSampleRate() const;
    float peakInputRMS() const { return m_peakInputRMS.load(std::memory_order_relaxed); }
    float peakWrittenRMS() const { return m_peakWrittenRMS.load(std::memory_order_relaxed); }
    double pendingMicLevel() const { return m_pendingMicLevel.load(std::memory_order_relaxed); }
    qint64 micCallbackCount() const { return m_micCallbackCount.load(std::memory_order_relaxed); }
    double runningAvgLevel() const { return m_runningAvgLevel; }

    // Lifecycle. `startRecording` never throws: afterwards `isRecording`
    // tells success, `errorMessage` and `lastStartupError` the failure.
    QCoro::Task<> startRecording();
    // The file just recorded (its index is written in the background, see
    // `recordingFileFinished`), or nothing when no recording ran.
    std::optional<QString> stopRecording();
    // The next recording also hands what it writes to `sink`, until that
    // recording's file is closed; nullptr drops a sink not yet in use.
    void setSampleSink(std::shared_ptr<MicrophoneSampleSink> sink);
    // The last recording's audio could not all be kept in its file (it
    // could not be made, or a write failed: a full disk); a sink still got
    // every sample.
    bool lastRecordingLostAudio() const { return m_audioLost.load(std::memory_order_relaxed); }
    void pauseRecording();
    void resumeRecording();
    // Back to idle whatever happened before.
    void forceCleanup();

    // Ducking of the system output while recording.
    void applyVolumeDucking();
    void restoreVolume();

    // Diagnostics.
    void logMicrophoneDiagnostics();
    QString microphoneDiagnosticsReport();
    std::optional<AudioDeviceID> preferredInputDeviceID();

    // Seconds recorded at `now`, without paused time, never below 0.
    double elapsedRecordingTime(const QDateTime& now) const;

    // Device changes, normally reached through the sound server's signals.
    void handleDefaultInputDeviceChange();
    void handleEngineConfigurationChange();
    void handleEngineStoppedMidRecording();
    // Takes the engine out of service and stops it in the background;
    // `completion` runs once it has stopped (at once when there is none).
    void retireEngineForDeviceChange(std::function<void()> completion = {});

    // The capture path for one buffer; capture thread.
    void processTapBuffer(const AudioPCMBuffer& buffer);

    // Timer ticks, exposed for the level arithmetic.
    void updateAudioLevel();
    void updateRecordingDuration();
    // Level poll and duration timer ticks are driven by the clock.
    void setPendingMicLevelForTesting(double level) { m_pendingMicLevel.store(level); }
    void setLevelStateForTesting(double audioLevel, double runningAvg);
    // Waits until engines have stopped and files are finished in the background.
    void waitForBackgroundWorkForTesting() { m_background.waitForDone(); }

    static bool isMicrophoneUnavailableError(const RecorderError& error);
    // "dictation_<seconds since 1970>.m4a".
    static QString recordingFileName(const QDateTime& now);
    // The shortest decimal that reads back as `value`, always with a point
    // (48000.0).
    static QString shortestDecimal(double value);

Q_SIGNALS:
    void isRecordingChanged();
    void isPausedChanged();
    void recordingDurationChanged();
    void audioLevelChanged();
    void audioLevelsChanged();
    void errorMessageChanged();
    void lastStartupErrorChanged();
    void hasReceivedFirstBufferChanged();
    // A recording ended by a device change or a dead stream: its file, kept
    // for the owner, and the error shown to the user.
    void recordingCutShort(const QString& path, const QString& errorMessage);
    // The file of a stopped recording is complete (or failed to complete).
    void recordingFileFinished(const QString& path, bool succeeded);

private:
    struct CaptureEngine;
    struct Target {
        std::shared_ptr<CaptureEngine> engine;
        std::shared_ptr<RecordingFileSink> file;
        std::shared_ptr<MultichannelMonoMixer> mixer;
        std::shared_ptr<MicrophoneSampleSink> sink;
    };
    struct StartState {
        int attempt = 0;
        QString stage = QStringLiteral("format");
        std::optional<RecorderError> lastError;
    };
    class StartFailure;
    // A clock timer that schedules itself again after each tick.
    struct RepeatingTimer {
        quint64 generation = 0;
        std::optional<quint64> id;
    };
    void arm(RepeatingTimer& timer, qint64 intervalMs, void (MicrophoneRecorder::*tick)());
    void disarm(RepeatingTimer& timer);

    const QLoggingCategory& log() const;
    Target target() const;
    void setEngine(std::shared_ptr<CaptureEngine> engine);
    void setFile(std::shared_ptr<RecordingFileSink> file);
    void setMixer(std::shared_ptr<MultichannelMonoMixer> mixer);
    void finishFileInBackground(
        std::shared_ptr<RecordingFileSink> file, const QString& path, std::optional<QString> cutShortError);

    QCoro::Task<AudioStreamFormat> configureRecordingPipeline(int attempt, StartState& state);
    std::shared_ptr<std::atomic<bool>> rebuildAfterFailedAttempt(
        int attempt, const RecorderError& error, StartState& state);
    void finishStart(const AudioStreamFormat& format, const StartState& state);
    void failStart(const RecorderError& error, const StartState& state);
    QCoro::Task<> checkRecordingFileAfterStart(QString path);
    void reportRecordingStopped(const std::optional<QString>& path, double duration, bool wasPaused);

    void onStreamEvent(const std::weak_ptr<CaptureEngine>& engine, AudioCaptureStream::Event event);
    void onStreamBuffer(CaptureEngine& engine, const float* samples, int frames, const AudioStreamFormat& format);
    const AudioPCMBuffer* bufferForWriting(const AudioPCMBuffer& buffer, MultichannelMonoMixer* mixer);
    void reportWriteFailure(const QString& reason);
    QString deviceNameOf(std::optional<AudioDeviceID> device, const QString& fallback = QStringLiteral("Unknown"));
    void stopForDeviceChange();
    void releaseRetiredEngine(const std::shared_ptr<CaptureEngine>& engine, const char* message);

    void startDurationTimer();
    void stopDurationTimer();
    void startAudioLevelPolling();
    void stopAudioLevelPolling();
    void resetDisplayLevels();

    void setIsRecording(bool value);
    void setIsPaused(bool value);
    void setRecordingDuration(double value);
    void setAudioLevel(double value);
    void setAudioLevels(const QList<double>& value);
    void setErrorMessage(const std::optional<QString>& value);
    void setLastStartupError(const std::optional<RecorderError>& value);
    void setRecordingStartTime(const std::optional<QDateTime>& value);
    void setRecordingInputDeviceID(std::optional<AudioDeviceID> value);

    AudioSystem& m_audio;
    Clock& m_clock;
    RemoteLogger& m_remote;
    UserDefaults& m_defaults;
    QString m_temporaryFolder;
    FileFactory m_fileFactory;

    // Published state.
    bool m_isRecording = false;
    bool m_isPaused = false;
    double m_recordingDuration = 0;
    double m_audioLevel = 0;
    QList<double> m_audioLevels;
    std::optional<QString> m_errorMessage;
    std::optional<RecorderError> m_lastStartupError;
    std::atomic<bool> m_hasReceivedFirstBuffer { false };

    // Engine and file, as the capture thread sees them.
    mutable std::mutex m_targetMutex;
    std::shared_ptr<MicrophoneSampleSink> m_armedSink; // main thread: joins the next file
    Target m_target;
    std::optional<QString> m_recordingURL;
    std::atomic<unsigned> m_recordingChannelCount { 0 };
    // Set while an engine death stops the recording, for the hand-over.
    std::optional<QString> m_cutShortError;
    std::atomic<bool> m_hasLoggedWriteError { false };
    std::atomic<bool> m_audioLost { false };

    // Timing.
    std::optional<QDateTime> m_recordingStartTime;
    RepeatingTimer m_durationTimer;
    double m_pausedDuration = 0;
    std::optional<QDateTime> m_pauseStartTime;

    // Levels and capture energy; the capture thread writes most of them.
    std::atomic<double> m_pendingMicLevel { 0 };
    std::atomic<qint64> m_micCallbackCount { 0 };
    std::atomic<float> m_peakInputRMS { 0 };
    std::atomic<float> m_peakWrittenRMS { 0 };
    std::atomic<float> m_lastWrittenRMS { 0 };
    CaptureEnergyReport m_lastCaptureEnergy;
    QString m_lastRecordingDeviceName = QStringLiteral("Unknown");

    RepeatingTimer m_audioLevelPollTimer;
    double m_runningAvgLevel = 0;
    bool m_isTransitioning = false;
    std::optional<QDateTime> m_lastStopTime;

    std::optional<float> m_originalVolume;

    bool m_needsEngineRecreation = false;
    std::optional<AudioDeviceID> m_recordingInputDeviceID;
    std::atomic<bool> m_hasLoggedBufferFormat { false };
    std::atomic<double> m_initialSampleRate { 0 }; // 0: none
    bool m_isPreviewing = false;
    QList<std::shared_ptr<CaptureEngine>> m_retiredEngines;

    // Mirrors of main-thread state for the capture thread.
    std::atomic<bool> m_captureIsRecording { false };
    std::atomic<bool> m_captureIsPaused { false };
    std::atomic<qint64> m_captureStartMs { -1 };
    std::atomic<qint64> m_captureDeviceID { -1 };

    // Stops engines and finishes files; waited for on destruction.
    QThreadPool m_background;
};

} // namespace corvane
