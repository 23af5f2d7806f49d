/*
 * Checks how transcription options turn into request query items and which error texts count as a
 * cancellation. The presets and one fully filled object go through `queryItems()`, and `joined`
 * flattens the result so that a single string comparison covers names, values and order. A further
 * test covers the recording type chosen when the caller gives none.
 */
#include "core/transcription-types/TranscriptionOptions.h"
#include "core/transcription-types/TranscriptionErrorMessage.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {
// Keeps the order and does no percent-encoding, so the slash in a model name shows up as it is. An
// item with an empty value still leaves `name=`.
QString joined(const TranscriptionOptions::QueryItems& items)
{
    QStringList parts;
    for (const auto& [name, value] : items)
        parts.append(name + QLatin1Char('=') + value);
    return parts.join(QLatin1Char('&'));
}
} // namespace

TEST(TranscriptionOptions, PresetQueryItemsInOrder)
{
    EXPECT_EQ(joined(TranscriptionOptions::meeting(3, DiarizationSetting::meeting).queryItems()),
        "provider=nexara&task=diarize&response_format=verbose_json&num_speakers=3&diarization_setting=meeting");
    const auto dictation = TranscriptionOptions::dictation();
    EXPECT_EQ(joined(dictation.queryItems()),
        "provider=groq&task=transcribe&response_format=verbose_json&post_process_model=openai/gpt-oss-120b&"
        "skipWorkflow=true");
    // The timeout and the recording type are no query items, so the string comparison cannot cover
    // them.
    EXPECT_EQ(dictation.timeoutInterval, 4.0);
    EXPECT_EQ(dictation.recordingType, TranscriptionRecordingType::dictation);
    EXPECT_EQ(joined(TranscriptionOptions::dictationRaw().queryItems()),
        "provider=groq&task=transcribe&response_format=verbose_json&skipWorkflow=true");
    EXPECT_EQ(joined(TranscriptionOptions::standard().queryItems()),
        "provider=nexara&task=transcribe&response_format=verbose_json");
    EXPECT_EQ(joined(TranscriptionOptions::meeting().queryItems()),
        "provider=nexara&task=diarize&response_format=verbose_json");

    // Every optional item, with an empty language still sent.
    TranscriptionOptions all(TranscriptionTask::transcribe, QString(), ResponseFormat::json, 2,
        DiarizationSetting::telephonic, TranscriptionProvider::groq, std::nullopt, PostProcessModel::gptOss20b, "fix",
        "dictation-enhancement", true, "ctx", "Mail", 9.0);
    // Neither this prompt nor "ctx", "Mail" and 9.0 appear in the expected string: these fields
    // must stay out of the query even when set.
    all.recognitionPrompt = "names";
    EXPECT_EQ(joined(all.queryItems()),
        "provider=groq&task=transcribe&response_format=json&language=&num_speakers=2&diarization_setting=telephonic&"
        "post_process_model=openai/gpt-oss-20b&post_process_prompt=fix&skipWorkflow=true&"
        "workflowSlug=dictation-enhancement");
}

TEST(TranscriptionOptions, RecordingTypeFollowsProviderUnlessGiven)
{
    // Passing `std::nullopt` as the type leaves the choice to the provider. An explicit type wins,
    // as the last check shows.
    const auto make = [](TranscriptionProvider provider, std::optional<TranscriptionRecordingType> type) {
        return TranscriptionOptions(TranscriptionTask::transcribe, std::nullopt, ResponseFormat::json, std::nullopt,
            std::nullopt, provider, type)
            .recordingType;
    };
    EXPECT_EQ(make(TranscriptionProvider::nexara, std::nullopt), TranscriptionRecordingType::meeting);
    EXPECT_EQ(make(TranscriptionProvider::groq, std::nullopt), TranscriptionRecordingType::dictation);
    EXPECT_EQ(
        make(TranscriptionProvider::groq, TranscriptionRecordingType::meeting), TranscriptionRecordingType::meeting);
}

TEST(TranscriptionErrorMessage, CancellationTest)
{
    namespace M = TranscriptionErrorMessage;
    EXPECT_FALSE(M::isCancellation(std::nullopt));
    EXPECT_TRUE(M::isCancellation(M::cancelled()));
    EXPECT_TRUE(M::isCancellation(M::cancelledByUser()));
    // Both capitals and the one-L spelling have to match, and the Russian text needs case handling
    // beyond ASCII.
    EXPECT_TRUE(M::isCancellation(QString("JOB CANCELED")));
    EXPECT_TRUE(M::isCancellation(QString("ОТМЕНЕНО пользователем")));
    EXPECT_FALSE(M::isCancellation(M::networkError()));
    EXPECT_EQ(M::noSpeechDetected(), "No speech detected in recording");
    EXPECT_EQ(M::audioStoredInICloud(), "Audio is stored in iCloud — download it from Finder, then try again");
}
