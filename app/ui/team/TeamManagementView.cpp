#include "app/ui/team/TeamManagementView.h"

#include "app/ui/common/ActivitySpinner.h"
#include "app/ui/settings/SettingsGroup.h"
#include "app/ui/settings/SettingsLabel.h"
#include "app/ui/settings/SettingsRow.h"
#include "app/ui/settings/SettingsSymbol.h"
#include "app/ui/settings/WorkspaceControlButton.h"
#include "app/ui/settings/WorkspaceMenuLabel.h"
#include "app/ui/settings/WorkspaceSoftTextFieldStyle.h"
#include "app/ui/shell/IconRegistry.h"
#include "app/ui/shell/Theme.h"
#include "app/ui/shell/WorkspaceStyle.h"
#include "app/ui/team/InlineFeedback.h"
#include "app/ui/team/RoleBadge.h"
#include "app/ui/team/TeamBusyButton.h"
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
    label->setTextFormat(Qt::PlainText);
    return label;
}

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
    line->addLayout(trailing);
    return card;
}

} // namespace

TeamManagementView::TeamManagementView(QWidget* parent)
    : TeamManagementView(Options {}, parent)
{
}

TeamManagementView::TeamManagementView(Options options, QWidget* parent)
    : SettingsSectionContainer(localized("Team"), QStringLiteral("person.2"), WorkspaceIconTone::teal, parent)
    , m_model(TeamManagementViewModel::make(options.store))
    , m_loadsOnAppear(options.loadsOnAppear)
{
    setObjectName(QStringLiteral("settings.pane.Team"));
    m_main = new QStackedWidget;
    m_loading = buildLoading();
    m_team = buildTeam();
    m_empty = buildEmpty();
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

QLineEdit* TeamManagementView::makeField(const QString& placeholder, bool create)
{
    auto* field = new QLineEdit;
    field->setPlaceholderText(placeholder);
    SettingsUI::WorkspaceSoftTextFieldStyle::apply(field);
    if (create) {
        connect(field, &QLineEdit::textEdited, this, [this](const QString& text) { m_model->setNewWorkspaceName(text); });
        connect(field, &QLineEdit::returnPressed, this, [this] { m_model->createTeamWorkspace(); });
    } else {
        connect(field, &QLineEdit::textEdited, this, [this](const QString& text) { m_model->setInviteTokenInput(text); });
        connect(field, &QLineEdit::returnPressed, this, [this] { m_model->joinWorkspace(); });
    }
    return field;
}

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
    m_subtitle = teamLabel(QString(), teamSecondaryText, QFont::Normal, SettingsUI::SettingsLabel::Tone::secondary);
    m_subtitle->setObjectName(QStringLiteral("team.workspace.subtitle"));
    texts->addWidget(m_subtitle);
    line->addLayout(texts, 1);
    m_pickerText = teamLabel(QString(), teamRowText, QFont::Normal, SettingsUI::SettingsLabel::Tone::secondary);
    m_pickerText->setObjectName(QStringLiteral("team.workspace.pickerText"));
    line->addWidget(m_pickerText);
    m_pickerLabel = new SettingsUI::WorkspaceMenuLabel(QString(), 132);
    m_pickerLabel->setObjectName(QStringLiteral("team.workspace.picker"));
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
    controlLine->insertWidget(0, m_scopeLabel);
    defaults->addRow(new SettingsUI::SettingsRow(QStringLiteral("New notes"), QStringLiteral("Choose where new notes go by default."),
        QStringLiteral("note.text"), control));
    column->addWidget(defaults);

    auto* more = new SettingsUI::SettingsGroup(QStringLiteral("More Workspaces"));
    more->addRow(buildSetup());
    column->addWidget(more);
    column->addStretch(1);
    return page;
}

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
    m_setupColumns = new QBoxLayout(QBoxLayout::LeftToRight, m_setupContent);
    m_setupColumns->setContentsMargins(0, 0, 0, 0);
    m_setupColumns->setSpacing(12);

    const auto setupColumn = [this](const QString& caption, QLineEdit* field, TeamBusyButton* button) {
        auto* widget = new QWidget;
        auto* stack = new QVBoxLayout(widget);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(7);
        stack->addWidget(teamLabel(caption, teamSecondaryText, QFont::Medium, SettingsUI::SettingsLabel::Tone::secondary));
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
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
        m_shownPage = page;
        if (page == m_empty)
            m_model->emptyStateShown();
    }

    // Typed texts: both fields of a kind show the one value.
    for (QLineEdit* field : { m_createField, m_setupCreateField })
        if (field->text() != model.newWorkspaceName())
            field->setText(model.newWorkspaceName());
    for (QLineEdit* field : { m_joinField, m_setupJoinField })
        if (field->text() != model.inviteTokenInput())
            field->setText(model.inviteTokenInput());
    for (TeamBusyButton* button : { m_createButton, m_setupCreateButton }) {
        button->setBusy(model.isCreatingWorkspace());
        button->button()->setEnabled(model.canCreate());
    }
    for (TeamBusyButton* button : { m_joinButton, m_setupJoinButton }) {
        button->setBusy(model.isAcceptingInvite());
        button->button()->setEnabled(model.canJoin());
    }

    const auto active = model.activeWorkspace();
    m_name->setText(active ? active->name : localized("Team workspace"));
    m_role->setVisible(active.has_value());
    if (active)
        m_role->set(TeamManagementViewModel::roleTitle(toRaw(active->role)), teamRoleTone(active->role));
    m_subtitle->setText(model.workspaceSubtitle());
    refreshPicker();
    refreshScope();

    if (m_disclosure->isChecked() != model.showsWorkspaceSetup())
        m_disclosure->setChecked(model.showsWorkspaceSetup());
    m_setupContent->setVisible(model.showsWorkspaceSetup());
    fitSetupColumns();

    if (const auto feedback = model.feedback()) {
        m_feedback->set(feedback->kind == TeamManagementViewModel::Feedback::Kind::error ? InlineFeedback::Kind::error
                                                                                        : InlineFeedback::Kind::success,
            feedback->text);
        m_feedback->show();
    } else {
        m_feedback->hide();
    }

    if (model.focusedField() == TeamManagementViewModel::FocusField::createWorkspace && page == m_empty
        && !m_createField->hasFocus())
        m_createField->setFocus(Qt::OtherFocusReason);
}

void TeamManagementView::refreshPicker()
{
    const auto active = m_model->activeWorkspace();
    const auto teams = m_model->teamWorkspaces();
    m_pickerText->setVisible(active && teams.size() < 2);
    m_pickerLabel->setVisible(active && teams.size() >= 2);
    if (!active)
        return;
    m_pickerText->setText(active->name);
    m_pickerLabel->setText(active->name);
    m_pickerMenu->clear();
    if (teams.size() < 2)
        return;
    const QColor tick = primaryLabel(Theme::shared().colorScheme());
    for (const APIWorkspaceResponseDto& team : teams) {
        QAction* entry = m_pickerMenu->addAction(team.name);
        if (team.id == active->id)
            entry->setIcon(IconRegistry::icon(QStringLiteral("checkmark"), tick));
        const QUuid id = team.id;
        connect(entry, &QAction::triggered, this, [this, id] { m_model->selectWorkspace(id); });
    }
}

void TeamManagementView::refreshScope()
{
    const TeamShownScope scope = m_model->effectiveDefaultScope();
    m_scopeLabel->setText(scope == TeamShownScope::workspace ? localized("Team notes") : localized("Personal notes"));
    m_scopeLabel->setEnabled(m_model->canManageMembers() && !m_model->isUpdatingDefaultScope());
    m_scopeSpinner->setVisible(m_model->isUpdatingDefaultScope());
    m_scopeMenu->clear();
    const QColor tick = primaryLabel(Theme::shared().colorScheme());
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
        const auto sent = e.sent;
        connect(entry, &QAction::triggered, this, [this, sent] { m_model->updateDefaultNoteScope(sent); });
    }
}

void TeamManagementView::fitSetupColumns()
{
    // Side by side when both columns fit their least width, else stacked.
    const int needed = m_setupCreateColumn->minimumSizeHint().width() + m_setupColumns->spacing()
        + m_setupJoinColumn->minimumSizeHint().width();
    // The disclosure's box sets the width, whatever the columns ask.
    const int available = m_setupContent->parentWidget()->width() - 28;
    const auto direction = available >= needed ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (m_setupColumns->direction() != direction)
        m_setupColumns->setDirection(direction);
}

void TeamManagementView::showEvent(QShowEvent* event)
{
    SettingsSectionContainer::showEvent(event);
    // Not tied to the pane: the model keeps itself alive until it ends.
    if (m_loadsOnAppear)
        m_model->loadOnAppear();
    else
        m_model->ensureTeamWorkspaceSelected();
}

void TeamManagementView::resizeEvent(QResizeEvent* event)
{
    SettingsSectionContainer::resizeEvent(event);
    // After the children took their new widths.
    QTimer::singleShot(0, this, &TeamManagementView::fitSetupColumns);
}

} // namespace corvane
