#pragma once

#include "app/ui/lists/NoteTaskGroup.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class Note;
class StoreChangeWatcher;
template <class T> class LiveQuery;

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

    const QList<NoteTaskGroup>& groups() const { return m_groups; }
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

Q_SIGNALS:
    void groupsChanged();

private:
    struct CachedTasks {
        std::optional<QString> body;
        QList<ParsedTask> tasks;
        QList<ParsedTask> open; // the tasks not completed, kept for the open mode
    };

    void evaluate();
    const CachedTasks& tasksOf(const Note& note, QHash<QUuid, CachedTasks>& next);

    Dependencies m_deps;
    std::unique_ptr<LiveQuery<Note>> m_notes;
    bool m_showCompleted = false;
    QList<NoteTaskGroup> m_groups;
    qint64 m_open = 0;
    qint64 m_total = 0;
    QHash<QUuid, CachedTasks> m_cache;
    qint64 m_parsed = 0;
};

} // namespace corvane
