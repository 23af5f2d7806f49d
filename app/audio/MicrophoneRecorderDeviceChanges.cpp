// A change of the default input or of the engine's configuration during a
// recording, and the engine stopping under it.
#include "app/audio/MicrophoneRecorder.h"
#include "app/audio/MicrophoneRecorderInternals.h"

#include "core/async/Clock.h"
#include "core/telemetry/RemoteLogger.h"
#include "core/util/Localized.h"
#include "core/util/TextValues.h"

#include <QLoggingCategory>

namespace corvane {

namespace {

QString deviceChangedText()
{
    return localized(
        "service.recording_stopped_audio_device_changed", "Recording stopped because the audio device changed.");
}

QString interruptedText()
{
    return localized("service.recording_interrupted_microphone_became_unavailable",
        "Recording interrupted: the microphone became unavailable.");
}

} // namespace

// MARK: - Device changes

void MicrophoneRecorder::retireEngineForDeviceChange(std::function<void()> completion)
{
    const auto engine = target().engine;
    // Without an engine the completion runs at once on the calling thread; otherwise it runs on
    // the background thread after the stream has stopped. A completion must cope with both.
    if (!engine) {
        if (completion)
            completion();
        return;
    }
    qCDebug(log(), "Retiring microphone engine for device change");
    // Detached before it is stopped, so target() no longer returns it and its late events are
    // dropped by onStreamEvent().
    setEngine(nullptr);
    // The list keeps the engine alive after the recorder has let go of it.
    m_retiredEngines.append(engine);
    // Stopping runs in the background, so the caller goes on without waiting for the stream.
    m_background.start([this, engine, completion = std::move(completion)] {
        engine->stream->stop();
        if (completion)
            completion();
        // The timer and the removal go back to the recorder's thread, so the list is not changed
        // from the background thread. The engine is kept for another 3000 ms after its stream has
        // stopped.
        QMetaObject::invokeMethod(
            this,
            [this, engine] {
                m_clock.schedule(3000, this, [this, engine] {
                    m_retiredEngines.removeAll(engine);
                    qCDebug(log(), "Retired microphone engine fully released");
                });
            },
            Qt::QueuedConnection);
    });
    qCInfo(log(), "Microphone engine retired for device change");
}

void MicrophoneRecorder::handleDefaultInputDeviceChange()
{
    const auto device = m_audio.defaultInputDeviceID();
    // These values are what gets reported when there is no default input.
    QString name = QStringLiteral("None");
    bool bluetooth = false;
    double rate = 0;
    if (device) {
        name = deviceNameOf(device);
        bluetooth = m_audio.isBluetoothDevice(*device);
        rate = m_audio.nominalSampleRate(*device).value_or(0);
    }
    // All values go in through one arg() call, which fills the places in a single pass, so a
    // device name containing something like %2 stays as it is.
    const QString text = QStringLiteral("🎤 INPUT DEVICE CHANGED\n├─ Device: %1 (ID: %2)\n├─ Bluetooth: %3\n"
                                        "├─ Sample Rate: %4 Hz\n├─ Recording: %5\n├─ Previewing: %6\n"
                                        "└─ Engine exists: %7")
                             .arg(name, QString::number(device.value_or(0)), boolText(bluetooth), shortestDecimal(rate),
                                 boolText(m_isRecording), boolText(m_isPreviewing), boolText(hasEngine()));
    qCInfo(log(), "%s", qUtf8Printable(text));
    // Built before anything below is stopped, so the queued warning still tells whether a
    // recording was running when the device changed.
    const RemoteLogger::Metadata metadata { { QStringLiteral("device_name"), name },
        { QStringLiteral("device_id"), QString::number(device.value_or(0)) },
        { QStringLiteral("is_bluetooth"), boolText(bluetooth) },
        { QStringLiteral("sample_rate"), shortestDecimal(rate) },
        { QStringLiteral("is_recording"), boolText(m_isRecording) } };
    QMetaObject::invokeMethod(
        this, [this, text, metadata] { m_remote.warning(text, RemoteLogger::Category::microphone, metadata); },
        Qt::QueuedConnection);

    // Set ahead of the branches, so the early returns below also leave the engine marked for
    // recreation.
    m_needsEngineRecreation = true;
    // During a transition that is not yet a recording the engine is left alone; the flag is all
    // that is changed.
    if (m_isTransitioning && !m_isRecording)
        return;
    if (!m_isRecording) {
        // An idle engine was made for the earlier input, so it is retired now instead of being
        // kept for the next use.
        if (hasEngine()) {
            qCInfo(log(), "Invalidating cached engine due to device change");
            retireEngineForDeviceChange();
        }
        return;
    }
    qCCritical(log(), "Preemptively stopping engine during recording to prevent crash");
    stopForDeviceChange();
}

void MicrophoneRecorder::handleEngineConfigurationChange()
{
    const auto current = m_audio.defaultInputDeviceID();
    // Nothing is done without a known recording device or when the default input is still that
    // device. A default input that has disappeared counts as a change: with device 42 recording
    // and none left, the log shows 42 to 0.
    if (!m_recordingInputDeviceID || (current && *current == *m_recordingInputDeviceID)) {
        qCInfo(log(), " Audio config changed but input device unchanged, continuing...");
        return;
    }
    qCCritical(log(), "Input device changed from %u to %u", *m_recordingInputDeviceID, current.value_or(0));
    if (!m_isRecording)
        return;
    qCInfo(log(), " Stopping recording due to device change");
    // Gathered before stopForDeviceChange(), which clears the recording device.
    const RemoteLogger::Metadata metadata { { QStringLiteral("old_device"),
                                                QString::number(*m_recordingInputDeviceID) },
        { QStringLiteral("new_device"), QString::number(current.value_or(0)) },
        { QStringLiteral("duration"), QString::asprintf("%.1f", m_recordingDuration) } };
    QMetaObject::invokeMethod(
        this,
        [this, metadata] {
            m_remote.error(QStringLiteral("Recording killed by device change during capture"),
                RemoteLogger::Category::microphone, metadata);
        },
        Qt::QueuedConnection);
    stopForDeviceChange();
}

// The recording ends where it stands; the file written so far is finished
// and handed to the owner, who can still make use of the speech in it.
void MicrophoneRecorder::stopForDeviceChange()
{
    setErrorMessage(deviceChangedText());
    setIsRecording(false);
    stopDurationTimer();
    // This copy keeps hold of the file after setFile(nullptr) takes it away from the capture path,
    // so it can still be finished.
    const Target current = target();
    setFile(nullptr);
    // The URL has to be used here because it is reset further down.
    if (m_recordingURL)
        finishFileInBackground(current.file, *m_recordingURL, deviceChangedText());
    retireEngineForDeviceChange();
    restoreVolume();

    m_recordingURL.reset();
    setRecordingStartTime(std::nullopt);
    setRecordingInputDeviceID(std::nullopt);
    resetDisplayLevels();
    // Makes the next recording log its format and take a fresh reference rate, instead of
    // comparing with the old device's rate.
    m_hasLoggedBufferFormat.store(false);
    stopAudioLevelPolling();
    setIsPaused(false);
    m_pausedDuration = 0;
    m_pauseStartTime.reset();
    m_lastStopTime = m_clock.now();
    m_isTransitioning = false;
}

void MicrophoneRecorder::handleEngineStoppedMidRecording()
{
    const QString text = interruptedText();
    setErrorMessage(text);
    // Set before stopRecording(), so the engine that failed is already marked for recreation while
    // the stop runs.
    m_needsEngineRecreation = true;
    m_remote.error(QStringLiteral("Engine stopped mid-recording"), RemoteLogger::Category::microphone,
        { { QStringLiteral("device_name"), deviceNameOf(m_recordingInputDeviceID) } });
    // Put in place before the call so that it is there while the recording is being stopped. If
    // stopRecording() returns false it is cleared again, so a later stop does not carry this
    // message.
    m_cutShortError = text;
    if (!stopRecording())
        m_cutShortError.reset();
}

} // namespace corvane
