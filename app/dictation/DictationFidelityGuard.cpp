#include "app/dictation/DictationFidelityGuard.h"

#include "app/dictation/DictationReplyText.h"

#include <QRegularExpression>
#include <QSet>

namespace corvane {

namespace {

QSet<QString> wordSet(const char* source)
{
    QSet<QString> set;
    for (const QString& word : QString::fromUtf8(source).split(u' ', Qt::SkipEmptyParts))
        set.insert(word);
    return set;
}

const QSet<QString>& numberWords()
{
    static const QSet<QString> words = wordSet(
        "ноль нуля нулю нулём нулем нулевой один одна одно одну одного одной одному одним одни два две двух двум "
        "двумя три трёх трех трём трем тремя четыре четырёх четырех пять пяти пятью шесть шести шестью семь семи "
        "семью восемь восьми восемью девять девяти девятью десять десяти десятью одиннадцать двенадцать тринадцать "
        "четырнадцать пятнадцать шестнадцать семнадцать восемнадцать девятнадцать двадцать тридцать сорок "
        "пятьдесят шестьдесят семьдесят восемьдесят девяносто сто ста двести триста четыреста пятьсот шестьсот "
        "семьсот восемьсот девятьсот тысяча тысячи тысяч миллион миллиона миллионов миллиард миллиарда "
        "миллиардов первый первая первое второе второй вторая третий третья третье zero one two three four five "
        "six seven eight nine ten eleven twelve thirteen fourteen fifteen sixteen seventeen eighteen nineteen "
        "twenty thirty forty fifty sixty seventy eighty ninety hundred thousand million billion first second "
        "third fourth fifth");
    return words;
}

const QSet<QString>& negationWords()
{
    static const QSet<QString> words = wordSet("не нет ни нельзя никогда без никак ничего никто никому никого нигде "
                                               "никуда ниоткуда нечего некого not no never without cannot neither nor");
    return words;
}

// ICU's \s and \d are Unicode-wide; PCRE's are only with Unicode properties on.
QRegularExpression compile(const char* pattern)
{
    QRegularExpression expression(QString::fromUtf8(pattern), QRegularExpression::UseUnicodePropertiesOption);
    expression.optimize();
    return expression;
}

QString normalized(const QString& text)
{
    QString result = text.normalized(QString::NormalizationForm_KC).toLower();
    result.replace(QChar(0x2019), u'\'');
    result.replace(QChar(0x2212), u'-');
    return result;
}

QString joined(const QList<DictationFidelityGuard::Word>& words, qsizetype from, qsizetype to)
{
    QStringList values;
    for (qsizetype i = from; i < to; ++i)
        values << words[i].value;
    return values.join(u' ');
}

qsizetype countMatches(const QRegularExpression& pattern, const QString& text)
{
    qsizetype count = 0;
    for (auto it = pattern.globalMatch(text); it.hasNext(); it.next())
        ++count;
    return count;
}

} // namespace

const QRegularExpression& DictationFidelityGuard::wordPattern()
{
    static const QRegularExpression pattern = compile("\\p{L}+(?:['’]\\p{L}+)*");
    return pattern;
}

const QRegularExpression& DictationFidelityGuard::numberPattern()
{
    static const QRegularExpression pattern
        = compile("[+\\-]?[$€£₽¥]?\\s*\\p{N}+(?:[ \\x{00a0}\\x{202f}]\\p{N}{3}(?!\\p{N}))*"
                  "(?:[.,:/\\-–]\\p{N}+)*(?:\\s*[%‰°$€£₽¥])?");
    return pattern;
}

const QRegularExpression& DictationFidelityGuard::punctuationPattern()
{
    static const QRegularExpression pattern = compile("[,;:!?.—–]");
    return pattern;
}

const QRegularExpression& DictationFidelityGuard::cyrillicRunPattern()
{
    static const QRegularExpression pattern = compile("\\p{Cyrillic}+");
    return pattern;
}

const QRegularExpression& DictationFidelityGuard::latinWordPattern()
{
    static const QRegularExpression pattern = compile("\\p{Latin}+(?:['’]\\p{Latin}+)*");
    return pattern;
}

bool DictationFidelityGuard::isNegation(const QString& word)
{
    return negationWords().contains(word) || word.endsWith(QStringLiteral("n't"));
}

bool DictationFidelityGuard::isNumberWord(const QString& word) { return numberWords().contains(word); }

DictationFidelityGuard::Verdict DictationFidelityGuard::evaluate(
    const QString& raw, const std::optional<QString>& candidate)
{
    const QString trimmedRaw = raw.trimmed();
    const QString cleaned = DictationReplyText::chooseEnhancedText(candidate.value_or(QString()));
    if (cleaned.isEmpty())
        return { trimmedRaw, std::nullopt, true };
    if (!preservesCriticalContent(trimmedRaw, cleaned))
        return { trimmedRaw, QStringLiteral("critical_content_changed"), true };
    if (DictationReplyText::wordCount(trimmedRaw) + maxExtraWords < DictationReplyText::wordCount(cleaned))
        return { trimmedRaw, QStringLiteral("suspicious-expansion"), true };
    return { cleaned, std::nullopt, false };
}

bool DictationFidelityGuard::preservesCriticalContent(const QString& a, const QString& b)
{
    const QString first = normalized(a);
    const QString second = normalized(b);
    const QString firstTrimmed = first.trimmed();
    const QString secondTrimmed = second.trimmed();
    if (firstTrimmed.isEmpty() || secondTrimmed.isEmpty())
        return firstTrimmed == secondTrimmed;

    const QList<Word> firstWords = words(wordPattern(), first);
    const QList<Word> secondWords = words(wordPattern(), second);
    if (criticalTokens(first, firstWords) != criticalTokens(second, secondWords))
        return false;
    if (negationTokens(firstWords) != negationTokens(secondWords))
        return false;

    const auto firstMarks = negationPunctuation(first, firstWords);
    const auto secondMarks = negationPunctuation(second, secondWords);
    for (qsizetype i = 0; i < firstMarks.size(); ++i) {
        const auto [before, after] = firstMarks[i];
        if (!before.isEmpty() && (i >= secondMarks.size() || secondMarks[i].first != before))
            return false;
        if (!after.isEmpty() && (i >= secondMarks.size() || secondMarks[i].second != after))
            return false;
    }

    const qsizetype firstRuns = countMatches(cyrillicRunPattern(), first);
    const qsizetype secondRuns = countMatches(cyrillicRunPattern(), second);
    if (firstRuns == 0 && secondRuns == 0)
        return true;
    QStringList firstLatin;
    for (const Word& word : words(latinWordPattern(), first))
        firstLatin << word.value;
    QStringList secondLatin;
    for (const Word& word : words(latinWordPattern(), second))
        secondLatin << word.value;
    if (firstLatin != secondLatin)
        return false;
    return firstLatin.isEmpty() || firstRuns == secondRuns;
}

QList<DictationFidelityGuard::Word> DictationFidelityGuard::words(
    const QRegularExpression& pattern, const QString& text)
{
    QList<Word> found;
    if (!pattern.isValid())
        return found;
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        found.append({ match.captured(0), match.capturedStart(0), match.capturedLength(0) });
    }
    return found;
}

DictationFidelityGuard::TokenList DictationFidelityGuard::criticalTokens(
    const QString& text, const QList<Word>& textWords)
{
    TokenList tokens;
    for (const Word& number : words(numberPattern(), text)) {
        QString value = number.value;
        value.removeIf([](QChar c) { return c.isSpace(); });
        const auto [before, after] = contextWords(textWords, number.start, number.end());
        tokens.append({ QStringLiteral("digits"), value, before, after });
    }
    for (qsizetype i = 0; i < textWords.size(); ++i) {
        if (!isNumberWord(textWords[i].value))
            continue;
        tokens.append({ QStringLiteral("word"), textWords[i].value, i > 0 ? textWords[i - 1].value : QString(),
            i + 1 < textWords.size() ? textWords[i + 1].value : QString() });
    }
    return tokens;
}

DictationFidelityGuard::TokenList DictationFidelityGuard::negationTokens(const QList<Word>& textWords)
{
    TokenList tokens;
    const auto at
        = [&textWords](qsizetype i) { return i >= 0 && i < textWords.size() ? textWords[i].value : QString(); };
    for (qsizetype i = 0; i < textWords.size(); ++i) {
        if (isNegation(textWords[i].value))
            tokens.append({ textWords[i].value, QString::number(i), at(i - 1), at(i + 1), at(i + 2) });
    }
    return tokens;
}

QList<std::pair<QString, QString>> DictationFidelityGuard::negationPunctuation(
    const QString& text, const QList<Word>& textWords)
{
    QList<std::pair<QString, QString>> marks;
    for (qsizetype i = 0; i < textWords.size(); ++i) {
        const Word& word = textWords[i];
        if (!isNegation(word.value))
            continue;
        const QString before = i > 0 ? punctuation(text, textWords[i - 1].end(), word.start) : QString();
        const QString after
            = i + 1 < textWords.size() ? punctuation(text, word.end(), textWords[i + 1].start) : QString();
        marks.append({ before, after });
    }
    return marks;
}

std::pair<QString, QString> DictationFidelityGuard::contextWords(
    const QList<Word>& textWords, qsizetype start, qsizetype end)
{
    qsizetype lastBefore = 0; // one past the last word ending at or before `start`
    while (lastBefore < textWords.size() && textWords[lastBefore].end() <= start)
        ++lastBefore;
    qsizetype firstAfter = 0;
    while (firstAfter < textWords.size() && textWords[firstAfter].start < end)
        ++firstAfter;
    return { joined(textWords, std::max<qsizetype>(0, lastBefore - 2), lastBefore),
        joined(textWords, firstAfter, std::min(textWords.size(), firstAfter + 2)) };
}

QString DictationFidelityGuard::punctuation(const QString& text, qsizetype start, qsizetype end)
{
    if (start < 0 || end <= start || end > text.size())
        return QString();
    const QString between = text.mid(start, end - start);
    QString marks;
    for (auto it = punctuationPattern().globalMatch(between); it.hasNext();)
        marks += it.next().captured(0);
    return marks;
}

} // namespace corvane
