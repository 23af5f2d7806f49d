#pragma once

#include "platform/audio/AudioSystem.h"

#include <QByteArray>

#include <memory>
#include <mutex>

namespace corvane {

class PulseConnection;

// The sound server through libpulse (PulseAudio, or PipeWire's PulseAudio
// service). The server is the one libpulse finds on its own (PULSE_SERVER,
// then the user's session). Queries answer nothing while no server runs;
// a lost connection is made again on the next query.
class PulseAudioSystem final : public AudioSystem {
    Q_OBJECT
public:
    explicit PulseAudioSystem(QObject* parent = nullptr);
    ~PulseAudioSystem() override;

    // Whether a server answered the last connection attempt.
    bool isConnected();

    std::optional<AudioDeviceID> defaultInputDeviceID() override;
    // The default source's name, which Qt Multimedia uses as the device id.
    std::optional<QByteArray> defaultInputDeviceName();
    std::optional<QString> audioDeviceName(AudioDeviceID device) override;
    bool isBluetoothDevice(AudioDeviceID device) override;
    std::optional<double> nominalSampleRate(AudioDeviceID device) override;
    std::optional<AudioDeviceID> findBuiltInMicrophone() override;
    std::optional<bool> isDefaultOutputBluetooth() override;
    std::optional<float> currentOutputVolume() override;
    void setOutputVolume(float volume) override;
    bool isSystemAudioCaptureAvailable() override;
    std::unique_ptr<AudioCaptureStream> createCaptureStream() override;
    std::unique_ptr<AudioCaptureStream> createSystemAudioStream() override;

private:
    struct SourceFacts;
    PulseConnection* connection();
    std::optional<SourceFacts> source(AudioDeviceID device);
    // Runs `query` on a live connection under its lock; a default answer when
    // no server is reachable.
    template <typename Query> auto withServer(Query query) -> decltype(query(std::declval<PulseConnection&>()));
    void subscribe(PulseConnection& connection);

    // Queries come from any thread; one at a time, since a lost connection
    // is replaced under them.
    std::mutex m_mutex;
    std::unique_ptr<PulseConnection> m_connection;
    // The default source's and sink's names as last seen; the connection's
    // thread only.
    QByteArray m_lastDefaultSource;
    QByteArray m_lastDefaultSink;
};

} // namespace corvane
