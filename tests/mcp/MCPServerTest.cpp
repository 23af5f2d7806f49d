// The server in this process with a tool registry of its own, over pipes, so
// tool calls and usage events can be checked.
#include "mcp/MCPServer.h"
#include "mcp/MCPToolSupport.h"
#include "tests/support/FakeClock.h"

#include <QRegularExpression>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <functional>

#include <limits>
#include <thread>
#include <unistd.h>

using namespace corvane;

namespace {

// echo: returns its arguments as jsonText; refuse / broken / silent fail in
// the three ways a tool can; slow advances the clock while it runs.
class TestRegistry : public MCPToolRegistry {
public:
    // The registry keeps the raw pointers it is given, so the clock and the call list must outlive
    // it. All five tools share one schema, which lets a test plant a bad value in every definition
    // at once.
    TestRegistry(test::FakeClock* clock, QStringList* calls = nullptr, JSONValue schema = JSONObject {})
        : m_clock(clock)
        , m_calls(calls)
        , m_schema(std::move(schema))
    {
    }

    // The tools/list test compares the reply byte for byte, so the names, their order and the
    // "Tool " prefix are part of its expected text.
    QList<MCPToolDefinition> definitions() const override
    {
        QList<MCPToolDefinition> list;
        for (const char* name : { "broken", "echo", "refuse", "silent", "slow" })
            list.append(MCPToolDefinition { name, QStringLiteral("Tool ") + name, m_schema });
        return list;
    }

    bool hasTool(const QString& name) const override
    {
        // Searching the built list keeps this answer in step with definitions(): a name added
        // there is found here too. The loop holds the temporary list alive until it ends.
        for (const MCPToolDefinition& definition : definitions()) {
            if (definition.name == name)
                return true;
        }
        return false;
    }

    // Names are compared in turn, and whatever matches none of them is handled as slow. A new tool
    // therefore needs its own branch above the clock step as well as its name in definitions().
    MCPToolOutcome execute(const QString& name, const JSONObject& arguments) override
    {
        // The name is noted before the outcome is chosen, so tools that fail are on the list too.
        if (m_calls)
            m_calls->append(name);
        if (name == "echo")
            return { { MCPContent::textContent(jsonText(arguments)) }, false, std::nullopt, {} };
        if (name == "refuse")
            return { { MCPContent::textContent("Note not found") }, true, MCPToolFailureReason::notFound, {} };
        if (name == "broken") {
            // The extra fields test which side wins a clash in the event: "reason" takes the place
            // of the text for storageWriteFailed, while "client" does not displace the client the
            // server knows. The expected event has reason=replaced and client=claude.
            return { { MCPContent::textContent("Failed to save: disk full") }, true,
                MCPToolFailureReason::storageWriteFailed,
                { { "error_domain", "SQLite" }, { "error_code", "13" }, { "reason", "replaced" }, { "client", "x" } } };
        }
        // An error with neither content nor reason: the reply must still carry an empty content
        // array, and the event has no reason field.
        if (name == "silent")
            return { {}, true, std::nullopt, {} };
        // This is the one place where a tool moves the clock, so the 42 must show up unchanged as
        // the duration of slow's end event.
        m_clock->advance(42);
        return { { MCPContent::textContent("done") }, false, std::nullopt, {} };
    }

private:
    // Not owned; execute() uses it without a null check.
    test::FakeClock* m_clock;
    // Null when the test does not record calls.
    QStringList* m_calls;
    JSONValue m_schema;
};

// What was written to a temporary file through its descriptor.
QByteArray contents(const QTemporaryFile& file)
{
    // A second open by name has a read position of its own, at the start. The original descriptor
    // stands at the end of what was written, so reading through it would need a seek first.
    QFile reader(file.fileName());
    return reader.open(QIODevice::ReadOnly) ? reader.readAll() : QByteArray();
}

// Runs `step` with standard error going to a file; returns what it wrote.
template <typename Step> QByteArray standardErrorOf(Step step)
{
    QTemporaryFile err;
    if (!err.open())
        return "cannot capture standard error";
    // Descriptor 2 is shared by the whole process, so the duplicate is kept to put the real
    // standard error back after the step.
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(err.handle(), STDERR_FILENO);
    step();
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    // Read before `err` goes out of scope, since the temporary file is removed with it.
    return contents(err);
}

// Everything a test checks is copied here, because the server and both temporary files are gone
// once serve() returns.
struct ServerRun {
    QByteArray out;
    QByteArray err;
    // In the order the server reported them; tests pick single events by index.
    QList<MCPUsageEvent> events;
    // Tools that ran, including those that failed; rejected calls are not counted.
    qint64 executedTools = 0;
    QString client;
    QString runID;
};

// Feeds `input` to a server over a pipe (from a second thread, so any size
// fits), with standard output and standard error caught in files.
ServerRun serve(const QByteArray& input, std::unique_ptr<MCPToolRegistry> registry, test::FakeClock& clock,
    std::optional<QString> runID = QStringLiteral("RUN-1"),
    const std::function<void(MCPServer::Options&)>& configure = {})
{
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    // A pipe holds a limited amount, so a large input written from this thread would block before
    // run() could read it. Closing the write end afterwards is what tells the server that its
    // input is over; without that, run() would wait for more.
    std::thread writer([&] {
        const char* p = input.constData();
        qsizetype left = input.size();
        while (left > 0) {
            // A write may take fewer bytes than asked, so the pointer and the remainder move by
            // what was really taken.
            const ssize_t n = ::write(fds[1], p, size_t(left));
            // After a failed write the thread still closes its end, so the server sees the end of
            // input and does not hang.
            if (n <= 0)
                break;
            p += n;
            left -= n;
        }
        ::close(fds[1]);
    });

    QTemporaryFile out;
    QTemporaryFile err;
    // The file must be open before handle() is asked for: an unopened file has no descriptor to
    // give.
    EXPECT_TRUE(out.open());
    EXPECT_TRUE(err.open());
    // Declared ahead of the server because the event callback appends to it by reference while the
    // server runs.
    ServerRun run;
    MCPServer::Options options;
    options.input = fds[0];
    options.output = out.handle();
    options.clock = &clock;
    // Called after the defaults are set, so a test can read them, such as the output descriptor,
    // as well as replace them.
    if (configure)
        configure(options);
    MCPServer server(
        std::move(registry), runID, [&](const MCPUsageEvent& event) { run.events.append(event); }, options);

    // mcpLog writes to standard error: catch it for the run.
    const int savedErr = ::dup(STDERR_FILENO);
    ::dup2(err.handle(), STDERR_FILENO);
    server.run();
    ::dup2(savedErr, STDERR_FILENO);
    ::close(savedErr);

    // The thread is joined before the read end closes: writing to a pipe without a reader raises
    // SIGPIPE, which by default ends the process.
    writer.join();
    ::close(fds[0]);
    run.out = contents(out);
    run.err = contents(err);
    run.executedTools = server.executedTools();
    run.client = server.client();
    run.runID = server.telemetryRunID();
    return run;
}

// `params` is pasted in unchecked, so a test can send a missing name or null arguments. The line
// feed at the end lets calls be joined with + into one stream.
QByteArray call(int id, const QByteArray& params)
{
    return R"({"jsonrpc":"2.0","id":)" + QByteArray::number(id) + R"(,"method":"tools/call","params":)" + params
        + "}\n";
}

// "event stage result" plus the fields, for compact comparisons.
std::string describe(const MCPUsageEvent& e)
{
    // A missing stage or result is shown as "-", as in "tool_started execution - client=claude",
    // so an absent value differs visibly from an empty one.
    std::string text = e.event.toStdString() + " " + e.stage.value_or("-").toStdString() + " "
        + e.result.value_or("-").toStdString();
    // The expected strings list the fields in ascending key order (client, error_code,
    // error_domain, reason, tool_name), so the order of iteration counts in the comparison.
    for (auto it = e.fields.begin(); it != e.fields.end(); ++it) {
        // The operation id differs from call to call and cannot stand in a fixed string; the first
        // test checks it separately.
        if (it.key() != "operation_id")
            text += " " + it.key().toStdString() + "=" + it.value().toStdString();
    }
    return text;
}

// Comparing whole lists catches a missing, extra or misplaced event, and a failure prints both
// sides as readable text.
std::vector<std::string> describeAll(const QList<MCPUsageEvent>& events)
{
    std::vector<std::string> list;
    for (const MCPUsageEvent& e : events)
        list.push_back(describe(e));
    return list;
}

class MCPServerTest : public ::testing::Test {
protected:
    // googletest builds a new fixture for each test, so time advanced in one does not carry into
    // another.
    test::FakeClock clock;
};

} // namespace

TEST_F(MCPServerTest, ToolCallsRunAndReportEvents)
{
    // Kept outside the registry, which is handed over to serve(), so the names can still be read
    // afterwards.
    QStringList calls;
    auto registry = std::make_unique<TestRegistry>(&clock, &calls);
    // Fourteen lines go in and thirteen replies come out, because a notification has no id and
    // gets no answer. The calls cover success, each kind of failure and each rejection.
    const QByteArray input
        = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"Claude Desktop"}}})"
          "\n"
          R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
          "\n"
          R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"
          "\n"
        + call(3, R"({"name":"echo","arguments":{"b":"x/y","a":[1,2.5]}})") + call(4, R"({"name":"echo"})")
        + call(5, R"({"name":"refuse","arguments":{}})") + call(6, R"({"name":"broken"})")
        + call(7, R"({"name":"silent"})") + call(8, R"({"name":"slow"})")
        + call(9, R"({"name":"echo","arguments":null})") + call(10, R"({"name":"nope"})")
        + call(11, R"({"arguments":{}})") + "not json\n"
        + R"({"jsonrpc":"2.0","id":12,"method":"initialize"})"
          "\n";
    const ServerRun run = serve(input, std::move(registry), clock);

    const QList<QByteArray> replies = run.out.split('\n');
    ASSERT_EQ(replies.size(), 14) << run.out.toStdString(); // 13 replies and the empty rest
    // Replies 0 to 10 answer ids 1 to 11, so the index is the id less one. The line that is not
    // JSON takes index 11, which moves id 12 to index 12.
    EXPECT_EQ(replies[1].toStdString(),
        R"({"id":2,"jsonrpc":"2.0","result":{"tools":[{"description":"Tool broken","inputSchema":{},"name":"broken"},)"
        R"({"description":"Tool echo","inputSchema":{},"name":"echo"},{"description":"Tool refuse","inputSchema":{},"name":"refuse"},)"
        R"({"description":"Tool silent","inputSchema":{},"name":"silent"},{"description":"Tool slow","inputSchema":{},"name":"slow"}]}})");
    // The arguments went in as b, a and come back as a, b. The value x/y is escaped twice: the
    // tool's own text holds x\/y, then encoding the reply escapes the backslash and the slash
    // again, giving x\\\/y.
    EXPECT_EQ(replies[2].toStdString(),
        R"({"id":3,"jsonrpc":"2.0","result":{"content":[{"text":"{\n  \"a\" : [\n    1,\n    2.5\n  ],\n  \"b\" : \"x\\\/y\"\n}","type":"text"}],"isError":false}})");
    // Leaving the arguments out counts as an empty object; id 9 below shows that an explicit null
    // is refused.
    EXPECT_EQ(replies[3].toStdString(),
        R"({"id":4,"jsonrpc":"2.0","result":{"content":[{"text":"{}","type":"text"}],"isError":false}})");
    // A tool that fails still gives a JSON-RPC result, marked with isError. Calls refused before a
    // tool runs get an "error" object.
    EXPECT_EQ(replies[4].toStdString(),
        R"({"id":5,"jsonrpc":"2.0","result":{"content":[{"text":"Note not found","type":"text"}],"isError":true}})");
    EXPECT_EQ(replies[6].toStdString(), R"({"id":7,"jsonrpc":"2.0","result":{"content":[],"isError":true}})");
    EXPECT_EQ(replies[8].toStdString(),
        R"({"error":{"code":-32602,"message":"Tool arguments must be an object"},"id":9,"jsonrpc":"2.0"})");
    EXPECT_EQ(replies[9].toStdString(),
        R"({"error":{"code":-32602,"message":"Unknown tool: nope"},"id":10,"jsonrpc":"2.0"})");
    EXPECT_EQ(replies[10].toStdString(),
        R"({"error":{"code":-32602,"message":"Missing tool name"},"id":11,"jsonrpc":"2.0"})");

    // Ids 9, 10 and 11 leave no trace here: they were rejected before execute().
    EXPECT_EQ(calls, QStringList({ "echo", "echo", "refuse", "broken", "silent", "slow" }));
    EXPECT_EQ(run.executedTools, 6);
    EXPECT_EQ(run.client, "unknown"); // the last initialize had no clientInfo

    // The client is unknown until the first initialize, and "Claude Desktop" is reported as
    // claude. The two tool_count fields differ in meaning: 5 tools listed, but 6 tools run by the
    // end of the session. A not-found failure is "blocked", the other failures are "failure".
    const std::vector<std::string> expected = {
        "server_ready transport success client=unknown",
        "initialized handshake success client=claude",
        "client_ready handshake success client=claude",
        "tools_listed discovery success client=claude tool_count=5",
        "tool_started execution - client=claude tool_name=echo",
        "tool_completed execution success client=claude tool_name=echo",
        "tool_started execution - client=claude tool_name=echo",
        "tool_completed execution success client=claude tool_name=echo",
        "tool_started execution - client=claude tool_name=refuse",
        "tool_failed execution blocked client=claude reason=not_found tool_name=refuse",
        "tool_started execution - client=claude tool_name=broken",
        "tool_failed execution failure client=claude error_code=13 error_domain=SQLite reason=replaced "
        "tool_name=broken",
        "tool_started execution - client=claude tool_name=silent",
        "tool_failed execution failure client=claude tool_name=silent",
        "tool_started execution - client=claude tool_name=slow",
        "tool_completed execution success client=claude tool_name=slow",
        "tool_rejected validation failure client=claude reason=arguments_not_object",
        "tool_rejected validation failure client=claude reason=unknown_tool",
        "tool_rejected validation failure client=claude reason=missing_tool_name",
        "protocol_rejected protocol failure client=claude reason=parse_error",
        "initialized handshake success client=unknown",
        "session_closed transport - client=unknown tool_count=6",
    };
    EXPECT_EQ(describeAll(run.events), expected);

    for (const MCPUsageEvent& e : run.events) {
        EXPECT_EQ(e.runID, "RUN-1");
        EXPECT_EQ(e.source, "stdio");
        // Rejected calls ran nothing, so they must carry no duration.
        const bool timed = e.event == "tool_completed" || e.event == "tool_failed";
        EXPECT_EQ(e.durationMilliseconds.has_value(), timed) << describe(e);
    }
    // One operation id per call, shared by its start and end events, upper-case UUID text.
    EXPECT_EQ(run.events[4].fields.value("operation_id"), run.events[5].fields.value("operation_id"));
    // Events 4 and 6 start two separate echo calls, so equal names must not lead to equal ids.
    EXPECT_NE(run.events[4].fields.value("operation_id"), run.events[6].fields.value("operation_id"));
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(run.events[4].fields.value("operation_id"))
                    .hasMatch());
    // Event 15 ends slow, which moved the clock by 42; event 5 ends echo, which left it alone.
    EXPECT_EQ(run.events[15].durationMilliseconds, 42);
    EXPECT_EQ(run.events[5].durationMilliseconds, 0);
    // The rejected calls and the unparsable line add nothing to the log; they show in the replies
    // and events.
    EXPECT_EQ(run.err.toStdString(), "[corvane-mcp] corvane-mcp server started\n[corvane-mcp] stdin closed, exiting\n");
}

// The hook after a tool's reply runs once per tool that ran, when its reply
// is already written; other requests and rejected calls never run it.
TEST_F(MCPServerTest, TheHookAfterAToolsReplyRunsOnceItIsWritten)
{
    const QByteArray input = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})"
                             "\n"
                             R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"
                             "\n"
        + call(3, R"({"name":"echo","arguments":{}})") + call(4, R"({"name":"nope"})")
        + R"({"jsonrpc":"2.0","id":5,"method":"ping"})"
          "\n"
        + call(6, R"({"name":"refuse"})");
    QList<QByteArray> writtenAtHook;
    // Copied out in the configure step, so the hook does not refer to the options object when it
    // runs later.
    int output = -1;
    const ServerRun run
        = serve(input, std::make_unique<TestRegistry>(&clock), clock, QStringLiteral("RUN-1"), [&](auto& options) {
              output = options.output;
              options.afterToolReply = [&] {
                  // Opening the descriptor's /proc entry gives a new file position, so reading
                  // inside the hook does not disturb where the server writes next.
                  QFile written(QStringLiteral("/proc/self/fd/%1").arg(output));
                  writtenAtHook.append(written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray());
              };
          });
    const QList<QByteArray> lines = run.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 6);
    // Two tools ran: echo (id 3) and refuse (id 6). A tool that reports an error still triggers
    // the hook, while the unknown tool and the ping do not.
    ASSERT_EQ(writtenAtHook.size(), 2);
    // At the first hook the file ends with the reply to id 3: that reply is complete, and the one
    // to id 4 is not there yet.
    EXPECT_TRUE(writtenAtHook[0].trimmed().endsWith(lines[2])) << writtenAtHook[0].toStdString();
    EXPECT_TRUE(lines[2].startsWith(R"({"id":3,)"));
    // The last request is a tool call, so at its hook the file already holds the whole output.
    EXPECT_EQ(writtenAtHook[1].trimmed(), run.out.trimmed());
}

TEST_F(MCPServerTest, ProtocolRejectionsReportTheirReason)
{
    // Four bad messages, each wrong in one way, then a valid ping. The ping has no event of its
    // own in the expected list, and it shows that the session outlasts the rejections.
    const QByteArray input = R"({"jsonrpc":"1.0","id":1,"method":"ping"})"
                             "\n"
                             R"({"jsonrpc":"2.0","id":null,"method":"ping"})"
                             "\n"
                             R"({"jsonrpc":"2.0","id":2,"method":"nope"})"
                             "\n"
                             R"([1])"
                             "\n"
                             R"({"jsonrpc":"2.0","id":3,"method":"ping"})"
                             "\n";
    const ServerRun run = serve(input, std::make_unique<TestRegistry>(&clock), clock);
    const std::vector<std::string> expected = {
        "server_ready transport success client=unknown",
        "protocol_rejected protocol failure client=unknown reason=invalid_version",
        "protocol_rejected protocol failure client=unknown reason=null_request_id",
        "protocol_rejected protocol failure client=unknown reason=unknown_method",
        "protocol_rejected protocol failure client=unknown reason=invalid_request",
        "session_closed transport - client=unknown tool_count=0",
    };
    EXPECT_EQ(describeAll(run.events), expected);
}

TEST_F(MCPServerTest, ReplyThatCannotBeEncodedIsSkipped)
{
    // A definition holding a number JSON cannot carry: tools/list cannot be
    // written, and the loop goes on with the next message.
    auto registry = std::make_unique<TestRegistry>(
        &clock, nullptr, JSONObject { { "maximum", std::numeric_limits<double>::infinity() } });
    const QByteArray input = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"
                             "\n"
                             R"({"jsonrpc":"2.0","id":2,"method":"ping"})"
                             "\n";
    const ServerRun run = serve(input, std::move(registry), clock);
    // The failed reply leaves no partial text and no blank line in the output, so the client's
    // next line is the answer to id 2.
    EXPECT_EQ(run.out.toStdString(), "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
    EXPECT_EQ(run.err.toStdString(),
        "[corvane-mcp] corvane-mcp server started\n"
        "[corvane-mcp] ERROR: Failed to encode response: Unable to encode an infinite number as JSON\n"
        "[corvane-mcp] stdin closed, exiting\n");
    ASSERT_EQ(run.events.size(), 4);
    EXPECT_EQ(describe(run.events[2]),
        "response_encoding_failed transport failure client=unknown error_code=0 "
        "error_domain=corvane_core.JSONEncodingError");
}

TEST_F(MCPServerTest, MakesItsOwnRunIdWhenGivenNone)
{
    // With empty input the pipe closes at once, and the session still reports both its start and
    // its end.
    const ServerRun run = serve("", std::make_unique<TestRegistry>(&clock), clock, std::nullopt);
    EXPECT_TRUE(QRegularExpression("^[0-9A-F-]{36}$").match(run.runID).hasMatch()) << run.runID.toStdString();
    ASSERT_EQ(run.events.size(), 2);
    EXPECT_EQ(run.events[0].runID, run.runID);
    EXPECT_EQ(describe(run.events[1]), "session_closed transport - client=unknown tool_count=0");
}

TEST_F(MCPServerTest, LimitAdmitsBodiesUpToItsSizeAndSkipsLargerOnes)
{
    // The skipped body is larger than one read and holds what would frame
    // messages of its own.
    const QByteArray skipped = QByteArray(100 * 1024, 'z') + "\n{\"x\":1}\nContent-Length: 2\r\n\r\n{}";
    // The first body is exactly 10 bytes, the limit itself. The second is 102432 bytes and must be
    // skipped by its declared length, not by looking for a line end. A bare line follows, to show
    // that reading resumes at the right byte, then a header that promises 99 bytes with 3 present.
    const QByteArray input = "Content-Length: 10\r\n\r\n{\"a\":\"bc\"}"
                             "Content-Length: "
        + QByteArray::number(skipped.size()) + "\r\n\r\n" + skipped + "{\"b\":2}\nContent-Length: 99\r\n\r\nabc";
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    ASSERT_EQ(file.write(input), input.size());
    // QFile buffers writes, and the reader works on the descriptor, so the bytes must be flushed
    // before the descriptor is moved back to the start.
    ASSERT_TRUE(file.flush());
    ASSERT_EQ(::lseek(file.handle(), 0, SEEK_SET), 0);

    StdioMessageReader reader(file.handle(), 10, 64);
    // Set to the other framing on purpose: readMessage() takes the mode by reference and must
    // switch it when it meets a header.
    MCPServer::TransportMode mode = MCPServer::TransportMode::newline;
    EXPECT_EQ(MCPServer::readMessage(mode, reader), QByteArray("{\"a\":\"bc\"}"));
    EXPECT_EQ(mode, MCPServer::TransportMode::contentLength);

    std::vector<QByteArray> messages;
    const QByteArray err = standardErrorOf([&] {
        // The loop ends on nullopt, not on an empty message, so an over-limit body does not cut it
        // short.
        while (const std::optional<QByteArray> message = MCPServer::readMessage(mode, reader))
            messages.push_back(*message);
    });
    // The over-limit message comes back empty, for the server to answer; the
    // last one is over the limit too, and its body ends with the input.
    EXPECT_EQ(messages, (std::vector<QByteArray> { "", "{\"b\":2}", "" }));
    const std::string over
        = "[corvane-mcp] ERROR: Content-Length %1 exceeds the limit of 10 bytes; its body is skipped\n";
    // One line for each skipped body, in input order. The second names the declared 99, not the 3
    // bytes that were there.
    EXPECT_EQ(err.toStdString(),
        QString::fromStdString(over).arg(skipped.size()).toStdString()
            + QString::fromStdString(over).arg(99).toStdString());
}

TEST_F(MCPServerTest, LinesOverTheLimitAreDroppedUpToTheirLineFeed)
{
    // Larger than one read, so the line passes the limit before its LF comes.
    const QByteArray longPending(100 * 1024, 'z');
    // "0123456789" is exactly at the limit once its CR LF is taken off, so it must pass, while the
    // 30 x's must not. The final run of z's has no line feed, so the input ends while it is being
    // dropped.
    const QByteArray input = "{\"a\":1}\n" + QByteArray(30, 'x') + "\n{\"b\":2}\n0123456789\r\n" + longPending
        + "\n{\"c\":3}\n" + longPending;
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    ASSERT_EQ(file.write(input), input.size());
    ASSERT_TRUE(file.flush());
    ASSERT_EQ(::lseek(file.handle(), 0, SEEK_SET), 0);

    StdioMessageReader reader(file.handle(), 10);
    // Starts as contentLength, so the test also shows that a bare JSON line switches the mode
    // back.
    MCPServer::TransportMode mode = MCPServer::TransportMode::contentLength;
    std::vector<QByteArray> messages;
    const QByteArray err = standardErrorOf([&] {
        while (const std::optional<QByteArray> message = MCPServer::readMessage(mode, reader))
            messages.push_back(*message);
    });

    // A dropped line comes back empty, for the server to answer.
    EXPECT_EQ(messages, (std::vector<QByteArray> { "{\"a\":1}", "", "{\"b\":2}", "0123456789", "", "{\"c\":3}" }));
    EXPECT_EQ(mode, MCPServer::TransportMode::newline);
    const std::string dropped
        = "[corvane-mcp] ERROR: A line passed the limit of 10 bytes; it is dropped up to the next line feed\n";
    // Three lines were dropped but two empty messages came back: the last one met the end of input
    // before a line feed, so it is logged and then reading ends.
    EXPECT_EQ(err.toStdString(), dropped + dropped + dropped);
}
