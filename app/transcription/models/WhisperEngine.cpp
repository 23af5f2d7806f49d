#include "app/transcription/models/WhisperEngine.h"

#include "app/transcription/models/Whisper.h"

namespace corvane {

WhisperEngine::WhisperEngine(const QString& repositoryFolder)
    : m_model(Whisper::load(repositoryFolder))
    , m_live(new Whisper::Model)
{
    m_live->context = m_model->context;
    // Dictations keep their working buffers from one to the next while the
    // model stays loaded: made at each utterance's start, they grew a long
    // dictation by their whole size (20 MB at once, 45 MB once a stretch
    // was decoded) and cost each start their making.
    m_live->keepState = true;
    m_model->yieldsTo = m_live;
}

WhisperEngine::~WhisperEngine()
{
    Whisper::keepWorkingState(m_live, false);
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
