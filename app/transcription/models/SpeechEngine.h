#pragma once

#include "app/transcription/models/LocalTranscriptionResult.h"
#include "core/async/CancellationToken.h"
#include "core/util/ErrorDescription.h"

#include <QString>

#include <memory>
#include <optional>
#include <span>

namespace corvane {

class LiveRecognition;

// A failure of the speech engine itself: a model it cannot load, audio it
// cannot decode. The message is the engine's own.
class SpeechEngineError final : public DescribedError {
public:
    enum class Case { engine, invalidAudioData };

    explicit SpeechEngineError(QString message, Case kind = Case::engine)
        : m_case(kind)
        , m_message(std::move(message))
    {
    }
    // Audio the recognizer cannot work with: less than one second of it.
    static SpeechEngineError invalidAudioData()
    {
        return SpeechEngineError(
            QStringLiteral("Invalid audio data: at least 1 second of audio is needed"), Case::invalidAudioData);
    }
    Case kind() const { return m_case; }
    QString description() const override { return m_message; }

private:
    Case m_case;
    QString m_message;
};

// One speech-recognition engine with its model loaded. The recognizer calls
// `recognize` on one thread and `recognizeLive` on another, each one at a
// time, so that a dictation does not wait for a file; `close` from any.
class SpeechEngine {
public:
    virtual ~SpeechEngine() = default;

    // The engine for a repository folder: whisper for the hub's files of a
    // whisper model (converted on first load), else pocketsphinx (acoustic
    // model folder, language model, dictionary). Throws SpeechEngineError.
    static std::unique_ptr<SpeechEngine> load(const QString& repositoryFolder);

    // A neural model that writes sentences (whisper), not pocketsphinx.
    virtual bool isNeural() const = 0;

    // Recognises 16 kHz mono samples; token times are from their start.
    // Fails with invalid audio data under one second. `language` is a
    // settings code, none or "auto" detects it where the engine can.
    // `token` stops the work soon, with CancellationError; `progress` hears
    // how far it got, from 0 to 1.
    virtual RecognitionResult recognize(std::span<const qint16> samples, const CancellationToken& token,
        const std::optional<QString>& language, const RecognitionProgress& progress)
        = 0;

    // While kept, the engine's working memory lasts from one `recognize` to
    // the next, for a file recognised window by window: made and let go of
    // per window, its pages landed elsewhere in the heap each time and the
    // resident set grew by their union. On the thread of `recognize`; not
    // kept, it is let go of at once.
    virtual void keepWorkingMemory(bool keep) { Q_UNUSED(keep); }

    // Recognises one utterance while it is spoken, until `audio` finishes.
    // Nothing when it was cancelled, given up, the engine closed, or it
    // holds under a second.
    virtual std::optional<RecognitionResult> recognizeLive(
        LiveRecognition& audio, const std::optional<QString>& language)
        = 0;

    // Any thread: the engine is going away; work under way stops soon and
    // later work answers nothing or fails.
    virtual void close() = 0;

protected:
    SpeechEngine() = default;
    SpeechEngine(const SpeechEngine&) = delete;
    SpeechEngine& operator=(const SpeechEngine&) = delete;
};

} // namespace corvane
