#include "app/transcription/models/TranscriptCheck.h"

#include <QByteArray>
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
    if (compressionRatio(stretch.text) > kMaxCompressionRatio)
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
    for (const QString& word : words) {
        QString plain = word.toLower();
        static const QRegularExpression notWord(QStringLiteral("[^\\w']"));
        plain.remove(notWord);
        keys.push_back(plain);
    }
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
