/*
 * Builds the team settings pane and keeps it in step with its view model. Three pages (loading,
 * team, empty) are built once and stacked, with a feedback card below. Control flows in a circle:
 * a widget's signal calls the model, the model emits changed, and refresh writes the model's state
 * back into the widgets on all pages. Texts are written back only when they differ, which ends
 * that circle. Member and invitation rows are reused while their ids and order stay the same, and
 * menus are refilled only when their key changes.
 */
#include "app/ui/team/TeamManagementView.h"

#include "app/look/IconRegistry.h"
#include "app/look/Theme.h"
#include "app/look/WorkspaceStyle.h"
#include "app/ui/common/ActivitySpinner.h"
#include "app/ui/common/SideBySideRow.h"
#include "app/ui/settings/SettingsGroup.h"
#include "app/ui/settings/SettingsLabel.h"
#include "app/ui/settings/SettingsRow.h"
#include "app/ui/settings/SettingsSymbol.h"
#include "app/ui/settings/WorkspaceControlButton.h"
#include "app/ui/settings/WorkspaceMenuLabel.h"
#include "app/ui/settings/WorkspaceSoftTextFieldStyle.h"
#include "app/ui/team/InlineFeedback.h"
#include "app/ui/team/PendingInviteSettingsRow.h"
#include "app/ui/team/RoleBadge.h"
#include "app/ui/team/TeamBusyButton.h"
#include "app/ui/team/TeamCountBadge.h"
#include "app/ui/team/TeamDivider.h"
#include "app/ui/team/TeamLineLabel.h"
#include "app/ui/team/TeamMemberSettingsRow.h"
#include "app/ui/team/TeamSetupDisclosure.h"
#include "core/util/Localized.h"

#include <QBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QStackedWidget>
#include <QTimer>

namespace corvane {

namespace {

using TeamVariant = SettingsUI::WorkspaceControlButtonStyle::Variant;
using TeamShownScope = APIWorkspaceResponseDto::DefaultNoteScope;

constexpr qreal teamRowText = 13;
constexpr qreal teamSecondaryText = 12;
constexpr int teamFieldWidth = 210;

SettingsUI::SettingsLabel* teamLabel(const QString& text, qreal size, QFont::Weight weight, SettingsUI::SettingsLabel::Tone tone)
{
    auto* label = new SettingsUI::SettingsLabel(text, size, weight, tone);
    // Workspace names pass through here, so markup in a name has to appear as typed instead of
    // being rendered.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The tone changes only how strong the badge's fill is: admin gets 0.08, owner and member 0.06.
// The role itself is told by the text.
RoleBadge::Tone teamRoleTone(APIWorkspaceResponseDto::Role role)
{
    switch (role) {
    case APIWorkspaceResponseDto::Role::owner:
        return RoleBadge::Tone::success;
    case APIWorkspaceResponseDto::Role::admin:
        return RoleBadge::Tone::accent;
    case APIWorkspaceResponseDto::Role::member:
        return RoleBadge::Tone::neutral;
    }
    // Covers a value outside the three roles, which the switch would otherwise let fall off the
    // end.
    return RoleBadge::Tone::neutral;
}

// An icon, a title over a wrapping subtitle, and the controls at the end.
QWidget* teamActionCard(const QString& icon, const QString& title, const QString& subtitle, QList<QWidget*> controls)
{
    auto* card = new QWidget;
    auto* line = new QHBoxLayout(card);
    line->setContentsMargins(12, 10, 12, 10);
    line->setSpacing(12);
    auto* symbol = new SettingsUI::SettingsSymbol(icon, 15, QSize(24, 24), SettingsUI::SettingsLabel::Tone::secondary);
    line->addWidget(symbol, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(teamLabel(title, teamRowText, QFont::Normal, SettingsUI::SettingsLabel::Tone::primary));
    auto* sub = teamLabel(subtitle, teamSecondaryText, QFont::Normal, SettingsUI::SettingsLabel::Tone::secondary);
    sub->setWordWrap(true);
    texts->addWidget(sub);
    line->addLayout(texts, 1);
    auto* trailing = new QHBoxLayout;
    trailing->setSpacing(8);
    for (QWidget* control : controls)
        trailing->addWidget(control);
    // The inner layout has no parent widget until this call, which also makes the controls
    // children of the card.
    line->addLayout(trailing);
    return card;
}

// Rows in the order of `items`: when the same ids stand in the same order
// the rows only take new inputs, else they are all made again.
template <typename Row, typename Item, typename IdOf, typename InputsFor, typename MakeRow>
void teamSyncRows(QWidget* listWidget, QList<Row*>& rows, const QList<Item>& items, IdOf idOf,
    InputsFor inputsFor, MakeRow makeRow)
{
    // The size is compared first, so the index into rows stays in range. Shown ids A, B against
    // items A, B count as the same; against B, A or A, C, or with a third item, the list is
    // rebuilt.
    bool sameRows = rows.size() == items.size();
    for (qsizetype i = 0; sameRows && i < items.size(); ++i)
        sameRows = idOf(rows[i]->inputs()) == items[i].id;
    if (sameRows) {
        // Updating in place keeps the widgets, and with them keyboard focus and the callbacks made
        // for each id. Those callbacks are not replaced here, so they must not depend on data that
        // a refresh can change.
        for (qsizetype i = 0; i < items.size(); ++i)
            rows[i]->setInputs(inputsFor(items[i]));
        return;
    }
    auto* list = static_cast<QVBoxLayout*>(listWidget->layout());
    // Empties the layout itself rather than walking rows, because the dividers lie in the layout
    // but not in rows.
    while (QLayoutItem* item = list->takeAt(0)) {
        // Later: a row's own click may be what brought us here.
        if (QWidget* widget = item->widget()) {
            // Deferred deletion leaves the old widget alive until control is back in the event
            // loop; hiding it keeps it from showing among the new rows until then.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt hands the layout item to the caller. Deleting the item does not delete the widget
        // it held.
        delete item;
    }
    // The old pointers go before new rows are added, so a later refresh cannot reach a row that is
    // waiting to be deleted.
    rows.clear();
    for (qsizetype i = 0; i < items.size(); ++i) {
        // Dividers stand between rows only: three items give two dividers, one item or none gives
        // no divider.
        if (i > 0)
            list->addWidget(new TeamDivider);
        Row* row = makeRow(items[i], inputsFor(items[i]));
        list->addWidget(row);
        rows << row;
    }
}

} // namespace

TeamManagementView::TeamManagementView(QWidget* parent)
    : TeamManagementView(Options {}, parent)
{
}

// The order matters: refresh touches the widgets of all three pages and the feedback card without
// null checks, so everything is built before the signal is connected and before the first refresh.
// That first refresh fills the texts, badges and menus that the build methods leave empty.
TeamManagementView::TeamManagementView(Options options, QWidget* parent)
    : SettingsSectionContainer(localized("Team"), QStringLiteral("person.2"), WorkspaceIconTone::teal, parent)
    , m_model(TeamManagementViewModel::make(options.store, options.clock))
    , m_loadsOnAppear(options.loadsOnAppear)
{
    setObjectName(QStringLiteral("settings.pane.Team"));
    m_main = new QStackedWidget;
    m_loading = buildLoading();
    m_team = buildTeam();
    m_empty = buildEmpty();
    // All pages stay alive in the stack, so refresh can write to a page that is not shown and its
    // state is ready when it comes up.
    m_main->addWidget(m_loading);
    m_main->addWidget(m_team);
    m_main->addWidget(m_empty);
    addContent(m_main);
    m_feedback = new InlineFeedback;
    m_feedback->setObjectName(QStringLiteral("team.feedback"));
    addContent(m_feedback);
    connect(m_model.get(), &TeamManagementViewModel::changed, this, &TeamManagementView::refresh);
    refresh();
}

QWidget* TeamManagementView::buildLoading()
{
    auto* group = new SettingsUI::SettingsGroup(std::nullopt);
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(18, 18, 18, 18);
    line->setSpacing(10);
    line->addWidget(new ActivitySpinner(11, 14));
    line->addWidget(teamLabel(localized("Loading teams"), teamRowText, QFont::Normal, SettingsUI::SettingsLabel::Tone::secondary));
    line->addStretch(1);
    group->addRow(row);
    return group;
}

// Makes a field for the create or the join action. Each kind exists twice, on the empty page and
// in the setup section, and both copies write to the same model value. Return calls the model's
// action directly rather than going through the neighbouring button.
QLineEdit* TeamManagementView::makeField(const QString& placeholder, bool create)
{
    auto* field = new QLineEdit;
    field->setPlaceholderText(placeholder);
    SettingsUI::WorkspaceSoftTextFieldStyle::apply(field);
    if (create) {
        connect(
            field, &QLineEdit::textChanged, this, [this](const QString& text) { m_model->setNewWorkspaceName(text); });
        connect(field, &QLineEdit::returnPressed, this, [this] { m_model->createTeamWorkspace(); });
    } else {
        connect(
            field, &QLineEdit::textChanged, this, [this](const QString& text) { m_model->setInviteTokenInput(text); });
        connect(field, &QLineEdit::returnPressed, this, [this] { m_model->joinWorkspace(); });
    }
    return field;
}

// Builds the page for an active team from top to bottom: header, defaults, invitation form,
// members, pending invitations and setup. It keeps pointers to the parts that change; their
// contents come from the refresh methods.
QWidget* TeamManagementView::buildTeam()
{
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);

    // Workspace header.
    auto* workspace = new SettingsUI::SettingsGroup(QStringLiteral("Workspace"));
    auto* header = new QWidget;
    auto* line = new QHBoxLayout(header);
    line->setContentsMargins(12, 10, 12, 10);
    line->setSpacing(12);
    line->addWidget(new SettingsUI::SettingsSymbol(QStringLiteral("building.2.fill"), 15, QSize(24, 24),
                        SettingsUI::SettingsLabel::Tone::secondary),
        0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(8);
    m_name = teamLabel(QString(), teamRowText, QFont::Medium, SettingsUI::SettingsLabel::Tone::primary);
    m_name->setObjectName(QStringLiteral("team.workspace.name"));
    titleLine->addWidget(m_name);
    m_role = new RoleBadge(QString(), RoleBadge::Tone::neutral);
    m_role->setObjectName(QStringLiteral("team.workspace.role"));
    titleLine->addWidget(m_role);
    titleLine->addStretch(1);
    texts->addLayout(titleLine);
    // Wraps rather than being cut where this desktop's fonts need more than a line.
    m_subtitle = new SettingsUI::SettingsLabel(
        QString(), teamSecondaryText, QFont::Normal, SettingsUI::SettingsLabel::Tone::secondary);
    m_subtitle->setWordWrap(true);
    m_subtitle->setObjectName(QStringLiteral("team.workspace.subtitle"));
    texts->addWidget(m_subtitle);
    line->addLayout(texts, 1);
    // Text and menu label are two forms of the same workspace name. Both are built here, and
    // refreshPicker shows at most one of them.
    m_pickerText = teamLabel(QString(), teamRowText, QFont::Normal, SettingsUI::SettingsLabel::Tone::secondary);
    m_pickerText->setObjectName(QStringLiteral("team.workspace.pickerText"));
    line->addWidget(m_pickerText);
    m_pickerLabel = new SettingsUI::WorkspaceMenuLabel(QString(), 132);
    m_pickerLabel->setObjectName(QStringLiteral("team.workspace.picker"));
    // The menu starts empty and belongs to the pane. Its entries are added by refreshPicker
    // through startMenuFill, not here.
    m_pickerMenu = new QMenu(this);
    m_pickerLabel->setMenu(m_pickerMenu);
    line->addWidget(m_pickerLabel);
    workspace->addRow(header);
    column->addWidget(workspace);

    // Where new notes go.
    auto* defaults = new SettingsUI::SettingsGroup(QStringLiteral("Defaults"));
    auto* control = new QWidget;
    auto* controlLine = new QHBoxLayout(control);
    controlLine->setContentsMargins(0, 0, 0, 0);
    controlLine->setSpacing(8);
    m_scopeSpinner = new ActivitySpinner(11, 14);
    controlLine->addWidget(m_scopeSpinner);
    m_scopeLabel = new SettingsUI::WorkspaceMenuLabel(QString(), 150);
    m_scopeLabel->setObjectName(QStringLiteral("team.defaults.scope"));
    m_scopeMenu = new QMenu(this);
    m_scopeLabel->setMenu(m_scopeMenu);
    // The spinner was added first, so inserting at index 0 puts the menu label to its left.
    controlLine->insertWidget(0, m_scopeLabel);
    defaults->addRow(new SettingsUI::SettingsRow(QStringLiteral("New notes"), QStringLiteral("Choose where new notes go by default."),
        QStringLiteral("note.text"), control));
    column->addWidget(defaults);

    auto* invite = new SettingsUI::SettingsGroup(QStringLiteral("Invite Members"));
    invite->addRow(buildInvite());
    column->addWidget(invite);

    auto* members = new SettingsUI::SettingsGroup(QStringLiteral("Members"));
    members->addRow(buildMembers());
    column->addWidget(members);

    auto* pending = new SettingsUI::SettingsGroup(QStringLiteral("Pending Invites"));
    pending->setObjectName(QStringLiteral("team.pending"));
    m_inviteList = new QWidget;
    // teamSyncRows casts the list widget's layout to QVBoxLayout, so both lists, this one and the
    // members' one, have to keep that layout type.
    auto* inviteColumn = new QVBoxLayout(m_inviteList);
    inviteColumn->setContentsMargins(0, 0, 0, 0);
    inviteColumn->setSpacing(0);
    pending->addRow(m_inviteList);
    // The group is kept, not just the list, so that the heading disappears together with the rows
    // when there are no invitations.
    m_pendingGroup = pending;
    column->addWidget(pending);

    auto* more = new SettingsUI::SettingsGroup(QStringLiteral("More Workspaces"));
    more->addRow(buildSetup());
    column->addWidget(more);
    column->addStretch(1);
    return page;
}

// Builds the invitation form. The address goes to the model on every keystroke, so sendInvite
// takes no arguments; Return in the field and the button both lead to it. The role appears either
// as a menu or as fixed text, and refreshInvite picks which.
QWidget* TeamManagementView::buildInvite()
{
    using Tone = SettingsUI::SettingsLabel::Tone;
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(12, 10, 12, 10);
    line->setSpacing(12);
    line->addWidget(
        new SettingsUI::SettingsSymbol(QStringLiteral("person.badge.plus"), 16, QSize(24, 24), Tone::secondary), 0,
        Qt::AlignVCenter);
    // The texts whole beside the controls where the pane has the room, else
    // the controls on a line of their own below them.
    auto* fit = new SideBySideRow(12);
    fit->setObjectName(QStringLiteral("team.invite.fit"));
    auto* textsBox = new QWidget;
    auto* texts = new QVBoxLayout(textsBox);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    texts->addWidget(new TeamLineLabel(localized("Invite teammate"), teamRowText, QFont::Normal, Tone::primary));
    texts->addWidget(new TeamLineLabel(localized("Invite teammates to a workspace"), 11, QFont::Normal, Tone::secondary));
    fit->add(textsBox, 1);
    auto* controls = new QWidget;
    auto* controlLine = new QHBoxLayout(controls);
    controlLine->setContentsMargins(0, 0, 0, 0);
    controlLine->setSpacing(12);
    fit->add(controls, 2);
    line->addWidget(fit, 1);

    m_inviteField = new QLineEdit;
    m_inviteField->setObjectName(QStringLiteral("team.invite.field"));
    m_inviteField->setPlaceholderText(localized("name@company.com"));
    m_inviteField->setAccessibleName(localized("Invite teammate"));
    SettingsUI::WorkspaceSoftTextFieldStyle::apply(m_inviteField);
    // 240 where the pane has the room; narrower before the row pushes the pane wider than its window.
    m_inviteField->setMinimumWidth(150);
    m_inviteField->setMaximumWidth(240);
    m_inviteField->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(
        m_inviteField, &QLineEdit::textChanged, this, [this](const QString& text) { m_model->setInviteEmail(text); });
    connect(m_inviteField, &QLineEdit::returnPressed, this, [this] { m_model->sendInvite(); });
    controlLine->addWidget(m_inviteField, 1, Qt::AlignVCenter);

    m_inviteRoleLabel = new SettingsUI::WorkspaceMenuLabel(QString(), 112);
    m_inviteRoleLabel->setObjectName(QStringLiteral("team.invite.roleMenu"));
    m_inviteRoleMenu = new QMenu(this);
    m_inviteRoleLabel->setMenu(m_inviteRoleMenu);
    controlLine->addWidget(m_inviteRoleLabel, 0, Qt::AlignVCenter);
    // What a member's invitations always carry.
    m_inviteRoleText = teamLabel(localized("Member"), teamRowText, QFont::Normal, Tone::secondary);
    m_inviteRoleText->setObjectName(QStringLiteral("team.invite.roleText"));
    controlLine->addWidget(m_inviteRoleText, 0, Qt::AlignVCenter);

    m_inviteButton = new TeamBusyButton(localized("Invite"), TeamVariant::primary, 78);
    m_inviteButton->setObjectName(QStringLiteral("team.invite.button"));
    connect(m_inviteButton, &TeamBusyButton::clicked, this, [this] { m_model->sendInvite(); });
    controlLine->addWidget(m_inviteButton, 0, Qt::AlignVCenter);
    return row;
}

// Builds a header with count, search, export and refresh, and below it three alternative bodies:
// loading, empty and the list. They all sit in the column at once; refreshMembers keeps exactly
// one of them visible.
QWidget* TeamManagementView::buildMembers()
{
    using Tone = SettingsUI::SettingsLabel::Tone;
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget;
    auto* line = new QHBoxLayout(header);
    line->setContentsMargins(14, 14, 14, 14);
    line->setSpacing(10);
    m_memberCount = new TeamCountBadge;
    m_memberCount->setObjectName(QStringLiteral("team.members.count"));
    line->addWidget(m_memberCount, 0, Qt::AlignVCenter);
    line->addStretch(1);
    m_memberSearchField = new QLineEdit;
    m_memberSearchField->setObjectName(QStringLiteral("team.members.search"));
    m_memberSearchField->setPlaceholderText(localized("Search members"));
    m_memberSearchField->setAccessibleName(localized("Search members"));
    SettingsUI::WorkspaceSoftTextFieldStyle::apply(m_memberSearchField);
    m_memberSearchField->setFixedWidth(190);
    connect(m_memberSearchField, &QLineEdit::textChanged, this,
        [this](const QString& text) { m_model->setMemberSearch(text); });
    line->addWidget(m_memberSearchField, 0, Qt::AlignVCenter);
    // These buttons carry no text, so the name goes into the tooltip and the accessible name
    // instead. The fixed width works out at 20 + 2 * 9 = 38.
    const auto iconButton = [](const QString& symbol, const QString& name) {
        auto* button = new SettingsUI::WorkspaceControlButton(QString(), TeamVariant::subtle);
        button->setSymbol(symbol);
        button->setToolTip(name);
        button->setAccessibleName(name);
        // The symbol's 20-point frame inside the subtle variant's insets.
        button->setFixedWidth(20 + 2 * 9);
        return button;
    };
    m_exportButton = iconButton(QStringLiteral("square.and.arrow.up"), localized("Export CSV"));
    m_exportButton->setObjectName(QStringLiteral("team.members.export"));
    connect(m_exportButton, &QAbstractButton::clicked, this, [this] { m_model->copyMembersCSV(); });
    line->addWidget(m_exportButton, 0, Qt::AlignVCenter);
    m_refreshButton = iconButton(QStringLiteral("arrow.clockwise"), localized("Refresh members"));
    m_refreshButton->setObjectName(QStringLiteral("team.members.refresh"));
    connect(m_refreshButton, &QAbstractButton::clicked, this, [this] { m_model->refreshMembers(); });
    line->addWidget(m_refreshButton, 0, Qt::AlignVCenter);
    column->addWidget(header);
    column->addWidget(new TeamDivider);

    m_membersLoading = new QWidget;
    m_membersLoading->setObjectName(QStringLiteral("team.members.loading"));
    auto* loading = new QHBoxLayout(m_membersLoading);
    loading->setContentsMargins(14, 14, 14, 14);
    loading->setSpacing(10);
    loading->addWidget(new ActivitySpinner(11, 14));
    loading->addWidget(teamLabel(localized("Loading members"), teamRowText, QFont::Normal, Tone::secondary));
    loading->addStretch(1);
    column->addWidget(m_membersLoading);

    m_membersEmpty = new QWidget;
    m_membersEmpty->setObjectName(QStringLiteral("team.members.empty"));
    auto* empty = new QHBoxLayout(m_membersEmpty);
    empty->setContentsMargins(14, 14, 14, 14);
    empty->setSpacing(10);
    empty->addWidget(new SettingsUI::SettingsSymbol(
        QStringLiteral("person.crop.circle.badge.questionmark"), 15, QSize(20, 20), Tone::secondary));
    m_membersEmptyText = teamLabel(QString(), teamRowText, QFont::Normal, Tone::secondary);
    m_membersEmptyText->setObjectName(QStringLiteral("team.members.emptyText"));
    empty->addWidget(m_membersEmptyText);
    empty->addStretch(1);
    column->addWidget(m_membersEmpty);

    m_memberList = new QWidget;
    auto* list = new QVBoxLayout(m_memberList);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    column->addWidget(m_memberList);
    return box;
}

// Builds the foldable section for a further workspace. The disclosure's state is kept in the
// model, so toggling it only tells the model, and refresh then shows or hides the content.
QWidget* TeamManagementView::buildSetup()
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);
    m_disclosure = new TeamSetupDisclosure;
    m_disclosure->setObjectName(QStringLiteral("team.setup.disclosure"));
    connect(m_disclosure, &QAbstractButton::toggled, this, [this](bool open) { m_model->setShowsWorkspaceSetup(open); });
    column->addWidget(m_disclosure);

    m_setupContent = new QWidget;
    m_setupContent->setObjectName(QStringLiteral("team.setup.content"));
    // A QBoxLayout rather than a QHBoxLayout, because fitSetupColumns switches its direction when
    // the pane is too narrow for two columns.
    m_setupColumns = new QBoxLayout(QBoxLayout::LeftToRight, m_setupContent);
    m_setupColumns->setContentsMargins(0, 0, 0, 0);
    m_setupColumns->setSpacing(12);

    // Stacks a caption over a field and its button and adds the result to m_setupColumns, which
    // therefore has to exist already. The widget is returned so that fitSetupColumns can measure
    // it.
    const auto setupColumn = [this](const QString& caption, QLineEdit* field, TeamBusyButton* button) {
        auto* widget = new QWidget;
        auto* stack = new QVBoxLayout(widget);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(7);
        stack->addWidget(teamLabel(caption, teamSecondaryText, QFont::Medium, SettingsUI::SettingsLabel::Tone::secondary));
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        // This least width feeds into the column's minimum size hint and so helps decide when the
        // columns are stacked.
        field->setMinimumWidth(120);
        row->addWidget(field, 1);
        row->addWidget(button);
        stack->addLayout(row);
        m_setupColumns->addWidget(widget, 1, Qt::AlignTop);
        return widget;
    };
    m_setupCreateField = makeField(localized("Workspace name"), true);
    m_setupCreateButton = new TeamBusyButton(localized("Create"), TeamVariant::secondary, 72);
    connect(m_setupCreateButton, &TeamBusyButton::clicked, this, [this] { m_model->createTeamWorkspace(); });
    m_setupCreateColumn = setupColumn(localized("Create another workspace"), m_setupCreateField, m_setupCreateButton);
    m_setupJoinField = makeField(localized("Invite link or token"), false);
    m_setupJoinButton = new TeamBusyButton(localized("Join"), TeamVariant::secondary, 68);
    connect(m_setupJoinButton, &TeamBusyButton::clicked, this, [this] { m_model->joinWorkspace(); });
    m_setupJoinColumn = setupColumn(localized("Join with invite"), m_setupJoinField, m_setupJoinButton);
    column->addWidget(m_setupContent);
    m_setupContent->hide();
    return box;
}

// Builds the page shown when there is no team. Its create and join controls mirror those of the
// setup section and use the same model values, so text typed on one page is also in the other
// page's field.
QWidget* TeamManagementView::buildEmpty()
{
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);

    auto* workspace = new SettingsUI::SettingsGroup(QStringLiteral("Workspace"));
    workspace->addRow(new SettingsUI::SettingsRow(QStringLiteral("No team workspace yet"),
        QStringLiteral("Create a shared workspace for meeting notes, or join one with an invite. Your personal notes "
                       "and folders stay private."),
        QStringLiteral("person.2"), nullptr));
    column->addWidget(workspace);

    m_createField = makeField(localized("Acme Team"), true);
    m_createField->setObjectName(QStringLiteral("team.create.field"));
    m_createField->setFixedWidth(teamFieldWidth);
    m_createButton = new TeamBusyButton(localized("Create"), TeamVariant::primary, 78);
    m_createButton->setObjectName(QStringLiteral("team.create.button"));
    connect(m_createButton, &TeamBusyButton::clicked, this, [this] { m_model->createTeamWorkspace(); });
    auto* create = new SettingsUI::SettingsGroup(QStringLiteral("Create Workspace"));
    create->addRow(teamActionCard(QStringLiteral("building.2"), localized("Workspace name"),
        localized("Create a shared workspace for team notes, or join one with an invite."),
        { m_createField, m_createButton }));
    column->addWidget(create);

    m_joinField = makeField(localized("Invite link or token"), false);
    m_joinField->setObjectName(QStringLiteral("team.join.field"));
    m_joinField->setFixedWidth(teamFieldWidth);
    m_joinButton = new TeamBusyButton(localized("Join"), TeamVariant::secondary, 72);
    m_joinButton->setObjectName(QStringLiteral("team.join.button"));
    connect(m_joinButton, &TeamBusyButton::clicked, this, [this] { m_model->joinWorkspace(); });
    auto* join = new SettingsUI::SettingsGroup(QStringLiteral("Join Workspace"));
    join->addRow(teamActionCard(QStringLiteral("link"), localized("Invite link"),
        localized("Paste an invite link or token from a teammate."), { m_joinField, m_joinButton }));
    column->addWidget(join);
    column->addStretch(1);
    return page;
}

// Writes the model's whole state into the widgets. It runs on every changed signal, possibly again
// from within itself, because setting a field's text reports back to the model. Each step must
// therefore be harmless to repeat and must not write to a line edit whose text is already right.
void TeamManagementView::refresh()
{
    const TeamManagementViewModel& model = *m_model;
    QWidget* page = m_empty;
    switch (model.mainArea()) {
    case TeamManagementViewModel::MainArea::loading:
        page = m_loading;
        break;
    case TeamManagementViewModel::MainArea::team:
        page = m_team;
        break;
    case TeamManagementViewModel::MainArea::empty:
        page = m_empty;
        break;
    }
    m_main->setCurrentWidget(page);
    if (page != m_shownPage) {
        // Recorded before the model is told, so a refresh started from inside emptyStateShown
        // finds the page already noted and does not report it a second time. Staying on the empty
        // page reports nothing; leaving and coming back does.
        m_shownPage = page;
        if (page == m_empty)
            m_model->emptyStateShown();
    }

    // Typed texts: both fields of a kind show the one value.
    for (QLineEdit* field : { m_createField, m_setupCreateField })
        if (field->text() != model.newWorkspaceName())
            field->setText(model.newWorkspaceName());
    // Typing "abc" in one join field stores it in the model, and the refresh then changes only the
    // other field. Skipping the equal one leaves its caret where the user put it, and the other
    // field's echo carries the same value, so the exchange ends.
    for (QLineEdit* field : { m_joinField, m_setupJoinField })
        if (field->text() != model.inviteTokenInput())
            field->setText(model.inviteTokenInput());
    // Busy and enabled are separate: busy swaps the title for the spinner, while canCreate alone
    // decides whether a click is accepted. Both buttons of the pair get the same state.
    for (TeamBusyButton* button : { m_createButton, m_setupCreateButton }) {
        button->setBusy(model.isCreatingWorkspace());
        button->button()->setEnabled(model.canCreate());
    }
    for (TeamBusyButton* button : { m_joinButton, m_setupJoinButton }) {
        button->setBusy(model.isAcceptingInvite());
        button->button()->setEnabled(model.canJoin());
    }

    // Without an active workspace the name falls back to a general title and the role badge is
    // hidden, keeping its old text until a workspace is active again.
    const auto active = model.activeWorkspace();
    m_name->setText(active ? active->name : localized("Team workspace"));
    m_role->setVisible(active.has_value());
    if (active)
        m_role->set(TeamManagementViewModel::roleTitle(toRaw(active->role)), teamRoleTone(active->role));
    m_subtitle->setText(model.workspaceSubtitle());
    refreshPicker();
    refreshScope();
    refreshInvite();
    refreshMembers();
    refreshPendingInvites();

    // Setting the check emits toggled, which passes the same value back to the model; with equal
    // states nothing is sent.
    if (m_disclosure->isChecked() != model.showsWorkspaceSetup())
        m_disclosure->setChecked(model.showsWorkspaceSetup());
    m_setupContent->setVisible(model.showsWorkspaceSetup());
    // Called after the visibility is settled, so a section that has just been opened is arranged
    // for the present width.
    fitSetupColumns();

    // The model and the card each have their own kind type, so the value is translated here.
    // Everything that is not an error is shown as success.
    if (const auto feedback = model.feedback()) {
        m_feedback->set(feedback->kind == TeamManagementViewModel::Feedback::Kind::error ? InlineFeedback::Kind::error
                                                                                        : InlineFeedback::Kind::success,
            feedback->text);
        m_feedback->show();
    } else {
        m_feedback->hide();
    }

    // Focus moves only while the empty page is in front, since the field lies on that page. The
    // hasFocus test keeps refreshes caused by typing from asking for focus again.
    if (model.focusedField() == TeamManagementViewModel::FocusField::createWorkspace && page == m_empty
        && !m_createField->hasFocus())
        m_createField->setFocus(Qt::OtherFocusReason);
}

void TeamManagementView::refreshPicker()
{
    const auto active = m_model->activeWorkspace();
    const auto teams = m_model->teamWorkspaces();
    // A menu is useful only with a choice: one team or none shows the plain name, two or more show
    // the menu label, and with no active workspace both are hidden.
    m_pickerText->setVisible(active && teams.size() < 2);
    m_pickerLabel->setVisible(active && teams.size() >= 2);
    if (!active)
        return;
    m_pickerText->setText(active->name);
    m_pickerLabel->setText(active->name);
    // The key names everything the entries depend on: the scheme, because the tick's colour is
    // drawn into the icon, the active id, because it places the tick, and each team's id and name.
    // A renamed team or a theme switch thus changes the key and forces a refill.
    QStringList key { QString::number(int(Theme::shared().colorScheme())), active->id.toString() };
    if (teams.size() >= 2)
        for (const APIWorkspaceResponseDto& team : teams)
            key << team.id.toString() << team.name;
    // startMenuFill is evaluated first on purpose of order: a changed key is stored and the old
    // entries are cleared even when fewer than two teams remain and nothing is added.
    if (!startMenuFill(m_pickerMenu, std::move(key)) || teams.size() < 2)
        return;
    const QColor tick = primaryLabel(Theme::shared().colorScheme());
    for (const APIWorkspaceResponseDto& team : teams) {
        // A name is plain text: an ampersand is no shortcut mark.
        QAction* entry = m_pickerMenu->addAction(QString(team.name).replace(QLatin1Char('&'), QStringLiteral("&&")));
        if (team.id == active->id)
            entry->setIcon(IconRegistry::icon(QStringLiteral("checkmark"), tick));
        // Copied because the handler outlives this call, while team refers to an element of a
        // local list.
        const QUuid id = team.id;
        connect(entry, &QAction::triggered, this, [this, id] { m_model->selectWorkspace(id); });
    }
}

void TeamManagementView::refreshScope()
{
    const TeamShownScope scope = m_model->effectiveDefaultScope();
    m_scopeLabel->setText(scope == TeamShownScope::workspace ? localized("Team notes") : localized("Personal notes"));
    // The choice is open only to those who may manage members, and it is locked while an update is
    // running, when the spinner beside it shows.
    m_scopeLabel->setEnabled(m_model->canManageMembers() && !m_model->isUpdatingDefaultScope());
    m_scopeSpinner->setVisible(m_model->isUpdatingDefaultScope());
    // Only the scheme and the ticked scope can change these two entries, so they make up the whole
    // key.
    if (!startMenuFill(m_scopeMenu, { QString::number(int(Theme::shared().colorScheme())), QString::number(int(scope)) }))
        return;
    const QColor tick = primaryLabel(Theme::shared().colorScheme());
    // The scope read from a workspace and the scope sent in an update are distinct enum types.
    // Each entry carries both: shown is compared to place the tick, sent goes to the model.
    const struct {
        const char* title;
        TeamShownScope shown;
        APIUpdateWorkspaceDto::DefaultNoteScope sent;
    } entries[] = {
        { "Team notes", TeamShownScope::workspace, APIUpdateWorkspaceDto::DefaultNoteScope::workspace },
        { "Personal notes", TeamShownScope::personal, APIUpdateWorkspaceDto::DefaultNoteScope::personal },
    };
    for (const auto& e : entries) {
        QAction* entry = m_scopeMenu->addAction(localized(e.title));
        if (e.shown == scope)
            entry->setIcon(IconRegistry::icon(QStringLiteral("checkmark"), tick));
        // Copied out of the local array, which is gone by the time the entry is chosen.
        const auto sent = e.sent;
        connect(entry, &QAction::triggered, this, [this, sent] { m_model->updateDefaultNoteScope(sent); });
    }
}

void TeamManagementView::refreshInvite()
{
    const TeamManagementViewModel& model = *m_model;
    if (m_inviteField->text() != model.inviteEmail())
        m_inviteField->setText(model.inviteEmail());
    // Exactly one of the two role forms is visible: the menu for those who manage members, the
    // fixed "Member" text for others.
    const bool manages = model.canManageMembers();
    m_inviteRoleLabel->setVisible(manages);
    m_inviteRoleText->setVisible(!manages);
    const APIInviteMemberDto::Role role = model.inviteRole();
    m_inviteRoleLabel->setText(TeamManagementViewModel::roleTitle(toRaw(role)));
    // The accessible name follows the shown role, so it has to be set after the text.
    m_inviteRoleLabel->setAccessibleName(m_inviteRoleLabel->text());
    m_inviteButton->setBusy(model.isInviting());
    m_inviteButton->button()->setEnabled(model.canInvite());
    // The tick depends on the chosen role, so picking another one changes the key and the next
    // refresh rebuilds both entries.
    if (!startMenuFill(m_inviteRoleMenu, { QString::number(int(Theme::shared().colorScheme())), QString::number(int(role)) }))
        return;
    const QColor tick = primaryLabel(Theme::shared().colorScheme());
    const struct {
        const char* title;
        APIInviteMemberDto::Role role;
    } entries[] = { { "Member", APIInviteMemberDto::Role::member }, { "Admin", APIInviteMemberDto::Role::admin } };
    for (const auto& e : entries) {
        QAction* entry = m_inviteRoleMenu->addAction(localized(e.title));
        if (e.role == role)
            entry->setIcon(IconRegistry::icon(QStringLiteral("checkmark"), tick));
        const auto chosen = e.role;
        connect(entry, &QAction::triggered, this, [this, chosen] { m_model->setInviteRole(chosen); });
    }
}

// Works with two lists: visible drives the count, the export button and the choice of empty text,
// while filtered drives the rows. With five visible members and a search that matches none, the
// count still reads 5, export stays enabled and the empty body says that nothing matches.
void TeamManagementView::refreshMembers()
{
    const TeamManagementViewModel& model = *m_model;
    const QList<APIMemberResponseDto> visible = model.visibleMembers();
    const QList<APIMemberResponseDto> filtered = model.filteredMembers();
    m_memberCount->setCount(visible.size());
    if (m_memberSearchField->text() != model.memberSearch())
        m_memberSearchField->setText(model.memberSearch());
    m_exportButton->setEnabled(!visible.isEmpty());

    const bool loading = model.store().isLoadingMembers();
    // The three conditions exclude each other: loading hides the other two bodies, and otherwise
    // an empty filtered list decides between the message and the rows.
    m_membersLoading->setVisible(loading);
    m_membersEmpty->setVisible(!loading && filtered.isEmpty());
    m_membersEmptyText->setText(
        visible.isEmpty() ? localized("No members loaded") : localized("No members match this search"));
    m_memberList->setVisible(!loading && !filtered.isEmpty());

    const auto inputsFor = [&model](const APIMemberResponseDto& member) {
        // The values are positional and have to keep the order of the Inputs fields; the last two
        // tell whether a role update or a removal is running for this member.
        return TeamMemberSettingsRow::Inputs { member, TeamManagementViewModel::memberDisplayName(member),
            model.canManageMembers(), model.updatingMemberIds().contains(member.id),
            model.removingMemberIds().contains(member.id) };
    };
    const auto memberId = [](const TeamMemberSettingsRow::Inputs& inputs) { return inputs.member.id; };
    // The search works through the same row sync: a term that leaves the filtered ids unchanged
    // only updates the rows, while one that drops a member rebuilds the list.
    teamSyncRows(m_memberList, m_memberRows, filtered, memberId, inputsFor,
        [this](const APIMemberResponseDto& shown, TeamMemberSettingsRow::Inputs inputs) {
            // The record as the store holds it at the click.
            const QUuid id = shown.id;
            // A row can live through many refreshes, so a record captured when it was made could
            // be out of date. Only the id is captured, and the record is looked up in the store
            // when the user acts.
            const auto current = [this, id]() -> std::optional<APIMemberResponseDto> {
                for (const APIMemberResponseDto& member : m_model->store().members())
                    if (member.id == id)
                        return member;
                // The member may have left the store since the row was drawn; both callbacks then
                // do nothing.
                return std::nullopt;
            };
            return new TeamMemberSettingsRow(
                std::move(inputs),
                [this, current](APIUpdateMemberDto::Role role) {
                    if (const auto member = current())
                        m_model->changeMemberRole(*member, role);
                },
                [this, current] {
                    if (const auto member = current())
                        m_model->removeMember(*member);
                });
        });
}

void TeamManagementView::refreshPendingInvites()
{
    const TeamManagementViewModel& model = *m_model;
    const QList<APIInviteResponseDto>& invites = model.store().pendingInvites();
    m_pendingGroup->setVisible(!invites.isEmpty());
    const auto inputsFor = [&model](const APIInviteResponseDto& invite) {
        // At most the invitation whose id the model holds as copied shows the copied title; when
        // that id moves on, the next refresh sets the former row back.
        return PendingInviteSettingsRow::Inputs { invite, model.copiedInviteId() == invite.id,
            TeamManagementViewModel::roleTitle(toRaw(invite.role)) };
    };
    const auto inviteId = [](const PendingInviteSettingsRow::Inputs& inputs) { return inputs.invite.id; };
    teamSyncRows(m_inviteList, m_inviteRows, invites, inviteId, inputsFor,
        [this](const APIInviteResponseDto& shown, PendingInviteSettingsRow::Inputs inputs) {
            // The id outlives the list element it came from, and the click handler uses it to find
            // the current invitation. If that is no longer pending, the click has no effect.
            const QUuid id = shown.id;
            return new PendingInviteSettingsRow(std::move(inputs), [this, id] {
                for (const APIInviteResponseDto& invite : m_model->store().pendingInvites())
                    if (invite.id == id) {
                        m_model->copyInviteLink(invite);
                        // Leaves at once, so the loop does not step on through the list after the
                        // model has acted on it.
                        return;
                    }
            });
        });
}

// Returns true when the caller has to add the entries, and the menu is then already empty; false
// means the present entries still match the key. Each menu has its own stored key, which starts as
// an empty list on first use.
bool TeamManagementView::startMenuFill(QMenu* menu, QStringList key)
{
    QStringList& filled = m_menuKeys[menu];
    // The isEmpty test makes a menu without entries be filled even when its key has not changed.
    if (filled == key && !menu->isEmpty())
        return false;
    filled = std::move(key);
    // Clearing deletes the actions the menu owns, and their connections with them, so refills do
    // not pile up handlers. It also takes entries away from an open menu, which is why an
    // unchanged key returns before this point.
    menu->clear();
    return true;
}

// Compares least widths with the room inside the section. Columns needing 230 and 225 with a
// spacing of 12 come to 467: a box 500 wide leaves 472 and keeps them side by side, while one 490
// wide leaves 462 and stacks them. The 28 taken off is the left and right margin of 14 set in
// buildSetup, so the two have to change together.
void TeamManagementView::fitSetupColumns()
{
    // Side by side when both columns fit their least width, else stacked.
    const int needed = m_setupCreateColumn->minimumSizeHint().width() + m_setupColumns->spacing()
        + m_setupJoinColumn->minimumSizeHint().width();
    // The disclosure's box sets the width, whatever the columns ask.
    const int available = m_setupContent->parentWidget()->width() - 28;
    const auto direction = available >= needed ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    // Written only on a real change, so repeated refreshes and resizes do not trigger needless
    // layout work.
    if (m_setupColumns->direction() != direction)
        m_setupColumns->setDirection(direction);
}

// Runs each time the pane is shown, not just the first time, so the model is asked again on every
// return to it. With loading switched off in the options, it is only asked to make sure that a
// team workspace is selected.
void TeamManagementView::showEvent(QShowEvent* event)
{
    SettingsSectionContainer::showEvent(event);
    // Not tied to the pane: the model keeps itself alive until it ends.
    if (m_loadsOnAppear)
        m_model->loadOnAppear();
    else
        m_model->ensureTeamWorkspaceSelected();
}

// The pane is the timer's context, so a call still waiting when the pane is destroyed is dropped.
void TeamManagementView::resizeEvent(QResizeEvent* event)
{
    SettingsSectionContainer::resizeEvent(event);
    // After the children took their new widths.
    QTimer::singleShot(0, this, &TeamManagementView::fitSetupColumns);
}

} // namespace corvane
