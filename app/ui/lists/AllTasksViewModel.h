#pragma once

#include "app/ui/lists/NoteTaskGroup.h"
#include "platform/persistence/ModelContext.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

class Note;
class StoreChangeWatcher;

// The all-tasks screen without its widgets: the task lines of every live
// note's Markdown body, grouped by note, newest change first, following the
// store. It only reads: nothing here ever ticks a task or saves. Main thread.
class AllTasksViewModel final : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        StoreChangeWatcher* watcher = nullptr; // required
        // The main window's note opening; none: clicks open nothing.
        std::function<void(const std::shared_ptr<Note>&)> onSelectNote;
        bool teamsEnabled = false;
    };

    explicit AllTasksViewModel(Dependencies dependencies, QObject* parent = nullptr);
    ~AllTasksViewModel() override;

    // The groups in order. The list reads only the values it groups by, so
    // a group's `note` is made when `group` first asks for it: none before.
    const QList<NoteTaskGroup>& groups() const { return m_groups; }
    // Group `index` of `groups()`, with its note (none only when its row has
    // gone from the store since the list was read).
    const NoteTaskGroup& group(qsizetype index);
    bool isEmpty() const { return m_groups.isEmpty(); }
    // Over the groups: open tasks of their `allTasks`, and all of them.
    qint64 openCount() const { return m_open; }
    qint64 totalCount() const { return m_total; }
    // "%lld open of %lld total"
    QString countLine() const;
    // A group's header progress, "%lld of %lld" (completed of all).
    static QString progressText(const NoteTaskGroup& group);

    bool showCompleted() const { return m_showCompleted; }
    void setShowCompleted(bool showCompleted);
    void toggleShowCompleted() { setShowCompleted(!m_showCompleted); }

    // A click on a group's header or one of its rows.
    void selectNote(const std::shared_ptr<Note>& note) const;

    void setTeamsEnabled(bool enabled);
    // How many Markdown bodies have been parsed so far: an unchanged body is
    // read from the cache.
    qint64 parsedBodyCount() const { return m_parsed; }
    // How many times the notes that may hold tasks were read from the store:
    // a save of this context that only changed notes is followed from the
    // notes it wrote.
    qint64 storeReadCount() const { return m_storeReads; }

    // Whether a Markdown body can hold a task line at all: without a box
    // ("[ ]", "[x]", "[X]") it need not be parsed.
    static bool mayHoldTasks(const QString& markdown);
    // From this many bodies to parse on, they are parsed on several threads.
    static constexpr size_t parallelParseMinimum = 64;

Q_SIGNALS:
    void groupsChanged();

private:
    struct CachedTasks {
        std::optional<QString> body;
        QList<ParsedTask> tasks;
        QList<ParsedTask> open; // the tasks not completed, kept for the open mode
    };
    // A note whose body holds tasks, in the list's order.
    struct Entry {
        QUuid id; // the note's
        QDateTime updatedAt;
    };

    void saved(const ModelContext::SaveSummary& summary);
    void storeChanged();
    // Reads every live note that may hold tasks again.
    void reload();
    // Follows a save that set properties of `rows` only; false when the
    // list must be read again (a row it cannot place).
    bool patch(const std::vector<qint64>& rows);
    // The groups and counts from the entries, in the current mode.
    void regroup();
    // The group of note `id` taken out and, when its entry shows tasks, put
    // back in its place; the counts follow. The others are left as they are.
    void regroupNote(const QUuid& id);
    void removeGroupCounts(const NoteTaskGroup& group);
    static CachedTasks parsed(std::optional<QString> body);
    // The note of `id`: the one held, else loaded from its row.
    std::shared_ptr<Note> noteOf(const QUuid& id);
    // The note's tasks, parsed again only when its body changed.
    const CachedTasks& tasksOf(const Note& note);

    Dependencies m_deps;
    bool m_showCompleted = false;
    std::vector<Entry> m_entries; // newest change first
    QList<NoteTaskGroup> m_groups;
    std::vector<QDateTime> m_groupTimes; // each group's entry's, in the same order
    qint64 m_open = 0;
    qint64 m_total = 0;
    // The tasks of every note read that may hold some, by note id.
    QHash<QUuid, CachedTasks> m_cache;
    // The stored row of every note read (none for one not saved yet), and
    // the notes made so far: those of the groups asked for and those saved.
    QHash<QUuid, qint64> m_rows;
    QHash<QUuid, std::shared_ptr<Note>> m_notes;
    qint64 m_parsed = 0;
    qint64 m_storeReads = 0;
    // The notes this context's saves wrote since the watcher last told;
    // none when a save did more than set their properties.
    std::optional<std::vector<qint64>> m_savedRows { std::in_place };
};

} // namespace corvane
