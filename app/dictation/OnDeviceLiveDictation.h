#pragma once

#include "app/dictation/DictationSpeechEngine.h"
#include "core/async/Promise.h"

#include <memory>

namespace corvane {

class LiveRecognition;

// A dictation recognised on the device while it is spoken: from its start
// it holds a lease of the speech model and feeds the recognizer the audio
// the recorder writes, so that at the stop only the last moment is left to
// decode. Dropping it (or `cancel`) ends the utterance and frees the lease.
class OnDeviceLiveDictation final : public LiveDictation {
public:
    // `language`: a settings code; none detects it.
    OnDeviceLiveDictation(OnDeviceSpeechService& service, std::optional<QString> language);
    ~OnDeviceLiveDictation() override;

    std::shared_ptr<MicrophoneSampleSink> sink() const override { return m_sink; }
    QCoro::Task<std::optional<LocalTranscriptionResult>> finish(
        std::function<void()> onModelReady, CancellationToken token) override;
    void cancel() override;

private:
    struct Outcome {
        Promise<> modelReady;
        Promise<std::optional<LocalTranscriptionResult>> result;
    };
    static QCoro::Task<> recognize(OnDeviceSpeechService& service, std::shared_ptr<LiveRecognition> audio,
        std::optional<QString> language, Outcome outcome, CancellationToken token);

    std::shared_ptr<LiveRecognition> m_audio;
    std::shared_ptr<MicrophoneSampleSink> m_sink;
    Outcome m_outcome;
    CancellationToken m_token;
};

} // namespace corvane
