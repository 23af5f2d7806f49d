#pragma once

#include "core/async/CancellationToken.h"

#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class Clock;
class LocalTranscription;
class ModelContext;

// Which server identifiers an event names a transcription by.
struct TranscriptionLookup {
    QUuid serverTranscriptionId;
    std::optional<QUuid> jobId;
    std::optional<QUuid> noteId;
};

// How a lookup was satisfied; its raw value goes into log lines.
enum class TranscriptionMatch { serverTranscriptionId, jobId, noteId };
QString toRaw(TranscriptionMatch match);

// The stored transcriptions as server events look them up. Main thread.
class TranscriptionRepository {
public:
    // Developer-log entries (source "Repository"); the shared log when empty.
    using DevLog = std::function<void(QString message, bool isError)>;

    explicit TranscriptionRepository(ModelContext& context, DevLog devLog = {});

    ModelContext& context() const { return m_context; }
    std::shared_ptr<LocalTranscription> byServerTranscriptionId(const QUuid& id) const;
    std::shared_ptr<LocalTranscription> byRemoteJobId(const QUuid& id) const;
    // Through the note's recordings: its only transcription, or the one of
    // them the server does not know yet; otherwise none, so that a text never
    // lands on another recording.
    std::shared_ptr<LocalTranscription> byNoteId(const QUuid& noteId) const;
    // Never fails; the outcome goes to the developer log.
    void save(const QString& label);

private:
    ModelContext& m_context;
    DevLog m_devLog;
};

// Finds the transcription an event is about, trying again for a while: the
// event may come before the record is linked to the server.
class TranscriptionFinder {
public:
    struct Found {
        std::shared_ptr<LocalTranscription> transcription;
        TranscriptionMatch match;
    };

    static constexpr int attempts = 3;
    static constexpr qint64 pauseNanoseconds = 500'000'000;

    TranscriptionFinder(TranscriptionRepository& repository, Clock& clock);

    // A cancelled token cuts pauses short; every attempt still runs.
    QCoro::Task<std::optional<Found>> find(TranscriptionLookup lookup, int attemptCount = attempts,
        qint64 pauseNs = pauseNanoseconds, CancellationToken token = {});

private:
    std::optional<Found> attempt(const TranscriptionLookup& lookup) const;

    TranscriptionRepository& m_repository;
    Clock& m_clock;
};

} // namespace corvane
