#pragma once

#include "app/dictation/DictationEnhancementDelivery.h"
#include "core/telemetry/RemoteLogger.h"

#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace corvane {

struct InsertionResult;
class LiveDictation;

// The record of one dictation: its identifier travels through every log
// line, later stages add what they learn, and it is finished exactly once
// with an outcome. It is handed to every stage of the dictation explicitly.
// Main thread.
class DictationOperation {
public:
    using Properties = RemoteLogger::Metadata;

    DictationOperation();

    const QString id; // upper-case UUID
    QString route = QStringLiteral("pending");
    QStringList watchdogEpisodes;
    bool finished = false;
    bool recordingStopped = false;
    DictationEnhancementDelivery delivery = DictationEnhancementDelivery::unreported();
    // The recognition hints' log fields, once the cloud route chose them.
    std::optional<Properties> recognitionHints;
    bool insertionClaimed = false;
    bool transcriptionClaimed = false;
    Properties insertionMetadata;
    // The on-device recognition running while the dictation is spoken; the
    // on-device route takes it, and finishing the operation drops it.
    std::shared_ptr<LiveDictation> liveDictation;
    // The recording's file could not keep its audio; the text came from
    // what was heard while it was spoken.
    bool audioNotKept = false;

    // Marks the operation finished and gives its finish properties; nothing
    // when it was finished already.
    std::optional<Properties> markFinished(const QString& outcome);
    // Keeps an insertion's properties until the finish.
    void recordInsertion(const InsertionResult& result);
};

// Merges `extra` into `into`; equal keys take `extra`'s value.
void mergeProperties(RemoteLogger::Metadata& into, const RemoteLogger::Metadata& extra);

// Sends one log line with `operation`'s identifier, route and hint fields
// (replacing given ones); only the given properties without an operation.
void logOperationEvent(RemoteLogger& logger, const DictationOperation* operation, const QString& message,
    RemoteLogger::Level level, RemoteLogger::Category category, RemoteLogger::Metadata properties = {});

// The measured length of a dictation's audio file.
struct DictationAudioDuration {
    std::optional<double> seconds;

    // Reads the file off the main thread; absent when it holds no frames or
    // cannot be read as audio.
    static QCoro::Task<DictationAudioDuration> measure(QString path);
    static DictationAudioDuration measureBlocking(const QString& path);
    // "audio_duration", "audio_duration_known", "audio_duration_source".
    static RemoteLogger::Metadata telemetry(std::optional<double> seconds);
    static RemoteLogger::Metadata providerTelemetry(
        std::optional<double> providerSeconds, std::optional<double> measuredSeconds);
    static std::optional<qint64> wholeSeconds(std::optional<double> seconds);
};

} // namespace corvane
