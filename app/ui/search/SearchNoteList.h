#pragma once

#include <QObject>

#include <memory>
#include <vector>

namespace corvane {

class Note;
class StoreChangeWatcher;

// The notes the search palette searches (not deleted, newest change first),
// kept from one opening of the palette to the next: the objects stay
// resident with the search forms they cache, so an opening reads nothing.
// While no palette is open a change of the store is only noted; the next
// opening reads the store's order again, loading only notes it does not
// hold yet. Main thread.
class SearchNoteList final : public QObject {
    Q_OBJECT
public:
    using NotePtr = std::shared_ptr<Note>;

    explicit SearchNoteList(StoreChangeWatcher& watcher, QObject* parent = nullptr);
    ~SearchNoteList() override;

    const std::vector<NotePtr>& notes() const { return m_notes; }
    StoreChangeWatcher& watcher() const { return m_watcher; }

    // A palette came on the screen, or left it. While one is open, changes
    // are read as they come.
    void open();
    void close();
    bool isOpen() const { return m_open > 0; }

Q_SIGNALS:
    // The list was read again (while open).
    void changed();

private:
    void storeChanged();
    void refetch();

    StoreChangeWatcher& m_watcher;
    std::vector<NotePtr> m_notes;
    int m_open = 0;
    bool m_stale = true;
};

} // namespace corvane
