#include "app/ui/library/NoteDragPayload.h"

#include "core/util/UuidString.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeData>

namespace corvane::NoteDragPayload {

std::unique_ptr<QMimeData> encode(const QList<QUuid>& noteIds)
{
    QStringList lines;
    for (const QUuid& id : noteIds)
        lines.append(QLatin1Char('"') + uuidString(id) + QLatin1Char('"'));
    auto data = std::make_unique<QMimeData>();
    data->setText(lines.join(QLatin1Char('\n')));
    return data;
}

QList<QUuid> decode(const QMimeData* data)
{
    QList<QUuid> ids;
    if (!data || !data->hasText())
        return ids;
    const QStringList lines = data->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        // A JSON string on its own: wrap it in an array to parse it.
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + line.trimmed().toUtf8() + "]");
        const QJsonArray array = doc.array();
        if (array.size() != 1 || !array.first().isString())
            continue;
        const QString text = array.first().toString();
        const QUuid id = QUuid::fromString(text);
        // Only the plain 36-character form; braces and other spellings are no note id.
        if (!id.isNull() && text.size() == 36)
            ids.append(id);
    }
    return ids;
}

} // namespace corvane::NoteDragPayload
