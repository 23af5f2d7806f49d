/*
 * Picks sixteen moments along a recording and turns each into a small picture. loadFrames() opens
 * one reader on a private thread pool, then for each planned frame runs decodeAt() there, waits
 * for it, and hands the result to the handler before starting the next. That waiting is what keeps
 * two threads off the reader. Unless cancelled, a recording that cannot be opened still delivers
 * its planned frames, without pictures.
 */
#include "app/screen-recording/ScreenRecordingTimelineImageDecoder.h"

#include "app/screen-recording/ScreenRecordingPictureRelease.h"
#include "app/screen-recording/ScreenRecordingVideoReader.h"
#include "core/async/CancellationError.h"

#include <QLoggingCategory>
#include <QScopeGuard>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <cmath>

namespace corvane {

Q_LOGGING_CATEGORY(lcTimelineImages, "screenRecording.TimelineImages")

namespace {

// The picture nearest `time` within the tolerance, fitted into the strip's box.
std::optional<QImage> decodeAt(
    ScreenRecordingVideoReader& reader, double time, double tolerance, const CancellationToken& token)
{
    // Decoding has to start at a key frame, so this begins at or before the window's start, or at
    // the beginning of the file if that seek fails.
    if (!reader.seek(std::max(0.0, time - tolerance)) && !reader.seek(0))
        return std::nullopt;
    reader.skipNonReferenceFramesBefore(time - tolerance);
    std::optional<ScreenRecordingVideoReader::Sample> best;
    while (auto sample = reader.next(&token)) {
        if (!std::isfinite(sample->time))
            continue;
        if (sample->time > time + tolerance)
            break;
        // The latest frame before the window is kept as a fallback, and the first one inside it
        // ends the search. With time 10 and tolerance 0.25, frames at 9.5 and 9.8 give 9.8; frames
        // at 9.5 and 10.4 give 9.5.
        best = std::move(sample);
        if (best->time >= time - tolerance)
            break;
    }
    // The loop can end before the reader lifts the skip itself, and the same reader serves the
    // next thumbnail.
    reader.skipNonReferenceFramesBefore(std::nullopt);
    if (!best)
        return std::nullopt;
    // A 1920x1080 recording becomes 192x108, a 1080x1920 one 72x128. The one-pixel minimum below
    // keeps a very long shape from rounding to an empty size, which render() refuses.
    const QSize fitted = reader.uprightSize().scaled(
        ScreenRecordingTimelineImageDecoder::maximumWidth, ScreenRecordingTimelineImageDecoder::maximumHeight,
        Qt::KeepAspectRatio);
    const QImage image = reader.render(*best->frame, fitted.expandedTo(QSize(1, 1)));
    if (image.isNull())
        return std::nullopt;
    return image;
}

// Thumbnails are background work: their own threads at low priority, so
// playback and the interface keep theirs.
QThreadPool* thumbnailPool()
{
    static QThreadPool pool;
    static const bool ready = [] {
        pool.setMaxThreadCount(2);
        pool.setThreadPriority(QThread::LowPriority);
        return true;
    }();
    Q_UNUSED(ready);
    return &pool;
}

} // namespace

void ScreenRecordingTimelineImageDecoder::prepareWorkers()
{
    ScreenRecordingPictureRelease::startThreads(*thumbnailPool(), thumbnailPool()->maxThreadCount());
}

QList<ScreenRecordingTimelineFrame> ScreenRecordingTimelineImageDecoder::plannedFrames(double duration)
{
    QList<ScreenRecordingTimelineFrame> frames;
    if (!std::isfinite(duration) || !(duration > 0))
        return frames;
    // A 32 second recording gives 1, 3, 5 and so on up to 31.
    for (int i = 0; i < frameCount; ++i)
        frames.append({i, (i + 0.5) * duration * 0.0625, std::nullopt});
    return frames;
}

double ScreenRecordingTimelineImageDecoder::tolerance(double duration)
{
    // 8 seconds give 0.125; from 16 seconds on the cap of 0.25 holds. A window spans at most half
    // the spacing of the frames, so neighbours do not overlap.
    return std::min(duration * 0.015625, 0.25);
}

QCoro::Task<void> ScreenRecordingTimelineImageDecoder::loadFrames(
    QUrl url, double duration, FrameHandler onFrame, CancellationToken token)
{
    if (token.isCancelled())
        co_return;
    const QList<ScreenRecordingTimelineFrame> frames = plannedFrames(duration);
    if (frames.isEmpty())
        co_return;
    const double near = tolerance(duration);

    // One reader for the whole load, used by one worker call at a time, and
    // closed on a worker whichever way the load ends: closing joins the
    // decoder's threads and frees its pictures, a millisecond or more at 1080p.
    auto reader = std::make_shared<std::unique_ptr<ScreenRecordingVideoReader>>();
    const auto close = qScopeGuard([&reader] { ScreenRecordingPictureRelease::later(std::move(reader)); });
    auto opened = QtConcurrent::run(thumbnailPool(), [reader, path = url.toLocalFile()] {
        try {
            *reader = std::make_unique<ScreenRecordingVideoReader>(path);
        } catch (const std::exception& error) {
            qCInfo(lcTimelineImages) << "Recording cannot be read for thumbnails:" << error.what();
        }
    });
    co_await opened;

    for (const ScreenRecordingTimelineFrame& frame : frames) {
        if (token.isCancelled())
            co_return;
        std::optional<QImage> image;
        if (*reader) {
            auto decoding = QtConcurrent::run(thumbnailPool(), [reader, time = frame.time, near, token]() -> std::optional<QImage> {
                try {
                    return decodeAt(**reader, time, near, token);
                } catch (const CancellationError&) {
                    // A cancel ends as an empty result instead of an exception; the check after
                    // the wait then stops the delivery.
                    return std::nullopt;
                } catch (const std::exception& error) {
                    qCInfo(lcTimelineImages) << "Thumbnail not decoded:" << error.what();
                    return std::nullopt;
                }
            });
            image = co_await decoding;
        }
        if (token.isCancelled())
            co_return;
        onFrame(frame.id, frame.time, std::move(image));
    }
}

} // namespace corvane
