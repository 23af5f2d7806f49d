/*
 * Sums up a response body by size, encoding and apparent shape, without quoting any of it. The
 * shape is a guess from the first byte that is not whitespace; nothing is parsed.
 */
#include "core/util/ResponseDiagnostics.h"

#include "core/json/DecodingError.h"
#include "core/json/JSONCodec.h"

namespace corvane::ResponseDiagnostics {

namespace {
// Bounds the encoding check, so a large body costs no more than a small one.
constexpr qsizetype kEncodingProbeBytes = 1024;
} // namespace

QString Summary::text() const { return QStringLiteral("%1 bytes, %2, %3").arg(byteCount).arg(encoding, shape); }

Summary summarize(const QByteArray& body)
{
    Summary summary;
    summary.byteCount = body.size();
    const bool utf8 = isValidUTF8(QByteArrayView(body).first(std::min(body.size(), kEncodingProbeBytes)));
    summary.encoding = utf8 ? QStringLiteral("utf8") : QStringLiteral("non_utf8");
    if (body.isEmpty()) {
        summary.shape = QStringLiteral("empty");
        return summary;
    }
    // A body of two spaces and "{oops" is still "json_object", since the scan stops at the brace.
    for (const char byte : body) {
        switch (byte) {
        case ' ':
        case '\t':
        case '\n':
        case '\r':
            continue;
        case '[':
            summary.shape = QStringLiteral("json_array");
            return summary;
        case '{':
            summary.shape = QStringLiteral("json_object");
            return summary;
        case '<':
            summary.shape = QStringLiteral("html_or_xml");
            return summary;
        default:
            summary.shape = utf8 ? QStringLiteral("text") : QStringLiteral("binary");
            return summary;
        }
    }
    // Reached only when the body has bytes and all of them are whitespace.
    summary.shape = QStringLiteral("whitespace");
    return summary;
}

QString describe(const std::exception& error)
{
    if (const auto* decoding = dynamic_cast<const DecodingError*>(&error))
        return decoding->description();
    return QStringLiteral("unknown_decoding_error");
}

} // namespace corvane::ResponseDiagnostics
