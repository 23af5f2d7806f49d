#pragma once

#include "app/server/WorkspaceStore.h"

#include <QStringList>

#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace corvane {

class Clock;

// The Team pane's own state over the one workspace store: typed texts, busy
// flags, the members being changed, the copied invitation, the two feedback
// messages and the focus, with the pane's actions.
// Held by shared pointer so an action started from the pane finishes after
// the pane has gone. Main thread only.
class TeamManagementViewModel : public QObject, public std::enable_shared_from_this<TeamManagementViewModel> {
    Q_OBJECT
public:
    enum class FocusField { createWorkspace, inviteEmail, inviteToken, memberSearch };
    enum class MainArea { loading, team, empty };
    struct Feedback {
        enum class Kind { error, success };
        Kind kind = Kind::error;
        QString text;
    };

    // Over WorkspaceStore::shared() when `store` is null and the system clock
    // when `clock` is; both outlive the model.
    static std::shared_ptr<TeamManagementViewModel> make(WorkspaceStore* store = nullptr, Clock* clock = nullptr);

    // How long a copied invitation link shows "Copied".
    static constexpr qint64 copiedResetMs = 2000;

    WorkspaceStore& store() const { return *m_store; }

    // Typed texts and the disclosure, set by the view.
    const QString& newWorkspaceName() const { return m_newWorkspaceName; }
    void setNewWorkspaceName(const QString& name);
    const QString& inviteTokenInput() const { return m_inviteTokenInput; }
    void setInviteTokenInput(const QString& input);
    bool showsWorkspaceSetup() const { return m_showsWorkspaceSetup; }
    void setShowsWorkspaceSetup(bool shows);
    std::optional<FocusField> focusedField() const { return m_focusedField; }
    void setFocusedField(std::optional<FocusField> field);
    const QString& inviteEmail() const { return m_inviteEmail; }
    void setInviteEmail(const QString& email);
    APIInviteMemberDto::Role inviteRole() const { return m_inviteRole; }
    void setInviteRole(APIInviteMemberDto::Role role);
    const QString& memberSearch() const { return m_memberSearch; }
    void setMemberSearch(const QString& search);

    bool isCreatingWorkspace() const { return m_isCreatingWorkspace; }
    bool isAcceptingInvite() const { return m_isAcceptingInvite; }
    bool isUpdatingDefaultScope() const { return m_isUpdatingDefaultScope; }
    const std::optional<QString>& actionError() const { return m_actionError; }
    const std::optional<QString>& acceptedInviteMessage() const { return m_acceptedInviteMessage; }
    bool isInviting() const { return m_isInviting; }
    const QSet<QUuid>& updatingMemberIds() const { return m_updatingMemberIds; }
    const QSet<QUuid>& removingMemberIds() const { return m_removingMemberIds; }
    const std::optional<QUuid>& copiedInviteId() const { return m_copiedInviteId; }

    // Derived from the store on every read.
    QList<APIWorkspaceResponseDto> teamWorkspaces() const { return m_store->teamWorkspaces(); }
    std::optional<APIWorkspaceResponseDto> activeWorkspace() const { return m_store->activeWorkspace(); }
    bool canManageMembers() const;
    APIWorkspaceResponseDto::DefaultNoteScope effectiveDefaultScope() const;
    MainArea mainArea() const;
    std::optional<Feedback> feedback() const;
    QString workspaceSubtitle() const;
    bool canCreate() const;
    bool canJoin() const;
    bool canInvite() const;

    // The store's members that are not removed, in its order.
    QList<APIMemberResponseDto> visibleMembers() const;
    // The visible members the search keeps.
    QList<APIMemberResponseDto> filteredMembers() const;
    // The e-mail's first non-empty piece between "@"s, else the user's id in
    // upper case.
    static QString memberDisplayName(const APIMemberResponseDto& member);
    // `query` trimmed and lower-cased already; an empty one keeps everyone.
    static bool memberMatchesSearch(const APIMemberResponseDto& member, const QString& query);
    // A member's export fields: name, e-mail (else the id), role, status.
    static QStringList csvRow(const APIMemberResponseDto& member);
    // Fields escaped and joined by commas.
    static QString csvLine(const QStringList& fields);
    // The header and every visible member, lines joined by line feeds.
    QString membersCSV() const;

    // The pane came into view: loads the list, picks a team workspace and
    // loads its members. The empty state with no name typed takes the focus.
    QCoro::Task<> loadOnAppear();
    void ensureTeamWorkspaceSelected();
    // The empty state came into view.
    void emptyStateShown();

    // Actions: each checks its own guard, so Return and the buttons agree.
    void createTeamWorkspace();
    void joinWorkspace();
    void updateDefaultNoteScope(APIUpdateWorkspaceDto::DefaultNoteScope scope);
    void selectWorkspace(const QUuid& id);
    void sendInvite();
    void refreshMembers();
    void changeMemberRole(const APIMemberResponseDto& member, APIUpdateMemberDto::Role role);
    void removeMember(const APIMemberResponseDto& member);
    // Puts the link on the clipboard as the server sent it and marks the
    // invitation copied for a while.
    void copyInviteLink(const APIInviteResponseDto& invite);
    void copyMembersCSV();

    // Capitalised raw role ("Owner"), as the badges show it.
    static QString roleTitle(const QString& raw);
    // A member count shown whole; what is not a finite number within range
    // counts as 0.
    static qint64 wholeCount(double count);

Q_SIGNALS:
    // Any of the pane's state or the store's changed.
    void changed();

private:
    TeamManagementViewModel(WorkspaceStore& store, Clock& clock);
    void clearMessages();
    QCoro::Task<> runCreate(std::shared_ptr<TeamManagementViewModel> self, QString name);
    QCoro::Task<> runJoin(std::shared_ptr<TeamManagementViewModel> self, QString token);
    QCoro::Task<> runUpdateScope(
        std::shared_ptr<TeamManagementViewModel> self, APIUpdateWorkspaceDto::DefaultNoteScope scope);
    QCoro::Task<> runInvite(std::shared_ptr<TeamManagementViewModel> self, QString email, APIInviteMemberDto::Role role);
    QCoro::Task<> runRoleChange(std::shared_ptr<TeamManagementViewModel> self, QUuid memberId, APIUpdateMemberDto::Role role);
    QCoro::Task<> runRemoval(std::shared_ptr<TeamManagementViewModel> self, QUuid memberId);
    static void copyPlainText(const QString& text);

    WorkspaceStore* m_store;
    Clock* m_clock;
    QString m_newWorkspaceName;
    QString m_inviteEmail;
    QString m_inviteTokenInput;
    APIInviteMemberDto::Role m_inviteRole = APIInviteMemberDto::Role::member;
    QString m_memberSearch;
    bool m_isCreatingWorkspace = false;
    bool m_isInviting = false;
    bool m_isAcceptingInvite = false;
    bool m_isUpdatingDefaultScope = false;
    QSet<QUuid> m_updatingMemberIds;
    QSet<QUuid> m_removingMemberIds;
    std::optional<QString> m_actionError;
    std::optional<QString> m_acceptedInviteMessage;
    std::optional<QUuid> m_copiedInviteId;
    bool m_showsWorkspaceSetup = false;
    std::optional<FocusField> m_focusedField;
    // The list observer leaves alone the value present at appearance.
    bool m_appeared = false;
    // The selection the observer saw last: an assignment that changes
    // nothing loads nothing.
    std::optional<QUuid> m_observedSelection;
};

} // namespace corvane
