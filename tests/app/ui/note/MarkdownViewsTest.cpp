/*
 * Checks the path from Markdown text to what the user sees: inline rendering, the per-id cache,
 * the transcript view built on that cache, and the line-based Markdown view. Inline results are
 * compared by loading the HTML into a text document and flattening it to styled runs, so the tests
 * do not depend on the exact tags. The cache tests count calls to an injected renderer to tell a
 * hit from a parse.
 */
#include "app/ui/common/InlineMarkdown.h"
#include "app/ui/note/MarkdownTextView.h"
#include "app/ui/note/NativeTranscriptView.h"
#include "app/ui/note/TranscriptMarkdownCache.h"

#include "tests/support/RunTask.h"

#include <QFrame>
#include <QLabel>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>

#include <gtest/gtest.h>

namespace corvane {
namespace {

// How one run of rendered text is styled.
struct Run {
    QString text;
    QString style; // "b", "i", "s", "code", "a:<href>" joined by "+", or ""
};

// Walks the document's blocks and fragments and reads the style back from the character format.
// Style names are added in a fixed order, so bold italic is "b+i" whichever tag was outermost.
QList<Run> runsOf(const QString& html)
{
    QTextDocument doc;
    doc.setHtml(html);
    QList<Run> runs;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        // A block boundary becomes a plain newline run, except before the first block, so
        // paragraphs and soft breaks read the same in the result.
        if (block != doc.begin())
            runs.append({ QStringLiteral("\n"), {} });
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            QStringList style;
            if (format.fontWeight() >= QFont::Bold)
                style << QStringLiteral("b");
            if (format.fontItalic())
                style << QStringLiteral("i");
            if (format.fontStrikeOut())
                style << QStringLiteral("s");
            // Code may be marked by the fixed-pitch flag or just by a monospace family name, so
            // either one counts.
            if (format.fontFixedPitch() || format.fontFamilies().toStringList().contains(QStringLiteral("monospace")))
                style << QStringLiteral("code");
            if (format.isAnchor())
                style << QStringLiteral("a:") + format.anchorHref();
            QString text = fragment.text();
            // Qt stores a break inside a block as U+2028, and runs of spaces may arrive as
            // no-break spaces. Mapping both back lets the expected strings use ordinary
            // characters.
            text.replace(QChar::LineSeparator, u'\n');
            text.replace(QChar::Nbsp, u' ');
            const QString joined = style.join(u'+');
            // Neighbouring fragments with equal style are merged, because how Qt splits fragments
            // should not affect the comparison.
            if (!runs.isEmpty() && runs.back().style == joined)
                runs.back().text += text;
            else
                runs.append({ text, joined });
        }
    }
    return runs;
}

QString describe(const QList<Run>& runs)
{
    QStringList parts;
    // Passing both values to one arg() call fills the places in a single pass, so a "%1" inside a
    // link or text is not substituted again.
    for (const Run& run : runs)
        parts << (run.style.isEmpty() ? run.text : QStringLiteral("[%1|%2]").arg(run.style, run.text));
    return parts.join(QString());
}

} // namespace

TEST(InlineMarkdown, RendersInlineSyntaxOnlyAndKeepsWhitespace)
{
    struct Case {
        const char* markdown;
        const char* shown; // styled runs as [style|text]
    };
    // Block markers, HTML tags, a single tilde and unclosed emphasis stay as typed. Underscores
    // inside a word are literal, but asterisks are not: "2*3*4" gives an italic 3.
    const Case cases[] = {
        { "# x", "# x" },
        { "- y", "- y" },
        { "> quote\n1. one", "> quote\n1. one" },
        { "**b**", "[b|b]" },
        { "*i* and _j_", "[i|i] and [i|j]" },
        { "***both***", "[b+i|both]" },
        { "a  b   c", "a  b   c" },
        { "line one\nline two\n\nthree", "line one\nline two\n\nthree" },
        { "`a *b*` c", "[code|a *b*] c" },
        { "~~gone~~ ~5 minutes", "[s|gone] ~5 minutes" },
        { "see [the site](https://example.com/a?b=1&c=2) now", "see [a:https://example.com/a?b=1&c=2|the site] now" },
        { "<https://x.org> <me@x.org>", "[a:https://x.org|https://x.org] [a:mailto:me@x.org|me@x.org]" },
        { "**unclosed and *half", "**unclosed and *half" },
        { "[no link] (here)", "[no link] (here)" },
        { "snake_case_name and 2*3*4", "snake_case_name and 2[i|3]4" },
        { "\\*literal\\*", "*literal*" },
        { "<b>not html</b> & more", "<b>not html</b> & more" },
    };
    for (const Case& c : cases) {
        const QString markdown = QString::fromUtf8(c.markdown);
        const auto html = InlineMarkdown::toHtml(markdown);
        // Stops the test here on failure, since the next line dereferences the optional.
        ASSERT_TRUE(html.has_value()) << c.markdown;
        EXPECT_EQ(describe(runsOf(*html)), QString::fromUtf8(c.shown)) << c.markdown << "\n" << html->toStdString();
    }
}

TEST(InlineMarkdown, UnparsableTextComesBackRawAndOnlyWebAndMailLinksOpen)
{
    // 0xD800 is a high surrogate with no low surrogate after it, so the string is not valid UTF-16
    // and has no proper UTF-8 form.
    const QString broken = QStringLiteral("**a**") + QChar(0xD800) + QStringLiteral(" <i>");
    EXPECT_FALSE(InlineMarkdown::toHtml(broken).has_value());
    EXPECT_FALSE(InlineMarkdown::toHtml(QString(QChar(u'\0'))).has_value());
    // The explicit length of 12 is needed because the text holds a NUL at index 6; without it the
    // string would end there. The checks cover both ends and leave open how the NUL itself is
    // shown.
    const QString shown = describe(runsOf(InlineMarkdown::render(QString::fromUtf16(u"**a** \0 <i>x", 12))));
    EXPECT_TRUE(shown.startsWith(QStringLiteral("**a** "))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("<i>x"))) << shown.toStdString();

    for (const char* url : { "https://a.b", "http://a.b", "mailto:x@y.z", "HTTPS://a.b" })
        EXPECT_TRUE(InlineMarkdown::isOpenableLink(QUrl(QString::fromUtf8(url)))) << url;
    // The empty string gives a URL with no scheme, which must be refused just like an unlisted
    // scheme.
    for (const char* url : { "javascript:alert(1)", "file:///etc/passwd", "corvane://note/x", "", "ftp://a.b" })
        EXPECT_FALSE(InlineMarkdown::isOpenableLink(QUrl(QString::fromUtf8(url)))) << url;
}

TEST(TranscriptMarkdownCache, HitsParseOnceStaleKeepsItsPlaceAndEvictionIsFirstInFirstOut)
{
    int renders = 0;
    TranscriptMarkdownCache cache([&](const QString& markdown) {
        ++renders;
        return QStringLiteral("<%1>").arg(markdown);
    });
    const QUuid first = QUuid::createUuid();
    EXPECT_EQ(cache.attributedString({ first, QStringLiteral("a") }), QStringLiteral("<a>"));
    EXPECT_EQ(cache.attributedString({ first, QStringLiteral("a") }), QStringLiteral("<a>"));
    EXPECT_EQ(renders, 1);

    QList<QUuid> ids { first };
    // Adds 127 ids to the one already cached, which fills the cache to exactly 128 without
    // evicting anything.
    for (int i = 1; i < 128; ++i) {
        ids.append(QUuid::createUuid());
        cache.attributedString({ ids.back(), QString::number(i) });
    }
    EXPECT_EQ(cache.size(), 128);
    EXPECT_EQ(renders, 128);

    // A stale entry is rendered again but keeps its place in the order.
    EXPECT_EQ(cache.attributedString({ ids[1], QStringLiteral("changed") }), QStringLiteral("<changed>"));
    EXPECT_EQ(renders, 129);
    EXPECT_EQ(cache.insertionOrder()[1], ids[1]);

    // A hit on the oldest does not save it from the 129th id.
    cache.attributedString({ first, QStringLiteral("a") });
    // The unchanged count proves this was a hit. The entry is still evicted below, so reading does
    // not refresh an entry's age as it would in a least-recently-used cache.
    EXPECT_EQ(renders, 129);
    const QUuid newest = QUuid::createUuid();
    cache.attributedString({ newest, QStringLiteral("new") });
    EXPECT_EQ(cache.size(), 128);
    EXPECT_FALSE(cache.contains(first));
    EXPECT_EQ(cache.insertionOrder().front(), ids[1]);
    EXPECT_EQ(cache.insertionOrder().back(), newest);
    // The order list must lose the evicted id together with its entry, or the two would drift
    // apart.
    EXPECT_EQ(cache.insertionOrder().size(), 128u);

    // The stale one is next out, however young its text.
    cache.attributedString({ QUuid::createUuid(), QStringLiteral("another") });
    EXPECT_FALSE(cache.contains(ids[1]));
    EXPECT_TRUE(cache.contains(ids[2]));
}

TEST(NativeTranscriptView, BlocksWithDividersBetweenThemSelectableTextAndSafeLinks)
{
    int renders = 0;
    TranscriptMarkdownCache cache([&](const QString& markdown) {
        // Counts the calls but passes on to the real renderer, so the view shows true output.
        ++renders;
        return TranscriptMarkdownCache::renderMarkdown(markdown);
    });
    // The cache is declared before the view and is therefore destroyed after it.
    NativeTranscriptView view(nullptr, cache);
    QList<QUrl> opened;
    // Recording the URLs here lets the test see which links get through without opening any.
    view.setLinkOpener([&](const QUrl& url) { opened.append(url); });
    view.resize(500, 600);
    view.show();
    view.setItems({});
    EXPECT_TRUE(view.document()->toPlainText().isEmpty());
    EXPECT_EQ(view.dividerCount(), 0);

    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    view.setItems({ { a, QStringLiteral("# Title\n**bold**  and [link](https://example.com)") } });
    EXPECT_EQ(view.dividerCount(), 0);
    // The heading mark stays because transcripts get inline syntax only. Both spaces survive, and
    // the link shows its label, not its address.
    EXPECT_EQ(view.document()->toPlainText(), QStringLiteral("# Title\nbold  and link"));
    EXPECT_EQ(view.font().pixelSize(), 15);
    EXPECT_TRUE(view.textInteractionFlags() & Qt::TextSelectableByMouse);

    view.setItems({ { b, QStringLiteral("before") },
        { a, QStringLiteral("# Title\n**bold**  and [link](https://example.com)") } });
    EXPECT_EQ(view.dividerCount(), 1);
    // One parse for each distinct item: the first item moved to second place, yet its id and text
    // still match the cached entry.
    EXPECT_EQ(renders, 2);
    // Unchanged items rebuild nothing and parse nothing.
    view.setItems(view.items());
    EXPECT_EQ(renders, 2);

    // Links open only for web and mail addresses.
    Q_EMIT view.anchorClicked(QUrl(QStringLiteral("javascript:alert(1)")));
    Q_EMIT view.anchorClicked(QUrl(QStringLiteral("file:///etc/passwd")));
    Q_EMIT view.anchorClicked(QUrl(QStringLiteral("https://example.com")));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://example.com")));
}

TEST(MarkdownTextView, ClassifiesLines)
{
    using Kind = MarkdownTextView::ParsedLine::Kind;
    struct Case {
        const char* line;
        Kind kind;
        const char* text;
        // Rows without a number leave this at 0, which also checks that the parser sets none for
        // other kinds.
        qint64 number = 0;
    };
    // A marker needs a space after it, and just that one space is dropped: "##  two" keeps " two".
    // Outer spaces and tabs are trimmed but a carriage return is kept. The twenty-digit number
    // does not fit in qint64, so its line falls back to a paragraph with its text intact.
    const Case cases[] = {
        { "#### x", Kind::paragraph, "#### x" },
        { "###", Kind::paragraph, "###" },
        { "###x", Kind::paragraph, "###x" },
        { "### three", Kind::heading3, "three" },
        { "##  two", Kind::heading2, " two" },
        { "  # one  ", Kind::heading1, "one" },
        { "- [ ] x", Kind::bullet, "[ ] x" },
        { "\t* star", Kind::bullet, "star" },
        { "\u2022 dot", Kind::bullet, "dot" },
        { "-", Kind::paragraph, "-" },
        { "---", Kind::paragraph, "---" },
        { "**strong**", Kind::paragraph, "**strong**" },
        { "> quoted", Kind::paragraph, "> quoted" },
        { "1.5 kg", Kind::paragraph, "1.5 kg" },
        { "3.", Kind::paragraph, "3." },
        { ". x", Kind::paragraph, ". x" },
        { "-3. x", Kind::numbered, "x", -3 },
        { "+4. x", Kind::numbered, "x", 4 },
        { "2.  x", Kind::numbered, " x", 2 },
        { "12. twelve", Kind::numbered, "twelve", 12 },
        { "99999999999999999999. big", Kind::paragraph, "99999999999999999999. big" },
        { "", Kind::blank, "" },
        { " \t ", Kind::blank, "" },
        { "text\r", Kind::paragraph, "text\r" },
    };
    for (const Case& c : cases) {
        const auto lines = MarkdownTextView::parseLines(QString::fromUtf8(c.line));
        // Even an empty string must give one line, and the checks below index it.
        ASSERT_EQ(lines.size(), 1) << c.line;
        EXPECT_EQ(lines[0].kind, c.kind) << c.line;
        EXPECT_EQ(lines[0].text, QString::fromUtf8(c.text)) << c.line;
        EXPECT_EQ(lines[0].number, c.number) << c.line;
    }

    // Only line feeds split; a trailing one gives a final blank line.
    const auto lines = MarkdownTextView::parseLines(QStringLiteral("a\n\nb\n"));
    // "a\n\nb\n" splits into "a", blank, "b" and blank, which makes four.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[1].kind, Kind::blank);
    EXPECT_EQ(lines[3].kind, Kind::blank);
}

TEST(MarkdownTextView, LaysOutOneRowPerLineWithStyledText)
{
    MarkdownTextView view(QStringLiteral("# Plan\n- **ship** it\n\n2. test\nplain"), 13);
    view.resize(400, 300);
    view.show();
    // The indexes below rely on the labels being found in line order. The blank line adds no
    // label, so "2." follows directly after the bullet text.
    const QList<QLabel*> labels = view.findChildren<QLabel*>();
    QStringList texts;
    for (QLabel* label : labels)
        texts << label->text();
    // Heading, bullet glyph and text, number and text, paragraph.
    ASSERT_EQ(labels.size(), 6) << texts.join(u'|').toStdString();
    // The heading is larger than the base size of 13 passed to the constructor, while the plain
    // paragraph uses that size unchanged.
    EXPECT_EQ(labels[0]->font().pixelSize(), 18);
    EXPECT_TRUE(labels[0]->font().bold());
    EXPECT_EQ(labels[1]->text(), QStringLiteral("\u2022"));
    EXPECT_TRUE(labels[2]->text().contains(QStringLiteral("<b>ship</b>")));
    EXPECT_EQ(labels[3]->text(), QStringLiteral("2."));
    EXPECT_EQ(labels[5]->font().pixelSize(), 13);

    view.setMarkdown(QString());
    // No event loop runs in between, so old labels that were still children awaiting a deferred
    // delete would be found here.
    EXPECT_TRUE(view.findChildren<QLabel*>().isEmpty());
}

} // namespace corvane
