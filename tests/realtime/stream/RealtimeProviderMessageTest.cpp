/*
 * Feeds hand-written JSON texts to `RealtimeProviderMessage::decode` and checks either the decoded
 * members or the type of exception thrown. A decoded message offers one accessor per message type,
 * and the tests check that pointer for null before reading through it. Rejection is tested by
 * reducing each decode to an `Outcome`, so a table of texts can be compared in one loop. The two
 * outgoing control texts are compared byte for byte.
 */
#include "realtime/stream/RealtimeProviderMessage.h"

#include "core/json/DecodingError.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

enum class Outcome { decoded, invalidMessage, decodingError };

// The decoded value is dropped, since only the way `decode` ends matters here. An exception of
// neither listed type leaves this function and fails the calling test instead of being counted as
// a rejection.
Outcome outcomeOf(const QString& text)
{
    try {
        RealtimeProviderMessage::decode(text);
        return Outcome::decoded;
    } catch (const RealtimeStreamFailureError&) {
        return Outcome::invalidMessage;
    } catch (const DecodingError&) {
        return Outcome::decodingError;
    }
}

// A transcript message padded with spaces to exactly `bytes` UTF-8 bytes.
QString transcriptOfSize(qsizetype bytes)
{
    // The "é" is one QChar but two bytes in UTF-8, so this text has 43 characters and 44 bytes.
    // That gap lets the size tests tell a limit on bytes from a limit on characters: at 1,048,577
    // bytes the string has just 1,048,576 characters.
    const QString head = QStringLiteral(R"({"type":"transcript","text":"é","words":[]})");
    const qsizetype headBytes = head.toUtf8().size();
    // The spaces go between the array and the closing brace, where JSON permits whitespace, so the
    // decoded members do not depend on the size. For 1,048,576 bytes that is 1,048,532 spaces.
    // `bytes` must be at least 44.
    return head.left(head.size() - 1) + QString(bytes - headBytes, QLatin1Char(' ')) + QStringLiteral("}");
}

} // namespace

TEST(RealtimeProviderMessage, ControlMessagesAreExactTexts)
{
    EXPECT_EQ(realtimeControlText(RealtimeStreamControl::keepalive), QByteArray(R"({"type":"keepalive"})"));
    EXPECT_EQ(realtimeControlText(RealtimeStreamControl::end), QByteArray(R"({"type":"input_audio.end"})"));
}

TEST(RealtimeProviderMessage, EachServerMessageDecodesWithItsMembers)
{
    // The unlisted member "extra" must not make decoding fail. The upper-case client id is
    // expected back letter for letter, so at this stage it is still plain text.
    const RealtimeProviderMessage created = RealtimeProviderMessage::decode(
        QStringLiteral(R"({"type":"session.created","session_id":"s-1","delay_ms":960,"extra":[1,2],)"
                       R"("audio":{"encoding":"pcm_s16le","sample_rate":16000,"channels":1,"multichannel":false},)"
                       R"("diarization":{"max_speakers":4},"client_id":"7F0C2B1A-9D7E-4C55-8A11-0123456789AB"})"));
    ASSERT_NE(created.created(), nullptr);
    EXPECT_EQ(created.created()->session_id, QStringLiteral("s-1"));
    EXPECT_EQ(created.created()->delay_ms, 960);
    EXPECT_EQ(created.created()->audio.sample_rate, 16000);
    EXPECT_EQ(created.created()->diarization->max_speakers, 4);
    EXPECT_EQ(created.created()->client_id, QStringLiteral("7F0C2B1A-9D7E-4C55-8A11-0123456789AB"));

    const RealtimeProviderMessage transcript = RealtimeProviderMessage::decode(QStringLiteral(
        R"({"type":"transcript","text":"Hi there","channel":null,)"
        R"("words":[{"text":"Hi","start":0,"end":300,"speaker":1},{"text":"there","start":320,"end":700}]})"));
    ASSERT_NE(transcript.transcript(), nullptr);
    // The explicit null for the channel and the absent speaker of the second word both come out as
    // `std::nullopt`.
    const RealtimeTranscriptEvent expected { QStringLiteral("Hi there"),
        { { QStringLiteral("Hi"), 0, 300, 1 }, { QStringLiteral("there"), 320, 700, std::nullopt } }, std::nullopt };
    EXPECT_EQ(*transcript.transcript(), expected);

    const RealtimeProviderMessage ended = RealtimeProviderMessage::decode(QStringLiteral(
        R"({"type":"session.ended","audio_duration_ms":1000,"channels_transcribed":1,"text":"Hi there"})"));
    ASSERT_NE(ended.ended(), nullptr);
    EXPECT_EQ(ended.ended()->audio_duration_ms, 1000);
    // The message above carries no "billed_ms", which must stay distinguishable from a billed
    // amount of zero.
    EXPECT_EQ(ended.ended()->billed_ms, std::nullopt);
}

TEST(RealtimeProviderMessage, ErrorsKeepKnownCodesAndOnlyFailureStatuses)
{
    struct Case {
        const char* json;
        RealtimeProviderErrorCode code;
        std::optional<qint64> status;
    };
    // A status is kept from 400 to 599 inclusive, and the rows sit on both sides of each edge.
    // Outside that range the error still decodes, just without a status. The wire word "internal"
    // maps to `internal_error`, while the enumerator's own spelling is not a wire word and gives
    // `unknown`.
    const Case cases[] = {
        { R"({"type":"error","code":"session_full","statusCode":302})", RealtimeProviderErrorCode::session_full, {} },
        { R"({"type":"error","code":"session_full","statusCode":399})", RealtimeProviderErrorCode::session_full, {} },
        { R"({"type":"error","code":"session_full","statusCode":400})", RealtimeProviderErrorCode::session_full, 400 },
        { R"({"type":"error","code":"session_full","statusCode":599})", RealtimeProviderErrorCode::session_full, 599 },
        { R"({"type":"error","code":"session_full","statusCode":600})", RealtimeProviderErrorCode::session_full, {} },
        { R"({"type":"error","code":"internal"})", RealtimeProviderErrorCode::internal_error, {} },
        { R"({"type":"error","code":"internal_error"})", RealtimeProviderErrorCode::unknown, {} },
        { R"({"type":"error","code":"brand_new"})", RealtimeProviderErrorCode::unknown, {} },
        { R"({"type":"error","code":"idle_timeout","statusCode":null})", RealtimeProviderErrorCode::idle_timeout, {} },
    };
    for (const Case& c : cases) {
        const RealtimeProviderMessage message = RealtimeProviderMessage::decode(QString::fromUtf8(c.json));
        ASSERT_NE(message.error(), nullptr) << c.json;
        EXPECT_EQ(message.error()->code, c.code) << c.json;
        EXPECT_EQ(message.error()->httpStatus, c.status) << c.json;
    }
}

TEST(RealtimeProviderMessage, UnknownTypesOverlongTextsAndBadPayloadsAreRejected)
{
    struct Case {
        const char* name;
        QString text;
        Outcome outcome;
    };
    // A readable type that is not recognised, or a text that is too long, gives `invalidMessage`;
    // a missing or wrongly typed member gives `decodingError`. Type names are case-sensitive. The
    // "largest start" row is 2^63 - 1, the top of a signed 64-bit integer, and one more is
    // refused. That row also has its end before its start and still decodes, so the order of word
    // times is not checked at this level.
    const Case cases[] = {
        { "capitalised type", QStringLiteral(R"({"type":"Transcript","text":"","words":[]})"),
            Outcome::invalidMessage },
        { "unknown type", QStringLiteral(R"({"type":"session.updated"})"), Outcome::invalidMessage },
        { "no type", QStringLiteral(R"({"text":""})"), Outcome::decodingError },
        { "numeric type", QStringLiteral(R"({"type":3})"), Outcome::decodingError },
        { "not JSON", QStringLiteral("hello"), Outcome::decodingError },
        { "array", QStringLiteral("[]"), Outcome::decodingError },
        { "missing words", QStringLiteral(R"({"type":"transcript","text":"a"})"), Outcome::decodingError },
        { "null text", QStringLiteral(R"({"type":"transcript","text":null,"words":[]})"), Outcome::decodingError },
        { "fractional start",
            QStringLiteral(R"({"type":"transcript","text":"a","words":[{"text":"a","start":1.5,"end":2}]})"),
            Outcome::decodingError },
        { "start past 64 bits",
            QStringLiteral(
                R"({"type":"transcript","text":"a","words":[{"text":"a","start":9223372036854775808,"end":2}]})"),
            Outcome::decodingError },
        { "largest start",
            QStringLiteral(
                R"({"type":"transcript","text":"a","words":[{"text":"a","start":9223372036854775807,"end":2}]})"),
            Outcome::decoded },
        { "string duration",
            QStringLiteral(R"({"type":"session.ended","audio_duration_ms":"1","channels_transcribed":1,"text":""})"),
            Outcome::decodingError },
        { "exactly 1,048,576 bytes", transcriptOfSize(1048576), Outcome::decoded },
        { "one byte more", transcriptOfSize(1048577), Outcome::invalidMessage },
    };
    for (const Case& c : cases)
        EXPECT_EQ(outcomeOf(c.text), c.outcome) << c.name;
}
