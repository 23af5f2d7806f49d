/*
 * Feeds hand-built tokens and speaker spans to TranscriptionMerger, first checking how tokens join
 * into words, then how words and speakers become numbered segments. Expected segments are written
 * out in full, with index, start, end, text and speaker label.
 */
#include "app/transcription/local/TranscriptionMerger.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using Segment = LocalTranscriptionResult::LocalSegment;

RecognizedToken token(const char* text, double start, double end)
{
    return { QString::fromUtf8(text), 0, start, end, 1 };
}
DiarizedSegment speaker(const char* id, float start, float end) { return { QString::fromUtf8(id), start, end }; }

TEST(TranscriptionMerger, WordsFromTokens)
{
    // A leading space opens a new word, so "lo" extends " Hel". Complete markers such as "<s>" and
    // "<>" are dropped, but a lone "<" or ">" stays as text and moves the word's end, here from
    // 0.4 to 0.5.
    const auto words
        = TranscriptionMerger::wordsFromTokens({ token("<s>", 0, 0), token(" Hel", 0, 0.2), token("lo", 0.2, 0.4),
            token("<", 0.4, 0.5), token(" world", 0.5, 0.9), token(">", 0.9, 1.0), token("<>", 1.0, 1.1) });
    // A wrong count must end the test here, because the checks below index words[1].
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0].text, " Hello<");
    EXPECT_EQ(words[0].end, 0.5);
    EXPECT_EQ(words[1].text, " world>");
    EXPECT_TRUE(
        TranscriptionMerger::merge({ token("<s>", 0, 1), token("</s>", 1, 2) }, { speaker("A", 0, 2) }).empty());
}

TEST(TranscriptionMerger, NoSpeakerSegmentsGiveOneSegmentFromZero)
{
    const auto out
        = TranscriptionMerger::merge({ token(" Hel", 1, 1.2), token("lo", 1.2, 1.4), token(" world", 1.5, 2) }, {});
    // Without speakers the segment starts at 0, not at the first token's 1, and carries no label.
    EXPECT_EQ(out, (std::vector<Segment> { { 0, 0, 2, " Hello world", std::nullopt } }));
}

TEST(TranscriptionMerger, SpeakerRules)
{
    struct Case {
        const char* name;
        std::vector<RecognizedToken> tokens;
        std::vector<DiarizedSegment> speakers;
        std::vector<Segment> expected;
    };
    // In the first two cases overlap alone would give the wrong speaker: " and" (2.0 to 2.2) lies
    // wholly inside A, and " Next" has 0.15 s in A against 0.05 s in B, yet both join the
    // following word under B. The 0.4 s " yes" keeps its own segment, while the 0.2 s " hi" is
    // absorbed. " two" starts 8 s after A ends and still gets A's label.
    const std::vector<Case> cases {
        { "turn opener takes the next word's speaker",
            { token(" Fine", 0, 2), token(" and", 2.0, 2.2), token(" then", 2.5, 4.5) },
            { speaker("A", 0, 2.3), speaker("B", 2.3, 5) },
            { { 0, 0, 2, " Fine", "1" }, { 1, 2.0, 4.5, " and then", "2" } } },
        { "sentence start within 0.5 s", { token(" Done.", 0, 2), token(" Next", 2.2, 2.4), token(" one", 2.9, 4.5) },
            { speaker("A", 0, 2.35), speaker("B", 2.35, 5) },
            { { 0, 0, 2, " Done.", "1" }, { 1, 2.2, 4.5, " Next one", "2" } } },
        { "raw speakers B A B are numbered 1 2 1",
            { token(" one", 0, 2), token(" two", 2.6, 4.6), token(" three", 5.2, 7.2) },
            { speaker("B", 0, 2.3f), speaker("A", 2.3f, 4.9f), speaker("B", 4.9f, 8) },
            { { 0, 0, 2, " one", "1" }, { 1, 2.6, 4.6, " two", "2" }, { 2, 5.2, 7.2, " three", "1" } } },
        { "a short first segment joins the second", { token(" hi", 0, 0.2), token(" there", 0.3, 2.5) },
            { speaker("A", 0, 0.25f), speaker("B", 0.25f, 3) }, { { 0, 0, 2.5, " hi there", "1" } } },
        { "a short middle segment of 0.3 s or more stays",
            { token(" alpha", 0, 2), token(" yes", 2.6, 3.0), token(" gamma", 3.6, 6) },
            { speaker("A", 0, 2.5f), speaker("B", 2.5f, 3.1f), speaker("A", 3.2f, 6) },
            { { 0, 0, 2, " alpha", "1" }, { 1, 2.6, 3.0, " yes", "2" }, { 2, 3.6, 6, " gamma", "1" } } },
        { "a word outside every segment takes the nearest word's speaker",
            { token(" one", 0, 2), token(" two", 10, 12) }, { speaker("A", 0, 2) }, { { 0, 0, 12, " one two", "1" } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A mismatch does not stop the loop, so later cases still run.
        EXPECT_EQ(TranscriptionMerger::merge(c.tokens, c.speakers), c.expected);
    }
}

} // namespace
} // namespace corvane::test
