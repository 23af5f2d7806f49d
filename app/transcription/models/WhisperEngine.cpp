#include "app/transcription/models/WhisperEngine.h"

#include "app/transcription/models/Whisper.h"

namespace corvane {

WhisperEngine::WhisperEngine(const QString& repositoryFolder)
    : m_model(Whisper::load(repositoryFolder))
    , m_live(new Whisper::Model)
{
    m_live->context = m_model->context;
    m_model->yieldsTo = m_live;
}

WhisperEngine::~WhisperEngine()
{
    delete m_live; // its weights are the model's
    Whisper::unload(m_model);
}

RecognitionResult WhisperEngine::recognize(std::span<const qint16> samples, const CancellationToken& token,
    const std::optional<QString>& language, const RecognitionProgress& progress)
{
    return Whisper::recognize(m_model, samples, language, token, progress);
}

void WhisperEngine::keepWorkingMemory(bool keep) { Whisper::keepWorkingState(m_model, keep); }

std::optional<RecognitionResult> WhisperEngine::recognizeLive(
    LiveRecognition& audio, const std::optional<QString>& language)
{
    return Whisper::recognizeLive(m_live, audio, language);
}

void WhisperEngine::close()
{
    m_model->closing.store(true, std::memory_order_release);
    m_live->closing.store(true, std::memory_order_release);
    {
        // A file waiting for a live decode stops waiting.
        const std::lock_guard lock(m_live->decodingMutex);
    }
    m_live->decodingDone.notify_all();
}

} // namespace corvane
