#pragma once

#include "app/ui/note/TranscriptText.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>
#include <utility>

class QVBoxLayout;

namespace corvane {

// A short Markdown text as read-only formatted lines: headings of levels 1
// to 3, bullet and numbered items and blank lines, inline Markdown inside
// each line; every other line is a plain paragraph. Lines are split and
// classified afresh on every change; nothing is cached.
class MarkdownTextView : public QWidget {
    Q_OBJECT
public:
    struct ParsedLine {
        enum class Kind { blank, heading1, heading2, heading3, bullet, numbered, paragraph };
        Kind kind = Kind::paragraph;
        QString text; // what the line shows after its marker
        qint64 number = 0; // numbered items

        bool operator==(const ParsedLine&) const = default;
    };

    static constexpr int lineSpacing = 4;
    static constexpr int blankHeight = 6;

    MarkdownTextView(QString markdown, qreal fontSize, QWidget* parent = nullptr);

    const QString& markdown() const { return m_markdown; }
    qreal fontSize() const { return m_fontSize; }
    void setMarkdown(const QString& markdown);
    void setLinkOpener(LinkOpener opener);

    // Split at each line feed only; each line trimmed of spaces and tabs (not
    // of line breaks) and classified by the first rule that matches.
    static QList<ParsedLine> parseLines(const QString& markdown);
    // "12. text" as its number and text; none for anything else.
    static std::optional<std::pair<qint64, QString>> numberedItem(const QString& trimmedLine);
    // The line's inline Markdown as rich text; unparsable text stays as it is.
    static QString inlineText(const QString& text);

private:
    void rebuild();

    QString m_markdown;
    qreal m_fontSize;
    LinkOpener m_opener;
    QVBoxLayout* m_column = nullptr;
};

} // namespace corvane
