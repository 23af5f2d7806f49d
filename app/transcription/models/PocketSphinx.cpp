#include "app/transcription/models/PocketSphinx.h"

#include "app/transcription/models/EnergyDetector.h"
#include "app/transcription/models/SpeechEngine.h"
#include "app/transcription/models/SpeechModelCatalog.h"
#include "core/async/CancellationError.h"
#include "core/async/CancellationToken.h"

#include <QDir>
#include <QFileInfo>

#include <pocketsphinx.h>
#include <sphinxbase/err.h>
#include <sphinxbase/fe.h>
#include <sphinxbase/feat.h>

#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace corvane::PocketSphinx {

struct Decoder {
    ps_decoder_t* ps = nullptr;
    // The cepstral mean a live utterance leans on at first: the model's
    // initial one, then the last live utterance's.
    std::vector<mfcc_t> liveMean;
    // Whether liveMean was measured on this microphone's speech rather than
    // being the model's guess.
    bool liveMeanHeard = false;
    // Set when the recognizer is going away: a live utterance stops waiting.
    std::atomic<bool> closing { false };
    // The front end of live utterances, made on first use: they are turned
    // into cepstra here and normalised before the decoder sees them.
    fe_t* liveFrontEnd = nullptr;
};

namespace {

// The engine reports through one process-wide callback. Errors are kept per
// thread, so a failed load shows the engine's own words; nothing reaches
// standard error. A fatal error would end the process: instead it jumps back
// to the guarded call, which fails with that message.
thread_local char lastEngineError[1024];
thread_local std::jmp_buf* fatalGuard = nullptr;

void engineLog(void*, err_lvl_t level, const char* format, ...)
{
    if (level < ERR_ERROR || !format)
        return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(lastEngineError, sizeof lastEngineError, format, args);
    va_end(args);
    if (level == ERR_FATAL && fatalGuard)
        std::longjmp(*fatalGuard, 1);
}

void installLogCallback()
{
    static std::once_flag once;
    std::call_once(once, [] {
        err_set_logfp(nullptr);
        err_set_callback(engineLog, nullptr);
    });
}

// Only C frames lie between the jump and its target.
ps_decoder_t* guardedInit(cmd_ln_t* config, bool* fatal)
{
    std::jmp_buf guard;
    *fatal = false;
    if (setjmp(guard) != 0) {
        fatalGuard = nullptr;
        *fatal = true;
        return nullptr;
    }
    fatalGuard = &guard;
    ps_decoder_t* ps = ps_init(config);
    fatalGuard = nullptr;
    return ps;
}

// "ERROR: "file.c", line 12: message" -> "message".
QString engineMessage()
{
    QString line = QString::fromUtf8(lastEngineError).trimmed();
    static const QRegularExpression prefix(QStringLiteral("^[A-Z]+: \"[^\"]*\", line \\d+: "));
    line.remove(prefix);
    return line;
}

} // namespace

Created createDecoder(const QString& repositoryFolder)
{
    installLogCallback();
    lastEngineError[0] = 0;
    const QDir folder(repositoryFolder);
    const QByteArray hmm = QFile::encodeName(folder.filePath(SpeechModelCatalog::acousticModelFolder()));
    const QByteArray lm = QFile::encodeName(folder.filePath(SpeechModelCatalog::languageModelFile()));
    const QByteArray dict = QFile::encodeName(folder.filePath(SpeechModelCatalog::dictionaryFile()));
    // At most 3000 active HMMs per frame and no flat-lexicon second pass: about
    // half the decoder's time, with no loss of accuracy on read speech.
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(), "-dict",
        dict.constData(), "-maxhmmpf", "3000", "-fwdflat", "no", nullptr);
    if (!config) {
        const QString message = engineMessage();
        return { nullptr, message.isEmpty() ? QStringLiteral("Invalid speech model configuration") : message };
    }
    bool fatal = false;
    ps_decoder_t* ps = guardedInit(config, &fatal);
    // After a fatal error the engine's state is unknown: the half-built
    // decoder is left, not freed.
    if (!fatal)
        cmd_ln_free_r(config);
    if (!ps) {
        const QString message = engineMessage();
        return { nullptr,
            message.isEmpty() ? QStringLiteral("Failed to load the speech model from %1").arg(repositoryFolder)
                              : message };
    }
    auto* decoder = new Decoder { ps, {}, false, {}, nullptr };
    feat_t* feat = ps_get_feat(ps);
    decoder->liveMean.resize(size_t(feat_cepsize(feat)));
    cmn_live_get(feat->cmn_struct, decoder->liveMean.data());
    return { decoder, {} };
}

QString tokenText(const QString& word)
{
    if (word.startsWith(u'<') && word.endsWith(u'>'))
        return word;
    if ((word.startsWith(u'[') && word.endsWith(u']'))
        || (word.startsWith(QStringLiteral("++")) && word.endsWith(QStringLiteral("++"))))
        return u'<' + word.mid(word.startsWith(u'[') ? 1 : 2, word.size() - (word.startsWith(u'[') ? 2 : 4)) + u'>';
    static const QRegularExpression variant(QStringLiteral("\\(\\d+\\)$"));
    QString plain = word;
    plain.remove(variant);
    return u' ' + plain;
}

namespace {

// The words of the utterance just ended, `offset` seconds into the audio.
void collectTokens(ps_decoder_t* ps, double offset, std::vector<RecognizedToken>& tokens, QStringList& words)
{
    logmath_t* logmath = ps_get_logmath(ps);
    for (ps_seg_t* seg = ps_seg_iter(ps); seg; seg = ps_seg_next(seg)) {
        const QString text = tokenText(QString::fromUtf8(ps_seg_word(seg)));
        int startFrame = 0;
        int endFrame = 0;
        ps_seg_frames(seg, &startFrame, &endFrame);
        int32 acoustic = 0, language = 0, backoff = 0;
        const int32 posterior = ps_seg_prob(seg, &acoustic, &language, &backoff);
        const float confidence = float(std::clamp(logmath_exp(logmath, posterior), 0.0, 1.0));
        tokens.push_back(
            { text, int(tokens.size()), offset + startFrame / 100.0, offset + (endFrame + 1) / 100.0, confidence });
        if (!text.startsWith(u'<'))
            words.append(text.mid(1));
    }
}

QString failureMessage()
{
    const QString message = engineMessage();
    return message.isEmpty() ? QStringLiteral("Recognition failed") : message;
}

} // namespace

RecognitionResult recognize(Decoder* decoder, std::span<const qint16> samples, const CancellationToken& token,
    const RecognitionProgress& progress, std::mutex* decoding)
{
    if (samples.size() < size_t(EnergyDetector::sampleRate))
        throw SpeechEngineError::invalidAudioData();
    ps_decoder_t* ps = decoder->ps;
    RecognitionResult result;
    std::vector<RecognizedToken> tokens;
    QStringList words;
    for (const auto& [begin, end] : EnergyDetector::utterances(samples)) {
        token.throwIfCancelled();
        if (decoder->closing.load(std::memory_order_acquire))
            throw CancellationError();
        std::unique_lock lock = decoding ? std::unique_lock(*decoding) : std::unique_lock<std::mutex>();
        lastEngineError[0] = 0;
        if (ps_start_utt(ps) < 0 || ps_process_raw(ps, samples.data() + begin, end - begin, FALSE, TRUE) < 0
            || ps_end_utt(ps) < 0)
            throw SpeechEngineError(failureMessage());
        collectTokens(ps, double(begin) / EnergyDetector::sampleRate, tokens, words);
        if (progress)
            progress(double(end) / double(samples.size()));
    }
    result.text = words.join(u' ');
    result.tokenTimings = std::move(tokens);
    return result;
}

namespace {

// The cepstral mean a live utterance is normalised with. The whole-file
// decode subtracts the mean of the utterance's frames that have energy; live,
// only the frames heard so far are known, so the mean is theirs, leaning on
// the last utterance's mean for the first seconds.
class RunningMean {
public:
    // How many frames the prior counts for: the model's guess little, a
    // mean heard from the same microphone before three seconds' worth (on
    // the LibriVox clips this took the live text from 21 errors to 17, the
    // whole-file decode making 16 to 18).
    static constexpr double guessedPriorFrames = 100;
    static constexpr double heardPriorFrames = 300;

    RunningMean(const std::vector<mfcc_t>& prior, bool heard)
        : m_priorFrames(heard ? heardPriorFrames : guessedPriorFrames)
        , m_prior(prior.begin(), prior.end())
        , m_sum(prior.size(), 0.0)
    {
    }
    void add(const mfcc_t* frame)
    {
        if (frame[0] < 0) // no energy: left out, as the whole-file decode does
            return;
        for (size_t i = 0; i < m_sum.size(); ++i)
            m_sum[i] += frame[i];
        ++m_frames;
    }
    qint64 frames() const { return m_frames; }
    double at(size_t i) const { return (m_priorFrames * m_prior[i] + m_sum[i]) / (m_priorFrames + double(m_frames)); }
    // The mean of this utterance alone, for the next one to start from;
    // false when it heard no speech to measure.
    bool store(std::vector<mfcc_t>& into) const
    {
        if (m_frames == 0)
            return false;
        for (size_t i = 0; i < m_sum.size(); ++i)
            into[i] = mfcc_t(m_sum[i] / double(m_frames));
        return true;
    }

private:
    double m_priorFrames;
    std::vector<double> m_prior;
    std::vector<double> m_sum;
    qint64 m_frames = 0;
};

// Frames gathered before the first are decoded, so that the mean they are
// normalised with has something to go on: two seconds of speech.
constexpr qint64 kFramesBeforeDecoding = 200;

} // namespace

std::optional<RecognitionResult> recognizeLive(Decoder* decoder, LiveRecognition& audio)
{
    ps_decoder_t* ps = decoder->ps;
    lastEngineError[0] = 0;
    if (!decoder->liveFrontEnd) {
        decoder->liveFrontEnd = fe_init_auto_r(ps_get_config(ps));
        if (!decoder->liveFrontEnd)
            throw SpeechEngineError(failureMessage());
    }
    fe_t* fe = decoder->liveFrontEnd;
    const size_t width = size_t(fe_get_output_size(fe));
    feat_t* feat = ps_get_feat(ps);
    if (width != size_t(feat_cepsize(feat)) || width != decoder->liveMean.size())
        throw SpeechEngineError(QStringLiteral("The speech model's features do not suit live recognition"));
    // The cepstra arrive normalised here; the engine's own normalisation is
    // off for this utterance and back afterwards.
    struct Restore {
        feat_t* feat;
        cmn_type_t type;
        ~Restore() { feat->cmn = type; }
    } restore { feat, feat->cmn };
    feat->cmn = CMN_NONE;

    if (fe_start_utt(fe) < 0 || ps_start_utt(ps) < 0)
        throw SpeechEngineError(failureMessage());
    // Cepstra fed block by block into the decoder's ring of features are
    // lost until a whole-file decode has once grown it (a decoder that has
    // only run live utterances hears nothing): the ring grows with the
    // utterance instead, some kilobytes a second.
    ps_process_cep(ps, nullptr, 0, TRUE, FALSE);
    RunningMean mean(decoder->liveMean, decoder->liveMeanHeard);
    std::vector<mfcc_t> held; // frames not yet decoded, `width` values each
    std::vector<mfcc_t*> rows;
    bool decoding = false;
    auto decodeHeld = [&]() {
        const size_t frames = held.size() / width;
        if (frames == 0)
            return;
        rows.resize(frames);
        for (size_t f = 0; f < frames; ++f) {
            mfcc_t* frame = held.data() + f * width;
            for (size_t i = 0; i < width; ++i)
                frame[i] = mfcc_t(frame[i] - mean.at(i));
            rows[f] = frame;
        }
        if (ps_process_cep(ps, rows.data(), int(frames), FALSE, FALSE) < 0) {
            ps_end_utt(ps);
            throw SpeechEngineError(failureMessage());
        }
        held.clear();
    };
    auto keep = [&](const mfcc_t* frames, int count) {
        for (int f = 0; f < count; ++f) {
            held.insert(held.end(), frames + size_t(f) * width, frames + size_t(f + 1) * width);
            mean.add(frames + size_t(f) * width);
        }
    };

    size_t heard = 0;
    std::vector<qint16> chunk;
    std::vector<mfcc_t> out;
    std::vector<mfcc_t*> outRows;
    LiveRecognition::Next next = LiveRecognition::Next::audio;
    while (next == LiveRecognition::Next::audio) {
        next = decoder->closing.load(std::memory_order_acquire) ? LiveRecognition::Next::cancelled
                                                                : audio.take(chunk, 100);
        if (next != LiveRecognition::Next::audio || chunk.empty())
            continue;
        heard += chunk.size();
        const int16* samples = chunk.data();
        size_t remaining = chunk.size();
        while (remaining > 0) {
            int32 capacity = 0;
            fe_process_frames(fe, &samples, &remaining, nullptr, &capacity, nullptr);
            capacity += 2;
            out.resize(size_t(capacity) * width);
            outRows.resize(size_t(capacity));
            for (int32 f = 0; f < capacity; ++f)
                outRows[size_t(f)] = out.data() + size_t(f) * width;
            int32 produced = capacity;
            const size_t before = remaining;
            if (fe_process_frames(fe, &samples, &remaining, outRows.data(), &produced, nullptr) < 0) {
                ps_end_utt(ps);
                throw SpeechEngineError(failureMessage());
            }
            keep(out.data(), produced);
            if (produced == 0 && remaining == before)
                break;
        }
        if (decoding || mean.frames() >= kFramesBeforeDecoding) {
            decoding = true;
            decodeHeld();
        }
    }
    std::vector<mfcc_t> last(width);
    int32 tail = 0;
    fe_end_utt(fe, last.data(), &tail);
    const bool usable = next == LiveRecognition::Next::finished && heard >= size_t(LiveRecognition::sampleRate);
    if (usable) {
        keep(last.data(), tail);
        decodeHeld();
    }
    if (ps_end_utt(ps) < 0)
        throw SpeechEngineError(failureMessage());
    if (!usable)
        return std::nullopt;
    decoder->liveMeanHeard = mean.store(decoder->liveMean) || decoder->liveMeanHeard;
    std::vector<RecognizedToken> tokens;
    QStringList words;
    collectTokens(ps, 0.0, tokens, words);
    RecognitionResult result;
    result.text = words.join(u' ');
    result.tokenTimings = std::move(tokens);
    return result;
}

void markClosing(Decoder* decoder)
{
    if (decoder)
        decoder->closing.store(true, std::memory_order_release);
}

void freeDecoder(Decoder* decoder)
{
    if (!decoder)
        return;
    if (decoder->liveFrontEnd)
        fe_free(decoder->liveFrontEnd);
    ps_free(decoder->ps);
    delete decoder;
}

} // namespace corvane::PocketSphinx
