#pragma once

#include "app/ui/note/NoteOrganisationServices.h"
#include "app/ui/note/NotePanel.h"

#include <QObject>

#include <memory>
#include <vector>

class QToolButton;

namespace corvane {

// The floating bar for a selected note: favourite (done here), Duplicate,
// Move to Folder and Delete (done by the bar's creator). Main thread.
class NoteActionBar : public QObject {
    Q_OBJECT
public:
    using FolderPtr = std::shared_ptr<NoteFolder>;

    NoteActionBar(NoteOrganisationServices services, std::shared_ptr<Note> note, std::vector<FolderPtr> folders,
        std::function<void()> onDelete, std::function<void()> onDuplicate, std::function<void(FolderPtr)> onMove,
        QObject* parent = nullptr);

    const std::shared_ptr<Note>& note() const { return m_note; }
    void toggleFavorite();
    QString favoriteSymbol() const;
    QString favoriteHelp() const;
    void duplicate();
    void remove();

    struct MoveEntry {
        enum class Kind { remove, divider, folder, none };
        Kind kind = Kind::folder;
        QString text;
        QString symbol;
        bool enabled = true;
        FolderPtr folder;
    };
    std::vector<MoveEntry> moveMenuEntries() const;
    void move(const FolderPtr& folder);

Q_SIGNALS:
    void changed();

private:
    NoteOrganisationServices m_services;
    std::shared_ptr<Note> m_note;
    std::vector<FolderPtr> m_folders;
    std::function<void()> m_onDelete;
    std::function<void()> m_onDuplicate;
    std::function<void(FolderPtr)> m_onMove;
};

// The bar on its rounded panel with a soft shadow; it fades and rises in.
class NoteActionBarWidget : public NotePanel {
    Q_OBJECT
public:
    NoteActionBarWidget(NoteActionBar& bar, QWidget* parent = nullptr);
    NoteActionBar& bar() const { return *m_bar; }
    // Serves another bar (another note's) in place: shown already, it does
    // not enter again.
    void setBar(NoteActionBar& bar);
    GlassButton* favoriteButton() const { return m_favorite; }
    QToolButton* moveButton() const { return m_move; }
    // The move menu as it would open now.
    QMenu* buildMoveMenu();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    NoteActionBar* m_bar = nullptr;
    GlassButton* m_favorite = nullptr;
    QToolButton* m_move = nullptr;
};

} // namespace corvane
