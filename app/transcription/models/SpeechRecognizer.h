#pragma once

#include "app/transcription/models/LocalTranscriptionResult.h"
#include "core/async/CancellationToken.h"
#include "core/util/ErrorDescription.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class QThread;
class QObject;

namespace corvane {

class LiveRecognition;
namespace Whisper {
struct Model;
}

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

// One loaded speech-recognition model, with the serialised thread all of its
// work runs on: a whisper model from the hub (whisper.cpp), or Debian's
// pocketsphinx model while no such model is there.
class SpeechRecognizer {
public:
    struct Decoder; // pocketsphinx's decoder, seen only by the engine's sources

    // Loads the model of a repository folder on the recognizer's own thread:
    // a whisper model (the hub's files, converted on first load), or else a
    // pocketsphinx decoder (acoustic model folder, language model,
    // dictionary).
    static QCoro::Task<std::shared_ptr<SpeechRecognizer>> load(QString repositoryFolder);

    ~SpeechRecognizer();
    SpeechRecognizer(const SpeechRecognizer&) = delete;
    SpeechRecognizer& operator=(const SpeechRecognizer&) = delete;

    const QString& repositoryFolder() const { return m_folder; }
    bool isLoaded() const { return m_decoder != nullptr || m_whisper != nullptr; }
    // The whisper engine, not pocketsphinx.
    bool isNeural() const { return m_whisper != nullptr; }

    // Frees the decoder on its thread; later work fails.
    QCoro::Task<> cleanup();

    // Runs `work` with the decoder on the recognizer's thread; what it throws
    // reaches the caller. The decoder is null for the whisper engine.
    QCoro::Task<> run(std::function<void(Decoder*)> work);

    // Recognises 16 kHz mono samples; fails with invalid audio data under one
    // second. Long audio is decoded piece by piece, each at most 30 s, and
    // `token` is tested and `progress` told between them. `language` (a
    // settings code) reaches the whisper engine; none detects it there.
    // pocketsphinx knows English.
    QCoro::Task<RecognitionResult> transcribe(std::vector<qint16> samples, CancellationToken token = {},
        std::optional<QString> language = {}, RecognitionProgress progress = {});
    // The same for a file, decoded on the recognizer's thread.
    QCoro::Task<RecognitionResult> transcribeFile(QString path, CancellationToken token = {},
        std::optional<QString> language = {}, RecognitionProgress progress = {});
    // The same, also answering the decoded samples, so that later work on
    // them (speaker separation) does not decode the file a second time.
    // Recognises one utterance while it is spoken, from `audio` as it
    // arrives; the recognizer's thread is given to it until the audio
    // finishes or is cancelled (other work waits). Nothing when the
    // utterance was cancelled, given up or under a second long.
    // The whisper engine takes the audio as it comes and recognises it whole
    // once it finishes.
    QCoro::Task<std::optional<RecognitionResult>> transcribeLive(
        std::shared_ptr<LiveRecognition> audio, std::optional<QString> language = {});

    struct FileRecognition {
        RecognitionResult result;
        std::vector<qint16> samples;
    };
    QCoro::Task<FileRecognition> transcribeFileKeepingSamples(QString path, CancellationToken token = {},
        std::optional<QString> language = {}, RecognitionProgress progress = {});
    // The same, handing the recognition and the samples to `finish` on the
    // recognizer's thread: the main thread never holds an hour's tokens or
    // samples, nor frees them.
    using FileFinish = std::function<void(RecognitionResult&, std::vector<qint16>&)>;
    QCoro::Task<> transcribeFileThen(QString path, CancellationToken token, std::optional<QString> language,
        RecognitionProgress progress, FileFinish finish);

private:
    explicit SpeechRecognizer(QString folder);
    // On the recognizer's thread.
    static RecognitionResult recognizeHere(Whisper::Model* whisper, Decoder* decoder, std::span<const qint16> samples,
        const CancellationToken& token, const std::optional<QString>& language, const RecognitionProgress& progress);
    // Ends the threads of the recognizers still alive when the application
    // goes; see the source.
    static void endThreadsWithTheApplication();

    QString m_folder;
    std::unique_ptr<QThread> m_thread;
    QObject* m_context = nullptr; // lives on m_thread
    Decoder* m_decoder = nullptr;
    Whisper::Model* m_whisper = nullptr;
};

} // namespace corvane
