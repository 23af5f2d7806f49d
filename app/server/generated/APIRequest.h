#pragma once

#include "app/server/generated/APICoding.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <optional>

namespace corvane {

struct APIQueryItem {
    QString name;
    std::optional<QString> value;

    friend bool operator==(const APIQueryItem&, const APIQueryItem&) = default;
};
using APIQueryItems = QList<APIQueryItem>;

// One REST call as a builder describes it. The body stays a record until the
// call is sent, so a value JSON cannot hold fails the send, not the builder.
struct APIRequestBase {
    QByteArray method;
    // Begins with "/"; path parameters already percent-encoded.
    QString path;
    // Absent for operations without query parameters; an empty list adds no
    // query part either.
    std::optional<APIQueryItems> query;
    // The JSON body, made when the call is sent; empty for none.
    std::function<JSONValue()> body;
    // "AuthController_login" and the like; never sent.
    QString operationId;
    // A body of bytes the caller made (an upload form), sent as it is.
    std::optional<QByteArray> rawBody;
    // Builders set none; a caller may name a content type of its own.
    QList<QPair<QByteArray, QByteArray>> headers;
};

// `Response` is the record the answer decodes to, or void when the answer
// body is not read.
template <typename Response> struct APIRequest : APIRequestBase {
    using ResponseType = Response;

    APIRequest(QByteArray method_, QString path_, QString operationId_)
        : APIRequestBase { std::move(method_), std::move(path_), std::nullopt, {}, std::move(operationId_),
            std::nullopt, {} }
    {
    }

    template <typename Body> void setBody(Body value)
    {
        body = [value = std::move(value)] { return Codec<Body>::encode(value); };
    }
    template <typename Body> void setBody(std::optional<Body> value)
    {
        if (value)
            setBody(std::move(*value));
    }
};

// One path segment: every byte outside the unreserved set of RFC 3986 is
// percent-encoded, and so are the dots of "." and "..", so a parameter can
// neither add nor remove segments.
QString pathSegment(const QString& parameter);

// Query items in the order they are added, one per present value.
class APIQuery {
public:
    void add(const QString& key, const QString& value);
    void add(const QString& key, bool value);
    void add(const QString& key, qint64 value);
    void add(const QString& key, qint32 value) { add(key, qint64(value)); }
    // The shortest text that reads back to the same number, with ".0" on a
    // whole value: 20 is "20.0".
    void add(const QString& key, double value);
    void add(const QString& key, float value) { add(key, double(value)); }
    // Internet date-time in UTC without a fraction.
    void add(const QString& key, const QDateTime& value);
    void add(const QString& key, const QUuid& value);
    template <typename E, typename = std::enable_if_t<std::is_enum_v<E>>> void add(const QString& key, E value)
    {
        add(key, toRaw(value));
    }
    template <typename T> void add(const QString& key, const std::optional<T>& value)
    {
        if (value)
            add(key, *value);
    }

    APIQueryItems items() const { return m_items; }

private:
    APIQueryItems m_items;
};

// The text a double takes in a query.
QString queryNumber(double value);

} // namespace corvane
