#pragma once

#include "mcp/JSONRPC.h"
#include "mcp/MCPToolRegistry.h"
#include "mcp/MCPToolTypes.h"
#include "mcp/MCPUsageEvent.h"
#include "mcp/StdioMessageReader.h"

#include <QByteArray>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class Clock;

// The Model Context Protocol server: reads JSON-RPC messages from standard
// input, answers initialize, ping, tools/list and tools/call, runs tools
// through its registry, writes one reply per request and reports usage events.
// Runs on one thread, one message at a time.
class MCPServer {
public:
    enum class TransportMode { newline, contentLength };

    struct Options {
        int input = 0; // standard input
        int output = 1; // standard output
        // Larger Content-Length announcements are answered as invalid and their
        // bodies skipped unread.
        qint64 maxContentLength = StdioMessageReader::defaultMaxContentLength;
        // For the duration of tool calls; the system clock when null.
        Clock* clock = nullptr;
        // Called with the tool's name before it runs; may block while the
        // store is still being made ready (its text index built), so
        // initialize and tools/list never wait for that.
        std::function<void(const QString& toolName)> beforeTool;
        // Called once a tool call's reply is written, for work that would
        // have taken the cores from it.
        std::function<void()> afterToolReply;
    };

    // `telemetryRunID` absent: the server makes its own. `telemetry` may drop
    // every event.
    MCPServer(std::unique_ptr<MCPToolRegistry> toolRegistry, std::optional<QString> telemetryRunID,
        MCPEventSink telemetry, Options options);
    MCPServer(
        std::unique_ptr<MCPToolRegistry> toolRegistry, std::optional<QString> telemetryRunID, MCPEventSink telemetry);

    // Serves until the input ends.
    void run();

    // The next message (raw JSON bytes) or absent at the end of input; sets
    // `transportMode` to the framing the message came in.
    static std::optional<QByteArray> readMessage(TransportMode& transportMode, StdioMessageReader& reader);

    // The reply due for one message, if any.
    std::optional<JSONRPCResponse> handle(const QByteArray& message);
    std::optional<JSONRPCResponse> dispatch(const JSONRPCRequest& request);
    JSONRPCResponse initializeResult(const JSONRPCId& id);
    JSONRPCResponse listTools(const JSONRPCId& id);
    JSONRPCResponse callTool(const JSONRPCRequest& request, const JSONRPCId& id);
    // Encodes and writes one reply in the current framing; a reply that cannot
    // be encoded is logged and skipped.
    void send(const JSONRPCResponse& response);

    // The result object of a tools/call reply.
    static JSONValue toolResult(const QList<MCPContent>& content, bool isError);

    TransportMode transportMode() const { return m_transportMode; }
    QString telemetryRunID() const { return m_telemetryRunID; }
    QString client() const { return m_client; }
    qint64 executedTools() const { return m_executedTools; }

private:
    void record(const QString& event, const QString& stage, std::optional<QString> result,
        QMap<QString, QString> fields = {}, std::optional<qint64> durationMilliseconds = std::nullopt);
    JSONRPCResponse reject(std::optional<JSONRPCId> id, qint64 code, QString message, const QString& reason);
    JSONRPCResponse rejectTool(const JSONRPCId& id, QString message, const QString& reason);

    std::unique_ptr<MCPToolRegistry> m_toolRegistry;
    // Set by a tool call, until its reply is written.
    bool m_toolCalled = false;
    TransportMode m_transportMode = TransportMode::newline;
    QString m_telemetryRunID;
    MCPEventSink m_telemetry;
    QString m_client = QStringLiteral("unknown");
    qint64 m_executedTools = 0;
    Options m_options;
};

} // namespace corvane
