/*
 * Builds the set of choices for one transcription request and turns part of it into query items.
 * The constructor stores what it is given and settles a missing recording type from the provider,
 * so later readers find a definite value. The static factories are presets that go through that
 * constructor, and queryItems() then reads the finished object without changing it. Absent
 * optionals stay absent up to the query, where their keys are left out.
 */
#include "core/transcription-types/TranscriptionOptions.h"

namespace corvane {

namespace {

// A two-way choice: a provider other than groq, including one added to the enum later, counts as a
// meeting until this line is changed.
TranscriptionRecordingType recordingTypeFor(TranscriptionProvider provider)
{
    return provider == TranscriptionProvider::groq ? TranscriptionRecordingType::dictation
                                                   : TranscriptionRecordingType::meeting;
}

} // namespace

// In the initialisers the names in brackets are the parameters, not the members, so the fallback
// for the recording type does not depend on member order. A recording type passed in wins, even
// when it does not match the provider.
TranscriptionOptions::TranscriptionOptions(TranscriptionTask task, std::optional<QString> language,
    ResponseFormat responseFormat, std::optional<int> numSpeakers, std::optional<DiarizationSetting> diarizationSetting,
    TranscriptionProvider provider, std::optional<TranscriptionRecordingType> recordingType,
    std::optional<PostProcessModel> postProcessModel, std::optional<QString> postProcessPrompt,
    std::optional<QString> workflowSlug, bool skipWorkflow, std::optional<QString> context,
    std::optional<QString> screenAppName, std::optional<double> timeoutInterval)
    : task(task)
    , language(std::move(language))
    , responseFormat(responseFormat)
    , numSpeakers(numSpeakers)
    , diarizationSetting(diarizationSetting)
    , provider(provider)
    , recordingType(recordingType.value_or(recordingTypeFor(provider)))
    , postProcessModel(postProcessModel)
    , postProcessPrompt(std::move(postProcessPrompt))
    , workflowSlug(std::move(workflowSlug))
    , skipWorkflow(skipWorkflow)
    , context(std::move(context))
    , screenAppName(std::move(screenAppName))
    , timeoutInterval(timeoutInterval)
{
}

TranscriptionOptions::QueryItems TranscriptionOptions::queryItems() const
{
    // These three have no absent state, so they open each query; the items below follow in a fixed
    // order that the returned list keeps.
    QueryItems items {
        { QStringLiteral("provider"), toRaw(provider) },
        { QStringLiteral("task"), toRaw(task) },
        { QStringLiteral("response_format"), toRaw(responseFormat) },
    };
    // An empty language is still sent.
    if (language)
        items.append({ QStringLiteral("language"), *language });
    if (numSpeakers)
        items.append({ QStringLiteral("num_speakers"), QString::number(*numSpeakers) });
    if (diarizationSetting)
        items.append({ QStringLiteral("diarization_setting"), toRaw(*diarizationSetting) });
    if (postProcessModel)
        items.append({ QStringLiteral("post_process_model"), toRaw(*postProcessModel) });
    if (postProcessPrompt)
        items.append({ QStringLiteral("post_process_prompt"), *postProcessPrompt });
    // Sent only when true; false is expressed by leaving the key out, not by the text "false".
    if (skipWorkflow)
        items.append({ QStringLiteral("skipWorkflow"), QStringLiteral("true") });
    if (workflowSlug)
        items.append({ QStringLiteral("workflowSlug"), *workflowSlug });
    return items;
}

TranscriptionOptions TranscriptionOptions::standard()
{
    // Built on the first call and copied out on each one, so a caller may alter its copy without
    // touching the preset.
    static const TranscriptionOptions options(TranscriptionTask::transcribe, std::nullopt, ResponseFormat::verboseJson,
        std::nullopt, std::nullopt, TranscriptionProvider::nexara, TranscriptionRecordingType::meeting);
    return options;
}

TranscriptionOptions TranscriptionOptions::dictation()
{
    // Arguments are matched by position: after the model come no prompt and no workflow slug, then
    // true for skipping the workflow, no context, no screen application and a 4 second time-out.
    static const TranscriptionOptions options(TranscriptionTask::transcribe, std::nullopt, ResponseFormat::verboseJson,
        std::nullopt, std::nullopt, TranscriptionProvider::groq, TranscriptionRecordingType::dictation,
        PostProcessModel::gptOss120b, std::nullopt, std::nullopt, true, std::nullopt, std::nullopt, 4.0);
    return options;
}

TranscriptionOptions TranscriptionOptions::dictationRaw()
{
    // Differs from dictation() only in having no post-processing model, so its query carries no
    // "post_process_model" item.
    return TranscriptionOptions(TranscriptionTask::transcribe, std::nullopt, ResponseFormat::verboseJson, std::nullopt,
        std::nullopt, TranscriptionProvider::groq, TranscriptionRecordingType::dictation, std::nullopt, std::nullopt,
        std::nullopt, true, std::nullopt, std::nullopt, 4.0);
}

TranscriptionOptions TranscriptionOptions::meeting(
    std::optional<int> numSpeakers, std::optional<DiarizationSetting> diarizationSetting)
{
    return TranscriptionOptions(TranscriptionTask::diarize, std::nullopt, ResponseFormat::verboseJson, numSpeakers,
        diarizationSetting, TranscriptionProvider::nexara, TranscriptionRecordingType::meeting);
}

} // namespace corvane
