/*
 * Turns an audio file into a list of peak levels scaled to the loudest one and keeps it as JSON in
 * a file beside the audio. load asks cached first, which accepts a record only while its stored
 * modification time equals the file's. Otherwise render decodes the file on a worker thread, and
 * the resumed coroutine writes the new record. Failing to write or remove a cache file is only
 * logged.
 */
#include "app/recording/WaveformRenderer.h"

#include "app/diagnostics/AppLogs.h"
#include "core/media/AudioFileDuration.h"
#include "core/media/AudioFileReader.h"
#include "core/media/MediaError.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

#include <qcorofuture.h>

#include <algorithm>
#include <cmath>
#include <variant>
#include <vector>

namespace corvane {

namespace {

// Seconds since 2001-01-01, the store's date encoding.
const QDateTime& referenceDate()
{
    static const QDateTime epoch(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return epoch;
}

// An unreadable time becomes the present moment, so a stamp cached earlier does not match and the
// file is rendered again.
QDateTime modificationTime(const QString& path)
{
    const QDateTime time = QFileInfo(path).lastModified();
    return time.isValid() ? time : QDateTime::currentDateTimeUtc();
}

} // namespace

// m_what keeps the UTF-8 bytes alive for the pointer that what() hands out. It is built from
// m_message, since the parameter has been moved from by then, so m_message must stay declared
// before it.
WaveformRenderer::RenderError::RenderError(Case c, QString message)
    : m_case(c)
    , m_message(std::move(message))
    , m_what(m_message.toUtf8())
{
}

QByteArray WaveformData::toJson() const
{
    QJsonArray levels;
    for (float level : buckets)
        levels.append(double(level));
    QJsonObject object;
    object.insert(QStringLiteral("samplesPerBucket"), samplesPerBucket);
    object.insert(QStringLiteral("buckets"), levels);
    // Whole milliseconds become fractional seconds: 1500 ms after the reference date is stored as
    // 1.5.
    object.insert(QStringLiteral("sourceMtime"), double(referenceDate().msecsTo(sourceMtime)) / 1000.0);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<WaveformData> WaveformData::fromJson(const QByteArray& json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue spb = object.value(QStringLiteral("samplesPerBucket"));
    const QJsonValue levels = object.value(QStringLiteral("buckets"));
    const QJsonValue mtime = object.value(QStringLiteral("sourceMtime"));
    // A missing key reads as an undefined value and fails these type checks too.
    if (!spb.isDouble() || !levels.isArray() || !mtime.isDouble())
        return std::nullopt;
    WaveformData data;
    data.samplesPerBucket = qint64(spb.toDouble());
    for (const QJsonValue& level : levels.toArray()) {
        if (!level.isDouble())
            return std::nullopt;
        data.buckets.append(float(level.toDouble()));
    }
    // Rounding undoes the division in toJson. Plain truncation could lose a millisecond to
    // floating-point error, and cached would then reject a valid record.
    data.sourceMtime = referenceDate().addMSecs(qint64(std::llround(mtime.toDouble() * 1000.0)));
    return data;
}

QString WaveformRenderer::cachePath(const QString& audioPath) { return audioPath + QStringLiteral(".waveform.bin"); }

std::optional<WaveformData> WaveformRenderer::cached(const QString& audioPath)
{
    QFile file(cachePath(audioPath));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::optional<WaveformData> data = WaveformData::fromJson(file.readAll());
    if (!data)
        return std::nullopt;
    // The absolute gap makes an older file time count as a change just like a newer one.
    const qint64 gap = std::abs(data->sourceMtime.msecsTo(modificationTime(audioPath)));
    if (gap >= 1) // stamps agree to the millisecond
        return std::nullopt;
    return data;
}

WaveformData WaveformRenderer::render(const QString& audioPath, int bucketCount)
{
    const std::optional<AudioFileDuration> length = AudioFileDuration::of(audioPath);
    if (!length || length->sampleRate <= 0)
        throw RenderError(RenderError::Case::noAudioTrack, QStringLiteral("The file has no audio track."));
    WaveformData data;
    // Taken before decoding, so if the file changes meanwhile the stamp no longer matches and the
    // next load renders again.
    data.sourceMtime = modificationTime(audioPath);
    // The division rounds down, so there can be more buckets than asked for: 1000 frames in 300
    // buckets gives 3 samples each, hence 333 full buckets and one partial. Both lower bounds
    // matter: a count of zero or less is taken as 1, and a bucket size of 0 would never equal
    // inBucket below.
    data.samplesPerBucket = std::max<qint64>(length->frames / std::max(bucketCount, 1), 1);
    try {
        AudioFileReader reader(audioPath, int(length->sampleRate), 1);
        std::vector<float> block(1 << 16);
        float* planes[] = { block.data() };
        // The running peak and count live outside the read loop, so a bucket can continue from one
        // block into the next.
        float peak = 0;
        qint64 inBucket = 0;
        for (;;) {
            const int n = reader.read(planes, int(block.size()));
            if (n <= 0)
                break;
            for (int i = 0; i < n; ++i) {
                peak = std::max(peak, std::fabs(block[size_t(i)]));
                if (++inBucket == data.samplesPerBucket) {
                    data.buckets.append(peak);
                    peak = 0;
                    inBucket = 0;
                }
            }
        }
        // The samples left after the last full bucket still get a level of their own.
        if (inBucket > 0)
            data.buckets.append(peak);
    } catch (const MediaError& error) {
        if (error.kind() == MediaError::Case::noAudioTrack)
            throw RenderError(RenderError::Case::noAudioTrack, error.description());
        throw RenderError(RenderError::Case::readerFailed, error.description());
    }
    const float loudest = data.buckets.isEmpty() ? 0 : *std::max_element(data.buckets.begin(), data.buckets.end());
    // Peaks 0.1 and 0.5 become 0.2 and 1. Silence and an empty list stay as they are, which avoids
    // dividing by zero.
    if (loudest > 0)
        for (float& level : data.buckets)
            level /= loudest;
    return data;
}

// The path is taken by value because the coroutine still uses it after the suspension, when a
// caller's string may be gone.
QCoro::Task<WaveformData> WaveformRenderer::load(QString audioPath, int bucketCount)
{
    if (std::optional<WaveformData> hit = cached(audioPath))
        co_return std::move(*hit);
    // The error travels back as a value: a thrown one would lose its text
    // on the way out of the worker.
    using Outcome = std::variant<WaveformData, RenderError>;
    auto rendering = QtConcurrent::run([audioPath, bucketCount]() -> Outcome {
        try {
            return render(audioPath, bucketCount);
        } catch (const RenderError& error) {
            return error;
        }
    });
    Outcome outcome = co_await rendering;
    if (const RenderError* error = std::get_if<RenderError>(&outcome))
        throw *error;
    WaveformData data = std::move(std::get<WaveformData>(outcome));
    // QSaveFile replaces the old cache only on commit, so a failed write leaves no half-written
    // record. The waveform is returned either way.
    QSaveFile file(cachePath(audioPath));
    if (!file.open(QIODevice::WriteOnly) || file.write(data.toJson()) < 0 || !file.commit())
        qCWarning(AppLogs::audio, "Could not write the waveform cache of %s", qPrintable(audioPath));
    co_return data;
}

void WaveformRenderer::invalidateCache(const QString& audioPath)
{
    const QString path = cachePath(audioPath);
    if (QFile::exists(path) && !QFile::remove(path))
        qCWarning(AppLogs::audio, "Could not remove the waveform cache %s", qPrintable(path));
}

} // namespace corvane
