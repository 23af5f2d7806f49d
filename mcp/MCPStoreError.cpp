/*
 * Turns whatever a store operation throws into one value with a domain, a code and a text. A catch
 * block calls fromCurrentException, which recovers the typed exception and hands it to from; from
 * tests the known types and falls back to the telemetry fields.
 */
#include "mcp/MCPStoreError.h"

#include "core/telemetry/FeatureUsageEvent.h"
#include "platform/persistence/PersistenceError.h"

namespace corvane {

const QString MCPStoreError::sqliteDomain = QStringLiteral("SQLiteErrorDomain");
const QString MCPStoreError::persistenceDomain = QStringLiteral("corvane.PersistenceError");

// m_what is built from the member, not from the parameter, which has been moved from by then; this
// relies on m_description being declared before m_what.
MCPStoreError::MCPStoreError(QString domain, qint64 code, QString localizedDescription)
    : m_domain(std::move(domain))
    , m_code(code)
    , m_description(std::move(localizedDescription))
    , m_what(m_description.toUtf8())
{
}

MCPStoreError MCPStoreError::from(const std::exception& error)
{
    // Returned as a copy, so the errors it wraps survive a second conversion.
    if (const auto* own = dynamic_cast<const MCPStoreError*>(&error))
        return *own;
    if (const auto* store = dynamic_cast<const PersistenceError*>(&error)) {
        if (store->sqliteCode() != 0)
            return MCPStoreError(sqliteDomain, store->sqliteCode(), store->reason());
        qint64 code = 0;
        if (store->name() == PersistenceError::invalidStoreName)
            code = 1;
        else if (store->name() == PersistenceError::invalidArgumentName)
            code = 2;
        return MCPStoreError(persistenceDomain, code, store->reason());
    }
    const QMap<QString, QString> fields = FeatureUsageEvent::errorFields(error);
    return MCPStoreError(fields.value(QStringLiteral("error_domain")), 0, QString::fromUtf8(error.what()));
}

MCPStoreError MCPStoreError::fromCurrentException()
{
    try {
        // Rethrowing recovers the exception's type for the handlers below; with no exception in
        // flight it would end the process.
        throw;
    } catch (const std::exception& error) {
        return from(error);
    } catch (...) {
        return MCPStoreError(persistenceDomain, 0, QStringLiteral("An unknown store error occurred."));
    }
}

QMap<QString, QString> MCPStoreError::errorFields() const { return FeatureUsageEvent::errorFields(m_domain, m_code); }

} // namespace corvane
