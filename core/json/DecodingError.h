#pragma once

#include <QString>
#include <QStringList>

#include <exception>

namespace corvane {

// Why a JSON value could not be read into a record, and where. Decoders throw
// it; ResponseDiagnostics turns it into one log line. It never carries values
// from the document itself, so it is safe to log.
class DecodingError : public std::exception {
public:
    enum class Kind { typeMismatch, valueNotFound, keyNotFound, dataCorrupted };

    static DecodingError typeMismatch(QString expectedType, QStringList codingPath, QString detail = {});
    static DecodingError valueNotFound(QString expectedType, QStringList codingPath, QString detail = {});
    static DecodingError keyNotFound(QString key, QStringList codingPath, QString detail = {});
    static DecodingError dataCorrupted(QStringList codingPath, QString detail = {});

    Kind kind() const { return m_kind; }
    // Keys (and array indexes in decimal) from the root to where decoding stopped.
    const QStringList& codingPath() const { return m_codingPath; }
    // Short type name, for typeMismatch and valueNotFound.
    const QString& expectedType() const { return m_expectedType; }
    // The missing key, for keyNotFound.
    const QString& key() const { return m_key; }
    const QString& detail() const { return m_detail; }

    // The coding path joined with full stops, or "<root>".
    QString pathText() const;
    // One line: "missing_key 'status' at <root>" and the like.
    QString description() const;
    // The short sentence shown to a person or a peer: the data is missing, or
    // not in the correct format. Names neither keys nor values.
    QString localizedDescription() const;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    DecodingError(Kind kind, QStringList codingPath, QString expectedType, QString key, QString detail);

    Kind m_kind;
    QStringList m_codingPath;
    QString m_expectedType;
    QString m_key;
    QString m_detail;
    QByteArray m_what;
};

} // namespace corvane
