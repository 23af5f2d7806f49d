#include "app/audio/MicrophoneAudioFile.h"

#include "core/media/MediaError.h"

namespace corvane {

MicrophoneAudioFile::MicrophoneAudioFile(const QString& path, const AudioStreamFormat& input)
    : m_format { input.sampleRate, input.channelCount <= 2 ? input.channelCount : 1 }
{
    // No bit rate of our own: the encoder's choice for the input's rate.
    m_writer = std::make_unique<AacFileWriter>(path,
        AacFileWriter::Settings {
            AacFileWriter::Container::growingM4a, int(m_format.sampleRate), m_format.channelCount, 0 });
}

void MicrophoneAudioFile::write(const AudioPCMBuffer& buffer)
{
    const std::lock_guard lock(m_mutex);
    if (!m_writer)
        return;
    if (buffer.channelCount() != m_format.channelCount)
        throw MediaError::writerFailed(QStringLiteral("buffer has %1 channels, the file %2")
                                           .arg(buffer.channelCount())
                                           .arg(m_format.channelCount));
    m_writer->write(buffer.channels(), buffer.frameLength());
}

void MicrophoneAudioFile::finish()
{
    const std::lock_guard lock(m_mutex);
    if (!m_writer)
        return;
    // The writer goes whatever happens: a late buffer must find no file.
    const std::unique_ptr<AacFileWriter> writer = std::move(m_writer);
    writer->finish();
}

} // namespace corvane
