#pragma once

#include "app/server/WorkspaceService.h"
#include "app/ui/team/RoleBadge.h"

#include <QWidget>

#include <functional>

class QMenu;

namespace corvane {

class ActivitySpinner;
class TeamLineLabel;
class TeamMemberAvatar;

namespace SettingsUI {
class SettingsLabel;
class WorkspaceIconControlLabel;
}

// One member of the active workspace in the Team pane: initials, name,
// e-mail, role and status, and a spinner, the fixed "Owner" text or the
// member actions menu. Holds no state of its own: the pane hands it new
// inputs and hears the user's choices through the two actions.
class TeamMemberSettingsRow : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        APIMemberResponseDto member;
        QString displayName;
        bool canManage = false;
        bool isUpdating = false;
        bool isRemoving = false;
    };
    enum class Trailing { progress, ownerText, menu };
    using RoleChange = std::function<void(APIUpdateMemberDto::Role)>;

    TeamMemberSettingsRow(Inputs inputs, RoleChange onRoleChange, std::function<void()> onRemove,
        QWidget* parent = nullptr);

    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return m_inputs; }

    // The first letters of the first two space-separated words, else the
    // first two characters; upper case.
    static QString initials(const QString& displayName);
    static RoleBadge::Tone roleTone(APIMemberResponseDto::Role role);
    static RoleBadge::Tone statusTone(APIMemberResponseDto::Status status);
    static qreal avatarFillOpacity(APIMemberResponseDto::Status status);
    // The e-mail when there is one, else the identifier in upper case.
    static QString secondLine(const APIMemberResponseDto& member);
    static Trailing trailingFor(const Inputs& inputs);

    TeamMemberAvatar* avatar() const { return m_avatar; }
    TeamLineLabel* nameLabel() const { return m_name; }
    TeamLineLabel* detailLabel() const { return m_detail; }
    RoleBadge* roleBadge() const { return m_role; }
    RoleBadge* statusBadge() const { return m_status; }
    ActivitySpinner* spinner() const { return m_spinner; }
    SettingsUI::SettingsLabel* ownerText() const { return m_owner; }
    SettingsUI::WorkspaceIconControlLabel* menuButton() const { return m_menuButton; }
    QMenu* menu() const { return m_menu; }

private:
    void refresh();

    Inputs m_inputs;
    RoleChange m_onRoleChange;
    std::function<void()> m_onRemove;
    TeamMemberAvatar* m_avatar;
    TeamLineLabel* m_name;
    TeamLineLabel* m_detail;
    RoleBadge* m_role;
    RoleBadge* m_status;
    QWidget* m_spinnerBox;
    ActivitySpinner* m_spinner;
    SettingsUI::SettingsLabel* m_owner;
    SettingsUI::WorkspaceIconControlLabel* m_menuButton;
    QMenu* m_menu;
};

} // namespace corvane
