#pragma once

#include <QString>

namespace corvane {

// Markdown to plain text: fenced and inline code, bold, italic at word edges,
// strikethrough and links keep their text; heading, bullet and number marks at
// line starts go. Everything else (underscores, tables, quotes, spacing) stays,
// and nothing is trimmed.
QString strippingMarkdown(const QString& text);

// HTML to plain text: tags (also escaped ones) become one blank each, the
// common entities are decoded ("&amp;" first), then strippingMarkdown.
QString strippingHTML(const QString& text);

} // namespace corvane
