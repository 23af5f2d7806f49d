/*
 * Runs the coordinator against a real file store and checks both what each operation returns and
 * what is left on disk. The main test crosses six starting states with four operations, and others
 * cover retries, the first decision being final, and cancelling before registration.
 * CoordinatorRig brings a new journal into a state and then judges one operation by comparing
 * record and file stamp before and after. The last test wraps the store to see which thread its
 * calls run on.
 */
#include "realtime/journal/RealtimeFinalizationCoordinator.h"

#include "realtime/journal/FileRealtimeFinalizationStore.h"
#include "realtime/journal/RealtimeFinalizationError.h"
#include "tests/realtime/journal/JournalFixture.h"
#include "tests/support/RunTask.h"

#include <QThread>

#include <gtest/gtest.h>

#include <functional>

using namespace corvane;
using namespace corvane::test;

namespace {

using Phase = RealtimeFinalizationPhase::Case;
using Error = RealtimeFinalizationError::Case;

// States the journal can be in before the tested operation. The order has to match the names in
// beforeName(), which indexes them by value.
enum class Before { none, otherAttempt, pending, decided, acknowledged, cancelled };

const char* beforeName(Before before)
{
    static const char* const names[] = { "none", "another attempt", "pending", "decided", "acknowledged", "cancelled" };
    return names[int(before)];
}

// What an operation gives: a record in a phase, written or returned as it
// stood ("R"), or a refusal.
struct Expected {
    // Either the phase or the error is set, not both. expectOutcome() dereferences the phase
    // whenever there is no error.
    std::optional<Phase> phase;
    bool written = false;
    std::optional<Error> error;
};
// Stands for any operation that changes the record, not only the first write: pending to decided
// is created(Phase::decided) too.
Expected created(Phase phase) { return { phase, true, std::nullopt }; }
Expected unchanged(Phase phase) { return { phase, false, std::nullopt }; }
Expected refused(Error error) { return { std::nullopt, false, error }; }

// Turns a captured exception into the kind the tables compare with. No failure gives nothing.
// Another std::exception also gives nothing but is reported as a test failure, so it cannot pass
// for success.
std::optional<Error> finalizationErrorOf(const std::exception_ptr& failure)
{
    if (!failure)
        return std::nullopt;
    // An exception_ptr cannot be inspected directly; throwing it again is the way to reach its
    // type.
    try {
        std::rethrow_exception(failure);
    } catch (const RealtimeFinalizationError& error) {
        return error.kind();
    } catch (const std::exception& other) {
        ADD_FAILURE() << "unexpected failure: " << other.what();
    }
    return std::nullopt;
}

// A journal of its own with a coordinator over it.
class CoordinatorRig {
public:
    // Members are initialised in the order of declaration: the store needs the journal's path and
    // the coordinator needs the store.
    JournalHome journal;
    std::shared_ptr<FileRealtimeFinalizationStore> store
        = std::make_shared<FileRealtimeFinalizationStore>(journal.rootUrl());
    RealtimeFinalizationCoordinator coordinator { store };
    const RealtimeAttemptKey key = journalKey(10);

    // Reaches each state through the coordinator's own operations rather than a prepared file, so
    // the records are ones it really writes.
    void arrange(Before before)
    {
        switch (before) {
        case Before::none:
            return;
        case Before::otherAttempt:
            // Attempt 11 of the same recording, so the rig's own key, attempt 10, meets a record
            // that belongs to another attempt.
            runTask(coordinator.registerAttempt(journalKey(11)));
            return;
        case Before::cancelled:
            runTask(coordinator.registerAttempt(key));
            runTask(coordinator.cancel(key));
            return;
        // These three states share one path, register, decide, acknowledge, and leave it at
        // different points.
        case Before::pending:
        case Before::decided:
        case Before::acknowledged:
            runTask(coordinator.registerAttempt(key));
            if (before == Before::pending)
                return;
            // The fixture's file and termination agree, so this decision is live. The state table
            // later tries to replace it with a file decision.
            runTask(coordinator.decide(key, journalRetainedFile(), journalLiveTermination()));
            if (before == Before::acknowledged)
                runTask(coordinator.acknowledge(key));
            return;
        }
    }

    // `start` makes the task only after the record before it is read: tasks
    // start running as soon as they are made.
    void expectOutcome(const std::function<QCoro::Task<RealtimeFinalizationRecord>()>& start, const Expected& expected)
    {
        const std::optional<RealtimeFinalizationRecord> before = store->loadRecord(key.recording);
        // Taken before the operation runs. Comparing records cannot reveal a rewrite with equal
        // content, but the stamp can.
        const JournalFileStamp stamp = JournalFileStamp::of(journal.recordPath());
        std::optional<RealtimeFinalizationRecord> result;
        std::exception_ptr failure;
        try {
            // start() is called inside the try, so a failure while making the task is caught as
            // well.
            result = runTask(start());
        } catch (...) {
            failure = std::current_exception();
        }
        EXPECT_EQ(finalizationErrorOf(failure), expected.error);
        const auto after = store->loadRecord(key.recording);
        // A refusal must leave no trace: the same record, or still none, and an untouched file.
        if (expected.error) {
            EXPECT_EQ(after, before);
            EXPECT_EQ(JournalFileStamp::of(journal.recordPath()), stamp);
            return;
        }
        // Without a result the dereferences below would be invalid, so the check stops here.
        ASSERT_TRUE(result);
        EXPECT_EQ(result->phase.kind, *expected.phase);
        EXPECT_EQ(result->key, key);
        EXPECT_EQ(after, result) << "the record returned is the record on disk";
        // For a write it is enough that the record differs. For an unchanged outcome the file must
        // not have been rewritten either.
        if (expected.written) {
            EXPECT_NE(after, before);
        } else {
            EXPECT_EQ(after, before);
            EXPECT_EQ(JournalFileStamp::of(journal.recordPath()), stamp) << "nothing was written";
        }
    }
};

} // namespace

// Every combination starts from its own journal, so six states and four operations give 24
// independent runs.
TEST(RealtimeFinalizationCoordinator, OperationsFollowTheStateTable)
{
    // The order is also that of the columns in outcomes and of operationNames; the loop converts
    // its index straight into this enum.
    enum class Operation { registerAttempt, decide, acknowledge, cancel };
    struct Row {
        Before before;
        Expected outcomes[4];
    };
    // Some outcomes are easy to miss. Cancelling with no record still writes a cancelled one. An
    // acknowledged record answers everything, even cancel, with itself. A cancelled record is
    // returned to registerAttempt and cancel but refuses decide and acknowledge. Another attempt's
    // record refuses all four operations.
    const Row rows[] = {
        { Before::none,
            { created(Phase::pending), refused(Error::attemptNotRegistered), refused(Error::attemptNotRegistered),
                created(Phase::cancelled) } },
        { Before::otherAttempt,
            { refused(Error::supersededAttempt), refused(Error::supersededAttempt), refused(Error::supersededAttempt),
                refused(Error::supersededAttempt) } },
        { Before::pending,
            { unchanged(Phase::pending), created(Phase::decided), refused(Error::decisionNotReady),
                created(Phase::cancelled) } },
        { Before::decided,
            { unchanged(Phase::decided), unchanged(Phase::decided), created(Phase::acknowledged),
                created(Phase::cancelled) } },
        { Before::acknowledged,
            { unchanged(Phase::acknowledged), unchanged(Phase::acknowledged), unchanged(Phase::acknowledged),
                unchanged(Phase::acknowledged) } },
        { Before::cancelled,
            { unchanged(Phase::cancelled), refused(Error::cancelled), refused(Error::cancelled),
                unchanged(Phase::cancelled) } },
    };
    const char* const operationNames[] = { "registerAttempt", "decide", "acknowledge", "cancel" };
    for (const Row& row : rows) {
        for (int op = 0; op < 4; ++op) {
            SCOPED_TRACE(std::string(beforeName(row.before)) + " / " + operationNames[op]);
            CoordinatorRig rig;
            rig.arrange(row.before);
            // May be empty or hold no decision; the comparison after the operation checks for
            // both.
            const auto decidedBefore = rig.store->loadRecord(rig.key.recording);
            // Makes the task when called, not here, because expectOutcome() has to read the old
            // record first.
            auto start = [&]() -> QCoro::Task<RealtimeFinalizationRecord> {
                switch (Operation(op)) {
                case Operation::registerAttempt:
                    return rig.coordinator.registerAttempt(rig.key);
                case Operation::decide:
                    // Another outcome than the first decision: it must not win.
                    return rig.coordinator.decide(rig.key, journalRetainedFile(),
                        RealtimeTermination::incomplete(RealtimeFileRecoveryReason::writerLoss));
                case Operation::acknowledge:
                    return rig.coordinator.acknowledge(rig.key);
                case Operation::cancel:
                    break;
                }
                return rig.coordinator.cancel(rig.key);
            };
            rig.expectOutcome(start, row.outcomes[op]);
            const auto after = rig.store->loadRecord(rig.key.recording);
            // Compares only where a decision existed before and still exists. Cancelling a decided
            // attempt leaves a phase without one, so that combination is skipped. Acknowledging it
            // must carry the live decision over.
            if (after && after->key == rig.key && after->phase.decision && decidedBefore
                && decidedBefore->phase.decision) {
                EXPECT_EQ(after->phase.decision, decidedBefore->phase.decision) << "a decision never changes";
                EXPECT_EQ(after->retainedFile, decidedBefore->retainedFile);
            }
        }
    }
}

// A retry names the attempt it replaces, and that attempt must be the recorded one and either
// acknowledged or cancelled.
TEST(RealtimeFinalizationCoordinator, RetryReplacesOnlyAFinishedAttempt)
{
    struct Row {
        const char* name;
        Before before;
        int newAttempt;
        int previousAttempt;
        Expected expected;
    };
    // In "same key already" the previous attempt is 9, which was never registered, and the record
    // is still returned: a repeated retry is recognised before the previous attempt is looked at.
    // In "another attempt" the record is cancelled and so replaceable, but it belongs to attempt
    // 10 while the retry names 11, so it is refused.
    const Row rows[] = {
        { "none", Before::none, 12, 10, refused(Error::attemptNotRegistered) },
        { "same key already", Before::pending, 10, 9, unchanged(Phase::pending) },
        { "previous acknowledged", Before::acknowledged, 12, 10, created(Phase::pending) },
        { "previous cancelled", Before::cancelled, 12, 10, created(Phase::pending) },
        { "previous pending", Before::pending, 12, 10, refused(Error::retryRequiresTerminalAttempt) },
        { "previous decided", Before::decided, 12, 10, refused(Error::retryRequiresTerminalAttempt) },
        { "another attempt", Before::cancelled, 12, 11, refused(Error::supersededAttempt) },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CoordinatorRig rig;
        rig.arrange(row.before);
        const RealtimeAttemptKey retry = journalKey(row.newAttempt);
        const auto before = rig.store->loadRecord(retry.recording);
        std::optional<RealtimeFinalizationRecord> result;
        std::exception_ptr failure;
        try {
            // The previous attempt is passed as a bare UUID; its recording is the one in the
            // retry's key.
            result = runTask(rig.coordinator.registerRetry(retry, journalUuid(row.previousAttempt)));
        } catch (...) {
            failure = std::current_exception();
        }
        EXPECT_EQ(finalizationErrorOf(failure), row.expected.error);
        const auto after = rig.store->loadRecord(retry.recording);
        // A refused retry keeps the old attempt's record, or the absence of one.
        if (row.expected.error) {
            EXPECT_EQ(after, before);
            continue;
        }
        ASSERT_TRUE(result);
        EXPECT_EQ(after, result);
        EXPECT_EQ(result->key, retry);
        EXPECT_EQ(result->phase, RealtimeFinalizationPhase::pending());
        // The acknowledged attempt had a retained file. The retry must start without it.
        EXPECT_EQ(result->retainedFile, std::nullopt);
    }
}

TEST(RealtimeFinalizationCoordinator, DecideKeepsTheFirstDecisionAndRefusesUnusableFiles)
{
    CoordinatorRig rig;
    runTask(rig.coordinator.registerAttempt(rig.key));

    // Three files, each with a single defect: no bytes, no duration, or a URL that is not a local
    // file.
    RealtimeRetainedFile empty = journalRetainedFile();
    empty.byteCount = 0;
    RealtimeRetainedFile silent = journalRetainedFile();
    silent.durationMilliseconds = 0;
    RealtimeRetainedFile remote = journalRetainedFile();
    remote.url = QUrl(QStringLiteral("http://example.com/meeting.m4a"));
    for (const auto& file : { empty, silent, remote }) {
        EXPECT_EQ(finalizationErrorOf(failureOf(rig.coordinator.decide(rig.key, file, journalLiveTermination()))),
            Error::invalidRetainedFile);
        // The record has to stay pending after each refusal; otherwise the decision below would
        // not be the first.
        EXPECT_EQ(rig.store->loadRecord(rig.key.recording)->phase, RealtimeFinalizationPhase::pending());
    }

    const auto first = runTask(rig.coordinator.decide(rig.key, journalRetainedFile(), journalLiveTermination()));
    EXPECT_EQ(first.phase, RealtimeFinalizationPhase::decided(RealtimeFinalizationDecision::live(journalTranscript())));
    EXPECT_EQ(first.retainedFile, journalRetainedFile());
    // Differs from the first call in both file and termination, 2000 ms and a capture gap, and
    // must still return the first record without an error.
    const auto second = runTask(rig.coordinator.decide(
        rig.key, journalRetainedFile(2000), RealtimeTermination::incomplete(RealtimeFileRecoveryReason::captureGap)));
    EXPECT_EQ(second, first);

    const auto acknowledged = runTask(rig.coordinator.acknowledge(rig.key));
    // Acknowledging changes the phase only; the decision and the retained file are carried over.
    EXPECT_EQ(acknowledged.phase,
        RealtimeFinalizationPhase::acknowledged(RealtimeFinalizationDecision::live(journalTranscript())));
    EXPECT_EQ(acknowledged.retainedFile, journalRetainedFile());
    EXPECT_EQ(runTask(rig.coordinator.loadRecord(rig.key.recording)), acknowledged);
    // An unknown recording is an empty result, not a failure.
    EXPECT_EQ(runTask(rig.coordinator.loadRecord(journalIdentity(5))), std::nullopt);
}

// The cancelled record blocks a registration that arrives late: the same attempt gets the
// cancelled record back, and a different attempt is refused as superseded. A retry that names the
// cancelled attempt can still replace it, as the retry test shows.
TEST(RealtimeFinalizationCoordinator, CancelBeforeRegistrationClosesTheRecording)
{
    CoordinatorRig rig;
    const auto cancelled = runTask(rig.coordinator.cancel(rig.key));
    EXPECT_EQ(cancelled.phase, RealtimeFinalizationPhase::cancelled());
    EXPECT_EQ(runTask(rig.coordinator.registerAttempt(rig.key)), cancelled);
    EXPECT_EQ(
        finalizationErrorOf(failureOf(rig.coordinator.registerAttempt(journalKey(11)))), Error::supersededAttempt);
}

namespace {

// Notes the thread each store call runs on.
class ThreadNotingStore final : public RealtimeFinalizationStore {
public:
    explicit ThreadNotingStore(std::shared_ptr<RealtimeFinalizationStore> inner)
        : m_inner(std::move(inner))
    {
    }
    std::optional<RealtimeFinalizationRecord> loadRecord(const RealtimeRecordingIdentity& identity) override
    {
        // Noted before forwarding, so a call that throws is recorded as well.
        threads.append(QThread::currentThread());
        return m_inner->loadRecord(identity);
    }
    RealtimeFinalizationRecord updateRecord(const RealtimeRecordingIdentity& identity, const Transform& t) override
    {
        threads.append(QThread::currentThread());
        return m_inner->updateRecord(identity, t);
    }
    // Has no lock: the test reads it only after its tasks have finished.
    QList<QThread*> threads;

private:
    std::shared_ptr<RealtimeFinalizationStore> m_inner;
};

} // namespace

// The three operations run one after another, and each must reach the store exactly once, on the
// same worker thread.
TEST(RealtimeFinalizationCoordinator, StoreCallsRunOnOneThreadThatIsNotTheMainThread)
{
    JournalHome journal;
    auto store
        = std::make_shared<ThreadNotingStore>(std::make_shared<FileRealtimeFinalizationStore>(journal.rootUrl()));
    RealtimeFinalizationCoordinator coordinator { store };
    runTask(coordinator.registerAttempt(journalKey()));
    runTask(coordinator.loadRecord(journalIdentity()));
    runTask(coordinator.cancel(journalKey()));
    // Stops the test on another count, because the lines below index all three entries.
    ASSERT_EQ(store->threads.size(), 3);
    EXPECT_NE(store->threads.at(0), QThread::currentThread());
    EXPECT_EQ(store->threads.at(1), store->threads.at(0));
    EXPECT_EQ(store->threads.at(2), store->threads.at(0));
}
