/*
 * Samples a recording's video at a fixed frame rate and writes it as an animated GIF. The blocking
 * export checks its input, applies the plan if there is one, and decodes the first picture before
 * it creates the output file. It then walks the GIF's frames in order, writing the newest sample
 * due or an unchanged frame, with delays taken from GIFFrameTiming. The coroutine runs that export
 * on the thread pool.
 */
#include "app/screen-recording/ScreenRecordingGIFExport.h"

#include "app/screen-recording/GIFWriter.h"
#include "app/screen-recording/ScreenRecordingGIFComposition.h"
#include "app/screen-recording/ScreenRecordingGIFExportError.h"
#include "app/screen-recording/ScreenRecordingVideoReader.h"
#include "core/async/CancellationError.h"

#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <cmath>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

using Case = ScreenRecordingGIFExportError::Case;

[[noreturn]] void fail(Case value) { throw ScreenRecordingGIFExportError(value); }

// lstat does not follow symbolic links, so a dangling link counts as occupied too. A failed lstat
// gives false.
bool somethingAt(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// A picture of the GIF's size for one video frame.
struct FramePicture {
    QImage image;
    QByteArray pixels;
};

FramePicture renderPicture(ScreenRecordingVideoReader& reader, const AVFrame& frame, ScreenRecordingGIFSize size)
{
    const QSize upright = reader.uprightSize();
    if (upright.width() <= 0 || upright.height() <= 0)
        fail(Case::decodingFailed);
    if (upright.width() > 65535 || upright.height() > 65535)
        fail(Case::encodingFailed);
    QSize target = upright;
    if (size == ScreenRecordingGIFSize::half)
        target = QSize(std::max(1, upright.width() / 2), std::max(1, upright.height() / 2));
    QImage image = reader.render(frame, target);
    if (image.isNull() || image.size() != target)
        fail(Case::decodingFailed);
    image = image.convertToFormat(QImage::Format_RGBA8888);
    // The size is computed as qsizetype because 65535 * 65535 * 4 overflows an int. Scan lines may
    // carry padding, so the rows are copied one by one into a buffer without gaps; the loop fills
    // the bytes left uninitialized.
    QByteArray pixels(qsizetype(target.width()) * target.height() * 4, Qt::Uninitialized);
    for (int y = 0; y < target.height(); ++y)
        std::memcpy(pixels.data() + qsizetype(y) * target.width() * 4, image.constScanLine(y), size_t(target.width()) * 4);
    return {std::move(image), std::move(pixels)};
}

} // namespace

std::optional<GIFFrameTiming> GIFFrameTiming::make(double duration, int framesPerSecond)
{
    if (!std::isfinite(duration) || !(duration > 0) || framesPerSecond < 1)
        return std::nullopt;
    // The small subtraction keeps a product that lands a hair above a whole number from adding a
    // frame: 1 second at 30 FPS gives 30 frames, 1.01 seconds gives 31.
    const double raw = std::ceil(duration * framesPerSecond - 0.000001);
    const double total = std::round(duration * 100);
    constexpr double limit = 9.2233720368547758e18; // 2^63
    if (!std::isfinite(raw) || !std::isfinite(total) || raw >= limit || total >= limit)
        return std::nullopt;
    GIFFrameTiming timing;
    timing.totalDelay = std::max<std::int64_t>(1, std::int64_t(total));
    // The count is capped at the total so that a frame can last at least one hundredth: 0.1
    // seconds at 200 FPS would be 20 frames but gets 10.
    timing.count = raw < 1 ? 1 : std::min(std::int64_t(raw), timing.totalDelay);
    timing.duration = duration;
    timing.framesPerSecond = framesPerSecond;
    return timing;
}

// Expects the frames in order from 0, with the end returned for the one before. Ends are rounded
// rather than delays, so errors do not add up: 1 second at 30 FPS ends its first frames at 3, 7
// and 10, giving delays of 3, 4 and 3.
std::int64_t GIFFrameTiming::endOf(std::int64_t frame, std::int64_t previousEnd) const
{
    if (frame == count - 1)
        return totalDelay;
    const double grid = std::round(std::min(double(frame + 1) / framesPerSecond, duration) * 100);
    // The lower bound gives this frame at least one hundredth; the upper bound reserves one for
    // each frame still to come. Both can hold because count is at most totalDelay.
    return std::min(totalDelay - (count - 1 - frame), std::max(previousEnd + 1, std::int64_t(grid)));
}

std::vector<int> GIFFrameTiming::delays() const
{
    std::vector<int> result;
    std::int64_t previous = 0;
    for (std::int64_t w = 0; w < count; ++w) {
        const std::int64_t end = endOf(w, previous);
        result.push_back(int(end - previous));
        previous = end;
    }
    return result;
}

QUrl writeScreenRecordingGIFNow(const QUrl& source, const QUrl& destination, int framesPerSecond,
    ScreenRecordingGIFSize size, const std::optional<ScreenRecordingEditPlan>& plan, const CancellationToken& token)
{
    token.throwIfCancelled();
    if (framesPerSecond < 1 || framesPerSecond > 60)
        fail(Case::invalidFrameRate);
    if (!source.isLocalFile() || !destination.isLocalFile())
        fail(Case::invalidInput);
    const QFileInfo sourceInfo(source.toLocalFile());
    if (!sourceInfo.isFile() || sourceInfo.size() < 1)
        fail(Case::invalidInput);
    const QString path = destination.toLocalFile();
    if (somethingAt(path))
        fail(Case::outputExists);

    std::unique_ptr<ScreenRecordingVideoReader> reader;
    std::optional<ScreenRecordingEditedComposition> composition;
    double duration = 0;
    try {
        reader = std::make_unique<ScreenRecordingVideoReader>(sourceInfo.filePath());
        duration = reader->duration();
        if (plan) {
            composition = ScreenRecordingEditedComposition::make(
                reader->trackStart(), reader->trackEnd(), *plan, reader->duration(), token);
            duration = composition->duration;
        }
    } catch (const CancellationError&) {
        throw;
    } catch (const ScreenRecordingGIFExportError&) {
        throw;
    } catch (const std::exception&) {
        token.throwIfCancelled();
        fail(Case::invalidInput);
    }
    token.throwIfCancelled();
    const auto timing = GIFFrameTiming::make(duration, framesPerSecond);
    if (!timing)
        fail(Case::invalidInput);

    ScreenRecordingGIFFrameSource frames(*reader, std::move(composition), token);
    const auto nextSample = [&]() -> std::optional<ScreenRecordingVideoReader::Sample> {
        try {
            return frames.next();
        } catch (const ScreenRecordingVideoReader::DecodeError&) {
            fail(Case::decodingFailed);
        }
    };
    // The first sample is rendered ahead of the loop because its size fixes the canvas that the
    // header needs. A recording that cannot be decoded at all therefore fails before a file
    // exists.
    auto first = nextSample();
    if (!first)
        fail(Case::decodingFailed);
    FramePicture firstPicture = renderPicture(*reader, *first->frame, size);
    first.reset();
    GIFCanvas canvas {firstPicture.image.width(), firstPicture.image.height(), {}};
    auto lookAhead = nextSample();

    // NewOnly refuses an existing path, which covers a file that appeared since the check above.
    // The open stands before the try because the handlers there delete the path, which must then
    // be a file created here.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        fail(somethingAt(path) ? Case::outputExists : Case::encodingFailed);
    try {
        const auto write = [&](const QByteArray& bytes) {
            if (file.write(bytes) != bytes.size())
                fail(Case::encodingFailed);
        };
        write(gifHeader(canvas.width, canvas.height));
        std::int64_t previousEnd = 0;
        for (std::int64_t w = 0; w < timing->count; ++w) {
            token.throwIfCancelled();
            std::optional<ScreenRecordingVideoReader::Sample> candidate;
            const double frameTime = double(w) / framesPerSecond + 0.000001;
            // Takes the newest sample due by this frame's time and drops earlier ones unrendered.
            // A 60 FPS recording at 30 FPS skips one sample between frames; a 10 FPS one leaves
            // two of three frames without a candidate.
            while (lookAhead) {
                if (!std::isfinite(lookAhead->time))
                    fail(Case::decodingFailed);
                if (lookAhead->time > frameTime)
                    break;
                candidate = std::move(lookAhead);
                lookAhead = nextSample();
                token.throwIfCancelled();
            }
            std::optional<FramePicture> picture;
            // Without a new sample the previous picture stays. Frame 0 has none before it, so it
            // takes the first picture, even if that sample's time is later than 0.
            if (candidate)
                picture = renderPicture(*reader, *candidate->frame, size);
            else if (w == 0)
                picture = std::move(firstPicture);
            candidate.reset();

            const std::int64_t end = timing->endOf(w, previousEnd);
            const EncodedGIFFrame frame
                = picture ? encodeGIFFrame(picture->image, picture->pixels, canvas) : gifUnchangedFrame();
            picture.reset();
            token.throwIfCancelled();
            write(frame.serialized(int(end - previousEnd)));
            previousEnd = end;
        }
        token.throwIfCancelled();
        write(QByteArray(1, char(0x3B)));
        // flush hands Qt's buffer to the system before fsync forces it to disk, so a write error
        // can show up here while the file can still be removed.
        if (!file.flush() || ::fsync(file.handle()) != 0)
            fail(Case::encodingFailed);
        file.close();
        if (file.error() != QFileDevice::NoError)
            fail(Case::encodingFailed);
    } catch (const CancellationError&) {
        file.close();
        QFile::remove(path);
        throw;
    } catch (const ScreenRecordingGIFExportError&) {
        file.close();
        QFile::remove(path);
        throw;
    } catch (...) {
        file.close();
        QFile::remove(path);
        fail(Case::encodingFailed);
    }
    return destination;
}

// The parameters are taken by value because the coroutine can outlive the caller's arguments.
QCoro::Task<QUrl> writeScreenRecordingGIF(QUrl source, QUrl destination, int framesPerSecond,
    ScreenRecordingGIFSize size, std::optional<ScreenRecordingEditPlan> plan, CancellationToken token)
{
    token.throwIfCancelled();
    struct Outcome {
        QUrl url;
        std::exception_ptr error;
    };
    // The pool would wrap our errors in its own type; carry them as they are.
    auto work = QtConcurrent::run([=]() -> Outcome {
        try {
            return {writeScreenRecordingGIFNow(source, destination, framesPerSecond, size, plan, token), nullptr};
        } catch (...) {
            return {QUrl(), std::current_exception()};
        }
    });
    const Outcome outcome = co_await work;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return outcome.url;
}

} // namespace corvane
