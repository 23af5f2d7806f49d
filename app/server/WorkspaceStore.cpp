/*
 * Carries out the workspace operations by awaiting the service and writing its answers into the
 * fields through the setters, which assign first and signal second. Control returns to the event
 * loop at a wait, so the selection can change before an answer arrives; operations on members and
 * invitations therefore keep the id they started with and compare it afterwards. The two loads
 * turn failures into state, while the other operations let the service's exceptions reach their
 * caller. Assigning the workspace list also publishes the default workspace, but leaves the
 * selection alone, so callers adjust that next.
 */
#include "app/server/WorkspaceStore.h"

#include "app/diagnostics/AppLogs.h"
#include "app/server/HTTPClient.h"
#include "core/sync/SyncClient.h"
#include "core/transcription-types/APIError.h"
#include "core/util/ErrorDescription.h"
#include "core/util/UuidString.h"

#include <algorithm>
#include <exception>

namespace corvane {

namespace {

bool manages(APIWorkspaceResponseDto::Role role)
{
    return role == APIWorkspaceResponseDto::Role::owner || role == APIWorkspaceResponseDto::Role::admin;
}

// Gives the position of the first match, or -1 when the id is absent, so callers must test the
// sign before indexing.
template <typename Record> qsizetype indexOfId(const QList<Record>& records, const QUuid& id)
{
    const auto found = std::find_if(records.begin(), records.end(), [&](const Record& r) { return r.id == id; });
    return found == records.end() ? -1 : qsizetype(found - records.begin());
}

// The first record with `id` gives way to `record`; without one it is
// appended.
template <typename Record>
QList<Record> replacingOrAppending(QList<Record> records, const QUuid& id, const Record& record)
{
    // The list came in by value, so the edit touches a copy; the store's own list changes, and
    // signals, when the caller hands the result to a setter.
    const qsizetype index = indexOfId(records, id);
    if (index >= 0)
        records[index] = record;
    else
        records << record;
    return records;
}

// The sync client counts the default workspace's notes as personal ones.
void publishToSyncClient(const std::optional<QUuid>& defaultWorkspaceId)
{
    SyncClient::shared().setPersonalDefaultWorkspaceId(defaultWorkspaceId);
}

} // namespace

// The publisher may be empty, since it is tested before use. The service must not be null: the
// operations dereference it unchecked.
WorkspaceStore::WorkspaceStore(
    std::shared_ptr<WorkspaceServicing> service, DefaultWorkspacePublisher publishDefault, QObject* parent)
    : QObject(parent)
    , m_service(std::move(service))
    , m_publishDefault(std::move(publishDefault))
{
}

WorkspaceStore& WorkspaceStore::shared()
{
    // Built on the first call and never deleted, so no destructor runs at process exit and
    // references to it stay valid until then.
    static WorkspaceStore* const instance
        = new WorkspaceStore(std::make_shared<WorkspaceService>(HTTPClient::shared()), &publishToSyncClient);
    return *instance;
}

void WorkspaceStore::setWorkspaces(QList<APIWorkspaceResponseDto> workspaces)
{
    // Assigned before the signal so that slots reading workspaces() see the new list. Directly
    // connected slots run before the default workspace is published.
    m_workspaces = std::move(workspaces);
    Q_EMIT workspacesChanged();
    publishDefaultWorkspace();
}

void WorkspaceStore::setMembers(QList<APIMemberResponseDto> members)
{
    m_members = std::move(members);
    Q_EMIT membersChanged();
}

void WorkspaceStore::setPendingInvites(QList<APIInviteResponseDto> invites)
{
    m_pendingInvites = std::move(invites);
    Q_EMIT pendingInvitesChanged();
}

void WorkspaceStore::setIsLoading(bool loading)
{
    m_isLoading = loading;
    Q_EMIT isLoadingChanged();
}

void WorkspaceStore::setIsLoadingMembers(bool loading)
{
    m_isLoadingMembers = loading;
    Q_EMIT isLoadingMembersChanged();
}

void WorkspaceStore::setErrorMessage(std::optional<QString> message)
{
    m_errorMessage = std::move(message);
    Q_EMIT errorMessageChanged();
}

void WorkspaceStore::setSelectedWorkspaceId(std::optional<QUuid> id)
{
    m_selectedWorkspaceId = id;
    Q_EMIT selectedWorkspaceIdChanged();
}

std::optional<APIWorkspaceResponseDto> WorkspaceStore::selectedWorkspace() const
{
    // A selected id can be missing from the list, as setSelectedWorkspaceId does not check it;
    // that case gives none, just like no selection.
    if (!m_selectedWorkspaceId)
        return std::nullopt;
    const qsizetype index = indexOfId(m_workspaces, *m_selectedWorkspaceId);
    if (index < 0)
        return std::nullopt;
    return m_workspaces[index];
}

QList<APIWorkspaceResponseDto> WorkspaceStore::teamWorkspaces() const
{
    QList<APIWorkspaceResponseDto> teams;
    for (const APIWorkspaceResponseDto& workspace : m_workspaces) {
        if (workspace.type == APIWorkspaceResponseDto::Type::team && !workspace.isDefault)
            teams << workspace;
    }
    return teams;
}

std::optional<APIWorkspaceResponseDto> WorkspaceStore::activeWorkspace() const
{
    std::optional<APIWorkspaceResponseDto> selected = selectedWorkspace();
    // A selected team workspace counts even when flagged default, whereas the fallback skips
    // default ones. With a personal P, a default team D and a team T in the list, selecting D
    // gives D, while selecting P gives T.
    if (selected && selected->type == APIWorkspaceResponseDto::Type::team)
        return selected;
    const QList<APIWorkspaceResponseDto> teams = teamWorkspaces();
    if (teams.isEmpty())
        return std::nullopt;
    return teams.first();
}

bool WorkspaceStore::canManageActiveWorkspace() const
{
    const std::optional<APIWorkspaceResponseDto> active = activeWorkspace();
    // Without an active workspace the answer is false, which makes effectiveInviteRole fall back
    // to member.
    return active && manages(active->role);
}

APIInviteMemberDto::Role WorkspaceStore::effectiveInviteRole(APIInviteMemberDto::Role requested) const
{
    // inviteMember does not apply this limit itself; it sends the role it is given.
    return canManageActiveWorkspace() ? requested : APIInviteMemberDto::Role::member;
}

void WorkspaceStore::publishDefaultWorkspace()
{
    // Stays empty when no workspace is flagged, and is published even so: emptying the list after
    // a failed load thereby withdraws the earlier default.
    std::optional<QUuid> defaultId;
    const auto found = std::find_if(m_workspaces.begin(), m_workspaces.end(),
        [](const APIWorkspaceResponseDto& workspace) { return workspace.isDefault; });
    if (found != m_workspaces.end())
        defaultId = found->id;
    // Calling an empty std::function would throw std::bad_function_call out of setWorkspaces.
    if (m_publishDefault)
        m_publishDefault(defaultId);
}

void WorkspaceStore::selectWorkspace(std::optional<QUuid> id)
{
    // The id changes first, so slots on the two later signals already see the new selection.
    // Choosing the current workspace again empties its lists too, and nothing is fetched here:
    // loadMembers has to follow.
    setSelectedWorkspaceId(id);
    setMembers({});
    setPendingInvites({});
}

void WorkspaceStore::reconcileSelection()
{
    // A selection that is still listed keeps its members and invitations. Otherwise the first
    // workspace takes over: with A and B listed and C selected, A becomes selected and both lists
    // are emptied. An empty list leaves no selection.
    if (m_selectedWorkspaceId && indexOfId(m_workspaces, *m_selectedWorkspaceId) >= 0)
        return;
    selectWorkspace(m_workspaces.isEmpty() ? std::nullopt : std::optional<QUuid>(m_workspaces.first().id));
}

// Returns a copy, taken before the first wait, so the operation stays with one workspace even if
// the user selects another meanwhile. Because the callers are coroutines, the exception surfaces
// when their task is awaited.
QUuid WorkspaceStore::requireSelection() const
{
    if (!m_selectedWorkspaceId)
        throw APIError::invalidParameters(QStringLiteral("No workspace selected"));
    return *m_selectedWorkspaceId;
}

QCoro::Task<> WorkspaceStore::loadWorkspaces()
{
    ++m_workspaceLoads;
    setIsLoading(true);
    setErrorMessage(std::nullopt);
    QList<APIWorkspaceResponseDto> loaded;
    // Holding the exception lets success and failure share the decrement below; a load that
    // skipped it would leave the flag on for good.
    std::exception_ptr failure;
    try {
        QCoro::Task<QList<APIWorkspaceResponseDto>> listing = m_service->list();
        loaded = co_await std::move(listing);
    } catch (...) {
        failure = std::current_exception();
    }
    --m_workspaceLoads;
    if (!failure) {
        // The list must be in place first, because reconcileSelection checks the selected id
        // against it.
        setWorkspaces(std::move(loaded));
        reconcileSelection();
    } else {
        // After a failure nothing from the earlier list remains, including the selection, so later
        // member operations throw until a workspace is selected again.
        setWorkspaces({});
        setMembers({});
        setPendingInvites({});
        setSelectedWorkspaceId(std::nullopt);
        setErrorMessage(localizedDescription(failure));
    }
    // With two overlapping loads the count goes 1, 2, 1, 0, and the flag drops at 0, not when the
    // first answer arrives.
    if (m_workspaceLoads == 0)
        setIsLoading(false);
}

QCoro::Task<> WorkspaceStore::loadMembers()
{
    // No request is sent and the loading flag is not touched; an empty member list is the correct
    // result here.
    if (!m_selectedWorkspaceId) {
        setMembers({});
        co_return;
    }
    // Copied because the field may name another workspace, or none, once the wait is over.
    const QUuid workspaceId = *m_selectedWorkspaceId;
    ++m_memberLoads;
    setIsLoadingMembers(true);
    QList<APIMemberResponseDto> loaded;
    std::exception_ptr failure;
    try {
        QCoro::Task<QList<APIMemberResponseDto>> listing = m_service->listMembers(workspaceId);
        loaded = co_await std::move(listing);
    } catch (...) {
        failure = std::current_exception();
    }
    --m_memberLoads;
    // This test comes before the one for failure, so an error about a workspace no longer selected
    // is dropped as well and sets no message.
    if (!isStillSelected(workspaceId)) {
        // Another workspace is shown now; its members must not be replaced.
        qCInfo(AppLogs::api, "Dropped the member list of workspace %s: no longer selected",
            qUtf8Printable(uuidString(workspaceId)));
    } else if (!failure) {
        // An earlier error message stays in place; of the two loads, loadWorkspaces is the one
        // that clears it.
        setMembers(std::move(loaded));
    } else {
        setMembers({});
        setErrorMessage(localizedDescription(failure));
    }
    if (m_memberLoads == 0)
        setIsLoadingMembers(false);
}

QCoro::Task<APIWorkspaceResponseDto> WorkspaceStore::createWorkspace(QString name)
{
    QCoro::Task<APIWorkspaceResponseDto> creating
        = m_service->create(std::move(name), APICreateWorkspaceDto::DefaultNoteScope::workspace);
    const APIWorkspaceResponseDto created = co_await std::move(creating);
    // Copied after the wait, so changes made to the list while the request ran are kept.
    QList<APIWorkspaceResponseDto> workspaces = m_workspaces;
    workspaces << created;
    setWorkspaces(std::move(workspaces));
    // Selected once it is in the list, so a slot on this signal can already find it through
    // selectedWorkspace(). The emptied members are not loaded here.
    setSelectedWorkspaceId(created.id);
    setMembers({});
    setPendingInvites({});
    co_return created;
}

QCoro::Task<APIInviteResponseDto> WorkspaceStore::inviteMember(QString email, APIInviteMemberDto::Role role)
{
    const QUuid workspaceId = requireSelection();
    QCoro::Task<APIInviteResponseDto> inviting = m_service->invite(workspaceId, std::move(email), role);
    const APIInviteResponseDto invitation = co_await std::move(inviting);
    // When the selection has moved on, the invitation still exists on the server, but only the
    // return value reports it; adding it here would show it under the wrong workspace.
    if (isStillSelected(workspaceId)) {
        QList<APIInviteResponseDto> invites = m_pendingInvites;
        invites << invitation;
        setPendingInvites(std::move(invites));
        // loadMembers keeps its failures to itself, so a failed reload cannot make a sent
        // invitation look refused.
        QCoro::Task<> reloading = loadMembers();
        co_await std::move(reloading);
    }
    co_return invitation;
}

QCoro::Task<APIMemberResponseDto> WorkspaceStore::updateMemberRole(QUuid memberId, APIUpdateMemberDto::Role role)
{
    const QUuid workspaceId = requireSelection();
    QCoro::Task<APIMemberResponseDto> updating = m_service->updateMember(workspaceId, memberId, role);
    const APIMemberResponseDto updated = co_await std::move(updating);
    // A member missing from the current list, for instance because it was not loaded yet, is
    // appended rather than ignored.
    if (isStillSelected(workspaceId))
        setMembers(replacingOrAppending(m_members, memberId, updated));
    co_return updated;
}

QCoro::Task<> WorkspaceStore::removeMember(QUuid memberId)
{
    const QUuid workspaceId = requireSelection();
    QCoro::Task<> removing = m_service->removeMember(workspaceId, memberId);
    co_await std::move(removing);
    if (isStillSelected(workspaceId)) {
        QList<APIMemberResponseDto> members = m_members;
        // Matches the membership record's id, the same one the request used. If a reload has
        // already dropped the record, the list stays equal but is signalled again.
        members.removeIf([&](const APIMemberResponseDto& member) { return member.id == memberId; });
        setMembers(std::move(members));
    }
}

QCoro::Task<APIWorkspaceResponseDto> WorkspaceStore::updateWorkspace(
    APIUpdateWorkspaceDto::DefaultNoteScope defaultNoteScope)
{
    const QUuid workspaceId = requireSelection();
    // The absent name leaves the request with the note scope as its one change.
    QCoro::Task<APIWorkspaceResponseDto> updating = m_service->update(workspaceId, std::nullopt, defaultNoteScope);
    const APIWorkspaceResponseDto updated = co_await std::move(updating);
    // Needs no selection check, since the list covers all workspaces and the record is found by
    // its id. It also republishes the default workspace.
    setWorkspaces(replacingOrAppending(m_workspaces, workspaceId, updated));
    co_return updated;
}

QCoro::Task<APIAcceptInviteResponseDto> WorkspaceStore::acceptInvite(QString token)
{
    // Pasted text often has blanks around it: " abc " is sent as "abc", and a token of blanks
    // alone is refused before any request.
    const QString trimmed = token.trimmed();
    if (trimmed.isEmpty())
        throw APIError::invalidParameters(QStringLiteral("Invite token is empty"));
    QCoro::Task<APIAcceptInviteResponseDto> accepting = m_service->acceptInvite(trimmed);
    const APIAcceptInviteResponseDto accepted = co_await std::move(accepting);

    // A failed reload does not throw but leaves the list empty, so the lookup below misses and the
    // joined workspace is fetched on its own. The reload's error message then remains set.
    QCoro::Task<> reloading = loadWorkspaces();
    co_await std::move(reloading);
    if (indexOfId(m_workspaces, accepted.workspaceID) < 0) {
        // The server may list a new membership late; fetch the workspace
        // itself. A failure here reaches the caller although the
        // invitation was accepted.
        QCoro::Task<APIWorkspaceResponseDto> fetching = m_service->get(accepted.workspaceID);
        const APIWorkspaceResponseDto joined = co_await std::move(fetching);
        QList<APIWorkspaceResponseDto> workspaces = m_workspaces;
        workspaces << joined;
        setWorkspaces(std::move(workspaces));
    }
    // Overrides whatever the reload selected. It has to precede loadMembers, which reads the
    // selection to decide whose members to request.
    selectWorkspace(accepted.workspaceID);
    QCoro::Task<> loadingMembers = loadMembers();
    co_await std::move(loadingMembers);
    co_return accepted;
}

} // namespace corvane
