/*
 * Turns an audio file or a live recording into text on the device, optionally with speaker labels.
 * The public entries lease a recognizer (and a diarizer for speaker labels) from a runtime and
 * pass a body that does the work once the resource is at hand. For a file, that body converts Ogg
 * audio if needed, has the recognizer decode and transcribe it, and builds a
 * LocalTranscriptionResult on the recognizer's side through a callback. A converted file is a
 * temporary that the body must clean up on success and on failure alike. The language checks
 * combine a shared catalog with whichever Whisper model is in use, and the same rule serves
 * dictation, listing and validation.
 */
#include "app/transcription/models/OnDeviceSpeechService.h"

#include "app/diagnostics/AppLogs.h"
#include "app/models/SpeechLanguage.h"
#include "app/settings/TranscriptionSettings.h"
#include "app/transcription/local/TranscriptionMerger.h"
#include "app/transcription/models/RecognitionProgressRelay.h"
#include "app/transcription/models/SpeechModelCatalog.h"
#include "app/transcription/models/Whisper.h"
#include "core/async/CancellationError.h"
#include "core/media/AudioFileDuration.h"
#include "core/media/AudioFileReader.h"
#include "core/transcription-types/TranscriptionLanguageCatalog.h"
#include "core/util/Localized.h"
#include "core/util/SpeechAudioExporter.h"
#include "platform/memory/FreedMemory.h"
#include "platform/paths/StandardPaths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QUuid>

#include <cmath>

namespace corvane {

namespace {

// Samples per second, so also the number of samples in one second of audio. Both the padding of
// short dictations and the conversion of a sample count into a duration rely on it.
constexpr int kSampleRate = 16000;

// The log lines use this, so that they show a file's name and not the folders it lies in.
QString fileName(const QString& path) { return QFileInfo(path).fileName(); }

double secondsSince(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e9; }

// A long file's transcription is a one-off bulk job: its decoded samples and
// the engine's and the separation's working memory went through the
// workers' heaps. A dictation's is not.
void releaseAfterTranscribing(double audioSeconds)
{
    constexpr double kLongFileSeconds = 60;
    // The bound is inclusive: a recording of exactly 60 seconds releases memory, one of 59.9 does
    // not.
    if (audioSeconds >= kLongFileSeconds)
        FreedMemory::releaseInBackground("a long file's transcription");
}

// Failures of recognition become the service's error; a cancellation stays one.
[[noreturn]] void rethrowAsTranscriptionFailure(const std::exception_ptr& error)
{
    // Rethrowing is how the type behind an exception_ptr is found. The two specific handlers must
    // stand before the catch-all, or a cancellation would be wrapped as a failure and an error
    // that already belongs to the service would be wrapped twice. What gets wrapped keeps its
    // original exception beside the message. The pointer must not be null, which holds for callers
    // that pass current_exception() from inside a handler.
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        throw;
    } catch (const OnDeviceSpeechError&) {
        throw;
    } catch (...) {
        throw OnDeviceSpeechError::transcriptionFailed(
            localizedDescription(std::current_exception()), std::current_exception());
    }
}

// Tells the one engine error that padding may cure from the rest. Another kind of engine error, or
// an exception of a different type, gives false.
bool isInvalidAudioData(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SpeechEngineError& e) {
        return e.kind() == SpeechEngineError::Case::invalidAudioData;
    } catch (...) {
        return false;
    }
}

} // namespace

// Returns the path to transcribe together with a cleanup function that the caller has to call once
// it no longer reads the file. Nothing deletes the converted copy by itself. When no copy was made
// the cleanup does nothing, so callers can call it without asking which case they have.
OnDeviceSpeechService::PreparedAudio OnDeviceSpeechService::prepareAudioForTranscription(const QString& path)
{
    // The choice rests on the extension, not on the content. Lowercasing makes "Memo.OGG" count as
    // "ogg".
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension != u"ogg" && extension != u"opus" && extension != u"oga")
        return { path, [] {} };
    QString folder = StandardPaths::temporaryFolder();
    if (folder.isEmpty())
        folder = QDir::tempPath();
    // A fresh UUID for the name keeps two conversions that run at once from writing to the same
    // file.
    const QString converted
        = QDir(folder).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".m4a"));
    try {
        SpeechAudioExporter::exportFileBlocking(path, converted);
    } catch (const std::exception& error) {
        qCCritical(AppLogs::transcription, "Ogg conversion of %s failed (%s); transcribing the file as it is",
            qPrintable(fileName(path)), qPrintable(localizedDescription(error)));
        // A failed export may have left part of a file behind. The original is then handed on, so
        // a failed conversion does not end the transcription here; the recognizer still gets its
        // try.
        QFile::remove(converted);
        return { path, [] {} };
    }
    qCInfo(AppLogs::transcription, "Pre-converted Ogg → M4A: %s", qPrintable(fileName(path)));
    // The lambda holds its own copy of the path, so it can run after this function has returned.
    return { converted, [converted] { QFile::remove(converted); } };
}

// Runs the blocking conversion through the recognizer, away from the caller's thread. The
// recognizer comes by reference across a suspension, so the caller must keep it alive until the
// task ends; both callers do so with a shared_ptr in their own frame.
QCoro::Task<OnDeviceSpeechService::PreparedAudio> OnDeviceSpeechService::prepareOn(
    SpeechRecognizer& recognizer, QString path)
{
    // Shared with the lambda, so the place it writes to exists for as long as the lambda does.
    auto prepared = std::make_shared<PreparedAudio>();
    QCoro::Task<> preparing = recognizer.run([prepared, path]() { *prepared = prepareAudioForTranscription(path); });
    co_await preparing;
    co_return std::move(*prepared);
}

// Transcribes a prepared file and, if the engine rejects the audio as invalid and padShortAudio is
// set, tries once more with the samples filled up to one second. A second failure goes to the
// caller as it is.
QCoro::Task<LocalTranscriptionResult> OnDeviceSpeechService::recognize(QString path,
    std::shared_ptr<SpeechRecognizer> recognizer, bool padShortAudio, std::optional<QString> language,
    CancellationToken token, RecognitionProgress progress)
{
    // C++ does not allow co_await inside a catch handler, so the error is kept here and the second
    // attempt happens after the block.
    std::exception_ptr error;
    try {
        // The result is made where it was recognised: an hour's words are
        // tens of milliseconds of work that the window's thread must not do.
        auto out = std::make_shared<LocalTranscriptionResult>();
        QCoro::Task<> recognizing = recognizer->transcribeFileThen(path, token, language, std::move(progress),
            [out, language](RecognitionResult& recognized, HeardFile& heard) {
                *out = resultOf(recognized, language);
                // The audio's length, not where its last word ends: the
                // silence after it is part of the recording. The reading
                // learnt it; opening the file again costs a probe of it.
                if (const double length = heard.seconds(); length > 0)
                    out->duration = length;
            });
        co_await recognizing;
        co_return std::move(*out);
    } catch (...) {
        error = std::current_exception();
    }
    // Cancellations and other engine errors leave here unchanged, even with padding on.
    if (!padShortAudio || !isInvalidAudioData(error))
        std::rethrow_exception(error);
    // A cancellation that came in during the first attempt stops the work before the file is
    // decoded again.
    token.throwIfCancelled();
    std::vector<qint16> samples = AudioFileReader::readMono16(path, kSampleRate);
    const size_t count = samples.size();
    // Padding can help only a recording that has some samples but less than a second of them. For
    // an empty or longer one the first error is still the true one, so it is what the caller gets.
    if (count == 0 || count >= size_t(kSampleRate))
        std::rethrow_exception(error);
    // Fills up with zeros, which is silence: half a second of speech, 8000 samples, gets another
    // 8000 behind it.
    samples.resize(kSampleRate, 0);
    token.throwIfCancelled();
    qCInfo(AppLogs::transcription, "Padding short local dictation: %ld -> %ld samples", long(count), long(kSampleRate));
    QCoro::Task<RecognitionResult> padded = recognizer->transcribe(std::move(samples), token, language);
    const RecognitionResult recognized = co_await padded;
    LocalTranscriptionResult result = resultOf(recognized, language);
    // The duration is taken from the file, so the added silence does not count. If the file's
    // length can't be read, the end of the last token from resultOf() stays.
    if (const std::optional<AudioFileDuration> length = AudioFileDuration::of(path); length && length->seconds() > 0)
        result.duration = length->seconds();
    co_return result;
}

// Leases the recognizer and runs transcribeFile() with it. The token goes both to the lease and to
// the recognition, so a cancellation can reach the wait for the model as well as the work. The
// body captures this, so the service must still exist when it runs.
QCoro::Task<LocalTranscriptionResult> OnDeviceSpeechService::transcribe(QString path, std::optional<QString> language,
    bool padShortAudio, std::function<void()> onModelReady, CancellationToken token,
    std::function<void(double)> onProgress)
{
    std::function<QCoro::Task<LocalTranscriptionResult>(ASRResource)> body
        = [this, path, language, padShortAudio, onModelReady, token, onProgress](ASRResource resource) {
              // Reaching the body means the model is at hand, so the caller hears of it before the
              // transcription starts. An empty function is allowed.
              if (onModelReady)
                  onModelReady();
              return transcribeFile(path, language, padShortAudio, resource.manager, token, onProgress);
          };
    QCoro::Task<LocalTranscriptionResult> leased = asrRuntime().withResource(body, token);
    co_return co_await leased;
}

QCoro::Task<LocalTranscriptionResult> OnDeviceSpeechService::transcribeFile(QString path,
    std::optional<QString> language, bool padShortAudio, std::shared_ptr<SpeechRecognizer> recognizer,
    CancellationToken token, std::function<void(double)> onProgress)
{
    checkLanguage(language);
    qCInfo(AppLogs::transcription, "Starting local transcription for: %s", qPrintable(fileName(path)));
    QElapsedTimer timer;
    timer.start();
    QCoro::Task<PreparedAudio> preparing = prepareOn(*recognizer, path);
    const PreparedAudio prepared = co_await preparing;
    // Declared outside the try block, so the relay outlives the recognition that reports into its
    // sink.
    const RecognitionProgressRelay relay(std::move(onProgress));
    LocalTranscriptionResult result;
    try {
        QCoro::Task<LocalTranscriptionResult> recognizing
            = recognize(prepared.path, recognizer, padShortAudio, language, token, relay.sink());
        result = co_await recognizing;
    } catch (...) {
        // Must come before the rethrow, which does not return; otherwise a converted copy would
        // stay in the temporary folder.
        prepared.cleanup();
        rethrowAsTranscriptionFailure(std::current_exception());
    }
    qCInfo(AppLogs::transcription, "Local transcription completed in %ss",
        qPrintable(QString::number(secondsSince(timer), 'f', 2)));
    prepared.cleanup();
    releaseAfterTranscribing(result.duration);
    co_return result;
}

// Makes a result without speakers: one segment over the whole text. With tokens ending at 0.4 and
// 1.1 seconds, both the segment's end and the duration are 1.1; without token timings both are 0.
// recognize() then replaces the duration with the audio's length where it knows it, while the
// segment keeps its end.
LocalTranscriptionResult OnDeviceSpeechService::resultOf(
    const RecognitionResult& recognized, std::optional<QString> language)
{
    LocalTranscriptionResult result;
    result.text = recognized.text;
    const bool hasTokens = recognized.tokenTimings && !recognized.tokenTimings->empty();
    const double end = hasTokens ? recognized.tokenTimings->back().end : 0.0;
    if (hasTokens)
        result.annotatedText = annotateLowConfidenceWords(*recognized.tokenTimings, 0.7f);
    result.segments = { { 0, 0, end, recognized.text, std::nullopt } };
    // Without a language asked for, the one the engine heard.
    result.language = language ? std::move(language) : recognized.language;
    result.duration = end;
    return result;
}

QCoro::Task<std::optional<LocalTranscriptionResult>> OnDeviceSpeechService::transcribeLive(
    std::shared_ptr<LiveRecognition> audio, std::function<void()> onModelReady, CancellationToken token,
    std::optional<QString> language)
{
    // Checked before the lease, so an unsupported language fails without waiting for the model.
    checkLanguage(language);
    std::function<QCoro::Task<std::optional<LocalTranscriptionResult>>(ASRResource)> body
        = [audio, onModelReady, language](ASRResource resource) {
              if (onModelReady)
                  onModelReady();
              return recognizeLive(resource.manager, audio, language);
          };
    QCoro::Task<std::optional<LocalTranscriptionResult>> leased = asrRuntime().withResource(body, token);
    co_return co_await leased;
}

// An empty optional is not a failure: it tells the caller that the live attempt gave no result and
// the recorded file has to be transcribed instead. Failures arrive as exceptions.
QCoro::Task<std::optional<LocalTranscriptionResult>> OnDeviceSpeechService::recognizeLive(
    std::shared_ptr<SpeechRecognizer> recognizer, std::shared_ptr<LiveRecognition> audio,
    std::optional<QString> language)
{
    qCInfo(AppLogs::transcription, "Starting live local transcription");
    std::optional<RecognitionResult> recognized;
    try {
        QCoro::Task<std::optional<RecognitionResult>> recognizing = recognizer->transcribeLive(audio, language);
        recognized = co_await recognizing;
    } catch (...) {
        rethrowAsTranscriptionFailure(std::current_exception());
    }
    // Two minutes of it went through the live thread's heap (its samples,
    // the engine's working buffers): the heap keeps those pages while the
    // recording goes on, for minutes, unless they are given back.
    if (audio->isGivenUp())
        FreedMemory::releaseInBackground("a live utterance past its length");
    if (!recognized) {
        qCInfo(AppLogs::transcription, "Live local transcription left to the recorded file");
        co_return std::nullopt;
    }
    co_return resultOf(*recognized, language);
}

// Returns nothing both for the automatic setting and for a language the device can't recognise, so
// dictation falls back to detection where checkLanguage() would throw.
std::optional<QString> OnDeviceSpeechService::dictationLanguage() const
{
    const SpeechLanguage language = m_services.settings.defaultLanguage.value();
    if (language == SpeechLanguage::automatic)
        return std::nullopt;
    // The setting follows the transcription provider: a language only the
    // server knows leaves dictation on the device to detect it.
    const QString code = toRaw(language);
    if (!recognisesLanguage(code))
        return std::nullopt;
    return code;
}

// A code counts when Whisper has a language for it and the model covers that language. A code that
// maps to "fr" passes with a multilingual model and fails with an English-only one.
bool OnDeviceSpeechService::whisperRecognises(const QString& model, const QString& code)
{
    const QString engine = Whisper::engineLanguage(code);
    if (engine.isEmpty())
        return false;
    return !SpeechModelCatalog::whisperIsEnglishOnly(model) || engine == QStringLiteral("en");
}

// The catalog is asked first; the Whisper model in use can only add languages to it. The test of
// code before *code matters, since an absent language can get this far.
bool OnDeviceSpeechService::recognisesLanguage(const std::optional<QString>& code) const
{
    if (TranscriptionLanguageCatalog::shared().isSupported(
            code, TranscriptionProviderType::local, TranscriptionLanguagePlatform::shared))
        return true;
    const QString model = whisperModelInUse();
    return code && !model.isEmpty() && whisperRecognises(model, *code);
}

// Lists what recognisesLanguage() accepts, from the same two sources. A change to one of them
// needs the same change in the other, or the list would offer languages that checkLanguage()
// rejects.
QStringList OnDeviceSpeechService::recognisedLanguages() const
{
    QStringList codes = TranscriptionLanguageCatalog::shared().supportedLanguageCodes(
        TranscriptionProviderType::local, TranscriptionLanguagePlatform::shared);
    const QString model = whisperModelInUse();
    if (model.isEmpty())
        return codes;
    for (const SpeechLanguage language : allCases<SpeechLanguage>()) {
        const QString code = toRaw(language);
        // The automatic case is a setting and not a language, and codes the catalog already gave
        // are skipped so that none appears twice.
        if (language != SpeechLanguage::automatic && !codes.contains(code) && whisperRecognises(model, code))
            codes << code;
    }
    return codes;
}

// No language is valid and leaves the detection to the engine.
void OnDeviceSpeechService::checkLanguage(const std::optional<QString>& language) const
{
    if (language && !recognisesLanguage(language))
        throw OnDeviceSpeechError::unsupportedLanguage(*language);
}

QCoro::Task<LocalTranscriptionResult> OnDeviceSpeechService::transcribeWithDiarization(
    QString path, std::optional<QString> language, CancellationToken token, std::function<void(double)> onProgress)
{
    // Both models are checked before anything is leased. If both are missing, the caller hears
    // about the speech model first.
    if (!m_asrModelState.isReady())
        throw OnDeviceSpeechError::modelsNotDownloaded();
    if (!m_diarizationModelState.isReady())
        throw OnDeviceSpeechError::diarizationNotAvailable();
    std::function<QCoro::Task<LocalTranscriptionResult>(ASRResource, DiarizationResource)> body
        = [this, path, language, token, onProgress](ASRResource asr, DiarizationResource diarization) {
              return runDiarizedTranscription(path, language, asr, diarization, token, onProgress);
          };
    QCoro::Task<LocalTranscriptionResult> leased
        = asrRuntime().withPairedResource<LocalTranscriptionResult, DiarizationResource>(
            diarizationRuntime(), body, token);
    co_return co_await leased;
}

// Works in two stages on the recognizer's side: recognition, then separation and merging. The
// prepared file is read in both, so its cleanup has to wait until the second is over or an earlier
// stage has failed.
QCoro::Task<LocalTranscriptionResult> OnDeviceSpeechService::runDiarizedTranscription(QString path,
    std::optional<QString> language, ASRResource asr, DiarizationResource diarization, CancellationToken token,
    std::function<void(double)> onProgress)
{
    checkLanguage(language);
    qCInfo(AppLogs::transcription, "Starting local transcription + diarization for: %s", qPrintable(fileName(path)));
    QElapsedTimer timer;
    timer.start();
    QCoro::Task<PreparedAudio> preparing = prepareOn(*asr.manager, path);
    const PreparedAudio prepared = co_await preparing;
    // The file is never held whole: the recognizer decodes it window by
    // window and measures its frames' loudness on the way, and the speaker
    // separation reads it again piece by piece. Both stay on the
    // recognizer's thread.
    auto recognized = std::make_shared<RecognitionResult>();
    // What the recognizer learnt about the file while decoding it; the diarizer takes it as its
    // input.
    auto decoded = std::make_shared<HeardFile>();
    try {
        const RecognitionProgressRelay relay(std::move(onProgress));
        QCoro::Task<> recognizing = asr.manager->transcribeFileThen(prepared.path, token, language, relay.sink(),
            [recognized, decoded](RecognitionResult& result, HeardFile& heard) {
                *recognized = std::move(result);
                *decoded = std::move(heard);
            });
        co_await recognizing;
    } catch (...) {
        prepared.cleanup();
        rethrowAsTranscriptionFailure(std::current_exception());
    }
    qCInfo(AppLogs::transcription, "ASR completed in %ss", qPrintable(QString::number(secondsSince(timer), 'f', 2)));
    // Stops between the stages, so a cancelled job does not start the separation, which can take
    // seconds.
    if (token.isCancelled()) {
        prepared.cleanup();
        throw CancellationError();
    }

    // Off the main thread: a long meeting takes seconds to separate, and
    // the merge of its words with the speakers tens of milliseconds.
    auto result = std::make_shared<LocalTranscriptionResult>();
    try {
        std::shared_ptr<SpeakerDiarizer> diarizer = diarization.manager;
        const QString name = fileName(path);
        // The lambda holds shared pointers and a copy of the name, so nothing it uses depends on
        // this coroutine's frame.
        QCoro::Task<> separating = asr.manager->run([diarizer, decoded, recognized, result, name]() {
            QElapsedTimer diarizationTimer;
            diarizationTimer.start();
            std::vector<DiarizedSegment> speakers = diarizer->diarize(*decoded);
            // Has to be read before the next statement empties decoded. 1,440,000 samples make 90
            // seconds.
            const double duration = double(decoded->sampleCount) / kSampleRate;
            *decoded = {};
            qCInfo(AppLogs::transcription, "Diarization completed in %ss",
                qPrintable(QString::number(secondsSince(diarizationTimer), 'f', 2)));
            *result = withSpeakers(*recognized, speakers, duration, name);
            *recognized = {};
        });
        co_await separating;
    } catch (const std::exception& error) {
        // A failure in this stage, the merge included, is reported as a failed diarization and not
        // as a failed transcription, although the text had been recognised.
        prepared.cleanup();
        throw OnDeviceSpeechError::diarizationFailed(localizedDescription(error), std::current_exception());
    }
    const double total = secondsSince(timer);
    // The factor is audio seconds per second of work, so higher is faster: 600 seconds done in 120
    // give 5.0. The test for a zero total avoids a division by zero.
    qCInfo(AppLogs::transcription, "Transcription + diarization completed in %ss (%sx RTF)",
        qPrintable(QString::number(total, 'f', 2)),
        qPrintable(QString::number(total > 0 ? result->duration / total : 0, 'f', 1)));
    prepared.cleanup();
    result->language = language;
    releaseAfterTranscribing(result->duration);
    co_return std::move(*result);
}

// Joins the recognised tokens with the speakers' segments. Missing speakers, an empty merge or
// missing token timings are logged and do not throw, so the caller gets the text in each of these
// cases.
LocalTranscriptionResult OnDeviceSpeechService::withSpeakers(const RecognitionResult& recognized,
    const std::vector<DiarizedSegment>& speakers, double duration, const QString& fileName)
{
    qCInfo(AppLogs::transcription, "Diarization segments: %ld", long(speakers.size()));
    if (speakers.empty()) {
        qCCritical(AppLogs::transcription,
            "Diarization returned 0 segments for %s (audio: %ss) — falling back to no-speaker-labels mode",
            qPrintable(fileName), qPrintable(QString::number(duration, 'f', 1)));
    }
    LocalTranscriptionResult result;
    const bool hasTokens = recognized.tokenTimings && !recognized.tokenTimings->empty();
    if (hasTokens) {
        const std::vector<RecognizedToken>& tokens = *recognized.tokenTimings;
        qCInfo(AppLogs::transcription, "Merging %ld tokens with %ld diar segments...", long(tokens.size()),
            long(speakers.size()));
        result.segments = TranscriptionMerger::merge(tokens, speakers);
        // The labels serve the log and its checks alone. A QSet has no fixed order, hence the
        // sorting before they are printed.
        QSet<QString> labels;
        for (const LocalTranscriptionResult::LocalSegment& segment : result.segments) {
            if (segment.speaker)
                labels.insert(*segment.speaker);
        }
        QStringList sorted = labels.values();
        sorted.sort();
        qCInfo(AppLogs::transcription, "Merge result: %ld segments, %ld speakers: %s", long(result.segments.size()),
            long(sorted.size()), qPrintable(sorted.join(QStringLiteral(", "))));
        if (!result.segments.empty() && sorted.isEmpty()) {
            qCCritical(AppLogs::transcription,
                "Diarization produced segments but all speakers are nil (tokens=%ld, diarSegments=%ld, "
                "mergedSegments=%ld) — proceeding without speaker labels",
                long(tokens.size()), long(speakers.size()), long(result.segments.size()));
        } else if (result.segments.empty()) {
            qCCritical(AppLogs::transcription, "Merge produced 0 segments from %ld tokens + %ld diar segments",
                long(tokens.size()), long(speakers.size()));
        }
        result.annotatedText = annotateLowConfidenceWords(tokens, 0.7f);
    } else {
        qCCritical(AppLogs::transcription, "No token timings from ASR, using fallback");
        // Without timings the words can't be divided among speakers, so the whole text becomes one
        // segment over the full duration, under the first segment's speaker if there is one.
        result.segments = { { 0, 0, duration, recognized.text,
            speakers.empty() ? std::nullopt : std::optional<QString>(speakers.front().speakerId) } };
    }
    // The text comes from the recognizer and not from the merged segments, so it is complete even
    // when the merge gives none.
    result.text = recognized.text;
    result.duration = duration;
    return result;
}

// Joins tokens into words and puts the mean confidence in brackets behind the doubtful ones. "
// wor" at 0.8 and "ld" at 0.4 have a mean of 0.6, which with a threshold of 0.7 gives "
// world[0.6]".
QString OnDeviceSpeechService::annotateLowConfidenceWords(const std::vector<RecognizedToken>& tokens, float threshold)
{
    struct Word {
        QString text;
        std::vector<float> confidences;
    };
    std::vector<Word> words;
    Word current;
    // The first token that opens a word finds current still empty; the test keeps that from adding
    // an empty word.
    const auto close = [&] {
        if (!current.text.isEmpty())
            words.push_back(current);
    };
    for (const RecognizedToken& token : tokens) {
        // Tokens in angle brackets, such as "<x>", are markers and not speech. They neither end
        // the current word nor count towards its confidence.
        if (token.text.size() >= 2 && token.text.startsWith(u'<') && token.text.endsWith(u'>'))
            continue;
        // A leading space or U+2581 starts a new word; a token without one continues the current
        // word. The leading character stays in the text, so the words can be joined later without
        // a separator.
        if (token.text.startsWith(u' ') || token.text.startsWith(QChar(0x2581))) {
            close();
            current = { token.text, { token.confidence } };
        } else {
            current.text += token.text;
            current.confidences.push_back(token.confidence);
        }
    }
    // No further token follows to close the last word, so it would be lost without this call.
    close();
    QString out;
    for (const Word& word : words) {
        float mean = 1.0f;
        if (!word.confidences.empty()) {
            float sum = 0;
            for (float c : word.confidences)
                sum += c;
            mean = sum / float(word.confidences.size());
        }
        // Rounded before the comparison, so that the decision agrees with the number shown. A mean
        // of 0.66 becomes 0.7 and gets no mark at a threshold of 0.7, while 0.64 becomes 0.6 and
        // does.
        const float rounded = std::round(mean * 10.0f) / 10.0f;
        out += word.text;
        if (rounded < threshold)
            out += QStringLiteral("[%1]").arg(double(rounded), 0, 'f', 1);
    }
    return out;
}

} // namespace corvane
