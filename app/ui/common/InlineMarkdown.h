#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace corvane::InlineMarkdown {

// Inline Markdown (emphasis, strong, code, strikethrough, links, autolinks,
// backslash escapes) as a rich-text fragment for Qt's HTML subset. Block
// syntax (headings, list markers, quotes, fences) stays literal text, and
// every space and line break is kept. All text is HTML-escaped, so markup in
// the source is shown, never run. None when the text cannot be parsed (a NUL
// or an unpaired surrogate).
std::optional<QString> toHtml(const QString& markdown);

// The same text as a fragment with no styling at all, whitespace kept.
QString plainHtml(const QString& text);

// `toHtml`, or the raw text unchanged when it cannot be parsed.
QString render(const QString& markdown);

// Links the views open: http, https and mailto only.
bool isOpenableLink(const QUrl& url);

} // namespace corvane::InlineMarkdown
