#include "core/transcription-types/TranscriptionResult.h"

#include "core/json/OrderedJson.h"

namespace corvane {

namespace {

// Both segment records share one JSON form.
template <typename Segment> QByteArray encodeSegment(const Segment& segment)
{
    OrderedJsonObject json;
    json.insert(QStringLiteral("id"), segment.id)
        .insert(QStringLiteral("start"), segment.start)
        .insert(QStringLiteral("end"), segment.end)
        .insert(QStringLiteral("text"), segment.text);
    if (segment.speaker)
        json.insert(QStringLiteral("speaker"), *segment.speaker);
    return json.toJson();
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
    QList<QByteArray> items;
    items.reserve(segments.size());
    for (const auto& segment : segments)
        items.append(encodeSegment(segment));
    return compactJsonArray(items);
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
