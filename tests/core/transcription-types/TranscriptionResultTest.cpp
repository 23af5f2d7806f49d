/*
 * Pins down the JSON form of stored segments and whole results, in both directions. Encoding is
 * compared byte for byte, so key order and number spelling are part of the contract, while
 * decoding accepts other spellings of the same data. Bad input must end in a `DecodingError` whose
 * description names the kind of failure and the path to it.
 */
#include "core/transcription-types/TranscriptionResult.h"

#include <gtest/gtest.h>

using namespace corvane;

TEST(StoredSegment, WritesKeysInOrderAndSpeakerOnlyWhenPresent)
{
    const QList<StoredSegment> segments {
        { 1, 0.5, 2.25, "Hello \"there\"", std::nullopt },
        { 2, 2.25, 4, "Привет", "Speaker 2" },
    };
    // The second segment ends at the double 4, which must be written as `4` and not `4.0`. The
    // first has no speaker, so its key is left out, not written as null.
    const QByteArray json = StoredSegment::encodeList(segments);
    EXPECT_EQ(json,
        QByteArray(R"([{"id":1,"start":0.5,"end":2.25,"text":"Hello \"there\""},)"
                   R"({"id":2,"start":2.25,"end":4,"text":"Привет","speaker":"Speaker 2"}])"));
    EXPECT_EQ(StoredSegment::decodeList(json), segments);
}

TEST(StoredSegment, ReadingIsLenientOnlyWhereAllowed)
{
    // Null or missing speaker, and unknown keys, are fine.
    const auto read = StoredSegment::decodeList(
        R"([{"id":3,"start":1,"end":2,"text":"a","speaker":null,"extra":true},{"id":4.0,"start":0,"end":1,"text":""}])");
    // Stops the test before the indexing below if the list is short. The second id was written as
    // `4.0`, which is accepted because it has no fractional part; 1.5 is refused further down.
    ASSERT_EQ(read.size(), 2);
    EXPECT_FALSE(read[0].speaker);
    EXPECT_EQ(read[1].id, 4);

    struct Case {
        const char* json;
        const char* description;
    };
    // Indexes in the path start at 0. A missing key is reported at the object that lacks it (`1`),
    // whereas a wrong value is reported at its own key (`0.id`). Null in a required field differs
    // from a wrong type.
    const Case failures[] = {
        { R"([{"id":1,"start":0,"end":1,"text":"a"},{"id":2,"start":0,"text":"b"}])", "missing_key 'end' at 1" },
        { R"([{"id":1.5,"start":0,"end":1,"text":"a"}])", "data_corrupted at 0.id" },
        { R"([{"id":1,"start":"0","end":1,"text":"a"}])", "type_mismatch Double at 0.start" },
        { R"([{"id":1,"start":0,"end":1,"text":null}])", "value_not_found String at 0.text" },
        { R"({"id":1})", "type_mismatch Array at <root>" },
        { "[{", "data_corrupted at <root>" },
    };
    for (const auto& c : failures) {
        try {
            StoredSegment::decodeList(c.json);
            ADD_FAILURE() << "decoded: " << c.json;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.description(), QString::fromUtf8(c.description)) << c.json;
        }
    }
}

TEST(StoredSegment, CompactAndOtherSpellingsReadAlike)
{
    // The stored form is read directly; any other spelling of the same list
    // must give the same segments.
    const QList<StoredSegment> expected {
        { -3, 0, 1e21, "", std::nullopt },
        { 9007199254740993, -0.125, 2.5e-7, "Grüße 🎙 \"q\"\n", "S" },
    };
    // The second id is 2^53 + 1, which a double cannot hold, so ids must be read as integers and
    // not by way of floating point. The spellings below vary blanks, key order, escapes and
    // exponents: `-125e-3` is the same number as `-0.125`.
    const QByteArray compact = StoredSegment::encodeList(expected);
    const QByteArray spellings[] = {
        compact,
        R"([ {"id":-3,"start":0,"end":1e21,"text":""} , {"speaker":"S","id":9007199254740993,"start":-0.125,)"
        R"("end":2.5e-7,"text":"Gr\u00fc\u00dfe \ud83c\udf99 \"q\"\n"}])",
        R"([{"id":-3,"start":0.0,"end":1E+21,"text":""},{"id":9007199254740993,"start":-125e-3,"end":2.5e-7,)"
        R"("text":"Grüße 🎙 \"q\"\n","speaker":"S"}])",
    };
    for (const QByteArray& json : spellings)
        EXPECT_EQ(StoredSegment::decodeList(json), expected) << json.constData();
    EXPECT_TRUE(StoredSegment::decodeList("[]").isEmpty());

    // Broken input is refused as before, however close to the stored form.
    const QByteArray broken[] = {
        R"([{"id":1,"start":0,"end":1,"text":"a"}])"
        "x",
        R"([{"id":1,"start":01,"end":1,"text":"a"}])",
        R"([{"id":1,"start":0,"end":1,"text":"a)"
        "\xff"
        R"("}])",
        R"([{"id":1,"start":0,"end":1,"text":"a"},])",
        R"([{"id":99999999999999999999,"start":0,"end":1,"text":"a"}])",
    };
    // The inputs are, in order, a stray byte after the list, a number with a leading zero, a byte
    // that is not UTF-8, a trailing comma and an id too large for 64 bits.
    for (const QByteArray& json : broken)
        EXPECT_THROW(StoredSegment::decodeList(json), DecodingError) << json.constData();
}

TEST(TranscriptionResult, RoundTripsAndLeavesOutAbsentFields)
{
    // Only the text is required; the four absent fields must leave no key behind, not even a null.
    TranscriptionResult minimal { "hi", std::nullopt, std::nullopt, std::nullopt, std::nullopt };
    EXPECT_EQ(minimal.toJson(), QByteArray(R"({"text":"hi"})"));
    EXPECT_EQ(TranscriptionResult::decode(minimal.toJson()), minimal);

    TranscriptionResult full { "hello world", QList<TranscriptionSegment> { { 0, 0, 1.5, "hello world", "A" } }, "en",
        1.5, "Hello, world." };
    EXPECT_EQ(TranscriptionResult::decode(full.toJson()), full);

    try {
        TranscriptionResult::decode(R"({"segments":[{"id":0,"start":0,"end":1}]})");
        ADD_FAILURE();
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::keyNotFound);
        EXPECT_EQ(error.key(), "text");
    }
    // With the outer text present, the same incomplete segment is what fails, and the path now
    // leads into the list.
    try {
        TranscriptionResult::decode(R"({"text":"x","segments":[{"id":0,"start":0,"end":1}]})");
        ADD_FAILURE();
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.description(), "missing_key 'text' at segments.0");
    }
}
