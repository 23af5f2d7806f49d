// A whole session as an MCP client drives it: one long-running corvane-mcp,
// each request sent only after the previous reply arrived. The client is
// written apart from the server's own codec (Qt's JSON, its own framing), so
// the two only meet on the wire.
#include "McpProcess.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Owns one child process and one receive buffer. Call started() first, then send and read in turn,
// and end with finish(), whose result is the exit status. The framing holds for both directions: a
// reply in the other framing fails to parse or times out.
class StdioClient {
public:
    enum class Framing { newline, contentLength };

    explicit StdioClient(Framing framing)
        : m_framing(framing)
    {
        // The store has to exist before the process that uses it is started; started() then waits
        // for the launch.
        m_home.createStore();
        m_home.start(m_process);
    }

    ~StdioClient()
    {
        // Reached with a live child when a test leaves before finish(). It is ended here, while
        // m_home still exists: members are destroyed after this body, in reverse order of
        // declaration.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool started() { return m_process.waitForStarted(10000); }

    void send(const QJsonObject& message)
    {
        // Compact output has no raw line feed, since JSON escapes those inside strings, so one
        // message is always one line. The size announced below counts UTF-8 bytes, not characters.
        const QByteArray body = QJsonDocument(message).toJson(QJsonDocument::Compact);
        if (m_framing == Framing::contentLength)
            m_process.write("Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        else
            m_process.write(body + "\n");
    }

    // Returns whichever reply comes next without matching its id, so callers compare the id
    // themselves.
    QJsonObject request(int id, const QString& method, const QJsonObject& params = {})
    {
        QJsonObject message { { "jsonrpc", "2.0" }, { "id", id }, { "method", method } };
        if (!params.isEmpty())
            message.insert("params", params);
        send(message);
        return nextReply();
    }

    void notify(const QString& method) { send(QJsonObject { { "jsonrpc", "2.0" }, { "method", method } }); }

    // The next framed reply, or an empty object after 10 s.
    QJsonObject nextReply()
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            // The buffer is tried before the pipe, because one read may have delivered several
            // frames, and waiting for new bytes would then stall on a reply already held.
            if (std::optional<QByteArray> body = takeFrame()) {
                QJsonParseError error;
                const QJsonDocument document = QJsonDocument::fromJson(*body, &error);
                EXPECT_EQ(error.error, QJsonParseError::NoError) << body->toStdString();
                return document.object();
            }
            // A silent or ended server stops the loop through the failed wait; one that keeps
            // sending bytes without completing a frame stops it through the elapsed time.
            if (timer.elapsed() > 10000 || !m_process.waitForReadyRead(10000))
                return {};
            m_buffer += m_process.readAllStandardOutput();
        }
    }

    int finish()
    {
        // Closing the write channel is how the server learns that its input has ended. Output is
        // drained only after the wait, so that unread() also shows what was written on the way
        // out.
        m_process.closeWriteChannel();
        m_process.waitForFinished(10000);
        m_buffer += m_process.readAllStandardOutput();
        return m_process.exitCode();
    }

    QByteArray unread() const { return m_buffer; }

private:
    // Removes one complete frame from the buffer and returns its body. On an incomplete frame it
    // leaves the buffer untouched, so the next call can start again from the same bytes.
    std::optional<QByteArray> takeFrame()
    {
        if (m_framing == Framing::newline) {
            const qsizetype lf = m_buffer.indexOf('\n');
            if (lf < 0)
                return std::nullopt;
            const QByteArray line = m_buffer.left(lf);
            m_buffer.remove(0, lf + 1);
            return line;
        }
        const qsizetype end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return std::nullopt;
        const QByteArray header = m_buffer.left(end);
        EXPECT_TRUE(header.startsWith("Content-Length: ")) << header.toStdString();
        // The prefix with its blank is 16 characters long. Text that is no number gives 0, hence
        // an empty body that nextReply() reports as a JSON error.
        const qsizetype length = header.mid(16).toLongLong();
        // The 4 is the blank line's CR LF CR LF. With "Content-Length: 36" the header ends at 18,
        // the body starts at 22, and 58 bytes must have arrived.
        if (m_buffer.size() < end + 4 + length)
            return std::nullopt;
        const QByteArray body = m_buffer.mid(end + 4, length);
        m_buffer.remove(0, end + 4 + length);
        return body;
    }

    Framing m_framing;
    corvane::test::McpHome m_home;
    QProcess m_process;
    QByteArray m_buffer;
};

} // namespace

TEST(MCPClientSession, InitializeListAndCallOverEitherFraming)
{
    for (const StdioClient::Framing framing : { StdioClient::Framing::newline, StdioClient::Framing::contentLength }) {
        SCOPED_TRACE(framing == StdioClient::Framing::newline ? "newline" : "Content-Length");
        StdioClient client(framing);
        ASSERT_TRUE(client.started());

        const QJsonObject init = client.request(1, "initialize",
            QJsonObject { { "protocolVersion", "2025-06-18" }, { "capabilities", QJsonObject {} },
                { "clientInfo", QJsonObject { { "name", "test-client" }, { "version", "0.1" } } } });
        // After a timeout the reply is an empty object whose id reads as 0, so the id checks also
        // catch a missing answer.
        EXPECT_EQ(init.value("id").toInt(), 1);
        const QJsonObject result = init.value("result").toObject();
        // The server answers with its own version, not with the later one the client asked for.
        EXPECT_EQ(result.value("protocolVersion").toString(), "2024-11-05");
        EXPECT_TRUE(result.value("capabilities").toObject().value("tools").isObject());
        EXPECT_EQ(result.value("serverInfo").toObject().value("name").toString(), "corvane");
        EXPECT_EQ(result.value("serverInfo").toObject().value("version").toString(), "1.0.0");

        // Nothing is read here. If the server did answer, that reply would be taken for the one to
        // tools/list and fail its id check.
        client.notify("notifications/initialized");

        const QJsonObject list = client.request(2, "tools/list");
        EXPECT_EQ(list.value("id").toInt(), 2);
        EXPECT_TRUE(list.value("result").toObject().value("tools").isArray());

        // A name no tool has is refused by name.
        const QJsonObject call = client.request(
            3, "tools/call", QJsonObject { { "name", "list_everything" }, { "arguments", QJsonObject {} } });
        EXPECT_EQ(call.value("id").toInt(), 3);
        EXPECT_EQ(call.value("error").toObject().value("code").toInt(), -32602);
        EXPECT_EQ(call.value("error").toObject().value("message").toString(), "Unknown tool: list_everything");

        const QJsonObject pong = client.request(4, "ping");
        EXPECT_EQ(pong.value("id").toInt(), 4);
        EXPECT_TRUE(pong.value("result").toObject().isEmpty());

        // finish() must come first: it collects the remaining output that the next check expects
        // to be empty.
        EXPECT_EQ(client.finish(), 0);
        EXPECT_TRUE(client.unread().isEmpty()) << client.unread().toStdString();
    }
}
