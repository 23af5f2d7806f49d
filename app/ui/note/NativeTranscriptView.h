#pragma once

#include "app/ui/note/TranscriptMarkdownCache.h"
#include "app/ui/note/TranscriptText.h"

#include <QList>
#include <QTextBrowser>

namespace corvane {

// Transcript blocks as one scrolling, selectable rich-text document: each
// block rendered from its Markdown (through the cache), a divider above every
// block but the first. Qt's document layout lays out long transcripts in one
// pass without a widget per block, and selection runs across blocks. Links
// open only for http, https and mailto.
class NativeTranscriptView : public QTextBrowser {
    Q_OBJECT
public:
    static constexpr int rowSpacing = 16;
    static constexpr int textPadding = 8;

    explicit NativeTranscriptView(
        QWidget* parent = nullptr, TranscriptMarkdownCache& cache = TranscriptMarkdownCache::shared());

    // Same items as before: nothing is rebuilt.
    void setItems(const QList<NativeTranscriptItem>& items);
    const QList<NativeTranscriptItem>& items() const { return m_items; }
    void setLinkOpener(LinkOpener opener) { m_opener = std::move(opener); }

    int dividerCount() const;

private:
    void rebuild();

    TranscriptMarkdownCache& m_cache;
    LinkOpener m_opener;
    QList<NativeTranscriptItem> m_items;
};

} // namespace corvane
