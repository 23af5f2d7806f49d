#pragma once

#include "app/server/generated/APIWorkspaces.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <optional>

namespace corvane {

class HTTPClient;

// The server's team-workspace operations as the workspace store uses them, so
// tests can answer in its place.
class WorkspaceServicing {
public:
    virtual ~WorkspaceServicing() = default;

    virtual QCoro::Task<QList<APIWorkspaceResponseDto>> list() = 0;
    virtual QCoro::Task<APIWorkspaceResponseDto> get(QUuid workspaceId) = 0;
    virtual QCoro::Task<APIWorkspaceResponseDto> create(
        QString name, APICreateWorkspaceDto::DefaultNoteScope defaultNoteScope)
        = 0;
    virtual QCoro::Task<APIWorkspaceResponseDto> update(QUuid workspaceId, std::optional<QString> name,
        std::optional<APIUpdateWorkspaceDto::DefaultNoteScope> defaultNoteScope)
        = 0;
    virtual QCoro::Task<QList<APIMemberResponseDto>> listMembers(QUuid workspaceId) = 0;
    virtual QCoro::Task<APIInviteResponseDto> invite(QUuid workspaceId, QString email, APIInviteMemberDto::Role role)
        = 0;
    // `memberId` is the membership record's id, not the member's user id.
    virtual QCoro::Task<APIMemberResponseDto> updateMember(
        QUuid workspaceId, QUuid memberId, APIUpdateMemberDto::Role role)
        = 0;
    virtual QCoro::Task<> removeMember(QUuid workspaceId, QUuid memberId) = 0;
    virtual QCoro::Task<APIAcceptInviteResponseDto> acceptInvite(QString token) = 0;
};

// Sends the workspace, member and invitation operations through the REST
// client's authorised send. Keeps no state; main thread only, except the two
// invitation readers, which are pure.
class WorkspaceService : public WorkspaceServicing {
public:
    explicit WorkspaceService(HTTPClient& client);

    // Each throws APIError::notAuthenticated without sending anything while
    // nobody is signed in; the send's own errors pass through unchanged.
    QCoro::Task<QList<APIWorkspaceResponseDto>> list() override;
    QCoro::Task<APIWorkspaceResponseDto> get(QUuid workspaceId) override;
    QCoro::Task<APIWorkspaceResponseDto> create(
        QString name, APICreateWorkspaceDto::DefaultNoteScope defaultNoteScope) override;
    QCoro::Task<APIWorkspaceResponseDto> update(QUuid workspaceId, std::optional<QString> name,
        std::optional<APIUpdateWorkspaceDto::DefaultNoteScope> defaultNoteScope) override;
    QCoro::Task<QList<APIMemberResponseDto>> listMembers(QUuid workspaceId) override;
    QCoro::Task<APIInviteResponseDto> invite(QUuid workspaceId, QString email, APIInviteMemberDto::Role role) override;
    QCoro::Task<APIMemberResponseDto> updateMember(
        QUuid workspaceId, QUuid memberId, APIUpdateMemberDto::Role role) override;
    QCoro::Task<> removeMember(QUuid workspaceId, QUuid memberId) override;
    QCoro::Task<APIAcceptInviteResponseDto> acceptInvite(QString token) override;

    // The invitation token of a link: the first "token" or "inviteToken"
    // query item (trimmed), else the path component after
    // "workspace-invites", else, for our own "workspace-invite(s)" host, the
    // first path component other than "accept". Any thread.
    static std::optional<QString> parseInviteURL(const QUrl& url);
    // The token in what the user pasted: a link is read as a link (and gives
    // nothing when it holds no token), anything else is the token itself,
    // trimmed. Any thread.
    static std::optional<QString> inviteToken(const QString& text);

private:
    void requireSignIn() const;

    HTTPClient& m_client;
};

} // namespace corvane
