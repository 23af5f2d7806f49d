/*
 * Runs the real transport against local fake servers and checks what a client observes: the
 * messages, the kind of error and the failure context left behind. Coroutines are driven to their
 * end by `runTask`, while `waitUntil` covers effects that reach the server later than the client's
 * call returns. Two helpers turn thrown errors into optional values, so that table rows can be
 * compared directly. The failure context has to be read before `close`, which clears it.
 */
#include "realtime/stream/URLSessionRealtimeStreamTransport.h"

#include "realtime/stream/RealtimeStreamConfiguration.h"
#include "tests/support/FakeLiveTranscriptionServer.h"
#include "tests/support/RunTask.h"

#include <QWebSocket>

#include <gtest/gtest.h>

#include <functional>

using namespace corvane;
using namespace corvane::test;

namespace {

using TransportError = URLSessionRealtimeStreamTransport::TransportError;

// Goes through the production configuration, so the header and path checked below are the ones
// `makeRequest` builds from the base URL and token.
QNetworkRequest requestFor(const QUrl& base)
{
    const RealtimeStreamConfiguration configuration(
        RealtimeStreamPlatform::linuxDesktop, true, 64000, 128, 10000, 10000, 60000);
    return configuration.makeRequest(base, QStringLiteral("test-token"), true);
}

// Gives the kind of a `TransportError`, or nothing when the task succeeds. Other exceptions are
// not caught here, so they reach the test instead of passing for a missing error.
std::optional<TransportError::Case> transportErrorOf(QCoro::Task<> task)
{
    try {
        runTask(std::move(task));
    } catch (const TransportError& error) {
        return error.kind();
    }
    return std::nullopt;
}

// What `receive` throws once the connection fails: the transport's own
// error kind, or nothing for the socket's error.
std::optional<TransportError::Case> receiveFailure(URLSessionRealtimeStreamTransport& transport)
{
    try {
        const QString text = runTask(transport.receive());
        // A received message also ends in the empty result below, which callers expect for a
        // socket error; this failure record is what tells the two apart.
        ADD_FAILURE() << "received " << text.toStdString();
    } catch (const TransportError& error) {
        return error.kind();
    } catch (const URLSessionRealtimeStreamTransport::SocketError&) {
    }
    return std::nullopt;
}

} // namespace

// Each row brings a new transport into some state with `before` and then expects `operation` to
// fail as unavailable. The states are never connected, already connected, closed without a
// connection, and connected then closed.
TEST(URLSessionRealtimeStreamTransport, OperationsOutsideAnOpenConnectionAreUnavailable)
{
    FakeLiveTranscriptionServer server;
    const QNetworkRequest request = requestFor(server.baseURL());
    struct Case {
        const char* name;
        std::function<void(URLSessionRealtimeStreamTransport&)> before;
        std::function<QCoro::Task<>(URLSessionRealtimeStreamTransport&)> operation;
    };
    // `receive` yields a string, while the table holds tasks without a result; this wrapper drops
    // the text so that the types match.
    const auto receiving = [](URLSessionRealtimeStreamTransport& t) -> QCoro::Task<> { co_await t.receive(); };
    const auto connecting = [request](URLSessionRealtimeStreamTransport& t) { return t.connect(request); };
    const auto sending = [](URLSessionRealtimeStreamTransport& t) { return t.send(QByteArray(2, 0)); };
    const auto controlling
        = [](URLSessionRealtimeStreamTransport& t) { return t.sendControl(RealtimeStreamControl::keepalive); };
    const auto fresh = [](URLSessionRealtimeStreamTransport&) {};
    const auto opened = [request](URLSessionRealtimeStreamTransport& t) { runTask(t.connect(request)); };
    const auto closed = [](URLSessionRealtimeStreamTransport& t) { runTask(t.close()); };
    const auto openedThenClosed = [request](URLSessionRealtimeStreamTransport& t) {
        runTask(t.connect(request));
        runTask(t.close());
    };
    const Case cases[] = {
        { "receive before connect", fresh, receiving },
        { "send before connect", fresh, sending },
        { "control before connect", fresh, controlling },
        { "second connect", opened, connecting },
        { "connect after close", closed, connecting },
        { "receive after close", openedThenClosed, receiving },
        { "send after close", openedThenClosed, sending },
    };
    for (const Case& c : cases) {
        URLSessionRealtimeStreamTransport transport;
        c.before(transport);
        EXPECT_EQ(transportErrorOf(c.operation(transport)), TransportError::Case::unavailable) << c.name;
        // Closing twice must succeed from each of these states, including a transport that never
        // connected or is closed already, and the context must be empty afterwards.
        runTask(transport.close());
        runTask(transport.close());
        EXPECT_EQ(runTask(transport.failureContext()), RealtimeTransportFailureContext {}) << c.name;
    }
}

// Follows one connection through both directions. Sent frames must reach the server in the order
// of the calls, and a binary frame from the server must cost one failed `receive` without ending
// the connection.
TEST(URLSessionRealtimeStreamTransport, MessagesTravelBothWaysAndBinaryFromTheServerIsRefused)
{
    FakeLiveTranscriptionServer server;
    // The first `receive` below expects the test's own text, so no other message may come ahead of
    // it.
    server.script.openSession = false;
    URLSessionRealtimeStreamTransport transport;
    runTask(transport.connect(requestFor(server.baseURL())));
    // `connect` can return before the server has listed the connection, and `front()` on an empty
    // list would be undefined behaviour.
    ASSERT_TRUE(waitUntil([&] { return !server.connections().empty(); }));
    EXPECT_EQ(server.authorizations.value(0), QByteArray("Bearer test-token"));
    EXPECT_EQ(server.requestURLs.value(0).path(), QStringLiteral("/transcription/realtime"));

    runTask(transport.send(QByteArray(3200, '\x02')));
    runTask(transport.sendControl(RealtimeStreamControl::keepalive));
    FakeLiveTranscriptionServer::Connection& connection = *server.connections().front();
    // Both frames must be in before they are indexed; the audio was sent first and so is frame 0,
    // the control frame 1.
    ASSERT_TRUE(waitUntil([&] { return connection.frames.size() == 2; }));
    EXPECT_TRUE(connection.frames[0].binary);
    EXPECT_EQ(connection.frames[0].data.size(), 3200);
    EXPECT_EQ(connection.frames[1].data, QByteArray(R"({"type":"keepalive"})"));

    // All three are sent before the first `receive`, so the transport has to keep them in order:
    // text, then the refused binary in its own place, then text again.
    connection.sendText(QStringLiteral("first"));
    connection.sendBinary(QByteArray("raw"));
    connection.sendText(QStringLiteral("after"));
    EXPECT_EQ(runTask(transport.receive()), QStringLiteral("first"));
    // The transport is a parameter rather than a capture, because a coroutine does not keep its
    // lambda object alive, and this temporary one is gone before the task has to be.
    EXPECT_EQ(transportErrorOf(
                  [](URLSessionRealtimeStreamTransport& t) -> QCoro::Task<> { co_await t.receive(); }(transport)),
        TransportError::Case::binaryEvent);
    EXPECT_EQ(runTask(transport.receive()), QStringLiteral("after"));
    runTask(transport.close());
}

// Ends an open connection in three ways and compares the context, whose first value is the
// handshake status and second the close code. A close with 1000 or 4000 leaves that code; an abort
// sends no close frame and leaves both empty. The handshake succeeded in each row, so no status is
// expected.
TEST(URLSessionRealtimeStreamTransport, TheFailureContextTellsHowTheConnectionEnded)
{
    struct Case {
        const char* name;
        std::function<void(FakeLiveTranscriptionServer::Connection&)> end;
        RealtimeTransportFailureContext expected;
    };
    const Case cases[] = {
        { "closed with 1000", [](auto& c) { c.close(QWebSocketProtocol::CloseCodeNormal); }, { std::nullopt, 1000 } },
        { "closed with 4000", [](auto& c) { c.close(QWebSocketProtocol::CloseCode(4000)); }, { std::nullopt, 4000 } },
        { "TCP abort", [](auto& c) { c.abort(); }, {} },
    };
    for (const Case& c : cases) {
        // An ended connection cannot be used again, so each row gets its own server and transport.
        FakeLiveTranscriptionServer server;
        server.script.openSession = false;
        URLSessionRealtimeStreamTransport transport;
        runTask(transport.connect(requestFor(server.baseURL())));
        ASSERT_TRUE(waitUntil([&] { return !server.connections().empty(); }));
        // The client side is open once a message gets through.
        server.connections().front()->sendText(QStringLiteral("hello"));
        ASSERT_EQ(runTask(transport.receive()), QStringLiteral("hello"));
        c.end(*server.connections().front());
        // Empty means the socket's error ended the receive, not one of the transport's own kinds.
        EXPECT_EQ(receiveFailure(transport), std::nullopt) << c.name;
        // Read ahead of `close`; the same call after it has to give an empty context.
        EXPECT_EQ(runTask(transport.failureContext()), c.expected) << c.name;
        runTask(transport.close());
        EXPECT_EQ(runTask(transport.failureContext()), RealtimeTransportFailureContext {}) << c.name;
    }
}

// A refusal must leave its status in the context, and a redirect must be treated as a failure too.
// The redirect points at a second server that counts its requests, so a count of zero at the end
// proves that it was not followed.
TEST(URLSessionRealtimeStreamTransport, RefusedAndRedirectedHandshakesFailWithoutFollowing)
{
    FakeHandshakeRefuser target(QByteArray("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n"));
    struct Case {
        const char* name;
        QByteArray response;
        std::optional<qint64> status;
    };
    // The address is known once `target` exists, which is why this response is built at run time.
    const QByteArray redirect = "HTTP/1.1 302 Found\r\nLocation: " + target.baseURL().toString().toUtf8()
        + "/transcription/realtime\r\nContent-Length: 0\r\n\r\n";
    const Case cases[] = {
        { "401", "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n", 401 },
        { "302", redirect, std::nullopt },
    };
    for (const Case& c : cases) {
        FakeHandshakeRefuser refuser(c.response);
        URLSessionRealtimeStreamTransport transport;
        // Connecting completes even though the handshake will be refused; the failure comes out of
        // the next `receive`.
        runTask(transport.connect(requestFor(refuser.baseURL())));
        EXPECT_EQ(receiveFailure(transport), std::nullopt) << c.name;
        EXPECT_EQ(runTask(transport.failureContext()), (RealtimeTransportFailureContext { c.status, std::nullopt }))
            << c.name;
        // One request means that the transport did not try the handshake again.
        EXPECT_EQ(refuser.requests, 1) << c.name;
        runTask(transport.close());
    }
    EXPECT_EQ(target.requests, 0);
}

// Leaves a `receive` waiting with nothing to read and closes the transport under it. The waiting
// coroutine must end with an exception instead of hanging, and the server must be told the reason
// for the close.
TEST(URLSessionRealtimeStreamTransport, ClosingEndsAWaitingReceive)
{
    FakeLiveTranscriptionServer server;
    server.script.openSession = false;
    URLSessionRealtimeStreamTransport transport;
    runTask(transport.connect(requestFor(server.baseURL())));
    bool failed = false;
    // Takes pointers as parameters and captures nothing, so the suspended coroutine depends on
    // `transport` and `failed`, not on the lambda. Catching `std::exception` sets the flag for
    // whichever error kind arrives.
    auto receiving = [](URLSessionRealtimeStreamTransport* t, bool* out) -> QCoro::Task<> {
        try {
            co_await t->receive();
        } catch (const std::exception&) {
            *out = true;
        }
    };
    // QCoro tasks start at once, so this already runs up to the wait inside `receive`. The task is
    // kept in a variable while the test goes on.
    [[maybe_unused]] QCoro::Task<> waiting = receiving(&transport, &failed);
    ASSERT_TRUE(waitUntil([&] { return !server.connections().empty(); }));
    EXPECT_FALSE(failed);
    runTask(transport.close());
    // Checked without a further wait: the receive must have ended by the time `close` has
    // completed.
    EXPECT_TRUE(failed);
    // The server hears "going away".
    ASSERT_TRUE(waitUntil([&] { return server.connections().front()->closeCode != -1; }));
    EXPECT_EQ(server.connections().front()->closeCode, 1001);
}

// The status is taken from an error string, so this pins the exact wording that must yield 401. A
// text without a status, as for a refused TCP connection, must yield nothing rather than zero.
TEST(URLSessionRealtimeStreamTransport, HandshakeStatusesAreReadFromTheSocketsErrorText)
{
    EXPECT_EQ(URLSessionRealtimeStreamTransport::handshakeStatus(QStringLiteral(
                  "QWebSocketPrivate::processHandshake: Unhandled http status code: 401 (Unauthorized).")),
        401);
    EXPECT_EQ(URLSessionRealtimeStreamTransport::handshakeStatus(QStringLiteral("Connection refused")), std::nullopt);
}
