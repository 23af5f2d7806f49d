#pragma once

#include "app/audio/RealtimeAttempt.h"

#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <optional>

namespace corvane {

class ModelContext;

// How a recording's live transcript was settled: stored into its
// transcription (which is then completed), unusable (the file must be
// transcribed), or cancelled (the attempt was superseded).
enum class RealtimeRecordingPersistenceOutcome { stored, fileRecovery, cancelled };

// Hands a recording's live transcript over to its transcription through the
// live-transcription finalization journal. Main thread.
class RealtimeRecordingPersistence {
public:
    virtual ~RealtimeRecordingPersistence() = default;

    // The signed-in account: the "sub" claim of `token`, or of the session's
    // token when none is given; none without a usable token.
    virtual std::optional<QUuid> accountID(const std::optional<QString>& token = std::nullopt) = 0;
    // Settles one attempt; throws when the journal cannot be settled.
    virtual QCoro::Task<RealtimeRecordingPersistenceOutcome> persist(
        QUuid recordingId, RealtimeRecordingLiveResult result, ModelContext* context)
        = 0;
    // Settles whatever a recording's journal holds after a restart; throws
    // when it cannot.
    virtual QCoro::Task<RealtimeRecordingPersistenceOutcome> reconcileAtRestart(
        QUuid recordingId, ModelContext* context)
        = 0;
    // Marks the attempt handled, so nothing settles it again.
    virtual QCoro::Task<> acknowledge(RealtimeRecordingLiveResult result) = 0;

    // The account of an access token: its "sub" claim as a UUID.
    static std::optional<QUuid> accountIDFromToken(const std::optional<QString>& token);
};

// Without a live-transcription journal in this build every live transcript
// goes back to its recording's file.
class FileRecoveryRealtimePersistence final : public RealtimeRecordingPersistence {
public:
    std::optional<QUuid> accountID(const std::optional<QString>& token = std::nullopt) override;
    QCoro::Task<RealtimeRecordingPersistenceOutcome> persist(
        QUuid recordingId, RealtimeRecordingLiveResult result, ModelContext* context) override;
    QCoro::Task<RealtimeRecordingPersistenceOutcome> reconcileAtRestart(
        QUuid recordingId, ModelContext* context) override;
    QCoro::Task<> acknowledge(RealtimeRecordingLiveResult result) override;
};

} // namespace corvane
