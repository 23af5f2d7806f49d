/*
 * Checks, through tables of named cases, how a stretch of recognised text is judged against the
 * time its speech took, and how text that still loops is cut down. The first test pins the verdict
 * for each text together with its counts and seconds, the second the words that survive the cut.
 * Both tables pair inputs that must be caught with similar ones that must be left alone.
 */
#include "app/transcription/models/TranscriptCheck.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Joins the copies with single blanks and adds none at the ends, so a case can put its own text
// before or after. One copy gives the phrase unchanged.
QString repeated(const QString& phrase, int times)
{
    QStringList parts;
    for (int i = 0; i < times; ++i)
        parts.append(phrase);
    return parts.join(u' ');
}

// Real speech of the test clips against what the model wrote when it
// looped over a pause.
TEST(TranscriptCheck, LoopsAndTooManyWordsFailAndSpeechPasses)
{
    using TranscriptCheck::Verdict;
    const QString austen = QStringLiteral("Mrs. John Dashwood now installed herself mistress of Norland, and her "
                                          "mother and sisters-in-law were degraded to the condition of visitors.");
    struct Case {
        const char* name;
        TranscriptCheck::Stretch stretch;
        Verdict verdict;
    };
    // Loops have neighbours that must pass: "Thank you" twice and a four-word phrase three times
    // are fine, while an eight-word sentence three times is not. The too-long cases fail on either
    // count, a text of many words in 3 s or 40 tokens in 2 s for a single word.
    const Case cases[] = {
        { "read speech", { austen, 30, -0.3, 7.0 }, Verdict::fine },
        { "a short word", { QStringLiteral("Yes."), 2, -0.2, 0.4 }, Verdict::fine },
        { "a phrase said twice", { QStringLiteral("Thank you. Thank you."), 6, -0.4, 1.5 }, Verdict::fine },
        { "a loop",
            { QStringLiteral("I was there but cares. ") + repeated(QStringLiteral("and slow"), 100), 210, -0.2, 26.0 },
            Verdict::repeats },
        { "a loop of a syllable",
            { QStringLiteral("the acoustic corpus ") + repeated(QStringLiteral("nd"), 80), 95, -0.3, 26.0 },
            Verdict::repeats },
        // Different words, but more than anyone says in the time.
        { "too many words",
            { austen
                    + QStringLiteral(" He was not an ill-disposed young man, unless to be rather cold-hearted and "
                                     "rather selfish is to be ill-disposed."),
                50, -0.3, 3.0 },
            Verdict::tooLong },
        { "too many tokens", { QStringLiteral("Supercalifragilistic"), 40, -0.3, 2.0 }, Verdict::tooLong },
        { "a guess", { QStringLiteral("Atty married a more immeable woman."), 9, -1.6, 3.0 }, Verdict::unsure },
        // What whisper-base wrote at the end of a 30 s call.
        { "a sentence written again and again",
            { QStringLiteral("So we'll come to this. I don't hear that in New Jersey now. Oh, I don't hear that in "
                             "New Jersey now. Oh, I don't hear that in New Jersey now. Here so we'll come back."),
                45, -0.3, 24.0 },
            Verdict::repeats },
        { "a short phrase said three times",
            { QStringLiteral("Thank you so much. Thank you so much. Really, thank you so much."), 18, -0.3, 4.0 },
            Verdict::fine },
        { "a long phrase said twice",
            { QStringLiteral("I don't hear that in New Jersey now. Oh, I don't hear that in New Jersey now."), 20, -0.3,
                5.0 },
            Verdict::fine },
    };
    for (const Case& c : cases)
        EXPECT_EQ(TranscriptCheck::judge(c.stretch), c.verdict) << c.name;
    // The two bounds hold the measure from both sides: ordinary prose has to stay below the limit,
    // and as few as 20 copies of a short phrase have to rise above 3.0.
    EXPECT_LT(TranscriptCheck::compressionRatio(austen), TranscriptCheck::kMaxCompressionRatio);
    EXPECT_GT(TranscriptCheck::compressionRatio(repeated(QStringLiteral("and slow"), 20)), 3.0);
}

TEST(TranscriptCheck, WhatStillLoopsIsCutToWhatTheSpeechHolds)
{
    struct Case {
        const char* name;
        QString text;
        double speechSeconds;
        QString kept;
    };
    // Two copies of a phrase stay and later ones go, whatever their case or trailing comma: "nd Nd
    // nd, nd nd corpus" keeps "nd Nd corpus". Words around the loop are kept, so the "Oh," before
    // the dropped third sentence remains. The time limits the rest: of ten different words in 1 s,
    // five are left.
    const Case cases[] = {
        { "speech", QStringLiteral("one two three four five six"), 3.0, QStringLiteral("one two three four five six") },
        { "a phrase twice", QStringLiteral("thank you thank you so much"), 3.0,
            QStringLiteral("thank you thank you so much") },
        { "a loop of a phrase",
            QStringLiteral("but cares. ") + repeated(QStringLiteral("and slow"), 40) + QStringLiteral(" the end"), 10.0,
            QStringLiteral("but cares. and slow and slow the end") },
        { "a loop of a word in any case", QStringLiteral("nd Nd nd, nd nd corpus"), 5.0,
            QStringLiteral("nd Nd corpus") },
        { "more words than the time holds", repeated(QStringLiteral("a b c d e f g h i j"), 1), 1.0,
            QStringLiteral("a b c d e") },
        { "a long phrase a third time",
            QStringLiteral("we'll come. I don't hear that in New Jersey now. Oh, I don't hear that in New Jersey now. "
                           "Oh, I don't hear that in New Jersey now. Here so."),
            24.0,
            QStringLiteral("we'll come. I don't hear that in New Jersey now. Oh, I don't hear that in New Jersey now. "
                           "Oh, Here so.") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(TranscriptCheck::withoutLoops(c.text, c.speechSeconds), c.kept) << c.name;
}

} // namespace
} // namespace corvane
