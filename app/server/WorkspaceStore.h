#pragma once

#include "app/server/WorkspaceService.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

// The user's workspaces as the interface shows them: the list, the selected
// workspace, its members and the invitations sent in this run, with loading
// flags and the last load error. Each property signals every assignment.
// Whenever the list is assigned, the default workspace is handed to the sync
// client. Nothing is kept across launches. Main thread only.
class WorkspaceStore : public QObject {
    Q_OBJECT
public:
    // Receives the id of the first workspace flagged default, or none.
    using DefaultWorkspacePublisher = std::function<void(const std::optional<QUuid>&)>;

    WorkspaceStore(std::shared_ptr<WorkspaceServicing> service, DefaultWorkspacePublisher publishDefault,
        QObject* parent = nullptr);

    // Over its own WorkspaceService on HTTPClient::shared(); lives for the
    // whole process.
    static WorkspaceStore& shared();

    const QList<APIWorkspaceResponseDto>& workspaces() const { return m_workspaces; }
    const QList<APIMemberResponseDto>& members() const { return m_members; }
    const QList<APIInviteResponseDto>& pendingInvites() const { return m_pendingInvites; }
    bool isLoading() const { return m_isLoading; }
    bool isLoadingMembers() const { return m_isLoadingMembers; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    const std::optional<QUuid>& selectedWorkspaceId() const { return m_selectedWorkspaceId; }

    void setWorkspaces(QList<APIWorkspaceResponseDto> workspaces);
    void setMembers(QList<APIMemberResponseDto> members);
    void setPendingInvites(QList<APIInviteResponseDto> invites);
    void setErrorMessage(std::optional<QString> message);
    // Changes the selection alone; selectWorkspace also empties the members
    // and invitations.
    void setSelectedWorkspaceId(std::optional<QUuid> id);

    std::optional<APIWorkspaceResponseDto> selectedWorkspace() const;
    // Team workspaces not flagged default, in list order.
    QList<APIWorkspaceResponseDto> teamWorkspaces() const;
    // The selected workspace when it is a team one, else the first team
    // workspace.
    std::optional<APIWorkspaceResponseDto> activeWorkspace() const;
    bool canManageActiveWorkspace() const;
    // What an invitation may ask for: "member" unless the user manages the
    // active workspace.
    APIInviteMemberDto::Role effectiveInviteRole(APIInviteMemberDto::Role requested) const;

    void selectWorkspace(std::optional<QUuid> id);

    // Never throw: failures land in errorMessage.
    QCoro::Task<> loadWorkspaces();
    QCoro::Task<> loadMembers();

    // Throw the service's error, leaving the store as it was.
    QCoro::Task<APIWorkspaceResponseDto> createWorkspace(QString name);
    // These four act on the workspace selected when they start and throw
    // APIError::invalidParameters("No workspace selected") without one.
    QCoro::Task<APIInviteResponseDto> inviteMember(QString email, APIInviteMemberDto::Role role);
    QCoro::Task<APIMemberResponseDto> updateMemberRole(QUuid memberId, APIUpdateMemberDto::Role role);
    QCoro::Task<> removeMember(QUuid memberId);
    QCoro::Task<APIWorkspaceResponseDto> updateWorkspace(APIUpdateWorkspaceDto::DefaultNoteScope defaultNoteScope);
    // Joins, reloads and selects the joined workspace (fetching it when the
    // reloaded list lacks it). Throws APIError::invalidParameters("Invite
    // token is empty") for a blank token.
    QCoro::Task<APIAcceptInviteResponseDto> acceptInvite(QString token);

Q_SIGNALS:
    void workspacesChanged();
    void membersChanged();
    void pendingInvitesChanged();
    void isLoadingChanged();
    void isLoadingMembersChanged();
    void errorMessageChanged();
    void selectedWorkspaceIdChanged();

private:
    void setIsLoading(bool loading);
    void setIsLoadingMembers(bool loading);
    void reconcileSelection();
    void publishDefaultWorkspace();
    QUuid requireSelection() const;
    // Whether `id` is still the selected workspace, so an answer about it may
    // change what the members pane shows.
    bool isStillSelected(const QUuid& id) const { return m_selectedWorkspaceId == id; }

    QList<APIWorkspaceResponseDto> m_workspaces;
    QList<APIMemberResponseDto> m_members;
    QList<APIInviteResponseDto> m_pendingInvites;
    bool m_isLoading = false;
    bool m_isLoadingMembers = false;
    std::optional<QString> m_errorMessage;
    std::optional<QUuid> m_selectedWorkspaceId;
    std::shared_ptr<WorkspaceServicing> m_service;
    DefaultWorkspacePublisher m_publishDefault;
    // Loads in flight: a flag falls back only when the last one ends.
    int m_workspaceLoads = 0;
    int m_memberLoads = 0;
};

} // namespace corvane
