/*
 * Gets usable text out of a model's reply, which may be plain, fenced or wrapped in a JSON object,
 * and counts words. chooseEnhancedText tries the primary reply and then the fallback, passing each
 * through extractEnhancedText, which relies on cleanModelReply to remove a fence.
 */
#include "app/dictation/DictationReplyText.h"

#include "core/util/TextStripping.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

namespace corvane {

QString DictationReplyText::cleanModelReply(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (!trimmed.startsWith(QStringLiteral("```")))
        return trimmed;
    return strippingMarkdown(trimmed).trimmed();
}

// No value means the text is not a recognized wrapper and the caller should use it as it is. An
// empty string means it is one but holds no text.
std::optional<QString> DictationReplyText::extractEnhancedText(const QString& text)
{
    const QString cleaned = cleanModelReply(text);
    if (!cleaned.startsWith(u'{') || !cleaned.endsWith(u'}'))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(cleaned.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    // One of these keys must be present, so {"text":"hi"} alone is not unwrapped, while
    // {"noteTitle":"A","text":"hi"} gives "hi".
    if (!object.contains(QStringLiteral("enhancedText")) && !object.contains(QStringLiteral("noteTitle")))
        return std::nullopt;
    // Order of preference. A blank or non-string value falls through, so a blank enhancedText
    // still lets rawText be used.
    for (const char* key : { "enhancedText", "text", "rawText" }) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isString())
            continue;
        const QString trimmed = value.toString().trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return QString();
}

QString DictationReplyText::chooseEnhancedText(
    const std::optional<QString>& primary, const std::optional<QString>& fallback)
{
    if (primary) {
        QString candidate = primary->trimmed();
        if (!candidate.isEmpty()) {
            if (const auto extracted = extractEnhancedText(candidate))
                candidate = extracted->trimmed();
        }
        // A primary wrapper without text ends up empty here and gives way to the fallback.
        if (!candidate.isEmpty())
            return candidate;
    }
    if (fallback) {
        const QString candidate = fallback->trimmed();
        if (!candidate.isEmpty()) {
            if (const auto extracted = extractEnhancedText(candidate))
                return extracted->trimmed();
            return candidate;
        }
    }
    return QString();
}

bool DictationReplyText::isBelowCombiningMarks(QStringView text)
{
    // Combining marks start at U+0300. Below it, each UTF-16 unit is a whole character; empty text
    // passes too.
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x300; });
}

int DictationReplyText::wordCount(const QString& text)
{
    // Fast path without regular expressions. It needs text free of combining marks, which the slow
    // path treats as part of a word, and of "[", which may open a citation.
    if (isBelowCombiningMarks(text) && !text.contains(u'[')) {
        int count = 0;
        bool inWord = false;
        for (const QChar c : text) {
            const bool part = c.isLetterOrNumber();
            // Adds one only where a run of letters or digits begins, so "don't stop" counts 3.
            count += part && !inWord;
            inWord = part;
        }
        return count;
    }
    static const QRegularExpression citation(QStringLiteral("\\[\\d+(?:\\.\\d+)?\\]"));
    static const QRegularExpression separator(QStringLiteral("[^\\p{L}\\p{M}\\p{N}]+"));
    QString stripped = text;
    // Citations go first, or their digits would count as words: "See [12] now" is 2, not 3. The
    // space keeps the words on either side apart.
    stripped.replace(citation, QStringLiteral(" "));
    return int(stripped.split(separator, Qt::SkipEmptyParts).size());
}

} // namespace corvane
