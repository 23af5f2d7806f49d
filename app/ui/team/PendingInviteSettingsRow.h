#pragma once

#include "app/server/WorkspaceService.h"

#include <QWidget>

#include <functional>

namespace corvane {

class RoleBadge;
class TeamLineLabel;

namespace SettingsUI {
class WorkspaceControlButton;
}

// One invitation sent in this run: its address, role and status, and the
// button that copies its link ("Copied" while the pane marks it so).
class PendingInviteSettingsRow : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        APIInviteResponseDto invite;
        bool isCopied = false;
        // The role badge's text, as the pane prepared it.
        QString roleLabel;
    };

    PendingInviteSettingsRow(Inputs inputs, std::function<void()> onCopy, QWidget* parent = nullptr);

    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return m_inputs; }

    TeamLineLabel* emailLabel() const { return m_email; }
    RoleBadge* roleBadge() const { return m_role; }
    RoleBadge* statusBadge() const { return m_status; }
    SettingsUI::WorkspaceControlButton* copyButton() const { return m_copy; }

private:
    void refresh();

    Inputs m_inputs;
    std::function<void()> m_onCopy;
    TeamLineLabel* m_email;
    RoleBadge* m_role;
    RoleBadge* m_status;
    SettingsUI::WorkspaceControlButton* m_copy;
};

} // namespace corvane
