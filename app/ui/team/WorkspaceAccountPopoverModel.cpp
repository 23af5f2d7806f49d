/*
 * Derives what the account popover shows from the workspace store and the given fields, and
 * carries out the user's choices. Nothing is cached: the getters read the store on each call, and
 * changed, passed on from two store signals, tells the view to read again. The choose functions
 * call the owner's callbacks, any of which may be empty; selecting a workspace does not touch the
 * store here but is left to onSelectWorkspace.
 */
#include "app/ui/team/WorkspaceAccountPopoverModel.h"

#include "app/ui/team/TeamManagementViewModel.h"
#include "core/util/Graphemes.h"
#include "core/util/Localized.h"
#include "platform/bundle/Bundle.h"
#include "platform/desktop/BrowserOpener.h"

#include <QLocale>
#include <QLoggingCategory>

namespace corvane {

namespace {

Q_LOGGING_CATEGORY(lcAccountPopover, "ui.WorkspaceAccountPopover")

} // namespace

WorkspaceAccountPopoverModel::WorkspaceAccountPopoverModel(Fields fields, QObject* parent)
    : QObject(parent)
    , m_fields(std::move(fields))
{
    // The store is a precondition for the caller: the assertion does nothing in release builds,
    // and the getters use the store without a test.
    Q_ASSERT(m_fields.workspaceStore);
    connect(m_fields.workspaceStore, &WorkspaceStore::workspacesChanged, this, &WorkspaceAccountPopoverModel::changed);
    connect(m_fields.workspaceStore, &WorkspaceStore::selectedWorkspaceIdChanged, this,
        &WorkspaceAccountPopoverModel::changed);
}

std::optional<APIWorkspaceResponseDto> WorkspaceAccountPopoverModel::activeTeamWorkspace() const
{
    // With teams off, a team that is still selected in the store is ignored, so title, avatar and
    // selection fall back to the user's own.
    if (!m_fields.teamsEnabled)
        return std::nullopt;
    auto selected = store().selectedWorkspace();
    if (selected && selected->type == APIWorkspaceResponseDto::Type::team)
        return selected;
    return std::nullopt;
}

QList<APIWorkspaceResponseDto> WorkspaceAccountPopoverModel::listedTeamWorkspaces() const
{
    QList<APIWorkspaceResponseDto> listed;
    if (!m_fields.teamsEnabled)
        return listed;
    for (const auto& w : store().workspaces())
        if (w.type == APIWorkspaceResponseDto::Type::team)
            listed.append(w);
    return listed;
}

QString WorkspaceAccountPopoverModel::headerTitle() const
{
    const auto active = activeTeamWorkspace();
    return active ? active->name : m_fields.userName;
}

QString WorkspaceAccountPopoverModel::headerSubtitle() const
{
    // Reads the selection directly, not through activeTeamWorkspace(), so a selected personal
    // workspace shows its own count. With no selection the user counts as the one member.
    const auto selected = store().selectedWorkspace();
    if (!selected)
        return localized("sidebar.1_member", "1 member");
    return memberCountText(selected->memberCount);
}

QString WorkspaceAccountPopoverModel::avatarInitials() const
{
    const auto active = activeTeamWorkspace();
    return initials(active ? active->name : m_fields.userInitials);
}

bool WorkspaceAccountPopoverModel::isSelected(const QUuid& workspaceId) const
{
    const auto active = activeTeamWorkspace();
    return active && active->id == workspaceId;
}

QString WorkspaceAccountPopoverModel::memberCountText(double memberCount)
{
    // A count that is no whole number in range shows as 0.
    const qint64 count = TeamManagementViewModel::wholeCount(memberCount);
    if (count == 1)
        return localized("sidebar.1_member", "1 member");
    // The number goes in as text already formatted for the locale: 3 gives "3 members", and 1234
    // gives "1,234 members" in US English. A count of 2.5 becomes 0 and reads "0 members".
    return fillPlaceholders(localized("sidebar.lld_members", "%lld members"), { QLocale().toString(count) });
}

// "Ada Marie Byron" gives "AM", the single word "design" gives "DE", and empty or blank text gives
// "?". Ready-made initials such as "AB" are one word and pass through unchanged.
QString WorkspaceAccountPopoverModel::initials(const QString& text)
{
    const QStringList pieces = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return QStringLiteral("?");
    if (pieces.size() == 1)
        return graphemePrefix(pieces.front(), 2).toUpper();
    return (graphemePrefix(pieces[0], 1) + graphemePrefix(pieces[1], 1)).toUpper();
}

std::optional<QUrl> WorkspaceAccountPopoverModel::helpCenterURL(const Bundle& bundle)
{
    // A missing key and a blank value end the same way, as no address.
    const QString address = bundle.infoString(QString::fromLatin1(websiteKey)).value_or(QString()).trimmed();
    if (address.isEmpty())
        return std::nullopt;
    // Strict parsing makes a malformed address invalid instead of repairing it.
    const QUrl url(address, QUrl::StrictMode);
    // Only a web page: the address is the packager's, and a browser is what opens it.
    const QString scheme = url.scheme().toLower();
    // The host test also refuses a bare host name without a scheme, which parses as a path.
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return std::nullopt;
    return url;
}

// Both failures, no usable address and a browser that does not open, are only logged; the caller
// is not told.
void WorkspaceAccountPopoverModel::openHelpCenter(BrowserOpener& browser, const Bundle& bundle)
{
    const auto url = helpCenterURL(bundle);
    if (!url) {
        qCInfo(lcAccountPopover) << "No help center address to open";
        return;
    }
    if (!browser.openUrl(*url))
        qCWarning(lcAccountPopover) << "Nothing opened the help center";
}

void WorkspaceAccountPopoverModel::chooseInviteTeammates()
{
    // The owner decides whether the popover stays while its flow starts.
    if (m_fields.onInviteTeammates)
        m_fields.onInviteTeammates();
}

void WorkspaceAccountPopoverModel::choosePersonal()
{
    // Copied first: the owner may let this model go when it is dismissed.
    const Fields fields = m_fields;
    // No identifier stands for the personal space; chooseTeamWorkspace() passes one.
    if (fields.onSelectWorkspace)
        fields.onSelectWorkspace(std::nullopt);
    if (fields.onDismiss)
        fields.onDismiss();
}

void WorkspaceAccountPopoverModel::chooseTeamWorkspace(const QUuid& workspaceId)
{
    const Fields fields = m_fields;
    if (fields.onSelectWorkspace)
        fields.onSelectWorkspace(workspaceId);
    if (fields.onDismiss)
        fields.onDismiss();
}

void WorkspaceAccountPopoverModel::chooseAddWorkspace()
{
    // Nothing dismisses the popover here, and nothing uses the model after the call, so no copy of
    // the fields is needed.
    if (m_fields.onAddWorkspace)
        m_fields.onAddWorkspace();
}

void WorkspaceAccountPopoverModel::chooseManageTemplates()
{
    // The commands dismiss first and act afterwards, the reverse of the workspace choices, so the
    // second callback has to come from the copy.
    const Fields fields = m_fields;
    if (fields.onDismiss)
        fields.onDismiss();
    if (fields.onManageTemplates)
        fields.onManageTemplates();
}

void WorkspaceAccountPopoverModel::chooseHelpCenter()
{
    const Fields fields = m_fields;
    if (fields.onDismiss)
        fields.onDismiss();
    // Still works if the dismissal destroyed the model, since openHelpCenter() uses only its
    // arguments. Without a given browser or bundle, the system browser and the main bundle serve.
    openHelpCenter(
        fields.browser ? *fields.browser : BrowserOpener::system(), fields.bundle ? *fields.bundle : Bundle::main());
}

void WorkspaceAccountPopoverModel::chooseSettings()
{
    const Fields fields = m_fields;
    if (fields.onDismiss)
        fields.onDismiss();
    if (fields.onOpenSettings)
        fields.onOpenSettings();
}

} // namespace corvane
