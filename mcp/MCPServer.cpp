/*
 * Runs a JSON-RPC session over two file descriptors: each message is read, decoded, dispatched by
 * method name and answered before the next one is read. Data passes from readMessage through
 * handle and dispatch to a method handler, and the reply returns to run, which gives it to send.
 * The framing found while reading is kept as a member, so a reply goes out the way its request
 * came in. Refusals and tool runs also become usage events through record, which stamps them with
 * the run id and the client name learned at initialize.
 */
#include "mcp/MCPServer.h"

#include <utility>

#include "core/async/Clock.h"
#include "core/json/JSONCodec.h"
#include "mcp/MCPLog.h"
#include "mcp/StdioWriter.h"

#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace corvane {

namespace {

// Stages of a session, then the results an event can carry. These words go out in usage events, so
// changing one changes what the receiver of the events sees.
const QString kTransport = QStringLiteral("transport");
const QString kProtocol = QStringLiteral("protocol");
const QString kHandshake = QStringLiteral("handshake");
const QString kDiscovery = QStringLiteral("discovery");
const QString kValidation = QStringLiteral("validation");
const QString kExecution = QStringLiteral("execution");
const QString kSuccess = QStringLiteral("success");
const QString kFailure = QStringLiteral("failure");
const QString kBlocked = QStringLiteral("blocked");

// Codes reserved by JSON-RPC 2.0; clients may branch on them, so they must keep these values.
constexpr qint64 kInvalidRequest = -32600;
constexpr qint64 kMethodNotFound = -32601;
constexpr qint64 kInvalidParams = -32602;
constexpr qint64 kParseError = -32700;

QString newUpperUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

QString reasonField() { return QStringLiteral("reason"); }

} // namespace

MCPServer::MCPServer(std::unique_ptr<MCPToolRegistry> toolRegistry, std::optional<QString> telemetryRunID,
    MCPEventSink telemetry, Options options)
    : m_toolRegistry(std::move(toolRegistry))
    , m_telemetryRunID(telemetryRunID ? *telemetryRunID : newUpperUuid())
    , m_telemetry(std::move(telemetry))
    , m_options(options)
{
}

MCPServer::MCPServer(
    std::unique_ptr<MCPToolRegistry> toolRegistry, std::optional<QString> telemetryRunID, MCPEventSink telemetry)
    : MCPServer(std::move(toolRegistry), std::move(telemetryRunID), std::move(telemetry), Options {})
{
}

// The client name is inserted last and replaces any "client" entry the caller passed. Events
// recorded before initialize carry the member's starting value, "unknown".
void MCPServer::record(const QString& event, const QString& stage, std::optional<QString> result,
    QMap<QString, QString> fields, std::optional<qint64> durationMilliseconds)
{
    if (!m_telemetry)
        return;
    fields.insert(QStringLiteral("client"), m_client);
    MCPUsageEvent usage;
    usage.event = event;
    usage.runID = m_telemetryRunID;
    usage.stage = stage;
    usage.result = std::move(result);
    usage.durationMilliseconds = durationMilliseconds;
    usage.fields = std::move(fields);
    m_telemetry(usage);
}

void MCPServer::run()
{
    mcpLog(QStringLiteral("corvane-mcp server started"));
    record(QStringLiteral("server_ready"), kTransport, kSuccess);
    StdioMessageReader reader(m_options.input, m_options.maxContentLength);
    // The framing member is passed by reference and updated by each read, so send must run before
    // the next read.
    while (const std::optional<QByteArray> message = readMessage(m_transportMode, reader)) {
        if (const std::optional<JSONRPCResponse> reply = handle(*message))
            send(*reply);
        // The exchange comes first in the condition so that the flag is cleared even when no hook
        // is set. A call rejected before its tool starts leaves the flag false and does not
        // trigger the hook.
        if (std::exchange(m_toolCalled, false) && m_options.afterToolReply)
            m_options.afterToolReply();
    }
    mcpLog(QStringLiteral("stdin closed, exiting"));
    record(QStringLiteral("session_closed"), kTransport, std::nullopt,
        { { QStringLiteral("tool_count"), QString::number(m_executedTools) } });
}

std::optional<QByteArray> MCPServer::readMessage(TransportMode& transportMode, StdioMessageReader& reader)
{
    std::optional<QByteArray> line;
    // Blank lines between messages are skipped. They must not reach handle, which takes an empty
    // message as one that was over the size limit and would answer it with an error.
    do {
        line = reader.readLine(StdioMessageReader::OverLimit::report);
        if (!line)
            return std::nullopt;
        // Its client waits for an answer: an empty message gets one.
        if (reader.lastLineWasOverLimit())
            return line;
    } while (line->isEmpty());

    // The header test needs text, so a line that is not valid UTF-8 is passed on as a
    // newline-framed message. The header name is matched in any letter case.
    if (isValidUTF8(*line)) {
        const QString text = QString::fromUtf8(*line);
        if (text.toLower().startsWith(QLatin1String("content-length:"))) {
            transportMode = TransportMode::contentLength;
            return reader.readHeaders(text);
        }
    }
    // Set again for each message, so a client that changes framing midway is answered in the new
    // one.
    transportMode = TransportMode::newline;
    return line;
}

std::optional<JSONRPCResponse> MCPServer::handle(const QByteArray& message)
{
    // A line or body over the size limit, dropped unread: its id is unknown.
    if (message.isEmpty())
        return reject(
            std::nullopt, kInvalidRequest, QStringLiteral("Invalid request"), QStringLiteral("invalid_request"));
    const std::optional<JSONValue> json = parseJSON(message);
    // Holds the reason for the refusal below, whichever of the two steps failed: parsing the bytes
    // or decoding the parsed value as a request.
    std::optional<DecodingError> failure;
    if (json) {
        auto decoded = JSONRPCRequest::decode(*json);
        if (const JSONRPCRequest* request = std::get_if<JSONRPCRequest>(&decoded))
            return dispatch(*request);
        failure = std::get<DecodingError>(decoded);
    } else {
        failure = DecodingError::dataCorrupted({}, QStringLiteral("The given data was not valid JSON."));
    }
    // Text cut off in the middle of an object is not JSON and gives -32700; well-formed JSON that
    // does not decode as a request gives -32600. Neither reply has an id, since no request was
    // decoded to take one from.
    const qint64 code = json ? kInvalidRequest : kParseError;
    const QString prefix = json ? QStringLiteral("Invalid request") : QStringLiteral("Parse error");
    const QString reason = json ? QStringLiteral("invalid_request") : QStringLiteral("parse_error");
    return reject(std::nullopt, code, prefix + QStringLiteral(": ") + failure->localizedDescription(), reason);
}

JSONRPCResponse MCPServer::reject(std::optional<JSONRPCId> id, qint64 code, QString message, const QString& reason)
{
    record(QStringLiteral("protocol_rejected"), kProtocol, kFailure, { { reasonField(), reason } });
    return JSONRPCResponse::failure(std::move(id), code, std::move(message));
}

std::optional<JSONRPCResponse> MCPServer::dispatch(const JSONRPCRequest& request)
{
    if (request.jsonrpc != QLatin1String("2.0"))
        return reject(
            request.id, kInvalidRequest, QStringLiteral("Invalid JSON-RPC version"), QStringLiteral("invalid_version"));

    // Three cases are told apart here: no id member means a notification, an id member without a
    // usable value is refused below, and the rest are requests that get a reply under their id.
    if (!request.hasID) {
        // A notification: never answered, and request methods are not run.
        if (request.method == QLatin1String("notifications/initialized"))
            record(QStringLiteral("client_ready"), kHandshake, kSuccess);
        return std::nullopt;
    }
    if (!request.id)
        return reject(std::nullopt, kInvalidRequest, QStringLiteral("Request id must not be null"),
            QStringLiteral("null_request_id"));
    const JSONRPCId& id = *request.id;

    if (request.method == QLatin1String("initialize")) {
        // Stays absent when params, clientInfo or a string name is missing; mcpClientName then
        // decides what to record, and initialize succeeds all the same.
        std::optional<QString> name;
        if (request.params) {
            const JSONValue* clientInfo = request.params->find(QStringLiteral("clientInfo"));
            const JSONValue* clientName = clientInfo ? clientInfo->find(QStringLiteral("name")) : nullptr;
            if (clientName && clientName->isString())
                name = clientName->toString();
        }
        // Set before the event is recorded, so "initialized" is the first event to carry the new
        // name.
        m_client = mcpClientName(name);
        record(QStringLiteral("initialized"), kHandshake, kSuccess);
        return initializeResult(id);
    }
    if (request.method == QLatin1String("ping"))
        return JSONRPCResponse::success(id, JSONObject {});
    if (request.method == QLatin1String("tools/list")) {
        record(QStringLiteral("tools_listed"), kDiscovery, kSuccess,
            { { QStringLiteral("tool_count"), QString::number(m_toolRegistry->definitions().size()) } });
        return listTools(id);
    }
    if (request.method == QLatin1String("tools/call"))
        return callTool(request, id);

    return reject(
        id, kMethodNotFound, QStringLiteral("Unknown method: ") + request.method, QStringLiteral("unknown_method"));
}

JSONRPCResponse MCPServer::initializeResult(const JSONRPCId& id)
{
    // The same answer goes to every client: the protocol version it asked for is not looked at.
    // The empty tools object announces tools without any optional feature.
    JSONObject result {
        { QStringLiteral("protocolVersion"), "2024-11-05" },
        { QStringLiteral("capabilities"), JSONObject { { QStringLiteral("tools"), JSONObject {} } } },
        { QStringLiteral("serverInfo"),
            JSONObject { { QStringLiteral("name"), "corvane" }, { QStringLiteral("version"), "1.0.0" } } },
    };
    return JSONRPCResponse::success(id, std::move(result));
}

JSONRPCResponse MCPServer::listTools(const JSONRPCId& id)
{
    JSONArray tools;
    for (const MCPToolDefinition& definition : m_toolRegistry->definitions())
        tools.push_back(definition.toJSON());
    return JSONRPCResponse::success(id, JSONObject { { QStringLiteral("tools"), std::move(tools) } });
}

// For tool calls refused before the tool starts: they are recorded under the validation stage, and
// no "tool_started" event is sent for them.
JSONRPCResponse MCPServer::rejectTool(const JSONRPCId& id, QString message, const QString& reason)
{
    record(QStringLiteral("tool_rejected"), kValidation, kFailure, { { reasonField(), reason } });
    return JSONRPCResponse::failure(id, kInvalidParams, std::move(message));
}

// Checks the name, the arguments and the registry in that order, and only then starts the clock,
// the events and the tool. A new check belongs before the clock starts, or a refused call would
// leave a "tool_started" event without its closing one.
JSONRPCResponse MCPServer::callTool(const JSONRPCRequest& request, const JSONRPCId& id)
{
    const JSONValue* name = request.params ? request.params->find(QStringLiteral("name")) : nullptr;
    if (!name || !name->isString())
        return rejectTool(id, QStringLiteral("Missing tool name"), QStringLiteral("missing_tool_name"));
    const QString toolName = name->toString();

    JSONObject arguments;
    // A name was found above, so params is present here. Left-out arguments count as an empty
    // object; any other non-object value is refused.
    if (const JSONValue* given = request.params->find(QStringLiteral("arguments"))) {
        if (!given->isObject())
            return rejectTool(
                id, QStringLiteral("Tool arguments must be an object"), QStringLiteral("arguments_not_object"));
        arguments = given->toObject();
    }

    if (!m_toolRegistry->hasTool(toolName))
        return rejectTool(id, QStringLiteral("Unknown tool: ") + toolName, QStringLiteral("unknown_tool"));

    Clock& clock = m_options.clock ? *m_options.clock : Clock::system();
    // Taken before the beforeTool hook, so the reported duration includes the time a call spends
    // waiting there.
    const qint64 start = clock.monotonicMs();
    // Shared by the started and finished events of this call; the new operation id lets the two be
    // paired even when the same tool runs many times.
    const QMap<QString, QString> toolFields {
        { QStringLiteral("tool_name"), toolName },
        { QStringLiteral("operation_id"), newUpperUuid() },
    };
    record(QStringLiteral("tool_started"), kExecution, std::nullopt, toolFields);

    m_toolCalled = true;
    if (m_options.beforeTool)
        m_options.beforeTool(toolName);
    const MCPToolOutcome outcome = m_toolRegistry->execute(toolName, arguments);
    // Counts failed runs too, as the outcome is not looked at; the total is reported when the
    // session closes.
    ++m_executedTools;

    QMap<QString, QString> fields = toolFields;
    if (outcome.failureReason)
        fields.insert(reasonField(), toRaw(*outcome.failureReason));
    // Inserted last, so a field the tool reports itself replaces one of the same name set above,
    // the reason included.
    fields.insert(outcome.telemetryFields);
    QString result = kSuccess;
    // An error whose reason counts as a refusal is "blocked"; one with another reason, or with
    // none, is "failure".
    if (outcome.isError)
        result = outcome.failureReason && isRefusal(*outcome.failureReason) ? kBlocked : kFailure;
    // Start 500 and end 740 give 240; a clock that reads less at the end gives 0 rather than a
    // negative duration.
    const qint64 duration = std::max<qint64>(0, clock.monotonicMs() - start);
    record(outcome.isError ? QStringLiteral("tool_failed") : QStringLiteral("tool_completed"), kExecution, result,
        std::move(fields), duration);

    // A tool that failed is still a successful JSON-RPC reply, with isError set and the error in
    // its content. Protocol errors are kept for calls whose tool never ran.
    return JSONRPCResponse::success(id, toolResult(outcome.content, outcome.isError));
}

JSONValue MCPServer::toolResult(const QList<MCPContent>& content, bool isError)
{
    JSONArray items;
    items.reserve(size_t(content.size()));
    for (const MCPContent& item : content) {
        items.push_back(JSONObject { { QStringLiteral("type"), item.type }, { QStringLiteral("text"), item.text } });
    }
    return JSONObject { { QStringLiteral("content"), std::move(items) }, { QStringLiteral("isError"), isError } };
}

void MCPServer::send(const JSONRPCResponse& response)
{
    QByteArray json;
    // The whole reply is encoded before any byte is written, so a failure here leaves the output
    // stream intact. The client then gets no reply to that request.
    try {
        json = encodeReply(response.toJSON());
    } catch (const JSONEncodingError& error) {
        record(QStringLiteral("response_encoding_failed"), kTransport, kFailure,
            mcpErrorFields(QString::fromLatin1(JSONEncodingError::domain), JSONEncodingError::code));
        mcpLog(QStringLiteral("ERROR: Failed to encode response: ") + QString::fromUtf8(error.what()));
        return;
    }

    bool written;
    if (m_transportMode == TransportMode::contentLength) {
        // The length counts the bytes of the encoded body, not its characters: a 38-byte body is
        // announced as 38, with a blank line before it. If the header cannot be written, the body
        // is not attempted.
        const QByteArray header = "Content-Length: " + QByteArray::number(json.size()) + "\r\n\r\n";
        written = writeFully(m_options.output, header) && writeFully(m_options.output, json);
    } else {
        json.append('\n');
        written = writeFully(m_options.output, json);
    }
    // Saved at once because the flush and the logging below may change errno. It has meaning only
    // when the write failed.
    const int writeError = errno;
    std::fflush(stdout);
    if (!written)
        mcpLog(QStringLiteral("ERROR: Failed to write response: ") + QString::fromLocal8Bit(std::strerror(writeError)));
}

} // namespace corvane
