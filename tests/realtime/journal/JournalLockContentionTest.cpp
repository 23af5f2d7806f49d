/*
 * Checks the journal's lock with real contention, using a helper process that takes the account's
 * lock and keeps it until told to let go. With the lock held, the tests start two registering
 * processes, interrupt a waiting thread with signals, or run the coordinator under a live event
 * loop. In each one the contenders start first and the release comes after, since that order is
 * what makes them wait.
 */
#include "realtime/journal/FileRealtimeFinalizationStore.h"
#include "realtime/journal/RealtimeFinalizationCoordinator.h"
#include "tests/realtime/journal/JournalFixture.h"
#include "tests/support/RunTask.h"

#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <future>
#include <pthread.h>
#include <thread>

using namespace corvane;
using namespace corvane::test;

namespace {

QString journalUuidText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

// A child process that holds the account's lock until released.
class LockHolder {
public:
    // Returns once the child has reported "locked", so whatever the test starts next finds the
    // lock taken. The checks are EXPECT because the ASSERT macros return from the function and
    // cannot be used in a constructor.
    explicit LockHolder(const JournalHome& journal)
    {
        m_process.start(QStringLiteral(CORVANE_TEST_JOURNAL_LOCK),
            { QStringLiteral("hold"), journal.root(), journalUuidText(journalUuid(1)) });
        EXPECT_TRUE(m_process.waitForStarted(5000));
        // One read may bring only part of a line, so this waits on until a full line is there. It
        // ends on a timeout or when the child exits, and the next check then fails.
        while (!m_process.canReadLine() && m_process.waitForReadyRead(5000)) { }
        EXPECT_EQ(m_process.readLine().trimmed(), QByteArray("locked"));
    }
    // Waits for the child to exit, so destroying the holder also ends its hold on the lock.
    ~LockHolder()
    {
        release();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }
    void release()
    {
        // The destructor calls this again after an explicit release; a child that has already
        // exited is left alone.
        if (m_process.state() == QProcess::Running) {
            m_process.write("release\n");
            // Nothing else turns the event loop here.
            m_process.waitForBytesWritten(5000);
        }
    }

private:
    QProcess m_process;
};

// Atomic because the handler runs on the signalled thread while the test reads the count from its
// own.
std::atomic<int> journalSignalsSeen { 0 };
void journalNoteSignal(int) { journalSignalsSeen.fetch_add(1); }

} // namespace

TEST(JournalLockContention, TwoProcessesRacingToRegisterLeaveOneAttempt)
{
    JournalHome journal;
    FileRealtimeFinalizationStore store { journal.rootUrl() };
    // Optional so that the holder can be destroyed in the middle of the test.
    std::optional<LockHolder> holder;
    holder.emplace(journal);
    // Both racers queue behind the holder, then meet at its release.
    QProcess racers[2];
    // Both racers name the same recording but different attempts, 20 and 21, so only one can be
    // registered.
    for (int i = 0; i < 2; ++i) {
        racers[i].start(QStringLiteral(CORVANE_TEST_JOURNAL_LOCK),
            { QStringLiteral("register"), journal.root(), journalUuidText(journalUuid(1)),
                journalUuidText(journalUuid(2)), journalUuidText(journalUuid(20 + i)) });
        ASSERT_TRUE(racers[i].waitForStarted(5000));
    }
    // Gives the racers time to reach the lock. One that had not waited would have exited by now.
    QThread::msleep(200);
    EXPECT_EQ(racers[0].state(), QProcess::Running);
    holder.reset();
    QList<QByteArray> answers;
    for (auto& racer : racers) {
        ASSERT_TRUE(racer.waitForFinished(10000)) << racer.readAllStandardError().constData();
        answers.append(racer.readAllStandardOutput().trimmed());
    }
    // Either racer may win, so the answers are compared sorted and both attempts are accepted
    // below.
    std::sort(answers.begin(), answers.end());
    EXPECT_EQ(answers, (QList<QByteArray> { "pending", "supersededAttempt" }));
    const auto record = store.loadRecord(journalIdentity());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->phase, RealtimeFinalizationPhase::pending());
    EXPECT_TRUE(record->key.attemptID == journalUuid(20) || record->key.attemptID == journalUuid(21));
}

TEST(JournalLockContention, ASignalWhileWaitingForTheLockDoesNotFailTheOperation)
{
    JournalHome journal;
    FileRealtimeFinalizationStore store { journal.rootUrl() };
    // No SA_RESTART: the wait really returns EINTR.
    struct sigaction noted { };
    // Signal handlers belong to the whole process, so the old one is kept and put back at the end.
    struct sigaction previous { };
    noted.sa_handler = journalNoteSignal;
    sigemptyset(&noted.sa_mask);
    ::sigaction(SIGUSR1, &noted, &previous);
    journalSignalsSeen = 0;

    LockHolder holder(journal);
    // Hands over the thread's id only when it is running, so the signals have a target.
    std::promise<pthread_t> started;
    std::atomic<bool> finished { false };
    // An exception leaving the thread function would end the process. It is kept here and read
    // only after join(), which makes a lock unnecessary.
    std::exception_ptr failure;
    std::thread waiter([&] {
        started.set_value(pthread_self());
        try {
            store.updateRecord(journalIdentity(), [](const auto&) {
                return RealtimeFinalizationRecord(journalKey(), RealtimeFinalizationPhase::pending());
            });
        } catch (...) {
            failure = std::current_exception();
        }
        finished = true;
    });
    const pthread_t thread = started.get_future().get();
    // Pausing before each signal lets the thread reach the wait first. pthread_kill aims at that
    // thread; a signal to the process could land on another one.
    for (int i = 0; i < 5; ++i) {
        QThread::msleep(40);
        ::pthread_kill(thread, SIGUSR1);
    }
    QThread::msleep(40);
    EXPECT_FALSE(finished.load()) << "the operation waits for the holder";
    // Has to come before join(): the waiter cannot finish while the child holds the lock.
    holder.release();
    waiter.join();
    ::sigaction(SIGUSR1, &previous, nullptr);

    // Pending signals of the same kind can merge, so fewer than five may be seen.
    EXPECT_GE(journalSignalsSeen.load(), 1);
    EXPECT_FALSE(failure);
    EXPECT_EQ(store.loadRecord(journalIdentity())->key, journalKey());
}

// The lock is released only from a timer on this thread. If registerAttempt blocked the thread,
// the timer could not fire and the lock would stay held.
TEST(JournalLockContention, TheMainThreadRunsOnWhileTheCoordinatorWaits)
{
    JournalHome journal;
    RealtimeFinalizationCoordinator coordinator { std::make_shared<FileRealtimeFinalizationStore>(journal.rootUrl()) };
    LockHolder holder(journal);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // Equality rather than "at least", so later ticks do not release again.
        if (++ticks == 10)
            holder.release();
    });
    ticker.start(10);
    const auto record = runTask(coordinator.registerAttempt(journalKey()), 10000);
    EXPECT_GE(ticks, 10) << "the event loop kept turning while the lock was held";
    EXPECT_EQ(record.phase, RealtimeFinalizationPhase::pending());
}
