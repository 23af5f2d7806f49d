#pragma once

#include "core/json/DecodingError.h"
#include "core/json/JSONValue.h"

#include <QByteArray>

#include <optional>
#include <variant>

namespace corvane {

// A JSON-RPC identifier: a 64-bit integer or a string, echoed in its own form.
class JSONRPCId {
public:
    JSONRPCId(qint64 value)
        : m_value(value)
    {
    }
    JSONRPCId(QString value)
        : m_value(std::move(value))
    {
    }

    bool isInt() const { return std::holds_alternative<qint64>(m_value); }
    bool isString() const { return std::holds_alternative<QString>(m_value); }

    JSONValue toJSON() const;
    // Whole numbers within 64 bits and strings; anything else fails.
    static std::variant<JSONRPCId, DecodingError> decode(const JSONValue& value);

    friend bool operator==(const JSONRPCId&, const JSONRPCId&) = default;

private:
    std::variant<qint64, QString> m_value;
};

// An incoming request or notification. Read only.
struct JSONRPCRequest {
    QString jsonrpc;
    std::optional<JSONRPCId> id;
    // The key "id" was present, whatever its value (also null): a request
    // rather than a notification.
    bool hasID = false;
    QString method;
    // Absent for a missing key and for null.
    std::optional<JSONValue> params;

    static std::variant<JSONRPCRequest, DecodingError> decode(const JSONValue& value);
};

struct JSONRPCError {
    qint64 code = 0;
    QString message;

    JSONValue toJSON() const;
    static std::variant<JSONRPCError, DecodingError> decode(const JSONValue& value);

    friend bool operator==(const JSONRPCError&, const JSONRPCError&) = default;
};

// An outgoing reply. Written only; never holds both a result and an error.
struct JSONRPCResponse {
    QString jsonrpc = QStringLiteral("2.0");
    std::optional<JSONRPCId> id; // written as null when absent
    std::optional<JSONValue> result;
    std::optional<JSONRPCError> error;

    static JSONRPCResponse success(std::optional<JSONRPCId> id, JSONValue result);
    static JSONRPCResponse failure(std::optional<JSONRPCId> id, qint64 code, QString message);

    JSONValue toJSON() const;
};

// The compact reply form: no white space, keys sorted at every depth, "/" as
// "\/", non-ASCII as UTF-8. Throws JSONEncodingError for a non-finite number.
QByteArray encodeReply(const JSONValue& value);

} // namespace corvane
