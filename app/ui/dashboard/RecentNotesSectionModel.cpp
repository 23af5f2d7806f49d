#include "app/ui/dashboard/RecentNotesSectionModel.h"

#include "app/runmode/LaunchSwitches.h"
#include "app/server/AppFeatureAccess.h"
#include "core/model/Note.h"
#include "core/model/NoteFolder.h"
#include "core/sync/SyncClient.h"
#include "platform/persistence/LiveQuery.h"

namespace corvane {

namespace {

FetchDescriptor<Note> recentNotesQuery()
{
    FetchDescriptor<Note> descriptor;
    descriptor.predicate = Where(QStringLiteral("deletedAt")).isNull();
    // Creation, not modification: editing an older note leaves it where it is.
    descriptor.sortBy = { { QStringLiteral("createdAt"), SortOrder::Reverse } };
    descriptor.fetchLimit = RecentNotesSectionModel::fetchLimit;
    return descriptor;
}

FetchDescriptor<NoteFolder> recentNotesFolders()
{
    FetchDescriptor<NoteFolder> descriptor;
    descriptor.predicate = Where(QStringLiteral("deletedAt")).isNull();
    return descriptor;
}

} // namespace

RecentNotesSectionModel::RecentNotesSectionModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_sync(m_deps.sync ? m_deps.sync : &SyncClient::shared())
    , m_screenshotMode(m_deps.screenshotMode.value_or(isScreenshotMode()))
{
    Q_ASSERT(m_deps.watcher);
    m_notes = std::make_unique<LiveQuery<Note>>(*m_deps.watcher, recentNotesQuery(), this, [this] { rebuild(); });
    m_folders = std::make_unique<LiveQuery<NoteFolder>>(
        *m_deps.watcher, recentNotesFolders(), this, [this] { Q_EMIT changed(); });
    rebuild();
}

RecentNotesSectionModel::~RecentNotesSectionModel() = default;

void RecentNotesSectionModel::rebuild()
{
    // With no team workspaces named the rule keeps every note.
    auto visible = AppFeatureAccess::visibleNotes(m_notes->results(), m_deps.teamsEnabled, {});
    if (visible.size() > size_t(shownCount))
        visible.resize(size_t(shownCount));
    m_recent = std::move(visible);
    Q_EMIT changed();
}

std::shared_ptr<NoteFolder> RecentNotesSectionModel::folderOf(const Note& note) const
{
    const auto id = note.folderId();
    if (!id)
        return nullptr;
    for (const auto& folder : m_folders->results())
        if (folder->id() == *id)
            return folder;
    return nullptr;
}

void RecentNotesSectionModel::selectNote(int index)
{
    if (index < 0 || size_t(index) >= m_recent.size() || !m_deps.onSelectNote)
        return;
    // A copy: the handler may change the store and so this list.
    const std::shared_ptr<Note> note = m_recent[size_t(index)];
    m_deps.onSelectNote(note);
}

void RecentNotesSectionModel::showAll()
{
    if (showsShowAllButton())
        m_deps.onShowAll();
}

} // namespace corvane
