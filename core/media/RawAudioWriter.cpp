/*
 * Re-encodes one audio file to AAC in a single streaming pass and words the errors of that work.
 * Control runs from decoder through resampler into the writer's FIFO, from which the encoder is
 * fed, so the steps depend on order: the first frame is decoded before the writer exists, and the
 * resampler is flushed before the writer finishes. Writer failures leave as `RawAudioWriterError`,
 * while reader failures stay `MediaError`.
 */
#include "core/media/RawAudioWriter.h"

#include "core/media/AacFileWriter.h"
#include "core/media/AudioDecoder.h"
#include "core/media/AudioFileDuration.h"
#include "core/media/AudioResampler.h"
#include "core/media/FFmpeg.h"
#include "core/media/MediaError.h"
#include "core/telemetry/Log.h"
#include "core/util/Localized.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <optional>

namespace corvane {

RawAudioWriterError::RawAudioWriterError(Case c, int status, QString message)
    : m_case(c)
    , m_status(status)
    , m_message(std::move(message))
{
    m_what = description().toUtf8();
}

QString RawAudioWriterError::description() const
{
    switch (m_case) {
    case Case::failedToCreate:
        return localizedFormat("Failed to create audio file: %@", { QString::number(m_status) });
    case Case::failedToSetClientFormat:
        return localizedFormat("Failed to set client format: %@", { QString::number(m_status) });
    case Case::exportFailed:
        return localizedFormat("Export failed: %@", { m_message });
    }
    return {};
}

// The fraction is cut off before the comparison. 22050 gives 44100, 48000 stays 48000, and 0, used
// when no rate is known, also gives 44100.
int RawAudioWriter::m4aFileRate(double sampleRate) { return std::max(int(sampleRate), 44100); }

QString RawAudioWriter::convertToM4A(
    const QString& source, const QString& destination, bool deleteSource, quint32 bitRate, quint32 channelCount)
{
    // This runs before the source is opened, so `source` and `destination` must name different
    // files, and an unreadable source still costs the old destination.
    QFile::remove(destination);
    std::unique_ptr<AudioDecoder> input = AudioDecoder::open(source);
    // The length serves the log line and the fallback rate below; conversion goes on without it.
    const std::optional<AudioFileDuration> length = AudioFileDuration::of(source);
    // Pulled ahead of the loop because the writer needs the real sample rate at construction. The
    // loop starts from this same frame, so no audio is skipped.
    const AVFrame* first = input->next();
    const int sourceRate = first ? first->sample_rate : length ? int(length->sampleRate) : 0;
    // With no decoded frame the requested count stands in for the source's, which also keeps the
    // fold-down note out of the log.
    const int sourceChannels = first ? first->ch_layout.nb_channels : int(channelCount);
    qCInfo(Log::audio(), "Converting to M4A: %ss, %ukbps%s",
        qUtf8Printable(QString::number(length ? length->seconds() : 0.0, 'f', 1)), bitRate / 1000,
        int(channelCount) < sourceChannels ? " stereo→mono" : "");
    QElapsedTimer elapsed;
    elapsed.start();

    const int fileRate = m4aFileRate(sourceRate);
    // Optional so that construction can have its own error handling while the writer outlives that
    // `try` block.
    std::optional<AacFileWriter> writer;
    try {
        writer.emplace(destination,
            AacFileWriter::Settings { AacFileWriter::Container::m4a, fileRate, int(channelCount), int(bitRate) });
    } catch (const MediaError& error) {
        // Whatever kind of `MediaError` setup raises is reported as an export failure; its detail
        // text is carried over, its kind is not.
        throw RawAudioWriterError::exportFailed(QStringLiteral("ExtAudioFile create failed: ") + error.detail());
    }
    // One pass: decoded frames are resampled to the file's rate and folded
    // (a plain mean) to its channel count on the way into the encoder.
    AudioResampler resampler(fileRate, int(channelCount));
    try {
        for (const AVFrame* frame = first; frame; frame = input->next()) {
            resampler.convert(frame, writer->fifo());
            // Encoding after each converted frame, rather than once at the end, keeps the decoded
            // audio from piling up in the FIFO.
            writer->encodeWaiting();
        }
        // The null frame marks the end of input. It has to come before `finish()`, so that samples
        // the resampler still holds can reach the encoder.
        resampler.convert(nullptr, writer->fifo());
        writer->finish();
    } catch (const MediaError& error) {
        // Decoding and encoding share this loop, so the kind tells them apart: `readerFailed`
        // passes through untouched, `writerFailed` is converted.
        if (error.kind() != MediaError::Case::writerFailed)
            throw;
        throw RawAudioWriterError::exportFailed(QStringLiteral("ExtAudioFile write failed: ") + error.detail());
    }

    const qint64 bytes = QFileInfo(destination).size();
    qCInfo(Log::audio(), "M4A conversion complete: %ss, %s MB",
        qUtf8Printable(QString::number(double(elapsed.elapsed()) / 1000.0, 'f', 2)),
        qUtf8Printable(QString::number(double(bytes) / 1048576.0, 'f', 1)));
    // Reached only when nothing above threw, so a failed conversion leaves the source in place.
    if (deleteSource)
        QFile::remove(source);
    return destination;
}

} // namespace corvane
