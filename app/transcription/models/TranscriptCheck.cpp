#include "app/transcription/models/TranscriptCheck.h"

#include <QByteArray>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace corvane::TranscriptCheck {

namespace {

// Short texts deflate to about their own length whatever they hold.
constexpr qsizetype kMinBytesToCompress = 48;

QStringList wordsOf(const QString& text) { return text.split(u' ', Qt::SkipEmptyParts); }

int wordLimit(double speechSeconds) { return std::max(4, int(std::ceil(speechSeconds * kMaxWordsPerSecond))); }

// A phrase this long said a third time in one stretch is the model going
// back over what it wrote, in a row or not ("I don't hear that in New
// Jersey now. Oh, I don't hear that in New Jersey now. Oh, ..."): a
// speaker may say "thank you so much" three times, not a sentence.
constexpr qsizetype kLongPhraseWords = 6;
constexpr qsizetype kLongestPhraseWords = 12;

QString keyOf(const QString& word)
{
    static const QRegularExpression notWord(QStringLiteral("[^\\w']"));
    QString plain = word.toLower();
    plain.remove(notWord);
    return plain;
}

// Where, among `keys`, a phrase of `length` words starts its third saying;
// -1 when none does.
qsizetype thirdSaying(const std::vector<QString>& keys, qsizetype length)
{
    QHash<QString, int> said;
    for (qsizetype start = 0; start + length <= qsizetype(keys.size()); ++start) {
        QStringList phrase;
        for (qsizetype i = 0; i < length; ++i)
            phrase.append(keys[size_t(start + i)]);
        if (++said[phrase.join(u' ')] == 3)
            return start;
    }
    return -1;
}

bool saysALongPhraseThrice(const QString& text)
{
    std::vector<QString> keys;
    for (const QString& word : wordsOf(text))
        keys.push_back(keyOf(word));
    return thirdSaying(keys, kLongPhraseWords) >= 0;
}

} // namespace

int tokenLimit(double speechSeconds) { return int(std::ceil(std::max(speechSeconds, 1.0) * kMaxTokensPerSecond)) + 4; }

double compressionRatio(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.size() < kMinBytesToCompress)
        return 1.0;
    // qCompress puts the length in front of zlib's stream.
    const qsizetype deflated = qCompress(bytes, 9).size() - 4;
    return deflated > 0 ? double(bytes.size()) / double(deflated) : 1.0;
}

Verdict judge(const Stretch& stretch)
{
    if (compressionRatio(stretch.text) > kMaxCompressionRatio || saysALongPhraseThrice(stretch.text))
        return Verdict::repeats;
    const double seconds = std::max(stretch.speechSeconds, 1.0);
    if (wordsOf(stretch.text).size() > wordLimit(seconds) || stretch.tokens > tokenLimit(seconds))
        return Verdict::tooLong;
    if (stretch.tokens > 0 && stretch.averageLogProbability < kMinAverageLogProbability)
        return Verdict::unsure;
    return Verdict::fine;
}

std::vector<qsizetype> keptWords(const QStringList& words, double speechSeconds)
{
    std::vector<qsizetype> kept(size_t(words.size()));
    for (qsizetype i = 0; i < words.size(); ++i)
        kept[size_t(i)] = i;
    std::vector<QString> keys;
    for (const QString& word : words)
        keys.push_back(keyOf(word));
    const auto keyAt = [&](size_t i) -> const QString& { return keys[size_t(kept[i])]; };
    // Longest phrases first, so that "and slow and slow" is one phrase of two
    // words said many times, not two words said alternately.
    for (size_t length = std::min<size_t>(12, kept.size() / 3); length >= 1; --length) {
        for (size_t start = 0; start + 3 * length <= kept.size();) {
            const auto same = [&](size_t a, size_t b) {
                for (size_t i = 0; i < length; ++i) {
                    if (keyAt(a + i) != keyAt(b + i))
                        return false;
                }
                return true;
            };
            size_t repeats = 1;
            while (start + (repeats + 1) * length <= kept.size() && same(start, start + repeats * length))
                ++repeats;
            if (repeats >= 3) {
                kept.erase(
                    kept.begin() + qsizetype(start + 2 * length), kept.begin() + qsizetype(start + repeats * length));
                start += 2 * length;
            } else {
                ++start;
            }
        }
    }
    // A long phrase said a third time, not in a row: that saying goes.
    for (qsizetype length = kLongestPhraseWords; length >= kLongPhraseWords; --length) {
        for (;;) {
            std::vector<QString> left;
            for (const qsizetype index : kept)
                left.push_back(keys[size_t(index)]);
            const qsizetype third = thirdSaying(left, length);
            if (third < 0)
                break;
            kept.erase(kept.begin() + third, kept.begin() + third + length);
        }
    }
    const size_t limit = size_t(wordLimit(std::max(speechSeconds, 1.0)));
    if (kept.size() > limit)
        kept.resize(limit);
    return kept;
}

QString withoutLoops(const QString& text, double speechSeconds)
{
    const QStringList words = wordsOf(text);
    QStringList out;
    for (const qsizetype i : keptWords(words, speechSeconds))
        out.append(words[i]);
    return out.join(u' ');
}

} // namespace corvane::TranscriptCheck
