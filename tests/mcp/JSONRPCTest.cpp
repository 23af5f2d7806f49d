/*
 * Checks the JSON-RPC layer and its helpers on values held in memory. Request text is parsed and
 * decoded into either a request or a DecodingError, and replies are encoded back to text that is
 * compared character by character. The later tests cover the limit argument, indented JSON and
 * dates, usage-event fields and the Content-Length header. Decoders return their error inside a
 * variant, whereas encodeReply and parseLimit throw, so the checks differ accordingly.
 */
#include "mcp/JSONRPC.h"
#include "core/json/JSONCodec.h"
#include "mcp/MCPServer.h"
#include "mcp/MCPToolSupport.h"
#include "mcp/MCPUsageEvent.h"
#include "mcp/StdioMessageReader.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <limits>

using namespace corvane;

namespace {

// Uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value. If the
// text does not parse, the failure is recorded and a default JSONValue is decoded, so an empty
// optional is never dereferenced.
std::variant<JSONRPCRequest, DecodingError> decodeRequest(const char* text)
{
    const std::optional<JSONValue> json = parseJSON(QByteArray(text));
    EXPECT_TRUE(json.has_value()) << text;
    return JSONRPCRequest::decode(json.value_or(JSONValue()));
}

// Comparing encoded text makes key order, spacing and escaping part of what is tested.
std::string reply(const JSONRPCResponse& response) { return encodeReply(response.toJSON()).toStdString(); }

} // namespace

// The number 7 and the string "7" are different ids, and a reply has to carry the one the client
// sent.
TEST(JSONRPCRequest, DecodesIdsInTheirOwnForm)
{
    struct Case {
        const char* text;
        // Separates "id":null from no id at all, as both leave the id below empty. In JSON-RPC 2.0
        // a request without an id is a notification and gets no reply.
        bool hasID;
        std::optional<JSONRPCId> id;
        // For params, null and absent are the same: both give nullopt. Other values are kept
        // whatever their type, even a bare 5.
        std::optional<JSONValue> params;
    };
    // Decoding does not judge the version, so "1.0" passes here, and the unknown member "extra" is
    // ignored. An id written as 2.0 becomes the integer 2.
    const Case cases[] = {
        { R"({"jsonrpc":"2.0","id":7,"method":"m"})", true, JSONRPCId(7), std::nullopt },
        { R"({"jsonrpc":"2.0","id":"7","method":"m"})", true, JSONRPCId(QStringLiteral("7")), std::nullopt },
        { R"({"jsonrpc":"2.0","id":0,"method":"m"})", true, JSONRPCId(0), std::nullopt },
        { R"({"jsonrpc":"2.0","id":2.0,"method":"m"})", true, JSONRPCId(2), std::nullopt },
        { R"({"jsonrpc":"2.0","id":null,"method":"m"})", true, std::nullopt, std::nullopt },
        { R"({"jsonrpc":"2.0","method":"m","params":null})", false, std::nullopt, std::nullopt },
        { R"({"jsonrpc":"2.0","method":"m","params":[1],"extra":{}})", false, std::nullopt,
            JSONValue(JSONArray { 1 }) },
        { R"({"jsonrpc":"1.0","id":1,"method":"m","params":5})", true, JSONRPCId(1), JSONValue(5) },
    };
    for (const Case& c : cases) {
        const auto decoded = decodeRequest(c.text);
        // Must be fatal: std::get on the wrong alternative would throw before the text of the row
        // is reported.
        ASSERT_TRUE(std::holds_alternative<JSONRPCRequest>(decoded)) << c.text;
        const JSONRPCRequest& request = std::get<JSONRPCRequest>(decoded);
        EXPECT_EQ(request.hasID, c.hasID) << c.text;
        EXPECT_EQ(request.id, c.id) << c.text;
        EXPECT_EQ(request.params, c.params) << c.text;
        EXPECT_EQ(request.method, "m");
    }
    EXPECT_NE(JSONRPCId(7), JSONRPCId(QStringLiteral("7")));
    EXPECT_EQ(reply(JSONRPCResponse::success(JSONRPCId(7), JSONObject {})), R"({"id":7,"jsonrpc":"2.0","result":{}})");
    EXPECT_EQ(reply(JSONRPCResponse::success(JSONRPCId(QStringLiteral("7")), JSONObject {})),
        R"({"id":"7","jsonrpc":"2.0","result":{}})");
}

// One bad member rejects the request as a whole. A missing member is keyNotFound, a null where a
// value is required is valueNotFound, and a wrong type is typeMismatch.
TEST(JSONRPCRequest, WholeRequestFailsOnAnyBadMember)
{
    struct Case {
        const char* text;
        DecodingError::Kind kind;
    };
    using K = DecodingError::Kind;
    // 1e19 is a whole number but lies above the 64-bit maximum of about 9.22e18, so it is no
    // integer id. A request wrapped in an array is refused too, because the top level must be an
    // object.
    const Case cases[] = {
        { R"({"jsonrpc":"2.0","id":1.5,"method":"m"})", K::typeMismatch },
        { R"({"jsonrpc":"2.0","id":true,"method":"m"})", K::typeMismatch },
        { R"({"jsonrpc":"2.0","id":[],"method":"m"})", K::typeMismatch },
        { R"({"jsonrpc":"2.0","id":{},"method":"m"})", K::typeMismatch },
        { R"({"jsonrpc":"2.0","id":1e19,"method":"m"})", K::typeMismatch },
        { R"({"jsonrpc":2,"id":1,"method":"m"})", K::typeMismatch },
        { R"({"id":1,"method":"m"})", K::keyNotFound },
        { R"({"jsonrpc":null,"id":1,"method":"m"})", K::valueNotFound },
        { R"({"jsonrpc":"2.0","id":1})", K::keyNotFound },
        { R"({"jsonrpc":"2.0","id":1,"method":3})", K::typeMismatch },
        { R"([{"jsonrpc":"2.0","id":1,"method":"m"}])", K::typeMismatch },
        { R"("text")", K::typeMismatch },
        { R"(12)", K::typeMismatch },
    };
    for (const Case& c : cases) {
        const auto decoded = decodeRequest(c.text);
        ASSERT_TRUE(std::holds_alternative<DecodingError>(decoded)) << c.text;
        EXPECT_EQ(std::get<DecodingError>(decoded).kind(), c.kind) << c.text;
    }
    const auto badId = decodeRequest(R"({"jsonrpc":"2.0","id":1.5,"method":"m"})");
    EXPECT_EQ(std::get<DecodingError>(badId).detail(), "Expected int or string for JSON-RPC id");
}

TEST(JSONRPCResponse, ReplyFormIsCompactSortedAndEscaped)
{
    // A missing id is written out as null, not left out of the reply.
    EXPECT_EQ(reply(JSONRPCResponse::failure(std::nullopt, -32600, "Invalid JSON-RPC version")),
        R"({"error":{"code":-32600,"message":"Invalid JSON-RPC version"},"id":null,"jsonrpc":"2.0"})");
    // "b" is put in before "a" to show that the output is sorted. The slash comes out escaped,
    // while the accented letter stays as raw UTF-8.
    const JSONValue result = JSONObject { { "b", 1 }, { "a", QString::fromUtf8("x/\xc3\xa9") } };
    EXPECT_EQ(reply(JSONRPCResponse::success(JSONRPCId(1), result)),
        "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"a\":\"x\\/\xc3\xa9\",\"b\":1}}");
    // JSON has no infinity, so encoding a reply throws. jsonText, tested further down, writes null
    // instead.
    EXPECT_THROW(encodeReply(JSONRPCResponse::success(JSONRPCId(1), std::numeric_limits<double>::infinity()).toJSON()),
        JSONEncodingError);

    // Both code and message are required; the object with only a code fails to decode.
    const auto error = JSONRPCError::decode(*parseJSON(QByteArray(R"({"code":-32601,"message":"x"})")));
    ASSERT_TRUE(std::holds_alternative<JSONRPCError>(error));
    EXPECT_EQ(std::get<JSONRPCError>(error), (JSONRPCError { -32601, "x" }));
    EXPECT_TRUE(std::holds_alternative<DecodingError>(JSONRPCError::decode(*parseJSON(QByteArray(R"({"code":1})")))));

    // Whole numbers written as doubles serve as integers; fractions do not.
    const auto wholeCode = JSONRPCError::decode(*parseJSON(QByteArray(R"({"code":-32601.0,"message":"x"})")));
    ASSERT_TRUE(std::holds_alternative<JSONRPCError>(wholeCode));
    EXPECT_EQ(std::get<JSONRPCError>(wholeCode).code, -32601);
    EXPECT_EQ(std::get<JSONRPCId>(JSONRPCId::decode(*parseJSON(QByteArray("1.0")))), JSONRPCId(1));
    EXPECT_TRUE(std::holds_alternative<DecodingError>(JSONRPCId::decode(*parseJSON(QByteArray("1.5")))));
    // 7e0 is read as the integer 7 and echoed as 7: the value of the id survives, its spelling
    // does not.
    EXPECT_EQ(reply(JSONRPCResponse::success(std::get<JSONRPCId>(JSONRPCId::decode(*parseJSON(QByteArray("7e0")))), 1)),
        R"({"id":7,"jsonrpc":"2.0","result":1})");
}

// isError is written even when false, and an empty content list stays in the result as [].
TEST(MCPServer, ToolResultAndDefinitions)
{
    const JSONValue result = MCPServer::toolResult({ MCPContent::textContent("a/b") }, false);
    EXPECT_EQ(encodeReply(result).toStdString(), R"({"content":[{"text":"a\/b","type":"text"}],"isError":false})");
    EXPECT_EQ(encodeReply(MCPServer::toolResult({}, true)).toStdString(), R"({"content":[],"isError":true})");
    const MCPToolDefinition definition { "t", "d", JSONObject { { "type", "object" } } };
    EXPECT_EQ(encodeReply(definition.toJSON()).toStdString(),
        R"({"description":"d","inputSchema":{"type":"object"},"name":"t"})");
}

// The arguments after the value are the default 20 and the inclusive bounds 1 and 100. Only an
// absent value takes the default; an explicit null is refused.
TEST(ParseLimit, AcceptsWholeNumbersInRangeOnly)
{
    struct Case {
        std::optional<JSONValue> value;
        // Nullopt means that the call must throw.
        std::optional<qint64> expected;
    };
    // 100.5 has to fail, not be cut down to 100. For 1e300, infinity and NaN the check must come
    // before the conversion, because turning a double that does not fit into an integer is
    // undefined in C++.
    const Case cases[] = {
        { std::nullopt, 20 },
        { JSONValue(1), 1 },
        { JSONValue(100), 100 },
        { JSONValue(3.0), 3 },
        { JSONValue(0), std::nullopt },
        { JSONValue(101), std::nullopt },
        { JSONValue(-5), std::nullopt },
        { JSONValue(2.5), std::nullopt },
        { JSONValue(100.5), std::nullopt },
        { JSONValue(1e300), std::nullopt },
        { JSONValue(std::numeric_limits<double>::infinity()), std::nullopt },
        { JSONValue(std::numeric_limits<double>::quiet_NaN()), std::nullopt },
        { JSONValue("10"), std::nullopt },
        { JSONValue(true), std::nullopt },
        { JSONValue(nullptr), std::nullopt },
        { JSONValue(JSONArray { 5 }), std::nullopt },
    };
    for (const Case& c : cases) {
        const JSONValue* value = c.value ? &*c.value : nullptr;
        // tryWriteJSON gives no text for infinity and NaN, so those rows get a fixed label.
        const std::string label = c.value ? tryWriteJSON(*c.value).value_or("non-finite").toStdString() : "absent";
        if (c.expected) {
            EXPECT_EQ(parseLimit(value, 20, 1, 100), *c.expected) << label;
            continue;
        }
        try {
            // The result is not used: returning at all is the failure, which the next line
            // records.
            parseLimit(value, 20, 1, 100);
            ADD_FAILURE() << "accepted " << label;
        } catch (const MCPToolInputError& error) {
            EXPECT_EQ(error.localizedDescription(), "Invalid parameter: limit must be an integer between 1 and 100");
            EXPECT_EQ(error.minimum(), 1);
            EXPECT_EQ(error.maximum(), 100);
            EXPECT_EQ(error.code(), 0);
        }
    }
    // Bounds at the edges of 64 bits never overflow the conversion.
    const qint64 max = std::numeric_limits<qint64>::max();
    // This is 2^63, one more than the largest qint64. Converting max to double rounds it up to
    // this very value, so a plain "greater than max" test on doubles would let it through.
    const JSONValue huge(9223372036854775808.0);
    EXPECT_THROW(parseLimit(&huge, 1, 0, max), MCPToolInputError);
    EXPECT_STREQ(MCPToolInputError::domain, "corvane_mcp.MCPToolInputError");
}

TEST(MCPToolSupport, JsonTextAndDates)
{
    // Unlike replies, this form is indented by two spaces and has a space on both sides of the
    // colon; sorting and slash escaping are the same.
    const JSONValue value = JSONObject { { "b", "x/y" }, { "a", JSONArray { 1, QString::fromUtf8("\xc3\xa9") } } };
    EXPECT_EQ(jsonText(value).toUtf8().toStdString(),
        "{\n  \"a\" : [\n    1,\n    \"\xc3\xa9\"\n  ],\n  \"b\" : \"x\\/y\"\n}");
    // A number JSON cannot hold becomes null; the rest stays.
    EXPECT_EQ(jsonText(JSONObject { { "a", JSONArray { 1, std::numeric_limits<double>::quiet_NaN() } },
                  { "b", -std::numeric_limits<double>::infinity() }, { "c", "kept" } }),
        "{\n  \"a\" : [\n    1,\n    null\n  ],\n  \"b\" : null,\n  \"c\" : \"kept\"\n}");

    // 10:05 at an offset of 3600 seconds is 09:05 UTC. The 789 milliseconds are cut off, not
    // rounded up to the next second.
    const QDateTime local(QDate(2025, 1, 31), QTime(10, 5, 0, 789), QTimeZone(3600));
    EXPECT_EQ(iso8601Formatter().string(local), "2025-01-31T09:05:00Z");
    // Compares addresses: both calls must return the same formatter object.
    EXPECT_EQ(&iso8601Formatter(), &iso8601Formatter());
}

TEST(MCPUsageEvent, ClientNamesAndErrorFields)
{
    // Names match in any letter case and anywhere in the text. "cursor with claude" gives
    // "claude", so the order of the checks matters, not the position of the word. No name at all
    // is "unknown", but an empty one is "other".
    const std::pair<std::optional<QString>, const char*> cases[] = {
        { std::nullopt, "unknown" },
        { QStringLiteral("Claude Desktop"), "claude" },
        { QStringLiteral("CURSOR"), "cursor" },
        { QStringLiteral("codex-cli"), "codex" },
        { QStringLiteral("Windsurf"), "windsurf" },
        { QStringLiteral("gemini-cli"), "gemini" },
        { QStringLiteral("cursor with claude"), "claude" },
        { QStringLiteral("Zed"), "other" },
        { QString(), "other" },
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(mcpClientName(name), expected) << name.value_or("absent").toStdString();

    // A domain of 100 characters is cut to 80, and the code is turned into text.
    const auto fields = mcpErrorFields(QString(100, 'd'), 3);
    EXPECT_EQ(fields.value("error_domain").size(), 80);
    EXPECT_EQ(fields.value("error_code"), "3");
}

// Nullopt means the line holds no usable number. A negative number is still returned, so judging
// -4 is left to the caller.
TEST(ParseContentLength, Table)
{
    // The header name matches in any case, and blanks around the value are trimmed. Only ASCII
    // digits with at most one sign count. One above the 64-bit maximum gives nullopt and does not
    // wrap around.
    const std::pair<const char*, std::optional<qint64>> cases[] = {
        { "Content-Length: 52", 52 },
        { "content-length:52", 52 },
        { "CONTENT-LENGTH: +52", 52 },
        { "Content-Length: 0052", 52 },
        { "Content-Length:\t52 \t", 52 },
        { "Content-Length: 0", 0 },
        { "Content-Length: -4", -4 },
        { "Content-Length: 9223372036854775807", std::numeric_limits<qint64>::max() },
        { "Content-Length: 9223372036854775808", std::nullopt },
        { "Content-Length:", std::nullopt },
        { "Content-Length:   ", std::nullopt },
        { "Content-Length: 5 2", std::nullopt },
        { "Content-Length: 0x10", std::nullopt },
        { "Content-Length: ++5", std::nullopt },
        { "Content-Length: +", std::nullopt },
        { "Content-Length: 5a", std::nullopt },
        { "Content-Length: \xd9\xa5", std::nullopt }, // Arabic-Indic five
        { "Content-Length: 5:6", std::nullopt },
    };
    // The lines must be read as UTF-8, or the Arabic-Indic digit would reach the parser as two
    // unrelated characters.
    for (const auto& [line, expected] : cases)
        EXPECT_EQ(parseContentLength(QString::fromUtf8(line)), expected) << line;
}
