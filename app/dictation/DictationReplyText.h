#pragma once

#include <QString>

#include <optional>

namespace corvane {

// What a language model's reply to an enhancement holds once its wrapping is
// gone: a Markdown code fence, or a JSON object whose fields carry the text.
// Also the word count by which raw and enhanced texts are compared. Pure
// functions.
class DictationReplyText {
public:
    DictationReplyText() = delete;

    // Trimmed; a reply that opens with a code fence loses its Markdown.
    static QString cleanModelReply(const QString& text);
    // The text of a JSON reply with "enhancedText" or "noteTitle": the first
    // non-blank of "enhancedText", "text", "rawText", trimmed, else empty.
    // Nothing when the reply is not such an object.
    static std::optional<QString> extractEnhancedText(const QString& text);
    // The primary (unwrapped) when it has text, else the fallback (unwrapped),
    // else empty.
    static QString chooseEnhancedText(
        const std::optional<QString>& primary, const std::optional<QString>& fallback = std::nullopt);
    // Runs of letters, marks and digits, with bracketed citation numbers
    // ("[3]", "[2.1]") not counted.
    static int wordCount(const QString& text);
    // Every character is below U+0300 (Latin-1, Latin Extended, IPA): no
    // combining mark, no Cyrillic, and letters, digits and spaces as QChar
    // tells them, so the dictation's scans can skip the pattern matcher.
    static bool isBelowCombiningMarks(QStringView text);
};

} // namespace corvane
