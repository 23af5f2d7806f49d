#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

namespace corvane {

class Note;
class RootStore;
class StoreChangeWatcher;
template <class T> class LiveQuery;

// The YouTube imports screen without its widgets: every live note made from a
// YouTube video, newest first by creation, following the store; and the
// import started from the clipboard. It writes nothing. Main thread.
class YouTubeImportsViewModel final : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        StoreChangeWatcher* watcher = nullptr; // required
        // Its import coordinator is made ready before each import; may be null.
        RootStore* rootStore = nullptr;
        // Opens the import overlay for a link on the clipboard, or the link sheet.
        std::function<void()> presentFromClipboard;
        // The main window's note opening; none: clicks open nothing.
        std::function<void(const std::shared_ptr<Note>&)> onSelectNote;
        bool teamsEnabled = false;
    };

    explicit YouTubeImportsViewModel(Dependencies dependencies, QObject* parent = nullptr);
    ~YouTubeImportsViewModel() override;

    const std::vector<std::shared_ptr<Note>>& notes() const { return m_notes; }
    bool isEmpty() const { return m_notes.empty(); }

    // Both "Transcribe YouTube" buttons.
    void startYouTubeImport();
    void selectNote(const std::shared_ptr<Note>& note) const;
    void setTeamsEnabled(bool enabled);

Q_SIGNALS:
    void notesChanged();

private:
    void evaluate();

    Dependencies m_deps;
    std::unique_ptr<LiveQuery<Note>> m_query;
    std::vector<std::shared_ptr<Note>> m_notes;
};

} // namespace corvane
