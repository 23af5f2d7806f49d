#pragma once

#include "core/json/JSONParse.h"
#include "core/json/JSONTextView.h"

#include <QByteArrayView>
#include <QString>

#include <bit>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The reader that parseJSON, the text view and the object stream share, and
// the byte scans it is made of; used only inside core/json.
namespace corvane::json_internal {

// Length of the valid UTF-8 sequence starting at p, or 0.
inline qsizetype utf8SequenceLength(const unsigned char* p, const unsigned char* end)
{
    const unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    qsizetype length;
    char32_t min;
    char32_t cp;
    if ((c & 0xE0) == 0xC0) {
        length = 2;
        min = 0x80;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        length = 3;
        min = 0x800;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        length = 4;
        min = 0x10000;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (end - p < length)
        return 0;
    for (qsizetype i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return length;
}

// The end of the run from `p` of bytes that stand for themselves inside a
// string: printable ASCII other than '"' and '\\'. Eight bytes at a time.
inline const unsigned char* plainAsciiEnd(const unsigned char* p, const unsigned char* end)
{
    constexpr quint64 ones = 0x0101010101010101ULL;
    constexpr quint64 highs = 0x8080808080808080ULL;
    // The first byte in memory is the lowest one of the word.
    while (std::endian::native == std::endian::little && end - p >= 8) {
        quint64 word;
        std::memcpy(&word, p, 8);
        // High bit set in a byte that is < 0x20, '"', '\\' or >= 0x80.
        const quint64 control = (word - ones * 0x20) & ~word;
        const quint64 quote = word ^ (ones * '"');
        const quint64 backslash = word ^ (ones * '\\');
        const quint64 special
            = (control | ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | word) & highs;
        if (special)
            return p + (std::countr_zero(special) >> 3);
        p += 8;
    }
    while (p != end && *p != '"' && *p != '\\' && *p >= 0x20 && *p < 0x80)
        ++p;
    return p;
}

inline bool isWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Reads JSON text into a tree, or with `spans` only checks it (the same
// checks in the same order, so the same first error) and notes where each
// array and object ends.
class Parser {
public:
    Parser(QByteArrayView text, int maxDepth, std::vector<JSONTextView::Span>* spans = nullptr)
        : m_begin(reinterpret_cast<const unsigned char*>(text.data()))
        , m_p(m_begin)
        , m_end(m_begin + text.size())
        , m_maxDepth(maxDepth)
        , m_build(spans == nullptr)
        , m_spans(spans)
    {
    }

    // A part of text that was checked before: reading it cannot fail.
    Parser(const unsigned char* begin, const unsigned char* end)
        : m_begin(begin)
        , m_p(begin)
        , m_end(end)
        , m_maxDepth(std::numeric_limits<int>::max())
    {
    }

    std::optional<JSONValue> value() { return parseValue(0); }
    std::optional<QString> string() { return parseString(); }
    const unsigned char* position() const { return m_p; }

    std::optional<JSONValue> parseDocument();

    JSONParseError error() const { return m_error; }

private:
    std::nullopt_t fail(const char* message);
    void skipWhiteSpace();
    bool consumeLiteral(const char* literal);
    std::optional<JSONValue> parseValue(int depth);

    // The slot of the span of the array or object opening at m_p.
    size_t openSpan();
    void closeSpan(size_t slot);
    std::optional<JSONValue> parseArray(int depth);
    std::optional<JSONValue> parseObject(int depth);
    std::optional<char32_t> parseHex4();

    // A string read straight from the input when it holds no escape, which
    // is almost always: no copy on the way and one allocation for the text.
    // Keys without escapes are shared, as every record of a large answer
    // repeats the same few.
    std::optional<QString> parseString(bool isKey = false);

    static bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

    std::optional<JSONValue> parseNumber();

    // The decimal exponent m with value = 0.d... x 10^m (d the first non-zero digit).
    static qint64 magnitude(const unsigned char* intBegin, const unsigned char* intEnd, const unsigned char* fracBegin,
        const unsigned char* fracEnd, qint64 exponent)
    {
        qint64 position = intEnd - intBegin;
        for (const unsigned char* p = intBegin; p != intEnd; ++p, --position) {
            if (*p != '0')
                return position + exponent;
        }
        position = 0;
        for (const unsigned char* p = fracBegin; p != fracEnd; ++p, --position) {
            if (*p != '0')
                return position + exponent;
        }
        return 0;
    }

    QString sharedKey(const char* text, qsizetype length, bool ascii);

    static constexpr qsizetype kSharedKeyLength = 64;
    static constexpr size_t kSharedKeys = 4096;

    const unsigned char* m_begin;
    const unsigned char* m_p;
    const unsigned char* m_end;
    int m_maxDepth;
    bool m_build = true;
    std::vector<JSONTextView::Span>* m_spans = nullptr;
    JSONParseError m_error;
    std::string m_scratch;
    // Views into the input, which outlives the parser.
    std::unordered_map<std::string_view, QString> m_keys;
};

} // namespace corvane::json_internal
