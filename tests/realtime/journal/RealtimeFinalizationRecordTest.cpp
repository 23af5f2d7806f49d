/*
 * Fixes the JSON form of the finalization record against literal documents, so a change to the
 * stored format shows up here. The documents are assembled from a few text fragments that match
 * the fixture's values, then decoded, encoded and compared. Others are damaged in one place each
 * to check which kind of DecodingError results. The last test pins the text forms of keys and
 * recovery reasons.
 */
#include "realtime/journal/RealtimeFinalizationRecord.h"

#include "core/json/DecodingError.h"
#include "tests/realtime/journal/JournalFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// The same key as journalKey(): account 1, recording 2, attempt 10.
const char* const kRecordKey = R"("key":{"recording":{"accountID":"00000000-0000-4000-8000-000000000001",)"
                               R"("recordingID":"00000000-0000-4000-8000-000000000002"},)"
                               R"("attemptID":"00000000-0000-4000-8000-000000000010"})";

// Unlike journalTranscript(), the second segment has no speaker, so that decoding an absent one is
// covered.
const char* const kRecordTranscript = R"({"sessionID":"session-1","text":"hello there","segments":[)"
                                      R"({"text":"hello","startMilliseconds":0,"endMilliseconds":400,"speaker":0},)"
                                      R"({"text":"there","startMilliseconds":400,"endMilliseconds":900}],)"
                                      R"("audioDurationMilliseconds":1000,"maximumSpeakers":2})";

const char* const kRecordRetained = R"("retainedFile":{"url":"file:///tmp/recordings/meeting%20one.m4a",)"
                                    R"("byteCount":32000,"durationMilliseconds":1000,"contentSHA256":")"
                                    "abababababababababababababababababababababababababababababababab\"}";

// Puts a phase, given as JSON text, into an otherwise valid document. All three texts go into a
// single arg() call, which replaces the markers in one pass. With chained calls the "%20" in the
// retained file's URL would be taken for a marker itself.
QByteArray recordDocument(const QString& phase, bool retained = false)
{
    QString text = QStringLiteral(R"({"schemaVersion":1,%1,"phase":%2%3})")
                       .arg(QString::fromLatin1(kRecordKey), phase,
                           retained ? QStringLiteral(",") + QString::fromLatin1(kRecordRetained) : QString());
    return text.toUtf8();
}

// The associated value of a case sits under "_0", so a live decision inside a phase nests two such
// levels.
QString liveDecision() { return QStringLiteral(R"({"live":{"_0":%1}})").arg(QString::fromLatin1(kRecordTranscript)); }

// Parsed objects compare without regard to member order or spacing, which a comparison of bytes
// would not allow.
QJsonObject objectOf(const QByteArray& json) { return QJsonDocument::fromJson(json).object(); }

// Returns the error that decoding must raise. If the document decodes after all, the test is
// marked as failed and a placeholder error is returned so that the caller can go on.
DecodingError decodingErrorOf(const QByteArray& json)
{
    try {
        RealtimeFinalizationRecord::decode(json);
    } catch (const DecodingError& error) {
        return error;
    }
    ADD_FAILURE() << "decoded " << json.constData();
    return DecodingError::dataCorrupted({});
}

} // namespace

TEST(RealtimeFinalizationRecord, EachPhaseDecodesAndEncodesBackToTheSameMembers)
{
    struct Case {
        const char* name;
        QByteArray json;
        RealtimeFinalizationPhase::Case phase;
    };
    // The checks after the loop pick entries 2 and 3 by index, so new cases belong at the end.
    const Case cases[] = {
        { "pending", recordDocument(QStringLiteral(R"({"pending":{}})")), RealtimeFinalizationPhase::Case::pending },
        { "cancelled", recordDocument(QStringLiteral(R"({"cancelled":{}})"), true),
            RealtimeFinalizationPhase::Case::cancelled },
        { "decided file", recordDocument(QStringLiteral(R"({"decided":{"_0":{"file":{"_0":"captureGap"}}}})"), true),
            RealtimeFinalizationPhase::Case::decided },
        { "decided live", recordDocument(QStringLiteral(R"({"decided":{"_0":%1}})").arg(liveDecision()), true),
            RealtimeFinalizationPhase::Case::decided },
        { "acknowledged live",
            recordDocument(QStringLiteral(R"({"acknowledged":{"_0":%1}})").arg(liveDecision()), true),
            RealtimeFinalizationPhase::Case::acknowledged },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RealtimeFinalizationRecord record = RealtimeFinalizationRecord::decode(c.json);
        EXPECT_EQ(record.phase.kind, c.phase);
        EXPECT_EQ(record.key, journalKey());
        // Compares with the literal document, not only with a second decoding: a member misnamed
        // in both directions would survive the round trip but not this.
        EXPECT_EQ(objectOf(record.encoded()), objectOf(c.json)) << record.encoded().constData();
        EXPECT_EQ(RealtimeFinalizationRecord::decode(record.encoded()), record);
    }

    const auto decided = RealtimeFinalizationRecord::decode(cases[3].json);
    ASSERT_TRUE(decided.phase.decision && decided.phase.decision->transcript());
    const RealtimeCompletedTranscript& transcript = *decided.phase.decision->transcript();
    // Speaker 0 and no speaker are different values and must stay apart.
    EXPECT_EQ(transcript.segments.at(0).speaker, std::optional<qint64>(0));
    EXPECT_EQ(transcript.segments.at(1).speaker, std::nullopt);
    ASSERT_TRUE(decided.retainedFile);
    // The document has "meeting%20one"; the local path has the space again.
    EXPECT_EQ(decided.retainedFile->url.toLocalFile(), QStringLiteral("/tmp/recordings/meeting one.m4a"));
    const auto file = RealtimeFinalizationRecord::decode(cases[2].json);
    EXPECT_EQ(file.phase.decision->reason(), RealtimeFileRecoveryReason::captureGap);
}

TEST(RealtimeFinalizationRecord, AbsentOptionalsAreOmittedAndUnknownMembersIgnored)
{
    RealtimeRetainedFile retained = journalRetainedFile();
    // Without a digest the member has to disappear from the object.
    retained.contentSHA256.reset();
    const RealtimeFinalizationRecord withFile(journalKey(),
        RealtimeFinalizationPhase::decided(RealtimeFinalizationDecision::live(journalTranscript())), retained);
    const QJsonObject encoded = objectOf(withFile.encoded());
    EXPECT_FALSE(encoded.value(QStringLiteral("retainedFile")).toObject().contains(QStringLiteral("contentSHA256")));
    // Walks down to phase.decided._0.live._0.segments[0]. Qt returns empty values for missing
    // members, so a wrong path ends in an empty object and fails the check below instead of
    // crashing.
    const QJsonObject firstSegment = encoded.value(QStringLiteral("phase"))
                                         .toObject()
                                         .value(QStringLiteral("decided"))
                                         .toObject()
                                         .value(QStringLiteral("_0"))
                                         .toObject()
                                         .value(QStringLiteral("live"))
                                         .toObject()
                                         .value(QStringLiteral("_0"))
                                         .toObject()
                                         .value(QStringLiteral("segments"))
                                         .toArray()
                                         .at(0)
                                         .toObject();
    // The first segment's speaker is 0, which must be written and not be mistaken for an absent
    // one.
    EXPECT_TRUE(firstSegment.contains(QStringLiteral("speaker")));
    RealtimeCompletedTranscript noSpeaker = journalTranscript();
    for (auto& segment : noSpeaker.segments)
        segment.speaker.reset();
    const RealtimeFinalizationRecord withoutSpeaker(
        journalKey(), RealtimeFinalizationPhase::decided(RealtimeFinalizationDecision::live(noSpeaker)), retained);
    // The quotes are part of the search text, so "maximumSpeakers" does not match.
    EXPECT_FALSE(withoutSpeaker.encoded().contains("\"speaker\""));

    const RealtimeFinalizationRecord pending(journalKey(), RealtimeFinalizationPhase::pending());
    const QByteArray bytes = pending.encoded();
    EXPECT_FALSE(bytes.contains("retainedFile"));
    EXPECT_TRUE(bytes.contains("\"00000000-0000-4000-8000-000000000010\""));
    EXPECT_EQ(RealtimeFinalizationRecord::decode(bytes), pending);

    // Other writers may add members; reading keeps what it knows.
    const QByteArray extra = recordDocument(QStringLiteral(R"({"pending":{},"note":1})"))
                                 .replace("\"schemaVersion\"", "\"comment\":\"x\",\"schemaVersion\"");
    // One unknown member is at the top and the other, "note", sits beside "pending" in the phase
    // object. The second shows that only known case names count towards the limit of one.
    EXPECT_EQ(RealtimeFinalizationRecord::decode(extra), pending);
}

// The rule holds at two levels, for the phase and for the decision within it. Two known cases, an
// unknown one and an empty object all give the same error.
TEST(RealtimeFinalizationRecord, PhaseAndDecisionObjectsHoldExactlyOneKnownCase)
{
    const QString oneCase = QStringLiteral("Invalid number of keys found, expected one.");
    // The first three break the phase, the last two the decision. In the fourth the live payload
    // is empty as well, but the error must still be about the number of cases.
    const QString documents[] = {
        QStringLiteral(R"({"pending":{},"cancelled":{}})"),
        QStringLiteral(R"({"finished":{}})"),
        QStringLiteral(R"({})"),
        QStringLiteral(R"({"decided":{"_0":{"file":{"_0":"captureGap"},"live":{"_0":{}}}}})"),
        QStringLiteral(R"({"decided":{"_0":{"later":{"_0":"captureGap"}}}})"),
    };
    for (const auto& phase : documents) {
        SCOPED_TRACE(phase.toStdString());
        const DecodingError error = decodingErrorOf(recordDocument(phase));
        EXPECT_EQ(error.kind(), DecodingError::Kind::typeMismatch);
        // The wording is compared too, so rephrasing the message breaks this test.
        EXPECT_EQ(error.detail(), oneCase);
    }
}

TEST(RealtimeFinalizationRecord, MalformedDocumentsFailToDecode)
{
    struct Case {
        const char* name;
        QByteArray json;
        DecodingError::Kind kind;
    };
    // Most entries start from a valid document and damage it with replace(). Should the text
    // searched for no longer occur, the document stays valid and decodingErrorOf() reports that it
    // decoded. The kinds follow a pattern: a missing member is keyNotFound, a value of the wrong
    // JSON type is typeMismatch, and a value of the right type with unusable content, such as 1.5
    // for an integer or "CaptureGap" for a reason, is dataCorrupted.
    const Case cases[] = {
        { "unknown reason", recordDocument(QStringLiteral(R"({"decided":{"_0":{"file":{"_0":"CaptureGap"}}}})")),
            DecodingError::Kind::dataCorrupted },
        { "payload without _0", recordDocument(QStringLiteral(R"({"decided":{"file":{"_0":"captureGap"}}})")),
            DecodingError::Kind::keyNotFound },
        { "no phase", recordDocument(QStringLiteral("{}")).replace(",\"phase\":{}", ""),
            DecodingError::Kind::keyNotFound },
        { "pending not an object", recordDocument(QStringLiteral(R"({"pending":true})")),
            DecodingError::Kind::typeMismatch },
        { "fractional version",
            recordDocument(QStringLiteral(R"({"pending":{}})")).replace("\"schemaVersion\":1", "\"schemaVersion\":1.5"),
            DecodingError::Kind::dataCorrupted },
        { "attempt not a UUID",
            recordDocument(QStringLiteral(R"({"pending":{}})")).replace("000000000010", "00000000001"),
            DecodingError::Kind::dataCorrupted },
        { "not JSON", QByteArray("{\"schemaVersion\":"), DecodingError::Kind::dataCorrupted },
        { "fractional segment start",
            recordDocument(QStringLiteral(R"({"decided":{"_0":%1}})").arg(liveDecision()))
                .replace("\"startMilliseconds\":400", "\"startMilliseconds\":400.5"),
            DecodingError::Kind::dataCorrupted },
        { "segment without text",
            recordDocument(QStringLiteral(R"({"decided":{"_0":%1}})").arg(liveDecision()))
                .replace("\"text\":\"there\",", ""),
            DecodingError::Kind::keyNotFound },
        { "speaker as text",
            recordDocument(QStringLiteral(R"({"decided":{"_0":%1}})").arg(liveDecision()))
                .replace("\"speaker\":0", "\"speaker\":\"0\""),
            DecodingError::Kind::typeMismatch },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodingErrorOf(c.json).kind(), c.kind);
    }
}

TEST(RealtimeFinalizationRecord, ValuesNameAndCompareAsShared)
{
    EXPECT_EQ(journalKey().identifier(),
        QStringLiteral("realtime/00000000-0000-4000-8000-000000000001/00000000-0000-4000-8000-000000000002/"
                       "00000000-0000-4000-8000-000000000010"));
    // The fixture's identifiers contain digits only and cannot show letter case. This one is given
    // in lower case and must appear in upper case.
    const QUuid lower = QUuid(QStringLiteral("abcdef01-2345-4678-9abc-def012345678"));
    EXPECT_EQ(RealtimeAttemptKey({ { lower, lower }, lower }).identifier(),
        QStringLiteral("realtime/ABCDEF01-2345-4678-9ABC-DEF012345678/ABCDEF01-2345-4678-9ABC-DEF012345678/"
                       "ABCDEF01-2345-4678-9ABC-DEF012345678"));

    // These spellings appear in stored records, so renaming a reason would make existing files
    // unreadable.
    const char* texts[] = { "streamIncomplete", "captureGap", "writerLoss", "queueOverflow", "unresolvedTimeline",
        "unsentAudio", "durationMismatch", "invalidTranscript", "interruptedBeforeDecision" };
    for (const char* text : texts) {
        const auto reason = fromRaw<RealtimeFileRecoveryReason>(QString::fromLatin1(text));
        ASSERT_TRUE(reason) << text;
        EXPECT_EQ(toRaw(*reason), QString::fromLatin1(text));
    }
    // Makes the list above complete: a tenth reason fails here until its text is added.
    EXPECT_EQ(allCases<RealtimeFileRecoveryReason>().size(), 9u);
    // Matching is exact; neither letter case nor a trailing space is forgiven.
    EXPECT_FALSE(fromRaw<RealtimeFileRecoveryReason>(u"CaptureGap"));
    EXPECT_FALSE(fromRaw<RealtimeFileRecoveryReason>(u"captureGap "));

    RealtimeRetainedFile a = journalRetainedFile();
    RealtimeRetainedFile b = a;
    b.contentSHA256.reset();
    // A present and an absent digest are unequal, although everything else matches.
    EXPECT_NE(a, b);
    a.contentSHA256.reset();
    EXPECT_EQ(a, b);
}
