#pragma once

#include <QFont>
#include <QLabel>
#include <QString>
#include <QUrl>

#include <functional>

namespace corvane {

// Where an activated link goes; the desktop's handler unless replaced.
using LinkOpener = std::function<void(const QUrl&)>;

// The transcript text font: the system font at 15 points, made once.
const QFont& transcriptFont();
// Points added between the lines of transcript text.
constexpr qreal transcriptLineSpacing = 3;

// A rich-text fragment as one paragraph with `lineSpacing` points between
// its lines.
QString spacedParagraph(const QString& fragment, qreal lineSpacing);

// A read-only label for rendered Markdown: rich text, wrapped, selectable,
// with links opened only for http, https and mailto. `opener` replaces the
// desktop's handler (tests).
QLabel* makeRichTextLabel(QWidget* parent, LinkOpener opener = {});

} // namespace corvane
