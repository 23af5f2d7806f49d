#include "core/ai/AIStreamEvent.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "core/async/NextEmission.h"

namespace corvane {

std::optional<AIStreamEvent> AIStreamEvent::parse(QByteArrayView line)
{
    static constexpr QByteArrayView prefix("data: ");
    if (!line.startsWith(prefix))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(line.sliced(prefix.size()).toByteArray());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue type = object.value(QStringLiteral("type"));
    if (!type.isString())
        return std::nullopt;
    const QJsonValue data = object.value(QStringLiteral("data"));
    const QString name = type.toString();
    if (name == QLatin1String("catchup") || name == QLatin1String("chunk")) {
        const QJsonValue content = data.toObject().value(QStringLiteral("content"));
        if (!data.isObject() || !content.isString())
            return std::nullopt;
        return name == QLatin1String("catchup") ? catchup(content.toString()) : chunk(content.toString());
    }
    if (name == QLatin1String("error")) {
        const QJsonValue message = data.toObject().value(QStringLiteral("error"));
        return error(message.isString() ? message.toString() : QStringLiteral("Unknown error"));
    }
    if (name == QLatin1String("done"))
        return done();
    return std::nullopt;
}

} // namespace corvane
