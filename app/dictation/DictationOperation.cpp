/*
 * Keeps the log record of a dictation and measures the length of its audio. Stages add their
 * fields to the operation, and markFinished merges them into one set of properties and closes it.
 * The duration helpers turn a file into seconds, or into an empty value when the numbers make no
 * sense, and format the result for the log.
 */
#include "app/dictation/DictationOperation.h"

#include "app/dictation/InsertionResult.h"
#include "core/media/AudioFileDuration.h"
#include "core/util/UuidString.h"

#include <QFileInfo>
#include <QUrl>

#include <qcoro/qcorofuture.h>

#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace corvane {

DictationOperation::DictationOperation()
    : id(uuidString(QUuid::createUuid()))
{
}

void mergeProperties(RemoteLogger::Metadata& into, const RemoteLogger::Metadata& extra)
{
    for (auto it = extra.begin(); it != extra.end(); ++it)
        into.insert(it.key(), it.value());
}

// The first call wins: a later one returns nothing, whatever its outcome, so a caller that logs
// only a returned value reports the finish once.
std::optional<DictationOperation::Properties> DictationOperation::markFinished(const QString& outcome)
{
    if (finished)
        return std::nullopt;
    // Set before the properties are built; from here on recordInsertion changes nothing and an
    // insertion claim is refused.
    finished = true;
    Properties properties {
        { QStringLiteral("operation_id"), id },
        { QStringLiteral("route"), route },
        { QStringLiteral("outcome"), outcome },
    };
    // The merge order matters, because later fields replace earlier ones with the same key:
    // insertion first, then delivery, then hints.
    mergeProperties(properties, insertionMetadata);
    // Only the exact outcome "success" counts as delivered; any other string selects notDelivered.
    mergeProperties(properties,
        delivery.telemetry(outcome == QLatin1String("success") ? DictationEnhancementDelivery::Mode::delivered
                                                               : DictationEnhancementDelivery::Mode::notDelivered));
    if (recognitionHints)
        mergeProperties(properties, *recognitionHints);
    return properties;
}

void DictationOperation::recordInsertion(const InsertionResult& result)
{
    if (finished)
        return;
    insertionMetadata = result.telemetry();
    // Added after the assignment above, which replaces the whole map and would wipe it.
    insertionMetadata.insert(QStringLiteral("transcription_outcome"), QStringLiteral("success"));
}

void logOperationEvent(RemoteLogger& logger, const DictationOperation* operation, const QString& message,
    RemoteLogger::Level level, RemoteLogger::Category category, RemoteLogger::Metadata properties)
{
    if (operation) {
        // Hints go in first, so the identifier and route written next win if a key is shared.
        if (operation->recognitionHints)
            mergeProperties(properties, *operation->recognitionHints);
        properties.insert(QStringLiteral("operation_id"), operation->id);
        properties.insert(QStringLiteral("route"), operation->route);
    }
    logger.log(message, level, category, properties);
}

DictationAudioDuration DictationAudioDuration::measureBlocking(const QString& path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return {};
    const std::optional<AudioFileDuration> read = AudioFileDuration::of(path);
    // Rules out a division by zero and a NaN or infinite rate before the length is computed.
    if (!read || read->frames < 1 || !std::isfinite(read->sampleRate) || read->sampleRate <= 0)
        return {};
    // The frame count is converted first, so fractions survive: 24000 frames at 16000 per second
    // give 1.5.
    const double seconds = double(read->frames) / read->sampleRate;
    // The upper bound lies just below the largest qint64, about 9.22e18, so wholeSeconds can
    // convert a measured length without overflow.
    if (!std::isfinite(seconds) || seconds <= 0 || seconds >= 9.2e18)
        return {};
    return { seconds };
}

QCoro::Task<DictationAudioDuration> DictationAudioDuration::measure(QString path)
{
    // The path is captured by value because the worker thread may use it independently of this
    // coroutine's frame.
    QFuture<DictationAudioDuration> reading = QtConcurrent::run([path] { return measureBlocking(path); });
    co_return co_await reading;
}

RemoteLogger::Metadata DictationAudioDuration::telemetry(std::optional<double> seconds)
{
    if (!seconds) {
        return {
            { QStringLiteral("audio_duration"), QStringLiteral("n/a") },
            { QStringLiteral("audio_duration_known"), QStringLiteral("false") },
            { QStringLiteral("audio_duration_source"), QStringLiteral("unknown") },
        };
    }
    // One decimal is kept: 12.34 seconds is logged as "12.3".
    return {
        { QStringLiteral("audio_duration"), QString::number(*seconds, 'f', 1) },
        { QStringLiteral("audio_duration_known"), QStringLiteral("true") },
        { QStringLiteral("audio_duration_source"), QStringLiteral("file_frames") },
    };
}

RemoteLogger::Metadata DictationAudioDuration::providerTelemetry(
    std::optional<double> providerSeconds, std::optional<double> measuredSeconds)
{
    // A provider length that is absent, NaN, infinite, zero or negative counts as unknown, and
    // then only the flag is reported.
    const bool known = providerSeconds && std::isfinite(*providerSeconds) && *providerSeconds > 0;
    RemoteLogger::Metadata fields { { QStringLiteral("provider_audio_duration_known"),
        known ? QStringLiteral("true") : QStringLiteral("false") } };
    if (!known)
        return fields;
    fields.insert(QStringLiteral("provider_audio_duration"), QString::number(*providerSeconds, 'f', 3));
    if (measuredSeconds) {
        // Positive when the provider counted more than the file holds: 12.5 against a measured
        // 12.25 gives "0.250".
        fields.insert(QStringLiteral("provider_audio_duration_delta_seconds"),
            QString::number(*providerSeconds - *measuredSeconds, 'f', 3));
    }
    return fields;
}

std::optional<qint64> DictationAudioDuration::wholeSeconds(std::optional<double> seconds)
{
    if (!seconds)
        return std::nullopt;
    // Drops the fraction instead of rounding, so 59.9 becomes 59. The value must be finite and
    // within qint64's range, as nothing is checked here.
    return qint64(std::trunc(*seconds));
}

} // namespace corvane
