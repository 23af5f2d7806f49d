#pragma once

#include "core/json/JSONValue.h"

#include <QByteArray>
#include <QByteArrayView>

#include <functional>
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
// from UTF-8 bytes. A number of digits alone that fits in 64 bits becomes
// Int; every other number, also a whole one written with a fraction or an
// exponent (1.0, 1e2), becomes Double. Refuses invalid UTF-8, unpaired surrogate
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

    // A view over text checked before, with the spans that check noted;
    // nothing is checked again.
    static JSONTextView checked(QByteArrayView text, std::vector<Span> spans);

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

// The text of a JSON object read as it arrives, with the checks of
// parseJSON in the same order (so the same first error), without holding it
// whole: each element of an array member named `streamedKey` is handed out
// once its text is complete, checked, with the spans of a view over it; the
// other members are kept. Text that is not an object is kept whole.
class JSONObjectStream {
public:
    struct Handlers {
        // A member named `streamedKey` begins; when `isArray`, its elements
        // follow through `element` and it is not kept.
        std::function<void(bool isArray)> memberBegins;
        // An element's text and spans, for `JSONTextView::checked`.
        std::function<void(QByteArrayView text, const std::vector<JSONTextView::Span>& spans)> element;
    };

    JSONObjectStream(QString streamedKey, Handlers handlers, JSONReadOptions options = {});

    // The next bytes. False once the text cannot be valid JSON; `error` then
    // holds the error parseJSON gives for it, whatever follows.
    bool append(QByteArrayView bytes);
    // The end of the text; false when it is not a whole JSON text.
    bool finish();
    const JSONParseError& error() const { return m_error; }

    // The members not streamed as the text of one object, in order; the
    // whole text when it is not an object.
    const QByteArray& keptText() const { return m_kept; }
    qint64 byteCount() const { return m_byteCount; }

private:
    enum class State {
        root,
        whole,
        firstKey,
        key,
        colon,
        value,
        firstElement,
        element,
        afterElement,
        afterMember,
        afterRoot,
        failed
    };
    enum class Role { key, kept, element };

    bool run(bool atEnd);
    // Scans the value from m_valueBegin; true once it is complete.
    bool scanValue(bool atEnd);
    bool completeValue(qsizetype end);
    bool startValue(Role role);
    bool fail(const QString& message, qsizetype at);
    bool failAtEnd(const char* message);

    QString m_streamedKey;
    Handlers m_handlers;
    int m_maxDepth;
    State m_state = State::root;
    QByteArray m_buffer;
    qsizetype m_pos = 0; // next unread byte of m_buffer
    qint64 m_dropped = 0; // bytes let go of before m_buffer
    qint64 m_byteCount = 0;
    // The value being scanned.
    bool m_inValue = false;
    Role m_role = Role::kept;
    qsizetype m_valueBegin = 0;
    qsizetype m_scan = 0;
    int m_depth = 0;
    bool m_inString = false;
    bool m_scalar = false;
    QByteArray m_keyText; // raw, with its quotes
    bool m_keyStreamed = false;
    bool m_firstKept = true;
    QByteArray m_kept;
    std::vector<JSONTextView::Span> m_spans;
    JSONParseError m_error;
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
// number, a whole one with ".0" so that it reads back as a double. Throws JSONEncodingError for a non-finite Double
// anywhere inside.
QByteArray writeJSON(const JSONValue& value, JSONWriteOptions options = {});

// The same, without throwing.
std::optional<QByteArray> tryWriteJSON(const JSONValue& value, JSONWriteOptions options = {});

} // namespace corvane
