#pragma once

#include "realtime/journal/RealtimeFinalizationRecord.h"
#include "realtime/journal/RealtimeFinalizationStore.h"

#include <QFuture>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class WorkerHost;

// The live-or-file choice for a completed attempt: the first rule that
// applies wins, so the order decides which reason is reported.
RealtimeFinalizationDecision finalizationDecision(
    const RealtimeTermination& termination, const RealtimeRetainedFile& retainedFile);

// Owns the life of live attempts in the journal. Every change is one
// `updateRecord` whose transform looks at the current record, so each step
// is atomic across coordinators and processes. The store blocks on the
// account's file lock, so all work runs on one serial thread of its own and
// callers await it; the main thread never waits on the lock.
class RealtimeFinalizationCoordinator final {
public:
    explicit RealtimeFinalizationCoordinator(std::shared_ptr<RealtimeFinalizationStore> store);
    // Waits for the work already queued.
    ~RealtimeFinalizationCoordinator();
    RealtimeFinalizationCoordinator(const RealtimeFinalizationCoordinator&) = delete;
    RealtimeFinalizationCoordinator& operator=(const RealtimeFinalizationCoordinator&) = delete;

    QCoro::Task<RealtimeFinalizationRecord> registerAttempt(RealtimeAttemptKey key);
    QCoro::Task<std::optional<RealtimeFinalizationRecord>> loadRecord(RealtimeRecordingIdentity identity);
    QCoro::Task<RealtimeFinalizationRecord> decide(
        RealtimeAttemptKey key, RealtimeRetainedFile retainedFile, RealtimeTermination termination);
    QCoro::Task<RealtimeFinalizationRecord> acknowledge(RealtimeAttemptKey key);
    QCoro::Task<RealtimeFinalizationRecord> cancel(RealtimeAttemptKey key);
    QCoro::Task<RealtimeFinalizationRecord> registerRetry(RealtimeAttemptKey key, QUuid previousAttemptID);

private:
    template <typename T> struct Outcome {
        std::optional<T> value;
        std::exception_ptr error;
    };
    template <typename T> QFuture<Outcome<T>> onExecutor(std::function<T(RealtimeFinalizationStore&)> work);
    QCoro::Task<RealtimeFinalizationRecord> update(
        RealtimeRecordingIdentity identity, RealtimeFinalizationStore::Transform transform);

    std::shared_ptr<RealtimeFinalizationStore> m_store;
    QObject* m_worker;
    std::unique_ptr<WorkerHost> m_host;
};

} // namespace corvane
