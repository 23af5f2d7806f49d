/*
 * Builds the hints for the recognizer in one pass inside the constructor: a checked language code,
 * a bounded vocabulary prompt and the counts to log about both. Terms are filtered in the order
 * given, so earlier ones get first claim on the limited space. Nothing here fails; unusable input
 * is left out, and language or prompt stays empty.
 */
#include "app/dictation/DictationRecognitionHints.h"

#include "core/net/LineReader.h"
#include "core/util/Graphemes.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace corvane {

namespace {

std::optional<QString> languageFrom(const std::optional<QString>& setting)
{
    if (!setting)
        return std::nullopt;
    const QString value = setting->toLower().trimmed();
    // Only bare codes pass: " EN " becomes "en", while "en-US" yields no language and so means
    // detection.
    static const QRegularExpression code(QStringLiteral("^[a-z]{2,3}$"));
    if (value == QLatin1String("auto") || !code.match(value).hasMatch())
        return std::nullopt;
    return value;
}

bool hasLineBreak(const QString& term) { return std::any_of(term.begin(), term.end(), isLineEnd); }

} // namespace

QMap<QString, QString> DictationRecognitionHints::Telemetry::fields() const
{
    return { { QStringLiteral("recognition_hints_version"), QStringLiteral("1") },
        { QStringLiteral("recognition_hints_stage"), QStringLiteral("prepared") },
        { QStringLiteral("language_mode"), toRaw(languageMode) },
        { QStringLiteral("hint_count"), QString::number(hintCount) },
        { QStringLiteral("prompt_bytes"), QString::number(promptBytes) } };
}

DictationRecognitionHints::DictationRecognitionHints(
    const std::optional<QString>& languageSetting, const QStringList& terms)
    : language(languageFrom(languageSetting))
{
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression allowed(
        QStringLiteral("^[\\p{L}\\p{N} ._'’/+&-]+$"), QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression letter(QStringLiteral("\\p{L}"), QRegularExpression::UseUnicodePropertiesOption);

    QStringList accepted;
    QSet<QString> seen;
    qsizetype promptLength = 0; // UTF-8 bytes of the accepted terms joined
    for (const QString& term : terms) {
        if (accepted.size() >= maxTerms)
            break;
        // Line breaks are checked on the raw term, because the split below would turn them into
        // plain spaces. The character limit also counts the raw term, padding included.
        if (hasLineBreak(term) || graphemeCount(term) > maxTermCharacters)
            continue;
        const QString collapsed = term.split(whiteSpace, Qt::SkipEmptyParts).join(u' ');
        // After collapsing, single spaces separate the words, so three spaces mean four words, the
        // most allowed.
        if (collapsed.isEmpty() || collapsed.count(u' ') + 1 > maxTermWords)
            continue;
        // A term needs at least one letter, so "2024" is dropped. Commas are not allowed, which
        // keeps the ", " separator unambiguous.
        if (!letter.match(collapsed).hasMatch() || !allowed.match(collapsed).hasMatch())
            continue;
        // Duplicates are found regardless of case, and the first spelling is kept.
        const QString folded = collapsed.toLower();
        if (seen.contains(folded))
            continue;
        // Two bytes are for the ", " separator. "Qt" gives 2, and adding "Zoë" gives 2 + 2 + 4 =
        // 8, as ë takes two bytes in UTF-8.
        const qsizetype length = promptLength + (accepted.isEmpty() ? 0 : 2) + collapsed.toUtf8().size();
        // Skips this term but goes on, since a shorter one later may still fit.
        if (length > maxPromptBytes)
            continue;
        accepted << collapsed;
        seen.insert(folded);
        promptLength = length;
    }

    if (!accepted.isEmpty())
        prompt = accepted.join(QStringLiteral(", "));
    telemetry.languageMode = language ? Telemetry::LanguageMode::explicitLanguage : Telemetry::LanguageMode::autoDetect;
    telemetry.hintCount = int(accepted.size());
    telemetry.promptBytes = int(promptLength);
}

} // namespace corvane
