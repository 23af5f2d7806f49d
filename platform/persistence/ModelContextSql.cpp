/*
 * Tunes a connection for large reads and saves, works out which rows a deletion takes with it, and
 * builds pieces of SQL and sort orders. The tuning changes settings of the connection itself, so
 * old values are remembered before each change and put back afterwards. The cascade search only
 * reads: it extends the caller's key sets and records links to clear, which a save acts on after
 * deleting the doomed rows.
 */
#include "platform/persistence/ModelContextSql.h"

#include "platform/persistence/PersistenceError.h"

namespace corvane::detail {

LargeSaveReads::LargeSaveReads(sqlite::Connection& db, bool wanted, std::optional<qint64> spillKiB, qint64 cacheKiB)
    : m_db(db)
{
    if (spillKiB) {
        // SQLite takes the threshold in pages: 8192 KiB at 4096 bytes a page gives 2048. At least
        // 1, since 0 would turn spilling off.
        const qint64 pages = std::max<qint64>(1, *spillKiB * 1024 / pageSize(db));
        try {
            db.exec(QByteArray("PRAGMA cache_spill = " + QByteArray::number(pages)).constData());
            // The number alone may read as "off" (its lowest byte): on
            // again, keeping the size.
            db.exec("PRAGMA cache_spill = ON");
        } catch (const PersistenceError&) {
            // m_spill is not yet set here, so restore() would skip this setting; it is put back
            // directly.
            detail::setDefaultCacheSpill(db);
            throw;
        }
        m_spill = true;
    }
    if (!wanted)
        return;
    try {
        sqlite::Query map(db, QByteArrayLiteral("PRAGMA mmap_size"));
        // 0 also stands for no answer; restore() then leaves mapping alone.
        m_size = map.step() ? map.int64(0) : 0;
        if (m_size > 0)
            db.exec("PRAGMA mmap_size = 0");
        sqlite::Query cache(db, QByteArrayLiteral("PRAGMA cache_size"));
        // Negative sizes are KiB, positive ones pages.
        const qint64 current = cache.step() ? cache.int64(0) : -cacheKiB;
        // A size in pages is left alone: no connection here sets one.
        if (current < 0 && current > -cacheKiB) {
            m_cache = current;
            db.exec(QByteArray("PRAGMA cache_size = " + QByteArray::number(-cacheKiB)).constData());
        }
    } catch (const PersistenceError&) {
        // No destructor runs for a half-made guard: what it changed goes back here.
        restore();
        throw;
    }
}

void LargeSaveReads::restore()
{
    auto set = [this](const char* pragma, qint64 value) {
        // Result codes are dropped: this also runs while an exception is being handled, and a
        // second one would replace it.
        sqlite3_exec(
            m_db.handle(), (QByteArray(pragma) + QByteArray::number(value)).constData(), nullptr, nullptr, nullptr);
    };
    if (m_size > 0)
        set("PRAGMA mmap_size = ", m_size);
    if (m_cache)
        set("PRAGMA cache_size = ", *m_cache);
    if (m_spill) {
        try {
            detail::setDefaultCacheSpill(m_db);
        } catch (const PersistenceError&) {
        }
    }
}

qint64 LargeSaveReads::pageSize(sqlite::Connection& db)
{
    sqlite::Query q(db, QByteArrayLiteral("PRAGMA page_size"));
    return q.step() && q.int64(0) > 0 ? q.int64(0) : 4096;
}

// For 3 this gives "?, ?, ?", for 0 an empty string.
QByteArray placeholders(size_t count)
{
    QByteArray out;
    out.reserve(qsizetype(count * 3));
    for (size_t i = 0; i < count; ++i)
        out += i ? ", ?" : "?";
    return out;
}

// On entry doomed holds the rows to delete, one set per entity in layout order; on return also
// every row that cascades reach from them. Pass null for unlinks when only the keys matter.
void findCascades(sqlite::Connection& db, const StoreLayout& store, std::vector<std::unordered_set<qint64>>& doomed,
    std::vector<Unlink>* unlinks)
{
    const auto& layouts = store.entities;
    std::vector<std::vector<qint64>> frontier(layouts.size());
    for (size_t e = 0; e < layouts.size(); ++e)
        frontier[e].assign(doomed[e].begin(), doomed[e].end());
    for (bool more = true; more;) {
        more = false;
        for (size_t e = 0; e < layouts.size(); ++e) {
            if (frontier[e].empty())
                continue;
            // Taken out before the search, so rows that a self-relationship adds land in a fresh
            // list for the next pass.
            std::vector<qint64> keys = std::exchange(frontier[e], {});
            std::sort(keys.begin(), keys.end());
            const EntityLayout& l = layouts[e];
            for (const auto& rel : l.entity->relationships()) {
                const PropertyDescription& p = l.entity->property(rel.property);
                const EntityLayout& d = store.of(*rel.destination);
                const bool inverseHasColumn
                    = rel.destination->property(rel.inverse).kind == PropertyDescription::Kind::ToOne
                    && d.hasColumn(rel.inverse);
                // The link may be stored on either side or both. If doomed row 7 points to row 12
                // and 12 points back, (12, 7) is found twice and kept once.
                std::vector<std::pair<qint64, qint64>> related; // the related row, the deleted row
                if (p.kind == PropertyDescription::Kind::ToOne && l.hasColumn(rel.property)) {
                    const QByteArray& column = l.columns[size_t(rel.property)];
                    eachKeyChunk(db,
                        "SELECT Z_PK, " + column + " FROM " + l.table + " WHERE " + column
                            + " IS NOT NULL AND Z_PK IN (",
                        keys, ")", [&](const sqlite::Query& q) { related.emplace_back(q.int64(1), q.int64(0)); });
                }
                if (inverseHasColumn) {
                    const QByteArray& column = d.columns[size_t(rel.inverse)];
                    eachKeyChunk(db, "SELECT Z_PK, " + column + " FROM " + d.table + " WHERE " + column + " IN (", keys,
                        ")", [&](const sqlite::Query& q) { related.emplace_back(q.int64(0), q.int64(1)); });
                }
                std::sort(related.begin(), related.end());
                related.erase(std::unique(related.begin(), related.end()), related.end());
                for (const auto& [key, deletedKey] : related) {
                    if (p.deleteRule == DeleteRule::Cascade) {
                        // Only newly doomed keys are followed, so cycles of cascades end.
                        if (doomed[size_t(d.index)].insert(key).second) {
                            frontier[size_t(d.index)].push_back(key);
                            more = true;
                        }
                    } else if (unlinks) {
                        // -1 means the related row has no column to clear, so a save only raises
                        // its version. The row may itself become doomed later in the search; the
                        // save skips such entries.
                        unlinks->push_back({ d.index, key, inverseHasColumn ? rel.inverse : -1, deletedKey });
                    }
                }
            }
        }
    }
}

// Keeps the order of sortBy, so the first descriptor stays the leading key. Unknown names and
// relationships are refused as misuse.
std::vector<SortKey> sortKeys(const EntityDescription& entity, const std::vector<SortDescriptor>& sortBy)
{
    std::vector<SortKey> keys;
    for (const SortDescriptor& s : sortBy) {
        const int property = entity.propertyIndex(s.key);
        if (property < 0 || !entity.property(property).isAttribute())
            PersistenceError::throwMisuse(
                QStringLiteral("%1 has no attribute \"%2\" to sort by").arg(entity.name(), s.key));
        keys.push_back({ property, s.order == SortOrder::Forward });
    }
    return keys;
}

} // namespace corvane::detail
