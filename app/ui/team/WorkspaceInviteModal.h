/*
 * Declares the invite card as a view over a shared model: the model holds the texts, the choices
 * and the running actions, while the card keeps pointers to the widgets it built. The `build`
 * methods fill those pointers during construction, and the `refresh` methods then write the
 * model's state into the same widgets for the rest of the card's life. The accessors hand these
 * widgets out so that other code can inspect or drive them; they are not null once the constructor
 * has returned.
 */
#pragma once

#include "app/ui/team/WorkspaceInviteModalModel.h"

#include <QWidget>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QMenu;

namespace corvane {

class ActivitySpinner;

namespace SettingsUI {
class WorkspaceControlButton;
class WorkspaceMenuLabel;
} // namespace SettingsUI

// The floating card that creates a team workspace and invites teammates
// into the active one: a header, the create or invite form with its
// feedback panel, and the footer's buttons. 430 points wide with its shadow
// drawn round it; it runs no animation of its own. Escape closes it.
class WorkspaceInviteModal : public QWidget {
    Q_OBJECT
public:
    // `model` must not be null. Without a `parent` the caller owns the card.
    WorkspaceInviteModal(std::shared_ptr<WorkspaceInviteModalModel> model, QWidget* parent = nullptr);

    WorkspaceInviteModalModel& model() const { return *m_model; }

    // The width of the painted card; the widget itself is 474 wide. `cardRect` gives the visible
    // part in the widget's own coordinates.
    static constexpr int cardWidth = 430;
    QRect cardRect() const;

    // The widgets returned here and below belong to the card through Qt's parent chain, so a
    // caller must not delete them or use them after the card is gone.
    QLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    QAbstractButton* closeButton() const { return m_close; }
    QWidget* createForm() const { return m_createForm; }
    QWidget* inviteForm() const { return m_inviteForm; }
    QLineEdit* nameField() const { return m_name; }
    QLabel* hintLabel() const { return m_hint; }
    QLineEdit* emailField() const { return m_email; }
    QLabel* workspaceRowName() const { return m_workspaceName; }
    SettingsUI::WorkspaceMenuLabel* roleMenuLabel() const { return m_roleLabel; }
    QMenu* roleMenu() const { return m_roleMenu; }
    QLabel* roleChip() const { return m_roleChip; }
    // The orange and the green panels; at most one is shown.
    QWidget* errorPanel() const { return m_errorPanel; }
    QLabel* errorMessage() const { return m_errorMessage; }
    QWidget* invitePanel() const { return m_invitePanel; }
    QLabel* inviteSummary() const { return m_inviteSummary; }
    SettingsUI::WorkspaceControlButton* panelCopyButton() const { return m_panelCopy; }
    SettingsUI::WorkspaceControlButton* footerCopyButton() const { return m_footerCopy; }
    SettingsUI::WorkspaceControlButton* cancelButton() const { return m_cancel; }
    SettingsUI::WorkspaceControlButton* primaryButton() const { return m_primary; }
    ActivitySpinner* primarySpinner() const { return m_spinner; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildCreateForm();
    QWidget* buildInviteForm();
    QWidget* buildFeedback();
    QWidget* buildFooter();
    void refresh();
    void refreshRoles();

    // Shared, because a running creation or invitation also holds the model and may outlast the
    // card.
    std::shared_ptr<WorkspaceInviteModalModel> m_model;
    // A symbol tile whose class exists only in the source file, hence the plain type; `refresh`
    // casts it back.
    QWidget* m_headerIcon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QAbstractButton* m_close = nullptr;
    QWidget* m_createForm = nullptr;
    QWidget* m_inviteForm = nullptr;
    QLineEdit* m_name = nullptr;
    QLabel* m_hint = nullptr;
    QLineEdit* m_email = nullptr;
    QLabel* m_workspaceName = nullptr;
    SettingsUI::WorkspaceMenuLabel* m_roleLabel = nullptr;
    QMenu* m_roleMenu = nullptr;
    QLabel* m_roleChip = nullptr;
    QWidget* m_feedback = nullptr;
    QWidget* m_errorPanel = nullptr;
    QLabel* m_errorMessage = nullptr;
    QWidget* m_invitePanel = nullptr;
    QLabel* m_inviteSummary = nullptr;
    SettingsUI::WorkspaceControlButton* m_panelCopy = nullptr;
    SettingsUI::WorkspaceControlButton* m_footerCopy = nullptr;
    SettingsUI::WorkspaceControlButton* m_cancel = nullptr;
    SettingsUI::WorkspaceControlButton* m_primary = nullptr;
    ActivitySpinner* m_spinner = nullptr;
};

} // namespace corvane
