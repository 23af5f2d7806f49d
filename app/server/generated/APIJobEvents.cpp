#include "app/server/generated/APIJobEvents.h"

namespace corvane {

std::optional<APIJobStreamEvent> decodeJobStreamEvent(QByteArrayView block)
{
    std::optional<QByteArray> payload;
    for (const QByteArray& line : block.toByteArray().split('\n')) {
        if (line.startsWith("data:"))
            payload = line.sliced(5).trimmed();
    }
    if (!payload)
        return std::nullopt;
    const JSONValue event = Coding::parseAnswer(*payload);
    const CodingPath root;
    const QString type = Coding::required<QString>(Coding::object(event, root), QStringLiteral("type"), root);
    if (type == u"ping")
        return std::nullopt;
    if (type == u"progress" || type == u"status")
        return APISSEProgressEventDto::decode(event);
    if (type == u"completed")
        return APISSECompletedEventDto::decode(event);
    if (type == u"failed")
        return APISSEFailedEventDto::decode(event);
    if (type == u"enhanced")
        return APISSEEnhancedEventDto::decode(event);
    throw DecodingError::dataCorrupted({ QStringLiteral("type") }, QStringLiteral("Unknown event type."));
}

} // namespace corvane
