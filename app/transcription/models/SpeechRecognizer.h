#pragma once

#include "app/transcription/models/FileWindows.h"
#include "app/transcription/models/LocalTranscriptionResult.h"
#include "app/transcription/models/SpeechEngine.h"
#include "core/async/CancellationToken.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QThread;
class QObject;

namespace corvane {

class LiveRecognition;

// One loaded speech engine with the serialised thread its work runs on, and
// a second one for live utterances: a dictation never waits behind a file
// being transcribed. Whatever the work throws reaches the caller: the engine's own errors
// as they are, anything it did not expect (a std::length_error deep in the
// engine) as a SpeechEngineError, never ending the application.
class SpeechRecognizer {
public:
    using EngineLoader = std::function<std::unique_ptr<SpeechEngine>(const QString& repositoryFolder)>;

    // Loads the engine of a repository folder on the recognizer's own
    // thread (SpeechEngine::load unless another loader is given).
    static QCoro::Task<std::shared_ptr<SpeechRecognizer>> load(
        QString repositoryFolder, EngineLoader loader = &SpeechEngine::load);

    ~SpeechRecognizer();
    SpeechRecognizer(const SpeechRecognizer&) = delete;
    SpeechRecognizer& operator=(const SpeechRecognizer&) = delete;

    const QString& repositoryFolder() const { return m_folder; }
    bool isLoaded() const { return m_engine != nullptr; }
    // The whisper engine, not pocketsphinx.
    bool isNeural() const { return m_engine && m_engine->isNeural(); }

    // Frees the engine on its thread; later work fails.
    QCoro::Task<> cleanup();

    // Runs `work` on the recognizer's thread, after the work queued before
    // it; what it throws reaches the caller.
    QCoro::Task<> run(std::function<void()> work);

    // Recognises 16 kHz mono samples, in windows of at most 30 s cut at quiet
    // moments; fails with invalid audio data under one second. `token` is
    // tested and `progress` told as the engine goes on.
    // `language` (a settings code) reaches the whisper engine; none detects
    // it there. pocketsphinx knows English.
    QCoro::Task<RecognitionResult> transcribe(std::vector<qint16> samples, CancellationToken token = {},
        std::optional<QString> language = {}, RecognitionProgress progress = {});
    // The same for a file, decoded on the recognizer's thread. A retry of a
    // file that failed or was cancelled (unchanged, in the same language)
    // goes on from its last finished window.
    QCoro::Task<RecognitionResult> transcribeFile(QString path, CancellationToken token = {},
        std::optional<QString> language = {}, RecognitionProgress progress = {});
    // The same, handing the recognition and what the speaker separation
    // needs of the file to `finish` on the recognizer's thread: the main
    // thread never holds an hour's tokens, nor frees them. The file is
    // decoded window by window, never held whole.
    using FileFinish = std::function<void(RecognitionResult&, HeardFile&)>;
    QCoro::Task<> transcribeFileThen(QString path, CancellationToken token, std::optional<QString> language,
        RecognitionProgress progress, FileFinish finish);

    // Recognises one utterance while it is spoken, from `audio` as it
    // arrives, on the thread of live utterances (one at a time; a file's
    // recognition goes on beside it). Nothing when the utterance was
    // cancelled, given up or under a second long.
    QCoro::Task<std::optional<RecognitionResult>> transcribeLive(
        std::shared_ptr<LiveRecognition> audio, std::optional<QString> language = {});

private:
    explicit SpeechRecognizer(QString folder);
    // Runs `work` with the engine on `context`'s thread.
    QCoro::Task<> runWithEngine(QObject* context, std::function<void(SpeechEngine&)> work);
    // Blocks until the live thread has let go of the engine.
    void waitForLiveWork();
    // Ends the threads of the recognizers still alive when the application
    // goes; see the source.
    static void endThreadsWithTheApplication();
    static void closeEnginesWithTheApplication();

    QString m_folder;
    std::unique_ptr<QThread> m_thread;
    QObject* m_context = nullptr; // lives on m_thread
    std::unique_ptr<QThread> m_liveThread;
    QObject* m_liveContext = nullptr; // lives on m_liveThread
    std::unique_ptr<SpeechEngine> m_engine; // used on m_thread
};

} // namespace corvane
