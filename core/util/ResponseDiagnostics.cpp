#include "core/util/ResponseDiagnostics.h"

#include "core/json/DecodingError.h"

namespace corvane::ResponseDiagnostics {

namespace {
constexpr qsizetype kEncodingProbeBytes = 1024;
} // namespace

bool isValidUtf8(const char* data, qsizetype size)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    qsizetype i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        int length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0; // no overlong forms
            if (lead == 0xED)
                high = 0x9F; // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            if (lead == 0xF4)
                high = 0x8F; // nothing above U+10FFFF
        } else {
            return false;
        }
        if (i + length > size)
            return false;
        if (bytes[i + 1] < low || bytes[i + 1] > high)
            return false;
        for (int k = 2; k < length; ++k) {
            if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF)
                return false;
        }
        i += length;
    }
    return true;
}

Summary summarize(const QByteArray& body)
{
    Summary summary;
    summary.byteCount = body.size();
    const bool utf8 = isValidUtf8(body.constData(), std::min(body.size(), kEncodingProbeBytes));
    summary.encoding = utf8 ? QStringLiteral("utf8") : QStringLiteral("non_utf8");
    if (body.isEmpty()) {
        summary.shape = QStringLiteral("empty");
        return summary;
    }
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
