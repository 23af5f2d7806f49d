// corvane-mcp's input: both framings and JSON-RPC, through the server's own
// loop. Every reply it writes must be one well-framed JSON-RPC response.
#include "core/json/JSONCodec.h"
#include "fuzz/FuzzTarget.h"
#include "mcp/MCPServer.h"
#include "mcp/MCPToolSupport.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace corvane;

namespace {

// A registry with one tool that answers with its own arguments as JSON text, so bytes chosen by
// the input travel through the reply writer as well as the request reader.
class EchoRegistry : public MCPToolRegistry {
public:
    QList<MCPToolDefinition> definitions() const override
    {
        return { MCPToolDefinition { QStringLiteral("echo"), QStringLiteral("Echo"), JSONObject {} } };
    }
    bool hasTool(const QString& name) const override { return name == QLatin1String("echo"); }
    MCPToolOutcome execute(const QString&, const JSONObject& arguments) override
    {
        return { { MCPContent::textContent(jsonText(arguments)) }, false, std::nullopt, {} };
    }
};

// Puts the bytes in an anonymous memory file and rewinds it, so the next read starts at the first
// byte. The caller owns the descriptor and closes it. Empty input gives an empty file.
int fileHolding(QByteArrayView bytes)
{
    const int fd = ::memfd_create("mcp-fuzz", MFD_CLOEXEC);
    FUZZ_CHECK(fd >= 0);
    qsizetype done = 0;
    // One write may take fewer bytes than asked, so it goes on from where the last one stopped.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, size_t(bytes.size() - done));
        FUZZ_CHECK(n > 0);
        done += n;
    }
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

// Rewinds first, because the server's writes leave the shared file position at the end of what it
// wrote.
QByteArray contents(int fd)
{
    QByteArray out;
    ::lseek(fd, 0, SEEK_SET);
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        out.append(buffer, n);
    return out;
}

void checkReply(QByteArrayView body)
{
    const std::optional<JSONValue> reply = parseJSON(body);
    FUZZ_CHECK(reply && reply->isObject());
    const JSONObject& object = reply->toObject();
    FUZZ_CHECK(object.count(QStringLiteral("jsonrpc")) && object.at(QStringLiteral("jsonrpc")) == JSONValue("2.0"));
    FUZZ_CHECK(object.count(QStringLiteral("id")) == 1);
    // The counts are 0 or 1 each, so a sum of 1 means a result or an error, but not both and not
    // neither.
    FUZZ_CHECK(object.count(QStringLiteral("result")) + object.count(QStringLiteral("error")) == 1);
}

} // namespace

CORVANE_FUZZ_TARGET(mcp)
{
    const int input = fileHolding(data);
    const int output = fileHolding({});
    MCPServer::Options options;
    options.input = input;
    options.output = output;
    // Small enough that the limits are reached by the fuzzer's inputs.
    options.maxContentLength = 4096;
    MCPServer server(
        std::make_unique<EchoRegistry>(), QStringLiteral("RUN"), [](const MCPUsageEvent&) {}, options);
    {
        // The server logs each refusal to standard error.
        const fuzz::QuietStandardError quiet;
        server.run();
    }

    const QByteArray out = contents(output);
    ::close(input);
    ::close(output);
    // Each turn consumes one reply in either framing, so stray bytes between or after replies fail
    // a check.
    qsizetype at = 0;
    while (at < out.size()) {
        const QByteArrayView rest = QByteArrayView(out).sliced(at);
        if (rest.startsWith("Content-Length: ")) {
            const qsizetype headerEnd = out.indexOf("\r\n\r\n", at);
            FUZZ_CHECK(headerEnd > at);
            bool ok = false;
            // The number starts after the 16 characters of the prefix. With at 0 and a length of
            // 40, headerEnd is 18, the body starts at 22 and the next reply at 62. A second header
            // line would land in this text and make the conversion fail.
            const qsizetype length = out.mid(at + 16, headerEnd - at - 16).toLongLong(&ok);
            FUZZ_CHECK(ok && length > 0 && headerEnd + 4 + length <= out.size());
            checkReply(QByteArrayView(out).sliced(headerEnd + 4, length));
            at = headerEnd + 4 + length;
        } else {
            const qsizetype lineEnd = out.indexOf('\n', at);
            // indexOf gives -1 when no line feed follows, so an unterminated last reply fails
            // here.
            FUZZ_CHECK(lineEnd >= at);
            checkReply(QByteArrayView(out).sliced(at, lineEnd - at));
            at = lineEnd + 1;
        }
    }
}
