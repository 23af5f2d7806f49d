#pragma once

#include <QHash>
#include <QString>
#include <QUuid>

#include <deque>
#include <functional>

namespace corvane {

// One block of transcript text: identity and Markdown.
struct NativeTranscriptItem {
    QUuid id;
    QString markdown;

    bool operator==(const NativeTranscriptItem&) const = default;
};

// Rendered transcript blocks by item id, so scrolling and repeated updates
// do not parse the same Markdown again. Bounded, first in first out: an
// entry leaves in the order it was first inserted, however recently it was
// hit, and a stale entry re-rendered under the same id keeps its place.
// Main thread only.
class TranscriptMarkdownCache {
public:
    using Renderer = std::function<QString(const QString& markdown)>;

    struct Entry {
        QString markdown;
        QString attributedString; // rich text for Qt's HTML subset
    };

    static constexpr qsizetype capacity = 128;

    // The one cache of the transcript views, made on first use.
    static TranscriptMarkdownCache& shared();

    explicit TranscriptMarkdownCache(Renderer renderer = &TranscriptMarkdownCache::renderMarkdown);

    // The rendered text of `item`; renders and stores it unless the stored
    // entry was made from the same Markdown.
    QString attributedString(const NativeTranscriptItem& item);

    // Inline Markdown as rich text; text that cannot be parsed comes back as
    // itself, unstyled. Never fails.
    static QString renderMarkdown(const QString& markdown);

    qsizetype size() const { return m_entries.size(); }
    bool contains(const QUuid& id) const { return m_entries.contains(id); }
    const std::deque<QUuid>& insertionOrder() const { return m_insertionOrder; }

private:
    void evictOverflow();

    Renderer m_renderer;
    QHash<QUuid, Entry> m_entries;
    std::deque<QUuid> m_insertionOrder;
};

} // namespace corvane
