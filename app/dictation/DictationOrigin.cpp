/*
 * Connects the dictation's cloud stages to the transcription service. Transcribing and enhancing
 * are awaited and pass their result, or an exception, back to the caller, while saving is started
 * and left to run. Transcription takes the API facade when one was given and the service directly
 * otherwise; enhancing and saving use the service in both cases.
 */
#include "app/dictation/DictationOrigin.h"

#include "app/server/APIService.h"
#include "app/server/TranscriptionService.h"

namespace corvane {

DictationOrigin& DictationOrigin::shared()
{
    // Built on the first call and kept for the process. Authentication is a lambda, so it is asked
    // anew each time instead of being fixed at construction.
    static ServerDictationOrigin origin(
        APIService::shared().transcription(), [] { return APIService::shared().isAuthenticated(); },
        &APIService::shared());
    return origin;
}

// The service and the facade are borrowed, so both must outlive this object; a null facade is
// allowed.
ServerDictationOrigin::ServerDictationOrigin(
    TranscriptionService& transcription, std::function<bool()> isAuthenticated, APIService* api)
    : m_transcription(transcription)
    , m_isAuthenticated(std::move(isAuthenticated))
    , m_api(api)
{
}

QCoro::Task<TranscriptionResult> ServerDictationOrigin::transcribe(
    QString audioFile, TranscriptionOptions options, DictationCloudBudget::Deadline deadline)
{
    // Both paths get the same file, options and deadline, so the choice does not change the time
    // allowed.
    if (m_api) {
        QCoro::Task<TranscriptionResult> viaFacade = m_api->transcribe(audioFile, options, deadline);
        TranscriptionResult result = co_await viaFacade;
        co_return result;
    }
    QCoro::Task<TranscriptionResult> direct = m_transcription.transcribe(audioFile, options, deadline);
    TranscriptionResult result = co_await direct;
    co_return result;
}

QCoro::Task<std::optional<QString>> ServerDictationOrigin::enhanceLocalText(
    QString text, std::optional<QString> language, std::optional<double> duration)
{
    QCoro::Task<TranscriptionService::LocalTranscriptionResponse> submitting
        = m_transcription.submitLocalTranscription(text, language, duration, std::nullopt,
            APICreateLocalTranscriptionDto::EnhancementModel::openaiGptOss20b, std::nullopt);
    const TranscriptionService::LocalTranscriptionResponse response = co_await submitting;
    // Only the enhanced text is kept from the response; it may be absent, which the caller must
    // handle.
    co_return response.enhancedText;
}

void ServerDictationOrigin::saveDictationResult(QString rawText, QString enhancedText, std::optional<QString> language,
    std::optional<double> duration, std::optional<QString> model)
{
    // Not part of the dictation: its cancellation does not reach it.
    [[maybe_unused]] QCoro::Task<> saving = m_transcription.saveDictationResult(
        std::move(rawText), std::move(enhancedText), std::move(language), duration, std::move(model));
}

} // namespace corvane
