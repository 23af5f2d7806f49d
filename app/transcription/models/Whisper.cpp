#include "app/transcription/models/Whisper.h"

#include "app/diagnostics/AppLogs.h"
#include "app/transcription/models/EnergyDetector.h"
#include "app/transcription/models/SpeechModelCatalog.h"
#include "app/transcription/models/SpeechRecognizer.h"
#include "app/transcription/models/TranscriptCheck.h"
#include "app/transcription/models/WhisperModelFile.h"
#include "core/async/CancellationError.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSaveFile>
#include <QScopeGuard>
#include <QStringList>
#include <QThread>

#include <ggml.h>
#include <whisper.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>

namespace corvane::Whisper {

namespace {

const QString kConvertedName = QStringLiteral("ggml-model.bin");
const QStringList kHubFiles { QStringLiteral("config.json"), QStringLiteral("vocab.json"),
    QStringLiteral("preprocessor_config.json"), QStringLiteral("model.safetensors") };

[[noreturn]] void fail(const QString& message) { throw SpeechEngineError(message); }

// A hub file read whole, refused past a size no model's file has.
QByteArray readHubFile(const QString& folder, const QString& name)
{
    constexpr qint64 kMaxBytes = 64 * 1024 * 1024;
    QFile file(folder + u'/' + name);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("Could not read %1: %2").arg(name, file.errorString()));
    if (file.size() > kMaxBytes)
        fail(QStringLiteral("%1: %2 bytes, more than a model's file has").arg(name).arg(file.size()));
    return file.readAll();
}

void convertInto(const QString& folder, qint32 format, QIODevice& out)
{
    const QString weightsName = QStringLiteral("model.safetensors");
    QFile weights(folder + u'/' + weightsName);
    if (!weights.open(QIODevice::ReadOnly))
        fail(QStringLiteral("Could not read %1: %2").arg(weightsName, weights.errorString()));
    const qint64 size = weights.size();
    const uchar* mapped = size > 0 ? weights.map(0, size) : nullptr;
    if (size > 0 && !mapped)
        fail(QStringLiteral("Could not read %1: %2").arg(weightsName, weights.errorString()));
    const QByteArray config = readHubFile(folder, QStringLiteral("config.json"));
    const QByteArray vocabulary = readHubFile(folder, QStringLiteral("vocab.json"));
    const QByteArray preprocessor = readHubFile(folder, QStringLiteral("preprocessor_config.json"));
    WhisperModelFile::convert(
        { config, vocabulary, preprocessor, QByteArrayView(reinterpret_cast<const char*>(mapped), mapped ? size : 0) },
        format, out);
}

// The converted file's checksum, kept beside it: a file damaged after it
// was written (a disk error, a stray write) is found at load and made
// again. CRC-32 finds such damage and reads 78 MB in about 25 ms.
struct Checksum {
    qint64 size = -1;
    quint32 crc = 0;
    bool operator==(const Checksum&) const = default;
};

QString checksumFile(const QString& folder) { return folder + u'/' + kConvertedName + QStringLiteral(".crc32"); }

Checksum checksumOf(QByteArrayView bytes)
{
    uLong crc = crc32_z(0, nullptr, 0);
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(bytes.data()), size_t(bytes.size()));
    return { bytes.size(), quint32(crc) };
}

std::optional<Checksum> keptChecksum(const QString& folder)
{
    QFile file(checksumFile(folder));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> fields = file.read(64).trimmed().split(' ');
    bool sizeRead = false;
    bool crcRead = false;
    Checksum kept;
    if (fields.size() == 2) {
        kept.size = fields[0].toLongLong(&sizeRead);
        kept.crc = fields[1].toUInt(&crcRead, 16);
    }
    if (!sizeRead || !crcRead)
        return Checksum {};
    return kept;
}

void keepChecksum(const QString& folder, const Checksum& checksum)
{
    QSaveFile file(checksumFile(folder));
    if (!file.open(QIODevice::WriteOnly)
        || file.write(QByteArray::number(checksum.size) + ' ' + QByteArray::number(checksum.crc, 16) + '\n') < 0
        || !file.commit())
        fail(QStringLiteral("Could not write the converted model's checksum: %1").arg(file.errorString()));
}

// The converted file is not what the converter wrote: it is made again.
struct DamagedModel {
    QString reason;
};

// The engine's model from the converted file, read once: its checksum and
// structure are checked on the bytes the engine then loads.
whisper_context* loadConverted(const QString& folder)
{
    QFile file(folder + u'/' + kConvertedName);
    if (!file.open(QIODevice::ReadOnly))
        throw DamagedModel { file.errorString() };
    const qint64 size = file.size();
    uchar* mapped = size > 0 ? file.map(0, size) : nullptr;
    if (!mapped)
        throw DamagedModel { QStringLiteral("it cannot be read") };
    const QByteArrayView bytes(reinterpret_cast<const char*>(mapped), size);
    if (const std::optional<Checksum> kept = keptChecksum(folder); kept && *kept != checksumOf(bytes))
        throw DamagedModel { QStringLiteral("it does not match its checksum") };
    try {
        WhisperModelFile::check(bytes);
    } catch (const SpeechEngineError& error) {
        throw DamagedModel { error.description() };
    }
    whisper_context_params params = whisper_context_default_params();
    params.use_gpu = false;
    whisper_context* context = whisper_init_from_buffer_with_params_no_state(mapped, size_t(size), params);
    if (!context)
        throw DamagedModel { QStringLiteral("the engine refused it") };
    return context;
}

// Set on a thread while the engine runs a step whose complaint is expected.
thread_local bool quietEngine = false;

// whisper.cpp speaks on stderr; its errors go to our log.
void routeEngineLog()
{
    static std::once_flag once;
    std::call_once(once, [] {
        whisper_log_set(
            [](ggml_log_level level, const char* text, void*) {
                if (level == GGML_LOG_LEVEL_ERROR && !quietEngine)
                    qCWarning(AppLogs::transcription, "whisper: %s", qPrintable(QString::fromUtf8(text).trimmed()));
            },
            nullptr);
    });
}

int engineThreads() { return std::clamp(QThread::idealThreadCount(), 1, 4); }

// Encoder positions (20 ms each) past the end of short audio.
constexpr int kAudioContextMargin = 64;
// The engine pads its attention buffers to this many encoder positions.
constexpr int kAttentionBlock = 256;

// The bytes at the end of `text` that begin a character it does not finish.
qsizetype unfinishedTail(const QByteArray& text)
{
    for (qsizetype back = 1; back <= std::min<qsizetype>(3, text.size()); ++back) {
        const auto byte = uchar(text[text.size() - back]);
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte: look further back
        const qsizetype length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

// The weight format of a converted file; none when it cannot be read.
std::optional<qint32> convertedFormat(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return WhisperModelFile::headerFormat(file.read(64));
}

qint32 formatFor(const QString& repositoryFolder, std::optional<qint32> format)
{
    return format.value_or(SpeechModelCatalog::whisperFormat(QFileInfo(repositoryFolder).fileName()));
}

} // namespace

QString convertedFile(const QString& repositoryFolder) { return repositoryFolder + u'/' + kConvertedName; }

bool isModelFolder(const QString& repositoryFolder)
{
    return QFileInfo::exists(convertedFile(repositoryFolder))
        || QFileInfo::exists(repositoryFolder + QStringLiteral("/model.safetensors"));
}

void convert(const QString& repositoryFolder, std::optional<qint32> format)
{
    const qint32 wanted = formatFor(repositoryFolder, format);
    const QFileInfo converted(convertedFile(repositoryFolder));
    QDateTime newest;
    bool hubFilesPresent = true;
    for (const QString& name : kHubFiles) {
        const QFileInfo hubFile(repositoryFolder + u'/' + name);
        if (!hubFile.isFile())
            hubFilesPresent = false;
        else if (!newest.isValid() || hubFile.lastModified() > newest)
            newest = hubFile.lastModified();
    }
    // With the hub's files here, a converted file counts only beside the
    // checksum its conversion kept.
    const auto kept = [&] {
        const std::optional<Checksum> checksum = keptChecksum(repositoryFolder);
        return checksum && checksum->size == converted.size();
    };
    if (converted.isFile() && converted.size() > 0
        && (!hubFilesPresent
            || (converted.lastModified() >= newest && convertedFormat(converted.filePath()) == wanted && kept())))
        return;
    if (!hubFilesPresent)
        fail(QStringLiteral("The speech model in %1 is incomplete").arg(repositoryFolder));
    qCInfo(AppLogs::transcription) << "Converting the speech model in" << repositoryFolder << "to"
                                   << WhisperModelFile::formatName(wanted);
    QSaveFile out(converted.filePath());
    if (!out.open(QIODevice::WriteOnly))
        fail(QStringLiteral("Could not write the converted model: %1").arg(out.errorString()));
    try {
        convertInto(repositoryFolder, wanted, out);
    } catch (const SpeechEngineError&) {
        out.cancelWriting();
        throw;
    } catch (const std::exception& error) {
        out.cancelWriting();
        fail(QStringLiteral("Could not convert the speech model in %1: %2")
                 .arg(repositoryFolder, QString::fromLocal8Bit(error.what())));
    }
    // The old checksum goes first: a file renamed into place without its
    // own is made again by the next conversion, never trusted.
    QFile::remove(checksumFile(repositoryFolder));
    if (!out.commit())
        fail(QStringLiteral("Could not write the converted model: %1").arg(out.errorString()));
    QFile written(converted.filePath());
    const uchar* bytes
        = written.open(QIODevice::ReadOnly) && written.size() > 0 ? written.map(0, written.size()) : nullptr;
    if (!bytes)
        fail(QStringLiteral("Could not read the converted model: %1").arg(written.errorString()));
    keepChecksum(repositoryFolder, checksumOf(QByteArrayView(reinterpret_cast<const char*>(bytes), written.size())));
}

Model* load(const QString& repositoryFolder, std::optional<qint32> format)
{
    routeEngineLog();
    format = formatFor(repositoryFolder, format);
    whisper_context* context = nullptr;
    try {
        convert(repositoryFolder, format);
        try {
            context = loadConverted(repositoryFolder);
        } catch (const DamagedModel& damage) {
            qCWarning(AppLogs::transcription).noquote() << "The converted speech model in" << repositoryFolder
                                                        << "is damaged (" + damage.reason + "): converting it again";
            QFile::remove(convertedFile(repositoryFolder));
            QFile::remove(checksumFile(repositoryFolder));
            convert(repositoryFolder, format);
            context = loadConverted(repositoryFolder);
        }
    } catch (const DamagedModel& damage) {
        QFile::remove(convertedFile(repositoryFolder));
        fail(QStringLiteral("The speech model in %1 could not be loaded: its converted file %2")
                 .arg(repositoryFolder, damage.reason));
    } catch (const SpeechEngineError&) {
        throw;
    } catch (const std::exception& error) {
        // Nothing else may leave the engine's thread.
        fail(QStringLiteral("The speech model in %1 could not be loaded: %2")
                 .arg(repositoryFolder, QString::fromLocal8Bit(error.what())));
    }
    auto* model = new Model;
    model->context = context;
    qCInfo(AppLogs::transcription) << "Loaded the speech model in" << repositoryFolder;
    return model;
}

void unload(Model* model)
{
    if (!model)
        return;
    keepWorkingState(model, false);
    whisper_free(model->context);
    delete model;
}

QString engineLanguage(const QString& code)
{
    const QString base = code.section(u'-', 0, 0).section(u'_', 0, 0).toLower();
    if (base.isEmpty() || whisper_lang_id(base.toLatin1().constData()) < 0)
        return {};
    return base;
}

QString localeLanguage()
{
    const QLocale::Language language = QLocale().language();
    if (language == QLocale::C || language == QLocale::AnyLanguage)
        return QStringLiteral("en");
    return engineLanguage(QLocale::languageToCode(language, QLocale::ISO639Part1));
}

QString likelyLanguage(const std::vector<float>& probabilities, const QString& own)
{
    if (probabilities.empty())
        return {};
    const auto best = std::max_element(probabilities.begin(), probabilities.end());
    const QString likeliest = QString::fromLatin1(whisper_lang_str(int(best - probabilities.begin())));
    quietEngine = true; // a language it does not know is no error here
    const int ownId = own.isEmpty() ? -1 : whisper_lang_id(own.toLatin1().constData());
    quietEngine = false;
    if (ownId < 0 || size_t(ownId) >= probabilities.size())
        return likeliest;
    const float ownProbability = probabilities[size_t(ownId)];
    const QString chosen = ownProbability * kClearlyAnother >= *best ? own : likeliest;
    qCInfo(AppLogs::transcription, "Language: %s (%s %.2f, %s %.2f)", qPrintable(chosen), qPrintable(likeliest),
        double(*best), qPrintable(own), double(ownProbability));
    return chosen;
}

namespace {

constexpr size_t kWindowSamples = size_t(30 * LiveRecognition::sampleRate);
constexpr size_t kSamplesPerPosition = LiveRecognition::sampleRate / 50;

std::vector<float> toFloat(std::span<const qint16> samples)
{
    std::vector<float> pcm(samples.size());
    std::transform(samples.begin(), samples.end(), pcm.begin(), [](qint16 s) { return float(s) / 32768.0f; });
    return pcm;
}

} // namespace

// Audio under one window is encoded over its own length and a margin, not
// the window's 30 s: several times less work at release. Longer audio
// keeps the full window the model was trained on (0).
//
// The engine's attention reads its buffers in blocks of kAttentionBlock
// positions and takes the rows past the audio context unmasked: zeros in a
// new state, in a used one whatever an earlier run of another length left
// there, so the text depended on what was recognised before ("Atty married
// a more immeable woman ... Atty married ..."). A context of whole blocks
// leaves no such rows; only the full window keeps the engine's own few.
int audioContextFor(size_t samples, int modelContext)
{
    if (samples >= kWindowSamples)
        return 0;
    const int positions = int(samples / kSamplesPerPosition) + kAudioContextMargin;
    const int blocks = (positions + kAttentionBlock - 1) / kAttentionBlock;
    return std::min(modelContext, blocks * kAttentionBlock);
}

namespace {

int audioContext(Model* model, size_t samples) { return audioContextFor(samples, whisper_n_audio_ctx(model->context)); }

whisper_full_params baseParams(Model* model, size_t samples)
{
    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    params.n_threads = engineThreads();
    params.translate = false;
    params.no_context = true;
    params.print_progress = false;
    params.print_realtime = false;
    params.print_timestamps = false;
    params.print_special = false;
    params.audio_ctx = audioContext(model, samples);
    return params;
}

// The engine detects a language with the audio context of its previous
// run, which may be the whole window (seconds of work) or shorter than
// this audio. A run that stops before encoding sets it to this audio's.
void setAudioContext(Model* model, const std::vector<float>& pcm)
{
    whisper_full_params params = baseParams(model, pcm.size());
    params.language = "en";
    params.encoder_begin_callback = [](whisper_context*, whisper_state*, void*) { return false; };
    quietEngine = true;
    whisper_full_with_state(model->context, model->state, params, pcm.data(), int(pcm.size()));
    quietEngine = false;
}

// The engine's code for a settings language; none or the settings' own
// "auto" (the default language of imports and meetings) detects it.
QByteArray engineCode(const std::optional<QString>& language)
{
    if (!language || language->compare(u"auto", Qt::CaseInsensitive) == 0)
        return "auto";
    const QString engine = engineLanguage(*language);
    if (engine.isEmpty())
        fail(QStringLiteral("The speech model does not know the language %1").arg(*language));
    return engine.toLatin1();
}

// One decode of prepared audio at one temperature, with what its check
// needs.
struct Attempt {
    RecognitionResult result;
    TranscriptCheck::Stretch stretch;
    TranscriptCheck::Verdict verdict = TranscriptCheck::Verdict::fine;
};

bool fails(TranscriptCheck::Verdict verdict)
{
    return verdict == TranscriptCheck::Verdict::repeats || verdict == TranscriptCheck::Verdict::tooLong;
}

// Whether `a` reads better than `b`: no loop first, then the model's
// confidence.
bool better(const Attempt& a, const Attempt& b)
{
    const auto rank = [](TranscriptCheck::Verdict v) { return fails(v) ? 2 : v == TranscriptCheck::Verdict::unsure; };
    if (rank(a.verdict) != rank(b.verdict))
        return rank(a.verdict) < rank(b.verdict);
    return a.stretch.averageLogProbability > b.stretch.averageLogProbability;
}

// What a recognition looks at between the engine's steps.
struct Stop {
    const CancellationToken* token;
    const std::atomic<bool>* closing;
    Model* yieldsTo;
    const LiveRecognition* utterance;
    int encoderRuns = 0;
};

// The live utterance's text is not wanted any more.
bool dropped(const LiveRecognition* utterance)
{
    return utterance && (utterance->isCancelled() || utterance->isGivenUp());
}

// Waits while a live utterance is under way on the model this one yields
// to; then whether the recognition is to stop.
bool yieldThenStopped(const Stop& stop)
{
    const auto stopped = [&stop] {
        return stop.token->isCancelled() || stop.closing->load(std::memory_order_acquire) || dropped(stop.utterance);
    };
    if (Model* live = stop.yieldsTo; live && live->decoding.load(std::memory_order_acquire) > 0) {
        std::unique_lock lock(live->decodingMutex);
        // The token has no wake of its own: it is looked at now and then.
        while (live->decoding.load(std::memory_order_acquire) > 0 && !stopped()
            && !live->closing.load(std::memory_order_acquire))
            live->decodingDone.wait_for(lock, std::chrono::milliseconds(50));
    }
    return stopped();
}

// `encoderRuns`, when given, learns how many times the encoder ran: once,
// the working state holds the encoder's output for the start of `pcm`.
Attempt decodeOnce(Model* model, const std::vector<float>& pcm, const QByteArray& languageCode,
    const CancellationToken& token, double offsetSeconds, double speechSeconds, float temperature, QByteArray* used,
    int* encoderRuns = nullptr)
{
    whisper_full_params params = baseParams(model, pcm.size());
    params.language = languageCode.constData();
    params.token_timestamps = true;
    // The engine's own second tries are off: a window the model finds hard
    // (silence, noise) would be decoded up to six times, seconds each. The
    // caller decodes again only what fails its check.
    params.temperature = temperature;
    params.temperature_inc = 0.0f;
    params.greedy.best_of = 2;
    // Sound descriptions such as "[Music]" are not words anyone said.
    params.suppress_nst = true;
    // Audio under one window is one segment: otherwise the engine decodes
    // again from the last timestamp it wrote, and invents a sentence in the
    // tail ("I'm going to be a little bit more.").
    params.single_segment = pcm.size() < kWindowSamples;
    // Checked between the engine's steps: a cancelled transcription, or
    // the application going, stops within a step.
    Stop stop { &token, &model->closing, model->yieldsTo, model->utterance };
    // Called on this thread between the engine's steps (after the encoder,
    // after each token), never inside one: waiting here holds no worker
    // thread of the engine.
    params.abort_callback = [](void* data) { return yieldThenStopped(*static_cast<const Stop*>(data)); };
    params.abort_callback_user_data = &stop;
    // And before each encoder run, the longest step: one begun while an
    // utterance is open would share the cores with it for its whole length.
    params.encoder_begin_callback = [](whisper_context*, whisper_state*, void* data) {
        auto* stop = static_cast<Stop*>(data);
        ++stop->encoderRuns;
        return !yieldThenStopped(*stop);
    };
    params.encoder_begin_callback_user_data = &stop;
    // A loop is stopped where it passes what the speech can hold, rather
    // than running to the engine's own limit of tokens (seconds of work on
    // a busy machine): past the limit the text ends.
    struct Cap {
        whisper_token end;
        int limit;
    } cap { whisper_token_eot(model->context), TranscriptCheck::tokenLimit(speechSeconds) + 1 };
    if (params.single_segment) {
        params.logits_filter_callback = [](whisper_context* context, whisper_state*, const whisper_token_data* tokens,
                                            int count, float* logits, void* data) {
            const auto* cap = static_cast<const Cap*>(data);
            const int text = int(
                std::count_if(tokens, tokens + count, [cap](const whisper_token_data& t) { return t.id < cap->end; }));
            if (text < cap->limit)
                return;
            std::fill(logits, logits + whisper_n_vocab(context), -INFINITY);
            logits[cap->end] = 0.0f;
        };
        params.logits_filter_callback_user_data = &cap;
    }
    if (model->progress && *model->progress) {
        params.progress_callback = [](whisper_context*, whisper_state*, int percent, void* data) {
            (*static_cast<const RecognitionProgress*>(data))(std::clamp(percent, 0, 100) / 100.0);
        };
        params.progress_callback_user_data = const_cast<RecognitionProgress*>(model->progress);
    }
    const int status = whisper_full_with_state(model->context, model->state, params, pcm.data(), int(pcm.size()));
    token.throwIfCancelled();
    if (model->closing.load(std::memory_order_acquire) || dropped(model->utterance))
        throw CancellationError();
    if (status != 0)
        fail(QStringLiteral("The speech model could not recognise the audio (%1)").arg(status));
    if (used)
        *used = whisper_lang_str(whisper_full_lang_id_from_state(model->state));
    if (encoderRuns)
        *encoderRuns = stop.encoderRuns;

    Attempt attempt;
    std::vector<RecognizedToken> timings;
    const whisper_token firstSpecial = whisper_token_eot(model->context);
    QByteArray pending;
    QString text;
    double logProbabilities = 0;
    int tokens = 0;
    const int segments = whisper_full_n_segments_from_state(model->state);
    for (int s = 0; s < segments; ++s) {
        text += QString::fromUtf8(whisper_full_get_segment_text_from_state(model->state, s));
        const int count = whisper_full_n_tokens_from_state(model->state, s);
        for (int t = 0; t < count; ++t) {
            const whisper_token_data data = whisper_full_get_token_data_from_state(model->state, s, t);
            if (data.id >= firstSpecial)
                continue;
            logProbabilities += data.plog;
            ++tokens;
            pending += whisper_full_get_token_text_from_state(model->context, model->state, s, t);
            const qsizetype tail = unfinishedTail(pending);
            if (tail == pending.size())
                continue; // the character goes on in the next token
            RecognizedToken token;
            token.text = QString::fromUtf8(pending.left(pending.size() - tail));
            token.id = data.id;
            token.start = offsetSeconds + double(data.t0) / 100.0;
            token.end = offsetSeconds + double(std::max(data.t1, data.t0)) / 100.0;
            token.confidence = std::clamp(data.p, 0.0f, 1.0f);
            pending = pending.right(tail);
            if (!token.text.isEmpty())
                timings.push_back(std::move(token));
        }
    }
    attempt.result.text = text.trimmed();
    attempt.result.tokenTimings = std::move(timings);
    attempt.stretch = { attempt.result.text, tokens, tokens > 0 ? logProbabilities / tokens : 0.0, speechSeconds };
    attempt.verdict = TranscriptCheck::judge(attempt.stretch);
    return attempt;
}

// Keeps of a result that still loops the words TranscriptCheck keeps, with
// their tokens.
void dropLoops(RecognitionResult& result, double speechSeconds)
{
    if (!result.tokenTimings) {
        result.text = TranscriptCheck::withoutLoops(result.text, speechSeconds);
        return;
    }
    // The tokens as words: a word starts with a token that starts with a
    // space.
    std::vector<std::vector<RecognizedToken>> words;
    for (RecognizedToken& token : *result.tokenTimings) {
        if (words.empty() || token.text.startsWith(u' '))
            words.emplace_back();
        words.back().push_back(std::move(token));
    }
    QStringList spoken;
    for (const auto& word : words) {
        QString joined;
        for (const RecognizedToken& token : word)
            joined += token.text;
        spoken.append(joined.trimmed());
    }
    const std::vector<qsizetype> kept = TranscriptCheck::keptWords(spoken, speechSeconds);
    std::vector<RecognizedToken> tokens;
    QString text;
    for (const qsizetype index : kept) {
        for (RecognizedToken& token : words[size_t(index)]) {
            text += token.text;
            tokens.push_back(std::move(token));
        }
    }
    result.text = text.trimmed();
    result.tokenTimings = std::move(tokens);
}

// The samples of `samples` that the energy finds to be speech, breaths
// shorter than `breathSeconds` counted with it.
size_t speechSamples(std::span<const qint16> samples, double breathSeconds = 0.3)
{
    size_t speech = 0;
    for (const auto& [begin, end] : EnergyDetector::speechRegions(samples, 0.1, breathSeconds))
        speech += end - begin;
    return speech;
}

// The speech in `samples`, in seconds: what the energy finds, and at least
// half of the audio, in case quiet speech passed for silence.
double speechSeconds(std::span<const qint16> samples)
{
    return std::max(double(speechSamples(samples)), double(samples.size()) / 2) / LiveRecognition::sampleRate;
}

// Joins the results of consecutive pieces.
void append(RecognitionResult& into, RecognitionResult&& piece)
{
    if (piece.text.isEmpty())
        return;
    if (!into.text.isEmpty())
        into.text += u' ';
    into.text += piece.text;
    if (!into.tokenTimings)
        into.tokenTimings.emplace();
    if (piece.tokenTimings)
        into.tokenTimings->insert(into.tokenTimings->end(), std::make_move_iterator(piece.tokenTimings->begin()),
            std::make_move_iterator(piece.tokenTimings->end()));
}

// Where a looping stretch is cut: in the middle of each pause of at least
// this long, into pieces of at least a second.
constexpr double kCutPauseSeconds = 0.5;
// Only what fails the check is decoded again, once at a higher temperature,
// then (if it still loops) cut at its pauses: a dictation that reads well
// costs one decode, one that loops a few short ones.
constexpr float kFallbackTemperature = 0.6f;

std::vector<std::pair<size_t, size_t>> piecesAtPauses(std::span<const qint16> samples)
{
    const auto regions = EnergyDetector::speechRegions(samples, 0.1, kCutPauseSeconds);
    std::vector<std::pair<size_t, size_t>> pieces;
    size_t from = 0;
    for (size_t i = 1; i < regions.size(); ++i) {
        const size_t cut = (regions[i - 1].second + regions[i].first) / 2;
        if (cut - from >= size_t(LiveRecognition::sampleRate)) {
            pieces.emplace_back(from, cut);
            from = cut;
        }
    }
    if (!pieces.empty() && samples.size() - from < size_t(LiveRecognition::sampleRate))
        pieces.back().second = samples.size();
    else
        pieces.emplace_back(from, samples.size());
    return pieces;
}

// The engine's probability of each language for held speech, in the
// working state; the encoder runs over as much audio as `contextSamples`.
std::vector<float> languageProbabilitiesHere(Model* model, std::span<const qint16> samples, size_t contextSamples)
{
    const std::vector<float> pcm = toFloat(samples);
    setAudioContext(model, toFloat(samples.first(std::min(contextSamples, samples.size()))));
    std::vector<float> probabilities(size_t(whisper_lang_max_id() + 1), 0.0f);
    if (whisper_pcm_to_mel_with_state(model->context, model->state, pcm.data(), int(pcm.size()), engineThreads()) != 0
        || whisper_lang_auto_detect_with_state(model->context, model->state, 0, engineThreads(), probabilities.data())
            < 0)
        return {};
    return probabilities;
}

// The engine's probability of each language for the audio its last run
// encoded, reckoned as its own detection does after encoding that audio:
// a decoder step from the start of a transcript, the language tokens'
// logits ranked and made probabilities.
std::vector<float> encodedLanguageProbabilities(Model* model)
{
    const whisper_token start = whisper_token_sot(model->context);
    if (whisper_decode_with_state(model->context, model->state, &start, 1, 0, engineThreads()) != 0)
        return {};
    const float* logits = whisper_get_logits_from_state(model->state);
    std::vector<float> probabilities(size_t(whisper_lang_max_id() + 1));
    for (size_t id = 0; id < probabilities.size(); ++id)
        probabilities[id] = logits[whisper_token_lang(model->context, int(id))];
    const float top = *std::max_element(probabilities.begin(), probabilities.end());
    double sum = 0;
    for (float& value : probabilities) {
        value = std::exp(value - top);
        sum += value;
    }
    for (float& value : probabilities)
        value = float(value / sum);
    return probabilities;
}

// Less speech than this tells nothing sure of its language: a lone
// "Oh, hello?" was heard as Chinese by every model.
constexpr size_t kDetectionSpeechSamples = size_t(1.5 * LiveRecognition::sampleRate);

// The language of held speech (see likelyLanguage); English for a model
// that knows no other, the user's own for a word or two; empty when the
// engine cannot tell.
QByteArray detectLanguage(Model* model, std::span<const qint16> samples)
{
    if (!whisper_is_multilingual(model->context))
        return "en";
    const QString own = localeLanguage();
    if (!own.isEmpty() && speechSamples(samples) < kDetectionSpeechSamples)
        return own.toLatin1();
    return likelyLanguage(languageProbabilitiesHere(model, samples, samples.size()), own).toLatin1();
}

// Recognises 16 kHz samples in the language of `languageCode` ("auto"
// detects it; `used` then names it). Token times are offset by
// `offsetSeconds`. A result that loops or holds more than its speech can is
// decoded again (at higher temperatures, then cut at its pauses), and what
// still loops is cut back: it is never returned as it is.
RecognitionResult decode(Model* model, std::span<const qint16> samples, const QByteArray& languageCode,
    const CancellationToken& token, double offsetSeconds = 0, QByteArray* used = nullptr, bool mayCut = true)
{
    if (samples.size() < size_t(LiveRecognition::sampleRate))
        throw SpeechEngineError::invalidAudioData();
    token.throwIfCancelled();
    // Audio under one window (dictation, a short import) is cut to its
    // speech and a little around it: the model invents words in a long
    // silence ("Thank you."), and silence costs as much to encode as speech.
    size_t from = 0;
    size_t to = samples.size();
    if (samples.size() < kWindowSamples) {
        const auto regions = EnergyDetector::speechRegions(samples, 0.1, 1.0);
        if (regions.empty())
            return { QString(), std::vector<RecognizedToken>() };
        const size_t lead = LiveRecognition::sampleRate * 3 / 10;
        const size_t tail = LiveRecognition::sampleRate / 2;
        from = regions.front().first > lead ? regions.front().first - lead : 0;
        to = std::min(samples.size(), regions.back().second + tail);
    }
    const std::span<const qint16> held = samples.subspan(from, to - from);
    const double heldOffset = offsetSeconds + double(from) / LiveRecognition::sampleRate;
    const std::vector<float> pcm = toFloat(held);
    const double speech = speechSeconds(held);

    QByteArray language = languageCode;
    QByteArray detected;
    std::optional<Attempt> first;
    if (language == "auto") {
        // Detected here rather than by the engine, which takes the likeliest
        // language whatever the user speaks. The detection encodes the audio
        // as the decode does: the speech is decoded first in the language
        // the last detection chose (at first the user's own, which is chosen
        // unless the speech is clearly another), the language is told from
        // that run's encoder output, and only another one decodes again.
        const QString own = localeLanguage();
        if (!whisper_is_multilingual(model->context) || own.isEmpty()
            || speechSamples(held) < kDetectionSpeechSamples) {
            language = detectLanguage(model, held);
        } else {
            const QByteArray likely = model->lastDetected.isEmpty() ? own.toLatin1() : model->lastDetected;
            int encoderRuns = 0;
            first = decodeOnce(model, pcm, likely, token, heldOffset, speech, 0.0f, &detected, &encoderRuns);
            // Past one encoder run the state holds a later part of the audio.
            const std::vector<float> probabilities = encoderRuns == 1
                ? encodedLanguageProbabilities(model)
                : languageProbabilitiesHere(model, held, held.size());
            language = likelyLanguage(probabilities, own).toLatin1();
            model->lastDetected = language;
            if (language != likely)
                first.reset();
        }
        if (language.isEmpty()) {
            language = "auto";
            setAudioContext(model, pcm);
        }
    }
    Attempt best
        = first ? std::move(*first) : decodeOnce(model, pcm, language, token, heldOffset, speech, 0.0f, &detected);
    if (used)
        *used = detected;
    if (language == "auto" && !detected.isEmpty())
        language = detected;
    // The pieces of a cut stretch are decoded once each: what still loops
    // there is cut back below.
    if (best.verdict != TranscriptCheck::Verdict::fine && mayCut) {
        qCInfo(AppLogs::transcription, "Decoding %.1f s again at temperature %.1f (%s)", speech,
            double(kFallbackTemperature), fails(best.verdict) ? "it loops" : "unsure");
        Attempt next = decodeOnce(model, pcm, language, token, heldOffset, speech, kFallbackTemperature, nullptr);
        if (better(next, best))
            best = std::move(next);
    }
    if (fails(best.verdict) && mayCut) {
        const auto pieces = piecesAtPauses(held);
        if (pieces.size() > 1) {
            RecognitionResult joined { QString(), std::vector<RecognizedToken>() };
            for (const auto& [begin, end] : pieces)
                append(joined,
                    decode(model, held.subspan(begin, end - begin), language, token,
                        heldOffset + double(begin) / LiveRecognition::sampleRate, nullptr, false));
            best.result = std::move(joined);
            best.stretch.text = best.result.text;
            best.stretch.tokens = best.result.tokenTimings ? int(best.result.tokenTimings->size()) : 0;
            best.verdict = TranscriptCheck::judge(best.stretch);
        }
    }
    if (fails(best.verdict) && mayCut) {
        qCWarning(
            AppLogs::transcription, "The speech model looped over %.1f s of speech; the repeats are dropped", speech);
        dropLoops(best.result, speech);
    }
    if (language != "auto")
        best.result.language = QString::fromLatin1(language);
    return std::move(best.result);
}

// Marks live work under way on `model` while it lives (an utterance, a
// decode in it): a file's recognition beside it waits (see Model::yieldsTo).
class Decoding {
public:
    explicit Decoding(Model* model)
        : m_model(model)
    {
        m_model->decoding.fetch_add(1, std::memory_order_acq_rel);
    }
    ~Decoding()
    {
        {
            const std::lock_guard lock(m_model->decodingMutex);
            m_model->decoding.fetch_sub(1, std::memory_order_acq_rel);
        }
        m_model->decodingDone.notify_all();
    }
    Decoding(const Decoding&) = delete;
    Decoding& operator=(const Decoding&) = delete;

private:
    Model* m_model;
};

// A live utterance decoded while it is spoken. Speech followed by a short
// silence is decoded at once, in case the speaker has stopped: when the
// release comes before more speech, its text is ready. More speech after a
// pause of at least kPauseSeconds keeps that text as a finished stretch;
// after a shorter one (a breath inside a sentence) it is dropped, and the
// stretch goes on. So at release only the speech since the last pause, if
// any, is left to decode.
class LiveStretches {
public:
    LiveStretches(Model* model, QByteArray languageCode)
        : m_model(model)
        , m_language(whisper_is_multilingual(model->context) ? std::move(languageCode) : QByteArray("en"))
    {
    }

    // With the audio held so far: settles the tentative text, decodes the
    // speech before a silence, or learns the language once enough speech is
    // held.
    void advance(const std::vector<qint16>& held)
    {
        const auto regions = EnergyDetector::speechRegions(held, 0.1, kBreathSeconds);
        const size_t breath = size_t(kBreathSeconds * LiveRecognition::sampleRate);
        const size_t pause = size_t(kPauseSeconds * LiveRecognition::sampleRate);
        if (m_tentative) {
            const auto next = std::find_if(
                regions.begin(), regions.end(), [&](const auto& r) { return r.first >= m_tentative->speechEnd; });
            if (next == regions.end() && held.size() < m_tentative->speechEnd + pause)
                return; // still quiet, and not long enough to tell
            // A long stretch is kept at a breath too: one reader going on
            // may not pause for minutes, and each look would decode all of
            // it again, ever longer, with all of it left at the release.
            if (next == regions.end() || next->first >= m_tentative->speechEnd + pause
                || m_tentative->end - m_done >= kLongStretchSamples)
                keep(*m_tentative);
            m_tentative.reset();
        }
        size_t speech = 0;
        size_t lastEnd = 0;
        for (const auto& [begin, end] : regions) {
            speech += end - begin;
            lastEnd = end;
        }
        // Speech without a breath for this long, or audio that piled up
        // while a decode ran, is cut at its quietest moment.
        if (held.size() - m_done > kMaxStretchSamples) {
            keepPiece(held);
            return;
        }
        if (lastEnd > m_done && lastEnd + breath <= held.size() && speechSince(regions) >= kMinSpeechSamples) {
            m_tentative = decodeStretch(held, held.size());
            m_tentative->speechEnd = lastEnd;
            return;
        }
        if (m_language == "auto" && !m_detectionTried && speech >= kDetectionSpeechSamples) {
            // Tried once; a stretch's decode detects again if it failed.
            m_detectionTried = true;
            const Decoding marked(m_model);
            const QByteArray detected = detectLanguage(m_model, held);
            if (!detected.isEmpty())
                m_language = detected;
        }
    }

    // The speaker stopped: the rest, and the whole utterance's result.
    RecognitionResult finish(const std::vector<qint16>& held)
    {
        const auto regions = EnergyDetector::speechRegions(held, 0.1, kBreathSeconds);
        if (m_tentative) {
            const bool spokeSince = std::any_of(
                regions.begin(), regions.end(), [&](const auto& r) { return r.second > m_tentative->speechEnd; });
            if (!spokeSince) {
                keep(*m_tentative);
                return result();
            }
            m_tentative.reset();
        }
        // What piled up behind a slow machine's decodes goes in stretches
        // of the same length as while it was spoken.
        while (held.size() - m_done > kMaxStretchSamples)
            keepPiece(held);
        if (speechSince(regions) >= kMinSpeechSamples || m_text.isEmpty()) {
            Stretch last = decodeStretch(held, held.size());
            keep(last);
        }
        return result();
    }

private:
    // A silence this long after speech may be the end: its text is made.
    static constexpr double kBreathSeconds = 0.3;
    // One this long ends a stretch.
    static constexpr double kPauseSeconds = 0.5;
    // A stretch this long is kept at its next breath, pause or not; one
    // without any breath is cut once it is kMaxStretchSamples long. So at
    // the release at most about this much is left to decode.
    static constexpr size_t kLongStretchSamples = size_t(6 * LiveRecognition::sampleRate);
    static constexpr size_t kMaxStretchSamples = size_t(9 * LiveRecognition::sampleRate);
    // Less speech than this after a stretch (a click, the end of a breath)
    // is not decoded on its own: the model fills such a stretch with
    // invented words ("I'm sorry, I'm sorry, ...").
    static constexpr size_t kMinSpeechSamples = size_t(0.3 * LiveRecognition::sampleRate);

    RecognitionResult result()
    {
        RecognitionResult whole { m_text, std::move(m_tokens) };
        const QByteArray& language = m_language != "auto" ? m_language : m_lastUsed;
        if (!language.isEmpty())
            whole.language = QString::fromLatin1(language);
        return whole;
    }

    size_t speechSince(const std::vector<std::pair<size_t, size_t>>& regions) const
    {
        size_t speech = 0;
        for (const auto& [begin, end] : regions) {
            if (end > m_done)
                speech += end - std::max(begin, m_done);
        }
        return speech;
    }

    struct Stretch {
        size_t end = 0; // held samples it covers
        size_t speechEnd = 0;
        RecognitionResult result;
    };

    Stretch decodeStretch(const std::vector<qint16>& held, size_t to)
    {
        std::vector<qint16> samples(held.begin() + qsizetype(m_done), held.begin() + qsizetype(to));
        const double offset = double(m_done) / LiveRecognition::sampleRate;
        // The last stretch may be short: silence after it makes up a second.
        if (samples.size() < size_t(LiveRecognition::sampleRate))
            samples.resize(size_t(LiveRecognition::sampleRate), 0);
        QByteArray used;
        Stretch stretch;
        stretch.end = to;
        QElapsedTimer took;
        took.start();
        {
            const Decoding marked(m_model);
            stretch.result = decode(m_model, samples, m_language, {}, offset, &used);
        }
        qCInfo(AppLogs::transcription, "Live stretch %.1f-%.1f s decoded in %lld ms", offset,
            double(to) / LiveRecognition::sampleRate, took.elapsed());
        if (!used.isEmpty())
            m_lastUsed = used;
        // A language heard in a word or two is not kept for the rest.
        if (m_language == "auto" && !used.isEmpty() && speechSamples(samples, kBreathSeconds) >= kDetectionSpeechSamples)
            m_language = used;
        return stretch;
    }

    // Decodes and keeps the speech since the last stretch up to its quietest
    // moment within kLongStretchSamples.
    void keepPiece(const std::vector<qint16>& held)
    {
        const std::span<const qint16> since = std::span<const qint16>(held).subspan(m_done);
        const double seconds = double(kLongStretchSamples) / LiveRecognition::sampleRate;
        Stretch piece = decodeStretch(held, m_done + EnergyDetector::utterances(since, seconds).front().second);
        keep(piece);
    }

    void keep(Stretch& stretch)
    {
        m_done = stretch.end;
        RecognitionResult& part = stretch.result;
        if (part.text.isEmpty())
            return;
        if (!m_text.isEmpty())
            m_text += u' ';
        m_text += part.text;
        if (part.tokenTimings)
            m_tokens.insert(m_tokens.end(), std::make_move_iterator(part.tokenTimings->begin()),
                std::make_move_iterator(part.tokenTimings->end()));
    }

    Model* m_model;
    QByteArray m_language;
    QByteArray m_lastUsed; // by the last stretch's decode
    bool m_detectionTried = false;
    size_t m_done = 0;
    std::optional<Stretch> m_tentative;
    QString m_text;
    std::vector<RecognizedToken> m_tokens;
};

// The engine's working buffers (attention caches, compute space) for one
// recognition, or one kept from the recognition before: between recordings
// a model kept warm holds its weights and its dictations' buffers, not a
// file's. For whisper-tiny about 20 MB
// are resident once made (the attention caches, which it clears at once,
// and its schedulers' tables), about 45 MB once it has decoded a 9 s
// stretch and 65 MB a 26 s window; the rest of its 560 MB is reserved for
// the worst case and never touched.
class WorkingState {
public:
    explicit WorkingState(Model* model)
        : m_model(model)
    {
        if (m_model->state)
            return;
        m_model->state = whisper_init_state(m_model->context);
        if (!m_model->state)
            fail(QStringLiteral("The speech model could not be prepared"));
    }
    ~WorkingState()
    {
        if (!m_model->keepState)
            whisper_free_state(std::exchange(m_model->state, nullptr));
    }
    WorkingState(const WorkingState&) = delete;
    WorkingState& operator=(const WorkingState&) = delete;

private:
    Model* m_model;
};

} // namespace

void keepWorkingState(Model* model, bool keep)
{
    model->keepState = keep;
    if (!keep && model->state)
        whisper_free_state(std::exchange(model->state, nullptr));
}

RecognitionResult recognize(Model* model, std::span<const qint16> samples, const std::optional<QString>& language,
    const CancellationToken& token, const RecognitionProgress& progress)
{
    const QByteArray code = engineCode(language);
    const WorkingState working(model);
    model->progress = &progress;
    const auto forget = qScopeGuard([model] { model->progress = nullptr; });
    return decode(model, samples, code, token);
}

std::vector<float> languageProbabilities(Model* model, std::span<const qint16> samples, size_t contextSamples)
{
    const WorkingState working(model);
    return languageProbabilitiesHere(model, samples, contextSamples == 0 ? samples.size() : contextSamples);
}

std::optional<RecognitionResult> recognizeLive(
    Model* model, LiveRecognition& audio, const std::optional<QString>& language)
{
    LiveStretches stretches(model, engineCode(language));
    // A file's recognition beside it waits from the utterance's start, not
    // only while a stretch decodes: the step it is in (an encoder over 30 s,
    // seconds on two cores) is over by the release, and the last stretch
    // has the cores to itself.
    const Decoding utterance(model);
    // Made as the utterance starts, while the speaker talks.
    const WorkingState working(model);
    // Past its length (left to the recorded file) or cancelled, a decode
    // under way stops: on a busy machine one ran on for most of a minute,
    // its working state beside the file's after the stop.
    model->utterance = &audio;
    const auto forget = qScopeGuard([model] { model->utterance = nullptr; });
    // Room for the longest utterance at once: grown by doubling, two
    // minutes of samples were copied over and over into ever larger blocks
    // of the heap, beside the engine's buffers.
    std::vector<qint16> samples;
    samples.reserve(size_t((audio.maxSeconds() + 1) * LiveRecognition::sampleRate));
    std::vector<qint16> chunk;
    try {
        for (;;) {
            if (model->closing.load(std::memory_order_acquire))
                return std::nullopt;
            const LiveRecognition::Next next = audio.take(chunk, 100);
            if (next == LiveRecognition::Next::cancelled || next == LiveRecognition::Next::givenUp)
                return std::nullopt;
            samples.insert(samples.end(), chunk.begin(), chunk.end());
            if (next == LiveRecognition::Next::finished)
                break;
            // Audio that queued during a stretch's decode is taken first, so
            // that the next look sees all of it.
            if (!chunk.empty() && audio.pendingSeconds() < 0.05)
                stretches.advance(samples);
        }
        if (samples.size() < size_t(LiveRecognition::sampleRate))
            return std::nullopt;
        return stretches.finish(samples);
    } catch (const CancellationError&) {
        if (dropped(&audio))
            return std::nullopt;
        throw;
    }
}

} // namespace corvane::Whisper
