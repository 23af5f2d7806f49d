/*
 * Captures a microphone with Qt, turns what arrives into 48 kHz mono float samples and hands each
 * piece to a callback with a time stamp. Starting picks a format, opens the audio source and
 * connects two things: the source's readyRead signal, which drives reading, splitting into
 * channels, resampling and delivery, and a timer that looks for the device in Qt's input list. A
 * source error and a vanished device meet in one interruption path, which stops everything before
 * it tells the owner. Stopping drops both callbacks, so nothing is delivered afterwards.
 */
#include "app/screen-recording/QtScreenRecordingMicrophone.h"

#include "app/screen-recording/ScreenAreaRecordingError.h"
#include "core/media/AudioResampler.h"
#include "core/media/FFmpeg.h"

#include <QAudioSource>
#include <QLoggingCategory>
#include <QMediaDevices>
#include <QTimer>

#include <chrono>

Q_LOGGING_CATEGORY(lcScreenMicrophone, "io.velbor.corvane.ScreenRecordingWriter")

namespace corvane {

namespace {

// The wanted device format, the resampler and the stamp arithmetic in readAvailable all use this
// rate; they must change together.
constexpr int kOutputRate = 48000;

std::int64_t steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Tries 48 kHz mono float, then the same as 16-bit integers, then whatever the device prefers,
// which may have another rate or more channels. readAvailable copes with each, since it reads
// samples through the format and passes its rate and channel count to the resampler.
QAudioFormat chooseFormat(const QAudioDevice& device)
{
    QAudioFormat wanted;
    wanted.setSampleRate(kOutputRate);
    wanted.setChannelCount(1);
    wanted.setSampleFormat(QAudioFormat::Float);
    if (device.isNull() || device.isFormatSupported(wanted))
        return wanted;
    wanted.setSampleFormat(QAudioFormat::Int16);
    if (device.isFormatSupported(wanted))
        return wanted;
    return device.preferredFormat();
}

} // namespace

QtScreenRecordingMicrophone::QtScreenRecordingMicrophone(const CaptureDevice& device, QObject* parent)
    : QObject(parent)
    , m_device(device.audio)
    , m_resampler(std::make_unique<AudioResampler>(kOutputRate, 1))
{
}

QtScreenRecordingMicrophone::~QtScreenRecordingMicrophone() { stop(); }

ScreenRecordingMicrophoneInput::Factory QtScreenRecordingMicrophone::factory()
{
    return [](const CaptureDevice& device) -> std::unique_ptr<ScreenRecordingMicrophoneInput> {
        return std::make_unique<QtScreenRecordingMicrophone>(device);
    };
}

void QtScreenRecordingMicrophone::start(BufferHandler onBuffer, InterruptionHandler onInterruption)
{
    // Thrown before the handlers are stored, so a null device leaves nothing to undo.
    if (m_device.isNull())
        throw ScreenAreaRecordingError(ScreenAreaRecordingError::Case::microphoneFailed);
    m_onBuffer = std::move(onBuffer);
    m_onInterruption = std::move(onInterruption);
    m_format = chooseFormat(m_device);
    m_source = std::make_unique<QAudioSource>(m_device, m_format);
    // Small pieces keep the stamps close to the sound.
    m_source->setBufferSize(m_format.bytesForDuration(100'000));
    connect(m_source.get(), &QAudioSource::stateChanged, this, [this](QAudio::State state) {
        if (state == QAudio::StoppedState && m_source && m_source->error() != QAudio::NoError) {
            qCWarning(lcScreenMicrophone, "Microphone stopped with error %d", int(m_source->error()));
            interrupt();
        }
    });
    m_io = m_source->start();
    if (!m_io || m_source->error() != QAudio::NoError || m_source->state() == QAudio::StoppedState) {
        qCWarning(lcScreenMicrophone, "Microphone did not start (error %d)", int(m_source->error()));
        m_source.reset();
        m_io = nullptr;
        throw ScreenAreaRecordingError(ScreenAreaRecordingError::Case::microphoneFailed);
    }
    connect(m_io, &QIODevice::readyRead, this, &QtScreenRecordingMicrophone::readAvailable);
    // Qt's source keeps quiet when its device goes away; the list of inputs
    // tells.
    m_presence = new QTimer(this);
    m_presence->setInterval(500);
    connect(m_presence, &QTimer::timeout, this, [this] {
        for (const QAudioDevice& input : QMediaDevices::audioInputs())
            if (input.id() == m_device.id())
                return;
        qCWarning(lcScreenMicrophone, "Microphone disconnected");
        interrupt();
    });
    m_presence->start();
}

void QtScreenRecordingMicrophone::stop()
{
    // The timer goes through deleteLater because stop can run inside its own timeout, by way of
    // interrupt. Each part is checked first, so a second stop, or one from the destructor, does
    // nothing more.
    if (m_presence) {
        m_presence->stop();
        m_presence->deleteLater();
        m_presence = nullptr;
    }
    if (m_source) {
        // Disconnected before it is stopped, so the state change from stopping cannot come back in
        // here. The source owns the device behind m_io, which is therefore just cleared, not
        // deleted.
        m_source->disconnect(this);
        if (m_io)
            m_io->disconnect(this);
        m_source->stop();
        m_source.reset();
    }
    m_io = nullptr;
    m_onBuffer = nullptr;
    m_onInterruption = nullptr;
}

void QtScreenRecordingMicrophone::interrupt()
{
    // The source's error and the presence timer can both notice the same loss; the first one in
    // reports it.
    if (m_interrupted)
        return;
    m_interrupted = true;
    // Copied because stop clears the member. The call comes last, when the source and timer are
    // already let go.
    InterruptionHandler handler = m_onInterruption;
    stop();
    if (handler)
        handler();
}

void QtScreenRecordingMicrophone::readAvailable()
{
    if (!m_io || !m_onBuffer)
        return;
    // Taken before reading and resampling, so the time those need does not shift the stamp.
    const std::int64_t arrival = steadyNowNs();
    const QByteArray bytes = m_io->readAll();
    const int channels = std::max(1, m_format.channelCount());
    const int frames = m_format.framesForBytes(qint32(bytes.size()));
    if (frames <= 0)
        return;
    std::vector<std::vector<float>> planes(
        static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames)));
    for (int frame = 0; frame < frames; ++frame) {
        for (int c = 0; c < channels; ++c) {
            // Samples lie interleaved: in 16-bit stereo, channel 1 of frame 3 is at (3 * 2 + 1) *
            // 2 = byte 14.
            const char* at = bytes.constData() + (qsizetype(frame) * channels + c) * m_format.bytesPerSample();
            planes[size_t(c)][size_t(frame)] = m_format.normalizedSampleValue(at);
        }
    }
    std::vector<const float*> pointers;
    for (const auto& plane : planes)
        pointers.push_back(plane.data());
    ffmpeg::FifoPtr fifo(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 1, frames * 2 + 1024));
    if (!fifo)
        return;
    try {
        m_resampler->convert(pointers.data(), channels, m_format.sampleRate(), frames, fifo.get());
    } catch (const std::exception& error) {
        qCWarning(lcScreenMicrophone, "Microphone audio could not be resampled: %s", error.what());
        return;
    }
    const int count = av_audio_fifo_size(fifo.get());
    if (count <= 0)
        return;
    ScreenRecordingMicrophoneBuffer buffer;
    buffer.samples.resize(size_t(count));
    void* out[1] = { buffer.samples.data() };
    av_audio_fifo_read(fifo.get(), out, count);
    // Steps back from arrival to the first sample, counted after resampling: 480 samples at 48000
    // a second put the stamp 10,000,000 ns, or 10 ms, before arrival.
    buffer.timeNs = arrival - std::int64_t(count) * 1'000'000'000LL / kOutputRate;
    m_onBuffer(std::move(buffer));
}

} // namespace corvane
