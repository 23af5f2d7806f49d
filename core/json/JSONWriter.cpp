/*
 * Turns a JSONValue tree into UTF-8 JSON text. Writer walks the tree recursively and appends to
 * one buffer, using the two append functions for strings and numbers, which also work on their
 * own. A number that is not finite stops the walk, and the false result travels up through each
 * enclosing container. writeJSON turns that into an exception, tryWriteJSON into an empty
 * optional; both discard the partial text.
 */
#include "core/json/JSONWriter.h"

#include "core/json/JSONAppend.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace corvane {

// Works on UTF-8 bytes and copies unescaped stretches in one go. For a, newline, b the escape at
// index 1 first flushes a, then adds \n and moves runStart to 2; the last append brings b. Bytes
// of multi-byte characters are all 0x80 or above, so they match no case and pass through
// unchanged.
void appendJSONString(QByteArray& out, QStringView text, bool escapeSolidus)
{
    static const char hex[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    out.append('"');
    qsizetype runStart = 0;
    const qsizetype n = utf8.size();
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        const char* escape = nullptr;
        // Declared outside the switch because escape may point to it until the append below.
        char unicode[7];
        switch (c) {
        case '"':
            escape = "\\\"";
            break;
        case '\\':
            escape = "\\\\";
            break;
        case '/':
            if (escapeSolidus)
                escape = "\\/";
            break;
        case '\b':
            escape = "\\b";
            break;
        case '\f':
            escape = "\\f";
            break;
        case '\n':
            escape = "\\n";
            break;
        case '\r':
            escape = "\\r";
            break;
        case '\t':
            escape = "\\t";
            break;
        default:
            if (c < 0x20) {
                unicode[0] = '\\';
                unicode[1] = 'u';
                unicode[2] = '0';
                unicode[3] = '0';
                unicode[4] = hex[c >> 4];
                unicode[5] = hex[c & 0xF];
                // The append below takes a C string, so the terminator is required.
                unicode[6] = '\0';
                escape = unicode;
            }
            break;
        }
        if (escape) {
            out.append(utf8.constData() + runStart, i - runStart);
            out.append(escape);
            runStart = i + 1;
        }
    }
    // Flushes what follows the last escape, or the whole text if nothing was escaped.
    out.append(utf8.constData() + runStart, n - runStart);
    out.append('"');
}

void appendJSONNumber(QByteArray& out, qint64 value)
{
    // Large enough for the longest value, -9223372036854775808, which takes 20 characters.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr - buffer);
}

// The value must be finite, as JSON has no form for NaN or infinity; Writer checks this before
// calling.
void appendJSONNumber(QByteArray& out, double value)
{
    char buffer[32];
    // Without a precision, to_chars gives the shortest text that reads back as the same double, so
    // 0.1 stays 0.1. The form does not depend on the locale.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr - buffer);
    // A whole double keeps a fraction, so that it reads back as a double.
    if (std::find_if(buffer, result.ptr, [](char c) { return c == '.' || c == 'e'; }) == result.ptr)
        out.append(".0");
}

namespace {

// Holds the state of one write: options, output so far and the reason for a failure. After a
// failure the output is cut off in the middle and must not be used.
class Writer {
public:
    explicit Writer(JSONWriteOptions options)
        : m_options(options)
    {
    }

    // False when a value cannot be written; `m_failure` says which.
    bool write(const JSONValue& value, int depth)
    {
        switch (value.type()) {
        case JSONValue::Type::Null:
            m_out.append("null");
            return true;
        case JSONValue::Type::Bool:
            m_out.append(value.toBool() ? "true" : "false");
            return true;
        case JSONValue::Type::Int:
            appendJSONNumber(m_out, value.toInt());
            return true;
        case JSONValue::Type::Double: {
            const double d = value.toDouble();
            // Tested before anything is appended, since to_chars would write such a number as a
            // word that is not JSON.
            if (!std::isfinite(d)) {
                m_failure
                    = std::isnan(d) ? "Unable to encode NaN as JSON" : "Unable to encode an infinite number as JSON";
                return false;
            }
            appendJSONNumber(m_out, d);
            return true;
        }
        case JSONValue::Type::String:
            writeString(value.toString());
            return true;
        case JSONValue::Type::Array:
            return writeArray(value.toArray(), depth);
        case JSONValue::Type::Object:
            return writeObject(value.toObject(), depth);
        }
        return false;
    }

    // Moves the buffer out, so call it once, after write has returned true.
    QByteArray take() { return std::move(m_out); }
    std::string failure() const { return m_failure; }

private:
    void newline(int depth)
    {
        m_out.append('\n');
        // Two spaces for each level of nesting.
        m_out.append(QByteArray(depth * 2, ' '));
    }

    bool writeArray(const JSONArray& array, int depth)
    {
        m_out.append('[');
        bool first = true;
        for (const JSONValue& element : array) {
            if (!first)
                m_out.append(',');
            first = false;
            // Each element goes on its own line, one level deeper than the brackets.
            if (m_options.indented)
                newline(depth + 1);
            if (!write(element, depth + 1))
                return false;
        }
        // The closing bracket returns to the container's own level. An empty array skips this and
        // stays [] even when indented.
        if (m_options.indented && !array.empty())
            newline(depth);
        m_out.append(']');
        return true;
    }

    bool writeObject(const JSONObject& object, int depth)
    {
        m_out.append('{');
        bool first = true;
        // Members come in the map's key order, not the order they were read or inserted in, so
        // equal objects give the same member order.
        for (const auto& [key, member] : object) {
            if (!first)
                m_out.append(',');
            first = false;
            if (m_options.indented)
                newline(depth + 1);
            // Keys take the same escaping as string values, including the choice about the
            // solidus.
            writeString(key);
            m_out.append(m_options.indented ? " : " : ":");
            if (!write(member, depth + 1))
                return false;
        }
        if (m_options.indented && !object.empty())
            newline(depth);
        m_out.append('}');
        return true;
    }

    void writeString(const QString& text) { appendJSONString(m_out, text, m_options.escapeSolidus); }

    JSONWriteOptions m_options;
    QByteArray m_out;
    std::string m_failure;
};

} // namespace

// Throws JSONEncodingError with the reason when the tree holds a NaN or an infinity at any depth.
QByteArray writeJSON(const JSONValue& value, JSONWriteOptions options)
{
    Writer writer(options);
    if (!writer.write(value, 0))
        throw JSONEncodingError(writer.failure());
    return writer.take();
}

// For callers that need no reason: the failure message is dropped.
std::optional<QByteArray> tryWriteJSON(const JSONValue& value, JSONWriteOptions options)
{
    Writer writer(options);
    if (!writer.write(value, 0))
        return std::nullopt;
    return writer.take();
}

} // namespace corvane
