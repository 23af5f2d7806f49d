#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace corvane {

// A stretch of text with one set of character traits.
struct RichTextRun {
    QString text;
    bool bold = false;
    bool italic = false;
    bool strike = false;
    friend bool operator==(const RichTextRun&, const RichTextRun&) = default;
};

// Qt reads no RTF, so stored RTF bodies go through this small reader: groups,
// bold, italic and strike-through (and their 0 forms), \plain, \'hh in
// Windows-1252, \uN with its fallback characters, \par and \line, \tab.
// Font, colour and other tables and \* destinations are skipped. Adjacent
// runs with the same traits are merged. None when the data is no RTF.
std::optional<std::vector<RichTextRun>> readRichText(const QByteArray& rtf);

// Each run's text wrapped in Markdown marks for its traits: "***" for bold
// italic, "**", "*", then "~~" around that for strike-through.
QString markdownFromRichText(const std::vector<RichTextRun>& runs);

// An answer wrapped in a code fence loses the fence; anything else comes
// back trimmed.
QString stripCodeFence(const QString& text);

} // namespace corvane
