#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace corvane {

// What a decoded stretch of speech may hold. A speech model can fall into a
// loop ("and slow and slow and slow ...") over a pause or a hard stretch;
// the decoder checks each stretch here and decodes a failed one again.
namespace TranscriptCheck {

// Above this ratio of the text to its deflated size the text repeats
// itself: speech compresses to about 1.5, a loop to 3 and more.
constexpr double kMaxCompressionRatio = 2.4;
// Below this mean log-probability of its tokens the model was guessing.
constexpr double kMinAverageLogProbability = -1.0;
// More than a fast speaker says (about 4 words, 6 tokens, a second).
constexpr double kMaxWordsPerSecond = 5.0;
constexpr double kMaxTokensPerSecond = 9.0;

// The most text tokens `speechSeconds` of speech can hold.
int tokenLimit(double speechSeconds);

// Text deflated with zlib: its length over the deflated length.
double compressionRatio(const QString& text);

struct Stretch {
    QString text;
    int tokens = 0; // text tokens, no special ones
    double averageLogProbability = 0;
    double speechSeconds = 0; // of speech the stretch holds, not its silence
};

enum class Verdict { fine, repeats, tooLong, unsure };
// `unsure` only for text the model doubted; a loop (a long phrase said a
// third time counts) or more than the speech can hold is never fine.
Verdict judge(const Stretch& stretch);

// The last resort for a stretch that kept failing: a phrase said three
// times or more in a row is kept twice, a long phrase (six words or more)
// is kept twice wherever it comes again, and the text is cut to the words
// `speechSeconds` can hold.
QString withoutLoops(const QString& text, double speechSeconds);
// The same for words: the indices of those kept, in order.
std::vector<qsizetype> keptWords(const QStringList& words, double speechSeconds);

} // namespace TranscriptCheck

} // namespace corvane
