#pragma once

#include "app/transcription/models/SpeechEngine.h"

namespace corvane {

namespace Whisper {
struct Model;
}

// OpenAI's Whisper through whisper.cpp.
class WhisperEngine final : public SpeechEngine {
public:
    // Converts the hub's files when needed and loads the model; throws
    // SpeechEngineError.
    explicit WhisperEngine(const QString& repositoryFolder);
    ~WhisperEngine() override;

    bool isNeural() const override { return true; }
    RecognitionResult recognize(std::span<const qint16> samples, const CancellationToken& token,
        const std::optional<QString>& language, const RecognitionProgress& progress) override;
    void keepWorkingMemory(bool keep) override;
    std::optional<RecognitionResult> recognizeLive(
        LiveRecognition& audio, const std::optional<QString>& language) override;
    void close() override;

private:
    Whisper::Model* m_model = nullptr;
    // The same weights with working buffers of their own, kept between
    // dictations, for live utterances beside a file's recognition.
    Whisper::Model* m_live = nullptr;
};

} // namespace corvane
