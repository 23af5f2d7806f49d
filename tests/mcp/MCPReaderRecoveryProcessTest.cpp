// The real corvane-mcp takes a bad line (too deeply nested, not JSON, not
// UTF-8) and the request after it however the bytes arrive: all at once,
// byte by byte, with a pause inside either line, or the next request only
// once the bad line is answered, on idle cores and on cores kept busy. Every
// request is answered, in order, also over pipes its parent set not to block.
#include "McpLoad.h"
#include "McpProcess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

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
    // `inChild` runs in the child before the server starts, on the
    // descriptors it will serve over.
    explicit Session(const std::function<void()>& inChild = {})
    {
        m_home.createStore();
        if (inChild)
            m_process.setChildProcessModifier(inChild);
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
    // Until the server's main thread sleeps (it waits for input or for room
    // to write) or the server is gone; nothing of its output is read meanwhile.
    bool waitUntilAsleep()
    {
        const qint64 pid = m_process.processId();
        QFile stat(QStringLiteral("/proc/%1/task/%1/stat").arg(pid));
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 10000) {
            if (!stat.open(QIODevice::ReadOnly))
                return true;
            const QByteArray line = stat.readAll();
            stat.close();
            // The state follows the command name's closing parenthesis.
            const qsizetype at = line.lastIndexOf(')');
            if (at < 0 || at + 2 >= line.size())
                return true;
            const char state = line.at(at + 2);
            if (state == 'S' || state == 'D' || state == 'Z' || state == 'X')
                return true;
            QThread::usleep(200);
        }
        return false;
    }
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

QByteArray toolsList(int id)
{
    return R"({"jsonrpc":"2.0","id":)" + QByteArray::number(id) + R"(,"method":"tools/list"})";
}

// The smallest pipe Linux makes: a page.
constexpr int kSmallPipe = 4096;

void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// A parent may hand over pipes it set not to block: a read with nothing
// there yet, or a write into a full pipe, then says to try again, which is
// neither the end of the input nor a failed reply.
TEST(MCPReaderRecovery, PipesSetNotToBlockLoseNoRequestAndNoReply)
{
    {
        SCOPED_TRACE("standard input set not to block");
        Session session([] { setNonBlocking(STDIN_FILENO); });
        ASSERT_TRUE(session.started());
        for (int id = 1; id <= 3; ++id) {
            // Each time the server has read all there was and waits for more.
            ASSERT_TRUE(session.waitUntilAsleep());
            session.write(nested(600) + "\n" + ping(id) + "\n");
            EXPECT_EQ(session.replies(2), (QList<QByteArray> { kParseError, pong(id) })) << id;
        }
        EXPECT_EQ(session.rest(), QByteArray());
    }
    {
        SCOPED_TRACE("standard output set not to block, in a small pipe");
        Session session([] {
            setNonBlocking(STDOUT_FILENO);
            ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, kSmallPipe);
        });
        ASSERT_TRUE(session.started());
        session.write(ping(1) + "\n");
        ASSERT_EQ(session.replies(1), QList<QByteArray> { pong(1) });
        constexpr int lists = 8;
        QByteArray requests;
        for (int id = 2; id < 2 + lists; ++id)
            requests += toolsList(id) + "\n";
        session.write(requests + ping(2 + lists) + "\n");
        // The replies fill the pipe before any of them is read.
        ASSERT_TRUE(session.waitUntilAsleep());
        const QList<QByteArray> got = session.replies(lists + 1);
        ASSERT_EQ(got.size(), lists + 1);
        for (int i = 0; i < lists; ++i) {
            EXPECT_GT(got[i].size(), kSmallPipe);
            EXPECT_TRUE(
                got[i].startsWith(R"({"id":)" + QByteArray::number(i + 2) + R"(,"jsonrpc":"2.0","result":{"tools":[)"))
                << got[i].left(80).toStdString();
            EXPECT_TRUE(got[i].endsWith("]}}")) << got[i].right(80).toStdString();
        }
        EXPECT_EQ(got.last(), pong(2 + lists));
        EXPECT_EQ(session.rest(), QByteArray());
    }
}

} // namespace
} // namespace corvane::test
