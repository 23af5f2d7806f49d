/*
 * Owns one decoder from construction to destruction and passes recognition calls on to it, with
 * m_decoding keeping file and live decoding from overlapping.
 */
#include "app/transcription/models/PocketSphinxEngine.h"

#include "app/transcription/models/PocketSphinx.h"

namespace corvane {

PocketSphinxEngine::PocketSphinxEngine(const QString& repositoryFolder)
{
    const PocketSphinx::Created created = PocketSphinx::createDecoder(repositoryFolder);
    if (!created.decoder)
        throw SpeechEngineError(created.error);
    m_decoder = created.decoder;
}

PocketSphinxEngine::~PocketSphinxEngine() { PocketSphinx::freeDecoder(m_decoder); }

RecognitionResult PocketSphinxEngine::recognize(std::span<const qint16> samples, const CancellationToken& token,
    const std::optional<QString>&, const RecognitionProgress& progress)
{
    // The mutex goes down unlocked: the callee locks it for each utterance, so holding it here
    // would deadlock.
    return PocketSphinx::recognize(m_decoder, samples, token, progress, &m_decoding);
}

std::optional<RecognitionResult> PocketSphinxEngine::recognizeLive(
    LiveRecognition& audio, const std::optional<QString>&)
{
    const std::lock_guard lock(m_decoding);
    return PocketSphinx::recognizeLive(m_decoder, audio);
}

// Takes no lock, as a live utterance holds m_decoding throughout.
void PocketSphinxEngine::close() { PocketSphinx::markClosing(m_decoder); }

} // namespace corvane
