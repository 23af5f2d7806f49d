#include "core/util/SpeechAudioExporter.h"

#include "core/media/AacFileWriter.h"
#include "core/media/AudioDecoder.h"
#include "core/media/AudioResampler.h"
#include "core/telemetry/Log.h"

#include <QFileInfo>
#include <QPromise>
#include <QThread>
#include <QThreadPool>

#include <qcoro/qcorofuture.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>
#include <memory>

namespace corvane {

namespace {

QThreadPool& exportPool()
{
    // One thread per running export; idle ones go away after a while.
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(std::max(QThread::idealThreadCount(), 4));
        return true;
    }();
    Q_UNUSED(configured);
    return pool;
}

} // namespace

void SpeechAudioExporter::exportFileBlocking(const QString& source, const QString& destination)
{
    // The source is opened first: a file without audio never touches the
    // destination.
    std::unique_ptr<AudioDecoder> input = AudioDecoder::open(source);
    AacFileWriter writer(
        destination, { AacFileWriter::Container::m4a, int(Format::sampleRate), Format::channelCount, Format::bitRate });
    AudioResampler resampler(int(Format::sampleRate), Format::channelCount);
    while (const AVFrame* frame = input->next()) {
        resampler.convert(frame, writer.fifo());
        writer.encodeWaiting();
    }
    resampler.convert(nullptr, writer.fifo());
    writer.finish();
    qCInfo(Log::audio(), "SpeechAudioExporter: wrote 16kHz mono 32kbps M4A → %s",
        qUtf8Printable(QFileInfo(destination).fileName()));
}

QCoro::Task<void> SpeechAudioExporter::exportFile(QString source, QString destination)
{
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    exportPool().start([promise, source, destination] {
        try {
            exportFileBlocking(source, destination);
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    co_await future;
}

bool RecordedAudioReadiness::isReady(const QString& path)
{
    try {
        std::unique_ptr<AudioDecoder> input = AudioDecoder::open(path);
        while (const AVFrame* frame = input->next()) {
            if (frame->nb_samples > 0)
                return true;
        }
    } catch (const std::exception&) {
        // Not readable yet is the answer, not a failure.
    }
    return false;
}

} // namespace corvane
