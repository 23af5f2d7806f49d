/*
 * Converts transcription results and their segments to and from JSON. Both segment types go
 * through the same templates, so their written forms stay equal. Stored lists have two ways in: a
 * strict reader that accepts just the compact form written here, and the general JSON reader,
 * which starts again from the first byte when the strict one gives up. The writer and the strict
 * reader must therefore change together; if they drift apart, lists still decode but by the slower
 * way.
 */
#include "core/transcription-types/TranscriptionResult.h"

#include "core/json/JSONCodec.h"
#include "core/json/OrderedJson.h"

#include <charconv>
#include <cstring>
#include <type_traits>

namespace corvane {

namespace {

// Both segment records share one JSON form.
// Written straight into one buffer: segment lists are long and stored often,
// and a temporary object per member made encoding them allocation-bound.
template <typename Segment> void appendSegment(QByteArray& out, const Segment& segment)
{
    // The key order and the lack of spaces are what CompactSegmentReader matches byte for byte.
    out += "{\"id\":";
    appendCompactJson(out, segment.id);
    out += ",\"start\":";
    appendCompactJson(out, segment.start);
    out += ",\"end\":";
    appendCompactJson(out, segment.end);
    out += ",\"text\":";
    appendCompactJson(out, segment.text);
    if (segment.speaker) {
        out += ",\"speaker\":";
        appendCompactJson(out, *segment.speaker);
    }
    out += '}';
}

template <typename Segment> QByteArray encodeSegment(const Segment& segment)
{
    QByteArray out;
    appendSegment(out, segment);
    return out;
}

// The first four members are required; only the speaker may be missing, which leaves it unset.
template <typename Segment> Segment decodeSegment(const JsonReader& json)
{
    Segment segment;
    segment.id = json.at(QStringLiteral("id")).toInt64();
    segment.start = json.at(QStringLiteral("start")).toDouble();
    segment.end = json.at(QStringLiteral("end")).toDouble();
    segment.text = json.at(QStringLiteral("text")).toString();
    segment.speaker = json.optionalString(QStringLiteral("speaker"));
    return segment;
}

template <typename Segment> QByteArray encodeSegments(const QList<Segment>& segments)
{
    QByteArray out;
    // An estimate to save regrowth, not a limit: 10 segments reserve 64 + 960 = 1024 bytes, and
    // longer texts still make the buffer grow.
    out.reserve(64 + segments.size() * 96);
    out += '[';
    for (qsizetype i = 0; i < segments.size(); ++i) {
        if (i > 0)
            out += ',';
        appendSegment(out, segments.at(i));
    }
    out += ']';
    return out;
}

// Reads the exact form encodeSegments writes, without a document per list:
// reading stored segments dominated building a push of many notes. Anything
// else (white space, other key order, escapes, null, a malformed number)
// answers nothing, and the general reader decides, so both agree.
class CompactSegmentReader {
public:
    // Keeps pointers into the caller's bytes and copies nothing, so those bytes must outlive the
    // reader.
    explicit CompactSegmentReader(QByteArrayView text)
        : m_p(text.data())
        , m_end(text.data() + text.size())
    {
    }

    // Good for one call, since it moves m_p forward and does not rewind it on failure. A partly
    // read list is dropped, never returned.
    std::optional<QList<StoredSegment>> read()
    {
        QList<StoredSegment> segments;
        if (!take('['))
            return std::nullopt;
        // An empty list needs its own test because the loop below demands at least one segment.
        // Bytes left after the bracket refuse the text.
        if (take(']'))
            return m_p == m_end ? std::optional(segments) : std::nullopt;
        segments.reserve(16);
        // A comma commits to another segment, so a trailing one as in "[{...},]" fails at the next
        // "{\"id\":".
        do {
            StoredSegment segment;
            if (!take("{\"id\":") || !number(segment.id) || !take(",\"start\":") || !number(segment.start)
                || !take(",\"end\":") || !number(segment.end) || !take(",\"text\":") || !string(segment.text))
                return std::nullopt;
            // An empty speaker string still sets the optional, which keeps it distinct from a
            // missing key.
            if (take(",\"speaker\":")) {
                QString speaker;
                if (!string(speaker))
                    return std::nullopt;
                segment.speaker = std::move(speaker);
            }
            if (!take('}'))
                return std::nullopt;
            segments.append(std::move(segment));
        } while (take(','));
        if (!take(']') || m_p != m_end)
            return std::nullopt;
        return segments;
    }

private:
    bool take(char c)
    {
        if (m_p == m_end || *m_p != c)
            return false;
        ++m_p;
        return true;
    }

    template <size_t N> bool take(const char (&literal)[N])
    {
        // N counts the terminating zero of the literal, which is not in the input: "{\"id\":" has
        // N = 7 and compares 6 bytes. The size test comes first so that memcmp stays inside the
        // text.
        constexpr size_t length = N - 1;
        if (size_t(m_end - m_p) < length || std::memcmp(m_p, literal, length) != 0)
            return false;
        m_p += length;
        return true;
    }

    // A JSON number token: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
    const char* numberEnd(bool& whole) const
    {
        const char* p = m_p;
        const auto digits = [&] {
            const char* start = p;
            while (p != m_end && *p >= '0' && *p <= '9')
                ++p;
            return p != start;
        };
        // Stays true only without a fraction or exponent, so "3" is whole while "3.0" and "3e0"
        // are not.
        whole = true;
        if (p != m_end && *p == '-')
            ++p;
        // A leading zero ends the integer part. For "012" the token is just "0", and the caller
        // then fails on the "1" where it expects a comma.
        if (p != m_end && *p == '0')
            ++p;
        else if (!digits())
            return nullptr;
        if (p != m_end && *p == '.') {
            ++p;
            whole = false;
            if (!digits())
                return nullptr;
        }
        if (p != m_end && (*p == 'e' || *p == 'E')) {
            ++p;
            whole = false;
            if (p != m_end && (*p == '+' || *p == '-'))
                ++p;
            if (!digits())
                return nullptr;
        }
        return p;
    }

    // An integer must be written whole; a double may be any number.
    template <typename Number> bool number(Number& out)
    {
        bool whole = false;
        const char* end = numberEnd(whole);
        if (!end || (std::is_integral_v<Number> && !whole))
            return false;
        // The token is checked beforehand because from_chars also takes forms JSON forbids, such
        // as "inf". A value that does not fit, such as 9223372036854775808 for an id, gives an
        // error and goes to the general reader.
        const auto [stop, error] = std::from_chars(m_p, end, out);
        if (error != std::errc() || stop != end)
            return false;
        m_p = end;
        return true;
    }

    bool string(QString& out)
    {
        if (!take('"'))
            return false;
        const char* start = m_p;
        // The cast matters where char is signed: bytes of non-ASCII characters would be negative
        // there and be mistaken for control characters.
        while (m_p != m_end && *m_p != '"') {
            if (*m_p == '\\' || static_cast<unsigned char>(*m_p) < 0x20)
                return false;
            ++m_p;
        }
        if (m_p == m_end)
            return false;
        const QByteArrayView bytes(start, m_p - start);
        // Checked before converting, as fromUtf8 would quietly put replacement characters in place
        // of bad bytes.
        if (!isValidUTF8(bytes))
            return false;
        out = QString::fromUtf8(bytes);
        ++m_p;
        return true;
    }

    const char* m_p;
    const char* m_end;
};

} // namespace

QByteArray TranscriptionSegment::toJson() const { return encodeSegment(*this); }

TranscriptionSegment TranscriptionSegment::fromJson(const JsonReader& json)
{
    return decodeSegment<TranscriptionSegment>(json);
}

QByteArray StoredSegment::toJson() const { return encodeSegment(*this); }

StoredSegment StoredSegment::fromJson(const JsonReader& json) { return decodeSegment<StoredSegment>(json); }

QByteArray StoredSegment::encodeList(const QList<StoredSegment>& segments) { return encodeSegments(segments); }

QList<StoredSegment> StoredSegment::decodeList(const QByteArray& json)
{
    // A refusal here is not an error; whether the text is malformed is decided by the parse below,
    // which is what throws.
    if (auto segments = CompactSegmentReader(json).read())
        return std::move(*segments);
    return JsonReader::parse(json).map(&StoredSegment::fromJson);
}

QByteArray TranscriptionResult::toJson() const
{
    OrderedJsonObject json;
    json.insert(QStringLiteral("text"), text);
    // The list is already encoded, so it goes in as JSON rather than as a quoted string. An empty
    // list is written as "[]", while an absent one leaves the key out.
    if (segments)
        json.insertJson(QStringLiteral("segments"), encodeSegments(*segments));
    if (language)
        json.insert(QStringLiteral("language"), *language);
    if (duration)
        json.insert(QStringLiteral("duration"), *duration);
    if (enhancedText)
        json.insert(QStringLiteral("enhancedText"), *enhancedText);
    return json.toJson();
}

TranscriptionResult TranscriptionResult::fromJson(const JsonReader& json)
{
    TranscriptionResult result;
    result.text = json.at(QStringLiteral("text")).toString();
    // Set only when the key yields a value, so no segments and an empty list remain different
    // after a round trip.
    if (auto segments = json.optionalAt(QStringLiteral("segments")))
        result.segments = segments->map(&TranscriptionSegment::fromJson);
    result.language = json.optionalString(QStringLiteral("language"));
    result.duration = json.optionalDouble(QStringLiteral("duration"));
    result.enhancedText = json.optionalString(QStringLiteral("enhancedText"));
    return result;
}

TranscriptionResult TranscriptionResult::decode(const QByteArray& json) { return fromJson(JsonReader::parse(json)); }

} // namespace corvane
