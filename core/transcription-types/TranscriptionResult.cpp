#include "core/transcription-types/TranscriptionResult.h"

#include "core/json/OrderedJson.h"

namespace corvane {

namespace {

// Both segment records share one JSON form.
// Written straight into one buffer: segment lists are long and stored often,
// and a temporary object per member made encoding them allocation-bound.
template <typename Segment> void appendSegment(QByteArray& out, const Segment& segment)
{
    out += "{\"id\":";
    out += compactJson(QJsonValue(segment.id));
    out += ",\"start\":";
    out += compactJson(QJsonValue(segment.start));
    out += ",\"end\":";
    out += compactJson(QJsonValue(segment.end));
    out += ",\"text\":";
    out += compactJson(QJsonValue(segment.text));
    if (segment.speaker) {
        out += ",\"speaker\":";
        out += compactJson(QJsonValue(*segment.speaker));
    }
    out += '}';
}

template <typename Segment> QByteArray encodeSegment(const Segment& segment)
{
    QByteArray out;
    appendSegment(out, segment);
    return out;
}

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
    return JsonReader::parse(json).map(&StoredSegment::fromJson);
}

QByteArray TranscriptionResult::toJson() const
{
    OrderedJsonObject json;
    json.insert(QStringLiteral("text"), text);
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
    if (auto segments = json.optionalAt(QStringLiteral("segments")))
        result.segments = segments->map(&TranscriptionSegment::fromJson);
    result.language = json.optionalString(QStringLiteral("language"));
    result.duration = json.optionalDouble(QStringLiteral("duration"));
    result.enhancedText = json.optionalString(QStringLiteral("enhancedText"));
    return result;
}

TranscriptionResult TranscriptionResult::decode(const QByteArray& json) { return fromJson(JsonReader::parse(json)); }

} // namespace corvane
