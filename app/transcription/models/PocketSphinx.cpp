#include "app/transcription/models/PocketSphinx.h"

#include "app/transcription/models/EnergyDetector.h"
#include "app/transcription/models/SpeechModelCatalog.h"
#include "core/async/CancellationToken.h"

#include <QDir>
#include <QFileInfo>

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <QRegularExpression>

#include <algorithm>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace corvane {

struct SpeechRecognizer::Decoder {
    ps_decoder_t* ps = nullptr;
};

namespace PocketSphinx {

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
    return { new SpeechRecognizer::Decoder { ps }, {} };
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

RecognitionResult recognize(
    SpeechRecognizer::Decoder* decoder, std::span<const qint16> samples, const CancellationToken& token)
{
    if (samples.size() < size_t(EnergyDetector::sampleRate))
        throw SpeechEngineError::invalidAudioData();
    ps_decoder_t* ps = decoder->ps;
    logmath_t* logmath = ps_get_logmath(ps);
    RecognitionResult result;
    std::vector<RecognizedToken> tokens;
    QStringList words;
    for (const auto& [begin, end] : EnergyDetector::utterances(samples)) {
        token.throwIfCancelled();
        lastEngineError[0] = 0;
        if (ps_start_utt(ps) < 0 || ps_process_raw(ps, samples.data() + begin, end - begin, FALSE, TRUE) < 0
            || ps_end_utt(ps) < 0)
            throw SpeechEngineError(engineMessage().isEmpty() ? QStringLiteral("Recognition failed") : engineMessage());
        const double offset = double(begin) / EnergyDetector::sampleRate;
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
    result.text = words.join(u' ');
    result.tokenTimings = std::move(tokens);
    return result;
}

void freeDecoder(SpeechRecognizer::Decoder* decoder)
{
    if (!decoder)
        return;
    ps_free(decoder->ps);
    delete decoder;
}

} // namespace PocketSphinx

} // namespace corvane
