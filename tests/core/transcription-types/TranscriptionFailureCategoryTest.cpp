/*
 * Checks how the wording of a failure message selects a category and what that category offers for
 * display. The first test fixes the order of the rules with messages that fit two of them, and the
 * second shows which kinds hand the message back.
 */
#include "core/transcription-types/TranscriptionFailureCategory.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using Kind = TranscriptionFailureCategory::Case;

TEST(TranscriptionFailureCategoryTest, FirstMatchingRuleWinsOnTheLowerCasedMessage)
{
    // Case does not matter, so "TIMEOUT" counts as a network error. A text that fits no rule, the
    // empty one included, ends up as failed.
    const std::pair<const char*, Kind> cases[] = {
        { "Cancelled by user", Kind::cancelled },
        { "Network cancelled", Kind::cancelled }, // cancellation is tested first
        { "No speech detected in recording", Kind::noSpeechDetected },
        { "Connection lost", Kind::networkError },
        { "Request TIMEOUT", Kind::networkError },
        { "Audio recording is empty or corrupted", Kind::audioIssue },
        { "Network audio", Kind::networkError }, // network before audio
        { "Unsupported codec", Kind::audioIssue },
        { "Internal Server Error", Kind::serverError },
        { "HTTP 502", Kind::serverError },
        { "Quota exceeded", Kind::failed },
        { "", Kind::failed },
    };
    for (const auto& [message, kind] : cases)
        EXPECT_EQ(TranscriptionFailureCategory(QString::fromUtf8(message)).kind(), kind) << message;
}

TEST(TranscriptionFailureCategoryTest, KeepsTheMessageOnlyWhereItCarriesOne)
{
    // A server error returns its text unchanged, while no speech and cancellation return an empty
    // optional.
    EXPECT_EQ(TranscriptionFailureCategory(QStringLiteral("HTTP 503")).message(), QStringLiteral("HTTP 503"));
    EXPECT_FALSE(TranscriptionFailureCategory(QStringLiteral("No speech here")).message());
    EXPECT_FALSE(TranscriptionFailureCategory(QStringLiteral("cancelled")).message());
    // "offline" is one more word that leads to the network category.
    EXPECT_EQ(TranscriptionFailureCategory(QStringLiteral("offline")).title(), "Network error");
    EXPECT_FALSE(TranscriptionFailureCategory(QStringLiteral("offline")).explanation().isEmpty());
}

} // namespace
} // namespace corvane
