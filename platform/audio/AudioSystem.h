#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace corvane {

// A sound device's identifier: the sound server's index of the source.
using AudioDeviceID = std::uint32_t;

struct AudioStreamFormat {
    double sampleRate = 0; // Hz; 0 when there is no usable input
    int channelCount = 0;

    bool isValid() const { return sampleRate > 0 && channelCount > 0; }
    friend bool operator==(const AudioStreamFormat&, const AudioStreamFormat&) = default;
};

// A failure of the sound server, with its own error code so callers can tell
// a busy or not-yet-ready device from a real fault.
class AudioSystemError : public std::runtime_error {
public:
    enum class Kind { unavailable, timedOut, busy, failed };

    AudioSystemError(Kind kind, int code, const QString& description)
        : std::runtime_error(description.toStdString())
        , m_kind(kind)
        , m_code(code)
        , m_description(description)
    {
    }

    Kind kind() const { return m_kind; }
    // The sound server's own error number (0 when none).
    int code() const { return m_code; }
    QString description() const { return m_description; }

private:
    Kind m_kind;
    int m_code;
    QString m_description;
};

// The sound server's text for one of its error codes; nothing for a code
// it does not have.
std::optional<QString> soundServerErrorText(int code);

// One capture from the system default input. Buffers and events arrive on the
// stream's own thread; `start` and `stop` may block and belong off the main
// thread (start is quick on a running server).
class AudioCaptureStream {
public:
    enum class Event {
        moved, // the server moved the stream to another device
        suspended, // the device was suspended under the stream
        failed, // the stream died; no more buffers will come
    };

    // Interleaved 32-bit float samples, at most 4096 frames, valid only
    // during the call.
    using BufferHandler = std::function<void(const float* interleaved, int frames, const AudioStreamFormat& format)>;
    using EventHandler = std::function<void(Event)>;

    virtual ~AudioCaptureStream() = default;

    // The format the default input would record in; invalid when there is no
    // input device.
    virtual AudioStreamFormat inputFormat() = 0;
    // Starts recording in `inputFormat()`. Throws AudioSystemError.
    virtual void start(BufferHandler onBuffer, EventHandler onEvent) = 0;
    // Ends the capture; no handler runs once it has returned. Safe to call twice.
    virtual void stop() = 0;
    // Started and neither stopped nor failed since. Any thread.
    virtual bool isRunning() const = 0;
    // Frames per block the server hands over once started (0 before).
    virtual int fragmentFrames() const { return 0; }
};

// The sound server as the microphone recorder and the meeting capture see it.
// Queries are synchronous and may be called from any thread except a stream's
// own callbacks; a failed query gives nothing.
class AudioSystem : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual std::optional<AudioDeviceID> defaultInputDeviceID() = 0;
    virtual std::optional<QString> audioDeviceName(AudioDeviceID device) = 0;
    virtual bool isBluetoothDevice(AudioDeviceID device) = 0;
    virtual std::optional<double> nominalSampleRate(AudioDeviceID device) = 0;
    // A microphone that is part of the computer itself.
    virtual std::optional<AudioDeviceID> findBuiltInMicrophone() = 0;
    // Whether the default output is a Bluetooth device; nothing when there is
    // no default output.
    virtual std::optional<bool> isDefaultOutputBluetooth() = 0;

    // The default output's volume, 0 to 1 (the average of its channels).
    virtual std::optional<float> currentOutputVolume() = 0;
    // Sets every channel of the default output; nothing when there is none.
    virtual void setOutputVolume(float volume) = 0;

    // A server answers and its default output has a monitor to capture.
    virtual bool isSystemAudioCaptureAvailable() = 0;

    virtual std::unique_ptr<AudioCaptureStream> createCaptureStream() = 0;
    // A capture of what the default output plays, in the output's own rate
    // and channels; its start fails when the output has no monitor.
    virtual std::unique_ptr<AudioCaptureStream> createSystemAudioStream() = 0;

Q_SIGNALS:
    // The default input changed. May be emitted on any thread.
    void defaultInputDeviceChanged();
    // The default output changed. May be emitted on any thread.
    void defaultOutputDeviceChanged();
};

} // namespace corvane
