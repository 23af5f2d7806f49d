/*
 * Picks the engine from the folder itself: one that Whisper recognises as a model folder gets
 * whisper, any other goes to pocketsphinx with no further test here.
 */
#include "app/transcription/models/SpeechEngine.h"

#include "app/transcription/models/PocketSphinxEngine.h"
#include "app/transcription/models/Whisper.h"
#include "app/transcription/models/WhisperEngine.h"

namespace corvane {

std::unique_ptr<SpeechEngine> SpeechEngine::load(const QString& repositoryFolder)
{
    if (Whisper::isModelFolder(repositoryFolder))
        return std::make_unique<WhisperEngine>(repositoryFolder);
    return std::make_unique<PocketSphinxEngine>(repositoryFolder);
}

} // namespace corvane
