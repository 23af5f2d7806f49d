#include "platform/persistence/ModelContext.h"

#include "platform/persistence/ModelContextSql.h"
#include "platform/persistence/RowFingerprint.h"
#include "platform/persistence/StoreLayout.h"

#include <sqlite3.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <unordered_map>

// Other writers' commits: looking for them, reloading what they changed and
// telling which entities and properties they touched.

namespace corvane {

using detail::EntityLayout;
using detail::ReadTransaction;

namespace {

// Registered objects checked one by one below this count; above, one scan.
constexpr size_t rowByRowRefreshLimit = 200;

// Every table's fingerprint, in the order of the store's entities.
std::vector<detail::RowFingerprint> readFingerprints(sqlite::Connection& db, const detail::StoreLayout& store)
{
    std::vector<detail::RowFingerprint> out;
    out.reserve(store.entities.size());
    for (const EntityLayout& l : store.entities)
        out.push_back(detail::RowFingerprint::read(db, l.table));
    return out;
}

} // namespace

bool ModelContext::processStoreChanges(Notifications& notifications)
{
    if (m_db->dataVersion() == m_dataVersion)
        return false;
    // The fingerprints and the rows reloaded come from one state of the
    // file: a commit between two of their statements would tear a
    // fingerprint. Read inside it, the version is that state's.
    ReadTransaction snapshot(*m_db, sqlite3_get_autocommit(m_db->handle()) != 0);
    m_dataVersion = m_db->dataVersion();
    const auto& layouts = m_store->entities;
    // Per entity, the objects this context holds.
    std::vector<ObjectList> held(layouts.size());
    for (const EntityLayout& l : layouts) {
        EntityState& st = m_entities[size_t(l.index)];
        for (auto it = st.registered.begin(); it != st.registered.end();) {
            if (auto o = it->second.lock()) {
                held[size_t(l.index)].push_back(std::move(o));
                ++it;
            } else {
                it = st.registered.erase(it);
            }
        }
    }
    // Every row's key and version, in one scan of the version index, where
    // many objects are held: it gives the table's fingerprint too.
    std::vector<std::optional<std::vector<std::pair<qint64, qint64>>>> scanned(layouts.size());
    auto scan = [&](const EntityLayout& l) {
        auto& rows = scanned[size_t(l.index)].emplace();
        sqlite::Query q(*m_db, "SELECT Z_PK, Z_OPT FROM " + l.table);
        detail::RowFingerprint figures;
        figures.rows = 0;
        while (q.step()) {
            rows.emplace_back(q.int64(0), q.int64(1));
            ++figures.rows;
            figures.highestKey = std::max(figures.highestKey, rows.back().first);
            figures.versionSum += rows.back().second;
        }
        return figures;
    };
    // With the tables' fingerprints, an untouched table is skipped and a
    // touched one reports what the reloads found, when they account for all
    // of its change.
    std::vector<detail::RowFingerprint> fresh;
    if (!m_fingerprints.empty()) {
        try {
            fresh.reserve(layouts.size());
            for (const EntityLayout& l : layouts)
                fresh.push_back(held[size_t(l.index)].size() > rowByRowRefreshLimit
                        ? scan(l)
                        : detail::RowFingerprint::read(*m_db, l.table));
        } catch (const std::exception&) {
            fresh.clear();
            scanned.assign(layouts.size(), std::nullopt);
        }
    }
    const bool tracked = !fresh.empty();
    auto touched = [&](const EntityLayout& l) {
        return !tracked || !fresh[size_t(l.index)].sameAs(m_fingerprints[size_t(l.index)]);
    };
    SaveSummary merged;
    merged.anything = !tracked;
    const size_t firstNotification = notifications.size();
    bool changed = false;
    for (const EntityLayout& l : layouts) {
        if (!touched(l))
            continue;
        const ObjectList& live = held[size_t(l.index)];
        // How far the reloads, this look's and `model`'s since the last, raised the versions of held rows.
        qint64 reloadedVersions = m_early.versions.empty() ? 0 : m_early.versions[size_t(l.index)];
        if (!live.empty()) {
            std::unordered_map<qint64, qint64> versions;
            if (live.size() <= rowByRowRefreshLimit) {
                sqlite::Query q(*m_db, "SELECT Z_OPT FROM " + l.table + " WHERE Z_PK = ?");
                for (const auto& o : live) {
                    q.bindInt(1, o->m_primaryKey);
                    if (q.step())
                        versions.emplace(o->m_primaryKey, q.int64(0));
                    q.reset();
                }
            } else {
                if (!scanned[size_t(l.index)])
                    scan(l);
                const auto& rows = *scanned[size_t(l.index)];
                versions.reserve(rows.size());
                versions.insert(rows.begin(), rows.end());
            }
            for (const auto& o : live) {
                const auto it = versions.find(o->m_primaryKey);
                if (it == versions.end()) {
                    markGone(o, notifications);
                    changed = true;
                } else if (it->second != o->m_version) {
                    reloadedVersions += it->second - o->m_version;
                    reload(*o, notifications);
                    changed = true;
                }
            }
        }
        if (!tracked)
            continue;
        const detail::RowFingerprint& now = fresh[size_t(l.index)];
        const detail::RowFingerprint& before = m_fingerprints[size_t(l.index)];
        // Rows came or went, or rows this context does not hold changed: what
        // changed in them is not known.
        if (!now.sameRowsAs(before))
            merged.entities[l.entity] = { true, ~std::uint64_t(0) };
        else if (now.versionSum - before.versionSum != reloadedVersions)
            merged.entities[l.entity].properties = ~std::uint64_t(0);
        else
            merged.entities[l.entity];
    }
    if (tracked) {
        // The reloads say which properties changed; a to-many reloaded while
        // the table of its members stayed untouched did not.
        Notifications reloaded = std::move(m_early.notified);
        reloaded.insert(reloaded.end(), notifications.begin() + qsizetype(firstNotification), notifications.end());
        for (const auto& [object, property] : reloaded) {
            const EntityDescription& entity = object->entity();
            auto& entry = merged.entities[&entity];
            if (property < 0 || property >= 64) {
                entry.rowsAddedOrRemoved = entry.rowsAddedOrRemoved || property < 0;
                entry.properties = ~std::uint64_t(0);
                continue;
            }
            if (entity.property(property).kind == PropertyDescription::Kind::ToMany
                && !touched(layout(*entity.relationship(property).destination)))
                continue;
            entry.properties |= std::uint64_t(1) << property;
        }
        m_fingerprints = std::move(fresh);
    } else if (!m_fingerprints.empty()) {
        m_fingerprints.assign(layouts.size(), {});
    }
    m_early = {};
    // Another writer's rows: which keys it wrote is not known here.
    for (auto& [entity, change] : merged.entities)
        change.savedKeys.reset();
    snapshot.finish();
    Q_EMIT storeChangesMerged(merged);
    return changed;
}

void ModelContext::trackStoreChanges()
{
    if (!m_fingerprints.empty())
        return;
    m_fingerprints.assign(m_store->entities.size(), {});
    // The held objects catch up first, so that the fingerprints match them.
    try {
        refreshFromStore();
    } catch (const std::exception&) {
    }
    takeFingerprints();
}

void ModelContext::takeFingerprints()
{
    // Inside a transaction of someone else's, or after a commit not looked
    // at yet, the next look compares against the fingerprints not known,
    // which only makes it report more.
    if (!sqlite3_get_autocommit(m_db->handle()))
        return;
    try {
        if (m_db->dataVersion() != m_dataVersion)
            return;
        ReadTransaction read(*m_db, true);
        std::vector<detail::RowFingerprint> fresh = readFingerprints(*m_db, *m_store);
        const bool seenAll = m_db->dataVersion() == m_dataVersion;
        read.finish();
        if (seenAll)
            m_fingerprints = std::move(fresh);
    } catch (const std::exception&) {
    }
}

qint64 ModelContext::storeDataVersion() const { return m_db->dataVersion(); }

std::unique_ptr<sqlite::Connection> ModelContext::openReaderConnection() const { return m_store->connect(); }

QString ModelContext::storePath() const
{
    return m_store->configuration.isStoredInMemoryOnly ? QString() : m_store->storePath;
}

bool ModelContext::refreshFromStore()
{
    Notifications notifications;
    const bool changed = processStoreChanges(notifications);
    deliver(notifications);
    return changed;
}

} // namespace corvane
