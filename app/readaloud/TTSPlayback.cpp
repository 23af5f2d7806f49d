/*
 * Decodes a chunk of encoded audio completely into memory and plays it through a QAudioSink.
 * decode picks the output format, decodeToFloats produces interleaved samples in it, and
 * SinkPlayback feeds them to the device. Unusable audio therefore throws before playback begins,
 * while later trouble arrives through the callback given to play.
 */
#include "app/readaloud/TTSPlayback.h"

#include "core/media/AudioFileReader.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QBuffer>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QPointer>
#include <QTemporaryFile>

#include <exception>
#include <vector>

namespace corvane {

namespace {

struct Decoded {
    QByteArray pcm; // interleaved floats
    std::optional<QString> error; // decoding stopped part-way
};

// FFmpeg reads from files; the answer is small, so a private temporary
// file is the simplest source.
Decoded decodeToFloats(const QByteArray& audio, int sampleRate, int channels)
{
    // Must outlive the reader, which opens it by name; the file is deleted when this object goes.
    // Closing it below flushes it but leaves it on disk.
    QTemporaryFile file;
    if (!file.open() || file.write(audio) != audio.size() || !file.flush())
        throw TTSPlaybackError("cannot stage the audio for decoding");
    file.close();
    std::unique_ptr<AudioFileReader> reader;
    try {
        reader = std::make_unique<AudioFileReader>(file.fileName(), sampleRate, channels);
    } catch (const std::exception& error) {
        // Rethrown so that callers see one exception type for audio that cannot be opened.
        throw TTSPlaybackError(error.what());
    }
    Decoded decoded;
    constexpr int block = 4096;
    std::vector<std::vector<float>> planes(channels, std::vector<float>(block));
    std::vector<float*> pointers;
    for (auto& plane : planes)
        pointers.push_back(plane.data());
    try {
        for (;;) {
            const int frames = reader->read(pointers.data(), block);
            if (frames <= 0)
                break;
            // Resizing may move the storage, so the write position is worked out anew for each
            // block. A full stereo block adds 4096 * 2 * 4 = 32768 bytes, written as left 0, right
            // 0, left 1, right 1.
            const qsizetype start = decoded.pcm.size();
            decoded.pcm.resize(start + qsizetype(frames) * channels * qsizetype(sizeof(float)));
            auto* out = reinterpret_cast<float*>(decoded.pcm.data() + start);
            for (int f = 0; f < frames; ++f)
                for (int c = 0; c < channels; ++c)
                    *out++ = planes[c][f];
        }
    } catch (const std::exception& error) {
        // With nothing decoded there is nothing to play, so it throws. Otherwise the samples so
        // far are kept and the error is reported after they have played.
        if (decoded.pcm.isEmpty())
            throw TTSPlaybackError(error.what());
        decoded.error = QString::fromUtf8(error.what());
    }
    if (decoded.pcm.isEmpty())
        throw TTSPlaybackError("the audio holds no samples");
    return decoded;
}

class SinkPlayback final : public TTSPlayback {
public:
    SinkPlayback(const QAudioFormat& format, Decoded decoded)
        : m_format(format)
        , m_decodeError(std::move(decoded.error))
    {
        m_buffer.setData(decoded.pcm);
    }

    ~SinkPlayback() override { stop(); }

    void play(Finished finished) override
    {
        m_finished = std::move(finished);
        m_buffer.open(QIODevice::ReadOnly);
        m_sink = std::make_unique<QAudioSink>(QMediaDevices::defaultAudioOutput(), m_format);
        // Connected before start() so that an early state change is not missed. Idle means that
        // the sink has used up the buffer.
        QObject::connect(m_sink.get(), &QAudioSink::stateChanged, m_sink.get(), [this](QAudio::State state) {
            if (state == QAudio::IdleState || (state == QAudio::StoppedState && m_sink->error() != QAudio::NoError))
                finish();
        });
        m_sink->start(&m_buffer);
        // finish() may already have run from the signal; a second call finds m_finished empty and
        // returns.
        if (m_sink->error() != QAudio::NoError)
            finish();
    }

    void stop() override
    {
        // Cleared first, because stopping the sink can emit stateChanged and so lead back into
        // finish().
        m_finished = nullptr;
        if (m_sink)
            m_sink->stop();
    }

private:
    void finish()
    {
        // Taking the callback out lets it be reported once, even when the sink's stop() below
        // re-enters this method.
        Finished finished = std::exchange(m_finished, nullptr);
        if (!finished)
            return;
        std::optional<QString> error = m_decodeError;
        // An underrun is expected when the data runs out, so it does not count as failure. Another
        // device error replaces the decode error.
        if (m_sink->error() != QAudio::NoError && m_sink->error() != QAudio::UnderrunError)
            error = QStringLiteral("audio output error %1").arg(int(m_sink->error()));
        m_sink->stop();
        // Reported from the event loop, never from inside the sink's own signal.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [finished, error] { finished(error); }, Qt::QueuedConnection);
    }

    QAudioFormat m_format;
    std::optional<QString> m_decodeError;
    QBuffer m_buffer;
    std::unique_ptr<QAudioSink> m_sink;
    Finished m_finished;
};

} // namespace

std::unique_ptr<TTSPlayback> TTSPlayback::decode(const QByteArray& audio)
{
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    QAudioFormat format = device.preferredFormat();
    // Fallbacks for a device that reports no usable format; the decoder needs a positive rate and
    // channel count.
    if (format.sampleRate() <= 0)
        format.setSampleRate(48000);
    if (format.channelCount() <= 0)
        format.setChannelCount(2);
    // The decoder writes floats, so the sample type is fixed whatever the device prefers.
    format.setSampleFormat(QAudioFormat::Float);
    Decoded decoded = decodeToFloats(audio, format.sampleRate(), format.channelCount());
    return std::make_unique<SinkPlayback>(format, std::move(decoded));
}

} // namespace corvane
