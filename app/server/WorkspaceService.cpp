/*
 * Wraps the workspace, member and invite endpoints, and extracts invite tokens from links or
 * pasted text. Each network method checks for sign-in, builds a typed request, sends it and
 * returns the decoded answer, with failures passing to the awaiting caller. The token parsing is
 * static and needs neither network nor sign-in: inviteToken handles free text and hands links to
 * parseInviteURL, whose result can be given to acceptInvite.
 */
#include "app/server/WorkspaceService.h"

#include "app/server/HTTPClient.h"
#include "app/server/generated/APIConfiguration.h"
#include "core/transcription-types/APIError.h"
#include "core/util/UuidString.h"

#include <QUrlQuery>

namespace corvane {

namespace {

const QString kInvitesComponent = QStringLiteral("workspace-invites");

// The path's components, each decoded on its own so an encoded "/" stays
// inside its component.
QStringList pathComponents(const QUrl& url)
{
    QStringList components;
    // Splitting happens on the still encoded path, so "a%2Fb" comes out as the single component
    // "a/b". Empty parts are skipped, so doubled or trailing slashes do not shift the positions.
    const QStringList encoded = url.path(QUrl::FullyEncoded).split(u'/', Qt::SkipEmptyParts);
    for (const QString& part : encoded)
        components << QUrl::fromPercentEncoding(part.toUtf8());
    return components;
}

// Looks for "token" or "inviteToken", matching case, and lets the first such item decide.
// "?token=%20&inviteToken=abc" gives nothing, because the blank first item ends the search.
std::optional<QString> tokenFromQuery(const QUrl& url)
{
    if (!url.isValid() || !url.hasQuery())
        return std::nullopt;
    const QUrlQuery query(url);
    for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (name != QStringLiteral("token") && name != QStringLiteral("inviteToken"))
            continue;
        const QString token = value.trimmed();
        if (!token.isEmpty())
            return token;
        // An empty item leaves the decision to the path.
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

WorkspaceService::WorkspaceService(HTTPClient& client)
    : m_client(client)
{
}

// Called first in each network method, so no request is built without a token. Inside a coroutine
// the exception surfaces when the caller awaits the task.
void WorkspaceService::requireSignIn() const
{
    // Presence only: the REST client puts the token on the request itself.
    if (!m_client.accessToken())
        throw APIError::notAuthenticated();
}

// Unwraps the list answer, so callers receive just the items.
QCoro::Task<QList<APIWorkspaceResponseDto>> WorkspaceService::list()
{
    requireSignIn();
    APIRequest<APIWorkspaceListResponseDto> request = Paths::WorkspacesController_list();
    const APIWorkspaceListResponseDto answer = co_await API::send(std::move(request));
    co_return answer.items;
}

QCoro::Task<APIWorkspaceResponseDto> WorkspaceService::get(QUuid workspaceId)
{
    requireSignIn();
    APIRequest<APIWorkspaceResponseDto> request = Paths::WorkspacesController_get(uuidString(workspaceId));
    const APIWorkspaceResponseDto answer = co_await API::send(std::move(request));
    co_return answer;
}

QCoro::Task<APIWorkspaceResponseDto> WorkspaceService::create(
    QString name, APICreateWorkspaceDto::DefaultNoteScope defaultNoteScope)
{
    requireSignIn();
    APIRequest<APIWorkspaceResponseDto> request
        = Paths::WorkspacesController_create(APICreateWorkspaceDto { std::move(name), defaultNoteScope });
    const APIWorkspaceResponseDto answer = co_await API::send(std::move(request));
    co_return answer;
}

// Both fields are optional and go into the request body as given; an empty one is not replaced by
// a value here.
QCoro::Task<APIWorkspaceResponseDto> WorkspaceService::update(QUuid workspaceId, std::optional<QString> name,
    std::optional<APIUpdateWorkspaceDto::DefaultNoteScope> defaultNoteScope)
{
    requireSignIn();
    APIRequest<APIWorkspaceResponseDto> request = Paths::WorkspacesController_update(
        uuidString(workspaceId), APIUpdateWorkspaceDto { std::move(name), defaultNoteScope });
    const APIWorkspaceResponseDto answer = co_await API::send(std::move(request));
    co_return answer;
}

QCoro::Task<QList<APIMemberResponseDto>> WorkspaceService::listMembers(QUuid workspaceId)
{
    requireSignIn();
    APIRequest<APIMemberListResponseDto> request = Paths::WorkspacesController_listMembers(uuidString(workspaceId));
    const APIMemberListResponseDto answer = co_await API::send(std::move(request));
    co_return answer.items;
}

QCoro::Task<APIInviteResponseDto> WorkspaceService::invite(
    QUuid workspaceId, QString email, APIInviteMemberDto::Role role)
{
    requireSignIn();
    APIRequest<APIInviteResponseDto> request
        = Paths::WorkspacesController_invite(uuidString(workspaceId), APIInviteMemberDto { std::move(email), role });
    const APIInviteResponseDto answer = co_await API::send(std::move(request));
    co_return answer;
}

QCoro::Task<APIMemberResponseDto> WorkspaceService::updateMember(
    QUuid workspaceId, QUuid memberId, APIUpdateMemberDto::Role role)
{
    requireSignIn();
    APIRequest<APIMemberResponseDto> request = Paths::WorkspacesController_updateMember(
        uuidString(workspaceId), uuidString(memberId), APIUpdateMemberDto { role });
    const APIMemberResponseDto answer = co_await API::send(std::move(request));
    co_return answer;
}

// The endpoint's answer carries no value, so completing without an exception is the only sign of
// success.
QCoro::Task<> WorkspaceService::removeMember(QUuid workspaceId, QUuid memberId)
{
    requireSignIn();
    APIRequest<void> request = Paths::WorkspacesController_removeMember(uuidString(workspaceId), uuidString(memberId));
    co_await API::sendVoid(std::move(request));
}

QCoro::Task<APIAcceptInviteResponseDto> WorkspaceService::acceptInvite(QString token)
{
    requireSignIn();
    // The builder encodes the token as one path segment.
    APIRequest<APIAcceptInviteResponseDto> request = Paths::WorkspaceInvitesController_accept(token);
    const APIAcceptInviteResponseDto answer = co_await API::send(std::move(request));
    co_return answer;
}

// Tries three places in order: the query, the path component after "workspace-invites", then the
// path of a link whose host names the invite. The first one that yields a token wins.
std::optional<QString> WorkspaceService::parseInviteURL(const QUrl& url)
{
    if (std::optional<QString> token = tokenFromQuery(url))
        return token;

    const QStringList components = pathComponents(url);
    // For "/workspace-invites/abc/accept" the marker is at 0 and the result is "abc". A marker in
    // last place has nothing after it and falls through to the host check.
    const qsizetype marker = components.indexOf(kInvitesComponent);
    if (marker >= 0 && marker + 1 < components.size())
        return components[marker + 1];

    const QString host = url.host();
    // In a custom-scheme link the invite word lands in the host, not the path. With host
    // "workspace-invite" and path "/accept/abc", "accept" is skipped as an action word and "abc"
    // is returned.
    if (host == QStringLiteral("workspace-invite") || host == kInvitesComponent) {
        for (const QString& component : components) {
            if (component != QStringLiteral("accept"))
                return component;
        }
    }
    return std::nullopt;
}

// Accepts either a link or a bare token, with surrounding whitespace removed. Blank text gives
// nothing.
std::optional<QString> WorkspaceService::inviteToken(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // A scheme is what marks text as a link. "abc123" has none and is returned as the token
    // itself, as is text that strict parsing rejects.
    const QUrl url(trimmed, QUrl::StrictMode);
    // A link that holds no token gives none: the link itself is never a token.
    if (url.isValid() && !url.scheme().isEmpty())
        return parseInviteURL(url);
    return trimmed;
}

} // namespace corvane
