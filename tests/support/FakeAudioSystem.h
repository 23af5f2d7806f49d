#pragma once

#include "platform/audio/AudioSystem.h"

#include <QList>

#include <atomic>
#include <mutex>
#include <vector>

namespace corvane::test {

// A capture stream the test feeds by hand; buffers reach the recorder on the
// calling thread.
class FakeCaptureStream final : public AudioCaptureStream {
public:
    FakeCaptureStream(AudioStreamFormat format, std::optional<AudioSystemError> startError, bool runsAfterStart);

    AudioStreamFormat inputFormat() override { return m_format; }
    void start(BufferHandler onBuffer, EventHandler onEvent) override;
    void stop() override;
    bool isRunning() const override { return m_running; }

    // Interleaved samples in the stream's format.
    void deliver(const std::vector<float>& interleaved);
    // One buffer of `frames` frames, every sample `value`.
    void deliverConstant(int frames, float value);
    void raise(Event event);
    // The stream dies: not running, then the failure event.
    void fail();
    bool wasStopped() const { return m_stopped; }

private:
    AudioStreamFormat m_format;
    std::optional<AudioSystemError> m_startError;
    bool m_runsAfterStart;
    BufferHandler m_onBuffer;
    EventHandler m_onEvent;
    std::atomic<bool> m_running { false };
    std::atomic<bool> m_stopped { false };
};

// The sound server as a table of devices, with scripted capture streams.
class FakeAudioSystem final : public AudioSystem {
    Q_OBJECT
public:
    struct Device {
        AudioDeviceID id = 0;
        QString name; // empty: the device has no name
        bool bluetooth = false;
        double rate = 48000;
        bool builtIn = false;
    };

    // The n-th stream (from 0): its format, its start error, and whether it
    // runs after a start that reported success.
    struct StreamScript {
        AudioStreamFormat format { 48000, 1 };
        std::optional<AudioSystemError> startError;
        bool runsAfterStart = true;
    };

    QList<Device> devices;
    std::optional<AudioDeviceID> defaultInput;
    std::optional<bool> outputBluetooth;
    std::optional<float> volume;
    QList<float> volumeWrites;
    bool outputMonitor = true;
    // Scripts by stream number; the last one holds for later streams.
    QList<StreamScript> scripts { StreamScript {} };

    // Changes the default input and says so, as the server would.
    void switchDefaultInput(std::optional<AudioDeviceID> device);
    // The latest stream made (owned by the recorder's engine).
    FakeCaptureStream* lastStream() const;
    int streamsCreated() const;

    std::optional<AudioDeviceID> defaultInputDeviceID() override { return defaultInput; }
    std::optional<QString> audioDeviceName(AudioDeviceID device) override;
    bool isBluetoothDevice(AudioDeviceID device) override;
    std::optional<double> nominalSampleRate(AudioDeviceID device) override;
    std::optional<AudioDeviceID> findBuiltInMicrophone() override;
    std::optional<bool> isDefaultOutputBluetooth() override { return outputBluetooth; }
    std::optional<float> currentOutputVolume() override { return volume; }
    void setOutputVolume(float value) override;
    bool isSystemAudioCaptureAvailable() override { return outputMonitor; }
    std::unique_ptr<AudioCaptureStream> createCaptureStream() override;
    // Made from the same scripts as the microphone's.
    std::unique_ptr<AudioCaptureStream> createSystemAudioStream() override { return createCaptureStream(); }

private:
    const Device* find(AudioDeviceID device) const;

    mutable std::mutex m_mutex;
    FakeCaptureStream* m_last = nullptr;
    int m_created = 0;
};

} // namespace corvane::test
