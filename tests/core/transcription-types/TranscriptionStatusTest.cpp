/*
 * Fixes the raw texts, order, allowed transitions and display values of the transcription states.
 * The stored status and the job status are separate enums that share numbering and raw texts, so
 * one list of nine strings checks both. The last test does the same for the raw values of several
 * smaller enums.
 */
#include "core/transcription-types/TranscriptionStatus.h"
#include "core/transcription-types/TranscriptionEnums.h"
#include "core/transcription-types/TranscriptionProviderType.h"

#include <gtest/gtest.h>

using namespace corvane;

TEST(TranscriptionStatus, RawValuesRoundTripAndRejectOtherTexts)
{
    // The position in this list is the contract: it has to equal the declaration order, the sort
    // index and the numeric value of the job status. A new state must be inserted at its matching
    // place.
    const QStringList raws { "pending", "uploading", "queued", "sending", "transcribing", "post_processing",
        "completed", "enhanced", "failed" };
    const auto cases = allCases<TranscriptionStatus>();
    // A differing count would make the loop index past the end of `raws`, so the test stops at
    // this point.
    ASSERT_EQ(cases.size(), std::size_t(raws.size()));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(toRaw(cases[i]), raws[qsizetype(i)]);
        EXPECT_EQ(fromRaw<TranscriptionStatus>(raws[qsizetype(i)]), cases[i]);
        EXPECT_EQ(sortIndex(cases[i]), int(i));
        EXPECT_EQ(toRaw(TranscriptionJobStatus(i)), raws[qsizetype(i)]);
    }
    // Matching is exact: the camel-case name, another capitalisation, a leading blank and the
    // empty text are all refused.
    for (const char* other : { "postProcessing", "Pending", " pending", "" })
        EXPECT_FALSE(fromRaw<TranscriptionStatus>(QString::fromUtf8(other))) << other;
}

TEST(TranscriptionStatus, CanTransition)
{
    using S = TranscriptionStatus;
    struct Case {
        S from;
        S to;
        bool allowed;
    };
    // Moves go forward and may skip steps, as from pending straight to completed, and staying in
    // place is allowed. Failure can still follow completed but not enhanced, and a failed item
    // does not return to pending.
    const Case cases[] = {
        { S::completed, S::enhanced, true },
        { S::completed, S::failed, true },
        { S::enhanced, S::failed, false },
        { S::failed, S::pending, false },
        { S::transcribing, S::queued, false },
        { S::failed, S::failed, true },
        { S::enhanced, S::enhanced, true },
        { S::pending, S::completed, true },
        { S::pending, S::failed, true },
        { S::completed, S::pending, false },
        { S::postProcessing, S::sending, false },
        { S::uploading, S::queued, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(canTransition(c.from, c.to), c.allowed)
            << toRaw(c.from).toStdString() << "->" << toRaw(c.to).toStdString();
}

TEST(TranscriptionStatus, ClassesAndTexts)
{
    using S = TranscriptionStatus;
    using J = TranscriptionJobStatus;
    EXPECT_EQ(displayName(S::completed), "Transcribed");
    EXPECT_EQ(displayName(J::completed), "Completed");
    EXPECT_EQ(displayName(S::postProcessing), "Processing");
    EXPECT_EQ(displayName(J::failed), "Failed");
    // Completed is terminal yet not final, because it may still move on to enhanced.
    EXPECT_TRUE(isTerminal(S::completed));
    EXPECT_FALSE(isFinal(S::completed));
    EXPECT_TRUE(isFinal(S::enhanced));
    EXPECT_TRUE(isFinal(J::failed));
    EXPECT_FALSE(isInProgress(S::pending));
    EXPECT_TRUE(isInProgress(S::postProcessing));
    EXPECT_FALSE(isInProgress(S::completed));
    // Indexed by the numeric status: 3 (sending) gives 10, 6 (completed) gives 95 and only 7
    // (enhanced) reaches 100. Failed falls back to 0.
    const int expectedProgress[] = { 0, 0, 0, 10, 50, 80, 95, 100, 0 };
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(progressPercent(J(i)), expectedProgress[i]);
}

TEST(TranscriptionEnums, RawValues)
{
    EXPECT_EQ(toRaw(ResponseFormat::verboseJson), "verbose_json");
    EXPECT_EQ(toRaw(PostProcessModel::gptOss20b), "openai/gpt-oss-20b");
    EXPECT_EQ(fromRaw<WorkflowSlug>(u"full-transcription-pipeline"), WorkflowSlug::fullTranscriptionPipeline);
    // Raw values are case-sensitive, so the capitalised spelling finds nothing; for the provider
    // type below it is the lower-case one that is refused.
    EXPECT_FALSE(fromRaw<TranscriptionProvider>(u"Groq"));

    const auto types = allCases<TranscriptionProviderType>();
    ASSERT_EQ(types.size(), 3u);
    EXPECT_EQ(types[0], TranscriptionProviderType::cloud);
    EXPECT_EQ(types[2], TranscriptionProviderType::ask);
    EXPECT_EQ(id(TranscriptionProviderType::local), "Local");
    EXPECT_EQ(fromRaw<TranscriptionProviderType>(u"Ask"), TranscriptionProviderType::ask);
    EXPECT_FALSE(fromRaw<TranscriptionProviderType>(u"cloud"));
    EXPECT_EQ(displayName(TranscriptionProviderType::local), "Local (On-Device)");
    EXPECT_EQ(iconName(TranscriptionProviderType::ask), "questionmark.circle");
}
