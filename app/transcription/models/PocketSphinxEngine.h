#pragma once

#include "app/transcription/models/SpeechEngine.h"

#include <mutex>

namespace corvane {

namespace PocketSphinx {
struct Decoder;
}

// Debian's pocketsphinx with its English model: what transcribes while no
// whisper model is there.
class PocketSphinxEngine final : public SpeechEngine {
public:
    // Builds the decoder; throws SpeechEngineError with the engine's words.
    explicit PocketSphinxEngine(const QString& repositoryFolder);
    ~PocketSphinxEngine() override;

    bool isNeural() const override { return false; }
    // English only: `language` is not asked.
    RecognitionResult recognize(std::span<const qint16> samples, const CancellationToken& token,
        const std::optional<QString>& language, const RecognitionProgress& progress) override;
    std::optional<RecognitionResult> recognizeLive(
        LiveRecognition& audio, const std::optional<QString>& language) override;
    void close() override;

private:
    PocketSphinx::Decoder* m_decoder = nullptr;
    // One decoder for both threads: a file takes it utterance by
    // utterance, so a live one waits for one utterance at most.
    std::mutex m_decoding;
};

} // namespace corvane
