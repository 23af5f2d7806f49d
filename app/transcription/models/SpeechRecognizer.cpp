#include "app/transcription/models/SpeechRecognizer.h"

#include "app/transcription/models/EnergyDetector.h"
#include "app/transcription/models/PocketSphinx.h"
#include "app/transcription/models/SpeechModelCatalog.h"
#include "app/transcription/models/Whisper.h"
#include "core/async/WorkerHost.h"
#include "core/media/AudioFileReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>

#include <qcoro/qcorofuture.h>

#include <mutex>
#include <set>

namespace corvane {

namespace {

// The recognizers alive now. A load whose caller went away holds its
// recognizer in a coroutine that nobody resumes once the event loop has
// ended; its thread would still be building a decoder while the process
// tears down what the engine uses (a crash on quitting just after choosing
// the on-device model). So their threads end with the application.
std::mutex liveMutex;
std::set<SpeechRecognizer*> liveRecognizers;
bool endingRegistered = false;

} // namespace

SpeechRecognizer::SpeechRecognizer(QString folder)
    : m_folder(std::move(folder))
    , m_thread(std::make_unique<QThread>())
{
    m_thread->setObjectName(QStringLiteral("cv.speech"));
    m_context = new QObject();
    m_context->moveToThread(m_thread.get());
    QObject::connect(m_thread.get(), &QThread::finished, m_context, &QObject::deleteLater);
    m_thread->start();
    const std::lock_guard lock(liveMutex);
    liveRecognizers.insert(this);
    if (!endingRegistered && QCoreApplication::instance()) {
        qAddPostRoutine(&SpeechRecognizer::endThreadsWithTheApplication);
        endingRegistered = true;
    }
}

SpeechRecognizer::~SpeechRecognizer()
{
    {
        const std::lock_guard lock(liveMutex);
        liveRecognizers.erase(this);
    }
    if (m_whisper) {
        Whisper::Model* model = std::exchange(m_whisper, nullptr);
        model->closing.store(true, std::memory_order_release);
        if (m_context)
            resultOn<void>(m_context, [model] { Whisper::unload(model); }).waitForFinished();
        else
            Whisper::unload(model);
    }
    if (m_decoder) {
        Decoder* decoder = std::exchange(m_decoder, nullptr);
        PocketSphinx::markClosing(decoder);
        // Its thread may have ended with the application already.
        if (m_context)
            resultOn<void>(m_context, [decoder] { PocketSphinx::freeDecoder(decoder); }).waitForFinished();
        else
            PocketSphinx::freeDecoder(decoder);
    }
    m_thread->quit();
    m_thread->wait();
}

void SpeechRecognizer::endThreadsWithTheApplication()
{
    const std::lock_guard lock(liveMutex);
    endingRegistered = false;
    for (SpeechRecognizer* recognizer : liveRecognizers) {
        // Work under way finishes; work still queued is dropped with the
        // thread's context.
        recognizer->m_thread->quit();
        recognizer->m_thread->wait();
        recognizer->m_context = nullptr;
    }
}

QCoro::Task<std::shared_ptr<SpeechRecognizer>> SpeechRecognizer::load(QString repositoryFolder)
{
    std::shared_ptr<SpeechRecognizer> recognizer(new SpeechRecognizer(repositoryFolder));
    if (Whisper::isModelFolder(repositoryFolder)) {
        QFuture<std::pair<Whisper::Model*, QString>> loading
            = resultOn<std::pair<Whisper::Model*, QString>>(recognizer->m_context, [repositoryFolder] {
                  try {
                      return std::pair<Whisper::Model*, QString>(Whisper::load(repositoryFolder), QString());
                  } catch (const SpeechEngineError& error) {
                      return std::pair<Whisper::Model*, QString>(nullptr, error.description());
                  }
              });
        const std::pair<Whisper::Model*, QString> loaded = co_await loading;
        if (!loaded.first)
            throw SpeechEngineError(loaded.second);
        recognizer->m_whisper = loaded.first;
        co_return recognizer;
    }
    // Futures are made before the co_await: GCC 12 may destroy temporaries of
    // an awaited expression twice.
    QFuture<PocketSphinx::Created> creating = resultOn<PocketSphinx::Created>(
        recognizer->m_context, [repositoryFolder] { return PocketSphinx::createDecoder(repositoryFolder); });
    const PocketSphinx::Created created = co_await creating;
    if (!created.decoder)
        throw SpeechEngineError(created.error);
    recognizer->m_decoder = created.decoder;
    co_return recognizer;
}

QCoro::Task<> SpeechRecognizer::cleanup()
{
    if (Whisper::Model* model = std::exchange(m_whisper, nullptr)) {
        model->closing.store(true, std::memory_order_release);
        QFuture<void> freeing = resultOn<void>(m_context, [model] { Whisper::unload(model); });
        co_await freeing;
    }
    Decoder* decoder = std::exchange(m_decoder, nullptr);
    if (!decoder)
        co_return;
    PocketSphinx::markClosing(decoder);
    QFuture<void> freeing = resultOn<void>(m_context, [decoder] { PocketSphinx::freeDecoder(decoder); });
    co_await freeing;
}

QCoro::Task<> SpeechRecognizer::run(std::function<void(Decoder*)> work)
{
    if (!isLoaded())
        throw SpeechEngineError(QStringLiteral("The speech recognizer is not loaded"));
    Decoder* decoder = m_decoder;
    QFuture<std::exception_ptr> running = resultOn<std::exception_ptr>(m_context, [decoder, work = std::move(work)] {
        try {
            work(decoder);
        } catch (...) {
            return std::current_exception();
        }
        return std::exception_ptr();
    });
    const std::exception_ptr error = co_await running;
    if (error)
        std::rethrow_exception(error);
}

RecognitionResult SpeechRecognizer::recognizeHere(Whisper::Model* whisper, Decoder* decoder,
    std::span<const qint16> samples, const CancellationToken& token, const std::optional<QString>& language,
    const RecognitionProgress& progress)
{
    if (whisper)
        return Whisper::recognize(whisper, samples, language, token, progress);
    return PocketSphinx::recognize(decoder, samples, token, progress);
}

QCoro::Task<RecognitionResult> SpeechRecognizer::transcribe(
    std::vector<qint16> samples, CancellationToken token, std::optional<QString> language, RecognitionProgress progress)
{
    auto result = std::make_shared<RecognitionResult>();
    QCoro::Task<> running
        = run([whisper = m_whisper, result, samples = std::move(samples), token, language, progress](
                  Decoder* decoder) { *result = recognizeHere(whisper, decoder, samples, token, language, progress); });
    co_await running;
    co_return std::move(*result);
}

QCoro::Task<std::optional<RecognitionResult>> SpeechRecognizer::transcribeLive(
    std::shared_ptr<LiveRecognition> audio, std::optional<QString> language)
{
    auto result = std::make_shared<std::optional<RecognitionResult>>();
    Whisper::Model* whisper = m_whisper;
    QCoro::Task<> running = run([result, audio, whisper, language](Decoder* decoder) {
        *result = whisper ? Whisper::recognizeLive(whisper, *audio, language)
                          : PocketSphinx::recognizeLive(decoder, *audio);
    });
    co_await running;
    co_return std::move(*result);
}

QCoro::Task<> SpeechRecognizer::transcribeFileThen(QString path, CancellationToken token,
    std::optional<QString> language, RecognitionProgress progress, FileFinish finish)
{
    QCoro::Task<> running
        = run([whisper = m_whisper, path, token, language, progress, finish = std::move(finish)](Decoder* decoder) {
              std::vector<qint16> samples = AudioFileReader::readMono16(path, EnergyDetector::sampleRate);
              RecognitionResult result = recognizeHere(whisper, decoder, samples, token, language, progress);
              finish(result, samples);
          });
    co_await running;
}

QCoro::Task<SpeechRecognizer::FileRecognition> SpeechRecognizer::transcribeFileKeepingSamples(
    QString path, CancellationToken token, std::optional<QString> language, RecognitionProgress progress)
{
    auto out = std::make_shared<FileRecognition>();
    QCoro::Task<> running = transcribeFileThen(std::move(path), std::move(token), std::move(language),
        std::move(progress), [out](RecognitionResult& result, std::vector<qint16>& samples) {
            out->result = std::move(result);
            out->samples = std::move(samples);
        });
    co_await running;
    co_return std::move(*out);
}

QCoro::Task<RecognitionResult> SpeechRecognizer::transcribeFile(
    QString path, CancellationToken token, std::optional<QString> language, RecognitionProgress progress)
{
    auto out = std::make_shared<RecognitionResult>();
    QCoro::Task<> running = transcribeFileThen(std::move(path), std::move(token), std::move(language),
        std::move(progress), [out](RecognitionResult& result, std::vector<qint16>&) { *out = std::move(result); });
    co_await running;
    co_return std::move(*out);
}

} // namespace corvane
