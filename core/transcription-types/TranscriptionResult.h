#pragma once

#include "core/json/JsonReader.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace corvane {

// One timed piece of a transcription result. JSON keys "id", "start", "end",
// "text" and "speaker", written in that order; "speaker" only when present.
struct TranscriptionSegment {
    qint64 id = 0;
    double start = 0; // seconds from the start of the audio
    double end = 0;
    QString text;
    std::optional<QString> speaker;

    friend bool operator==(const TranscriptionSegment&, const TranscriptionSegment&) = default;

    QByteArray toJson() const;
    // Throws DecodingError.
    static TranscriptionSegment fromJson(const JsonReader& json);
};

// The same piece as kept in a stored transcription's segment data (a JSON
// array of these); identified by `id` within its list.
struct StoredSegment {
    qint64 id = 0;
    double start = 0;
    double end = 0;
    QString text;
    std::optional<QString> speaker;

    friend bool operator==(const StoredSegment&, const StoredSegment&) = default;

    QByteArray toJson() const;
    // Throws DecodingError.
    static StoredSegment fromJson(const JsonReader& json);

    // The stored form of a list: a compact JSON array.
    static QByteArray encodeList(const QList<StoredSegment>& segments);
    // Throws DecodingError; callers that store segments treat that as none.
    static QList<StoredSegment> decodeList(const QByteArray& json);
};

// The outcome of one transcription. JSON keys equal the field names; absent
// optionals are left out.
struct TranscriptionResult {
    QString text;
    std::optional<QList<TranscriptionSegment>> segments;
    std::optional<QString> language; // as reported by the recogniser
    std::optional<double> duration; // seconds of audio
    std::optional<QString> enhancedText; // the server's cleaned-up text

    friend bool operator==(const TranscriptionResult&, const TranscriptionResult&) = default;

    QByteArray toJson() const;
    // Throws DecodingError.
    static TranscriptionResult fromJson(const JsonReader& json);
    static TranscriptionResult decode(const QByteArray& json);
};

} // namespace corvane
