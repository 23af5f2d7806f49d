/*
 * Adapts the on-device speech service to the dictation engine interface, forwarding readiness
 * checks, file transcription and live sessions, and asking the service for its dictation language
 * at each start.
 */
#include "app/dictation/DictationSpeechEngine.h"

#include "app/dictation/OnDeviceLiveDictation.h"
#include "app/transcription/models/OnDeviceSpeechService.h"

namespace corvane {

bool OnDeviceDictationEngine::isModelReady() const { return m_service.asrModelState().isReady(); }

// True only in the runtime's ready state; every other state counts as not ready, even with the
// models on disk.
bool OnDeviceDictationEngine::isRuntimeReady() const
{
    return m_service.asrRuntime().state().kind == LocalModelRuntimeBase::State::Kind::ready;
}

QCoro::Task<LocalTranscriptionResult> OnDeviceDictationEngine::transcribe(
    QString path, std::function<void()> onModelReady, CancellationToken token)
{
    // Short dictations are padded so the recognizer sees a whole utterance.
    QCoro::Task<LocalTranscriptionResult> running = m_service.transcribe(
        std::move(path), m_service.dictationLanguage(), true, std::move(onModelReady), std::move(token));
    co_return co_await running;
}

std::shared_ptr<LiveDictation> OnDeviceDictationEngine::startLive()
{
    // Returns a new session on each call, where the base class returns null.
    return std::make_shared<OnDeviceLiveDictation>(m_service, m_service.dictationLanguage());
}

} // namespace corvane
