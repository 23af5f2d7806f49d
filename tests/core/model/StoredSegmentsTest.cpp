/*
 * Checks the JSON form of transcript segments in both directions and the list of speakers taken
 * from them. Reading answers bad input with an empty list, while writing refuses with an empty
 * optional. What is written must read back equal.
 */
#include "core/model/StoredSegments.h"

#include <gtest/gtest.h>

#include <limits>

using namespace corvane;

TEST(StoredSegments, ReadingGivesNoSegmentsForAnythingUnreadable)
{
    struct Case {
        std::optional<QByteArray> data;
        qsizetype count;
        const char* firstSpeaker; // nullptr: none
    };
    // Reading is all or nothing: in the row with two segments, the text "1" as a start time also
    // discards the valid first one. Unknown keys and a null speaker are accepted, but a fractional
    // id or a null text is not.
    const Case cases[] = {
        { std::nullopt, 0, nullptr },
        { QByteArray("[]"), 0, nullptr },
        { QByteArray(R"([{"id":1,"start":0,"end":1,"text":"a"}])"), 1, nullptr },
        { QByteArray(R"([{"id":1,"start":0,"end":1,"text":"a","speaker":null}])"), 1, nullptr },
        { QByteArray(R"([{"text":"a","speaker":"B","end":1,"start":0,"id":1,"confidence":0.9}])"), 1, "B" },
        { QByteArray(R"([{"id":1,"start":0,"end":1}])"), 0, nullptr },
        { QByteArray(R"([{"id":1,"start":0,"end":1,"text":"a"},{"id":2,"start":"1","end":2,"text":"b"}])"), 0,
            nullptr },
        { QByteArray(R"([{"id":1.5,"start":0,"end":1,"text":"a"}])"), 0, nullptr },
        { QByteArray(R"([{"id":1,"start":0,"end":1,"text":null}])"), 0, nullptr },
        { QByteArray(R"({"id":1,"start":0,"end":1,"text":"a"})"), 0, nullptr },
        { QByteArray("null"), 0, nullptr },
        { QByteArray("not json"), 0, nullptr },
        { QByteArray(), 0, nullptr },
    };
    for (const auto& c : cases) {
        const auto segments = StoredSegments::read(c.data);
        // Stops before segments[0] is read from a list of the wrong size.
        ASSERT_EQ(segments.size(), c.count) << c.data.value_or("<absent>").constData();
        if (c.count > 0) {
            EXPECT_EQ(segments[0].speaker.has_value(), c.firstSpeaker != nullptr);
            if (c.firstSpeaker) {
                EXPECT_EQ(*segments[0].speaker, QString::fromUtf8(c.firstSpeaker));
            }
        }
    }
}

TEST(StoredSegments, WritingRefusesNonFiniteTimes)
{
    // An empty list is valid and is written as an empty array, not refused.
    EXPECT_EQ(StoredSegments::write({}), QByteArray("[]"));
    const QList<StoredSegment> good { { 1, 0, 1.5, "a", "A" } };
    EXPECT_EQ(StoredSegments::read(StoredSegments::write(good)), good);
    // JSON has no number for infinity or NaN. One such time refuses the whole list, even though
    // the first segment is fine.
    const QList<StoredSegment> bad { { 1, 0, 1.5, "a", "A" },
        { 2, 1.5, std::numeric_limits<double>::infinity(), "b", std::nullopt } };
    EXPECT_FALSE(StoredSegments::write(bad));
    const QList<StoredSegment> nan { { 1, std::numeric_limits<double>::quiet_NaN(), 1, "a", std::nullopt } };
    EXPECT_FALSE(StoredSegments::write(nan));
}

TEST(StoredSegments, SpeakersAreDistinctAndSorted)
{
    const QList<StoredSegment> segments {
        { 1, 0, 1, "a", "B" },
        { 2, 1, 2, "b", "A" },
        { 3, 2, 3, "c", std::nullopt },
        { 4, 3, 4, "d", "B" },
        { 5, 4, 5, "e", "a" },
    };
    // B occurs twice and is listed once, and the segment without a speaker adds nothing. Sorting
    // respects case, so "a" comes after "B".
    EXPECT_EQ(StoredSegments::speakers(segments), QStringList({ "A", "B", "a" }));
}
