/*
 * Splits a JSON object, as its bytes arrive, into streamed array elements and kept members. append
 * buffers bytes and lets run step a state machine over the punctuation; for each key or value,
 * startValue and scanValue find where its text ends, and completeValue has a Parser check it
 * before it is stored or handed out. Positions count from the start of m_buffer, and m_dropped
 * turns them into offsets in the whole text. finish comes once, after the last append, and turns
 * the state left over into success or an error.
 */
#include "core/json/JSONObjectStream.h"

#include "core/json/JSONParser.h"

namespace corvane {

JSONObjectStream::JSONObjectStream(QString streamedKey, Handlers handlers, JSONReadOptions options)
    : m_streamedKey(std::move(streamedKey))
    , m_handlers(std::move(handlers))
    , m_maxDepth(options.maxDepth)
{
}

bool JSONObjectStream::append(QByteArrayView bytes)
{
    if (m_state == State::failed)
        return false;
    m_byteCount += bytes.size();
    if (m_state == State::whole) {
        m_kept.append(bytes);
        return true;
    }
    m_buffer.append(bytes);
    const bool ok = run(false);
    // Let go of what was read: all but the value still being scanned.
    const qsizetype keep = m_inValue ? m_valueBegin : m_pos;
    // In root the buffer holds only white space, which stays because text that turns out not to be
    // an object must be kept whole. Elsewhere m_pos, m_valueBegin and m_scan move back by the same
    // amount, or the next append would resume at the wrong byte.
    if (ok && m_state != State::whole && m_state != State::root && keep > 0) {
        m_buffer.remove(0, keep);
        m_dropped += keep;
        m_pos -= keep;
        if (m_inValue) {
            m_valueBegin -= keep;
            m_scan -= keep;
        }
    }
    return ok;
}

bool JSONObjectStream::finish()
{
    if (m_state == State::failed)
        return false;
    if (m_state == State::whole)
        return true;
    if (!run(true))
        return false;
    switch (m_state) {
    // The closing brace is added here and not when it is read, so keptText is a complete object
    // only after finish, and a second call would add another brace. With streamed key s,
    // {"a":1,"s":[2,3]} leaves {"a":1}.
    case State::afterRoot:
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

// Takes an index into m_buffer: index 3 after 100 dropped bytes is reported as offset 103. The
// failed state is final.
bool JSONObjectStream::fail(const QString& message, qsizetype at)
{
    m_state = State::failed;
    m_error.message = message;
    m_error.offset = m_dropped + at;
    m_buffer.clear();
    return false;
}

bool JSONObjectStream::failAtEnd(const char* message) { return fail(QString::fromUtf8(message), m_pos); }

bool JSONObjectStream::startValue(Role role)
{
    const char c = m_buffer[m_pos];
    m_role = role;
    m_valueBegin = m_pos;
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

// Looks only for the end and takes either closing bracket for either opening one, so [1} counts as
// complete and is left for the parser to refuse. m_scan keeps the place between calls, so long
// values are not scanned again from their start.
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
        // A number may go on in the next bytes: 12 at the end of the buffer could become 123, so
        // only another kind of byte or the end of the text settles it.
        if (p == end && !atEnd)
            return false;
        return completeValue(m_scan);
    }
    for (;;) {
        if (m_inString) {
            p = json_internal::plainAsciiEnd(p, end);
            if (p == end)
                break;
            if (*p == '"') {
                m_inString = false;
                ++p;
                if (m_depth == 0)
                    return completeValue(p - text);
            } else if (*p == '\\') {
                // Stop on a lone backslash so that m_scan stays on it. Were it passed over, a
                // quote arriving first in the next bytes would be taken for the end of the string.
                if (end - p < 2)
                    break;
                p += 2;
            } else {
                ++p;
            }
            continue;
        }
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
    m_scan = p - text;
    // At the end: the parser tells how the text falls short.
    return atEnd && completeValue(m_buffer.size());
}

bool JSONObjectStream::completeValue(qsizetype end)
{
    m_inValue = false;
    const QByteArrayView text = QByteArrayView(m_buffer).sliced(m_valueBegin, end - m_valueBegin);
    // The value's depth inside the root object and the streamed array.
    const int depth = m_role == Role::element ? 2 : 1;
    std::optional<JSONValue> key;
    qsizetype consumed = 0;
    m_spans.clear();
    if (m_role == Role::key) {
        json_internal::Parser parser(text, m_maxDepth);
        key = parser.value();
        if (!key)
            return fail(parser.error().message, m_valueBegin + parser.error().offset);
        consumed = parser.position() - reinterpret_cast<const unsigned char*>(text.data());
    } else {
        // The nesting around the value uses up part of the limit. With a limit of 3 an element
        // gets 1 level: [1] passes and [[1]] is too deep, as it would be in the whole text.
        json_internal::Parser parser(text, m_maxDepth - depth, &m_spans);
        if (!parser.value())
            return fail(parser.error().message, m_valueBegin + parser.error().offset);
        consumed = parser.position() - reinterpret_cast<const unsigned char*>(text.data());
    }
    const QByteArrayView value = text.first(consumed);
    // Goes by where the parser stopped, not by end: a scanned 12abc yields 12, and run then
    // refuses the a.
    m_pos = m_valueBegin + consumed;
    switch (m_role) {
    case Role::key:
        // Copied, since append may drop these bytes before the value is complete. Kept raw so that
        // escapes reach keptText as they came, while the comparison below uses the decoded key.
        m_keyText = value.toByteArray();
        m_keyStreamed = key->toString() == m_streamedKey;
        m_state = State::colon;
        break;
    case Role::kept:
        if (!m_firstKept)
            m_kept.append(',');
        m_firstKept = false;
        m_kept.append(m_keyText).append(':').append(value);
        m_state = State::afterMember;
        break;
    case Role::element:
        // The text and spans are good only during this call, as later reading drops the bytes and
        // clears m_spans. The handler must not call append or finish: m_state has not moved on
        // yet.
        if (m_handlers.element)
            m_handlers.element(value, m_spans);
        m_state = State::afterElement;
        break;
    }
    return true;
}

bool JSONObjectStream::run(bool atEnd)
{
    for (;;) {
        if (m_inValue) {
            if (!scanValue(atEnd))
                return m_state != State::failed;
            continue;
        }
        while (m_pos < m_buffer.size() && json_internal::isWhiteSpace(m_buffer[m_pos]))
            ++m_pos;
        if (m_pos == m_buffer.size())
            return true;
        const char c = m_buffer[m_pos];
        switch (m_state) {
        case State::root:
            if (c != '{') {
                m_state = State::whole;
                m_kept = std::move(m_buffer);
                m_buffer.clear();
                return true;
            }
            m_kept = "{";
            ++m_pos;
            m_state = State::firstKey;
            break;
        case State::firstKey:
            // Only right after the opening brace may the object close without a key; after a comma
            // the state is key, so {"a":1,} fails.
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
            if (m_keyStreamed) {
                // Called for each occurrence of the key, also when its value is no array; such a
                // value then goes to the kept members.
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
        case State::afterRoot:
            return fail(QStringLiteral("Unexpected text after the JSON value"), m_pos);
        case State::whole:
        case State::failed:
            return m_state != State::failed;
        }
    }
}

} // namespace corvane
