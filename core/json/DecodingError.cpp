/*
 * Describes why JSON could not be decoded and where in the document it happened. Each factory
 * function fills the fields its kind uses and leaves the others empty, and the kind then selects
 * the wording. description() gives a technical line with the path, localizedDescription() a
 * general sentence without it.
 */
#include "core/json/DecodingError.h"

namespace corvane {

// m_what is made by description(), which reads the kind, path, type and key. Members are
// initialised in the order the class declares them, so m_what has to be declared after those.
DecodingError::DecodingError(Kind kind, QStringList codingPath, QString expectedType, QString key, QString detail)
    : m_kind(kind)
    , m_codingPath(std::move(codingPath))
    , m_expectedType(std::move(expectedType))
    , m_key(std::move(key))
    , m_detail(std::move(detail))
    , m_what(description().toUtf8())
{
}

DecodingError DecodingError::typeMismatch(QString expectedType, QStringList codingPath, QString detail)
{
    return { Kind::typeMismatch, std::move(codingPath), std::move(expectedType), {}, std::move(detail) };
}

DecodingError DecodingError::valueNotFound(QString expectedType, QStringList codingPath, QString detail)
{
    return { Kind::valueNotFound, std::move(codingPath), std::move(expectedType), {}, std::move(detail) };
}

DecodingError DecodingError::keyNotFound(QString key, QStringList codingPath, QString detail)
{
    return { Kind::keyNotFound, std::move(codingPath), {}, std::move(key), std::move(detail) };
}

DecodingError DecodingError::dataCorrupted(QStringList codingPath, QString detail)
{
    return { Kind::dataCorrupted, std::move(codingPath), {}, {}, std::move(detail) };
}

QString DecodingError::pathText() const
{
    // An empty path means the top of the document; otherwise "items", "0", "start" becomes
    // "items.0.start".
    return m_codingPath.isEmpty() ? QStringLiteral("<root>") : m_codingPath.join(QLatin1Char('.'));
}

QString DecodingError::description() const
{
    switch (m_kind) {
    case Kind::typeMismatch:
        // Both values go into one arg() call, so a "%1" or "%2" inside the first is not taken for
        // a placeholder.
        return QStringLiteral("type_mismatch %1 at %2").arg(m_expectedType, pathText());
    case Kind::valueNotFound:
        return QStringLiteral("value_not_found %1 at %2").arg(m_expectedType, pathText());
    case Kind::keyNotFound:
        return QStringLiteral("missing_key '%1' at %2").arg(m_key, pathText());
    case Kind::dataCorrupted:
        // The detail is left out of this text, as it is for the other kinds.
        return QStringLiteral("data_corrupted at %1").arg(pathText());
    }
    return QStringLiteral("unknown_decoding_error");
}

QString DecodingError::localizedDescription() const
{
    switch (m_kind) {
    case Kind::keyNotFound:
    // A key that is absent and a value that is not there read the same to the user.
    case Kind::valueNotFound:
        return QStringLiteral("The data couldn't be read because it is missing.");
    case Kind::typeMismatch:
    case Kind::dataCorrupted:
        break;
    }
    return QStringLiteral("The data couldn't be read because it isn't in the correct format.");
}

} // namespace corvane
