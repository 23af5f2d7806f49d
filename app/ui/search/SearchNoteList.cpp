#include "app/ui/search/SearchNoteList.h"

#include "core/model/Note.h"
#include "platform/persistence/LiveQuery.h"

#include <limits>
#include <unordered_map>

namespace corvane {

SearchNoteList::SearchNoteList(StoreChangeWatcher& watcher, QObject* parent)
    : QObject(parent)
    , m_watcher(watcher)
{
    m_query.predicate = Where(QStringLiteral("deletedAt")).isNull();
    m_query.sortBy = { { QStringLiteral("updatedAt"), SortOrder::Reverse } };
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
    if (!m_tookUnsaved && !m_watcher.mayHaveChanged(Note::entityDescription(), read))
        return;
    m_stale = true;
    if (m_open == 0)
        return;
    refetch();
    Q_EMIT changed();
}

void SearchNoteList::refetch()
{
    // Once the notes are held, a slice makes the store sort the keys alone
    // and hand back the held objects whose rows did not move, instead of
    // reading every row again.
    if (!m_notes.empty())
        m_query.fetchLimit = std::numeric_limits<qint64>::max();
    try {
        ModelContext& context = m_watcher.context();
        auto notes = context.fetch(m_query);
        m_tookUnsaved = context.hasChanges();
        m_stale = false;
        // The notes that stay keep their signatures.
        std::unordered_map<const Note*, NoteSignatures> kept;
        kept.reserve(m_signatures.size());
        for (size_t i = 0; i < m_signatures.size() && i < m_notes.size(); ++i)
            kept.emplace(m_notes[i].get(), std::move(m_signatures[i]));
        m_signatures.clear();
        if (!kept.empty()) {
            m_signatures.resize(notes.size());
            for (size_t i = 0; i < notes.size(); ++i) {
                const auto it = kept.find(notes[i].get());
                if (it != kept.end())
                    m_signatures[i] = std::move(it->second);
            }
        }
        m_notes = std::move(notes);
    } catch (const std::exception&) {
        // The last list stays; the next change or opening tries again.
    }
}

const SearchSignature& SearchNoteList::Signed::of(const QString& text)
{
    if (!valid || text.size() != source.size() || text.constData() != source.constData()) {
        signature = SearchSignature::of(text);
        source = text;
        valid = true;
    }
    return signature;
}

SearchNoteList::NoteSignatures& SearchNoteList::signaturesAt(size_t index)
{
    if (m_signatures.size() != m_notes.size())
        m_signatures.resize(m_notes.size());
    return m_signatures[index];
}

bool SearchNoteList::notesMayContain(size_t index, const SearchSignature& query)
{
    return signaturesAt(index).userNotes.of(m_notes[index]->userNotesForSearch()).mayContain(query);
}

bool SearchNoteList::transcriptMayContain(size_t index, const SearchSignature& query)
{
    return signaturesAt(index).mergedText.of(m_notes[index]->mergedTextForSearch()).mayContain(query);
}

} // namespace corvane
