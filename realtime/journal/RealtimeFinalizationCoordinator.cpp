/*
 * Moves a recording's journal record through its phases and works out whether a finished live
 * session's transcript can be used or the retained file is needed. The changing operations each
 * build a transform and pass it to `update`, which posts it through `onExecutor`; the store
 * applies it to the current record, and the result or exception travels back to the awaiting
 * caller. An attempt is registered, then decided, then acknowledged. `cancel` may come before any
 * of these, and a retry replaces the record only once the earlier attempt is acknowledged or
 * cancelled.
 */
#include "realtime/journal/RealtimeFinalizationCoordinator.h"

#include "core/async/WorkerHost.h"
#include "realtime/journal/RealtimeFinalizationError.h"

#include <QPromise>

#include <qcoro/qcorofuture.h>

#include <cmath>

namespace corvane {

namespace {

using CoordinatorRecord = RealtimeFinalizationRecord;
using CoordinatorPhase = RealtimeFinalizationPhase;
using CoordinatorCurrent = std::optional<RealtimeFinalizationRecord>;
using FinalizationCase = RealtimeFinalizationError::Case;

constexpr qint64 kFinalizationMaximumTextBytes = 2 * 1024 * 1024;
constexpr qint64 kFinalizationMaximumSegments = 100000;
constexpr qint64 kFinalizationMaximumSessionIDBytes = 256;
constexpr qint64 kFinalizationMaximumSpeakers = 32;
constexpr double kFinalizationFramesPerSecond = 16000.0;

// UTF-8 length without building the encoded copy.
qint64 finalizationUtf8Bytes(const QString& text)
{
    // Adds the bytes each code point needs: "aé€" gives 1 + 2 + 3 = 6. A surrogate pair counts 4
    // and skips its second half so that it isn't counted again; an unpaired surrogate falls
    // through to 3.
    qint64 bytes = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < 0x80)
            bytes += 1;
        else if (c < 0x800)
            bytes += 2;
        else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            bytes += 4;
            ++i;
        } else
            bytes += 3;
    }
    return bytes;
}

// One failed limit rejects the whole transcript. Empty text and an empty segment list pass, an
// empty session ID doesn't.
bool finalizationTranscriptIsValid(const RealtimeCompletedTranscript& t)
{
    const qint64 sessionBytes = finalizationUtf8Bytes(t.sessionID);
    if (sessionBytes < 1 || sessionBytes > kFinalizationMaximumSessionIDBytes)
        return false;
    if (finalizationUtf8Bytes(t.text) > kFinalizationMaximumTextBytes)
        return false;
    if (t.segments.size() > kFinalizationMaximumSegments)
        return false;
    if (t.maximumSpeakers < 1 || t.maximumSpeakers > kFinalizationMaximumSpeakers)
        return false;
    qint64 totalBytes = 0;
    qint64 previousStart = -1;
    // Segment ends may run 80 ms past the audio: with 10000 ms heard, an end at 10080 passes and
    // 10081 fails.
    const double latestEnd = double(t.audioDurationMilliseconds) + 80.0;
    for (const auto& segment : t.segments) {
        totalBytes += finalizationUtf8Bytes(segment.text);
        if (totalBytes > kFinalizationMaximumTextBytes)
            return false;
        // Starts may repeat but not go backwards. Segments may still overlap, since a start is
        // compared with the previous start and not with the previous end.
        if (segment.startMilliseconds < previousStart || segment.startMilliseconds < 0)
            return false;
        if (segment.endMilliseconds < segment.startMilliseconds)
            return false;
        if (double(segment.endMilliseconds) > latestEnd)
            return false;
        // Speakers count from zero: with `maximumSpeakers` at 2, only 0 and 1 pass. A segment
        // without a speaker is accepted.
        if (segment.speaker && (*segment.speaker < 0 || *segment.speaker >= t.maximumSpeakers))
            return false;
        previousStart = segment.startMilliseconds;
    }
    return true;
}

bool finalizationSameAttempt(const CoordinatorRecord& record, const RealtimeAttemptKey& key)
{
    return record.key == key;
}

// Holds the shared precondition of `decide` and `acknowledge`: a record exists and belongs to
// `key`. The returned reference points into `current`, so it lasts only as long as the transform's
// argument.
const CoordinatorRecord& finalizationRequireAttempt(const CoordinatorCurrent& current, const RealtimeAttemptKey& key)
{
    if (!current)
        throw RealtimeFinalizationError(FinalizationCase::attemptNotRegistered);
    if (!finalizationSameAttempt(*current, key))
        throw RealtimeFinalizationError(FinalizationCase::supersededAttempt);
    return *current;
}

bool finalizationRetainedFileAccepted(const RealtimeRetainedFile& file)
{
    return file.url.isLocalFile() && file.byteCount >= 1 && file.durationMilliseconds >= 1;
}

} // namespace

RealtimeFinalizationDecision finalizationDecision(
    const RealtimeTermination& termination, const RealtimeRetainedFile& retainedFile)
{
    using Reason = RealtimeFileRecoveryReason;
    using Decision = RealtimeFinalizationDecision;
    if (const auto* reason = std::get_if<Reason>(&termination.value))
        return Decision::file(*reason);
    const auto& completed = std::get<RealtimeTermination::Completed>(termination.value);
    const RealtimeAudioCoverage& coverage = completed.coverage;
    const RealtimeCompletedTranscript& transcript = completed.transcript;
    if (coverage.captureGap)
        return Decision::file(Reason::captureGap);
    if (coverage.writerLoss)
        return Decision::file(Reason::writerLoss);
    if (coverage.queueOverflow)
        return Decision::file(Reason::queueOverflow);
    if (!coverage.sourceTimelineResolved)
        return Decision::file(Reason::unresolvedTimeline);
    // The minimum of 1 keeps a session with zero expected and zero sent frames from passing as
    // complete.
    if (coverage.expectedWireFrames < 1 || coverage.sentWireFrames != coverage.expectedWireFrames)
        return Decision::file(Reason::unsentAudio);
    if (transcript.audioDurationMilliseconds < 1)
        return Decision::file(Reason::durationMismatch);
    // 160000 frames at 16000 per second make 10000 ms, so a transcript reporting 9999 to 10001 ms
    // passes and 10002 gives `durationMismatch`. Dividing as double keeps fractions of a
    // millisecond.
    const double expectedMilliseconds = double(coverage.expectedWireFrames) / kFinalizationFramesPerSecond * 1000.0;
    const double heardMilliseconds = double(transcript.audioDurationMilliseconds);
    if (std::abs(expectedMilliseconds - heardMilliseconds) > 1.0)
        return Decision::file(Reason::durationMismatch);
    // The file gets a wider margin: against 10000 ms heard, a file of 10250 ms passes and one of
    // 10251 doesn't.
    if (std::abs(double(retainedFile.durationMilliseconds) - heardMilliseconds) > 250.0)
        return Decision::file(Reason::durationMismatch);
    if (!finalizationTranscriptIsValid(transcript))
        return Decision::file(Reason::invalidTranscript);
    return Decision::live(transcript);
}

RealtimeFinalizationCoordinator::RealtimeFinalizationCoordinator(std::shared_ptr<RealtimeFinalizationStore> store)
    : m_store(std::move(store))
    , m_worker(new QObject)
    , m_host(std::make_unique<WorkerHost>(m_worker, true, QStringLiteral("RealtimeFinalization"), [] {}))
{
}

// Defined here because the header only forward-declares `WorkerHost`, and `unique_ptr` needs the
// complete type to delete it. `m_host` is the last member and is destroyed first, while `m_store`
// is still held.
RealtimeFinalizationCoordinator::~RealtimeFinalizationCoordinator() = default;

// An exception from `work` is caught on the worker and carried back as data, so an `Outcome` holds
// either a value or an error. The posted task keeps its own share of the store, and the queued
// connection posts it even when the caller is already on the worker's thread.
template <typename T>
QFuture<RealtimeFinalizationCoordinator::Outcome<T>> RealtimeFinalizationCoordinator::onExecutor(
    std::function<T(RealtimeFinalizationStore&)> work)
{
    return resultOn<Outcome<T>>(
        m_worker,
        [store = m_store, work = std::move(work)] {
            Outcome<T> outcome;
            try {
                outcome.value = work(*store);
            } catch (...) {
                outcome.error = std::current_exception();
            }
            return outcome;
        },
        Qt::QueuedConnection);
}

// Rethrows in the awaiting coroutine what the transform or the store threw, so callers catch a
// refusal as if they had called the store directly.
QCoro::Task<RealtimeFinalizationRecord> RealtimeFinalizationCoordinator::update(
    RealtimeRecordingIdentity identity, RealtimeFinalizationStore::Transform transform)
{
    auto running
        = onExecutor<CoordinatorRecord>([identity, transform = std::move(transform)](RealtimeFinalizationStore& store) {
              return store.updateRecord(identity, transform);
          });
    Outcome<CoordinatorRecord> outcome = co_await running;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return std::move(*outcome.value);
}

QCoro::Task<std::optional<RealtimeFinalizationRecord>> RealtimeFinalizationCoordinator::loadRecord(
    RealtimeRecordingIdentity identity)
{
    auto running = onExecutor<CoordinatorCurrent>(
        [identity](RealtimeFinalizationStore& store) { return store.loadRecord(identity); });
    Outcome<CoordinatorCurrent> outcome = co_await running;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    // Two optionals are nested here: the outer one is set whenever the load succeeded, the inner
    // one is empty when the store found no record.
    co_return std::move(*outcome.value);
}

// The operations hand back `update`'s task instead of awaiting it: GCC 12
// corrupted the heap with the transform as a temporary inside
// `co_return co_await`.
QCoro::Task<RealtimeFinalizationRecord> RealtimeFinalizationCoordinator::registerAttempt(RealtimeAttemptKey key)
{
    // Registering the same attempt again returns its record in whatever phase it has reached, so a
    // repeated call can't reset a decision or revive a cancelled attempt.
    return update(key.recording, [key](const CoordinatorCurrent& current) {
        if (!current)
            return CoordinatorRecord(key, CoordinatorPhase::pending());
        if (finalizationSameAttempt(*current, key))
            return *current;
        throw RealtimeFinalizationError(FinalizationCase::supersededAttempt);
    });
}

QCoro::Task<RealtimeFinalizationRecord> RealtimeFinalizationCoordinator::decide(
    RealtimeAttemptKey key, RealtimeRetainedFile retainedFile, RealtimeTermination termination)
{
    return update(key.recording, [key, retainedFile, termination](const CoordinatorCurrent& current) {
        const CoordinatorRecord& record = finalizationRequireAttempt(current, key);
        switch (record.phase.kind) {
        // A second call keeps the first decision; its `retainedFile` and `termination` are ignored
        // and not even validated.
        case CoordinatorPhase::Case::decided:
        case CoordinatorPhase::Case::acknowledged:
            return record;
        case CoordinatorPhase::Case::cancelled:
            throw RealtimeFinalizationError(FinalizationCase::cancelled);
        case CoordinatorPhase::Case::pending:
            break;
        }
        if (!finalizationRetainedFileAccepted(retainedFile))
            throw RealtimeFinalizationError(FinalizationCase::invalidRetainedFile);
        return CoordinatorRecord(
            key, CoordinatorPhase::decided(finalizationDecision(termination, retainedFile)), retainedFile);
    });
}

QCoro::Task<RealtimeFinalizationRecord> RealtimeFinalizationCoordinator::acknowledge(RealtimeAttemptKey key)
{
    return update(key.recording, [key](const CoordinatorCurrent& current) {
        const CoordinatorRecord& record = finalizationRequireAttempt(current, key);
        switch (record.phase.kind) {
        case CoordinatorPhase::Case::decided:
            return CoordinatorRecord(key, CoordinatorPhase::acknowledged(*record.phase.decision), record.retainedFile);
        case CoordinatorPhase::Case::acknowledged:
            return record;
        case CoordinatorPhase::Case::pending:
            throw RealtimeFinalizationError(FinalizationCase::decisionNotReady);
        case CoordinatorPhase::Case::cancelled:
            break;
        }
        throw RealtimeFinalizationError(FinalizationCase::cancelled);
    });
}

QCoro::Task<RealtimeFinalizationRecord> RealtimeFinalizationCoordinator::cancel(RealtimeAttemptKey key)
{
    return update(key.recording, [key](const CoordinatorCurrent& current) {
        // With no record yet, a cancelled one is written all the same, so a later
        // `registerAttempt` with this key returns it instead of starting a pending attempt.
        if (!current)
            return CoordinatorRecord(key, CoordinatorPhase::cancelled());
        if (!finalizationSameAttempt(*current, key))
            throw RealtimeFinalizationError(FinalizationCase::supersededAttempt);
        // A carried-out decision is never withdrawn.
        if (current->phase.kind == CoordinatorPhase::Case::acknowledged)
            return *current;
        // A pending or decided attempt ends here: its decision, if there was one, is dropped, but
        // the retained file is kept.
        return CoordinatorRecord(key, CoordinatorPhase::cancelled(), current->retainedFile);
    });
}

QCoro::Task<RealtimeFinalizationRecord> RealtimeFinalizationCoordinator::registerRetry(
    RealtimeAttemptKey key, QUuid previousAttemptID)
{
    return update(key.recording, [key, previousAttemptID](const CoordinatorCurrent& current) {
        if (!current)
            throw RealtimeFinalizationError(FinalizationCase::attemptNotRegistered);
        // Tested before `previousAttemptID` so that a retry can be repeated: once the second
        // attempt has replaced the first, the same call finds its own key and returns that record
        // instead of throwing `supersededAttempt`.
        if (finalizationSameAttempt(*current, key))
            return *current;
        if (current->key.attemptID != previousAttemptID)
            throw RealtimeFinalizationError(FinalizationCase::supersededAttempt);
        const CoordinatorPhase::Case phase = current->phase.kind;
        // The new record starts without the old retained file. Pending and decided attempts can't
        // be replaced, because their own later `decide` or `acknowledge` would then be refused as
        // superseded.
        if (phase == CoordinatorPhase::Case::acknowledged || phase == CoordinatorPhase::Case::cancelled)
            return CoordinatorRecord(key, CoordinatorPhase::pending());
        throw RealtimeFinalizationError(FinalizationCase::retryRequiresTerminalAttempt);
    });
}

} // namespace corvane
