/*
 * Converts a finalization record to compact JSON and back. `encoded` assembles the tree from small
 * encoding helpers; `decode` parses the bytes and walks down through `JsonReader`, whose coding
 * path tells a thrown `DecodingError` where the fault lies. Phases and decisions are stored as an
 * object whose member name is the case, with an attached value under `_0`, so the encoding and
 * decoding helpers must change together. Segment lists take a faster route that falls back to the
 * reader when an element doesn't fit.
 */
#include "realtime/journal/RealtimeFinalizationRecord.h"

#include "core/json/JsonReader.h"
#include "core/util/UuidString.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace corvane {

namespace {

const QString kRecordPayloadMember = QStringLiteral("_0");

// Swift-style enumerations with payloads: exactly one known case member.
const char* const kRecordOneCaseDetail = "Invalid number of keys found, expected one.";

// Wraps the value attached to a case. Nesting follows from it: a decided phase that chose the file
// reads {"decided":{"_0":{"file":{"_0":"<reason>"}}}}.
QJsonObject recordPayload(const QJsonValue& value) { return QJsonObject { { kRecordPayloadMember, value } }; }

QJsonObject recordEncodeSegment(const RealtimeTranscriptSegment& segment)
{
    QJsonObject object {
        { QStringLiteral("text"), segment.text },
        { QStringLiteral("startMilliseconds"), segment.startMilliseconds },
        { QStringLiteral("endMilliseconds"), segment.endMilliseconds },
    };
    // Left out when unknown, not written as null; `recordFastSegment` takes either form as no
    // speaker.
    if (segment.speaker)
        object.insert(QStringLiteral("speaker"), *segment.speaker);
    return object;
}

QJsonObject recordEncodeTranscript(const RealtimeCompletedTranscript& transcript)
{
    QJsonArray segments;
    for (const auto& segment : transcript.segments)
        segments.append(recordEncodeSegment(segment));
    return QJsonObject {
        { QStringLiteral("sessionID"), transcript.sessionID },
        { QStringLiteral("text"), transcript.text },
        { QStringLiteral("segments"), segments },
        { QStringLiteral("audioDurationMilliseconds"), transcript.audioDurationMilliseconds },
        { QStringLiteral("maximumSpeakers"), transcript.maximumSpeakers },
    };
}

QJsonObject recordEncodeDecision(const RealtimeFinalizationDecision& decision)
{
    // A null `transcript()` marks a file decision, and `reason()` must then be set because it is
    // dereferenced untested.
    if (const auto* transcript = decision.transcript())
        return { { QStringLiteral("live"), recordPayload(recordEncodeTranscript(*transcript)) } };
    return { { QStringLiteral("file"), recordPayload(toRaw(*decision.reason())) } };
}

// A decided or acknowledged phase must carry a decision, since it is dereferenced here. Pending
// and cancelled still write an empty object, because `recordDecodePhase` insists on one.
QJsonObject recordEncodePhase(const RealtimeFinalizationPhase& phase)
{
    using Case = RealtimeFinalizationPhase::Case;
    switch (phase.kind) {
    case Case::pending:
        return { { QStringLiteral("pending"), QJsonObject {} } };
    case Case::cancelled:
        return { { QStringLiteral("cancelled"), QJsonObject {} } };
    case Case::decided:
        return { { QStringLiteral("decided"), recordPayload(recordEncodeDecision(*phase.decision)) } };
    case Case::acknowledged:
        return { { QStringLiteral("acknowledged"), recordPayload(recordEncodeDecision(*phase.decision)) } };
    }
    return {};
}

QUuid recordDecodeUuid(const JsonReader& reader)
{
    const QString text = reader.toString();
    // `fromString` gives a null id both for unreadable text and for the null UUID spelled out, so
    // the text itself is compared to refuse the first and accept the second.
    const QUuid id = QUuid::fromString(text);
    // Only the 36-character hyphenated form; QUuid would take braces too.
    if (text.size() != 36 || (id.isNull() && text != QStringLiteral("00000000-0000-0000-0000-000000000000")))
        throw DecodingError::dataCorrupted(
            reader.codingPath(), QStringLiteral("Attempted to decode UUID from invalid UUID string."));
    return id;
}

// The single recognised case member of a phase or decision object.
JsonReader recordDecodeCase(const JsonReader& reader, std::initializer_list<const char*> cases, QString* name)
{
    // Tested first because `toObject` on another kind of value gives an empty object, and the
    // fault would be reported as a wrong key count instead of a wrong type.
    if (!reader.value().isObject())
        throw DecodingError::typeMismatch(QStringLiteral("Object"), reader.codingPath());
    std::optional<JsonReader> found;
    int count = 0;
    for (const char* c : cases) {
        const QString key = QString::fromLatin1(c);
        // Members outside `cases` aren't counted: {"pending":{},"note":1} is taken as pending,
        // while {"pending":{},"decided":{}} counts 2 and {} counts 0, and both throw. `name` has
        // meaning only when the function returns.
        if (reader.value().toObject().contains(key)) {
            ++count;
            found = reader.at(key);
            *name = key;
        }
    }
    if (count != 1)
        throw DecodingError::typeMismatch(
            QStringLiteral("Object"), reader.codingPath(), QString::fromLatin1(kRecordOneCaseDetail));
    return *found;
}

RealtimeTranscriptSegment recordDecodeSegment(const JsonReader& r)
{
    RealtimeTranscriptSegment segment;
    segment.text = r.at(QStringLiteral("text")).toString();
    segment.startMilliseconds = r.at(QStringLiteral("startMilliseconds")).toInt64();
    segment.endMilliseconds = r.at(QStringLiteral("endMilliseconds")).toInt64();
    segment.speaker = r.optionalInt64(QStringLiteral("speaker"));
    return segment;
}

// Accepts only whole numbers that fit a qint64. `toInteger` returns its default for other numbers,
// so two different defaults expose the failure: 1.5 gives 0 and then 1, while a stored 0 gives 0
// both times.
bool recordFastInt64(const QJsonValue& value, qint64* out)
{
    if (!value.isDouble())
        return false;
    const qint64 a = value.toInteger(0);
    if (a != value.toInteger(1))
        return false;
    *out = a;
    return true;
}

// Segments are nearly all of a large record: a well-formed one is read
// straight from its object; anything else goes through the reader, which
// names the fault and where it is.
bool recordFastSegment(const QJsonValue& value, RealtimeTranscriptSegment* segment)
{
    if (!value.isObject())
        return false;
    const QJsonObject object = value.toObject();
    const QJsonValue text = object.value(QLatin1StringView("text"));
    if (!text.isString())
        return false;
    // Writes straight into `segment`, so a later refusal can leave it half filled;
    // `recordDecodeSegments` then discards it.
    if (!recordFastInt64(object.value(QLatin1StringView("startMilliseconds")), &segment->startMilliseconds)
        || !recordFastInt64(object.value(QLatin1StringView("endMilliseconds")), &segment->endMilliseconds))
        return false;
    const QJsonValue speaker = object.value(QLatin1StringView("speaker"));
    // A missing and a null speaker both mean none. A value such as "1" or 1.5 sends the segment to
    // the reader.
    if (speaker.isUndefined() || speaker.isNull()) {
        segment->speaker.reset();
    } else {
        qint64 index = 0;
        if (!recordFastInt64(speaker, &index))
            return false;
        segment->speaker = index;
    }
    segment->text = text.toString();
    return true;
}

QList<RealtimeTranscriptSegment> recordDecodeSegments(const JsonReader& r)
{
    // `toArray` on a non-array would give an empty list and pass for a transcript without
    // segments, so such a value is left to the reader.
    if (!r.value().isArray())
        return r.map(recordDecodeSegment);
    const QJsonArray array = r.value().toArray();
    QList<RealtimeTranscriptSegment> segments;
    segments.reserve(array.size());
    for (const QJsonValue& value : array) {
        RealtimeTranscriptSegment segment;
        // One unfit element makes the reader decode the array again from the start: if the third
        // of five fails, the two already read are dropped with the local list.
        if (!recordFastSegment(value, &segment))
            return r.map(recordDecodeSegment);
        segments.append(std::move(segment));
    }
    return segments;
}

RealtimeCompletedTranscript recordDecodeTranscript(const JsonReader& r)
{
    RealtimeCompletedTranscript transcript;
    transcript.sessionID = r.at(QStringLiteral("sessionID")).toString();
    transcript.text = r.at(QStringLiteral("text")).toString();
    transcript.segments = recordDecodeSegments(r.at(QStringLiteral("segments")));
    transcript.audioDurationMilliseconds = r.at(QStringLiteral("audioDurationMilliseconds")).toInt64();
    transcript.maximumSpeakers = r.at(QStringLiteral("maximumSpeakers")).toInt64();
    return transcript;
}

RealtimeFinalizationDecision recordDecodeDecision(const JsonReader& r)
{
    QString name;
    const JsonReader payload = recordDecodeCase(r, { "live", "file" }, &name);
    const JsonReader value = payload.at(kRecordPayloadMember);
    if (name == QStringLiteral("live"))
        return RealtimeFinalizationDecision::live(recordDecodeTranscript(value));
    return RealtimeFinalizationDecision::file(value.toRawEnum<RealtimeFileRecoveryReason>());
}

RealtimeFinalizationPhase recordDecodePhase(const JsonReader& r)
{
    QString name;
    const JsonReader payload = recordDecodeCase(r, { "pending", "decided", "acknowledged", "cancelled" }, &name);
    // Covers the cases without a value too: {"pending":3} is refused, though the members inside a
    // pending object are not looked at.
    if (!payload.value().isObject())
        throw DecodingError::typeMismatch(QStringLiteral("Object"), payload.codingPath());
    if (name == QStringLiteral("pending"))
        return RealtimeFinalizationPhase::pending();
    if (name == QStringLiteral("cancelled"))
        return RealtimeFinalizationPhase::cancelled();
    // Both remaining cases carry a decision, so it is decoded once before the name chooses between
    // them.
    RealtimeFinalizationDecision decision = recordDecodeDecision(payload.at(kRecordPayloadMember));
    if (name == QStringLiteral("decided"))
        return RealtimeFinalizationPhase::decided(std::move(decision));
    return RealtimeFinalizationPhase::acknowledged(std::move(decision));
}

RealtimeRetainedFile recordDecodeRetainedFile(const JsonReader& r)
{
    RealtimeRetainedFile file;
    const JsonReader urlReader = r.at(QStringLiteral("url"));
    // Strict parsing refuses characters that need percent-encoding. `encoded` writes the fully
    // encoded form, so a space goes out as %20 and is accepted on the way back.
    file.url = QUrl(urlReader.toString(), QUrl::StrictMode);
    if (!file.url.isValid() || file.url.isEmpty())
        throw DecodingError::dataCorrupted(urlReader.codingPath(), QStringLiteral("Invalid URL string."));
    // The numbers are taken as stored; their minimum of 1 is applied by the coordinator's `decide`
    // before it writes them.
    file.byteCount = r.at(QStringLiteral("byteCount")).toInt64();
    file.durationMilliseconds = r.at(QStringLiteral("durationMilliseconds")).toInt64();
    file.contentSHA256 = r.optionalString(QStringLiteral("contentSHA256"));
    return file;
}

} // namespace

// Joins the three ids from widest to narrowest, so two attempts at one recording differ only in
// the last part.
QString RealtimeAttemptKey::identifier() const
{
    return QStringLiteral("realtime/%1/%2/%3")
        .arg(uuidString(recording.accountID), uuidString(recording.recordingID), uuidString(attemptID));
}

QByteArray RealtimeFinalizationRecord::encoded() const
{
    QJsonObject object {
        { QStringLiteral("schemaVersion"), schemaVersion },
        { QStringLiteral("key"),
            QJsonObject {
                { QStringLiteral("recording"),
                    QJsonObject {
                        { QStringLiteral("accountID"), uuidString(key.recording.accountID) },
                        { QStringLiteral("recordingID"), uuidString(key.recording.recordingID) },
                    } },
                { QStringLiteral("attemptID"), uuidString(key.attemptID) },
            } },
        { QStringLiteral("phase"), recordEncodePhase(phase) },
    };
    // Optional parts are written only when set; a newly registered attempt therefore has no
    // `retainedFile` member, which `decode` accepts.
    if (retainedFile) {
        QJsonObject file {
            { QStringLiteral("url"), retainedFile->url.toString(QUrl::FullyEncoded) },
            { QStringLiteral("byteCount"), retainedFile->byteCount },
            { QStringLiteral("durationMilliseconds"), retainedFile->durationMilliseconds },
        };
        if (retainedFile->contentSHA256)
            file.insert(QStringLiteral("contentSHA256"), *retainedFile->contentSHA256);
        object.insert(QStringLiteral("retainedFile"), file);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

RealtimeFinalizationRecord RealtimeFinalizationRecord::decode(const QByteArray& json)
{
    const JsonReader r = JsonReader::parse(json);
    // The empty coding path stands for the document root.
    if (!r.value().isObject())
        throw DecodingError::typeMismatch(QStringLiteral("Object"), {});
    RealtimeFinalizationRecord record;
    record.schemaVersion = r.at(QStringLiteral("schemaVersion")).toInt64();
    // Members are read in this order and the first fault throws, so the caller gets a whole record
    // or none, and the order decides which of several faults is reported.
    const JsonReader key = r.at(QStringLiteral("key"));
    const JsonReader recording = key.at(QStringLiteral("recording"));
    record.key.recording.accountID = recordDecodeUuid(recording.at(QStringLiteral("accountID")));
    record.key.recording.recordingID = recordDecodeUuid(recording.at(QStringLiteral("recordingID")));
    record.key.attemptID = recordDecodeUuid(key.at(QStringLiteral("attemptID")));
    record.phase = recordDecodePhase(r.at(QStringLiteral("phase")));
    if (auto file = r.optionalAt(QStringLiteral("retainedFile")))
        record.retainedFile = recordDecodeRetainedFile(*file);
    return record;
}

} // namespace corvane
