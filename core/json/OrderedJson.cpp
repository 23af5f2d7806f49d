#include "core/json/OrderedJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <cmath>
#include <optional>

namespace corvane {

namespace {

// Text Qt would write unchanged between quotes: nothing to escape and no
// surrogate, so its UTF-8 is the JSON as it stands.
bool needsNoEscaping(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == u'"' || u == u'\\' || QChar::isSurrogate(u))
            return false;
    }
    return true;
}

// The common scalars written directly: going through a document costs an
// allocation-heavy conversion per value, which dominated storing segments.
// Anything else takes Qt's own writer, so the text is the same either way.
std::optional<QByteArray> fastScalar(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return QByteArray("null");
    case QJsonValue::Bool:
        return QByteArray(value.toBool() ? "true" : "false");
    case QJsonValue::String: {
        const QString text = value.toString();
        if (!needsNoEscaping(text))
            return std::nullopt;
        return '"' + text.toUtf8() + '"';
    }
    case QJsonValue::Double: {
        const double d = value.toDouble();
        if (!std::isfinite(d))
            return QByteArray("null");
        // Whole numbers beyond 2^53 may be stored as integers Qt prints exactly.
        if (d == std::trunc(d))
            return std::abs(d) < 9007199254740992.0 ? std::optional(QByteArray::number(qint64(d))) : std::nullopt;
        return QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
    }
    default:
        return std::nullopt;
    }
}

} // namespace

QByteArray compactJson(const QJsonValue& value)
{
    if (auto scalar = fastScalar(value))
        return *std::move(scalar);
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // Scalars are written inside a one-element array and unwrapped.
    const QByteArray wrapped = QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

void appendCompactJson(QByteArray& out, const QString& text)
{
    if (!needsNoEscaping(text)) {
        out += compactJson(QJsonValue(text));
        return;
    }
    out += '"';
    out += text.toUtf8();
    out += '"';
}

void appendCompactJson(QByteArray& out, double number)
{
    if (std::isfinite(number) && number != std::trunc(number)) {
        out += QByteArray::number(number, 'g', QLocale::FloatingPointShortest);
        return;
    }
    if (std::isfinite(number) && std::abs(number) < 9007199254740992.0) {
        out += QByteArray::number(qint64(number));
        return;
    }
    out += compactJson(QJsonValue(number));
}

void appendCompactJson(QByteArray& out, qint64 number)
{
    // As a JSON double would hold it; beyond 2^53 Qt's writer decides.
    if (number > -9007199254740992 && number < 9007199254740992) {
        out += QByteArray::number(number);
        return;
    }
    out += compactJson(QJsonValue(number));
}

QByteArray compactJsonArray(const QList<QByteArray>& elements)
{
    QByteArray out("[");
    for (qsizetype i = 0; i < elements.size(); ++i) {
        if (i > 0)
            out += ',';
        out += elements.at(i);
    }
    out += ']';
    return out;
}

OrderedJsonObject& OrderedJsonObject::insert(const QString& key, const QJsonValue& value)
{
    return insertJson(key, compactJson(value));
}

OrderedJsonObject& OrderedJsonObject::insertJson(const QString& key, const QByteArray& json)
{
    if (!m_members.isEmpty())
        m_members += ',';
    m_members += compactJson(QJsonValue(key));
    m_members += ':';
    m_members += json;
    return *this;
}

QByteArray OrderedJsonObject::toJson() const { return '{' + m_members + '}'; }

} // namespace corvane
