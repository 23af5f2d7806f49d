/*
 * Looks an item up by id, compares its Markdown with the stored source, and calls the renderer on
 * a miss or a changed text. The hash and the insertion queue hold the same ids, and eviction after
 * each store keeps both within the capacity.
 */
#include "app/ui/note/TranscriptMarkdownCache.h"

#include "app/ui/common/InlineMarkdown.h"

namespace corvane {

TranscriptMarkdownCache& TranscriptMarkdownCache::shared()
{
    static TranscriptMarkdownCache cache;
    return cache;
}

TranscriptMarkdownCache::TranscriptMarkdownCache(Renderer renderer)
    : m_renderer(std::move(renderer))
{
}

QString TranscriptMarkdownCache::renderMarkdown(const QString& markdown) { return InlineMarkdown::render(markdown); }

QString TranscriptMarkdownCache::attributedString(const NativeTranscriptItem& item)
{
    auto found = m_entries.find(item.id);
    if (found != m_entries.end() && found->markdown == item.markdown)
        return found->attributedString;
    QString rendered = m_renderer(item.markdown);
    if (found == m_entries.end()) {
        // Queued for a new id alone; a second queue entry for the same id would evict it early.
        m_insertionOrder.push_back(item.id);
        found = m_entries.insert(item.id, Entry { item.markdown, std::move(rendered) });
    } else {
        *found = Entry { item.markdown, std::move(rendered) };
    }
    evictOverflow();
    // Eviction drops one oldest key per new one, never the newest, and a
    // stale replacement adds none: the stored entry is still there.
    return m_entries.find(item.id)->attributedString;
}

void TranscriptMarkdownCache::evictOverflow()
{
    // Storing a 129th id removes the one at the front.
    while (m_entries.size() > capacity && !m_insertionOrder.empty()) {
        m_entries.remove(m_insertionOrder.front());
        m_insertionOrder.pop_front();
    }
}

} // namespace corvane
