#pragma once

#include "core/json/JSONValue.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

// Reading JSON text into a JSONValue tree.
namespace corvane {

struct JSONParseError {
    QString message;
    qsizetype offset = 0; // byte offset where reading stopped
};

struct JSONReadOptions {
    // Arrays and objects nested deeper than this are refused, so hostile input
    // cannot exhaust the stack.
    int maxDepth = 512;
};

// Reads one JSON text (RFC 8259, any value at the top, white space around it)
// from UTF-8 bytes. A number of digits alone that fits in 64 bits becomes
// Int; every other number, also a whole one written with a fraction or an
// exponent (1.0, 1e2), becomes Double. Refuses invalid UTF-8, unpaired surrogate
// escapes and numbers too large for a double. A repeated object key keeps its
// last value.
std::optional<JSONValue> parseJSON(QByteArrayView text, JSONParseError* error = nullptr, JSONReadOptions options = {});

// Strict UTF-8: no overlong forms, no encoded surrogates, nothing above U+10FFFF.
bool isValidUTF8(QByteArrayView bytes);

} // namespace corvane
