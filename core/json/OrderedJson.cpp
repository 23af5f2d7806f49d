#include "core/json/OrderedJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace corvane {

QByteArray compactJson(const QJsonValue& value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // Scalars are written inside a one-element array and unwrapped.
    const QByteArray wrapped = QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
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
