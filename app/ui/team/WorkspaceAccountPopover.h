#pragma once

#include "app/ui/team/WorkspaceAccountPopoverModel.h"

#include <QWidget>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace corvane {

class WorkspacePopoverActionRow;
class WorkspacePopoverRow;

// The account popover's content, 280 points wide: the header with the
// avatar, the invite button and the spaces (teams on only), the account
// line and the commands. Redrawn from its model whenever the store changes.
class WorkspaceAccountPopover : public QWidget {
    Q_OBJECT
public:
    explicit WorkspaceAccountPopover(WorkspaceAccountPopoverModel::Fields fields, QWidget* parent = nullptr);

    WorkspaceAccountPopoverModel& model() const { return *m_model; }

    static constexpr int width = 280;

    // For tests and the screen reader check: what is shown now.
    QString shownTitle() const;
    QString shownSubtitle() const;
    QString shownAvatarInitials() const;
    QColor shownAvatarFill() const;
    QAbstractButton* inviteButton() const { return m_invite; }
    QLabel* accountLine() const { return m_email; }
    // The personal row, then one per listed team; empty with teams off.
    QList<WorkspacePopoverRow*> spaceRows() const { return m_spaceRows; }
    WorkspacePopoverActionRow* addWorkspaceRow() const { return m_addWorkspace; }
    WorkspacePopoverActionRow* manageTemplatesRow() const { return m_templates; }
    WorkspacePopoverActionRow* helpCenterRow() const { return m_helpCenter; }
    WorkspacePopoverActionRow* settingsRow() const { return m_settings; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();
    void rebuildSpaces();

    WorkspaceAccountPopoverModel* m_model;
    QWidget* m_avatar = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QAbstractButton* m_invite = nullptr;
    QLabel* m_email = nullptr;
    QWidget* m_spaces = nullptr;
    QVBoxLayout* m_spacesColumn = nullptr;
    QList<WorkspacePopoverRow*> m_spaceRows;
    WorkspacePopoverActionRow* m_addWorkspace = nullptr;
    WorkspacePopoverActionRow* m_templates = nullptr;
    WorkspacePopoverActionRow* m_helpCenter = nullptr;
    WorkspacePopoverActionRow* m_settings = nullptr;
};

} // namespace corvane
