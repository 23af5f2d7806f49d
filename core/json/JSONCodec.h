#pragma once

#include "core/json/JSONValue.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>
#include <stdexcept>
#include <vector>

// Reading and writing JSON text as JSONValue, for wire forms that need more
// than QJsonDocument gives: integers told from doubles, keys in a fixed order,
// exact escaping.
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
// from UTF-8 bytes. Numbers whose value is whole and fits in 64 bits become
// Int, also when written with a zero fraction or an exponent (1.0, 1e2); every
// other number becomes Double. Refuses invalid UTF-8, unpaired surrogate
// escapes and numbers too large for a double. A repeated object key keeps its
// last value.
std::optional<JSONValue> parseJSON(QByteArrayView text, JSONParseError* error = nullptr, JSONReadOptions options = {});

class JSONTextView;

// One value inside the text of a JSONTextView, which must outlive it. Read on
// demand; nothing is built until asked for.
class JSONPart {
public:
    struct Member;

    JSONValue::Type type() const;
    // The value as parseJSON gives it, except that an array or object comes
    // out empty: only its type is read this way.
    JSONValue scalar() const;
    // The elements of an array (none for anything else), in order.
    std::vector<JSONPart> elements() const;
    // The members of an object (none for anything else), in text order; a
    // repeated key appears each time.
    std::vector<Member> members() const;

private:
    friend class JSONTextView;
    JSONPart(const JSONTextView* view, qsizetype begin, qsizetype end)
        : m_view(view)
        , m_begin(begin)
        , m_end(end)
    {
    }

    const JSONTextView* m_view = nullptr;
    qsizetype m_begin = 0; // byte offsets of the value's text
    qsizetype m_end = 0;
};

struct JSONPart::Member {
    JSONPart key; // a String
    JSONPart value;

    // Whether the key's text (escapes resolved) is `name`.
    bool keyIs(QStringView name) const;
};

// JSON text read in parts, without a tree: one pass makes the checks of
// parseJSON and notes where each array and object ends, so a reader can step
// over what it does not need. The text must outlive the view.
class JSONTextView {
public:
    struct Span {
        qsizetype begin = 0;
        qsizetype end = 0; // just past the closing bracket
    };

    // Nothing for text parseJSON refuses; `error` then holds its error.
    static std::optional<JSONTextView> open(
        QByteArrayView text, JSONParseError* error = nullptr, JSONReadOptions options = {});

    JSONPart root() const;

private:
    friend class JSONPart;
    JSONTextView() = default;
    // Just past the value starting at `begin`.
    qsizetype valueEnd(qsizetype begin) const;

    QByteArrayView m_text;
    qsizetype m_rootBegin = 0;
    qsizetype m_rootEnd = 0;
    std::vector<Span> m_spans; // in the order they open, so by `begin`
};

// Strict UTF-8: no overlong forms, no encoded surrogates, nothing above U+10FFFF.
bool isValidUTF8(QByteArrayView bytes);

struct JSONWriteOptions {
    // One member or element per line, two blanks per level, "key" : value.
    bool indented = false;
    // Write "/" as "\/" inside strings.
    bool escapeSolidus = false;
};

// A value that JSON cannot hold (a Double that is not finite).
class JSONEncodingError : public std::runtime_error {
public:
    explicit JSONEncodingError(const std::string& message)
        : std::runtime_error(message)
    {
    }
    // The module-qualified type name and case index, for usage-event error fields.
    static constexpr const char* domain = "corvane_core.JSONEncodingError";
    static constexpr int code = 0;
};

// UTF-8 JSON text. Object keys come out in ascending code-point order at every
// depth; characters outside ASCII are written as UTF-8, not escaped; integers
// in decimal and doubles in the shortest form that reads back to the same
// number. Throws JSONEncodingError for a non-finite Double anywhere inside.
QByteArray writeJSON(const JSONValue& value, JSONWriteOptions options = {});

// The same, without throwing.
std::optional<QByteArray> tryWriteJSON(const JSONValue& value, JSONWriteOptions options = {});

} // namespace corvane
