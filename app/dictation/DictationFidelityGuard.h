#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

class QRegularExpression;

namespace corvane {

// Lets a model's cleaned-up dictation through only when the facts that matter
// are unchanged (numbers, number words, negations and the punctuation beside
// them, Latin words inside Cyrillic text) and it is not much longer than what
// was said. Tuned for English and Russian. Pure and synchronous; the patterns
// are compiled once for the process.
class DictationFidelityGuard {
public:
    DictationFidelityGuard() = delete;

    struct Word {
        QString value;
        qsizetype start = 0; // UTF-16 offset in the text it was found in
        qsizetype length = 0;
        qsizetype end() const { return start + length; }
    };

    struct Verdict {
        QString text; // what to deliver
        std::optional<QString> reason; // "critical_content_changed" or "suspicious-expansion"
        bool rejected = false;
        friend bool operator==(const Verdict&, const Verdict&) = default;
    };

    using Token = QStringList;
    using TokenList = QList<Token>;

    static constexpr int maxExtraWords = 10;

    static Verdict evaluate(const QString& raw, const std::optional<QString>& candidate);
    static bool preservesCriticalContent(const QString& a, const QString& b);

    static QList<Word> words(const QRegularExpression& pattern, const QString& text);
    static TokenList criticalTokens(const QString& text, const QList<Word>& words);
    static TokenList negationTokens(const QList<Word>& words);
    // One (before, after) pair per negation, in word order.
    static QList<std::pair<QString, QString>> negationPunctuation(const QString& text, const QList<Word>& words);
    static std::pair<QString, QString> contextWords(const QList<Word>& words, qsizetype start, qsizetype end);
    static QString punctuation(const QString& text, qsizetype start, qsizetype end);

    static const QRegularExpression& wordPattern();
    static const QRegularExpression& numberPattern();
    static const QRegularExpression& punctuationPattern();
    static const QRegularExpression& cyrillicRunPattern();
    static const QRegularExpression& latinWordPattern();

    static bool isNegation(const QString& word);
    static bool isNumberWord(const QString& word);
};

} // namespace corvane
