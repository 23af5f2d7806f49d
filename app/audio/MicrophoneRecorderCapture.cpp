// The capture path: the stream's buffers and events on the capture thread,
// the levels taken from them and what is written to the file.
#include "app/audio/MicrophoneRecorder.h"
#include "app/audio/MicrophoneRecorderInternals.h"

#include "app/recording/MultichannelMonoMixer.h"
#include "core/async/Clock.h"
#include "core/telemetry/RemoteLogger.h"
#include "core/util/TextValues.h"

#include <QLoggingCategory>

#include <algorithm>

namespace corvane {

namespace {

// Gives 0 for a channel the buffer does not have and for an empty buffer, so callers may ask for
// channel 0 without checking first.
float channelRMS(const AudioPCMBuffer& buffer, int channel)
{
    if (channel >= buffer.channelCount() || buffer.frameLength() == 0)
        return 0;
    return leadingRMS(buffer.channel(channel), buffer.frameLength());
}

// Scales the RMS by five and caps it at full scale: 0.1 gives 0.5, and 0.2 or more gives 1.0.
double displayLevel(const AudioPCMBuffer& buffer) { return std::clamp(double(channelRMS(buffer, 0)) * 5.0, 0.0, 1.0); }

// Keeps a running maximum. The load and the store are two separate steps, so the result is a true
// maximum as long as one thread at a time raises a given peak.
void raise(std::atomic<float>& peak, float value)
{
    if (value > peak.load(std::memory_order_relaxed))
        peak.store(value, std::memory_order_relaxed);
}

} // namespace

// MARK: - Capture path

void MicrophoneRecorder::onStreamBuffer(
    CaptureEngine& engine, const float* samples, int frames, const AudioStreamFormat& format)
{
    const Target current = target();
    // Comparing with the current engine matters because a retired engine can still deliver a
    // buffer while it is being stopped, and that must not be taken for an interrupted recording.
    if (current.engine.get() == &engine && !engine.isRunning()
        && m_captureIsRecording.load(std::memory_order_relaxed)) {
        qCCritical(log(), "Engine stopped unexpectedly during recording");
        // The handler changes recorder state and may stop the recording, so it is queued to the
        // recorder's own thread and this buffer is dropped.
        QMetaObject::invokeMethod(
            this, [this] { handleEngineStoppedMidRecording(); }, Qt::QueuedConnection);
        return;
    }
    // The scratch buffer stays with the engine and is reused between callbacks. It is rebuilt when
    // the format changes or a larger buffer arrives, and holds at least kTapBufferFrames, so
    // varying smaller sizes cause no new allocation on the capture thread.
    if (!engine.scratch || engine.scratch->format() != format || engine.scratch->frameCapacity() < frames)
        engine.scratch = std::make_unique<AudioPCMBuffer>(format, std::max(frames, kTapBufferFrames));
    if (!engine.scratch->loadInterleaved(samples, frames))
        return;
    processTapBuffer(*engine.scratch);
}

void MicrophoneRecorder::onStreamEvent(const std::weak_ptr<CaptureEngine>& source, AudioCaptureStream::Event event)
{
    // The queued call holds the engine weakly, so a waiting event does not keep a released engine
    // alive.
    QMetaObject::invokeMethod(
        this,
        [this, source, event] {
            const auto engine = source.lock();
            // The engine may have been released or replaced between queuing and running; an event
            // from an old engine says nothing about the present one and is ignored.
            if (!engine || engine != target().engine)
                return;
            if (event == AudioCaptureStream::Event::failed) {
                if (m_isRecording) {
                    qCCritical(log(), "Engine stopped unexpectedly during recording");
                    handleEngineStoppedMidRecording();
                } else {
                    // With no recording to save, a failure just marks the engine for recreation.
                    m_needsEngineRecreation = true;
                }
                return;
            }
            handleEngineConfigurationChange();
        },
        Qt::QueuedConnection);
}

void MicrophoneRecorder::processTapBuffer(const AudioPCMBuffer& buffer)
{
    const Target current = target();
    const double rate = buffer.format().sampleRate;

    // exchange() returns the old value, so this block runs for one buffer until the flag is
    // cleared again.
    if (!m_hasReceivedFirstBuffer.exchange(true)) {
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT hasReceivedFirstBufferChanged(); }, Qt::QueuedConnection);
        const qint64 startMs = m_captureStartMs.load(std::memory_order_relaxed);
        // A negative start time means none was set and counts as no delay. With a start at 10000
        // and a first buffer at 11250 the delay is 1250 ms, which is over the 1000 ms limit and
        // sends the warning.
        const long delay = startMs < 0 ? 0 : long(m_clock.now().toMSecsSinceEpoch() - startMs);
        qCInfo(log(), "First audio buffer arrived after %ldms", delay);
        if (delay > 1000) {
            const qint64 device = m_captureDeviceID.load(std::memory_order_relaxed);
            // The device ID is held as a signed number in which a negative value means no device,
            // so the sign is tested before the cast.
            const bool bluetooth = device >= 0 && m_audio.isBluetoothDevice(AudioDeviceID(device));
            m_remote.warning(QStringLiteral("Slow first audio buffer: %1ms").arg(delay),
                RemoteLogger::Category::microphone,
                { { QStringLiteral("startup_ms"), QString::number(delay) },
                    { QStringLiteral("is_bluetooth"), boolText(bluetooth) },
                    { QStringLiteral("sample_rate"), shortestDecimal(rate) } });
        }
    }

    // The first buffer sets the sample rate that later buffers are compared with, so this flag has
    // to be cleared for each new recording.
    if (!m_hasLoggedBufferFormat.exchange(true)) {
        qCInfo(log(), "First buffer format: %f Hz, %u ch", rate, unsigned(buffer.channelCount()));
        m_initialSampleRate.store(rate, std::memory_order_relaxed);
        if (current.file) {
            const AudioStreamFormat file = current.file->processingFormat();
            if (file.sampleRate != rate || file.channelCount != buffer.channelCount())
                qCCritical(log(), "FORMAT MISMATCH! Buffer: %fHz/%uch vs File: %fHz/%uch", rate,
                    unsigned(buffer.channelCount()), file.sampleRate, unsigned(file.channelCount));
        }
    } else {
        const double initial = m_initialSampleRate.load(std::memory_order_relaxed);
        // Reports a fall to less than half the remembered rate: from 48000 Hz, 16000 is reported,
        // while exactly 24000 is not.
        if (initial > 0 && rate > 0 && rate < initial / 2) {
            const qint64 device = m_captureDeviceID.load(std::memory_order_relaxed);
            const QString name = deviceNameOf(device >= 0 ? std::optional(AudioDeviceID(device)) : std::nullopt);
            qCCritical(log(), "Bluetooth quality degradation detected: %ldHz -> %ldHz", long(initial), long(rate));
            m_remote.warning(QStringLiteral("Bluetooth quality degradation detected"),
                RemoteLogger::Category::microphone,
                { { QStringLiteral("old_sample_rate"), QString::number(qint64(initial)) },
                    { QStringLiteral("new_sample_rate"), QString::number(qint64(rate)) },
                    { QStringLiteral("device_name"), name } });
            // Taking the lower rate as the new reference makes one drop give one report instead of
            // one for each following buffer.
            m_initialSampleRate.store(rate, std::memory_order_relaxed);
        }
    }

    // While paused, buffers reach neither the file nor the sink, but they still count towards the
    // level update at the end.
    if (!m_captureIsPaused.load(std::memory_order_relaxed) && current.file) {
        // The input peak is taken before mixing and the written peak after it. Without a mixer
        // both measure the same buffer; if mixing fails, only the input peak rises.
        raise(m_peakInputRMS, channelRMS(buffer, 0));
        if (const AudioPCMBuffer* out = bufferForWriting(buffer, current.mixer.get())) {
            const float written = channelRMS(*out, 0);
            raise(m_peakWrittenRMS, written);
            m_lastWrittenRMS.store(written, std::memory_order_relaxed);
            // Once a write failed (a full disk) the file is left as it is:
            // the failure is told once, and the sink still hears the rest.
            if (!m_audioLost.load(std::memory_order_relaxed)) {
                // The exception is caught here so that it does not escape into the stream's
                // callback. The report also sets m_audioLost, which keeps later buffers out of the
                // file.
                try {
                    current.file->write(*out);
                } catch (const std::exception& e) {
                    qCCritical(log(), "Failed to write audio buffer: %s", e.what());
                    reportWriteFailure(QString::fromUtf8(e.what()));
                }
            }
            if (current.sink)
                current.sink->receive(*out);
        }
    }

    // fetch_add() returns the count before this buffer, hence the added one. The display level is
    // then refreshed on buffers 4, 8, 12 and so on.
    const qint64 count = m_micCallbackCount.fetch_add(1, std::memory_order_relaxed) + 1;
    if (count % 4 == 0) {
        // With a mixer the meter follows the mixed signal that was written, since channel 0 of a
        // multichannel input need not be the one carrying speech.
        const double level = current.mixer
            ? std::clamp(double(m_lastWrittenRMS.load(std::memory_order_relaxed)) * 5.0, 0.0, 1.0)
            : displayLevel(buffer);
        m_pendingMicLevel.store(level, std::memory_order_relaxed);
    }
}

// Returns the input itself when there is no mixer, otherwise the mixer's result. The caller does
// not own either one, and null means there is nothing to write and the failure has been reported.
const AudioPCMBuffer* MicrophoneRecorder::bufferForWriting(const AudioPCMBuffer& buffer, MultichannelMonoMixer* mixer)
{
    if (!mixer)
        return &buffer;
    if (const AudioPCMBuffer* mixed = mixer->mix(buffer))
        return mixed;
    // The reason carries the buffer's shape, for example mix_failed_4ch_1024frames.
    reportWriteFailure(QStringLiteral("mix_failed_%1ch_%2frames").arg(buffer.channelCount()).arg(buffer.frameLength()));
    return nullptr;
}

void MicrophoneRecorder::reportWriteFailure(const QString& reason)
{
    // Set before the check below so that it holds on repeated failures too. A failed mix also sets
    // it, so file writing ends even if later buffers mix well.
    m_audioLost.store(true, std::memory_order_relaxed);
    if (m_hasLoggedWriteError.exchange(true))
        return;
    // Channel count and device name are read now and captured by value, so the queued report
    // describes the moment of failure even if the recording has ended by the time it runs.
    const unsigned channels = m_recordingChannelCount.load(std::memory_order_relaxed);
    const qint64 device = m_captureDeviceID.load(std::memory_order_relaxed);
    const QString name = deviceNameOf(device >= 0 ? std::optional(AudioDeviceID(device)) : std::nullopt);
    QMetaObject::invokeMethod(
        this,
        [this, reason, channels, name] {
            m_remote.error(QStringLiteral("Dictation audio write failed"), RemoteLogger::Category::microphone,
                { { QStringLiteral("reason"), reason }, { QStringLiteral("input_channels"), QString::number(channels) },
                    { QStringLiteral("device_name"), name } });
        },
        Qt::QueuedConnection);
}

} // namespace corvane
