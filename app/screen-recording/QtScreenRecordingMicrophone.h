#pragma once

#include "app/screen-recording/ScreenRecordingMicrophoneInput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QObject>

#include <memory>

class QAudioSource;
class QIODevice;
class QTimer;

namespace corvane {

class AudioResampler;

// The microphone through Qt Multimedia's QAudioSource, resampled to 48 kHz
// mono. Each buffer is stamped with its arrival time less its own length.
// The device leaving Qt's list of inputs, or the source stopping with an
// error, is one interruption.
class QtScreenRecordingMicrophone final : public QObject, public ScreenRecordingMicrophoneInput {
    Q_OBJECT
public:
    explicit QtScreenRecordingMicrophone(const CaptureDevice& device, QObject* parent = nullptr);
    ~QtScreenRecordingMicrophone() override;

    void start(BufferHandler onBuffer, InterruptionHandler onInterruption) override;
    void stop() override;

    static Factory factory();

private:
    void readAvailable();
    void interrupt();

    QAudioDevice m_device;
    QAudioFormat m_format;
    std::unique_ptr<QAudioSource> m_source;
    QIODevice* m_io = nullptr;
    QTimer* m_presence = nullptr;
    std::unique_ptr<AudioResampler> m_resampler;
    BufferHandler m_onBuffer;
    InterruptionHandler m_onInterruption;
    bool m_interrupted = false;
};

} // namespace corvane
