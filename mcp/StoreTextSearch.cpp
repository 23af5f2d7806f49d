/*
 * Runs the text index's candidate query on a connection opened on demand and hands each key to the
 * visitor, checking the index definition first whenever the schema version differs from the last
 * one checked.
 */
#include "mcp/StoreTextSearch.h"

#include "core/store/StoreTextIndex.h"
#include "platform/persistence/ModelContext.h"
#include "platform/persistence/SqliteConnection.h"

#include <stdexcept>

namespace corvane {

StoreTextSearch::StoreTextSearch(ModelContext& store)
    : m_store(store)
{
}

StoreTextSearch::~StoreTextSearch() = default;

void StoreTextSearch::forEachCandidate(const QString& matchExpression, const std::function<bool(qint64 key)>& visit)
{
    try {
        if (!m_db)
            m_db = m_store.openReaderConnection();
        const qint64 schema = m_db->schemaVersion();
        if (m_checkedSchema != schema) {
            if (!StoreTextIndex::isDefined(m_db->handle()))
                throw std::runtime_error("The store's text index is missing or out of date");
            m_checkedSchema = schema;
        }
        sqlite::Query query(*m_db, StoreTextIndex::candidateNotesSql());
        query.bindText(1, matchExpression);
        while (query.step()) {
            // A visitor that returns false ends the call normally; one that throws lands in the
            // catch below and counts as a failure.
            if (!visit(query.int64(0)))
                return;
        }
    } catch (...) {
        ++m_failures;
        m_db.reset();
        m_checkedSchema.reset();
        throw;
    }
}

} // namespace corvane
