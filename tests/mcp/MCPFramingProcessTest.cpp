/*
 * Checks how the server splits its input into messages and frames its replies, by running whole
 * sessions and comparing standard output and standard error exactly. Small builders produce a
 * message, its reply and the Content-Length wrapping of either, and expectSession() runs the input
 * and makes the comparison. The tests go from accepted framings to input that ends a session, and
 * then to messages over the size limit, after which the session goes on.
 */
#include "McpProcess.h"

#include <gtest/gtest.h>

using corvane::test::McpRun;
using corvane::test::runMcp;

namespace {

// With a one-digit id this is 40 bytes long, a length the size arithmetic further down depends on.
QByteArray ping(int id)
{
    return QByteArray(R"({"jsonrpc":"2.0","id":)") + QByteArray::number(id) + R"(,"method":"ping"})";
}

QByteArray pong(int id)
{
    return QByteArray(R"({"id":)") + QByteArray::number(id) + R"(,"jsonrpc":"2.0","result":{}})";
}

// The header argument is everything before the digits, not just the name. For ping(1),
// "Content-Length: +" gives +40 and "Content-Length: 000" gives 00040.
QByteArray framed(const QByteArray& body, const QByteArray& header = "Content-Length: ")
{
    return header + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Kept apart from framed() because a reply has one fixed header spelling, whatever spelling the
// message used.
QByteArray framedReply(const QByteArray& body)
{
    return "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Without framing: cases add the line feed, as a line that fails to parse is answered in newline
// framing.
const QByteArray kParseError
    = R"({"error":{"code":-32700,"message":"Parse error: The data couldn't be read because it isn't in the correct format."},"id":null,"jsonrpc":"2.0"})";

const QByteArray kStarted = "[corvane-mcp] corvane-mcp server started\n";
const QByteArray kClosed = "[corvane-mcp] stdin closed, exiting\n";

// Runs one case: exit status 0, exactly `out` on standard output and, on
// standard error, the store line, the start line, `logLine` if any, and the
// end line.
void expectSession(const char* name, const QByteArray& input, const QByteArray& out, const char* logLine = "")
{
    // The whole input is prepared beforehand, so a case cannot depend on the server's replies.
    const McpRun run = runMcp(input);
    EXPECT_FALSE(run.crashed) << name;
    EXPECT_EQ(run.exitCode, 0) << name;
    EXPECT_EQ(run.out.toStdString(), out.toStdString()) << name;
    // An empty logLine adds nothing, not an empty line. It must not be null, since its first
    // character is read.
    const QByteArray log = *logLine ? "[corvane-mcp] " + QByteArray(logLine) + "\n" : QByteArray();
    // The comparison is exact, so an unexpected log line fails a case even when its replies are
    // right.
    EXPECT_EQ(run.err.toStdString(), (run.usingStoreLine() + kStarted + log + kClosed).toStdString()) << name;
}

} // namespace

TEST(MCPFraming, EachReplyFollowsTheFramingOfItsMessage)
{
    struct Case {
        const char* name;
        QByteArray input;
        QByteArray expected;
    };
    // Five lines, none of them JSON on its own. In one body they make a single message; in newline
    // framing they give five parse errors.
    const QByteArray prettyPing = "{\n  \"jsonrpc\": \"2.0\",\n  \"id\": 4,\n  \"method\": \"ping\"\n}";
    // The framing is chosen anew for each message, and a body needs no separator before what
    // follows it. A line opens a header block only if it starts with Content-Length, in any case,
    // directly followed by the colon. That is why a leading Content-Type is answered as a bad
    // line, while one after Content-Length is accepted. Empty lines are skipped, but a line of
    // blanks is a parse error. A last line without a line feed is still answered, and replies to
    // lines end in a bare LF even after CRLF.
    const Case cases[] = {
        { "LF", ping(1) + "\n", pong(1) + "\n" },
        { "CRLF", ping(1) + "\r\n", pong(1) + "\n" },
        { "Content-Length", framed(ping(1)), framedReply(pong(1)) },
        { "lower case header", framed(ping(1), "content-length: "), framedReply(pong(1)) },
        { "capital header", framed(ping(1), "CONTENT-LENGTH: "), framedReply(pong(1)) },
        { "no blank after colon", framed(ping(1), "Content-Length:"), framedReply(pong(1)) },
        { "plus sign", framed(ping(1), "Content-Length: +"), framedReply(pong(1)) },
        { "leading zeros", framed(ping(1), "Content-Length: 000"), framedReply(pong(1)) },
        { "two Content-Length headers, the second counts", "Content-Length: 3\r\n" + framed(ping(1)),
            framedReply(pong(1)) },
        { "Content-Type after Content-Length",
            "Content-Length: " + QByteArray::number(ping(1).size())
                + "\r\nContent-Type: application/vscode-jsonrpc; charset=utf-8\r\n\r\n" + ping(1),
            framedReply(pong(1)) },
        { "Content-Type before Content-Length", "Content-Type: application/json\r\n" + framed(ping(2)),
            kParseError + "\n" + framedReply(pong(2)) },
        { "LF-only header block", "Content-Length: " + QByteArray::number(ping(1).size()) + "\n\n" + ping(1),
            framedReply(pong(1)) },
        { "mixed framings", ping(1) + "\n" + framed(ping(2)) + ping(3) + "\r\n" + framed(ping(4)),
            pong(1) + "\n" + framedReply(pong(2)) + pong(3) + "\n" + framedReply(pong(4)) },
        { "blank lines are skipped", "\n\r\n\n" + ping(1) + "\n\n\r\n" + framed(ping(2)) + "\r\n\r\n\n" + ping(3),
            pong(1) + "\n" + framedReply(pong(2)) + pong(3) + "\n" },
        { "last line without LF", ping(1) + "\n" + ping(2), pong(1) + "\n" + pong(2) + "\n" },
        { "pretty JSON in one body", framed(prettyPing), framedReply(pong(4)) },
        { "pretty JSON over newline framing: a parse error per line", prettyPing + "\n",
            kParseError + "\n" + kParseError + "\n" + kParseError + "\n" + kParseError + "\n" + kParseError + "\n" },
        { "blank before the colon is no header", "Content-Length : 5\r\n" + ping(1) + "\n",
            kParseError + "\n" + pong(1) + "\n" },
        { "blank before the header name is no header", " Content-Length: 5\r\n" + ping(1) + "\n",
            kParseError + "\n" + pong(1) + "\n" },
        { "a line of blanks", "   \n" + ping(1) + "\n", kParseError + "\n" + pong(1) + "\n" },
        { "invalid UTF-8 line", "\xff\xfe{}\n" + ping(1) + "\n", kParseError + "\n" + pong(1) + "\n" },
        { "empty input", "", "" },
    };
    for (const Case& c : cases)
        expectSession(c.name, c.input, c.expected);
}

// Without a usable length the server cannot tell where the next message starts, so it reads no
// further. Replies already given stand, and expectSession() still requires exit status 0 and the
// usual end line.
TEST(MCPFraming, BadHeaderOrCutInputEndsTheSession)
{
    struct Case {
        const char* name;
        QByteArray input;
        QByteArray expectedOut;
        const char* logLine; // between the start and end lines; empty for none
    };
    const QByteArray after = ping(9) + "\n"; // never read
    // Input that merely stops inside a header block or body ends the session with no error line
    // and no reply to the cut message. Zero and negative numbers have a log text of their own,
    // apart from values that do not parse. Among repeated headers the last decides: 41 followed by
    // x is refused, just as 3 followed by 40 is accepted in the test before.
    const Case cases[] = {
        { "body cut short", ping(1) + "\n" + "Content-Length: 100\r\n\r\n" + ping(2), pong(1) + "\n", "" },
        { "header block cut short", "Content-Length: 10\r\nContent-Type: x", "", "" },
        { "zero", "Content-Length: 0\r\n\r\n" + after, "",
            "ERROR: Content-Length 0 is not positive; no further input is read" },
        { "negative", "Content-Length: -5\r\n\r\n" + after, "",
            "ERROR: Content-Length -5 is not positive; no further input is read" },
        { "letters", "Content-Length: abc\r\n\r\n" + after, "",
            "ERROR: Content-Length header without a valid number; no further input is read" },
        { "nothing after the colon", "Content-Length:\r\n\r\n" + after, "",
            "ERROR: Content-Length header without a valid number; no further input is read" },
        { "a later header without a value wins",
            framed(ping(1)) + "Content-Length: 41\r\nContent-Length: x\r\n\r\n" + after, framedReply(pong(1)),
            "ERROR: Content-Length header without a valid number; no further input is read" },
        { "beyond 64 bits", "Content-Length: 99999999999999999999\r\n\r\n" + after, "",
            "ERROR: Content-Length header without a valid number; no further input is read" },
    };
    for (const Case& c : cases)
        expectSession(c.name, c.input, c.expectedOut, c.logLine);
}

TEST(MCPFraming, ABodyOverTheLimitIsAnsweredAndSkipped)
{
    // The id is null because the body is skipped unparsed. The reply is framed by Content-Length,
    // like the message it answers.
    const QByteArray invalid
        = framedReply(R"({"error":{"code":-32600,"message":"Invalid request"},"id":null,"jsonrpc":"2.0"})");
    // Its body, never held whole, holds a message that is not taken as one.
    const QByteArray overLimit = QByteArray(qsizetype(64) * 1024 * 1024 - 41, 'x') + "\n" + ping(7) + "\n";
    // One byte over the limit: 67108864 - 41 filler bytes, a line feed, the 40 bytes of ping(7)
    // and a last line feed make 67108865. A change to ping() would shift this sum, so it is
    // checked before use.
    ASSERT_EQ(overLimit.size(), 67108865);
    // If the skipped body were read as lines, a parse error and pong(7) would show up in the
    // output. The second session announces the largest signed 64-bit number, which still parses as
    // a length, so it is refused for its size, and the ping after it counts as part of the body.
    expectSession("skipped, then served on", ping(1) + "\n" + framed(overLimit) + framed(ping(2)),
        pong(1) + "\n" + invalid + framedReply(pong(2)),
        "ERROR: Content-Length 67108865 exceeds the limit of 67108864 bytes; its body is skipped");
    // Never allocated: the input ends inside the announced body.
    expectSession("announced beyond the input", "Content-Length: 9223372036854775807\r\n\r\n" + ping(9) + "\n", invalid,
        "ERROR: Content-Length 9223372036854775807 exceeds the limit of 67108864 bytes; its body is skipped");
}

// The same limit and error apply without a header, but the size is known only as the bytes arrive.
TEST(MCPFraming, ANewlineFramedMessageHasTheContentLengthLimit)
{
    // Two bytes over the limit, before the line feed that the input adds.
    const QByteArray overLimit(qsizetype(64) * 1024 * 1024 + 2, 'x');
    const char* dropped = "ERROR: A line passed the limit of 67108864 bytes; it is dropped up to the next line feed";
    // Its client learns at once that it gets no other answer, and the
    // session goes on with the next line.
    const QByteArray invalid = R"({"error":{"code":-32600,"message":"Invalid request"},"id":null,"jsonrpc":"2.0"})";
    // Exactly one error is expected for the long line. If its tail were taken as a line of its
    // own, a parse error would appear before pong(2).
    expectSession("dropped up to its line feed", ping(1) + "\n" + overLimit + "\n" + ping(2) + "\n",
        pong(1) + "\n" + invalid + "\n" + pong(2) + "\n", dropped);
}
