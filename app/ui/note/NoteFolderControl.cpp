/*
 * Keeps the folder shown for a note in step with the store and moves the note on request. A live
 * query supplies the folders that are not deleted and an observation reports changes of the note's
 * folder id. Both end in the same signal, after which chip and menu are worked out afresh from
 * current state. Filing a calendar note also stores the folder under the note's title, and can
 * raise a question whose answer is stored under the title too.
 */
#include "app/ui/note/NoteFolderControl.h"

#include "app/models/SeriesFolderMemory.h"
#include "core/model/Note.h"
#include "core/model/NoteFolder.h"
#include "core/util/Localized.h"
#include "platform/persistence/LiveQuery.h"
#include "platform/persistence/Predicate.h"

namespace corvane {

NoteFolderControl::NoteFolderControl(NoteOrganisationServices services, std::shared_ptr<Note> note, QObject* parent)
    : QObject(parent)
    , m_services(services.resolved())
    , m_note(std::move(note))
{
    // A supplied watcher is shared; otherwise one is created here over the same context.
    // m_ownWatcher is declared before m_folders, so the query is destroyed before the watcher it
    // was built on.
    StoreChangeWatcher* watcher = m_services.watcher;
    if (!watcher) {
        m_ownWatcher = std::make_unique<StoreChangeWatcher>(*m_services.context);
        watcher = m_ownWatcher.get();
    }
    FetchDescriptor<NoteFolder> query;
    query.predicate = Where(QStringLiteral("deletedAt")).isNull();
    query.sortBy = { { QStringLiteral("sortOrder"), SortOrder::Forward } };
    m_folders = std::make_unique<LiveQuery<NoteFolder>>(*watcher, query, this, [this] { Q_EMIT changed(); });
    observe();
}

NoteFolderControl::~NoteFolderControl() = default;

void NoteFolderControl::observe()
{
    m_observation = m_note->observe(Note::FolderId, [this] { Q_EMIT changed(); });
}

void NoteFolderControl::setNote(std::shared_ptr<Note> note)
{
    if (!note || note == m_note)
        return;
    m_note = std::move(note);
    // An open question concerned the previous note's title, so it does not carry over.
    m_showSeriesPrompt = false;
    observe();
    Q_EMIT changed();
}

const std::vector<NoteFolderControl::FolderPtr>& NoteFolderControl::folders() const { return m_folders->results(); }

NoteFolderControl::FolderPtr NoteFolderControl::currentFolder() const
{
    const std::optional<QUuid> id = m_note->folderId();
    if (!id)
        return nullptr;
    // An id that matches no listed folder, such as a deleted one's, gives null just as a missing
    // id does.
    for (const FolderPtr& folder : folders())
        if (folder->id() == *id)
            return folder;
    return nullptr;
}

QString NoteFolderControl::chipSymbol() const
{
    const FolderPtr folder = currentFolder();
    return folder ? folder->icon() : QStringLiteral("folder.badge.plus");
}

QString NoteFolderControl::chipText() const
{
    const FolderPtr folder = currentFolder();
    return folder ? folder->name() : localized("note.folder_add", "Add to folder");
}

// A checkmark replaces the current folder's icon. With three folders and the note in the second
// there are five entries: the folders, a divider and the removal; an unfiled note gets three.
std::vector<NoteFolderControl::MenuEntry> NoteFolderControl::menuEntries() const
{
    std::vector<MenuEntry> entries;
    const FolderPtr current = currentFolder();
    for (const FolderPtr& folder : folders()) {
        const bool isCurrent = current && current->id() == folder->id();
        entries.push_back({ MenuEntry::Kind::folder, folder->name(),
            isCurrent ? QStringLiteral("checkmark") : folder->icon(), folder });
    }
    if (current) {
        entries.push_back({ MenuEntry::Kind::divider, {}, {}, nullptr });
        entries.push_back({ MenuEntry::Kind::remove, localized("note.folder_remove", "Remove from folder"),
            QStringLiteral("folder.badge.minus"), nullptr });
    }
    return entries;
}

void NoteFolderControl::assignFolder(const FolderPtr& folder)
{
    // The library's move reconciles personal and workspace scopes and
    // refuses a move between two workspaces.
    const bool filed = m_services.moveNote(m_note, folder);
    Q_EMIT changed();
    // A refused move or a removal leaves the series' remembered folder as it was.
    if (!filed || !folder || !m_note->calendarEventId())
        return;
    const QString title = m_note->title();
    UserDefaults& defaults = *m_services.defaults;
    SeriesFolderMemory::setSeriesFolderId(title, folder->id(), defaults);
    if (!SeriesFolderMemory::isSeriesAutoFileEnabled(title, defaults)
        && !SeriesFolderMemory::wasSeriesFolderPrompted(title, defaults)) {
        m_showSeriesPrompt = true;
        Q_EMIT seriesPromptRequested();
    }
}

QString NoteFolderControl::seriesPromptTitle() const
{
    return localized("note.series_prompt_title", "Recurring meeting");
}

QString NoteFolderControl::seriesPromptMessage() const
{
    return fillPlaceholders(
        localized("note.series_prompt_message", "File future \u201c%@\u201d meetings into this folder automatically?"),
        { m_note->title() });
}

void NoteFolderControl::answerSeriesPrompt(bool fileFuture)
{
    m_showSeriesPrompt = false;
    const QString title = m_note->title();
    // Recorded for either answer, so after a no assignFolder does not ask again for this title.
    SeriesFolderMemory::markSeriesFolderPrompted(title, *m_services.defaults);
    SeriesFolderMemory::setSeriesAutoFileEnabled(title, fileFuture, *m_services.defaults);
}

} // namespace corvane
