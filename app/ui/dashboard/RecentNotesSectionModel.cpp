#include "app/ui/dashboard/RecentNotesSectionModel.h"

#include "app/runmode/LaunchSwitches.h"
#include "app/server/AppFeatureAccess.h"
#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteFolder.h"
#include "core/model/NoteRecording.h"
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
    // Fetched again only when their lists may change: an edit of a note or
    // folder already listed is drawn from the object itself.
    m_notes = std::make_unique<LiveQuery<Note>>(
        *m_deps.watcher, recentNotesQuery(), this, std::function<void()>(), LiveRefetch::whenRowsMayChange);
    m_folders = std::make_unique<LiveQuery<NoteFolder>>(
        *m_deps.watcher, recentNotesFolders(), this, std::function<void()>(), LiveRefetch::whenRowsMayChange);
    // After the queries' own handlers, so it reads their fresh results; one
    // rebuild for both, and none for a change the cards do not draw.
    connect(m_deps.watcher, &StoreChangeWatcher::changed, this, [this] {
        if (cardsMayHaveChanged(*m_deps.watcher))
            rebuild();
    });
    rebuild();
}

bool RecentNotesSectionModel::cardsMayHaveChanged(const StoreChangeWatcher& watcher)
{
    // A card draws its note, the note's folder and, for its symbol and
    // preview, its recordings and their transcripts; never its revisions.
    constexpr std::uint64_t everything = ~std::uint64_t(0);
    return watcher.mayHaveChanged(Note::entityDescription(), everything)
        || watcher.mayHaveChanged(NoteFolder::entityDescription(), everything)
        || watcher.mayHaveChanged(NoteRecording::entityDescription(), everything)
        || watcher.mayHaveChanged(LocalTranscription::entityDescription(), everything);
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
