/*
 * Runs speech recognition alongside the recording and hands over its result at the stop. The
 * constructor starts a coroutine that reads from a shared audio queue, which the sink fills with
 * the recorder's buffers. That coroutine reports through two promises, first that the model is
 * ready and then the result, and finish waits for them in the same order. A failed recognition
 * arrives as an empty result, not as an exception.
 */
#include "app/dictation/OnDeviceLiveDictation.h"

#include "app/audio/MicrophoneSampleSink.h"
#include "app/diagnostics/AppLogs.h"
#include "app/transcription/models/LiveRecognition.h"
#include "app/transcription/models/OnDeviceSpeechService.h"
#include "core/util/ErrorDescription.h"

#include <algorithm>
#include <array>

namespace corvane {

namespace {

// The recorder's written buffers, straight into the recognizer's queue.
class LiveSink final : public MicrophoneSampleSink {
public:
    explicit LiveSink(std::shared_ptr<LiveRecognition> audio)
        : m_audio(std::move(audio))
    {
    }
    void receive(const AudioPCMBuffer& buffer) override
    {
        // At most eight channels are passed on: a buffer with ten channels yields planes 0 to 7
        // and the rest are left out.
        std::array<const float*, 8> planes {};
        const int channels = std::min(buffer.channelCount(), int(planes.size()));
        for (int c = 0; c < channels; ++c)
            planes[size_t(c)] = buffer.channel(c);
        m_audio->append(planes.data(), channels, buffer.frameLength(), buffer.format().sampleRate);
    }

private:
    std::shared_ptr<LiveRecognition> m_audio;
};

} // namespace

OnDeviceLiveDictation::OnDeviceLiveDictation(OnDeviceSpeechService& service, std::optional<QString> language)
    : m_audio(std::make_shared<LiveRecognition>())
    , m_sink(std::make_shared<LiveSink>(m_audio))
{
    // The task handle is dropped, but a QCoro task starts at once and runs on without it. The
    // coroutine is therefore static and owns copies of what it needs; only the service is held by
    // reference and must outlive the run.
    [[maybe_unused]] QCoro::Task<> running = recognize(service, m_audio, std::move(language), m_outcome, m_token);
}

OnDeviceLiveDictation::~OnDeviceLiveDictation() { cancel(); }

void OnDeviceLiveDictation::cancel()
{
    m_audio->cancel();
    m_token.cancel();
}

QCoro::Task<> OnDeviceLiveDictation::recognize(OnDeviceSpeechService& service, std::shared_ptr<LiveRecognition> audio,
    std::optional<QString> language, Outcome outcome, CancellationToken token)
{
    std::optional<LocalTranscriptionResult> result;
    try {
        Promise<> ready = outcome.modelReady;
        QCoro::Task<std::optional<LocalTranscriptionResult>> running = service.transcribeLive(
            audio, [ready]() mutable { ready.resolve(); }, token, language);
        result = co_await running;
    } catch (const std::exception& error) {
        // The recorded file is still there: the stop recognises it instead.
        if (!audio->isCancelled())
            qCInfo(AppLogs::transcription, "Live dictation recognition failed (%s); using the recorded file",
                qUtf8Printable(localizedDescription(error)));
        result.reset();
    }
    // Repeats the callback's resolve on a normal run. It matters when recognition ends before the
    // model was ready, as finish would otherwise wait here for ever.
    outcome.modelReady.resolve();
    outcome.result.resolve(std::move(result));
}

QCoro::Task<std::optional<LocalTranscriptionResult>> OnDeviceLiveDictation::finish(
    std::function<void()> onModelReady, CancellationToken token)
{
    m_audio->finish();
    // A local copy, so that nothing after the first suspension reads a member of this object.
    const Outcome outcome = m_outcome;
    co_await outcome.modelReady;
    if (onModelReady)
        onModelReady();
    std::optional<LocalTranscriptionResult> result = co_await outcome.result;
    // This is the caller's token, not m_token: a stop cancelled while waiting throws even if a
    // result has arrived.
    token.throwIfCancelled();
    co_return result;
}

} // namespace corvane
