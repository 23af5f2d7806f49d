#pragma once

#include "core/transcription-types/TranscriptionEnums.h"

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace corvane {

// The options of one cloud transcription request. Only some travel as query
// items; the request code decides how the others (prompt, recording type,
// context, screen application, time-out) are sent.
struct TranscriptionOptions {
    using QueryItems = QList<QPair<QString, QString>>;

    // Without a recording type it follows the provider: groq is dictation,
    // nexara a meeting. The recognition prompt starts absent.
    TranscriptionOptions(TranscriptionTask task, std::optional<QString> language, ResponseFormat responseFormat,
        std::optional<int> numSpeakers, std::optional<DiarizationSetting> diarizationSetting,
        TranscriptionProvider provider, std::optional<TranscriptionRecordingType> recordingType = std::nullopt,
        std::optional<PostProcessModel> postProcessModel = std::nullopt,
        std::optional<QString> postProcessPrompt = std::nullopt, std::optional<QString> workflowSlug = std::nullopt,
        bool skipWorkflow = false, std::optional<QString> context = std::nullopt,
        std::optional<QString> screenAppName = std::nullopt, std::optional<double> timeoutInterval = std::nullopt);

    TranscriptionTask task;
    std::optional<QString> language;
    std::optional<QString> recognitionPrompt;
    ResponseFormat responseFormat;
    std::optional<int> numSpeakers;
    std::optional<DiarizationSetting> diarizationSetting;
    TranscriptionProvider provider;
    TranscriptionRecordingType recordingType;
    std::optional<PostProcessModel> postProcessModel;
    std::optional<QString> postProcessPrompt;
    std::optional<QString> workflowSlug;
    bool skipWorkflow = false;
    std::optional<QString> context;
    std::optional<QString> screenAppName;
    std::optional<double> timeoutInterval; // seconds

    friend bool operator==(const TranscriptionOptions&, const TranscriptionOptions&) = default;

    // The query of the job-creation and upload requests, in the server's order.
    QueryItems queryItems() const;

    static TranscriptionOptions standard();
    static TranscriptionOptions dictation();
    static TranscriptionOptions dictationRaw();
    static TranscriptionOptions meeting(std::optional<int> numSpeakers = std::nullopt,
        std::optional<DiarizationSetting> diarizationSetting = std::nullopt);
};

} // namespace corvane
