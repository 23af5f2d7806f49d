#pragma once

#include <QList>
#include <QMap>
#include <QString>

#include <exception>
#include <memory>

namespace corvane {

// A store failure as the tools report it: a domain, a code, a readable text,
// and the errors it wraps. Failures of the store layer are turned into this
// at the point where a tool catches them.
class MCPStoreError : public std::exception {
public:
    // SQLite failures of the store layer carry this domain and SQLite's
    // primary result code.
    static const QString sqliteDomain;
    // Other failures of the store layer.
    static const QString persistenceDomain;

    MCPStoreError(QString domain, qint64 code, QString localizedDescription);

    // Any exception a store operation may throw.
    static MCPStoreError from(const std::exception& error);
    // The exception currently being handled; call only inside a catch block.
    static MCPStoreError fromCurrentException();

    const QString& domain() const { return m_domain; }
    qint64 code() const { return m_code; }
    const QString& localizedDescription() const { return m_description; }

    // The error this one wraps, if any.
    const MCPStoreError* underlyingError() const { return m_underlying.get(); }
    void setUnderlyingError(const MCPStoreError& error) { m_underlying = std::make_shared<MCPStoreError>(error); }
    // Several errors behind one failure.
    const QList<MCPStoreError>& detailedErrors() const { return m_detailed; }
    void setDetailedErrors(QList<MCPStoreError> errors) { m_detailed = std::move(errors); }

    // "error_domain" and "error_code" for the call's usage event.
    QMap<QString, QString> errorFields() const;

    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_domain;
    qint64 m_code;
    QString m_description;
    std::shared_ptr<const MCPStoreError> m_underlying;
    QList<MCPStoreError> m_detailed;
    QByteArray m_what;
};

} // namespace corvane
