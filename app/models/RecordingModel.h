#pragma once

#include "app/models/CaptureMethod.h"
#include "core/async/Clock.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace corvane {

// The flags of the recording under way, shared by every screen. Observed as a
// whole: `willChange` fires before any property is written.
class RecordingModel : public QObject {
    Q_OBJECT
public:
    explicit RecordingModel(QObject* parent = nullptr);

    bool isRecording() const { return m_isRecording; }
    bool isStartingRecording() const { return m_isStartingRecording; }
    bool isPaused() const { return m_isPaused; }
    bool hasRecordedAudio() const { return m_hasRecordedAudio; }
    std::optional<QString> recordedFileURL() const { return m_recordedFileURL; }
    bool isPlaying() const { return m_isPlaying; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    CaptureMethod captureMethod() const { return m_captureMethod; }

    void setIsRecording(bool value);
    void setIsStartingRecording(bool value);
    void setIsPaused(bool value);
    void setErrorMessage(const std::optional<QString>& value);
    void setCaptureMethod(CaptureMethod value);
    // The only writer of the file and `hasRecordedAudio`.
    void setRecordedFile(const std::optional<QString>& url);

Q_SIGNALS:
    void willChange();

private:
    template <typename T> void write(T& field, const T& value);

    bool m_isRecording = false;
    bool m_isStartingRecording = false;
    bool m_isPaused = false;
    bool m_hasRecordedAudio = false;
    std::optional<QString> m_recordedFileURL;
    bool m_isPlaying = false;
    std::optional<QString> m_errorMessage;
    CaptureMethod m_captureMethod = CaptureMethod::coreAudioTap;
};

// The levels and elapsed time of the recording under way, which change many
// times a second: one signal per property, and a write of an equal value
// notifies nobody.
class LiveAudioModel : public QObject {
    Q_OBJECT
public:
    static constexpr int levelCount = 20;
    static constexpr qint64 tickMs = 1000;

    explicit LiveAudioModel(Clock& clock = Clock::system(), QObject* parent = nullptr);
    ~LiveAudioModel() override;

    const QList<double>& audioLevels() const { return m_audioLevels; }
    double recordingDuration() const { return m_recordingDuration; }
    qint64 audioBufferCount() const { return m_audioBufferCount; }
    qint64 totalSamplesReceived() const { return m_totalSamplesReceived; }
    bool hasRecordingTimer() const { return m_timer.has_value(); }
    // The running timer's identity; one per start.
    std::optional<quint64> recordingTimer() const { return m_timer; }
    std::optional<QDateTime> recordingStartTime() const { return m_recordingStartTime; }

    void setAudioLevels(const QList<double>& levels);
    void setRecordingDuration(double seconds);
    void setRecordingStartTime(const std::optional<QDateTime>& time);

    // Stops the timer, clears the start, zeroes the counters and the levels.
    void reset();
    // Measures from now, ticking once a second.
    void startDurationTimer();
    // Goes on from the duration so far (after a pause), ticking once a second.
    void resumeDurationTimer();
    // Stops and clears the timer (the duration keeps its value).
    void stopDurationTimer();
    // One tick: the seconds since the start, when there is one.
    void updateDuration();

    static QList<double> silentLevels() { return QList<double>(levelCount, 0.0); }

Q_SIGNALS:
    void audioLevelsChanged();
    void recordingDurationChanged();
    void audioBufferCountChanged();
    void totalSamplesReceivedChanged();
    void recordingTimerChanged();
    void recordingStartTimeChanged();

private:
    void scheduleTick();
    void setTimer(std::optional<quint64> timer);
    void setCounters(qint64 buffers, qint64 samples);

    Clock& m_clock;
    QList<double> m_audioLevels = silentLevels();
    double m_recordingDuration = 0;
    qint64 m_audioBufferCount = 0;
    qint64 m_totalSamplesReceived = 0;
    std::optional<quint64> m_timer;
    quint64 m_timerGeneration = 0;
    std::optional<Clock::TimerId> m_scheduled;
    std::optional<QDateTime> m_recordingStartTime;
};

} // namespace corvane
