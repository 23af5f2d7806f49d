/*
 * Picks the JSON text out of an event, parses it and looks up typed members, with each failure
 * coming back as an empty result.
 */
#include "app/server/EventPayload.h"

#include "core/json/JSONCodec.h"

#include <QList>

namespace corvane::EventPayload {

std::optional<QString> lastDataLine(const QString& event)
{
    std::optional<QString> last;
    for (const QStringView line : QStringView(event).split(u'\n')) {
        // A bare "data:" gives an empty string, not nothing. Trimming also drops the "\r" of a
        // CRLF ending.
        if (line.startsWith(u"data:"))
            last = line.mid(5).trimmed().toString();
    }
    return last;
}

std::optional<JSONObject> object(const QString& text)
{
    std::optional<JSONValue> value = parseJSON(text.toUtf8());
    if (!value || !value->isObject())
        return std::nullopt;
    return value->toObject();
}

// The pointer leads into `object`, so it is valid only while that object lives unchanged.
const JSONValue* member(const JSONObject& object, const char* key)
{
    const auto it = object.find(QString::fromLatin1(key));
    return it == object.end() ? nullptr : &it->second;
}

std::optional<QString> string(const JSONObject& object, const char* key)
{
    const JSONValue* value = member(object, key);
    if (value && value->isString())
        return value->toString();
    return std::nullopt;
}

} // namespace corvane::EventPayload
