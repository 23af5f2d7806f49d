#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

class Note;
class NoteFolder;
class StoreChangeWatcher;
class SyncClient;
template <class T> class LiveQuery;

// The home screen's "Recent Notes" without its widgets: the six newest notes
// by creation, kept live from the store, and what a card or "Show all" does.
// Main thread.
class RecentNotesSectionModel final : public QObject {
    Q_OBJECT
public:
    static constexpr int fetchLimit = 24;
    static constexpr int shownCount = 6;

    struct Dependencies {
        StoreChangeWatcher* watcher = nullptr; // required
        SyncClient* sync = nullptr; // the shared one when null
        bool teamsEnabled = false;
        std::optional<bool> screenshotMode; // the launch's when unset
        std::function<void(const std::shared_ptr<Note>&)> onSelectNote;
        std::function<void()> onShowAll;
    };

    explicit RecentNotesSectionModel(Dependencies dependencies, QObject* parent = nullptr);
    ~RecentNotesSectionModel() override;

    const std::vector<std::shared_ptr<Note>>& recentNotes() const { return m_recent; }
    bool isEmpty() const { return m_recent.empty(); }
    // Only with notes to show and somewhere to show them all.
    bool showsShowAllButton() const { return !m_recent.empty() && bool(m_deps.onShowAll); }
    // The live folder a note is filed in, or null.
    std::shared_ptr<NoteFolder> folderOf(const Note& note) const;
    SyncClient& syncClient() const { return *m_sync; }
    bool screenshotMode() const { return m_screenshotMode; }

    // A click on the card at `index` of recentNotes; nothing without a handler.
    void selectNote(int index);
    void showAll();

    // Whether the change `watcher` is delivering may alter what a card draws.
    static bool cardsMayHaveChanged(const StoreChangeWatcher& watcher);

Q_SIGNALS:
    void changed();

private:
    void rebuild();

    Dependencies m_deps;
    SyncClient* m_sync;
    bool m_screenshotMode;
    std::unique_ptr<LiveQuery<Note>> m_notes;
    std::unique_ptr<LiveQuery<NoteFolder>> m_folders;
    std::vector<std::shared_ptr<Note>> m_recent;
};

} // namespace corvane
