#include "core/transcription-types/TranscriptionFailureCategory.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using Kind = TranscriptionFailureCategory::Kind;

TEST(TranscriptionFailureCategoryTest, FirstMatchingRuleWinsOnTheLowerCasedMessage)
{
    const std::pair<const char*, Kind> cases[] = {
        { "Cancelled by user", Kind::cancelled },
        { "Network cancelled", Kind::cancelled }, // cancellation is tested first
        { "No speech detected in recording", Kind::noSpeech },
        { "Connection lost", Kind::network },
        { "Request TIMEOUT", Kind::network },
        { "Audio recording is empty or corrupted", Kind::audio },
        { "Network audio", Kind::network }, // network before audio
        { "Unsupported codec", Kind::audio },
        { "Internal Server Error", Kind::server },
        { "HTTP 502", Kind::server },
        { "Quota exceeded", Kind::other },
        { "", Kind::other },
    };
    for (const auto& [message, kind] : cases)
        EXPECT_EQ(TranscriptionFailureCategory(QString::fromUtf8(message)).kind(), kind) << message;
}

TEST(TranscriptionFailureCategoryTest, KeepsTheMessageOnlyWhereItCarriesOne)
{
    EXPECT_EQ(TranscriptionFailureCategory(QStringLiteral("HTTP 503")).message(), "HTTP 503");
    EXPECT_TRUE(TranscriptionFailureCategory(QStringLiteral("No speech here")).message().isEmpty());
    EXPECT_TRUE(TranscriptionFailureCategory(QStringLiteral("cancelled")).message().isEmpty());
    EXPECT_EQ(TranscriptionFailureCategory(QStringLiteral("offline")).title(), "Network error");
    EXPECT_FALSE(TranscriptionFailureCategory(QStringLiteral("offline")).explanation().isEmpty());
}

} // namespace
} // namespace corvane
