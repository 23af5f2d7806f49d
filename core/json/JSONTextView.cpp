/*
 * Opens checked JSON text for reading in place. A first pass runs the shared parser in check-only
 * mode and gathers a span for the arrays and objects; after that, a value is just a pair of byte
 * offsets into the text. JSONPart walks its children by asking valueEnd where each one stops, and
 * parses a scalar only when its value is wanted. The offset arithmetic leans on the text having
 * passed that first check, so many loops look for a closing character without testing for the end
 * of the input.
 */
#include "core/json/JSONTextView.h"

#include "core/json/JSONParser.h"

#include <algorithm>

namespace corvane {

// Passing the span list puts the parser in check-only mode, so success here means the text is
// valid, not that a tree exists. The error is written only on failure; on success the caller's
// object is left untouched.
std::optional<JSONTextView> JSONTextView::open(QByteArrayView text, JSONParseError* error, JSONReadOptions options)
{
    std::vector<Span> spans;
    json_internal::Parser parser(text, options.maxDepth, &spans);
    if (!parser.parseDocument()) {
        if (error)
            *error = parser.error();
        return std::nullopt;
    }
    return checked(text, std::move(spans));
}

// The spans must come from a check of this same text, since their offsets count from its first
// byte.
JSONTextView JSONTextView::checked(QByteArrayView text, std::vector<Span> spans)
{
    JSONTextView view;
    view.m_text = text;
    view.m_spans = std::move(spans);
    while (view.m_rootBegin < text.size() && json_internal::isWhiteSpace(text[view.m_rootBegin]))
        ++view.m_rootBegin;
    // Needs m_text and m_spans in place already, because valueEnd reads both.
    view.m_rootEnd = view.valueEnd(view.m_rootBegin);
    return view;
}

// The part keeps the address of this view, so the view must stay where it is, not only stay alive,
// while parts of it are in use.
JSONPart JSONTextView::root() const { return JSONPart(this, m_rootBegin, m_rootEnd); }

// Expects the offset of a value's first byte, with no white space before it.
qsizetype JSONTextView::valueEnd(qsizetype begin) const
{
    const auto* text = reinterpret_cast<const unsigned char*>(m_text.data());
    const auto* end = text + m_text.size();
    switch (text[begin]) {
    case '{':
    case '[': {
        // Spans are sorted by begin, so a binary search finds the one that opens here. In
        // [1,{"a":2},3] the spans are 0 to 13 and 3 to 10, so asking at offset 3 gives 10 without
        // reading the object.
        const auto span = std::lower_bound(
            m_spans.begin(), m_spans.end(), begin, [](const Span& s, qsizetype offset) { return s.begin < offset; });
        return span->end;
    }
    case '"': {
        // Checked text: a backslash always has its escaped character after it.
        const unsigned char* p = text + begin + 1;
        for (;;) {
            p = json_internal::plainAsciiEnd(p, end);
            if (*p == '"')
                return p + 1 - text;
            p += *p == '\\' ? 2 : 1;
        }
    }
    case 't':
    case 'n':
        return begin + 4;
    case 'f':
        return begin + 5;
    default: {
        qsizetype p = begin;
        // The bound matters here: a number has no closing character and may run to the end of the
        // text.
        while (p < m_text.size()
            && ((text[p] >= '0' && text[p] <= '9') || text[p] == '-' || text[p] == '+' || text[p] == '.'
                || text[p] == 'e' || text[p] == 'E'))
            ++p;
        return p;
    }
    }
}

namespace {

qsizetype skipWhiteSpaceFrom(QByteArrayView text, qsizetype p)
{
    while (p < text.size() && json_internal::isWhiteSpace(text[p]))
        ++p;
    return p;
}

} // namespace

JSONValue::Type JSONPart::type() const
{
    switch (m_view->m_text[m_begin]) {
    case '{':
        return JSONValue::Type::Object;
    case '[':
        return JSONValue::Type::Array;
    case '"':
        return JSONValue::Type::String;
    case 't':
    case 'f':
        return JSONValue::Type::Bool;
    case 'n':
        return JSONValue::Type::Null;
    default:
        // Both kinds of number start alike, so the number is parsed to tell them apart: 1 is Int,
        // 1.0 is Double.
        return scalar().type(); // an integer or not
    }
}

JSONValue JSONPart::scalar() const
{
    switch (m_view->m_text[m_begin]) {
    case '{':
        return JSONObject {};
    case '[':
        return JSONArray {};
    default: {
        const auto* text = reinterpret_cast<const unsigned char*>(m_view->m_text.data());
        json_internal::Parser parser(text + m_begin, text + m_end);
        return parser.value().value_or(JSONValue());
    }
    }
}

std::vector<JSONPart> JSONPart::elements() const
{
    std::vector<JSONPart> parts;
    const QByteArrayView text = m_view->m_text;
    if (text[m_begin] != '[')
        return parts;
    qsizetype p = skipWhiteSpaceFrom(text, m_begin + 1);
    // An empty array stands at its closing bracket already and skips the loop. Nested containers
    // are stepped over whole, so only direct elements are listed.
    while (text[p] != ']') {
        const qsizetype end = m_view->valueEnd(p);
        parts.push_back(JSONPart(m_view, p, end));
        p = skipWhiteSpaceFrom(text, end);
        if (text[p] == ',')
            p = skipWhiteSpaceFrom(text, p + 1);
    }
    return parts;
}

std::vector<JSONPart::Member> JSONPart::members() const
{
    std::vector<Member> parts;
    const QByteArrayView text = m_view->m_text;
    if (text[m_begin] != '{')
        return parts;
    qsizetype p = skipWhiteSpaceFrom(text, m_begin + 1);
    while (text[p] != '}') {
        const qsizetype keyEnd = m_view->valueEnd(p);
        // The inner skip reaches the colon, the + 1 passes it and the outer skip reaches the
        // value. In {"a" : 1} the key ends at 4, the colon is at 5 and the value begins at 7.
        const qsizetype valueBegin = skipWhiteSpaceFrom(text, skipWhiteSpaceFrom(text, keyEnd) + 1);
        const qsizetype valueEnd = m_view->valueEnd(valueBegin);
        parts.push_back(Member { JSONPart(m_view, p, keyEnd), JSONPart(m_view, valueBegin, valueEnd) });
        p = skipWhiteSpaceFrom(text, valueEnd);
        if (text[p] == ',')
            p = skipWhiteSpaceFrom(text, p + 1);
    }
    return parts;
}

bool JSONPart::Member::keyIs(QStringView name) const
{
    // Drops the quotes at both ends of the key.
    const QByteArrayView raw = key.m_view->m_text.sliced(key.m_begin + 1, key.m_end - key.m_begin - 2);
    // Most keys are plain ASCII: a byte is a character, so a key of another
    // length is another key, told without parsing it (a record's reader asks
    // each member's key for every field it looks up).
    const bool plain = std::all_of(raw.begin(), raw.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x80 && byte != '\\';
    });
    if (plain) {
        if (raw.size() != name.size())
            return false;
        for (qsizetype i = 0; i < raw.size(); ++i) {
            if (static_cast<unsigned char>(raw[i]) != name[i].unicode())
                return false;
        }
        return true;
    }
    // Escapes or other than ASCII: compare the key's own text.
    const auto* text = reinterpret_cast<const unsigned char*>(key.m_view->m_text.data());
    // The range includes the quotes, which the string reader expects.
    json_internal::Parser parser(text + key.m_begin, text + key.m_end);
    return parser.string() == name;
}

} // namespace corvane
