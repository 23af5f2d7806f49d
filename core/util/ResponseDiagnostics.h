#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace corvane {

// What a response body looked like and where decoding stopped, for logs that
// must not copy the body itself.
namespace ResponseDiagnostics {

struct Summary {
    qint64 byteCount = 0;
    QString encoding; // "utf8" or "non_utf8", judged on the first 1024 bytes
    QString shape; // "empty", "whitespace", "json_array", "json_object", "html_or_xml", "text" or "binary"

    // "42 bytes, utf8, json_object".
    QString text() const;

    friend bool operator==(const Summary&, const Summary&) = default;
};

Summary summarize(const QByteArray& body);

// One line for a DecodingError ("missing_key 'status' at <root>");
// "unknown_decoding_error" for anything else.
QString describe(const std::exception& error);

} // namespace ResponseDiagnostics

} // namespace corvane
