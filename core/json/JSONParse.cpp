/*
 * Parses JSON text into JSONValue by recursive descent. parseDocument reads one value between
 * white space; parseValue picks a reader by the first byte, and the array and object readers call
 * it back for what they hold. The readers share m_p, the first unread byte, and on success each
 * leaves it just past what it read. The first failure is recorded with the place of m_p and passed
 * up as an empty optional. With m_build off the same checks run, but strings and containers come
 * back empty.
 */
#include "core/json/JSONParse.h"

#include "core/json/JSONParser.h"

#include <charconv>
#include <cmath>

namespace corvane {

namespace json_internal {

namespace {

// The caller has already joined or refused surrogates, so cp is a real code point. Example: 0x20AC
// takes the three-byte branch and gives E2 82 AC.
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

} // namespace

std::optional<JSONValue> Parser::parseDocument()
{
    skipWhiteSpace();
    std::optional<JSONValue> value = parseValue(0);
    if (!value)
        return std::nullopt;
    skipWhiteSpace();
    if (m_p != m_end)
        return fail("Unexpected text after the JSON value");
    return value;
}

// Keeps only the first error. The offset is taken from m_p at the time of the call, so moving m_p
// before a failure changes the reported place.
std::nullopt_t Parser::fail(const char* message)
{
    if (m_error.message.isEmpty()) {
        m_error.message = QString::fromUtf8(message);
        m_error.offset = m_p - m_begin;
    }
    return std::nullopt;
}

void Parser::skipWhiteSpace()
{
    while (m_p != m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
        ++m_p;
}

bool Parser::consumeLiteral(const char* literal)
{
    // Works on a copy, so a mismatch leaves m_p on the first letter for the error offset. What
    // follows the literal is not looked at: truex matches here and the caller refuses the x.
    const unsigned char* p = m_p;
    for (; *literal; ++literal, ++p) {
        if (p == m_end || *p != static_cast<unsigned char>(*literal))
            return false;
    }
    m_p = p;
    return true;
}

// Expects white space to be skipped already. depth is the number of containers around the value,
// so a container is parsed at depth + 1 and the outermost one at 1.
std::optional<JSONValue> Parser::parseValue(int depth)
{
    if (m_p == m_end)
        return fail("Unexpected end of input");
    switch (*m_p) {
    case '{':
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
        if (*m_p == '-' || (*m_p >= '0' && *m_p <= '9'))
            return parseNumber();
        return fail("Unexpected character");
    }
}

// Spans are listed in the order containers open, outer before inner: [[1]] gives 0 to 5, then 1 to
// 4. An index is returned rather than a pointer because nested spans may make the vector move its
// storage.
size_t Parser::openSpan()
{
    if (!m_spans)
        return 0;
    m_spans->push_back({ m_p - m_begin, 0 });
    return m_spans->size() - 1;
}

void Parser::closeSpan(size_t slot)
{
    if (m_spans)
        (*m_spans)[slot].end = m_p - m_begin;
}

std::optional<JSONValue> Parser::parseArray(int depth)
{
    if (depth > m_maxDepth)
        return fail("Too deeply nested");
    const size_t span = openSpan();
    ++m_p; // [
    JSONArray array;
    skipWhiteSpace();
    // The empty array is settled before the loop, so a closing bracket after a comma reaches
    // parseValue and fails: [1,] is refused.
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

std::optional<JSONValue> Parser::parseObject(int depth)
{
    if (depth > m_maxDepth)
        return fail("Too deeply nested");
    const size_t span = openSpan();
    ++m_p; // {
    JSONObject object;
    skipWhiteSpace();
    if (m_p != m_end && *m_p == '}') {
        ++m_p;
        closeSpan(span);
        return JSONValue(std::move(object));
    }
    for (;;) {
        skipWhiteSpace();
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
        // A repeated key takes the later value: {"a":1,"a":2} ends with a as 2.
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

// Builds the value four bits per digit, so 00e9 gives 0xE9. m_p moves only when all four digits
// are good, so an error points at the first of them.
std::optional<char32_t> Parser::parseHex4()
{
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

// Expects m_p on the opening quote. As long as no escape turns up, the text is only scanned and
// then converted in one go from the input; the first backslash switches to the second loop, which
// builds the decoded UTF-8 in m_scratch.
std::optional<QString> Parser::parseString(bool isKey)
{
    ++m_p; // opening quote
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
            if (!m_build)
                return QString();
            if (isKey)
                return sharedKey(text, length, ascii);
            return ascii ? QString::fromLatin1(text, length) : QString::fromUtf8(text, length);
        }
        if (c < 0x20)
            return fail("Unescaped control character in string");
        if (c == '\\')
            break;
        const qsizetype length = utf8SequenceLength(m_p, m_end);
        if (length == 0)
            return fail("Invalid UTF-8 in string");
        m_p += length;
        ascii = false;
    }
    // An escape: the text so far is valid, the rest is built in a buffer.
    std::string& out = m_scratch;
    // assign also clears what an earlier string left in m_scratch. m_p is still on the backslash,
    // so the second loop starts by handling it.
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
            // Escapes name UTF-16 units, and half of a surrogate pair has no UTF-8 form of its
            // own, so the halves must come together, high then low.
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

std::optional<JSONValue> Parser::parseNumber()
{
    const unsigned char* start = m_p;
    const bool negative = *m_p == '-';
    if (negative)
        ++m_p;
    if (m_p == m_end || !isDigit(*m_p))
        return fail("Invalid number");
    const unsigned char* intBegin = m_p;
    // A leading zero ends the integer part: 012 reads as 0 and the caller then refuses the 1.
    if (*m_p == '0') {
        ++m_p;
    } else {
        while (m_p != m_end && isDigit(*m_p))
            ++m_p;
    }
    const unsigned char* intEnd = m_p;
    // Equal pointers stand for no fraction. A point without digits, as in 1.e5, is refused below,
    // so the integer test further down can rely on this.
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
        while (m_p != m_end && isDigit(*m_p)) {
            // A value under the bound grows to at most 9999999 and then stays, so no run of digits
            // can overflow qint64.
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
        qint64 value = 0;
        // 9223372036854775808 is one past the largest qint64, so it fails here and goes on as a
        // double. -0 fits and becomes the integer 0.
        const auto [ptr, ec] = std::from_chars(text, textEnd, value);
        if (ec == std::errc() && ptr == textEnd)
            return JSONValue(value);
    }

    double value = 0;
    const auto [ptr, ec] = std::from_chars(text, textEnd, value);
    if (ec == std::errc::result_out_of_range) {
        // from_chars reports 1e400 and 1e-400 alike and leaves value untouched, so the digits and
        // exponent decide: a magnitude above zero counts as overflow, the rest as a tiny number.
        if (magnitude(intBegin, intEnd, fracBegin, fracEnd, exponent) > 0)
            return fail("Number is too large");
        value = negative ? -0.0 : 0.0; // too small: rounds to zero
    } else if (ec != std::errc() || ptr != textEnd || !std::isfinite(value)) {
        return fail("Number is too large");
    }
    return JSONValue(value);
}

// QString shares its data between copies, so a key repeated over many objects costs one conversion
// and one buffer. The raw bytes are looked up before anything is converted. Longer keys are
// neither looked up nor stored.
QString Parser::sharedKey(const char* text, qsizetype length, bool ascii)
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
    return key;
}

} // namespace json_internal

// Writes error only on failure, so on success it keeps what it held before; null is accepted when
// the caller needs no details.
std::optional<JSONValue> parseJSON(QByteArrayView text, JSONParseError* error, JSONReadOptions options)
{
    json_internal::Parser parser(text, options.maxDepth);
    std::optional<JSONValue> value = parser.parseDocument();
    if (!value && error)
        *error = parser.error();
    return value;
}

// Steps from sequence to sequence, plain ASCII included, and stops at the first one with length 0,
// which marks bad bytes. Empty input is valid.
bool isValidUTF8(QByteArrayView bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p != end) {
        const qsizetype length = json_internal::utf8SequenceLength(p, end);
        if (length == 0)
            return false;
        p += length;
    }
    return true;
}

} // namespace corvane
