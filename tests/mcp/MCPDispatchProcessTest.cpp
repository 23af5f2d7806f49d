/*
 * Feeds JSON-RPC messages to the server process and compares its standard output byte for byte, so
 * key order, escaping and the closing line feed are all part of what is checked. The table gives
 * each message a process of its own, which keeps one case from affecting another; the last test
 * sends several messages through one process to show that their order does not matter. Expected
 * errors are put together by a small helper, and tool listings are shortened before comparison so
 * that a change to the tools does not break these tests.
 */
#include "McpProcess.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using corvane::test::McpRun;
using corvane::test::runMcp;

namespace {

// Both texts go in as they are. The id is raw JSON: 5 stays a number, "a" must bring its own
// quotes, and null stands for a request whose id could not be used. The message must already be
// escaped as on the wire, where a solidus is written \/, hence the doubled backslash in the C++
// literals below.
QByteArray error(const QByteArray& id, int code, const QByteArray& message)
{
    return R"({"error":{"code":)" + QByteArray::number(code) + R"(,"message":")" + message + R"("},"id":)" + id
        + R"(,"jsonrpc":"2.0"})";
}

// The detail text for input that is not JSON or has a value of the wrong type. The one after it is
// for a required key that is absent. The prefix before them tells a parse error from an invalid
// request.
const QByteArray kFormat = "The data couldn't be read because it isn't in the correct format.";
const QByteArray kMissing = "The data couldn't be read because it is missing.";
// The id 1 is part of the text, so each message answered with it must use id 1.
const QByteArray kInitialized
    = R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2024-11-05","serverInfo":{"name":"corvane","version":"1.0.0"}}})";

// The tool list itself belongs to the registry's tests: a listing is
// compared here as "tools":[…].
QByteArray withToolsElided(const QByteArray& out)
{
    // The lazy match runs to the first "]}}" that is followed by a line feed, so brackets inside
    // the tools do not end it early. A dot does not match a line feed, which keeps the match
    // within one reply. The empty "tools":{} of an initialize reply has no bracket and passes
    // unchanged.
    return QString::fromUtf8(out)
        .replace(QRegularExpression(QStringLiteral(R"("tools":\[.*?\]\}\}\n)")), QStringLiteral("\"tools\":[\u2026]}}\n"))
        .toUtf8();
}

} // namespace

// One message per run.
TEST(MCPDispatch, Table)
{
    // The name appears only in failure output. Message and reply are written without their line
    // feed, which the loop adds to both.
    struct Case {
        const char* name;
        QByteArray message;
        QByteArray reply; // empty: no reply
    };
    // The cases fix the order of the checks. A message that does not decode, such as one with
    // version 2 as a number or id 1.5, is answered with id null even if it carries a usable id.
    // The version text comes next, so "1.0" is refused even without an id, where a valid message
    // would be a silent notification. Then a missing id suppresses any reply, even for a bad
    // tools/call. Ids keep their type: 7 and "7" come back as sent, while 3.0 comes back as 3.
    const Case cases[] = {
        { "ping", R"({"jsonrpc":"2.0","id":1,"method":"ping"})", R"({"id":1,"jsonrpc":"2.0","result":{}})" },
        { "ping with params", R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"x":1}})",
            R"({"id":1,"jsonrpc":"2.0","result":{}})" },
        { "initialize",
            R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05","capabilities":{},"clientInfo":{"name":"Claude Desktop","version":"1"}}})",
            kInitialized },
        { "initialize asking for another version",
            R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2099-01-01"}})",
            kInitialized },
        { "initialize without params", R"({"jsonrpc":"2.0","id":1,"method":"initialize"})", kInitialized },
        { "version 1.0 with id", R"({"jsonrpc":"1.0","id":5,"method":"ping"})",
            error("5", -32600, "Invalid JSON-RPC version") },
        { "version 1.0 without id", R"({"jsonrpc":"1.0","method":"ping"})",
            error("null", -32600, "Invalid JSON-RPC version") },
        { "version 1.0 with string id", R"({"jsonrpc":"1.0","id":"a","method":"ping"})",
            error(R"("a")", -32600, "Invalid JSON-RPC version") },
        { "version as a number", R"({"jsonrpc":2,"id":1,"method":"ping"})",
            error("null", -32600, "Invalid request: " + kFormat) },
        { "no version", R"({"id":1,"method":"ping"})", error("null", -32600, "Invalid request: " + kMissing) },
        { "no method", R"({"jsonrpc":"2.0","id":1})", error("null", -32600, "Invalid request: " + kMissing) },
        { "id null", R"({"jsonrpc":"2.0","id":null,"method":"ping"})",
            error("null", -32600, "Request id must not be null") },
        { "id 1.5", R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})",
            error("null", -32600, "Invalid request: " + kFormat) },
        { "id true", R"({"jsonrpc":"2.0","id":true,"method":"ping"})",
            error("null", -32600, "Invalid request: " + kFormat) },
        { "id 7", R"({"jsonrpc":"2.0","id":7,"method":"ping"})", R"({"id":7,"jsonrpc":"2.0","result":{}})" },
        { "id \"7\"", R"({"jsonrpc":"2.0","id":"7","method":"ping"})", R"({"id":"7","jsonrpc":"2.0","result":{}})" },
        { "id 0", R"({"jsonrpc":"2.0","id":0,"method":"ping"})", R"({"id":0,"jsonrpc":"2.0","result":{}})" },
        { "id 3.0 is the integer 3", R"({"jsonrpc":"2.0","id":3.0,"method":"ping"})",
            R"({"id":3,"jsonrpc":"2.0","result":{}})" },
        { "id with a solidus", R"({"jsonrpc":"2.0","id":"a/b","method":"ping"})",
            R"({"id":"a\/b","jsonrpc":"2.0","result":{}})" },
        { "batch", R"([{"jsonrpc":"2.0","id":1,"method":"ping"},{"jsonrpc":"2.0","id":2,"method":"ping"}])",
            error("null", -32600, "Invalid request: " + kFormat) },
        { "bare number", "12", error("null", -32600, "Invalid request: " + kFormat) },
        { "bare string", R"("ping")", error("null", -32600, "Invalid request: " + kFormat) },
        { "not JSON", "ping", error("null", -32700, "Parse error: " + kFormat) },
        { "unknown method", R"({"jsonrpc":"2.0","id":2,"method":"resources/list"})",
            error("2", -32601, "Unknown method: resources\\/list") },
        { "methods compare with case", R"({"jsonrpc":"2.0","id":2,"method":"Ping"})",
            error("2", -32601, "Unknown method: Ping") },
        { "notification", R"({"jsonrpc":"2.0","method":"notifications/initialized"})", "" },
        { "unknown notification", R"({"jsonrpc":"2.0","method":"notifications/whatever","params":{}})", "" },
        { "request method as a notification", R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":5}})", "" },
        { "notifications/initialized with an id", R"({"jsonrpc":"2.0","id":3,"method":"notifications/initialized"})",
            error("3", -32601, "Unknown method: notifications\\/initialized") },
        { "tools/list", R"({"jsonrpc":"2.0","id":4,"method":"tools/list"})",
            R"({"id":4,"jsonrpc":"2.0","result":{"tools":[…]}})" },
        { "tools/call name 5", R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":5}})",
            error("5", -32602, "Missing tool name") },
        { "tools/call without params", R"({"jsonrpc":"2.0","id":5,"method":"tools/call"})",
            error("5", -32602, "Missing tool name") },
        { "tools/call with array params", R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":["x"]})",
            error("5", -32602, "Missing tool name") },
        { "tools/call arguments null",
            R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"get_note","arguments":null}})",
            error("5", -32602, "Tool arguments must be an object") },
        { "tools/call arguments array",
            R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"get_note","arguments":[]}})",
            error("5", -32602, "Tool arguments must be an object") },
        // Past the argument check, the name is looked up.
        { "tools/call without arguments",
            R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"get_notebook"}})",
            error("5", -32602, "Unknown tool: get_notebook") },
        { "tools/call non-ASCII name",
            "{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"tools/call\",\"params\":{\"name\":\"n\\u00e9/\xe2\x82\xac\"}}",
            error("5", -32602, "Unknown tool: n\xc3\xa9\\/\xe2\x82\xac") },
    };
    for (const Case& c : cases) {
        // A new process for each case, ended by the end of its input.
        const McpRun run = runMcp(c.message + "\n");
        EXPECT_FALSE(run.crashed) << c.name;
        // A refused message is an ordinary answer, not a failure of the server, so the exit status
        // is 0 for the error cases too.
        EXPECT_EQ(run.exitCode, 0) << c.name;
        // An empty reply means no output at all, not even a line feed. Comparing as std::string
        // lets a failure print both texts in readable form.
        EXPECT_EQ(withToolsElided(run.out).toStdString(), c.reply.isEmpty() ? std::string() : (c.reply + "\n").toStdString()) << c.name;
    }
}

// The three messages share id 1, so this also shows that a repeated id is answered like a new one.
TEST(MCPDispatch, HandshakeHoldsNoState)
{
    // Everything works before initialize, and a second initialize is answered the same.
    const QByteArray input
        = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"
          "\n"
          R"({"jsonrpc":"2.0","id":1,"method":"initialize"})"
          "\n"
          R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"Cursor"}}})"
          "\n";
    const McpRun run = runMcp(input);
    // The replies must come in the order of the requests. Only the first is shortened; the
    // initialize replies are compared in full, and the clientInfo sent with the last one changes
    // nothing.
    EXPECT_EQ(withToolsElided(run.out).toStdString(),
        (R"({"id":1,"jsonrpc":"2.0","result":{"tools":[…]}})"
         "\n"
            + kInitialized + "\n" + kInitialized + "\n")
            .toStdString());
}
