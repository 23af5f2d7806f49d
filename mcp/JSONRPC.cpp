/*
 * Converts between JSON values and the JSON-RPC identifier, request, error and response types, and
 * writes replies as bytes. Decoders return a variant holding either the value or a DecodingError,
 * so a malformed message is reported without an exception. They check members in a fixed order and
 * stop at the first failure, which decides the error the peer can be told about. On the way out, a
 * response is made by one of two factories, turned into a JSON value and passed to encodeReply.
 */
#include "mcp/JSONRPC.h"

#include "core/json/JSONCodec.h"

namespace corvane {

namespace {

// A required member of one JSON type, with the failure a typed decoder gives:
// missing key, null, or a value of another type. A whole Double counts as an
// Int, as peers may write one 5.0.
std::variant<JSONValue, DecodingError> requiredMember(
    const JSONValue& object, const char* key, JSONValue::Type type, const char* typeName)
{
    const QString name = QString::fromLatin1(key);
    const JSONValue* member = object.find(name);
    if (!member)
        return DecodingError::keyNotFound(name, {});
    // Tested before the type, since null would otherwise be reported as a type mismatch.
    if (member->isNull())
        return DecodingError::valueNotFound(QString::fromLatin1(typeName), { name });
    // toInteger() gives an optional, so the test is whether a whole number exists, not whether it
    // is nonzero: 0 passes, 5.0 passes for Int, 5.5 fails.
    if (member->type() != type && !(type == JSONValue::Type::Int && member->toInteger()))
        return DecodingError::typeMismatch(QString::fromLatin1(typeName), { name });
    return *member;
}

std::variant<JSONValue, DecodingError> requiredString(const JSONValue& object, const char* key)
{
    return requiredMember(object, key, JSONValue::Type::String, "String");
}

// The path is empty because the failure concerns the value itself, not one of its members.
DecodingError notAnObject()
{
    return DecodingError::typeMismatch(QStringLiteral("Dictionary"), {}, QStringLiteral("Expected a JSON object"));
}

} // namespace

// The identifier goes back in the kind it came in: 7 as a number, "7" as a string. A peer matching
// replies to requests may tell the two apart.
JSONValue JSONRPCId::toJSON() const
{
    if (const qint64* value = std::get_if<qint64>(&m_value))
        return JSONValue(*value);
    return JSONValue(std::get<QString>(m_value));
}

std::variant<JSONRPCId, DecodingError> JSONRPCId::decode(const JSONValue& value)
{
    // A whole number within 64 bits, also when a peer wrote it 1.0.
    if (const std::optional<qint64> number = value.toInteger())
        return JSONRPCId(*number);
    if (value.isString())
        return JSONRPCId(value.toString());
    // Reached for values such as 1.5, true, an array or null. A request's null id doesn't get
    // here, because JSONRPCRequest::decode handles it first.
    return DecodingError::typeMismatch(QStringLiteral("JSONRPCId"), { QStringLiteral("id") },
        QStringLiteral("Expected int or string for JSON-RPC id"));
}

std::variant<JSONRPCRequest, DecodingError> JSONRPCRequest::decode(const JSONValue& value)
{
    if (!value.isObject())
        return notAnObject();
    JSONRPCRequest request;

    auto jsonrpc = requiredString(value, "jsonrpc");
    if (auto* error = std::get_if<DecodingError>(&jsonrpc))
        return *error;
    request.jsonrpc = std::get<JSONValue>(jsonrpc).toString();

    const JSONValue* id = value.find(QStringLiteral("id"));
    // Presence and value are recorded separately. No "id" gives hasID false and no id; "id": null
    // gives hasID true and no id; "id": 7 gives hasID true and the id 7. Testing id alone would
    // confuse the first two.
    request.hasID = id != nullptr;
    if (id && !id->isNull()) {
        auto decoded = JSONRPCId::decode(*id);
        if (auto* error = std::get_if<DecodingError>(&decoded))
            return *error;
        request.id = std::get<JSONRPCId>(decoded);
    }

    auto method = requiredString(value, "method");
    if (auto* error = std::get_if<DecodingError>(&method))
        return *error;
    request.method = std::get<JSONValue>(method).toString();

    // Parameters of any JSON type are kept here; their shape isn't checked while decoding.
    const JSONValue* params = value.find(QStringLiteral("params"));
    if (params && !params->isNull())
        request.params = *params;
    return request;
}

JSONValue JSONRPCError::toJSON() const
{
    return JSONObject { { QStringLiteral("code"), code }, { QStringLiteral("message"), message } };
}

std::variant<JSONRPCError, DecodingError> JSONRPCError::decode(const JSONValue& value)
{
    if (!value.isObject())
        return notAnObject();
    auto code = requiredMember(value, "code", JSONValue::Type::Int, "Int");
    if (auto* error = std::get_if<DecodingError>(&code))
        return *error;
    auto message = requiredString(value, "message");
    if (auto* error = std::get_if<DecodingError>(&message))
        return *error;
    return JSONRPCError { std::get<JSONValue>(code).toInt(), std::get<JSONValue>(message).toString() };
}

// Sets the result and leaves the error empty. The members are public, so going through this or
// failure() is what keeps a response from holding both.
JSONRPCResponse JSONRPCResponse::success(std::optional<JSONRPCId> id, JSONValue result)
{
    JSONRPCResponse response;
    response.id = std::move(id);
    response.result = std::move(result);
    return response;
}

JSONRPCResponse JSONRPCResponse::failure(std::optional<JSONRPCId> id, qint64 code, QString message)
{
    JSONRPCResponse response;
    response.id = std::move(id);
    response.error = JSONRPCError { code, std::move(message) };
    return response;
}

JSONValue JSONRPCResponse::toJSON() const
{
    JSONObject object;
    object.emplace(QStringLiteral("jsonrpc"), jsonrpc);
    // The key is written even without an id, as for a request too broken to read one from.
    object.emplace(QStringLiteral("id"), id ? id->toJSON() : JSONValue());
    // Tests whether a result was set, not what it is: a result that is itself JSON null is still
    // written as "result": null.
    if (result)
        object.emplace(QStringLiteral("result"), *result);
    if (error)
        object.emplace(QStringLiteral("error"), error->toJSON());
    return object;
}

QByteArray encodeReply(const JSONValue& value)
{
    // JSONEncodingError isn't caught here, so the caller must be ready for a reply that can't be
    // written.
    return writeJSON(value, JSONWriteOptions { .indented = false, .escapeSolidus = true });
}

} // namespace corvane
