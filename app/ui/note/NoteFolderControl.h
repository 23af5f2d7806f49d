#pragma once

#include "app/ui/note/NoteOrganisationServices.h"
#include "platform/persistence/PersistentModel.h"

#include <QObject>

#include <memory>
#include <vector>

namespace corvane {

class StoreChangeWatcher;
template <class T> class LiveQuery;

// The header's folder chip: the folder the note is filed in over a live list
// of every folder, filing through the library's move, and the one question
// per meeting series about filing its future notes. Main thread.
class NoteFolderControl : public QObject {
    Q_OBJECT
public:
    using FolderPtr = std::shared_ptr<NoteFolder>;

    NoteFolderControl(NoteOrganisationServices services, std::shared_ptr<Note> note, QObject* parent = nullptr);
    ~NoteFolderControl() override;

    const std::shared_ptr<Note>& note() const { return m_note; }
    void setNote(std::shared_ptr<Note> note);

    // Live folders by sort order, every scope together.
    const std::vector<FolderPtr>& folders() const;
    // The listed folder the note is in; none when it names no listed folder.
    FolderPtr currentFolder() const;

    // The chip.
    QString chipSymbol() const;
    QString chipText() const;

    // The menu, in order.
    struct MenuEntry {
        enum class Kind { folder, divider, remove };
        Kind kind = Kind::folder;
        QString text;
        QString symbol;
        FolderPtr folder;
    };
    std::vector<MenuEntry> menuEntries() const;

    // Files the note (none: out of its folder). A calendar note's series
    // remembers the folder when the move went through.
    void assignFolder(const FolderPtr& folder);

    // The recurring-meeting question.
    bool showSeriesPrompt() const { return m_showSeriesPrompt; }
    QString seriesPromptTitle() const;
    QString seriesPromptMessage() const;
    void answerSeriesPrompt(bool fileFuture);

Q_SIGNALS:
    void changed();
    void seriesPromptRequested();

private:
    void observe();

    NoteOrganisationServices m_services;
    std::shared_ptr<Note> m_note;
    std::unique_ptr<StoreChangeWatcher> m_ownWatcher;
    std::unique_ptr<LiveQuery<NoteFolder>> m_folders;
    ObservationToken m_observation;
    bool m_showSeriesPrompt = false;
};

} // namespace corvane
