/*
 * Decides whether an enhanced text may replace the raw dictation, by comparing what must survive a
 * clean-up: numbers, negations and, in texts with Cyrillic, the Latin words. evaluate() cleans the
 * candidate, then calls preservesCriticalContent(), which normalizes both texts, splits them into
 * words with positions and compares token lists built from those words. A refusal gives back the
 * trimmed raw text. Word lists come from regular expressions or, for text below U+0300, from
 * hand-written scanners that must find the same matches, so a pattern and its scanner have to
 * change together.
 */
#include "app/dictation/DictationFidelityGuard.h"

#include "app/dictation/DictationReplyText.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <array>

namespace corvane {

namespace {

QSet<QString> wordSet(const char* source)
{
    QSet<QString> set;
    for (const QString& word : QString::fromUtf8(source).split(u' ', Qt::SkipEmptyParts))
        set.insert(word);
    return set;
}

// Matched by spelling alone, in lower case, so callers pass words of a normalized text. Spellings
// with ё and е are listed separately because normalized() does not merge them.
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

// Brings both texts to one spelling before they are compared, so a change of case, a curly
// apostrophe or a full-width digit does not count as a change of content. Positions found later
// refer to this result, not to the input.
QString normalized(const QString& text)
{
    // ASCII is its own NFKC form, lowers letter by letter as Unicode does
    // and holds neither mark replaced below.
    const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii) {
        QString result = text;
        // One comparison covers both ends: a character below 'A' wraps round to a large value. A
        // space gives 32 - 65, which becomes 65503, 'Z' gives 25 and '[' gives 26, so of these
        // just 'Z' passes.
        const auto upper = [](QChar c) { return char16_t(c.unicode() - u'A') < 26; };
        // Looked for first because the writing loop detaches the string; text without capitals is
        // returned still sharing the input's buffer.
        if (std::any_of(text.begin(), text.end(), upper)) {
            for (QChar& c : result) {
                if (upper(c))
                    c = QChar(char16_t(c.unicode() + 32));
            }
        }
        return result;
    }
    QString result = text.normalized(QString::NormalizationForm_KC).toLower();
    result.replace(QChar(0x2019), u'\'');
    // The patterns know a sign only as + or -, so without this a number written with the
    // typographic minus would lose its sign.
    result.replace(QChar(0x2212), u'-');
    return result;
}

QString joined(const QList<DictationFidelityGuard::Word>& words, qsizetype from, qsizetype to)
{
    // One or two words at a time: no list to build.
    if (to <= from)
        return QString();
    // For a single word the result still shares that word's buffer, so when the word is borrowed
    // the result must not outlive the text either. Appending a second word gives it a buffer of
    // its own.
    QString result = words[from].value;
    for (qsizetype i = from + 1; i < to; ++i) {
        result += u' ';
        result += words[i].value;
    }
    return result;
}

// The first letters of a word list: most words are told apart by theirs
// without hashing them; ASCII ones are looked up in a table.
struct FirstLetters {
    explicit FirstLetters(const QSet<QString>& set)
    {
        for (const QString& listed : set) {
            const char16_t first = listed.front().unicode();
            if (first < 0x80)
                ascii[first] = true;
            else if (!other.contains(listed.front()))
                other += listed.front();
        }
    }
    // A quick filter, not an answer: true means the set may hold the word, false means it cannot.
    bool starts(const QString& word) const
    {
        if (word.isEmpty())
            return false;
        const char16_t first = word.front().unicode();
        return first < 0x80 ? ascii[first] : other.contains(word.front());
    }

    std::array<bool, 0x80> ascii {};
    QString other;
};

qsizetype countMatches(const QRegularExpression& pattern, const QString& text)
{
    qsizetype count = 0;
    for (auto it = pattern.globalMatch(text); it.hasNext(); it.next())
        ++count;
    return count;
}

// The patterns' own scans, by hand, for text below U+0300 (see
// DictationReplyText::isBelowCombiningMarks): nearly every English dictation,
// at a fraction of the matcher's cost per match.
using Word = DictationFidelityGuard::Word;

// A borrowed word points into `text` without a copy: only for lists that
// die before the text does.
Word wordAt(const QString& text, qsizetype start, qsizetype end, bool borrowed = false)
{
    const qsizetype length = end - start;
    return { borrowed ? QString::fromRawData(text.constData() + start, length) : text.mid(start, length), start,
        length };
}

// \p{L}+(?:'\p{L}+)*
QList<Word> scanWords(const QString& text, bool borrowed = false)
{
    QList<Word> found;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        if (!text[i].isLetter()) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < n && text[i].isLetter())
            ++i;
        // An apostrophe joins only when a letter follows: "don't" is one word, while "dogs'" ends
        // before its apostrophe. The curly form needs no case here, as U+2019 is above the range
        // this scanner is used for.
        while (i + 1 < n && text[i] == u'\'' && text[i + 1].isLetter()) {
            i += 2;
            while (i < n && text[i].isLetter())
                ++i;
        }
        found.append(wordAt(text, start, i, borrowed));
    }
    return found;
}

// The pattern's € and ₽ are left out because both lie above U+0300, where the regular expression
// does the work.
bool isCurrency(QChar c) { return c == u'$' || c == QChar(0x00a3) || c == QChar(0x00a5); }

// The number pattern where no character reaches U+0300:
// [+-]?[$£¥]?\s*\p{N}+(?:[ \xa0]\p{N}{3}(?!\p{N}))*(?:[.,:/-]\p{N}+)*(?:\s*[%°$£¥])?
// Each part before the digits takes what it can and gives nothing back, so
// a match at a position is decided in one pass.
QList<Word> scanNumbers(const QString& text)
{
    QList<Word> found;
    const qsizetype n = text.size();
    const auto digits = [&](qsizetype at) {
        qsizetype end = at;
        while (end < n && text[end].isNumber())
            ++end;
        return end;
    };
    qsizetype i = 0;
    while (i < n) {
        qsizetype j = i;
        if (text[j] == u'+' || text[j] == u'-')
            ++j;
        if (j < n && isCurrency(text[j]))
            ++j;
        // Leading spaces belong to the match, as in the pattern, so a number usually starts right
        // where the previous word ends. contextWords() allows for that, and criticalTokens()
        // strips the spaces.
        while (j < n && text[j].isSpace())
            ++j;
        qsizetype end = digits(j);
        if (end == j) {
            // Moves on by one character, not to j, since a match may start inside the part just
            // tried: in "$-5" the attempt at '$' fails at the minus, and the next one finds "-5".
            ++i;
            continue;
        }
        // Takes a group after a space only if it has exactly three digits. "12 345" is one number,
        // since the digits from index 3 end at 6, which is 2 + 4; "12 3456" splits into "12" and "
        // 3456".
        while (end + 3 < n && (text[end] == u' ' || text[end] == QChar(0x00a0)) && digits(end + 1) == end + 4)
            end += 4;
        // A separator counts only with a digit behind it, so "10:30" stays whole and the full stop
        // in "at 5." is left out.
        while (end + 1 < n && QStringView(u".,:/-").contains(text[end]) && text[end + 1].isNumber())
            end = digits(end + 1);
        // Looks past the spaces without taking them: "5 %" extends the match to the sign, while "5
        // kg" still ends after the 5.
        qsizetype suffix = end;
        while (suffix < n && text[suffix].isSpace())
            ++suffix;
        if (suffix < n && (text[suffix] == u'%' || text[suffix] == QChar(0x00b0) || isCurrency(text[suffix])))
            end = suffix + 1;
        found.append(wordAt(text, i, end));
        i = end;
    }
    return found;
}

} // namespace

const QRegularExpression& DictationFidelityGuard::wordPattern()
{
    static const QRegularExpression pattern = compile("\\p{L}+(?:['’]\\p{L}+)*");
    return pattern;
}

// In "$1 250.50" the parts taken are "$", "1", " 250" and ".50", and a range such as "10:30–11:45"
// is a single number too. scanNumbers() repeats these rules for low text.
const QRegularExpression& DictationFidelityGuard::numberPattern()
{
    static const QRegularExpression pattern
        = compile("[+\\-]?[$€£₽¥]?\\s*\\p{N}+(?:[ \\x{00a0}\\x{202f}]\\p{N}{3}(?!\\p{N}))*"
                  "(?:[.,:/\\-–]\\p{N}+)*(?:\\s*[%‰°$€£₽¥])?");
    return pattern;
}

// punctuation() holds the same marks in a string of its own; the two lists have to stay equal.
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

// Expects a normalized word, as the suffix is compared with a straight apostrophe. The suffix test
// stands outside the first-letter filter because "don't" begins with a letter that no listed
// negation has.
bool DictationFidelityGuard::isNegation(const QString& word)
{
    static const FirstLetters letters(negationWords());
    return (letters.starts(word) && negationWords().contains(word)) || word.endsWith(u"n't");
}

bool DictationFidelityGuard::isNumberWord(const QString& word)
{
    static const FirstLetters letters(numberWords());
    return letters.starts(word) && numberWords().contains(word);
}

DictationFidelityGuard::Verdict DictationFidelityGuard::evaluate(
    const QString& raw, const std::optional<QString>& candidate)
{
    const QString trimmedRaw = raw.trimmed();
    const QString cleaned = DictationReplyText::chooseEnhancedText(candidate.value_or(QString()));
    // A missing or empty candidate yields the raw text without a reason, which sets it apart from
    // a candidate that was refused.
    if (cleaned.isEmpty())
        return { trimmedRaw, std::nullopt, true };
    if (!preservesCriticalContent(trimmedRaw, cleaned))
        return { trimmedRaw, QStringLiteral("critical_content_changed"), true };
    // Only growth is limited, and a candidate longer by exactly `maxExtraWords` still passes.
    if (DictationReplyText::wordCount(trimmedRaw) + maxExtraWords < DictationReplyText::wordCount(cleaned))
        return { trimmedRaw, QStringLiteral("suspicious-expansion"), true };
    return { cleaned, std::nullopt, false };
}

// The order of arguments matters: `a` is the raw text and `b` the candidate, because punctuation
// around a negation may be added but not dropped. Two blank texts count as equal, a blank one and
// a filled one do not.
bool DictationFidelityGuard::preservesCriticalContent(const QString& a, const QString& b)
{
    const QString first = normalized(a);
    const QString second = normalized(b);
    const QString firstTrimmed = first.trimmed();
    const QString secondTrimmed = second.trimmed();
    if (firstTrimmed.isEmpty() || secondTrimmed.isEmpty())
        return firstTrimmed == secondTrimmed;

    // Both texts outlive every list and token made here.
    const auto wordsOf = [](const QString& text) {
        return DictationReplyText::isBelowCombiningMarks(text) ? scanWords(text, true) : words(wordPattern(), text);
    };
    const QList<Word> firstWords = wordsOf(first);
    const QList<Word> secondWords = wordsOf(second);
    // Compared in order and with neighbouring words, so "buy five apples" against "buy 5 apples"
    // is refused: one yields a word token, the other a digits token.
    if (criticalTokens(first, firstWords) != criticalTokens(second, secondWords))
        return false;
    if (negationTokens(firstWords) != negationTokens(secondWords))
        return false;

    // Equal negation tokens mean equally many negations, so the pairs line up by index. A raw "no
    // stop" may become "no, stop", since an empty mark is not checked, but "no, stop" may not
    // become "no stop".
    const auto firstMarks = negationPunctuation(first, firstWords);
    const auto secondMarks = negationPunctuation(second, secondWords);
    for (qsizetype i = 0; i < firstMarks.size(); ++i) {
        const auto [before, after] = firstMarks[i];
        if (!before.isEmpty() && (i >= secondMarks.size() || secondMarks[i].first != before))
            return false;
        if (!after.isEmpty() && (i >= secondMarks.size() || secondMarks[i].second != after))
            return false;
    }

    // No Cyrillic character lies below U+0300.
    const qsizetype firstRuns
        = DictationReplyText::isBelowCombiningMarks(first) ? 0 : countMatches(cyrillicRunPattern(), first);
    const qsizetype secondRuns
        = DictationReplyText::isBelowCombiningMarks(second) ? 0 : countMatches(cyrillicRunPattern(), second);
    if (firstRuns == 0 && secondRuns == 0)
        return true;
    // Once either text has Cyrillic, the Latin words must match in order. "запусти deploy сейчас"
    // against "запусти деплой сейчас" compares one Latin word with none and is refused.
    QStringList firstLatin;
    for (const Word& word : words(latinWordPattern(), first))
        firstLatin << word.value;
    QStringList secondLatin;
    for (const Word& word : words(latinWordPattern(), second))
        secondLatin << word.value;
    if (firstLatin != secondLatin)
        return false;
    // Without Latin words the number of Cyrillic runs is free to change. With them it must stay
    // the same: an extra "ну" before "запусти deploy сейчас" makes three runs out of two and is
    // refused.
    return firstLatin.isEmpty() || firstRuns == secondRuns;
}

QList<DictationFidelityGuard::Word> DictationFidelityGuard::words(
    const QRegularExpression& pattern, const QString& text)
{
    QList<Word> found;
    if (!pattern.isValid())
        return found;
    if (DictationReplyText::isBelowCombiningMarks(text)) {
        // Recognized by address, which works because the accessor returns a reference to one
        // static object. A copy of the pattern would take the slower path below.
        if (&pattern == &wordPattern())
            return scanWords(text);
        if (&pattern == &numberPattern())
            return scanNumbers(text);
    }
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
        // Makes spacing irrelevant: "5 000" and "5000" give the same value, as do "5 %" and "5%".
        value.removeIf([](QChar c) { return c.isSpace(); });
        const auto [before, after] = contextWords(textWords, number.start, number.end());
        tokens.append({ QStringLiteral("digits"), value, before, after });
    }
    for (qsizetype i = 0; i < textWords.size(); ++i) {
        if (!isNumberWord(textWords[i].value))
            continue;
        // A spelled number is tied to one neighbour on each side, a digit number to two. A hyphen
        // splits words, so "twenty-five" and "twenty five" both give two tokens.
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

// Looks at the gaps between a negation and its neighbours. At the start or end of the word list
// there is no gap, so a full stop added after a closing "no" goes unnoticed.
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

// Returns up to two words before and after a span. In "pay 20 euros now" the number spans 3 to 6
// with its leading space; "pay" ends at 3 and still counts as before, and the first word starting
// at 6 or later is "euros", which gives "pay" and "euros now".
std::pair<QString, QString> DictationFidelityGuard::contextWords(
    const QList<Word>& textWords, qsizetype start, qsizetype end)
{
    // Words are in text order and do not overlap: both ends rise with the index.
    const auto byEnd
        = std::partition_point(textWords.begin(), textWords.end(), [start](const Word& w) { return w.end() <= start; });
    const auto byStart
        = std::partition_point(textWords.begin(), textWords.end(), [end](const Word& w) { return w.start < end; });
    const qsizetype lastBefore = byEnd - textWords.begin(); // one past the last word ending at or before `start`
    const qsizetype firstAfter = byStart - textWords.begin();
    return { joined(textWords, std::max<qsizetype>(0, lastBefore - 2), lastBefore),
        joined(textWords, firstAfter, std::min(textWords.size(), firstAfter + 2)) };
}

// Joins the marks of a gap in order and drops everything else, so the gap in "wait... no" gives
// "...". An empty or out-of-range span gives an empty string.
QString DictationFidelityGuard::punctuation(const QString& text, qsizetype start, qsizetype end)
{
    if (start < 0 || end <= start || end > text.size())
        return QString();
    // The pattern is one class of single UTF-16 units: matched here by hand.
    static const QString marksOfPattern = QString::fromUtf8(",;:!?.—–");
    QString marks;
    for (qsizetype i = start; i < end; ++i) {
        if (marksOfPattern.contains(text[i]))
            marks += text[i];
    }
    return marks;
}

} // namespace corvane
