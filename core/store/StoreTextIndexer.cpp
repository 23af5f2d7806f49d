#include "core/store/StoreTextIndexer.h"

#include "core/store/StoreFileSqlite.h"
#include "core/store/StorePreviewText.h"
#include "core/store/StoreSchemaRepair.h"
#include "core/store/StoreTextIndex.h"
#include "core/telemetry/Log.h"
#include "platform/memory/FreedMemory.h"

#include <chrono>
#include <utility>

namespace corvane {

namespace {

// A file another writer holds is tried again after this long.
constexpr std::chrono::milliseconds kBusyRetry { 500 };
// A catch-up of this many rows (a full pull's, a build's) is a large job:
// its memory goes back once no save has asked for more for a while.
constexpr int kReleaseAfterRows = 1000;
constexpr std::chrono::milliseconds kQuietBeforeRelease { 2000 };

} // namespace

StoreTextIndexer::StoreTextIndexer(QString storePath, int rowsPerBatch)
    : m_storePath(std::move(storePath))
    , m_rowsPerBatch(rowsPerBatch)
{
}

StoreTextIndexer::~StoreTextIndexer()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void StoreTextIndexer::wake()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_woken = true;
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    m_wake.notify_all();
}

void StoreTextIndexer::ensureIndex()
{
    {
        std::lock_guard lock(m_mutex);
        m_ensure = true;
    }
    wake();
}

void StoreTextIndexer::waitUntilIdle()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [&] { return m_stopping || (!m_woken && !m_running); });
}

void StoreTextIndexer::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (!m_woken) {
            m_idle.notify_all();
            if (m_unreleasedRows >= kReleaseAfterRows) {
                if (!m_wake.wait_for(lock, kQuietBeforeRelease, [&] { return m_stopping || m_woken; })) {
                    m_unreleasedRows = 0;
                    lock.unlock();
                    FreedMemory::release("indexing the store's text");
                    lock.lock();
                }
                continue;
            }
            m_wake.wait(lock);
            continue;
        }
        m_woken = false;
        m_running = true;
        const bool ensure = std::exchange(m_ensure, false);
        lock.unlock();
        if (ensure) {
            // Builds the whole index where the file has none.
            StoreSchemaRepair::ensureTextIndex(m_storePath);
            m_unreleasedRows = kReleaseAfterRows;
        }
        const bool busy = indexAll();
        lock.lock();
        if (busy) {
            // Still owed: tried again after a pause, or sooner when woken.
            m_wake.wait_for(lock, kBusyRetry, [&] { return m_stopping || m_woken; });
            m_woken = true;
        }
        m_running = false;
    }
    m_idle.notify_all();
}

bool StoreTextIndexer::indexAll()
{
    StoreFileConnection db(m_storePath, StoreFileConnection::Mode::readWrite);
    if (!db.isOpen()) {
        qCWarning(Log::storage()).noquote()
            << "The store's text index cannot be brought up to date: the store cannot be opened";
        return false;
    }
    // Waits a little for another writer's save rather than giving up at once.
    db.setBusyTimeout(1000);
    try {
        for (;;) {
            {
                std::lock_guard lock(m_mutex);
                if (m_stopping)
                    return false;
            }
            const std::optional<int> indexed = StoreTextIndex::indexPending(db.handle(), m_rowsPerBatch);
            if (!indexed)
                return true;
            if (*indexed == 0)
                break;
            m_unreleasedRows += *indexed;
        }
        // Then the previews of the notes saved since, so that searches
        // need not derive them.
        const std::optional<int> kept = StorePreviewText::keepPending(db.handle(), m_rowsPerBatch * 5, [this] {
            std::lock_guard lock(m_mutex);
            return m_stopping;
        });
        return !kept;
    } catch (const RepairError& error) {
        // A file without the index, or with a damaged one, waits for the repair.
        qCWarning(Log::storage()).noquote()
            << "The store's text index cannot be brought up to date:" << error.sqliteMessage();
        return false;
    }
}

} // namespace corvane
