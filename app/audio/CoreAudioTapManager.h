#pragma once

#include "app/audio/AudioPCMBuffer.h"
#include "platform/audio/AudioSystem.h"

#include <QList>
#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include <qcorotask.h>

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace corvane {

class HostClock;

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

// Where one IO cycle's mono block goes: the running recording's writers.
// Called on the IO thread, never waiting; the buffer is written again four
// blocks later, so whoever keeps samples copies them.
class SystemAudioConsumer {
public:
    virtual ~SystemAudioConsumer() = default;
    virtual void handleSystemBuffer(const AudioPCMBuffer& buffer, double hostTime, double sampleTime) = 0;
    // A block could not be handed on: live transcription misses audio.
    virtual void markSystemCaptureIncomplete() = 0;
};

// The meeting capture engine: what the computer plays, captured from the
// monitor of the default output, mixed down to mono and handed to the
// recording; and the level meter the interface shows. Main thread, except
// `processSystemAudio`, which runs on the capture stream's thread.
class CoreAudioTapManager : public QObject {
    Q_OBJECT
public:
    static constexpr int kSystemBufferFrames = 4096;
    static constexpr int kSystemBufferCount = 4;
    static constexpr int kLevelHistory = 20;

    explicit CoreAudioTapManager(AudioSystem& audio, const HostClock& hostClock, QObject* parent = nullptr);
    ~CoreAudioTapManager() override;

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
    void setSystemAudioConsumer(SystemAudioConsumer* consumer) { m_consumer.store(consumer); }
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
    // Ends the poll (and the health monitor's timer); the history stays.
    void stopMonitoringTimers();

    // The health monitor's timer, stopped with the poll.
    void setHealthTimer(std::unique_ptr<QTimer> timer) { m_cpuMonitorTimer = std::move(timer); }

Q_SIGNALS:
    void audioLevelsChanged();
    void systemAudioLevelChanged();
    void systemAudioSilenceDurationChanged();

private:
    void setSystemAudioLevel(double level);
    void setSystemAudioSilenceDuration(double seconds);
    void onSystemStreamBlock(const float* interleaved, int frames, const AudioStreamFormat& format);

    AudioSystem& m_audio;
    const HostClock& m_hostClock;
    QThreadPool m_background;

    std::shared_ptr<AudioCaptureStream> m_systemStream;
    std::optional<AudioStreamFormat> m_audioFormat;
    int m_bufferFrameSize = 0;
    // Frames the stream handed over since it started: the sample time.
    std::atomic<qint64> m_framesReceived { 0 };

    // Shared with the IO thread: single words, relaxed.
    std::atomic<bool> m_isCapturing { false };
    std::atomic<SystemAudioConsumer*> m_consumer { nullptr };
    std::atomic<qint64> m_callbackCount { 0 };
    std::atomic<double> m_pendingAudioLevel { 0 };
    // The IO thread's own; refilled only while not capturing.
    std::vector<AudioPCMBuffer> m_systemBufferRing;
    int m_systemBufferIndex = 0;

    QList<double> m_audioLevels;
    double m_systemAudioLevel = 0;
    double m_systemAudioSilenceDuration = 0;
    double m_runningAvgLevel = 0;
    std::unique_ptr<QTimer> m_audioLevelPollTimer;
    std::unique_ptr<QTimer> m_cpuMonitorTimer;
};

} // namespace corvane
