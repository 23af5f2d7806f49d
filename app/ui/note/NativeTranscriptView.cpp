/*
 * Joins the blocks into one HTML string, with each block's markup taken from the cache, and
 * replaces the whole document with it. setItems() starts this when the list differs from the one
 * held.
 */
#include "app/ui/note/NativeTranscriptView.h"

#include "app/ui/common/InlineMarkdown.h"
#include "platform/desktop/BrowserOpener.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

namespace corvane {

NativeTranscriptView::NativeTranscriptView(QWidget* parent, TranscriptMarkdownCache& cache)
    : QTextBrowser(parent)
    , m_cache(cache)
{
    setFrameShape(QFrame::NoFrame);
    // With both off, a click only emits anchorClicked, and the browser does not leave the
    // transcript for the link's page.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFont(transcriptFont());
    document()->setDefaultFont(transcriptFont());
    document()->setDocumentMargin(0);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; }"));
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        if (!InlineMarkdown::isOpenableLink(url))
            return;
        if (m_opener)
            m_opener(url);
        else
            BrowserOpener::system().openUrl(url);
    });
}

void NativeTranscriptView::setItems(const QList<NativeTranscriptItem>& items)
{
    if (items == m_items)
        return;
    m_items = items;
    rebuild();
}

void NativeTranscriptView::rebuild()
{
    // setHtml() puts the view back at the top, so the position is read before and restored after;
    // the scroll bar clamps it if the text got shorter.
    const int scroll = verticalScrollBar()->value();
    QString html;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (i > 0)
            html += QStringLiteral("<hr style=\"margin: 0\"/>");
        // The first block gets 8 px above and below, later ones 16 / 2 + 8 = 16 px.
        html += QStringLiteral("<div style=\"margin-top: %1px; margin-bottom: %1px;\">")
                    .arg(i > 0 ? rowSpacing / 2 + textPadding : textPadding)
            + spacedParagraph(m_cache.attributedString(m_items[i]), transcriptLineSpacing) + QStringLiteral("</div>");
    }
    setHtml(html);
    verticalScrollBar()->setValue(scroll);
}

int NativeTranscriptView::dividerCount() const
{
    int count = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth))
            ++count;
    }
    return count;
}

} // namespace corvane
