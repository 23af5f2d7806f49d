#include "app/ui/lists/AllTasksViewModel.h"

#include "core/model/Note.h"
#include "core/util/Localized.h"
#include "platform/persistence/LiveQuery.h"

#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <utility>

namespace corvane {

namespace {

// Live notes whose body holds a box, newest change first: the store skips
// the bodies that cannot hold a task, so only the others are made into
// objects. Its test is case-blind, so "[x]" also finds "[X]".
FetchDescriptor<Note> liveNotesWithBoxes()
{
    const Where markdown(QStringLiteral("userNotesMarkdown"));
    FetchDescriptor<Note> descriptor;
    descriptor.predicate = Where(QStringLiteral("deletedAt")).isNull()
        && (markdown.contains(QStringLiteral("[ ]")) || markdown.contains(QStringLiteral("[x]")));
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

bool holdsTasks(const Note& note)
{
    if (note.isDeleted() || note.deletedAt())
        return false;
    const std::optional<QString> body = note.userNotesMarkdown();
    return body && AllTasksViewModel::mayHoldTasks(*body);
}

const QStringList& readProperties()
{
    static const QStringList names { QStringLiteral("id"), QStringLiteral("userNotesMarkdown"),
        QStringLiteral("updatedAt") };
    return names;
}

} // namespace

AllTasksViewModel::AllTasksViewModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    Q_ASSERT(m_deps.watcher);
    // After the watcher's own connection: the rows of a save are gathered
    // here before the watcher delivers it.
    connect(&m_deps.watcher->context(), &ModelContext::didSaveChanges, this, &AllTasksViewModel::saved);
    connect(m_deps.watcher, &StoreChangeWatcher::changed, this, &AllTasksViewModel::storeChanged);
    reload();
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
    regroup();
}

void AllTasksViewModel::setTeamsEnabled(bool enabled)
{
    if (m_deps.teamsEnabled == enabled)
        return;
    m_deps.teamsEnabled = enabled;
    regroup();
}

const NoteTaskGroup& AllTasksViewModel::group(qsizetype index)
{
    NoteTaskGroup& group = m_groups[index];
    if (!group.note)
        group.note = noteOf(group.id);
    return group;
}

std::shared_ptr<Note> AllTasksViewModel::noteOf(const QUuid& id)
{
    if (const auto held = m_notes.constFind(id); held != m_notes.cend())
        return *held;
    const qint64 row = m_rows.value(id);
    if (row <= 0)
        return nullptr;
    std::shared_ptr<Note> note;
    try {
        note = std::dynamic_pointer_cast<Note>(
            m_deps.watcher->context().model(PersistentIdentifier { Note::entityDescription().name(), row }));
    } catch (const std::exception&) {
        // A row that cannot be loaded shows no note until the list is read again.
        return nullptr;
    }
    if (note)
        m_notes.insert(id, note);
    return note;
}

void AllTasksViewModel::selectNote(const std::shared_ptr<Note>& note) const
{
    if (note && m_deps.onSelectNote)
        m_deps.onSelectNote(note);
}

bool AllTasksViewModel::mayHoldTasks(const QString& markdown)
{
    return markdown.contains(u"[ ]") || markdown.contains(u"[x]") || markdown.contains(u"[X]");
}

AllTasksViewModel::CachedTasks AllTasksViewModel::parsed(std::optional<QString> body)
{
    CachedTasks fresh;
    fresh.tasks = TaskMarkdownParser::parseMarkdownTasks(body);
    for (const ParsedTask& task : std::as_const(fresh.tasks))
        if (!task.isCompleted)
            fresh.open << task;
    fresh.body = std::move(body);
    return fresh;
}

const AllTasksViewModel::CachedTasks& AllTasksViewModel::tasksOf(const Note& note)
{
    const QUuid id = note.id();
    std::optional<QString> body = note.userNotesMarkdown();
    const auto cached = m_cache.find(id);
    if (cached != m_cache.end() && sameBody(cached->body, body))
        return *cached;
    ++m_parsed;
    return *m_cache.insert(id, parsed(std::move(body)));
}

void AllTasksViewModel::saved(const ModelContext::SaveSummary& summary)
{
    if (!m_savedRows)
        return;
    const auto notes = summary.entities.find(&Note::entityDescription());
    if (notes == summary.entities.end())
        return;
    const auto& rows = notes->second.savedKeys;
    if (!rows) {
        m_savedRows.reset();
        return;
    }
    m_savedRows->insert(m_savedRows->end(), rows->begin(), rows->end());
}

void AllTasksViewModel::storeChanged()
{
    const EntityDescription& notes = Note::entityDescription();
    std::optional<std::vector<qint64>> rows = std::exchange(m_savedRows, std::vector<qint64> {});
    if (!m_deps.watcher->mayHaveChanged(notes, ~std::uint64_t(0)))
        return;
    // Only own saves of notes that were there before: only those are read.
    if (rows && !m_deps.watcher->mayHaveChanged(notes, 0)) {
        std::sort(rows->begin(), rows->end());
        rows->erase(std::unique(rows->begin(), rows->end()), rows->end());
        try {
            if (patch(*rows))
                return;
        } catch (const std::exception&) {
            // A row that cannot be loaded: the whole list is read again.
        }
    }
    reload();
}

void AllTasksViewModel::reload()
{
    // Only the values grouped by: the notes themselves are made for the
    // groups shown, which spares making thousands of notes with all their texts.
    ModelContext& context = m_deps.watcher->context();
    std::vector<ModelContext::PropertyRow> rows;
    try {
        rows = context.fetchProperties(liveNotesWithBoxes(), readProperties());
    } catch (const std::exception&) {
        // A failed read keeps what is shown.
        return;
    }
    ++m_storeReads;
    struct Read {
        QUuid id;
        qint64 row = 0;
        QDateTime updatedAt;
        std::optional<QString> body;
        CachedTasks tasks;
    };
    std::vector<Read> reads(rows.size());
    std::vector<Read*> changed;
    bool unsaved = false;
    for (size_t i = 0; i < rows.size(); ++i) {
        Read& read = reads[i];
        read.id = rows[i].value<QUuid>(0).value_or(QUuid());
        read.row = rows[i].key;
        read.body = rows[i].value<QString>(1);
        read.updatedAt = rows[i].value<QDateTime>(2).value_or(QDateTime());
        unsaved = unsaved || read.row == 0;
        const auto cached = m_cache.find(read.id);
        if (cached != m_cache.end() && sameBody(cached->body, read.body))
            read.tasks = std::move(*cached);
        else
            changed.push_back(&read);
    }
    // The bodies not parsed before, on the pool's threads when there are
    // many: the parser keeps no state and each body is a copy of its own.
    auto parse = [](Read* read) { read->tasks = parsed(std::move(read->body)); };
    if (changed.size() >= parallelParseMinimum)
        QtConcurrent::blockingMap(changed, parse);
    else
        std::for_each(changed.begin(), changed.end(), parse);
    m_parsed += qint64(changed.size());
    // Only the notes still read keep their cached tasks and their notes.
    QHash<QUuid, CachedTasks> next;
    next.reserve(qsizetype(rows.size()));
    QHash<QUuid, qint64> rowsById;
    rowsById.reserve(qsizetype(rows.size()));
    QHash<QUuid, std::shared_ptr<Note>> notes;
    std::vector<Entry> entries;
    entries.reserve(rows.size());
    for (Read& read : reads) {
        const bool hasTasks = !read.tasks.tasks.isEmpty();
        next.emplace(read.id, std::move(read.tasks));
        if (!hasTasks)
            continue;
        rowsById.insert(read.id, read.row);
        if (const auto held = m_notes.constFind(read.id); held != m_notes.cend())
            notes.insert(read.id, *held);
        entries.push_back(Entry { read.id, read.updatedAt });
    }
    // A note not saved yet has no row to load it from: it is the context's own.
    if (unsaved) {
        for (const auto& inserted : context.insertedModels())
            if (const auto note = std::dynamic_pointer_cast<Note>(inserted); note && rowsById.contains(note->id()))
                notes.insert(note->id(), note);
    }
    m_cache = std::move(next);
    m_rows = std::move(rowsById);
    m_notes = std::move(notes);
    m_entries = std::move(entries);
    regroup();
}

bool AllTasksViewModel::patch(const std::vector<qint64>& rows)
{
    ModelContext& context = m_deps.watcher->context();
    const QString entityName = Note::entityDescription().name();
    std::vector<QUuid> touched;
    touched.reserve(rows.size());
    for (const qint64 row : rows) {
        const auto note = std::dynamic_pointer_cast<Note>(context.model(PersistentIdentifier { entityName, row }));
        if (!note)
            return false;
        const QUuid id = note->id();
        touched.push_back(id);
        const auto held
            = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& entry) { return entry.id == id; });
        if (held != m_entries.end())
            m_entries.erase(held);
        if (!holdsTasks(*note)) {
            m_cache.remove(id);
            m_rows.remove(id);
            m_notes.remove(id);
            continue;
        }
        if (tasksOf(*note).tasks.isEmpty()) {
            m_rows.remove(id);
            m_notes.remove(id);
            continue;
        }
        // Its place by the time of its change; a tie is left to the store's order.
        const QDateTime updatedAt = note->updatedAt();
        const auto at = std::lower_bound(m_entries.begin(), m_entries.end(), updatedAt,
            [](const Entry& entry, const QDateTime& time) { return entry.updatedAt > time; });
        if ((at != m_entries.end() && at->updatedAt == updatedAt)
            || (at != m_entries.begin() && std::prev(at)->updatedAt == updatedAt))
            return false;
        m_entries.insert(at, Entry { id, updatedAt });
        m_rows.insert(id, row);
        m_notes.insert(id, note);
    }
    // Only the groups of the notes written change.
    for (const QUuid& id : touched)
        regroupNote(id);
    Q_EMIT groupsChanged();
    return true;
}

void AllTasksViewModel::regroup()
{
    QList<NoteTaskGroup> groups;
    groups.reserve(qsizetype(m_entries.size()));
    std::vector<QDateTime> times;
    times.reserve(m_entries.size());
    qint64 open = 0;
    qint64 total = 0;
    for (const Entry& entry : m_entries) {
        // The notes are filtered as `AppFeatureAccess::visibleNotes` does
        // with no team workspaces, which keeps every note whatever the
        // teams flag: nothing to ask per note.
        const auto cached = m_cache.constFind(entry.id);
        if (cached == m_cache.cend())
            continue;
        // Shared copies of the cached lists: nothing is filtered again.
        const QList<ParsedTask>& shown = m_showCompleted ? cached->tasks : cached->open;
        if (shown.isEmpty())
            continue;
        open += cached->open.size();
        total += cached->tasks.size();
        groups.push_back(NoteTaskGroup { entry.id, m_notes.value(entry.id), shown, cached->tasks });
        times.push_back(entry.updatedAt);
    }
    m_groups = std::move(groups);
    m_groupTimes = std::move(times);
    m_open = open;
    m_total = total;
    Q_EMIT groupsChanged();
}

void AllTasksViewModel::removeGroupCounts(const NoteTaskGroup& group)
{
    m_total -= group.allTasks.size();
    m_open -= std::count_if(
        group.allTasks.cbegin(), group.allTasks.cend(), [](const ParsedTask& task) { return !task.isCompleted; });
}

void AllTasksViewModel::regroupNote(const QUuid& id)
{
    const auto shown = std::find_if(
        m_groups.begin(), m_groups.end(), [&id](const NoteTaskGroup& group) { return group.id == id; });
    if (shown != m_groups.end()) {
        const qsizetype at = shown - m_groups.begin();
        removeGroupCounts(*shown);
        m_groups.removeAt(at);
        m_groupTimes.erase(m_groupTimes.begin() + at);
    }
    const auto entry = std::find_if(m_entries.cbegin(), m_entries.cend(), [&id](const Entry& e) { return e.id == id; });
    const auto cached = m_cache.constFind(id);
    if (entry == m_entries.cend() || cached == m_cache.cend())
        return;
    const QList<ParsedTask>& tasks = m_showCompleted ? cached->tasks : cached->open;
    if (tasks.isEmpty())
        return;
    // Groups keep the entries' order, and no other entry has this one's time.
    const auto place = std::lower_bound(m_groupTimes.begin(), m_groupTimes.end(), entry->updatedAt,
        [](const QDateTime& time, const QDateTime& updatedAt) { return time > updatedAt; });
    const qsizetype at = place - m_groupTimes.begin();
    m_groupTimes.insert(place, entry->updatedAt);
    m_groups.insert(at, NoteTaskGroup { id, m_notes.value(id), tasks, cached->tasks });
    m_open += cached->open.size();
    m_total += cached->tasks.size();
}

} // namespace corvane
