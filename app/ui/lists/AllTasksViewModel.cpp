#include "app/ui/lists/AllTasksViewModel.h"

#include "app/server/AppFeatureAccess.h"
#include "core/model/Note.h"
#include "core/util/Localized.h"
#include "platform/persistence/LiveQuery.h"

#include <utility>

namespace corvane {

namespace {

FetchDescriptor<Note> liveNotesByChange()
{
    FetchDescriptor<Note> descriptor;
    descriptor.predicate = Where(QStringLiteral("deletedAt")).isNull();
    descriptor.sortBy = { { QStringLiteral("updatedAt"), SortOrder::Reverse } };
    return descriptor;
}

bool sameBody(const std::optional<QString>& a, const std::optional<QString>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    if (!a)
        return true;
    // An unchanged note hands out the very text it holds: no need to compare it.
    if (a->constData() == b->constData() && a->size() == b->size())
        return true;
    return *a == *b;
}

} // namespace

AllTasksViewModel::AllTasksViewModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    Q_ASSERT(m_deps.watcher);
    m_notes = std::make_unique<LiveQuery<Note>>(*m_deps.watcher, liveNotesByChange(), this, [this] { evaluate(); });
    evaluate();
}

AllTasksViewModel::~AllTasksViewModel() = default;

QString AllTasksViewModel::countLine() const
{
    return localizedFormat("%lld open of %lld total", { QString::number(m_open), QString::number(m_total) });
}

QString AllTasksViewModel::progressText(const NoteTaskGroup& group)
{
    const auto [completed, total] = TaskMarkdownParser::completionCounts(group.allTasks);
    return localizedFormat("%lld of %lld", { QString::number(completed), QString::number(total) });
}

void AllTasksViewModel::setShowCompleted(bool showCompleted)
{
    if (m_showCompleted == showCompleted)
        return;
    m_showCompleted = showCompleted;
    evaluate();
}

void AllTasksViewModel::setTeamsEnabled(bool enabled)
{
    if (m_deps.teamsEnabled == enabled)
        return;
    m_deps.teamsEnabled = enabled;
    evaluate();
}

void AllTasksViewModel::selectNote(const std::shared_ptr<Note>& note) const
{
    if (note && m_deps.onSelectNote)
        m_deps.onSelectNote(note);
}

const AllTasksViewModel::CachedTasks& AllTasksViewModel::tasksOf(const Note& note, QHash<QUuid, CachedTasks>& next)
{
    const QUuid id = note.id();
    std::optional<QString> body = note.userNotesMarkdown();
    auto cached = m_cache.find(id);
    if (cached == m_cache.end() || !sameBody(cached->body, body)) {
        CachedTasks fresh;
        fresh.tasks = TaskMarkdownParser::parseMarkdownTasks(body);
        for (const ParsedTask& task : std::as_const(fresh.tasks))
            if (!task.isCompleted)
                fresh.open << task;
        fresh.body = std::move(body);
        ++m_parsed;
        return *next.insert(id, std::move(fresh));
    }
    return *next.insert(id, std::move(*cached));
}

void AllTasksViewModel::evaluate()
{
    const auto visible = AppFeatureAccess::visibleNotes(m_notes->results(), m_deps.teamsEnabled, {});
    QList<NoteTaskGroup> groups;
    qint64 open = 0;
    qint64 total = 0;
    // Only the notes still listed keep their cached tasks.
    QHash<QUuid, CachedTasks> next;
    next.reserve(qsizetype(visible.size()));
    for (const auto& note : visible) {
        const CachedTasks& cached = tasksOf(*note, next);
        // Shared copies of the cached lists: nothing is filtered again.
        const QList<ParsedTask>& shown = m_showCompleted ? cached.tasks : cached.open;
        if (shown.isEmpty())
            continue;
        open += cached.open.size();
        total += cached.tasks.size();
        groups.push_back(NoteTaskGroup { note->id(), note, shown, cached.tasks });
    }
    m_cache = std::move(next);
    m_groups = std::move(groups);
    m_open = open;
    m_total = total;
    Q_EMIT groupsChanged();
}

} // namespace corvane
