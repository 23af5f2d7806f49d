/*
 * Holds the state behind the team settings pane and turns its actions into asynchronous calls on
 * the shared workspace store. Store signals are relayed as one changed() signal, and the view then
 * reads derived values afresh. An action clears the old messages, raises a busy mark, emits
 * changed() and starts a coroutine; the coroutine awaits the store, records the result or error
 * text, lowers the mark and emits again. Those coroutines hold a shared pointer to the model, so
 * it must be created through make().
 */
#include "app/ui/team/TeamManagementViewModel.h"

#include "core/async/Clock.h"
#include "core/util/ErrorDescription.h"
#include "core/util/Localized.h"
#include "core/util/UuidString.h"

#include <QClipboard>
#include <QGuiApplication>

#include <cmath>
#include <limits>

namespace corvane {

namespace {

// Shared by the can... checks and by the actions, so a name or address of blanks alone counts as
// empty and what is sent carries no outer spaces.
QString teamTrimmed(const QString& text) { return text.trimmed(); }

} // namespace

// The constructor is private, which std::make_shared cannot reach, hence the plain new. Shared
// ownership must exist before any action runs, because shared_from_this() throws without it.
std::shared_ptr<TeamManagementViewModel> TeamManagementViewModel::make(WorkspaceStore* store, Clock* clock)
{
    return std::shared_ptr<TeamManagementViewModel>(new TeamManagementViewModel(
        store ? *store : WorkspaceStore::shared(), clock ? *clock : Clock::system()));
}

// Starts with the store's present selection as already seen, so a signal repeating that id loads
// no members. Passing `this` as context to connect() ends the connections when the model is
// destroyed, which is why the lambdas may capture it bare.
TeamManagementViewModel::TeamManagementViewModel(WorkspaceStore& store, Clock& clock)
    : m_store(&store)
    , m_clock(&clock)
    , m_observedSelection(store.selectedWorkspaceId())
{
    const auto relay = [this] { Q_EMIT changed(); };
    connect(m_store, &WorkspaceStore::membersChanged, this, relay);
    connect(m_store, &WorkspaceStore::pendingInvitesChanged, this, relay);
    connect(m_store, &WorkspaceStore::isLoadingChanged, this, relay);
    connect(m_store, &WorkspaceStore::isLoadingMembersChanged, this, relay);
    connect(m_store, &WorkspaceStore::errorMessageChanged, this, relay);
    connect(m_store, &WorkspaceStore::workspacesChanged, this, [this] {
        // Until loadOnAppear() has run, a list change is only relayed; a model whose pane was not
        // shown leaves the selection untouched.
        if (m_appeared)
            ensureTeamWorkspaceSelected();
        Q_EMIT changed();
    });
    connect(m_store, &WorkspaceStore::selectedWorkspaceIdChanged, this, [this] {
        // The store signals every assignment; only a new selection reloads.
        if (m_store->selectedWorkspaceId() != m_observedSelection) {
            // Recorded before the load starts, so another signal for the same id finds nothing new
            // and asks for no second load.
            m_observedSelection = m_store->selectedWorkspaceId();
            // The store outlives the pane, so its load may run on alone.
            m_store->loadMembers();
        }
        Q_EMIT changed();
    });
}

// Like the other setters, returns without a signal when the value is the same. A view that writes
// its text back in answer to changed() therefore stops there instead of looping.
void TeamManagementViewModel::setNewWorkspaceName(const QString& name)
{
    if (m_newWorkspaceName == name)
        return;
    m_newWorkspaceName = name;
    Q_EMIT changed();
}

void TeamManagementViewModel::setInviteTokenInput(const QString& input)
{
    if (m_inviteTokenInput == input)
        return;
    m_inviteTokenInput = input;
    Q_EMIT changed();
}

void TeamManagementViewModel::setShowsWorkspaceSetup(bool shows)
{
    if (m_showsWorkspaceSetup == shows)
        return;
    m_showsWorkspaceSetup = shows;
    Q_EMIT changed();
}

void TeamManagementViewModel::setFocusedField(std::optional<FocusField> field)
{
    if (m_focusedField == field)
        return;
    m_focusedField = field;
    Q_EMIT changed();
}

void TeamManagementViewModel::setInviteEmail(const QString& email)
{
    if (m_inviteEmail == email)
        return;
    m_inviteEmail = email;
    Q_EMIT changed();
}

// Keeps the choice as made. sendInvite() passes it through the store's effectiveInviteRole(), so
// the role sent can differ from this one.
void TeamManagementViewModel::setInviteRole(APIInviteMemberDto::Role role)
{
    if (m_inviteRole == role)
        return;
    m_inviteRole = role;
    Q_EMIT changed();
}

void TeamManagementViewModel::setMemberSearch(const QString& search)
{
    if (m_memberSearch == search)
        return;
    m_memberSearch = search;
    Q_EMIT changed();
}

// False when no workspace is active, and for any role other than owner or admin.
bool TeamManagementViewModel::canManageMembers() const
{
    const auto active = activeWorkspace();
    return active
        && (active->role == APIWorkspaceResponseDto::Role::owner
            || active->role == APIWorkspaceResponseDto::Role::admin);
}

APIWorkspaceResponseDto::DefaultNoteScope TeamManagementViewModel::effectiveDefaultScope() const
{
    const auto active = activeWorkspace();
    return active ? active->defaultNoteScope : APIWorkspaceResponseDto::DefaultNoteScope::workspace;
}

TeamManagementViewModel::MainArea TeamManagementViewModel::mainArea() const
{
    // Loading wins over the list, so teams already known give way to the loading area while the
    // flag is up.
    if (m_store->isLoading())
        return MainArea::loading;
    return teamWorkspaces().isEmpty() ? MainArea::empty : MainArea::team;
}

// Picks one message by rank: an action's error, then a success text, then the store's own error.
// An error left in place would hide a newer success, so actions reset the old messages first.
std::optional<TeamManagementViewModel::Feedback> TeamManagementViewModel::feedback() const
{
    if (m_actionError)
        return Feedback { Feedback::Kind::error, *m_actionError };
    if (m_acceptedInviteMessage)
        return Feedback { Feedback::Kind::success, *m_acceptedInviteMessage };
    // Once teams are listed, a failed members load is the members list's to show.
    if (m_store->errorMessage() && teamWorkspaces().isEmpty())
        return Feedback { Feedback::Kind::error, *m_store->errorMessage() };
    return std::nullopt;
}

qint64 TeamManagementViewModel::wholeCount(double count)
{
    // 2^63 is exactly representable; anything from it up does not fit.
    constexpr double limit = 9223372036854775808.0;
    // Casting a double outside the range of qint64 is undefined behaviour, so such values stop
    // here. The lower bound is inclusive because -2^63 fits, while 2^63 does not. NaN passes both
    // comparisons as false and is caught by isfinite(). Inside the range the fraction is dropped:
    // 3.9 gives 3 and -0.5 gives 0.
    if (!std::isfinite(count) || count >= limit || count < -limit)
        return 0;
    return static_cast<qint64>(std::trunc(count));
}

QString TeamManagementViewModel::workspaceSubtitle() const
{
    const auto active = activeWorkspace();
    if (!active)
        return localized("settings.create_a_shared_workspace_for_team_notes",
            "Create a shared workspace for team notes, or join one with an invite.");
    // The singular is chosen after truncation, so a count of 1.5 also reads "1 member".
    const qint64 count = wholeCount(active->memberCount);
    const QString countText = count == 1
        ? localized("settings.1_member", "1 member")
        : localizedFormat("%lld members", { QString::number(count) });
    return localizedFormat("%@ · Team folders and notes stay separate from Personal.", { countText });
}

QString TeamManagementViewModel::roleTitle(const QString& raw)
{
    if (raw.isEmpty())
        return raw;
    return raw.left(1).toUpper() + raw.mid(1);
}

bool TeamManagementViewModel::canCreate() const
{
    return !m_isCreatingWorkspace && !teamTrimmed(m_newWorkspaceName).isEmpty();
}

// Asks only for some text and no join under way. Whether the text holds a token is decided in
// joinWorkspace(), which reports an error if it does not.
bool TeamManagementViewModel::canJoin() const
{
    return !m_isAcceptingInvite && !teamTrimmed(m_inviteTokenInput).isEmpty();
}

bool TeamManagementViewModel::canInvite() const
{
    return activeWorkspace().has_value() && !teamTrimmed(m_inviteEmail).isEmpty() && !m_isInviting;
}

QList<APIMemberResponseDto> TeamManagementViewModel::visibleMembers() const
{
    QList<APIMemberResponseDto> visible;
    for (const APIMemberResponseDto& member : m_store->members())
        if (member.status != APIMemberResponseDto::Status::removed)
            visible << member;
    return visible;
}

QList<APIMemberResponseDto> TeamManagementViewModel::filteredMembers() const
{
    // Normalised once here, as memberMatchesSearch() expects: "  Ann " becomes "ann". A search of
    // blanks becomes empty and keeps everyone.
    const QString query = teamTrimmed(m_memberSearch).toLower();
    QList<APIMemberResponseDto> kept;
    for (const APIMemberResponseDto& member : visibleMembers())
        if (memberMatchesSearch(member, query))
            kept << member;
    return kept;
}

QString TeamManagementViewModel::memberDisplayName(const APIMemberResponseDto& member)
{
    if (member.email) {
        const QStringList pieces = member.email->split(QLatin1Char('@'), Qt::SkipEmptyParts);
        if (!pieces.isEmpty())
            return pieces.front();
    }
    return uuidString(member.userID);
}

bool TeamManagementViewModel::memberMatchesSearch(const APIMemberResponseDto& member, const QString& query)
{
    if (query.isEmpty())
        return true;
    // Name and address are lower-cased to meet the lower-case query; role and status are compared
    // as their raw text. A query such as "adm" can thus match by role as well as by name.
    return memberDisplayName(member).toLower().contains(query)
        || member.email.value_or(QString()).toLower().contains(query) || toRaw(member.role).contains(query)
        || toRaw(member.status).contains(query);
}

// The order must stay that of the header in membersCSV(). Without an address the id fills the
// second field, and the first too, through memberDisplayName().
QStringList TeamManagementViewModel::csvRow(const APIMemberResponseDto& member)
{
    return { memberDisplayName(member), member.email ? *member.email : uuidString(member.userID),
        roleTitle(toRaw(member.role)), roleTitle(toRaw(member.status)) };
}

QString TeamManagementViewModel::csvLine(const QStringList& fields)
{
    QStringList escaped;
    escaped.reserve(fields.size());
    for (QString field : fields) {
        // Quotes are doubled before the field is wrapped, otherwise the wrapping quotes would be
        // doubled as well. The field Lee, "Al" becomes "Lee, ""Al""", while a plain Lee stays
        // bare.
        field.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        // A carriage return alone does not call for quotes.
        if (field.contains(QLatin1Char(',')) || field.contains(QLatin1Char('\n')) || field.contains(QLatin1Char('"')))
            field = QLatin1Char('"') + field + QLatin1Char('"');
        escaped << field;
    }
    return escaped.join(QLatin1Char(','));
}

QString TeamManagementViewModel::membersCSV() const
{
    QStringList lines { csvLine({ QStringLiteral("Name"), QStringLiteral("Email"), QStringLiteral("Role"),
        QStringLiteral("Status") }) };
    // Takes the visible members, not the filtered ones, so a search in progress does not shorten
    // the export. With no members the result is the header alone, and no line feed follows the
    // last line.
    for (const APIMemberResponseDto& member : visibleMembers())
        lines << csvLine(csvRow(member));
    return lines.join(QLatin1Char('\n'));
}

QCoro::Task<> TeamManagementViewModel::loadOnAppear()
{
    // Keeps the model alive across the awaits below, even if the pane lets go of it meanwhile.
    std::shared_ptr<TeamManagementViewModel> self = shared_from_this();
    // Set before the load, so a list change signalled while it runs already picks a team.
    self->m_appeared = true;
    QCoro::Task<> loading = self->m_store->loadWorkspaces();
    co_await loading;
    self->ensureTeamWorkspaceSelected();
    // Needed when a team was selected from the start: the selection then does not change, and the
    // observer asks for nothing.
    QCoro::Task<> members = self->m_store->loadMembers();
    co_await members;
}

// Leaves a selected team alone. Otherwise it takes the first team in the store's order, replacing
// a selection of another type, or clears the selection when there are no teams.
void TeamManagementViewModel::ensureTeamWorkspaceSelected()
{
    const auto selected = m_store->selectedWorkspace();
    if (selected && selected->type == APIWorkspaceResponseDto::Type::team)
        return;
    const auto teams = teamWorkspaces();
    m_store->selectWorkspace(teams.isEmpty() ? std::nullopt : std::optional<QUuid>(teams.front().id));
}

void TeamManagementViewModel::emptyStateShown()
{
    // Tested untrimmed, so even a single typed space keeps the focus where it is.
    if (m_newWorkspaceName.isEmpty())
        setFocusedField(FocusField::createWorkspace);
}

void TeamManagementViewModel::clearMessages()
{
    m_actionError.reset();
    m_acceptedInviteMessage.reset();
}

void TeamManagementViewModel::createTeamWorkspace()
{
    if (!canCreate())
        return;
    clearMessages();
    m_isCreatingWorkspace = true;
    Q_EMIT changed();
    // The returned task is dropped; a QCoro task starts at once and runs on without it.
    runCreate(shared_from_this(), teamTrimmed(m_newWorkspaceName));
}

// Parameters are taken by value because the coroutine outlives its caller's frame; a reference
// could dangle after the first suspension.
QCoro::Task<> TeamManagementViewModel::runCreate(std::shared_ptr<TeamManagementViewModel> self, QString name)
{
    bool created = false;
    try {
        QCoro::Task<APIWorkspaceResponseDto> creating = self->m_store->createWorkspace(name);
        co_await creating;
        created = true;
    } catch (...) {
        self->m_actionError = localizedDescription(std::current_exception());
    }
    // The reload stands outside the try block, so trouble in loading members is not recorded as a
    // failed creation. The busy flag stays up until the reload ends, although the name field is
    // already cleared. After a failure the typed name remains for another attempt.
    if (created) {
        self->m_newWorkspaceName.clear();
        Q_EMIT self->changed();
        QCoro::Task<> members = self->m_store->loadMembers();
        co_await members;
    }
    self->m_isCreatingWorkspace = false;
    Q_EMIT self->changed();
}

void TeamManagementViewModel::joinWorkspace()
{
    if (m_isAcceptingInvite)
        return;
    clearMessages();
    const std::optional<QString> token = WorkspaceService::inviteToken(m_inviteTokenInput);
    // Unreadable input ends here, before the busy flag is raised, and the typed text stays for
    // correction.
    if (!token) {
        m_actionError = localized("Paste a valid workspace invite link or token.");
        Q_EMIT changed();
        return;
    }
    m_isAcceptingInvite = true;
    Q_EMIT changed();
    runJoin(shared_from_this(), *token);
}

QCoro::Task<> TeamManagementViewModel::runJoin(std::shared_ptr<TeamManagementViewModel> self, QString token)
{
    try {
        QCoro::Task<APIAcceptInviteResponseDto> accepting = self->m_store->acceptInvite(token);
        const APIAcceptInviteResponseDto answer = co_await accepting;
        // Cleared only once the store has accepted the token, so a failed join keeps the input.
        self->m_inviteTokenInput.clear();
        self->m_acceptedInviteMessage
            = localizedFormat("Joined workspace as %@.", { roleTitle(toRaw(answer.role)) });
    } catch (...) {
        self->m_actionError = localizedDescription(std::current_exception());
    }
    self->m_isAcceptingInvite = false;
    Q_EMIT self->changed();
}

void TeamManagementViewModel::updateDefaultNoteScope(APIUpdateWorkspaceDto::DefaultNoteScope scope)
{
    // Sent even when it matches the current scope: the server stays the judge.
    if (m_isUpdatingDefaultScope)
        return;
    clearMessages();
    m_isUpdatingDefaultScope = true;
    Q_EMIT changed();
    runUpdateScope(shared_from_this(), scope);
}

QCoro::Task<> TeamManagementViewModel::runUpdateScope(
    std::shared_ptr<TeamManagementViewModel> self, APIUpdateWorkspaceDto::DefaultNoteScope scope)
{
    try {
        QCoro::Task<APIWorkspaceResponseDto> updating = self->m_store->updateWorkspace(scope);
        co_await updating;
    } catch (...) {
        self->m_actionError = localizedDescription(std::current_exception());
    }
    self->m_isUpdatingDefaultScope = false;
    Q_EMIT self->changed();
}

// Members are not requested here; the selection observer set up in the constructor does that when
// the id differs from the last one seen.
void TeamManagementViewModel::selectWorkspace(const QUuid& id) { m_store->selectWorkspace(id); }

void TeamManagementViewModel::sendInvite()
{
    if (!canInvite())
        return;
    clearMessages();
    m_isInviting = true;
    Q_EMIT changed();
    // A member always invites members, whatever was chosen before.
    runInvite(shared_from_this(), teamTrimmed(m_inviteEmail), m_store->effectiveInviteRole(m_inviteRole));
}

QCoro::Task<> TeamManagementViewModel::runInvite(
    std::shared_ptr<TeamManagementViewModel> self, QString email, APIInviteMemberDto::Role role)
{
    try {
        // The store appends the invitation and reloads the members itself.
        QCoro::Task<APIInviteResponseDto> inviting = self->m_store->inviteMember(std::move(email), role);
        co_await inviting;
        self->m_inviteEmail.clear();
    } catch (...) {
        self->m_actionError = localizedDescription(std::current_exception());
    }
    self->m_isInviting = false;
    Q_EMIT self->changed();
}

// Starts the load without waiting, and leaves messages and busy marks as they are.
void TeamManagementViewModel::refreshMembers() { m_store->loadMembers(); }

void TeamManagementViewModel::changeMemberRole(const APIMemberResponseDto& member, APIUpdateMemberDto::Role role)
{
    // Sent also when unchanged, and for the signed-in user: the server judges.
    clearMessages();
    // Kept as a set of ids rather than one flag, so changes to several members can run side by
    // side, each row showing its own progress.
    m_updatingMemberIds.insert(member.id);
    Q_EMIT changed();
    runRoleChange(shared_from_this(), member.id, role);
}

QCoro::Task<> TeamManagementViewModel::runRoleChange(
    std::shared_ptr<TeamManagementViewModel> self, QUuid memberId, APIUpdateMemberDto::Role role)
{
    try {
        QCoro::Task<APIMemberResponseDto> updating = self->m_store->updateMemberRole(memberId, role);
        co_await updating;
    } catch (...) {
        self->m_actionError = localizedDescription(std::current_exception());
    }
    self->m_updatingMemberIds.remove(memberId);
    Q_EMIT self->changed();
}

void TeamManagementViewModel::removeMember(const APIMemberResponseDto& member)
{
    clearMessages();
    m_removingMemberIds.insert(member.id);
    Q_EMIT changed();
    // Only the id goes along, by value, so the caller's member need not outlive the call.
    runRemoval(shared_from_this(), member.id);
}

QCoro::Task<> TeamManagementViewModel::runRemoval(std::shared_ptr<TeamManagementViewModel> self, QUuid memberId)
{
    try {
        QCoro::Task<> removing = self->m_store->removeMember(memberId);
        co_await removing;
    } catch (...) {
        self->m_actionError = localizedDescription(std::current_exception());
    }
    self->m_removingMemberIds.remove(memberId);
    Q_EMIT self->changed();
}

void TeamManagementViewModel::copyPlainText(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    clipboard->clear();
    clipboard->setText(text);
}

void TeamManagementViewModel::copyInviteLink(const APIInviteResponseDto& invite)
{
    copyPlainText(invite.inviteURL);
    m_copiedInviteId = invite.id;
    Q_EMIT changed();
    // Each copy ends its own mark; a newer copy keeps its mark until its own
    // time is up. A closed pane drops the timer with the model.
    const QUuid id = invite.id;
    // A weak pointer, so the pending timer does not prolong the model's life. With invitation A
    // copied at 0 ms and B at 1500 ms, A's timer at 2000 finds B's id and does nothing; B's clears
    // the mark at 3500.
    std::weak_ptr<TeamManagementViewModel> weak = weak_from_this();
    m_clock->schedule(copiedResetMs, this, [weak, id] {
        const std::shared_ptr<TeamManagementViewModel> self = weak.lock();
        if (!self || self->m_copiedInviteId != id)
            return;
        self->m_copiedInviteId.reset();
        Q_EMIT self->changed();
    });
}

void TeamManagementViewModel::copyMembersCSV()
{
    copyPlainText(membersCSV());
    // feedback() ranks an error above a success, so an old one would hide the text set next.
    m_actionError.reset();
    // Shown as it stands, like a server's text.
    m_acceptedInviteMessage = QStringLiteral("Members CSV copied to clipboard.");
    Q_EMIT changed();
}

} // namespace corvane
