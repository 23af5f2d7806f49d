/*
 * Hands log copying from the committing threads to one worker thread. SQLite calls the hook inside
 * each commit on a watched connection; the hook only updates flags under the mutex and wakes the
 * worker. The worker decides when to act, then runs the checkpoint with the mutex released, so a
 * commit never waits behind the copying.
 */
#include "platform/persistence/WalCheckpointer.h"

#include "platform/persistence/PersistenceError.h"
#include "platform/persistence/SqliteConnection.h"

#include <QLoggingCategory>

#include <sqlite3.h>

Q_DECLARE_LOGGING_CATEGORY(lcPersistence)

namespace corvane::detail {

WalCheckpointer::WalCheckpointer(Connect connect, int largePages, std::chrono::milliseconds idleDelay)
    : m_connect(std::move(connect))
    , m_largePages(largePages)
    , m_idleDelay(idleDelay)
{
}

WalCheckpointer::~WalCheckpointer()
{
    {
        // Set under the mutex, so the worker cannot test the flag, miss this change and then sleep
        // through the notify.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

// A connection has a single WAL hook, and SQLite's automatic checkpoint is itself one; setting
// wal_autocheckpoint on `db` later would remove this hook.
void WalCheckpointer::watch(sqlite3* db) { sqlite3_wal_hook(db, &WalCheckpointer::committed, this); }

int WalCheckpointer::committed(void* self, sqlite3*, const char*, int pages)
{
    static_cast<WalCheckpointer*>(self)->note(pages);
    return SQLITE_OK;
}

void WalCheckpointer::note(int pages)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_pending = true;
        // Stays set until the worker takes it, so a small commit after a large one does not bring
        // the idle delay back.
        m_large = m_large || pages >= m_largePages;
        ++m_commits;
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    m_wake.notify_all();
}

void WalCheckpointer::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (!m_pending) {
            m_wake.wait(lock);
            continue;
        }
        if (!m_large) {
            // Wait for a quiet moment: a burst of small saves is copied once.
            const quint64 seen = m_commits;
            // True means something changed: the loop starts over, and after another commit the
            // full delay runs again. False means the whole delay passed quietly.
            if (m_wake.wait_for(lock, m_idleDelay, [&] { return m_stopping || m_large || m_commits != seen; }))
                continue;
        }
        // Cleared before unlocking: a commit that lands during the checkpoint sets the flags again
        // and gets its own pass.
        m_pending = false;
        m_large = false;
        lock.unlock();
        const bool complete = checkpoint();
        lock.lock();
        // Frames a reader still needed stay in the log until the next quiet moment.
        if (!complete)
            m_pending = true;
    }
    lock.unlock();
    m_db.reset();
}

bool WalCheckpointer::checkpoint()
{
    try {
        if (!m_db)
            m_db = m_connect();
    } catch (const PersistenceError& error) {
        qCWarning(lcPersistence) << "Cannot open a connection for checkpoints:" << error.reason();
        return true; // nothing to retry with
    }
    int logFrames = 0;
    int copiedFrames = 0;
    const int rc
        = sqlite3_wal_checkpoint_v2(m_db->handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copiedFrames);
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
        return false; // another connection is checkpointing
    if (rc != SQLITE_OK) {
        qCWarning(lcPersistence) << "Checkpoint failed:" << sqlite3_errstr(rc);
        return true;
    }
    // With 120 frames in the log and 80 copied this is false, and the worker tries again after the
    // idle delay.
    return copiedFrames >= logFrames;
}

} // namespace corvane::detail
