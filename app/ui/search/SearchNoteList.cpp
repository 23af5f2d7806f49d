#include "app/ui/search/SearchNoteList.h"

#include "core/model/Note.h"
#include "platform/persistence/LiveQuery.h"

#include <limits>

namespace corvane {

SearchNoteList::SearchNoteList(StoreChangeWatcher& watcher, QObject* parent)
    : QObject(parent)
    , m_watcher(watcher)
{
    connect(&m_watcher, &StoreChangeWatcher::changed, this, &SearchNoteList::storeChanged);
}

SearchNoteList::~SearchNoteList() = default;

void SearchNoteList::open()
{
    if (m_open++ == 0 && m_stale)
        refetch();
}

void SearchNoteList::close()
{
    if (m_open > 0)
        --m_open;
}

void SearchNoteList::storeChanged()
{
    // Only rows that come or go, a deletion stamp or a change time move the
    // list; edits of the text are read from the notes themselves.
    constexpr std::uint64_t read = (std::uint64_t(1) << Note::UpdatedAt) | (std::uint64_t(1) << Note::DeletedAt);
    if (!m_watcher.mayHaveChanged(Note::entityDescription(), read))
        return;
    m_stale = true;
    if (m_open == 0)
        return;
    refetch();
    Q_EMIT changed();
}

void SearchNoteList::refetch()
{
    FetchDescriptor<Note> descriptor;
    descriptor.predicate = Where(QStringLiteral("deletedAt")).isNull();
    descriptor.sortBy = { { QStringLiteral("updatedAt"), SortOrder::Reverse } };
    // Once the notes are held, a slice makes the store sort the keys alone
    // and hand back the held objects whose rows did not move, instead of
    // reading every row again.
    if (!m_notes.empty())
        descriptor.fetchLimit = std::numeric_limits<qint64>::max();
    try {
        m_notes = m_watcher.context().fetch(descriptor);
        m_stale = false;
    } catch (const std::exception&) {
        // The last list stays; the next change or opening tries again.
    }
}

} // namespace corvane
