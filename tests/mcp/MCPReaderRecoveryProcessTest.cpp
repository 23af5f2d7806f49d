// The real corvane-mcp takes a bad line (too deeply nested, not JSON, not
// UTF-8) and the request after it however the bytes arrive: all at once,
// byte by byte, with a pause inside either line, or the next request only
// once the bad line is answered, on idle cores and on cores kept busy. Every
// request is answered, in order.
#include "McpLoad.h"
#include "McpProcess.h"

#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace corvane::test {
namespace {

QByteArray ping(int id) { return R"({"jsonrpc":"2.0","id":)" + QByteArray::number(id) + R"(,"method":"ping"})"; }

QByteArray pong(int id) { return R"({"id":)" + QByteArray::number(id) + R"(,"jsonrpc":"2.0","result":{}})"; }

const QByteArray kParseError
    = R"({"error":{"code":-32700,"message":"Parse error: The data couldn't be read because it isn't in the correct format."},"id":null,"jsonrpc":"2.0"})";

QByteArray nested(int depth)
{
    return R"({"jsonrpc":"2.0","id":99,"method":"ping","params":{"a":)" + QByteArray(depth, '[')
        + QByteArray(depth, ']') + "}}";
}

// A bad line (with its line end) and the reply it gets, if any.
struct BadLine {
    const char* name;
    QByteArray line;
    std::optional<QByteArray> reply;
};

const QList<BadLine>& badLines()
{
    static const QList<BadLine> lines {
        { "nested 600 deep", nested(600) + "\n", kParseError },
        { "nested 1500 deep", nested(1500) + "\n", kParseError },
        { "not JSON", "{\"jsonrpc\":\"2.0\",\"id\":\n", kParseError },
        { "not UTF-8", "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"\xff\xfe\"}\n", kParseError },
        { "blank lines", "\n\r\n\n", std::nullopt },
        { "CRLF, over-deep", nested(700) + "\r\n", kParseError },
    };
    return lines;
}

// How the client hands the bytes over.
enum class Split {
    oneWrite, // every bad line and request in one write
    byteByByte, // a write per byte
    pauseInBadLine, // half a bad line, a pause, the rest with its request
    pauseInRequest, // a bad line with half its request, a pause, the rest
    lockStep, // the request only once the bad line is answered
};

struct SplitCase {
    const char* name;
    Split split;
};

const SplitCase kSplits[] = {
    { "one write", Split::oneWrite },
    { "byte by byte", Split::byteByByte },
    { "a pause inside the bad line", Split::pauseInBadLine },
    { "a pause inside the request", Split::pauseInRequest },
    { "the request after the bad line's answer", Split::lockStep },
};

class Session {
public:
    Session()
    {
        m_home.createStore();
        m_home.start(m_process);
    }
    ~Session()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    bool started() { return m_process.waitForStarted(10000); }
    void write(const QByteArray& bytes)
    {
        m_process.write(bytes);
        while (m_process.bytesToWrite() > 0 && m_process.waitForBytesWritten(10000)) { }
    }
    // Lets the bytes written so far reach the server before any more.
    void pause() { QThread::msleep(30); }
    QList<QByteArray> replies(int count) { return readReplyLines(m_process, m_buffer, count); }
    QByteArray rest()
    {
        m_process.closeWriteChannel();
        m_process.waitForFinished(10000);
        return m_buffer + m_process.readAllStandardOutput();
    }

private:
    McpHome m_home;
    QProcess m_process;
    QByteArray m_buffer;
};

// Sends every bad line, each followed by a request, as `split` says; returns
// the replies that came, in order.
QList<QByteArray> serve(Split split)
{
    Session session;
    if (!session.started())
        return {};
    QList<QByteArray> got;
    QByteArray all;
    int id = 1;
    for (const BadLine& bad : badLines()) {
        const QByteArray request = ping(id++) + "\n";
        switch (split) {
        case Split::oneWrite:
            all += bad.line + request;
            break;
        case Split::byteByByte:
            for (const char byte : bad.line + request)
                session.write(QByteArray(1, byte));
            break;
        case Split::pauseInBadLine:
            session.write(bad.line.left(bad.line.size() / 2));
            session.pause();
            session.write(bad.line.mid(bad.line.size() / 2) + request);
            break;
        case Split::pauseInRequest:
            session.write(bad.line + request.left(request.size() / 2));
            session.pause();
            session.write(request.mid(request.size() / 2));
            break;
        case Split::lockStep:
            session.write(bad.line);
            if (bad.reply)
                got += session.replies(1);
            session.write(request);
            got += session.replies(1);
            break;
        }
    }
    if (split == Split::oneWrite)
        session.write(all);
    if (split != Split::lockStep) {
        int expected = 0;
        for (const BadLine& bad : badLines())
            expected += bad.reply ? 2 : 1;
        got += session.replies(expected);
    }
    // Nothing more comes after the input ends.
    EXPECT_EQ(session.rest(), QByteArray());
    return got;
}

QList<QByteArray> expectedReplies()
{
    QList<QByteArray> replies;
    int id = 1;
    for (const BadLine& bad : badLines()) {
        if (bad.reply)
            replies.append(*bad.reply);
        replies.append(pong(id++));
    }
    return replies;
}

TEST(MCPReaderRecovery, EveryRequestAfterABadLineIsAnsweredHoweverItArrives)
{
    const QList<QByteArray> expected = expectedReplies();
    for (const bool loaded : { false, true }) {
        std::optional<CpuLoad> load;
        if (loaded)
            load.emplace();
        for (const SplitCase& c : kSplits) {
            const QList<QByteArray> got = serve(c.split);
            EXPECT_EQ(got, expected) << c.name << (loaded ? ", cores busy" : ", cores idle");
        }
    }
}

} // namespace
} // namespace corvane::test
