#include "app/transcription/models/SpeechRecognizer.h"

#include "app/diagnostics/AppLogs.h"
#include "app/transcription/models/EnergyDetector.h"
#include "app/transcription/models/FileWindows.h"
#include "core/async/CancellationError.h"
#include "core/async/WorkerHost.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QThread>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>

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

SpeechEngineError unexpected(const char* what)
{
    const QString message = QStringLiteral("The speech engine failed: %1").arg(QString::fromUtf8(what));
    qCWarning(AppLogs::transcription) << message;
    return SpeechEngineError(message);
}

// Runs `work`, answering what it threw. The engine's and the media's own
// errors stay as they are; the standard library's (a bad size, no memory)
// and anything else become the engine's error: nothing thrown on the
// recognizer's thread may end the application.
std::exception_ptr guarded(const std::function<void()>& work)
{
    try {
        work();
    } catch (const std::logic_error& error) {
        return std::make_exception_ptr(unexpected(error.what()));
    } catch (const std::runtime_error& error) {
        return std::make_exception_ptr(unexpected(error.what()));
    } catch (const std::bad_alloc& error) {
        return std::make_exception_ptr(unexpected(error.what()));
    } catch (const std::exception&) {
        return std::current_exception();
    } catch (...) {
        return std::make_exception_ptr(unexpected("an unknown error"));
    }
    return {};
}

} // namespace

namespace {

// Audio is given to the engine in windows of at most this long, each cut at
// the quietest moment of its last seconds: the engine's working memory
// stays that of one window, a loop is checked and mended within its
// window, and a cancel or a failure loses at most one.
constexpr double kWindowSeconds = 30.0;

// What a file's recognition had finished when it failed or was cancelled,
// so that a retry of the same file goes on from there.
struct Finished {
    QString key;
    size_t windows = 0;
    RecognitionResult result;
};
std::mutex finishedMutex;
std::vector<Finished> finishedFiles; // the few last, newest last
constexpr size_t kFinishedFilesKept = 4;

// The same file, unchanged, in the same language.
QString resumeKey(const QString& path, const std::optional<QString>& language)
{
    const QFileInfo info(path);
    return QStringLiteral("%1|%2|%3|%4")
        .arg(info.absoluteFilePath())
        .arg(info.size())
        .arg(info.lastModified().toMSecsSinceEpoch())
        .arg(language.value_or(QString()));
}

Finished takeFinished(const QString& key)
{
    const std::lock_guard lock(finishedMutex);
    const auto found
        = std::find_if(finishedFiles.begin(), finishedFiles.end(), [&](const Finished& f) { return f.key == key; });
    if (found == finishedFiles.end())
        return { key, 0, { QString(), std::vector<RecognizedToken>() } };
    Finished taken = std::move(*found);
    finishedFiles.erase(found);
    return taken;
}

void keepFinished(Finished finished)
{
    if (finished.key.isEmpty() || finished.windows == 0)
        return;
    const std::lock_guard lock(finishedMutex);
    finishedFiles.push_back(std::move(finished));
    if (finishedFiles.size() > kFinishedFilesKept)
        finishedFiles.erase(finishedFiles.begin());
}

void appendWindow(RecognitionResult& into, RecognitionResult&& part, double offsetSeconds)
{
    if (!part.text.isEmpty()) {
        if (!into.text.isEmpty())
            into.text += u' ';
        into.text += part.text;
    }
    if (!part.tokenTimings)
        return;
    if (!into.tokenTimings)
        into.tokenTimings.emplace();
    for (RecognizedToken& token : *part.tokenTimings) {
        token.start += offsetSeconds;
        token.end += offsetSeconds;
        into.tokenTimings->push_back(std::move(token));
    }
}

// The engine keeps its working memory from one window to the next while
// this lives.
class WorkingMemoryKept {
public:
    explicit WorkingMemoryKept(SpeechEngine& engine)
        : m_engine(engine)
    {
        m_engine.keepWorkingMemory(true);
    }
    ~WorkingMemoryKept() { m_engine.keepWorkingMemory(false); }
    WorkingMemoryKept(const WorkingMemoryKept&) = delete;
    WorkingMemoryKept& operator=(const WorkingMemoryKept&) = delete;

private:
    SpeechEngine& m_engine;
};

// Recognises one window of `total` samples that starts at `begin`, the
// last one padded with silence to the second the engines need.
RecognitionResult recognizeWindow(SpeechEngine& engine, std::span<const qint16> window, size_t begin, double total,
    const CancellationToken& token, const std::optional<QString>& language, const RecognitionProgress& progress)
{
    const size_t end = begin + window.size();
    std::vector<qint16> padded;
    if (window.size() < size_t(EnergyDetector::sampleRate)) {
        padded.assign(window.begin(), window.end());
        padded.resize(size_t(EnergyDetector::sampleRate), 0);
        window = padded;
    }
    const RecognitionProgress within = [&progress, begin, end, total](double fraction) {
        if (progress)
            progress(std::min(1.0, (double(begin) + fraction * double(end - begin)) / total));
    };
    return engine.recognize(window, token, language, within);
}

// Recognises `samples` window by window.
RecognitionResult recognizeInWindows(SpeechEngine& engine, std::span<const qint16> samples,
    const CancellationToken& token, const std::optional<QString>& language, const RecognitionProgress& progress)
{
    const auto windows = EnergyDetector::utterances(samples, kWindowSeconds);
    if (windows.size() <= 1)
        return engine.recognize(samples, token, language, progress);
    const double total = double(samples.size());
    RecognitionResult result { QString(), std::vector<RecognizedToken>() };
    const WorkingMemoryKept kept(engine);
    for (const auto& [begin, end] : windows) {
        appendWindow(result,
            recognizeWindow(engine, samples.subspan(begin, end - begin), begin, total, token, language, progress),
            double(begin) / EnergyDetector::sampleRate);
        if (progress)
            progress(double(end) / total);
    }
    return result;
}

// Recognises a file window by window as it is decoded; `key` names it for a
// retry to go on from its last finished window. Answers what the speaker
// separation needs of it.
HeardFile recognizeFileInWindows(SpeechEngine& engine, const QString& path, RecognitionResult& result,
    const QString& key, const CancellationToken& token, const std::optional<QString>& language,
    const RecognitionProgress& progress)
{
    FileWindows windows(path, kWindowSeconds);
    windows.next();
    if (windows.isLast()) {
        result = engine.recognize(windows.samples(), token, language, progress);
        return std::move(windows).heard();
    }
    Finished done = takeFinished(key);
    const WorkingMemoryKept kept(engine);
    if (done.windows > 0)
        qCInfo(AppLogs::transcription, "Going on from window %d", int(done.windows) + 1);
    size_t index = 0;
    do {
        if (index++ < done.windows)
            continue;
        const double total = double(windows.expectedSamples());
        RecognitionResult part;
        try {
            token.throwIfCancelled();
            part = recognizeWindow(engine, windows.samples(), windows.begin(), total, token, language, progress);
        } catch (...) {
            keepFinished(std::move(done));
            throw;
        }
        appendWindow(done.result, std::move(part), double(windows.begin()) / EnergyDetector::sampleRate);
        ++done.windows;
        if (progress)
            progress(windows.isLast() ? 1.0 : std::min(1.0, double(windows.end()) / total));
    } while (windows.next());
    result = std::move(done.result);
    return std::move(windows).heard();
}

QObject* contextOn(QThread& thread, const QString& name)
{
    thread.setObjectName(name);
    auto* context = new QObject();
    context->moveToThread(&thread);
    QObject::connect(&thread, &QThread::finished, context, &QObject::deleteLater);
    thread.start();
    return context;
}

} // namespace

SpeechRecognizer::SpeechRecognizer(QString folder)
    : m_folder(std::move(folder))
    , m_thread(std::make_unique<QThread>())
    , m_liveThread(std::make_unique<QThread>())
{
    m_context = contextOn(*m_thread, QStringLiteral("cv.speech"));
    m_liveContext = contextOn(*m_liveThread, QStringLiteral("cv.speech.live"));
    const std::lock_guard lock(liveMutex);
    liveRecognizers.insert(this);
    if (!endingRegistered && QCoreApplication::instance()) {
        qAddPostRoutine(&SpeechRecognizer::endThreadsWithTheApplication);
        // A transcription under way stops as the application quits, not
        // when its file is done: the engines close with the event loop.
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, QCoreApplication::instance(),
            &SpeechRecognizer::closeEnginesWithTheApplication);
        endingRegistered = true;
    }
}

SpeechRecognizer::~SpeechRecognizer()
{
    {
        const std::lock_guard lock(liveMutex);
        liveRecognizers.erase(this);
    }
    if (m_engine) {
        SpeechEngine* engine = m_engine.release();
        engine->close();
        waitForLiveWork();
        // Its thread may have ended with the application already.
        if (m_context)
            resultOn<void>(m_context, [engine] { delete engine; }).waitForFinished();
        else
            delete engine;
    }
    for (QThread* thread : { m_thread.get(), m_liveThread.get() }) {
        thread->quit();
        thread->wait();
    }
}

void SpeechRecognizer::waitForLiveWork()
{
    if (m_liveContext)
        resultOn<void>(m_liveContext, [] {}).waitForFinished();
}

void SpeechRecognizer::endThreadsWithTheApplication()
{
    const std::lock_guard lock(liveMutex);
    endingRegistered = false;
    for (SpeechRecognizer* recognizer : liveRecognizers) {
        // Work under way stops soon; work still queued is dropped with the
        // thread's context.
        if (recognizer->m_engine)
            recognizer->m_engine->close();
        for (QThread* thread : { recognizer->m_thread.get(), recognizer->m_liveThread.get() }) {
            thread->quit();
            thread->wait();
        }
        recognizer->m_context = nullptr;
        recognizer->m_liveContext = nullptr;
    }
}

void SpeechRecognizer::closeEnginesWithTheApplication()
{
    const std::lock_guard lock(liveMutex);
    for (SpeechRecognizer* recognizer : liveRecognizers) {
        if (recognizer->m_engine)
            recognizer->m_engine->close();
    }
}

QCoro::Task<std::shared_ptr<SpeechRecognizer>> SpeechRecognizer::load(QString repositoryFolder, EngineLoader loader)
{
    std::shared_ptr<SpeechRecognizer> recognizer(new SpeechRecognizer(repositoryFolder));
    auto loaded = std::make_shared<std::unique_ptr<SpeechEngine>>();
    // Futures are made before the co_await: GCC 12 may destroy temporaries of
    // an awaited expression twice.
    QFuture<std::exception_ptr> loading
        = resultOn<std::exception_ptr>(recognizer->m_context, [repositoryFolder, loader = std::move(loader), loaded] {
              return guarded([&] { *loaded = loader(repositoryFolder); });
          });
    const std::exception_ptr error = co_await loading;
    if (error)
        std::rethrow_exception(error);
    if (!*loaded)
        throw SpeechEngineError(QStringLiteral("No speech engine for %1").arg(repositoryFolder));
    recognizer->m_engine = std::move(*loaded);
    co_return recognizer;
}

QCoro::Task<> SpeechRecognizer::cleanup()
{
    if (!m_engine)
        co_return;
    SpeechEngine* engine = m_engine.release();
    engine->close();
    // A live utterance under way lets go of it first.
    QFuture<void> liveDone = resultOn<void>(m_liveContext, [] {});
    co_await liveDone;
    QFuture<void> freeing = resultOn<void>(m_context, [engine] { delete engine; });
    co_await freeing;
}

namespace {

QCoro::Task<> runOn(QObject* context, std::function<void()> work)
{
    QFuture<std::exception_ptr> running
        = resultOn<std::exception_ptr>(context, [work = std::move(work)] { return guarded(work); });
    const std::exception_ptr error = co_await running;
    if (error)
        std::rethrow_exception(error);
}

} // namespace

QCoro::Task<> SpeechRecognizer::run(std::function<void()> work)
{
    if (!isLoaded())
        throw SpeechEngineError(QStringLiteral("The speech recognizer is not loaded"));
    QCoro::Task<> running = runOn(m_context, std::move(work));
    co_await running;
}

QCoro::Task<> SpeechRecognizer::runWithEngine(QObject* context, std::function<void(SpeechEngine&)> work)
{
    if (!isLoaded())
        throw SpeechEngineError(QStringLiteral("The speech recognizer is not loaded"));
    // The engine outlives the work: it is freed after the live thread let go
    // of it, on the recognizer's thread after the work queued there.
    SpeechEngine* engine = m_engine.get();
    QCoro::Task<> running = runOn(context, [engine, work = std::move(work)] { work(*engine); });
    co_await running;
}

QCoro::Task<RecognitionResult> SpeechRecognizer::transcribe(
    std::vector<qint16> samples, CancellationToken token, std::optional<QString> language, RecognitionProgress progress)
{
    auto result = std::make_shared<RecognitionResult>();
    QCoro::Task<> running = runWithEngine(
        m_context, [result, samples = std::move(samples), token, language, progress](SpeechEngine& engine) {
            *result = recognizeInWindows(engine, samples, token, language, progress);
        });
    co_await running;
    co_return std::move(*result);
}

QCoro::Task<std::optional<RecognitionResult>> SpeechRecognizer::transcribeLive(
    std::shared_ptr<LiveRecognition> audio, std::optional<QString> language)
{
    auto result = std::make_shared<std::optional<RecognitionResult>>();
    QCoro::Task<> running = runWithEngine(m_liveContext,
        [result, audio, language](SpeechEngine& engine) { *result = engine.recognizeLive(*audio, language); });
    co_await running;
    co_return std::move(*result);
}

QCoro::Task<> SpeechRecognizer::transcribeFileThen(QString path, CancellationToken token,
    std::optional<QString> language, RecognitionProgress progress, FileFinish finish)
{
    QCoro::Task<> running
        = runWithEngine(m_context, [path, token, language, progress, finish = std::move(finish)](SpeechEngine& engine) {
              RecognitionResult result;
              HeardFile heard
                  = recognizeFileInWindows(engine, path, result, resumeKey(path, language), token, language, progress);
              finish(result, heard);
          });
    co_await running;
}

QCoro::Task<RecognitionResult> SpeechRecognizer::transcribeFile(
    QString path, CancellationToken token, std::optional<QString> language, RecognitionProgress progress)
{
    auto out = std::make_shared<RecognitionResult>();
    QCoro::Task<> running = transcribeFileThen(std::move(path), std::move(token), std::move(language),
        std::move(progress), [out](RecognitionResult& result, HeardFile&) { *out = std::move(result); });
    co_await running;
    co_return std::move(*out);
}

} // namespace corvane
