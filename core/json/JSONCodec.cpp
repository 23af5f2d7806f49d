/*
 * Reads JSON text into JSONValue trees, gives access to checked text without building a tree, and
 * writes trees back as text. Parser holds the grammar: parseJSON builds with it, while
 * JSONTextView::open has it only check the text and record container spans, by which JSONPart then
 * walks the raw bytes. JSONObjectStream takes text in pieces through append(), finds where a value
 * ends with a light scan and gives that slice to Parser; elements of the streamed array go to a
 * handler, other members gather in m_kept, and finish() comes last. Writer appends to a single
 * buffer through appendJSONString and appendJSONNumber.
 */
#include "core/json/JSONCodec.h"

#include "core/json/JSONAppend.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>

namespace corvane {

namespace {

// Length of the valid UTF-8 sequence starting at p, or 0.
qsizetype utf8SequenceLength(const unsigned char* p, const unsigned char* end)
{
    // Reads the first byte without a bounds check, so callers pass p < end.
    const unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    // `min` is the smallest code point that needs `length` bytes; a decoded value below it was
    // written in an overlong form.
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
        // A continuation byte (10xxxxxx) or a byte from 0xF8 up cannot start a sequence.
        return 0;
    }
    // A sequence cut off by the end of the input counts as invalid, and the loop below may then
    // read all its bytes without further checks.
    if (end - p < length)
        return 0;
    for (qsizetype i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // E2 82 AC decodes to 0x20AC and passes with length 3. C0 80 decodes to 0, below its minimum
    // of 0x80, and ED A0 80 to 0xD800, a surrogate, so both give 0.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return length;
}

// Expects a code point up to 0x10FFFF that is not a surrogate; parseString pairs surrogates before
// it calls this. U+00E9 takes the second branch and becomes C3 A9.
void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

// The end of the run from `p` of bytes that stand for themselves inside a
// string: printable ASCII other than '"' and '\\'. Eight bytes at a time.
const unsigned char* plainAsciiEnd(const unsigned char* p, const unsigned char* end)
{
    // Multiplying `ones` by a byte value copies that byte into all eight lanes, so one subtraction
    // or XOR tests eight characters at once.
    constexpr quint64 ones = 0x0101010101010101ULL;
    constexpr quint64 highs = 0x8080808080808080ULL;
    // The first byte in memory is the lowest one of the word.
    while (std::endian::native == std::endian::little && end - p >= 8) {
        quint64 word;
        std::memcpy(&word, p, 8);
        // High bit set in a byte that is < 0x20, '"', '\\' or >= 0x80.
        const quint64 control = (word - ones * 0x20) & ~word;
        // XOR turns a matching byte into zero, and (x - ones) & ~x then sets the high bit of a
        // zero byte. A borrow can wrongly mark a byte above a real match, but not one below it, so
        // the lowest mark is exact.
        const quint64 quote = word ^ (ones * '"');
        const quint64 backslash = word ^ (ones * '\\');
        const quint64 special
            = (control | ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | word) & highs;
        // The lowest set bit is the top bit of the first special byte: a quote in the third byte
        // sets bit 23, and 23 >> 3 = 2 is its index.
        if (special)
            return p + (std::countr_zero(special) >> 3);
        p += 8;
    }
    // Handles the last bytes, fewer than eight, and the whole run on a big-endian machine, where
    // the loop above does not start.
    while (p != end && *p != '"' && *p != '\\' && *p >= 0x20 && *p < 0x80)
        ++p;
    return p;
}

// The four characters JSON allows between tokens. The stream and the text view skip with this and
// Parser with skipWhiteSpace(); the two sets must stay equal, or text that one accepts would stop
// the other.
bool isWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Reads JSON text into a tree, or with `spans` only checks it (the same
// checks in the same order, so the same first error) and notes where each
// array and object ends.
class Parser {
public:
    // Passing `spans` turns building off: containers and strings then come back empty, and only
    // whether a value came back means anything.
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

    // Reads a single value at the cursor, with no white space skipped before it and no check of
    // what follows. position() then tells where it ended, which JSONObjectStream uses to go on
    // from there.
    std::optional<JSONValue> value() { return parseValue(0); }
    std::optional<QString> string() { return parseString(); }
    const unsigned char* position() const { return m_p; }

    std::optional<JSONValue> parseDocument()
    {
        skipWhiteSpace();
        std::optional<JSONValue> value = parseValue(0);
        if (!value)
            return std::nullopt;
        // A document is exactly one value; only white space may surround it, so "1 2" fails at the
        // 2.
        skipWhiteSpace();
        if (m_p != m_end)
            return fail("Unexpected text after the JSON value");
        return value;
    }

    JSONParseError error() const { return m_error; }

private:
    std::nullopt_t fail(const char* message)
    {
        // Keeps the first failure and its offset, measured from m_begin. Returning nullopt lets
        // any parse method end with `return fail(...)`.
        if (m_error.message.isEmpty()) {
            m_error.message = QString::fromUtf8(message);
            m_error.offset = m_p - m_begin;
        }
        return std::nullopt;
    }

    void skipWhiteSpace()
    {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
    }

    // Moves the cursor only on a full match, so the error for "trux" points at the t. What follows
    // the literal is not looked at: in "truex" the caller meets the x and reports it.
    bool consumeLiteral(const char* literal)
    {
        const unsigned char* p = m_p;
        for (; *literal; ++literal, ++p) {
            if (p == m_end || *p != static_cast<unsigned char>(*literal))
                return false;
        }
        m_p = p;
        return true;
    }

    std::optional<JSONValue> parseValue(int depth)
    {
        if (m_p == m_end)
            return fail("Unexpected end of input");
        switch (*m_p) {
        case '{':
            // The depth counts open containers: the root array or object is at depth 1 and scalars
            // add nothing. With a limit of 1, [1] is read and [[1]] fails.
            return parseObject(depth + 1);
        case '[':
            return parseArray(depth + 1);
        case '"': {
            std::optional<QString> s = parseString();
            if (!s)
                return std::nullopt;
            return JSONValue(std::move(*s));
        }
        case 't':
            if (consumeLiteral("true"))
                return JSONValue(true);
            return fail("Invalid literal");
        case 'f':
            if (consumeLiteral("false"))
                return JSONValue(false);
            return fail("Invalid literal");
        case 'n':
            if (consumeLiteral("null"))
                return JSONValue(nullptr);
            return fail("Invalid literal");
        default:
            // A number starts with a minus or a digit, so "+1" and ".5" end up as an unexpected
            // character.
            if (*m_p == '-' || (*m_p >= '0' && *m_p <= '9'))
                return parseNumber();
            return fail("Unexpected character");
        }
    }

    // The slot of the span of the array or object opening at m_p.
    size_t openSpan()
    {
        if (!m_spans)
            return 0;
        // Added on opening, before any child, so the spans stay sorted by `begin`, as the binary
        // search in JSONTextView::valueEnd needs. For {"a":[1]} they end up as 0 to 9 and 5 to 8.
        m_spans->push_back({ m_p - m_begin, 0 });
        return m_spans->size() - 1;
    }

    void closeSpan(size_t slot)
    {
        // The slot is an index because children may have made the vector grow since openSpan(),
        // which would leave a pointer or reference dangling.
        if (m_spans)
            (*m_spans)[slot].end = m_p - m_begin;
    }

    std::optional<JSONValue> parseArray(int depth)
    {
        // Checked before anything inside is read, so the limit also bounds the recursion between
        // parseValue, parseArray and parseObject.
        if (depth > m_maxDepth)
            return fail("Too deeply nested");
        const size_t span = openSpan();
        ++m_p; // [
        JSONArray array;
        skipWhiteSpace();
        // The empty array is accepted only here. After a comma the loop needs a value, so [1,]
        // fails with an unexpected character at the bracket.
        if (m_p != m_end && *m_p == ']') {
            ++m_p;
            closeSpan(span);
            return JSONValue(std::move(array));
        }
        for (;;) {
            skipWhiteSpace();
            std::optional<JSONValue> element = parseValue(depth);
            if (!element)
                return std::nullopt;
            // In checking mode the element was read only to validate it and move the cursor past
            // it.
            if (m_build)
                array.push_back(std::move(*element));
            skipWhiteSpace();
            if (m_p == m_end)
                return fail("Unterminated array");
            if (*m_p == ',') {
                ++m_p;
                continue;
            }
            if (*m_p == ']') {
                ++m_p;
                closeSpan(span);
                return JSONValue(std::move(array));
            }
            return fail("Expected ',' or ']' in array");
        }
    }

    std::optional<JSONValue> parseObject(int depth)
    {
        if (depth > m_maxDepth)
            return fail("Too deeply nested");
        const size_t span = openSpan();
        ++m_p; // {
        // A repeated key replaces the earlier value through insert_or_assign: {"a":1,"a":2} gives
        // a = 2.
        JSONObject object;
        skipWhiteSpace();
        if (m_p != m_end && *m_p == '}') {
            ++m_p;
            closeSpan(span);
            return JSONValue(std::move(object));
        }
        for (;;) {
            skipWhiteSpace();
            // Also rejects a trailing comma: in {"a":1,} the closing brace stands where a key is
            // needed.
            if (m_p == m_end || *m_p != '"')
                return fail("Expected a string key in object");
            std::optional<QString> key = parseString(true);
            if (!key)
                return std::nullopt;
            skipWhiteSpace();
            if (m_p == m_end || *m_p != ':')
                return fail("Expected ':' after object key");
            ++m_p;
            skipWhiteSpace();
            std::optional<JSONValue> value = parseValue(depth);
            if (!value)
                return std::nullopt;
            // Keys usually come in order; the hint then saves the search.
            if (m_build)
                object.insert_or_assign(object.end(), std::move(*key), std::move(*value));
            skipWhiteSpace();
            if (m_p == m_end)
                return fail("Unterminated object");
            if (*m_p == ',') {
                ++m_p;
                continue;
            }
            if (*m_p == '}') {
                ++m_p;
                closeSpan(span);
                return JSONValue(std::move(object));
            }
            return fail("Expected ',' or '}' in object");
        }
    }

    std::optional<char32_t> parseHex4()
    {
        // Expects the cursor just after the u. It moves only when all four digits are valid, so an
        // error points at the first digit.
        if (m_end - m_p < 4)
            return fail("Invalid unicode escape");
        char32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const unsigned char c = m_p[i];
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= c - '0';
            else if (c >= 'a' && c <= 'f')
                value |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                value |= c - 'A' + 10;
            else
                return fail("Invalid unicode escape");
        }
        m_p += 4;
        return value;
    }

    // A string read straight from the input when it holds no escape, which
    // is almost always: no copy on the way and one allocation for the text.
    // Keys without escapes are shared, as every record of a large answer
    // repeats the same few.
    std::optional<QString> parseString(bool isKey = false)
    {
        ++m_p; // opening quote
        // `start` marks the text in the input and `ascii` records whether only single-byte
        // characters were seen. The first loop copies nothing and leaves through the closing
        // quote, an error or the first backslash.
        const unsigned char* start = m_p;
        bool ascii = true;
        for (;;) {
            m_p = plainAsciiEnd(m_p, m_end);
            if (m_p == m_end)
                return fail("Unterminated string");
            const unsigned char c = *m_p;
            if (c == '"') {
                const auto* text = reinterpret_cast<const char*>(start);
                const qsizetype length = m_p - start;
                ++m_p;
                // All checks on the text are done by now, so checking mode skips only the
                // conversion and its allocation.
                if (!m_build)
                    return QString();
                if (isKey)
                    return sharedKey(text, length, ascii);
                // Pure ASCII means the same in Latin-1 and UTF-8, and the Latin-1 conversion has
                // no sequences to decode.
                return ascii ? QString::fromLatin1(text, length) : QString::fromUtf8(text, length);
            }
            if (c < 0x20)
                return fail("Unescaped control character in string");
            if (c == '\\')
                break;
            // plainAsciiEnd() stopped, and quote, control character and backslash are ruled out,
            // so this byte is 0x80 or above.
            const qsizetype length = utf8SequenceLength(m_p, m_end);
            if (length == 0)
                return fail("Invalid UTF-8 in string");
            m_p += length;
            ascii = false;
        }
        // An escape: the text so far is valid, the rest is built in a buffer.
        std::string& out = m_scratch;
        out.assign(reinterpret_cast<const char*>(start), size_t(m_p - start));
        for (;;) {
            const unsigned char* run = m_p;
            m_p = plainAsciiEnd(m_p, m_end);
            out.append(reinterpret_cast<const char*>(run), m_p - run);
            if (m_p == m_end)
                return fail("Unterminated string");
            const unsigned char c = *m_p;
            if (c == '"') {
                ++m_p;
                if (!m_build)
                    return QString();
                // Keys with escapes are not shared. The key table holds views into the input, and
                // a view into this buffer would go stale with the next escaped string.
                return QString::fromUtf8(out.data(), qsizetype(out.size()));
            }
            if (c < 0x20)
                return fail("Unescaped control character in string");
            if (c >= 0x80) {
                const qsizetype length = utf8SequenceLength(m_p, m_end);
                if (length == 0)
                    return fail("Invalid UTF-8 in string");
                out.append(reinterpret_cast<const char*>(m_p), length);
                m_p += length;
                continue;
            }
            // Backslash.
            ++m_p;
            // A backslash as the very last byte has no character to escape, and reading one would
            // pass the end.
            if (m_p == m_end)
                return fail("Unterminated string");
            const unsigned char e = *m_p++;
            switch (e) {
            case '"':
                out.push_back('"');
                break;
            case '\\':
                out.push_back('\\');
                break;
            case '/':
                out.push_back('/');
                break;
            case 'b':
                out.push_back('\b');
                break;
            case 'f':
                out.push_back('\f');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'u': {
                std::optional<char32_t> unit = parseHex4();
                if (!unit)
                    return std::nullopt;
                char32_t cp = *unit;
                // JSON writes characters above U+FFFF as a high surrogate followed by a low one. A
                // low one that comes first has no partner and no UTF-8 form.
                if (cp >= 0xDC00 && cp <= 0xDFFF)
                    return fail("Unpaired low surrogate escape");
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u')
                        return fail("Unpaired high surrogate escape");
                    m_p += 2;
                    std::optional<char32_t> low = parseHex4();
                    if (!low)
                        return std::nullopt;
                    if (*low < 0xDC00 || *low > 0xDFFF)
                        return fail("Unpaired high surrogate escape");
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
                }
                appendUtf8(out, cp);
                break;
            }
            default:
                return fail("Invalid escape in string");
            }
        }
    }

    static bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

    // Walks the JSON number grammar first, noting where its parts lie, and only then converts with
    // from_chars. Forms that from_chars might take but JSON forbids are thus refused before the
    // conversion.
    std::optional<JSONValue> parseNumber()
    {
        const unsigned char* start = m_p;
        const bool negative = *m_p == '-';
        if (negative)
            ++m_p;
        if (m_p == m_end || !isDigit(*m_p))
            return fail("Invalid number");
        const unsigned char* intBegin = m_p;
        // A leading zero ends the integer part. "012" is read as 0 and the caller then fails on
        // the 1.
        if (*m_p == '0') {
            ++m_p;
        } else {
            while (m_p != m_end && isDigit(*m_p))
                ++m_p;
        }
        const unsigned char* intEnd = m_p;
        // Both ends start equal, so fracBegin == fracEnd later means that there was no fraction;
        // "1." with no digit after the point is refused below.
        const unsigned char* fracBegin = m_p;
        const unsigned char* fracEnd = m_p;
        if (m_p != m_end && *m_p == '.') {
            ++m_p;
            fracBegin = m_p;
            while (m_p != m_end && isDigit(*m_p))
                ++m_p;
            fracEnd = m_p;
            if (fracBegin == fracEnd)
                return fail("Invalid number");
        }
        bool hasExponent = false;
        bool exponentNegative = false;
        // Saturates: anything past this bound is far outside both int64 and double.
        qint64 exponent = 0;
        if (m_p != m_end && (*m_p == 'e' || *m_p == 'E')) {
            hasExponent = true;
            ++m_p;
            if (m_p != m_end && (*m_p == '+' || *m_p == '-')) {
                exponentNegative = *m_p == '-';
                ++m_p;
            }
            if (m_p == m_end || !isDigit(*m_p))
                return fail("Invalid number");
            // The bound is tested before the digit is added, so the value stays at or below
            // 9999999. The remaining digits are still consumed as part of the number.
            while (m_p != m_end && isDigit(*m_p)) {
                if (exponent < 1000000)
                    exponent = exponent * 10 + (*m_p - '0');
                ++m_p;
            }
            if (exponentNegative)
                exponent = -exponent;
        }
        const char* text = reinterpret_cast<const char*>(start);
        const char* textEnd = reinterpret_cast<const char*>(m_p);

        // Digits alone are an integer when they fit 64 bits; a fraction or an
        // exponent makes a double, also when its value is whole.
        if (fracBegin == fracEnd && !hasExponent) {
            // from_chars reads the minus sign itself. 9223372036854775807 still fits;
            // 9223372036854775808 does not and falls through to be read as a double.
            qint64 value = 0;
            const auto [ptr, ec] = std::from_chars(text, textEnd, value);
            if (ec == std::errc() && ptr == textEnd)
                return JSONValue(value);
        }

        double value = 0;
        const auto [ptr, ec] = std::from_chars(text, textEnd, value);
        if (ec == std::errc::result_out_of_range) {
            // from_chars reports numbers too large and too small with the same code, so the
            // decimal magnitude decides. 1e400 gives 1 + 400 = 401 and is refused; 1e-400 gives 1
            // - 400 = -399 and becomes zero with its sign kept.
            if (magnitude(intBegin, intEnd, fracBegin, fracEnd, exponent) > 0)
                return fail("Number is too large");
            value = negative ? -0.0 : 0.0; // too small: rounds to zero
        } else if (ec != std::errc() || ptr != textEnd || !std::isfinite(value)) {
            return fail("Number is too large");
        }
        return JSONValue(value);
    }

    // The decimal exponent m with value = 0.d... x 10^m (d the first non-zero digit).
    static qint64 magnitude(const unsigned char* intBegin, const unsigned char* intEnd, const unsigned char* fracBegin,
        const unsigned char* fracEnd, qint64 exponent)
    {
        // In "250" the first non-zero digit gives 3, as 250 = 0.25 x 10^3. In "0.004" the integer
        // part has none and the fraction counts 0, -1, -2, as 0.004 = 0.4 x 10^-2. The written
        // exponent is then added.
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

    // Returns the stored QString for bytes seen before, so equal keys share one text buffer.
    // `text` must point into the input, since the table keeps a view of it and not a copy.
    QString sharedKey(const char* text, qsizetype length, bool ascii)
    {
        if (length > kSharedKeyLength)
            return ascii ? QString::fromLatin1(text, length) : QString::fromUtf8(text, length);
        const std::string_view bytes(text, size_t(length));
        if (const auto found = m_keys.find(bytes); found != m_keys.end())
            return found->second;
        QString key = ascii ? QString::fromLatin1(text, length) : QString::fromUtf8(text, length);
        // Bounded, so an answer of endless distinct keys costs no more than before.
        if (m_keys.size() < kSharedKeys)
            m_keys.emplace(bytes, key);
        // Once the table is full, new keys are still returned correctly but are not remembered;
        // the entries already there stay in use.
        return key;
    }

    // Counted in bytes of the input, not characters. Longer keys skip the table altogether.
    static constexpr qsizetype kSharedKeyLength = 64;
    static constexpr size_t kSharedKeys = 4096;

    const unsigned char* m_begin;
    // The next byte to read. A failure leaves it where reading stopped, and fail() takes the error
    // offset from it.
    const unsigned char* m_p;
    const unsigned char* m_end;
    int m_maxDepth;
    // False when only checking; the grammar is walked the same way, but containers stay empty and
    // strings are not converted.
    bool m_build = true;
    std::vector<JSONTextView::Span>* m_spans = nullptr;
    JSONParseError m_error;
    std::string m_scratch;
    // Views into the input, which outlives the parser.
    std::unordered_map<std::string_view, QString> m_keys;
};

} // namespace

// `error` may be null and is written only on failure, so a success leaves the caller's value as it
// was.
std::optional<JSONValue> parseJSON(QByteArrayView text, JSONParseError* error, JSONReadOptions options)
{
    Parser parser(text, options.maxDepth);
    std::optional<JSONValue> value = parser.parseDocument();
    if (!value && error)
        *error = parser.error();
    return value;
}

// Reads the text once to validate it and collect the spans. The view refers to the caller's bytes,
// so these must outlive it and stay unchanged.
std::optional<JSONTextView> JSONTextView::open(QByteArrayView text, JSONParseError* error, JSONReadOptions options)
{
    std::vector<Span> spans;
    Parser parser(text, options.maxDepth, &spans);
    if (!parser.parseDocument()) {
        if (error)
            *error = parser.error();
        return std::nullopt;
    }
    return checked(text, std::move(spans));
}

// Trusts its input: `text` must hold one valid value, and `spans` must be what Parser recorded for
// exactly these bytes, with offsets from their start. Nothing is checked again.
JSONTextView JSONTextView::checked(QByteArrayView text, std::vector<Span> spans)
{
    JSONTextView view;
    view.m_text = text;
    view.m_spans = std::move(spans);
    while (view.m_rootBegin < text.size() && isWhiteSpace(text[view.m_rootBegin]))
        ++view.m_rootBegin;
    // The root's end comes from valueEnd() and leaves out trailing white space.
    view.m_rootEnd = view.valueEnd(view.m_rootBegin);
    return view;
}

JSONObjectStream::JSONObjectStream(QString streamedKey, Handlers handlers, JSONReadOptions options)
    : m_streamedKey(std::move(streamedKey))
    , m_handlers(std::move(handlers))
    , m_maxDepth(options.maxDepth)
{
}

// Takes the next piece, which may break off anywhere, even inside an escape or a UTF-8 sequence.
// Returns false from the first error on; later pieces are then ignored.
bool JSONObjectStream::append(QByteArrayView bytes)
{
    if (m_state == State::failed)
        return false;
    m_byteCount += bytes.size();
    // The root turned out not to be an object, so the text is just collected, with no parsing
    // here.
    if (m_state == State::whole) {
        m_kept.append(bytes);
        return true;
    }
    m_buffer.append(bytes);
    const bool ok = run(false);
    // Let go of what was read: all but the value still being scanned.
    const qsizetype keep = m_inValue ? m_valueBegin : m_pos;
    // In the root state only white space has come, and it is held back because a root that is no
    // object is kept with its full text. In the whole state m_buffer has already been moved into
    // m_kept.
    if (ok && m_state != State::whole && m_state != State::root && keep > 0) {
        m_buffer.remove(0, keep);
        // Counts the bytes removed so far, so that fail() can give offsets from the start of the
        // whole text. The positions into the buffer shift by the same amount.
        m_dropped += keep;
        m_pos -= keep;
        if (m_inValue) {
            m_valueBegin -= keep;
            m_scan -= keep;
        }
    }
    return ok;
}

// Ends the input, once, after the last append(). Only now may a value still open be taken as
// complete; a state other than afterRoot then means the text broke off.
bool JSONObjectStream::finish()
{
    if (m_state == State::failed)
        return false;
    if (m_state == State::whole)
        return true;
    if (!run(true))
        return false;
    // The messages match what Parser reports for the same cut: {"a":12 completes the 12, reaches
    // afterMember and gives "Unterminated object".
    switch (m_state) {
    case State::afterRoot:
        // run() does not copy the closing brace, so m_kept becomes a complete object only at this
        // point.
        m_kept.append('}');
        return true;
    case State::root:
    case State::value:
    case State::firstElement:
    case State::element:
        return failAtEnd("Unexpected end of input");
    case State::firstKey:
    case State::key:
        return failAtEnd("Expected a string key in object");
    case State::colon:
        return failAtEnd("Expected ':' after object key");
    case State::afterElement:
        return failAtEnd("Unterminated array");
    case State::afterMember:
        return failAtEnd("Unterminated object");
    default:
        return false;
    }
}

// `at` is a position in m_buffer. The buffer is cleared last because the stream reads nothing more
// after a failure.
bool JSONObjectStream::fail(const QString& message, qsizetype at)
{
    m_state = State::failed;
    m_error.message = message;
    m_error.offset = m_dropped + at;
    m_buffer.clear();
    return false;
}

bool JSONObjectStream::failAtEnd(const char* message) { return fail(QString::fromUtf8(message), m_pos); }

// Sets up the scan from the first character alone, which decides how the end is found: a matching
// bracket, a closing quote, or the first character that cannot belong to a scalar.
bool JSONObjectStream::startValue(Role role)
{
    const char c = m_buffer[m_pos];
    m_role = role;
    m_valueBegin = m_pos;
    // The first character is accounted for by m_depth or m_inString, so the scan begins behind it;
    // counting it twice would hide the end.
    m_scan = m_pos + 1;
    m_depth = 0;
    m_inString = false;
    m_scalar = false;
    if (c == '{' || c == '[')
        m_depth = 1;
    else if (c == '"')
        m_inString = true;
    else if (c == 't' || c == 'f' || c == 'n' || c == '-' || (c >= '0' && c <= '9'))
        m_scalar = true;
    else
        return fail(QStringLiteral("Unexpected character"), m_pos);
    m_inValue = true;
    return true;
}

// Looks only for where the value ends and leaves validity to the parser. False means that more
// bytes are needed or that the parser refused the value; run() tells these apart by m_state.
bool JSONObjectStream::scanValue(bool atEnd)
{
    const auto* text = reinterpret_cast<const unsigned char*>(m_buffer.constData());
    const auto* end = text + m_buffer.size();
    const unsigned char* p = text + m_scan;
    if (m_scalar) {
        // Whatever can belong to a number or literal; the parser decides
        // where it really ends.
        while (p != end
            && ((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || *p == '+'
                || *p == '-' || *p == '.'))
            ++p;
        m_scan = p - text;
        // A scalar has no closing mark: "12" at the end of one piece may go on as "123" in the
        // next, so it waits for another character or for the end of the input.
        if (p == end && !atEnd)
            return false;
        return completeValue(m_scan);
    }
    for (;;) {
        if (m_inString) {
            p = plainAsciiEnd(p, end);
            if (p == end)
                break;
            // A closing quote ends the value only at depth 0; deeper down it ends a string inside
            // a container.
            if (*p == '"') {
                m_inString = false;
                ++p;
                if (m_depth == 0)
                    return completeValue(p - text);
            } else if (*p == '\\') {
                // The escaped character has not arrived. The scan stops on the backslash and reads
                // both together next time; otherwise the quote of a split \" would look like the
                // end of the string.
                if (end - p < 2)
                    break;
                p += 2;
            } else {
                ++p;
            }
            continue;
        }
        // Outside strings only quotes and brackets matter. Both kinds of bracket share one count,
        // so [1} is cut at the brace and the parser then reports the mismatch.
        while (p != end && *p != '"' && *p != '{' && *p != '[' && *p != '}' && *p != ']')
            ++p;
        if (p == end)
            break;
        if (*p == '"') {
            m_inString = true;
        } else if (*p == '{' || *p == '[') {
            ++m_depth;
        } else if (--m_depth == 0) {
            return completeValue(p + 1 - text);
        }
        ++p;
    }
    // Remembered as an offset, since the next append() may reallocate the buffer. Bytes already
    // scanned are not scanned again, however many pieces a long value takes.
    m_scan = p - text;
    // At the end: the parser tells how the text falls short.
    return atEnd && completeValue(m_buffer.size());
}

// Validates the scanned slice and files it by role. `end` is an upper bound: the parser may stop
// earlier, and reading resumes where it stopped.
bool JSONObjectStream::completeValue(qsizetype end)
{
    m_inValue = false;
    const QByteArrayView text = QByteArrayView(m_buffer).sliced(m_valueBegin, end - m_valueBegin);
    // The value's depth inside the root object and the streamed array.
    const int depth = m_role == Role::element ? 2 : 1;
    std::optional<JSONValue> key;
    qsizetype consumed = 0;
    // Reused for each value. The offsets recorded below count from the value's first byte, as
    // JSONTextView::checked() expects them.
    m_spans.clear();
    if (m_role == Role::key) {
        // A key is read in building mode, because its decoded text is needed for the comparison
        // below.
        Parser parser(text, m_maxDepth);
        key = parser.value();
        if (!key)
            return fail(parser.error().message, m_valueBegin + parser.error().offset);
        consumed = parser.position() - reinterpret_cast<const unsigned char*>(text.data());
    } else {
        // The levels around the value are taken off the limit. With a limit of 3, an element of
        // the streamed array may open one level of its own, as it would in a single parse.
        Parser parser(text, m_maxDepth - depth, &m_spans);
        if (!parser.value())
            return fail(parser.error().message, m_valueBegin + parser.error().offset);
        consumed = parser.position() - reinterpret_cast<const unsigned char*>(text.data());
    }
    // For 12abc the scan takes all five characters but the parser only 12. The next state then
    // meets the a and reports it at the offset a full parse would give.
    const QByteArrayView value = text.first(consumed);
    m_pos = m_valueBegin + consumed;
    switch (m_role) {
    case Role::key:
        // The raw key with its quotes and escapes, copied because append() may drop those bytes
        // before the value arrives.
        m_keyText = value.toByteArray();
        // Compares decoded text, so a key spelt with escapes also matches.
        m_keyStreamed = key->toString() == m_streamedKey;
        m_state = State::colon;
        break;
    case Role::kept:
        if (!m_firstKept)
            m_kept.append(',');
        m_firstKept = false;
        // Key and value are copied as written, without the white space around them. With "items"
        // streamed, {"a": 1, "items": [5], "b": 2} leaves {"a":1,"b":2} once finish() has closed
        // it.
        m_kept.append(m_keyText).append(':').append(value);
        m_state = State::afterMember;
        break;
    case Role::element:
        // `value` points into m_buffer, and append() trims these bytes once run() returns, so the
        // text has to be used or copied during the call.
        if (m_handlers.element)
            m_handlers.element(value, m_spans);
        m_state = State::afterElement;
        break;
    }
    return true;
}

// The state machine over what is buffered: it finishes an open value, or skips white space and
// acts on a single character. True means that the buffer is used up, or waits for more, without an
// error.
bool JSONObjectStream::run(bool atEnd)
{
    for (;;) {
        if (m_inValue) {
            // False with no failure recorded just means that the value goes on in the next piece.
            if (!scanValue(atEnd))
                return m_state != State::failed;
            continue;
        }
        while (m_pos < m_buffer.size() && isWhiteSpace(m_buffer[m_pos]))
            ++m_pos;
        if (m_pos == m_buffer.size())
            return true;
        const char c = m_buffer[m_pos];
        switch (m_state) {
        case State::root:
            if (c != '{') {
                m_state = State::whole;
                // The text moves over with its leading white space. clear() then gives the
                // moved-from buffer a defined, empty state.
                m_kept = std::move(m_buffer);
                m_buffer.clear();
                return true;
            }
            m_kept = "{";
            ++m_pos;
            m_state = State::firstKey;
            break;
        // Differs from `key` only in allowing the closing brace, so {} passes while {"a":1,} does
        // not. firstElement and element differ in the same way for arrays.
        case State::firstKey:
            if (c == '}') {
                ++m_pos;
                m_state = State::afterRoot;
                break;
            }
            [[fallthrough]];
        case State::key:
            if (c != '"')
                return fail(QStringLiteral("Expected a string key in object"), m_pos);
            if (!startValue(Role::key))
                return false;
            break;
        case State::colon:
            if (c != ':')
                return fail(QStringLiteral("Expected ':' after object key"), m_pos);
            ++m_pos;
            m_state = State::value;
            break;
        case State::value:
            // memberBegins is told whether the value is an array. If it is not, nothing is
            // streamed and the member is kept like the others. A repeated streamed key calls the
            // handler again.
            if (m_keyStreamed) {
                if (m_handlers.memberBegins)
                    m_handlers.memberBegins(c == '[');
                if (c == '[') {
                    ++m_pos;
                    m_state = State::firstElement;
                    break;
                }
            }
            if (!startValue(Role::kept))
                return false;
            break;
        case State::firstElement:
            if (c == ']') {
                ++m_pos;
                m_state = State::afterMember;
                break;
            }
            [[fallthrough]];
        case State::element:
            if (!startValue(Role::element))
                return false;
            break;
        case State::afterElement:
            // The cursor moves before the character is tested, which is why the error below uses
            // m_pos - 1.
            ++m_pos;
            if (c == ',')
                m_state = State::element;
            else if (c == ']')
                m_state = State::afterMember;
            else
                return fail(QStringLiteral("Expected ',' or ']' in array"), m_pos - 1);
            break;
        case State::afterMember:
            ++m_pos;
            if (c == ',')
                m_state = State::key;
            else if (c == '}')
                m_state = State::afterRoot;
            else
                return fail(QStringLiteral("Expected ',' or '}' in object"), m_pos - 1);
            break;
        // White space was skipped above, so whatever arrives here is text after the closing brace.
        case State::afterRoot:
            return fail(QStringLiteral("Unexpected text after the JSON value"), m_pos);
        case State::whole:
        case State::failed:
            return m_state != State::failed;
        }
    }
}

// The part holds a pointer to this view and offsets into its text, so the view must outlive it and
// the parts taken from it.
JSONPart JSONTextView::root() const { return JSONPart(this, m_rootBegin, m_rootEnd); }

// Expects `begin` on the first character of a value or key in checked text. It therefore leaves
// out the bounds and error checks that Parser makes.
qsizetype JSONTextView::valueEnd(qsizetype begin) const
{
    const auto* text = reinterpret_cast<const unsigned char*>(m_text.data());
    const auto* end = text + m_text.size();
    switch (text[begin]) {
    case '{':
    case '[': {
        // An array or object is skipped with a binary search, whatever its size. The span is there
        // because the parser recorded one for each container in this text.
        const auto span = std::lower_bound(
            m_spans.begin(), m_spans.end(), begin, [](const Span& s, qsizetype offset) { return s.begin < offset; });
        return span->end;
    }
    case '"': {
        // Checked text: a backslash always has its escaped character after it.
        const unsigned char* p = text + begin + 1;
        for (;;) {
            p = plainAsciiEnd(p, end);
            if (*p == '"')
                return p + 1 - text;
            // Stops are a backslash, skipped with its escaped character, or a byte of a multi-byte
            // character, passed singly; such bytes are 0x80 or above and cannot be mistaken for a
            // quote.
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
    while (p < text.size() && isWhiteSpace(text[p]))
        ++p;
    return p;
}

} // namespace

// The first character decides, except for numbers: these are parsed in full, because 1 is an
// integer while 1.0 and 1e0 are doubles.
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
        return scalar().type(); // an integer or not
    }
}

// Decodes this part alone. Arrays and objects come back empty whatever they hold; their content is
// reached through elements() and members().
JSONValue JSONPart::scalar() const
{
    switch (m_view->m_text[m_begin]) {
    case '{':
        return JSONObject {};
    case '[':
        return JSONArray {};
    default: {
        const auto* text = reinterpret_cast<const unsigned char*>(m_view->m_text.data());
        Parser parser(text + m_begin, text + m_end);
        return parser.value().value_or(JSONValue());
    }
    }
}

// Steps from value to value by valueEnd(), so nested containers are jumped over and nothing is
// decoded: [1, [2,3]] gives the parts 1 and [2,3]. A part that is no array gives an empty list.
std::vector<JSONPart> JSONPart::elements() const
{
    std::vector<JSONPart> parts;
    const QByteArrayView text = m_view->m_text;
    if (text[m_begin] != '[')
        return parts;
    qsizetype p = skipWhiteSpaceFrom(text, m_begin + 1);
    // No test for the end of the text is needed, since checked text has the closing bracket.
    while (text[p] != ']') {
        const qsizetype end = m_view->valueEnd(p);
        parts.push_back(JSONPart(m_view, p, end));
        p = skipWhiteSpaceFrom(text, end);
        if (text[p] == ',')
            p = skipWhiteSpaceFrom(text, p + 1);
    }
    return parts;
}

// Lists members in text order and keeps repeated keys as separate entries, unlike the tree from
// parseJSON, where the last value replaces the others. A part that is no object gives an empty
// list.
std::vector<JSONPart::Member> JSONPart::members() const
{
    std::vector<Member> parts;
    const QByteArrayView text = m_view->m_text;
    if (text[m_begin] != '{')
        return parts;
    qsizetype p = skipWhiteSpaceFrom(text, m_begin + 1);
    while (text[p] != '}') {
        const qsizetype keyEnd = m_view->valueEnd(p);
        // The inner skip reaches the colon, + 1 passes it and the outer skip finds the value. In
        // {"a" : 1} the key ends at 4, the colon is at 5 and the value begins at 7.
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
    // Takes the quotes off: the part covers both, hence one byte further in and two bytes shorter.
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
    // Starts on the opening quote, as parseString() expects. A byte count would mislead here: \n
    // is two bytes but one character, and so is é in UTF-8.
    Parser parser(text + key.m_begin, text + key.m_end);
    return parser.string() == name;
}

// Applies the rules the parser uses inside strings, so overlong forms, surrogates and cut-off
// sequences are refused. Empty input is valid.
bool isValidUTF8(QByteArrayView bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p != end) {
        const qsizetype length = utf8SequenceLength(p, end);
        if (length == 0)
            return false;
        p += length;
    }
    return true;
}

// Copies stretches that need no escape in one go and writes an escape between them. For a"b it
// copies a, writes \" and copies b after the loop.
void appendJSONString(QByteArray& out, QStringView text, bool escapeSolidus)
{
    static const char hex[] = "0123456789abcdef";
    // Working on UTF-8 bytes is enough, since the characters to escape are all ASCII and no byte
    // of a longer sequence has such a value.
    const QByteArray utf8 = text.toUtf8();
    out.append('"');
    qsizetype runStart = 0;
    const qsizetype n = utf8.size();
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        const char* escape = nullptr;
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
    out.append(utf8.constData() + runStart, n - runStart);
    out.append('"');
}

void appendJSONNumber(QByteArray& out, qint64 value)
{
    // The longest value, -9223372036854775808, takes 20 characters. to_chars writes no terminating
    // zero, so the length comes from result.ptr.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr - buffer);
}

void appendJSONNumber(QByteArray& out, double value)
{
    // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308. A
    // result such as 1e+30 needs no added fraction, because parseNumber reads an exponent as a
    // double too.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr - buffer);
    // A whole double keeps a fraction, so that it reads back as a double.
    if (std::find_if(buffer, result.ptr, [](char c) { return c == '.' || c == 'e'; }) == result.ptr)
        out.append(".0");
}

namespace {

// Walks a value tree depth first and appends to m_out. A failure stops the walk at once and leaves
// m_out cut off, so take() is only for use after write() returned true.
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
            // JSON has no notation for NaN or the infinities, so one such number anywhere in the
            // tree fails the whole write.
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

    // Moves the text out, so a Writer serves for one result.
    QByteArray take() { return std::move(m_out); }
    std::string failure() const { return m_failure; }

private:
    // `depth` is that of the line about to start, at two spaces per level.
    void newline(int depth)
    {
        m_out.append('\n');
        m_out.append(QByteArray(depth * 2, ' '));
    }

    bool writeArray(const JSONArray& array, int depth)
    {
        m_out.append('[');
        bool first = true;
        // The comma goes before each element but the first, so none trails. Indented, [1] becomes
        // a bracket, a line with two spaces and 1, and the closing bracket on its own line.
        for (const JSONValue& element : array) {
            if (!first)
                m_out.append(',');
            first = false;
            if (m_options.indented)
                newline(depth + 1);
            if (!write(element, depth + 1))
                return false;
        }
        // An empty array stays [] on one line even when indenting.
        if (m_options.indented && !array.empty())
            newline(depth);
        m_out.append(']');
        return true;
    }

    bool writeObject(const JSONObject& object, int depth)
    {
        m_out.append('{');
        bool first = true;
        // Members come out in the order JSONObject iterates in, which need not be the order of the
        // text they were read from.
        for (const auto& [key, member] : object) {
            if (!first)
                m_out.append(',');
            first = false;
            if (m_options.indented)
                newline(depth + 1);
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

// Throws JSONEncodingError with the writer's reason if a value has no JSON form; the text written
// up to then is discarded.
QByteArray writeJSON(const JSONValue& value, JSONWriteOptions options)
{
    Writer writer(options);
    if (!writer.write(value, 0))
        throw JSONEncodingError(writer.failure());
    return writer.take();
}

// Fails on the same values as writeJSON, but returns nullopt without the reason, for callers that
// do not want an exception.
std::optional<QByteArray> tryWriteJSON(const JSONValue& value, JSONWriteOptions options)
{
    Writer writer(options);
    if (!writer.write(value, 0))
        return std::nullopt;
    return writer.take();
}

} // namespace corvane
