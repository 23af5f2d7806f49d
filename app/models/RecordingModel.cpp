/*
 * Holds the state of the recording under way in two observable objects. RecordingModel announces
 * each write through one shared signal before the field changes, while LiveAudioModel stores first
 * and then signals the single property that changed. The duration timer is a chain of single clock
 * callbacks, each measuring the time since the stored start and scheduling the next.
 */
#include "app/models/RecordingModel.h"

#include <cmath>

namespace corvane {

RecordingModel::RecordingModel(QObject* parent)
    : QObject(parent)
{
}

template <typename T> void RecordingModel::write(T& field, const T& value)
{
    // A directly connected slot still reads the old value here. The signal also fires when the new
    // value equals the old one.
    Q_EMIT willChange();
    field = value;
}

void RecordingModel::setIsRecording(bool value) { write(m_isRecording, value); }
void RecordingModel::setIsStartingRecording(bool value) { write(m_isStartingRecording, value); }
void RecordingModel::setIsPaused(bool value) { write(m_isPaused, value); }
void RecordingModel::setErrorMessage(const std::optional<QString>& value) { write(m_errorMessage, value); }
void RecordingModel::setCaptureMethod(CaptureMethod value) { write(m_captureMethod, value); }

void RecordingModel::setRecordedFile(const std::optional<QString>& url)
{
    // Two writes mean two signals; at the second, the file is already new but hasRecordedAudio is
    // not.
    write(m_recordedFileURL, url);
    write(m_hasRecordedAudio, url.has_value());
}

LiveAudioModel::LiveAudioModel(Clock& clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
{
}

LiveAudioModel::~LiveAudioModel()
{
    // The clock is held by reference and used here, so it must outlive the model.
    if (m_scheduled)
        m_clock.cancel(*m_scheduled);
}

void LiveAudioModel::setAudioLevels(const QList<double>& levels)
{
    if (levels == m_audioLevels)
        return;
    m_audioLevels = levels;
    Q_EMIT audioLevelsChanged();
}

void LiveAudioModel::setRecordingDuration(double seconds)
{
    if (seconds == m_recordingDuration)
        return;
    m_recordingDuration = seconds;
    Q_EMIT recordingDurationChanged();
}

void LiveAudioModel::setRecordingStartTime(const std::optional<QDateTime>& time)
{
    if (time == m_recordingStartTime)
        return;
    m_recordingStartTime = time;
    Q_EMIT recordingStartTimeChanged();
}

void LiveAudioModel::setTimer(std::optional<quint64> timer)
{
    if (timer == m_timer)
        return;
    m_timer = timer;
    Q_EMIT recordingTimerChanged();
}

void LiveAudioModel::setCounters(qint64 buffers, qint64 samples)
{
    if (buffers != m_audioBufferCount) {
        m_audioBufferCount = buffers;
        Q_EMIT audioBufferCountChanged();
    }
    if (samples != m_totalSamplesReceived) {
        m_totalSamplesReceived = samples;
        Q_EMIT totalSamplesReceivedChanged();
    }
}

void LiveAudioModel::reset()
{
    stopDurationTimer();
    setRecordingStartTime(std::nullopt);
    setRecordingDuration(0);
    setCounters(0, 0);
    setAudioLevels(silentLevels());
}

void LiveAudioModel::startDurationTimer()
{
    stopDurationTimer();
    setRecordingStartTime(m_clock.now());
    setRecordingDuration(0);
    setTimer(++m_timerGeneration);
    scheduleTick();
}

// Shifts the start back by the recorded time: with 12.5 seconds so far, the start becomes now
// minus 12500 ms, and a tick one second later reads 13.5.
void LiveAudioModel::resumeDurationTimer()
{
    stopDurationTimer();
    // The start moves on by the paused time, so ticks count only recorded time.
    setRecordingStartTime(m_clock.now().addMSecs(-qint64(std::llround(m_recordingDuration * 1000.0))));
    setTimer(++m_timerGeneration);
    scheduleTick();
}

void LiveAudioModel::stopDurationTimer()
{
    if (m_scheduled)
        m_clock.cancel(*m_scheduled);
    m_scheduled.reset();
    setTimer(std::nullopt);
}

void LiveAudioModel::scheduleTick()
{
    // The timer's context is this model: a released model is never ticked.
    m_scheduled = m_clock.schedule(tickMs, this, [this] {
        // This callback has fired, so its id is dropped before the next one is stored.
        m_scheduled.reset();
        updateDuration();
        scheduleTick();
    });
}

void LiveAudioModel::updateDuration()
{
    if (!m_recordingStartTime)
        return;
    // Measuring from the start, not adding a second per tick, keeps late ticks from adding up.
    setRecordingDuration(double(m_recordingStartTime->msecsTo(m_clock.now())) / 1000.0);
}

} // namespace corvane
