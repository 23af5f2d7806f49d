#include "platform/persistence/ModelContext.h"

#include "platform/persistence/ModelContextSql.h"
#include "platform/persistence/PersistenceError.h"
#include "platform/persistence/StoreLayout.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <iterator>
#include <optional>

// The connections a context reads with: its own, one that copies pages, and
// those of a read split over several threads.

namespace corvane {

using detail::LargeSaveReads;
using detail::unmappedRunCacheKiB;

struct ModelContext::UnmappedRun::Pages {
    explicit Pages(sqlite::Connection& db)
        : reads(db, true, std::nullopt, unmappedRunCacheKiB)
    {
    }
    LargeSaveReads reads;
};

ModelContext::UnmappedRun::UnmappedRun(ModelContext& context)
    : m_context(context)
{
    if (m_context.m_unmappedRuns++ > 0 || m_context.m_store->configuration.isStoredInMemoryOnly)
        return;
    // Left mapped, the run only reads as it would have.
    try {
        m_pages = std::make_unique<Pages>(*m_context.m_db);
    } catch (const PersistenceError&) {
    }
}

ModelContext::UnmappedRun::~UnmappedRun()
{
    --m_context.m_unmappedRuns;
    m_pages.reset();
}

sqlite::Connection& ModelContext::copyingReader()
{
    // Inside a read or a save of its own, only the context's connection sees
    // what it sees.
    if (m_store->configuration.isStoredInMemoryOnly || ownReadOpen() || m_unmappedRuns > 0)
        return *m_db;
    if (!m_copying) {
        m_copying = m_store->connect();
        m_copying->exec("PRAGMA mmap_size = 0");
    }
    return *m_copying;
}

bool ModelContext::ownReadOpen() const
{
    if (!sqlite3_get_autocommit(m_db->handle()))
        return true;
    for (sqlite3_stmt* s = sqlite3_next_stmt(m_db->handle(), nullptr); s; s = sqlite3_next_stmt(m_db->handle(), s))
        if (sqlite3_stmt_busy(s))
            return true;
    return false;
}

bool ModelContext::readSplit(const detail::EntityLayout& layout, const QByteArray& sql, bool filtered,
    const RowReader& read, std::vector<PropertyRow>& rows)
{
    // Every range is read by one statement of its own connection, whose
    // state of the file is taken when it starts. No other writer's commit
    // between the version read here and the one read after the last range
    // means that every range saw the state this connection sees.
    const qint64 version = m_db->dataVersion();
    const auto keys = sqlite::keyRange(*m_db, layout.table);
    if (!keys)
        return false;
    const qint64 first = keys->first;
    const qint64 last = keys->second;
    const qint64 span = last - first + 1;
    const qint64 pieces = std::min<qint64>(4, std::max(1, QThread::idealThreadCount()));
    if (span < splitReadMinimumRows || pieces < 2)
        return false;
    // The first range has no lower bound and the last no upper one: rows
    // that came meanwhile are read too, and the version tells.
    const QByteArray glue = filtered ? " AND " : " WHERE ";
    const QByteArray below = sql + glue + "Z_PK < ?";
    const QByteArray between = sql + glue + "Z_PK >= ? AND Z_PK < ?";
    const QByteArray above = sql + glue + "Z_PK >= ?";
    const auto bound = [&](qint64 i) { return first + span / pieces * i; };
    if (m_splitReaders.size() < size_t(pieces))
        m_splitReaders.resize(size_t(pieces));

    const auto count = size_t(pieces);
    std::vector<std::vector<PropertyRow>> parts(count);
    std::vector<std::exception_ptr> errors(count);
    std::atomic<qint64> next { 0 };
    const auto work = [&] {
        for (qint64 i; (i = next.fetch_add(1)) < pieces;) {
            try {
                sqlite::Connection& db = splitReader(size_t(i));
                auto& part = parts[size_t(i)];
                part.reserve(size_t(span / pieces) + 1);
                if (i == 0)
                    read(db, below, bound(1), std::nullopt, part);
                else if (i == pieces - 1)
                    read(db, above, bound(i), std::nullopt, part);
                else
                    read(db, between, bound(i), bound(i + 1), part);
            } catch (...) {
                errors[size_t(i)] = std::current_exception();
            }
        }
    };
    // The calling thread reads ranges too: none waits for a helper that a
    // busy pool has not started.
    QSemaphore finished;
    int helpers = 0;
    for (qint64 i = 1; i < pieces; ++i) {
        if (QThreadPool::globalInstance()->tryStart([&] {
                work();
                finished.release();
            }))
            ++helpers;
    }
    work();
    finished.acquire(helpers);
    for (const auto& error : errors)
        if (error)
            std::rethrow_exception(error);
    if (m_db->dataVersion() != version)
        return false;
    size_t total = 0;
    for (const auto& part : parts)
        total += part.size();
    rows.reserve(total);
    for (auto& part : parts)
        std::move(part.begin(), part.end(), std::back_inserter(rows));
    return true;
}

sqlite::Connection& ModelContext::splitReader(size_t index)
{
    auto& db = m_splitReaders[index];
    if (!db) {
        db = m_store->connect();
        // Each range is read once: its pages are not kept.
        db->exec("PRAGMA mmap_size = 0");
        db->exec("PRAGMA cache_size = -512");
    }
    return *db;
}

sqlite::Connection& ModelContext::reader(PageReads reads)
{
    return reads == PageReads::copied ? copyingReader() : *m_db;
}

} // namespace corvane
