#pragma once

#include "core/async/CancellationToken.h"
#include "realtime/persistence/RealtimeRecordingPersistence.h"

#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <optional>

namespace corvane {

class ModelContext;

// What the note transcription service asks of live results: the signed-in
// account, storing a live result, recovering a decision an earlier run left,
// and giving an attempt up. Main thread.
class LiveResultPersistence {
public:
    virtual ~LiveResultPersistence() = default;

    // The account of `token`, or of the stored token when none is given.
    virtual std::optional<QUuid> accountID(const std::optional<QString>& token = std::nullopt) = 0;
    // Throws only when the journal fails.
    virtual QCoro::Task<RealtimeRecordingPersistenceOutcome> store(
        QUuid recordingId, RealtimeRecordingLiveResult result, ModelContext* context, CancellationToken token)
        = 0;
    // None: recovery does not apply to the recording. Throws when the
    // journal fails.
    virtual QCoro::Task<std::optional<RealtimeRecordingPersistenceOutcome>> recover(
        QUuid recordingId, ModelContext* context, CancellationToken token)
        = 0;
    virtual QCoro::Task<> cancelAttempt(RealtimeAttemptKey key) = 0;
};

// The finalization journal under the user's data folder and the notes store.
class JournalLiveResultPersistence final : public LiveResultPersistence {
public:
    std::optional<QUuid> accountID(const std::optional<QString>& token = std::nullopt) override
    {
        return RealtimeRecordingPersistence::accountID(token);
    }
    QCoro::Task<RealtimeRecordingPersistenceOutcome> store(
        QUuid recordingId, RealtimeRecordingLiveResult result, ModelContext* context, CancellationToken token) override
    {
        return RealtimeRecordingPersistence::store(recordingId, std::move(result), context, std::move(token));
    }
    QCoro::Task<std::optional<RealtimeRecordingPersistenceOutcome>> recover(
        QUuid recordingId, ModelContext* context, CancellationToken token) override
    {
        return RealtimeRecordingPersistence::recover(recordingId, context, std::move(token));
    }
    QCoro::Task<> cancelAttempt(RealtimeAttemptKey key) override
    {
        return RealtimeRecordingPersistence::cancelAttempt(std::move(key));
    }
};

} // namespace corvane
