#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>

namespace corvane {

// Compact JSON whose object members keep the order they were added in
// (QJsonObject sorts its keys), for formats that promise a member order.
class OrderedJsonObject {
public:
    OrderedJsonObject& insert(const QString& key, const QJsonValue& value);
    // A member whose value is already compact JSON text.
    OrderedJsonObject& insertJson(const QString& key, const QByteArray& json);
    QByteArray toJson() const;

private:
    QByteArray m_members;
};

// One value as compact JSON text.
QByteArray compactJson(const QJsonValue& value);
// The same text appended to `out`, for the common scalars without a
// QJsonValue or a temporary per value.
void appendCompactJson(QByteArray& out, const QString& text);
void appendCompactJson(QByteArray& out, double number);
void appendCompactJson(QByteArray& out, qint64 number);
// An array from elements that are already compact JSON text.
QByteArray compactJsonArray(const QList<QByteArray>& elements);

} // namespace corvane
