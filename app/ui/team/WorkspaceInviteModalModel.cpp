/*
 * Holds the invite card's state and runs its two actions, creating a workspace and sending an
 * invitation. Setters and store changes end in `changed`, and the card reads texts and layout back
 * through getters that work them out from the mode, the store and the fields at each call. An
 * action checks its own precondition, clears the old feedback, raises its busy flag and starts a
 * coroutine, which records the outcome, lowers the flag and signals again.
 */
#include "app/ui/team/WorkspaceInviteModalModel.h"

#include "app/ui/team/TeamManagementViewModel.h"
#include "core/async/Clock.h"
#include "core/util/ErrorDescription.h"
#include "core/util/Localized.h"

#include <QClipboard>
#include <QGuiApplication>

namespace corvane {

// A null `clock` means the system clock. The model has to live in a shared_ptr: the actions call
// shared_from_this(), which throws std::bad_weak_ptr on an object that no shared_ptr owns.
std::shared_ptr<WorkspaceInviteModalModel> WorkspaceInviteModalModel::make(
    WorkspaceStore& store, Mode mode, std::function<void()> onDismiss, Clock* clock)
{
    return std::shared_ptr<WorkspaceInviteModalModel>(
        new WorkspaceInviteModalModel(store, mode, std::move(onDismiss), clock ? *clock : Clock::system()));
}

WorkspaceInviteModalModel::WorkspaceInviteModalModel(
    WorkspaceStore& store, Mode mode, std::function<void()> onDismiss, Clock& clock)
    : m_store(&store)
    , m_mode(mode)
    , m_onDismiss(std::move(onDismiss))
    , m_clock(clock)
{
    // The layout, the workspace row and the role control follow the store.
    for (auto signal : { &WorkspaceStore::workspacesChanged, &WorkspaceStore::selectedWorkspaceIdChanged })
        connect(m_store, signal, this, &WorkspaceInviteModalModel::changed);
}

void WorkspaceInviteModalModel::setWorkspaceName(const QString& name)
{
    if (name == m_workspaceName)
        return;
    m_workspaceName = name;
    Q_EMIT changed();
}

void WorkspaceInviteModalModel::setInviteEmail(const QString& email)
{
    if (email == m_inviteEmail)
        return;
    m_inviteEmail = email;
    Q_EMIT changed();
}

void WorkspaceInviteModalModel::setInviteRole(Role role)
{
    if (role == m_inviteRole)
        return;
    m_inviteRole = role;
    Q_EMIT changed();
}

// Invite mode falls back to the create layout while the store has no active workspace. The result
// is not stored, so the card turns to its invite form as soon as a workspace becomes active.
WorkspaceInviteModalModel::Layout WorkspaceInviteModalModel::layout() const
{
    if (m_mode == Mode::createWorkspace || !m_store->activeWorkspace())
        return Layout::create;
    return Layout::invite;
}

// Spaces alone are no name: "  " trims to an empty string and gives false. The flag bars a second
// creation while one is running.
bool WorkspaceInviteModalModel::canCreateWorkspace() const
{
    return !m_workspaceName.trimmed().isEmpty() && !m_isCreatingWorkspace;
}

bool WorkspaceInviteModalModel::canInvite() const
{
    // The address is the server's to judge.
    return m_store->activeWorkspace().has_value() && !m_inviteEmail.trimmed().isEmpty() && !m_isInviting;
}

QString WorkspaceInviteModalModel::headerSymbol() const
{
    return layout() == Layout::create ? QStringLiteral("building.2") : QStringLiteral("person.badge.plus");
}

QString WorkspaceInviteModalModel::title() const
{
    return layout() == Layout::create ? localized("Create a team workspace") : localized("Invite teammates");
}

QString WorkspaceInviteModalModel::subtitle() const
{
    return layout() == Layout::create ? localized("Start a shared space for meeting notes, folders, and team "
                                                  "knowledge. Personal notes stay private.")
                                      : localized("Invite teammates to a workspace");
}

QString WorkspaceInviteModalModel::createHint() const
{
    // Depends on the mode, not the layout: invite mode can show the create form too, and there an
    // invitation is still to follow.
    return m_mode == Mode::createWorkspace ? localized("After creation, this workspace becomes the active team space.")
                                           : localized("Create the shared space first, then invite teammates into it.");
}

QString WorkspaceInviteModalModel::primaryTitle() const
{
    if (layout() == Layout::invite)
        return localized("Invite teammate");
    return m_mode == Mode::invite ? localized("Create workspace and continue") : localized("Create workspace");
}

QString WorkspaceInviteModalModel::workspaceRowName() const
{
    if (const auto active = m_store->activeWorkspace())
        return active->name;
    return localized("view.team_workspace", "Team workspace");
}

QString WorkspaceInviteModalModel::inviteRoleTitle() const
{
    return TeamManagementViewModel::roleTitle(toRaw(m_inviteRole));
}

QString WorkspaceInviteModalModel::createdInviteSummary() const
{
    if (!m_createdInvite)
        return {};
    return localizedFormat(
        "%@ · %@", { m_createdInvite->email, TeamManagementViewModel::roleTitle(toRaw(m_createdInvite->role)) });
}

void WorkspaceInviteModalModel::clearFeedback()
{
    m_actionError.reset();
    m_createdInvite.reset();
}

void WorkspaceInviteModalModel::createWorkspace()
{
    if (!canCreateWorkspace())
        return;
    clearFeedback();
    // Raised before the coroutine starts. A QCoro task runs at once up to its first real wait and
    // may even finish before the call returns, so raising the flag afterwards could leave it up
    // for good.
    m_isCreatingWorkspace = true;
    Q_EMIT changed();
    runCreate(shared_from_this(), m_workspaceName.trimmed());
}

// `self` and `name` are taken by value and live in the coroutine's frame. The model therefore
// survives a card that closes during the request, and edits to the field do not alter the name
// being sent.
QCoro::Task<> WorkspaceInviteModalModel::runCreate(std::shared_ptr<WorkspaceInviteModalModel> self, QString name)
{
    bool created = false;
    try {
        // The store selects the new workspace, so it becomes the active one.
        QCoro::Task<APIWorkspaceResponseDto> creating = self->m_store->createWorkspace(name);
        co_await creating;
        created = true;
    } catch (...) {
        self->m_actionError = localizedDescription(std::current_exception());
    }
    // A failure skips this block, so the typed name stays for another try.
    if (created) {
        self->m_workspaceName.clear();
        Q_EMIT self->changed();
        QCoro::Task<> members = self->m_store->loadMembers();
        co_await members;
        // In invite mode the card stays and, with the new workspace active,
        // goes on to its invite layout.
        if (self->m_mode == Mode::createWorkspace)
            self->dismiss();
    }
    self->m_isCreatingWorkspace = false;
    Q_EMIT self->changed();
}

void WorkspaceInviteModalModel::sendInvite()
{
    if (!canInvite())
        return;
    clearFeedback();
    m_isInviting = true;
    Q_EMIT changed();
    // The address and the role are settled here; later edits to the form do not reach the running
    // request.
    runInvite(shared_from_this(), m_inviteEmail.trimmed(), m_store->effectiveInviteRole(m_inviteRole));
}

QCoro::Task<> WorkspaceInviteModalModel::runInvite(
    std::shared_ptr<WorkspaceInviteModalModel> self, QString email, Role role)
{
    try {
        QCoro::Task<APIInviteResponseDto> inviting = self->m_store->inviteMember(email, role);
        APIInviteResponseDto invite = co_await inviting;
        self->m_createdInvite = std::move(invite);
        self->m_inviteEmail.clear();
    } catch (...) {
        self->m_actionError = localizedDescription(std::current_exception());
    }
    self->m_isInviting = false;
    Q_EMIT self->changed();
}

// Reads the store on each press, so in invite mode without a workspace the first press creates one
// and a later press sends the invitation.
void WorkspaceInviteModalModel::submitPrimaryAction()
{
    if (m_mode == Mode::invite && m_store->activeWorkspace())
        sendInvite();
    else
        createWorkspace();
}

void WorkspaceInviteModalModel::copyInviteLink(const APIInviteResponseDto& invite)
{
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(invite.inviteURL);
    }
    m_copiedInviteId = invite.id;
    Q_EMIT changed();
    // Each copy its own timer: it ends only the copy that started it.
    const QUuid id = invite.id;
    // If invitation A is copied and then B before A's time is up, A's timer finds B's id and
    // leaves the mark alone; B's own timer ends it.
    m_clock.schedule(copiedDurationMs, this, [this, id] {
        if (m_copiedInviteId == id) {
            m_copiedInviteId.reset();
            Q_EMIT changed();
        }
    });
}

void WorkspaceInviteModalModel::dismiss()
{
    if (m_onDismiss) {
        // The callback may release this model and `m_onDismiss` with it; the local copy keeps the
        // function alive until it returns.
        const auto onDismiss = m_onDismiss;
        onDismiss();
    }
}

} // namespace corvane
