/*
 * Defines the microphone as the dictation sees it, and an adapter that passes each call straight
 * to the process's MicrophoneRecorder. State is polled through the const getters, and a recording
 * that ends by itself is announced by a signal. Starting is asynchronous, while stopping and
 * cleaning up are plain calls that finish before they return.
 */
#pragma once

#include "app/audio/MicrophoneRecorder.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace corvane {

// What dictation reads and drives of the microphone recorder. Main thread.
class DictationMicrophone : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~DictationMicrophone() override = default;

    virtual bool isRecording() const = 0;
    virtual bool isTransitioning() const = 0;
    // Separate from isRecording, so a caller can tell a recording that has begun from one in which
    // audio has arrived.
    virtual bool hasReceivedFirstBuffer() const = 0;
    virtual double recordingDuration() const = 0;
    virtual QList<double> audioLevels() const = 0;
    virtual std::optional<QString> errorMessage() const = 0;
    virtual void clearErrorMessage() = 0;
    virtual std::optional<RecorderError> lastStartupError() const = 0;
    virtual std::optional<QString> recordingURL() const = 0;
    virtual CaptureEnergyReport lastCaptureEnergy() const = 0;
    virtual QString lastRecordingDeviceName() const = 0;
    virtual unsigned recordingChannelCount() const = 0;
    // The caller supplies the current time, so the answer can be computed for a chosen moment
    // instead of reading the clock here.
    virtual double elapsedRecordingTime(const QDateTime& now) const = 0;

    // Never throws: afterwards `isRecording` tells success.
    virtual QCoro::Task<> startRecording() = 0;
    // Returns its result directly, unlike startRecording; the optional must be checked before use.
    virtual std::optional<QString> stopRecording() = 0;
    virtual void forceCleanup() = 0;
    // The next recording also hands what it writes to `sink`.
    virtual void setSampleSink(std::shared_ptr<MicrophoneSampleSink>) { }
    // The last recording's file could not keep all its audio (a full disk);
    // the sink still heard all of it.
    virtual bool lastRecordingLostAudio() const { return false; }

Q_SIGNALS:
    // The recorder ended a recording itself (device lost, stream died).
    void recordingCutShort(const QString& path, const QString& errorMessage);
};

// The process's microphone recorder behind that interface.
class MicrophoneRecorderDictation final : public DictationMicrophone {
    Q_OBJECT
public:
    // The parent owns only this adapter in the Qt object tree; the recorder is not reparented.
    explicit MicrophoneRecorderDictation(MicrophoneRecorder& recorder, QObject* parent = nullptr);

    // Nothing is cached in these getters: two calls in a row can differ if the recorder changed in
    // between.
    bool isRecording() const override { return m_recorder.isRecording(); }
    bool isTransitioning() const override { return m_recorder.isTransitioning(); }
    bool hasReceivedFirstBuffer() const override { return m_recorder.hasReceivedFirstBuffer(); }
    double recordingDuration() const override { return m_recorder.recordingDuration(); }
    QList<double> audioLevels() const override { return m_recorder.audioLevels(); }
    std::optional<QString> errorMessage() const override { return m_recorder.errorMessage(); }
    void clearErrorMessage() override { m_recorder.clearErrorMessage(); }
    std::optional<RecorderError> lastStartupError() const override { return m_recorder.lastStartupError(); }
    std::optional<QString> recordingURL() const override { return m_recorder.recordingURL(); }
    CaptureEnergyReport lastCaptureEnergy() const override { return m_recorder.lastCaptureEnergy(); }
    QString lastRecordingDeviceName() const override { return m_recorder.lastRecordingDeviceName(); }
    unsigned recordingChannelCount() const override { return m_recorder.recordingChannelCount(); }
    double elapsedRecordingTime(const QDateTime& now) const override { return m_recorder.elapsedRecordingTime(now); }
    // Hands the recorder's own task to the caller without awaiting it here, so the promise that
    // starting never throws rests on the recorder.
    QCoro::Task<> startRecording() override { return m_recorder.startRecording(); }
    std::optional<QString> stopRecording() override { return m_recorder.stopRecording(); }
    void forceCleanup() override { m_recorder.forceCleanup(); }
    // Needed because the base version silently drops the sink; without this override the recorder
    // would never be given it.
    void setSampleSink(std::shared_ptr<MicrophoneSampleSink> sink) override
    {
        m_recorder.setSampleSink(std::move(sink));
    }
    // The base version answers false, so without this override lost audio would go unreported.
    bool lastRecordingLostAudio() const override { return m_recorder.lastRecordingLostAudio(); }

private:
    // Not owned: the recorder must outlive this object, as every call goes through the reference
    // unchecked.
    MicrophoneRecorder& m_recorder;
};

} // namespace corvane
