/*
 * Draws one settings section from a view model that it shares ownership of. The build methods
 * create the widgets of the loading, team and empty pages held by a stacked widget, and the
 * refresh methods bring those widgets up to date, split by area so that each part can be followed
 * on its own. Menus are refilled only when their recorded key changes, so what a menu shows and
 * the key stored for it have to stay in step. The public accessors hand out the live child
 * widgets, not copies of their state.
 */
#pragma once

#include "app/ui/settings/SettingsSectionContainer.h"
#include "app/ui/team/TeamManagementViewModel.h"

#include <QAbstractButton>
#include <QHash>
#include <QPointer>
#include <QStringList>

#include <memory>

// Forward declarations suffice because the class holds and returns these types only by pointer.
// Code that calls into a widget obtained from an accessor has to include that widget's own header.
class QBoxLayout;
class QLineEdit;
class QMenu;
class QStackedWidget;

namespace corvane {

class ActivitySpinner;
class Clock;
class InlineFeedback;
class PendingInviteSettingsRow;
class RoleBadge;
class TeamBusyButton;
class TeamCountBadge;
class TeamMemberSettingsRow;

namespace SettingsUI {
class SettingsLabel;
class WorkspaceControlButton;
class WorkspaceMenuLabel;
}

// The Team pane: the team workspaces, creating and joining one, switching
// between them and where new notes go, inviting teammates, the members with
// their roles and the invitations sent, with the feedback line under it.
class TeamManagementView : public SettingsUI::SettingsSectionContainer {
    Q_OBJECT
public:
    // Taken by value, so a temporary will do, but only the pointers are copied: a store or clock
    // passed in has to stay alive for as long as it is used.
    struct Options {
        // Over WorkspaceStore::shared() when null.
        WorkspaceStore* store = nullptr;
        // The screenshot tour has no server: it shows the store as it stands.
        bool loadsOnAppear = true;
        // Times the copied mark of an invitation link; the system clock when
        // null.
        Clock* clock = nullptr;
    };

    // Over the shared store, loading on appearance.
    explicit TeamManagementView(QWidget* parent = nullptr);
    // Options has no default argument here: the member initializers of a nested struct cannot be
    // used for one until the enclosing class is complete. The overload above covers the default
    // case.
    explicit TeamManagementView(Options options, QWidget* parent = nullptr);

    // Const applies to the view only; the model comes back mutable. The reference does not extend
    // the model's life.
    TeamManagementViewModel& model() const { return *m_model; }
    QStackedWidget* mainArea() const { return m_main; }
    QWidget* loadingPage() const { return m_loading; }
    QWidget* teamPage() const { return m_team; }
    QWidget* emptyPage() const { return m_empty; }
    InlineFeedback* feedback() const { return m_feedback; }
    SettingsUI::SettingsLabel* workspaceName() const { return m_name; }
    RoleBadge* roleBadge() const { return m_role; }
    SettingsUI::SettingsLabel* workspaceSubtitle() const { return m_subtitle; }
    SettingsUI::SettingsLabel* pickerText() const { return m_pickerText; }
    SettingsUI::WorkspaceMenuLabel* pickerMenuLabel() const { return m_pickerLabel; }
    QMenu* pickerMenu() const { return m_pickerMenu; }
    SettingsUI::WorkspaceMenuLabel* scopeMenuLabel() const { return m_scopeLabel; }
    QMenu* scopeMenu() const { return m_scopeMenu; }
    ActivitySpinner* scopeSpinner() const { return m_scopeSpinner; }
    QLineEdit* createField() const { return m_createField; }
    QLineEdit* joinField() const { return m_joinField; }
    TeamBusyButton* createButton() const { return m_createButton; }
    TeamBusyButton* joinButton() const { return m_joinButton; }
    QAbstractButton* setupDisclosure() const { return m_disclosure; }
    QWidget* setupContent() const { return m_setupContent; }
    QBoxLayout* setupColumns() const { return m_setupColumns; }
    QLineEdit* setupCreateField() const { return m_setupCreateField; }
    QLineEdit* setupJoinField() const { return m_setupJoinField; }
    TeamBusyButton* setupCreateButton() const { return m_setupCreateButton; }
    TeamBusyButton* setupJoinButton() const { return m_setupJoinButton; }
    QLineEdit* inviteField() const { return m_inviteField; }
    SettingsUI::WorkspaceMenuLabel* inviteRoleMenuLabel() const { return m_inviteRoleLabel; }
    QMenu* inviteRoleMenu() const { return m_inviteRoleMenu; }
    SettingsUI::SettingsLabel* inviteRoleText() const { return m_inviteRoleText; }
    TeamBusyButton* inviteButton() const { return m_inviteButton; }
    TeamCountBadge* memberCount() const { return m_memberCount; }
    QLineEdit* memberSearchField() const { return m_memberSearchField; }
    SettingsUI::WorkspaceControlButton* exportButton() const { return m_exportButton; }
    SettingsUI::WorkspaceControlButton* refreshButton() const { return m_refreshButton; }
    QWidget* membersLoadingRow() const { return m_membersLoading; }
    QWidget* membersEmptyRow() const { return m_membersEmpty; }
    SettingsUI::SettingsLabel* membersEmptyText() const { return m_membersEmptyText; }
    // A reference to the view's own list, so later changes show through it. Copy the list before
    // doing anything that may change the rows while looping over it.
    const QList<TeamMemberSettingsRow*>& memberRows() const { return m_memberRows; }
    QWidget* pendingInvitesGroup() const { return m_pendingGroup; }
    const QList<PendingInviteSettingsRow*>& inviteRows() const { return m_inviteRows; }

protected:
    // Qt sends a show event every time the widget appears, not just the first time, so work
    // started here has to tolerate being started again.
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildLoading();
    QWidget* buildTeam();
    QWidget* buildEmpty();
    QWidget* buildSetup();
    QWidget* buildInvite();
    QWidget* buildMembers();
    // The flag picks between the two kinds of field, create and join. Each kind has two members, a
    // plain one and a setup one.
    QLineEdit* makeField(const QString& placeholder, bool create);
    void refresh();
    void refreshPicker();
    void refreshScope();
    void refreshInvite();
    void refreshMembers();
    void refreshPendingInvites();
    // Depends on the available width, which is why it belongs with resizing. A QBoxLayout can
    // change direction in place, so the two columns can go from side by side to stacked without
    // being moved to another layout.
    void fitSetupColumns();
    // Whether `menu` must be filled again for what `key` describes; clears
    // it when so. A keystroke refreshes the pane, and rebuilding menus with
    // their icons each time is wasted work.
    bool startMenuFill(QMenu* menu, QStringList key);

    // Shared ownership: whoever holds another copy of this pointer keeps the model alive after the
    // view is gone.
    std::shared_ptr<TeamManagementViewModel> m_model;
    // The one plain member without an initializer here, so the constructor has to set it before
    // anything reads it.
    bool m_loadsOnAppear;
    QStackedWidget* m_main = nullptr;
    QWidget* m_loading = nullptr;
    QWidget* m_team = nullptr;
    QWidget* m_empty = nullptr;
    InlineFeedback* m_feedback = nullptr;
    SettingsUI::SettingsLabel* m_name = nullptr;
    RoleBadge* m_role = nullptr;
    SettingsUI::SettingsLabel* m_subtitle = nullptr;
    SettingsUI::SettingsLabel* m_pickerText = nullptr;
    SettingsUI::WorkspaceMenuLabel* m_pickerLabel = nullptr;
    QMenu* m_pickerMenu = nullptr;
    SettingsUI::WorkspaceMenuLabel* m_scopeLabel = nullptr;
    QMenu* m_scopeMenu = nullptr;
    ActivitySpinner* m_scopeSpinner = nullptr;
    QLineEdit* m_createField = nullptr;
    QLineEdit* m_joinField = nullptr;
    TeamBusyButton* m_createButton = nullptr;
    TeamBusyButton* m_joinButton = nullptr;
    QAbstractButton* m_disclosure = nullptr;
    QWidget* m_setupContent = nullptr;
    QBoxLayout* m_setupColumns = nullptr;
    QWidget* m_setupCreateColumn = nullptr;
    QWidget* m_setupJoinColumn = nullptr;
    QLineEdit* m_setupCreateField = nullptr;
    QLineEdit* m_setupJoinField = nullptr;
    TeamBusyButton* m_setupCreateButton = nullptr;
    TeamBusyButton* m_setupJoinButton = nullptr;
    QLineEdit* m_inviteField = nullptr;
    SettingsUI::WorkspaceMenuLabel* m_inviteRoleLabel = nullptr;
    QMenu* m_inviteRoleMenu = nullptr;
    SettingsUI::SettingsLabel* m_inviteRoleText = nullptr;
    TeamBusyButton* m_inviteButton = nullptr;
    TeamCountBadge* m_memberCount = nullptr;
    QLineEdit* m_memberSearchField = nullptr;
    SettingsUI::WorkspaceControlButton* m_exportButton = nullptr;
    SettingsUI::WorkspaceControlButton* m_refreshButton = nullptr;
    QWidget* m_membersLoading = nullptr;
    QWidget* m_membersEmpty = nullptr;
    SettingsUI::SettingsLabel* m_membersEmptyText = nullptr;
    QWidget* m_memberList = nullptr;
    // Plain pointers: removing an entry does not delete its widget, and deleting a row leaves a
    // dangling entry, so the two must be done together. The same holds for the invitation rows
    // below.
    QList<TeamMemberSettingsRow*> m_memberRows;
    QWidget* m_pendingGroup = nullptr;
    QWidget* m_inviteList = nullptr;
    QList<PendingInviteSettingsRow*> m_inviteRows;
    // The page shown at the last refresh, so the empty state's focus rule
    // runs when it comes into view.
    QWidget* m_shownPage = nullptr;
    // The last key used to fill each menu, looked up by the menu's address. An entry does not
    // vanish with its menu, so replacing a menu means removing its entry too.
    QHash<QMenu*, QStringList> m_menuKeys;
};

} // namespace corvane
