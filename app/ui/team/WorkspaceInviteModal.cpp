/*
 * Builds the invite card and keeps it in step with its model. The constructor makes the widgets
 * once; after that `refresh` copies the model's answers into them each time the model signals
 * `changed`. Input goes the other way: fields, buttons and role items call the model's setters and
 * actions, which decide whether anything happens. The small widgets in the unnamed namespace ask
 * for their colours while painting and repaint on a theme change. The role chip's style sheet and
 * the menu's tick hold fixed colours instead, so `refreshRoles` makes them anew.
 */
#include "app/ui/team/WorkspaceInviteModal.h"

#include "app/look/IconRegistry.h"
#include "app/look/Theme.h"
#include "app/look/WorkspaceStyle.h"
#include "app/ui/common/ActivitySpinner.h"
#include "app/ui/settings/SettingsLabel.h"
#include "app/ui/settings/SettingsStyle.h"
#include "app/ui/settings/WorkspaceControlButton.h"
#include "app/ui/settings/WorkspaceMenuLabel.h"
#include "app/ui/settings/WorkspaceSoftTextFieldStyle.h"
#include "core/util/Localized.h"

#include <QAbstractButton>
#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include <functional>
#include <utility>

namespace corvane {

using SettingsUI::SettingsLabel;
using SettingsUI::WorkspaceControlButton;

namespace {

// Room round the card for its shadow (22 points, 14 down).
constexpr int kShadowSide = 22;
// The shadow reaches 22 points past the card and is moved 14 down, so 22 - 14 = 8 points show
// above the card and 22 + 14 = 36 below. The top margin of 10 holds the 8 and the bottom one is
// exactly 36. A larger spread or offset in `paintEvent` needs larger margins here, or the widget's
// edge cuts the shadow off.
constexpr int kShadowTop = 10;
constexpr int kShadowBottom = 36;
constexpr qreal kCardRadius = 14;

// A symbol in a rounded tile; the tile's and the symbol's colours come from
// the scheme on every paint.
class InviteSymbolTile : public QWidget {
public:
    using Colours = std::function<std::pair<QColor, QColor>(ColorScheme)>; // fill, symbol

    // `colours` is called on each paint without a check, so it must hold a function.
    InviteSymbolTile(qreal side, qreal radius, qreal symbolSize, Colours colours, QWidget* parent)
        : QWidget(parent)
        , m_radius(radius)
        , m_symbolSize(symbolSize)
        , m_colours(std::move(colours))
    {
        setFixedSize(int(side), int(side));
        connect(&Theme::shared(), &Theme::changed, this, qOverload<>(&QWidget::update));
    }

    void setSymbol(const QString& symbol)
    {
        m_symbol = symbol;
        update();
    }
    const QString& symbol() const { return m_symbol; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const auto [fill, symbol] = m_colours(Theme::shared().colorScheme());
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
        // The rectangle becomes a QRectF before its centre is taken, because QRect rounds its
        // centre to whole pixels. In the header's 30-point tile the centre is 15, so the 15-point
        // symbol runs from 7.5 to 22.5.
        const QRectF r = QRectF(rect());
        IconRegistry::paint(painter,
            QRectF(r.center().x() - m_symbolSize / 2, r.center().y() - m_symbolSize / 2, m_symbolSize, m_symbolSize),
            m_symbol, symbol);
    }

private:
    qreal m_radius;
    qreal m_symbolSize;
    Colours m_colours;
    QString m_symbol;
};

// The header's close control: an "xmark" in a faint 26-point circle.
class InviteCloseButton : public QAbstractButton {
public:
    explicit InviteCloseButton(QWidget* parent)
        : QAbstractButton(parent)
    {
        setFixedSize(26, 26);
        setAccessibleName(localized("Close"));
        setToolTip(localized("Close"));
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        connect(&Theme::shared(), &Theme::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const ColorScheme scheme = Theme::shared().colorScheme();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(hasFocus() ? QPen(withOpacity(Theme::shared().accentColor(), 0.7), 1.5) : QPen(Qt::NoPen));
        painter.setBrush(withOpacity(primaryLabel(scheme), isDown() ? 0.12 : 0.06));
        // The inset of 0.75 is half the 1.5-point focus ring. A stroke lies half outside its path,
        // so without the inset the widget's bounds would clip the ring.
        painter.drawEllipse(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75));
        IconRegistry::paint(painter, QRectF(8, 8, 10, 10), QStringLiteral("xmark"), secondaryLabel(scheme));
    }
};

// A full-width hairline.
class InviteDivider : public QWidget {
public:
    explicit InviteDivider(QWidget* parent)
        : QWidget(parent)
    {
        setFixedHeight(1);
        connect(&Theme::shared(), &Theme::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), withOpacity(primaryLabel(Theme::shared().colorScheme()), 0.1));
    }
};

// A panel on a tint in a rounded rectangle.
class InviteTintedPanel : public QWidget {
public:
    InviteTintedPanel(std::function<QColor(ColorScheme)> tint, qreal radius, QWidget* parent)
        : QWidget(parent)
        , m_tint(std::move(tint))
        , m_radius(radius)
    {
        connect(&Theme::shared(), &Theme::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_tint(Theme::shared().colorScheme()));
        painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    }

private:
    std::function<QColor(ColorScheme)> m_tint;
    qreal m_radius;
};

// Installs the layout on `host`, which must not have one yet: Qt refuses a second layout on the
// same widget. The margins are zeroed because the layout would otherwise take the style's own and
// push the forms out of line with the header.
QVBoxLayout* column(QWidget* host, int spacing)
{
    auto* l = new QVBoxLayout(host);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    return l;
}

QLabel* caption(const QString& text, QWidget* parent)
{
    return new SettingsLabel(text, 12, QFont::Normal, SettingsLabel::Tone::secondary, parent);
}

QLineEdit* softField(const QString& placeholder, const QString& name, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(placeholder);
    SettingsUI::WorkspaceSoftTextFieldStyle::apply(field);
    return field;
}

} // namespace

// `model` must not be null, as the builders connect to it straight away. They run before
// `refresh`, which uses the widgets they store without checking them, so a new widget that
// `refresh` touches has to be made in one of them.
WorkspaceInviteModal::WorkspaceInviteModal(std::shared_ptr<WorkspaceInviteModalModel> model, QWidget* parent)
    : QWidget(parent)
    , m_model(std::move(model))
{
    setObjectName(QStringLiteral("workspaceInvite"));
    setAttribute(Qt::WA_TranslucentBackground);
    // 430 + 2 × 22 = 474 points. The side margins below are 22 + 20 = 42 each, which leaves 474 -
    // 84 = 390 for the content and a padding of 20 inside the painted card.
    setFixedWidth(cardWidth + 2 * kShadowSide);
    auto* card = new QVBoxLayout(this);
    card->setContentsMargins(kShadowSide + 20, kShadowTop + 20, kShadowSide + 20, kShadowBottom + 20);
    card->setSpacing(0);
    card->addWidget(buildHeader());
    card->addSpacing(16);
    card->addWidget(new InviteDivider(this));
    card->addSpacing(16);
    m_createForm = buildCreateForm();
    m_inviteForm = buildInviteForm();
    // Both forms stand in the same column. A hidden widget takes no room in a Qt layout, so the
    // height hint follows the form that is shown.
    card->addWidget(m_createForm);
    card->addWidget(m_inviteForm);
    card->addWidget(buildFeedback());
    card->addSpacing(16);
    card->addWidget(new InviteDivider(this));
    card->addSpacing(16);
    card->addWidget(buildFooter());

    connect(m_model.get(), &WorkspaceInviteModalModel::changed, this, &WorkspaceInviteModal::refresh);
    // The role control holds colours set by `refreshRoles`, and the card's surface is painted by
    // this widget, so a new theme has to redo both even though the model has not changed.
    connect(&Theme::shared(), &Theme::changed, this, [this] {
        refreshRoles();
        update();
    });
    refresh();
}

QWidget* WorkspaceInviteModal::buildHeader()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* tile = new InviteSymbolTile(
        30, 8, 15,
        [](ColorScheme scheme) {
            return std::pair { withOpacity(systemMint(scheme), 0.1), systemMint(scheme) };
        },
        header);
    m_headerIcon = tile;
    row->addWidget(tile, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    m_title = new SettingsLabel(QString(), 15, QFont::DemiBold, SettingsLabel::Tone::primary, header);
    m_title->setObjectName(QStringLiteral("workspaceInvite.title"));
    m_subtitle = new SettingsLabel(QString(), 12, QFont::Normal, SettingsLabel::Tone::secondary, header);
    m_subtitle->setObjectName(QStringLiteral("workspaceInvite.subtitle"));
    m_subtitle->setWordWrap(true);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);
    row->addSpacing(12);
    auto* close = new InviteCloseButton(header);
    close->setObjectName(QStringLiteral("workspaceInvite.close"));
    connect(close, &QAbstractButton::clicked, this, [this] { m_model->dismiss(); });
    m_close = close;
    row->addWidget(close, 0, Qt::AlignTop);
    return header;
}

QWidget* WorkspaceInviteModal::buildCreateForm()
{
    auto* form = new QWidget(this);
    form->setObjectName(QStringLiteral("workspaceInvite.createForm"));
    auto* l = column(form, 8);
    l->addWidget(caption(localized("Workspace name"), form));
    m_name = softField(localized("Workspace name"), QStringLiteral("workspaceInvite.name"), form);
    // Each edit goes to the model, whose `changed` comes back through `refresh`. The round ends
    // there, because `refresh` leaves a field alone when its text already matches.
    connect(m_name, &QLineEdit::textChanged, m_model.get(), &WorkspaceInviteModalModel::setWorkspaceName);
    // Return calls the action directly, past the primary button and its enabled state. The model's
    // own check makes it do nothing for a blank name or while a creation is running.
    connect(m_name, &QLineEdit::returnPressed, m_model.get(), &WorkspaceInviteModalModel::createWorkspace);
    l->addWidget(m_name);
    m_hint = caption(QString(), form);
    m_hint->setObjectName(QStringLiteral("workspaceInvite.hint"));
    m_hint->setWordWrap(true);
    l->addWidget(m_hint);
    return form;
}

QWidget* WorkspaceInviteModal::buildInviteForm()
{
    auto* form = new QWidget(this);
    form->setObjectName(QStringLiteral("workspaceInvite.inviteForm"));
    auto* l = column(form, 12);
    auto* address = new QVBoxLayout;
    address->setSpacing(8);
    address->addWidget(caption(localized("Invite teammate"), form));
    m_email = softField(localized("alex@company.com"), QStringLiteral("workspaceInvite.email"), form);
    // Replaces the name `softField` took from the placeholder, which here is only a sample address
    // and does not tell what the field is for.
    m_email->setAccessibleName(localized("Invite teammate"));
    connect(m_email, &QLineEdit::textChanged, m_model.get(), &WorkspaceInviteModalModel::setInviteEmail);
    connect(m_email, &QLineEdit::returnPressed, m_model.get(), &WorkspaceInviteModalModel::sendInvite);
    address->addWidget(m_email);
    l->addLayout(address);

    auto* workspace = new QHBoxLayout;
    workspace->setContentsMargins(4, 0, 4, 0);
    workspace->setSpacing(8);
    auto* tile = new InviteSymbolTile(
        24, 6, 12,
        [](ColorScheme scheme) {
            return std::pair { withOpacity(primaryLabel(scheme), 0.05), secondaryLabel(scheme) };
        },
        form);
    tile->setSymbol(QStringLiteral("building.2"));
    workspace->addWidget(tile);
    m_workspaceName = new SettingsLabel(QString(), 13, QFont::Medium, SettingsLabel::Tone::primary, form);
    m_workspaceName->setObjectName(QStringLiteral("workspaceInvite.workspace"));
    // The layout disregards the label's preferred width, so a long workspace name cannot push the
    // role control out of the fixed-width card. The stretch of 1 then gives the label the space
    // that is left.
    m_workspaceName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    workspace->addWidget(m_workspaceName, 1);
    m_roleLabel = new SettingsUI::WorkspaceMenuLabel(QString(), 116, form);
    m_roleLabel->setObjectName(QStringLiteral("workspaceInvite.role"));
    m_roleMenu = new QMenu(this);
    m_roleLabel->setMenu(m_roleMenu);
    workspace->addWidget(m_roleLabel);
    // Stands in for the menu when the user cannot manage members; `refreshRoles` shows exactly one
    // of the two. The text is fixed and does not follow the model's role.
    m_roleChip = new SettingsLabel(localized("Member"), 12, QFont::Medium, SettingsLabel::Tone::secondary, form);
    m_roleChip->setObjectName(QStringLiteral("workspaceInvite.roleChip"));
    m_roleChip->setToolTip(localized("Members can invite teammates, but invites are sent as Member."));
    m_roleChip->setContentsMargins(9, 5, 9, 5);
    m_roleChip->setAutoFillBackground(false);
    m_roleChip->setAttribute(Qt::WA_StyledBackground);
    workspace->addWidget(m_roleChip);
    l->addLayout(workspace);
    return form;
}

QWidget* WorkspaceInviteModal::buildFeedback()
{
    m_feedback = new QWidget(this);
    // No spacing is needed between the panels, since they are not shown together. The gap to the
    // form above is a top margin that `refresh` sets.
    auto* l = column(m_feedback, 0);

    m_errorPanel = new InviteTintedPanel(
        [](ColorScheme scheme) { return withOpacity(systemOrange(scheme), 0.08); }, 8, m_feedback);
    m_errorPanel->setObjectName(QStringLiteral("workspaceInvite.error"));
    auto* error = new QHBoxLayout(m_errorPanel);
    error->setContentsMargins(10, 10, 10, 10);
    error->setSpacing(8);
    // Radius 0 and a transparent fill leave just the symbol, so the tile serves as a plain icon
    // that follows the theme.
    auto* warning = new InviteSymbolTile(
        16, 0, 14,
        [](ColorScheme scheme) {
            return std::pair { QColor(Qt::transparent), systemOrange(scheme) };
        },
        m_errorPanel);
    warning->setSymbol(QStringLiteral("exclamationmark.triangle.fill"));
    error->addWidget(warning, 0, Qt::AlignVCenter);
    m_errorMessage = new SettingsLabel(QString(), 12, QFont::Normal, SettingsLabel::Tone::secondary, m_errorPanel);
    m_errorMessage->setObjectName(QStringLiteral("workspaceInvite.errorMessage"));
    m_errorMessage->setWordWrap(true);
    m_errorMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    error->addWidget(m_errorMessage, 1);
    l->addWidget(m_errorPanel);

    m_invitePanel = new InviteTintedPanel(
        [](ColorScheme scheme) { return withOpacity(systemGreen(scheme), 0.08); }, 8, m_feedback);
    m_invitePanel->setObjectName(QStringLiteral("workspaceInvite.ready"));
    auto* ready = new QHBoxLayout(m_invitePanel);
    ready->setContentsMargins(10, 10, 10, 10);
    ready->setSpacing(10);
    auto* check = new InviteSymbolTile(
        18, 0, 16,
        [](ColorScheme scheme) {
            return std::pair { QColor(Qt::transparent), systemGreen(scheme) };
        },
        m_invitePanel);
    check->setSymbol(QStringLiteral("checkmark.circle.fill"));
    ready->addWidget(check, 0, Qt::AlignVCenter);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    lines->addWidget(
        new SettingsLabel(localized("Invite ready"), 13, QFont::Medium, SettingsLabel::Tone::primary, m_invitePanel));
    m_inviteSummary = new SettingsLabel(QString(), 12, QFont::Normal, SettingsLabel::Tone::secondary, m_invitePanel);
    m_inviteSummary->setObjectName(QStringLiteral("workspaceInvite.summary"));
    m_inviteSummary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lines->addWidget(m_inviteSummary);
    ready->addLayout(lines, 1);
    m_panelCopy
        = new WorkspaceControlButton(localized("Copy link"), WorkspaceControlButton::Variant::secondary, m_invitePanel);
    m_panelCopy->setObjectName(QStringLiteral("workspaceInvite.copyLink"));
    m_panelCopy->setSymbol(QStringLiteral("link"));
    connect(m_panelCopy, &QAbstractButton::clicked, this, [this] {
        // `auto` copies the optional, so the invitation handed over stays valid even if something
        // that answers `changed` during the call replaces the model's own.
        if (const auto invite = m_model->createdInvite())
            m_model->copyInviteLink(*invite);
    });
    ready->addWidget(m_panelCopy, 0, Qt::AlignVCenter);
    l->addWidget(m_invitePanel);
    return m_feedback;
}

QWidget* WorkspaceInviteModal::buildFooter()
{
    auto* footer = new QWidget(this);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_footerCopy
        = new WorkspaceControlButton(localized("Copy invite link"), WorkspaceControlButton::Variant::link, footer);
    m_footerCopy->setObjectName(QStringLiteral("workspaceInvite.copyInviteLink"));
    m_footerCopy->setSymbol(QStringLiteral("link"));
    connect(m_footerCopy, &QAbstractButton::clicked, this, [this] {
        if (const auto invite = m_model->createdInvite())
            m_model->copyInviteLink(*invite);
    });
    row->addWidget(m_footerCopy);
    // Holds Cancel and the primary button at the right edge whether or not the copy button is
    // visible.
    row->addStretch(1);
    m_cancel = new WorkspaceControlButton(localized("Cancel"), WorkspaceControlButton::Variant::secondary, footer);
    m_cancel->setObjectName(QStringLiteral("workspaceInvite.cancel"));
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { m_model->dismiss(); });
    row->addWidget(m_cancel);
    // The spinner lies over the primary button's face while an action runs.
    auto* primary = new QWidget(footer);
    // A grid accepts two widgets in one cell, so the spinner can be centred on the button without
    // taking room of its own in the row.
    auto* grid = new QGridLayout(primary);
    grid->setContentsMargins(0, 0, 0, 0);
    m_primary = new WorkspaceControlButton(QString(), WorkspaceControlButton::Variant::primary, primary);
    m_primary->setObjectName(QStringLiteral("workspaceInvite.primary"));
    connect(m_primary, &QAbstractButton::clicked, m_model.get(), &WorkspaceInviteModalModel::submitPrimaryAction);
    grid->addWidget(m_primary, 0, 0);
    m_spinner = new ActivitySpinner(11, 14, primary);
    grid->addWidget(m_spinner, 0, 0, Qt::AlignCenter);
    m_spinner->hide();
    row->addWidget(primary);
    return footer;
}

QRect WorkspaceInviteModal::cardRect() const
{
    return rect().adjusted(kShadowSide, kShadowTop, -kShadowSide, -kShadowBottom);
}

// Runs at the end of construction and on each `changed`, so a single typed letter comes through
// here. It reads the whole state afresh and must stay cheap and repeatable.
void WorkspaceInviteModal::refresh()
{
    const WorkspaceInviteModalModel& model = *m_model;
    const bool create = model.layout() == WorkspaceInviteModalModel::Layout::create;
    // The tile has no Q_OBJECT, which qobject_cast would need. The static cast relies on
    // `buildHeader` having stored exactly this type.
    static_cast<InviteSymbolTile*>(m_headerIcon)->setSymbol(model.headerSymbol());
    m_title->setText(model.title());
    m_subtitle->setText(model.subtitle());
    // Both forms keep their widgets, so a field keeps its focus across updates.
    m_createForm->setVisible(create);
    m_inviteForm->setVisible(!create);
    // QLineEdit::setText moves the cursor to the end even for the same text, so writing back on
    // each letter would throw the user out of the middle of a name. The texts differ when the
    // model itself changed the value, such as emptying it after a creation; the `textChanged` sent
    // then meets an equal value in the model and stops.
    if (m_name->text() != model.workspaceName())
        m_name->setText(model.workspaceName());
    m_hint->setText(model.createHint());
    if (m_email->text() != model.inviteEmail())
        m_email->setText(model.inviteEmail());
    m_workspaceName->setText(model.workspaceRowName());
    refreshRoles();

    // The error wins over a created invitation.
    const auto& invite = model.createdInvite();
    const bool error = model.actionError().has_value();
    m_errorPanel->setVisible(error);
    m_invitePanel->setVisible(!error && invite);
    if (error)
        m_errorMessage->setText(*model.actionError());
    if (invite) {
        m_inviteSummary->setText(model.createdInviteSummary());
        // "Copied" lasts until the model drops its mark and signals `changed`, which brings the
        // first label back.
        m_panelCopy->setText(model.isCopied(*invite) ? localized("Copied") : localized("Copy link"));
    }
    const bool panel = error || invite;
    m_feedback->setVisible(panel);
    // The gap equals the spacing inside the visible form, 8 for create and 12 for invite, so the
    // panel sits like the form's next row. It belongs to the container and goes away when that is
    // hidden.
    m_feedback->setContentsMargins(0, create ? 8 : 12, 0, 0);

    m_footerCopy->setVisible(!create && invite);
    if (invite)
        m_footerCopy->setText(model.isCopied(*invite) ? localized("Copied") : localized("Copy invite link"));
    const bool busy = model.isBusy();
    // While busy the title gives way to the spinner, and a minimum width of 54 keeps the empty
    // button from shrinking. The accessible name keeps the title, so a screen reader can still
    // tell what the button does.
    m_primary->setText(busy ? QString() : model.primaryTitle());
    m_primary->setAccessibleName(model.primaryTitle());
    m_primary->setMinimumWidth(busy ? 54 : 0);
    m_primary->setEnabled(model.primaryEnabled());
    m_spinner->setVisible(busy);
    if (busy)
        m_spinner->raise();
}

void WorkspaceInviteModal::refreshRoles()
{
    const WorkspaceInviteModalModel& model = *m_model;
    const bool menu = model.canManageMembers();
    m_roleLabel->setVisible(menu);
    m_roleChip->setVisible(!menu);
    const ColorScheme scheme = Theme::shared().colorScheme();
    // The object name contains a dot, which a style sheet selector would read as the start of a
    // class; the backslash makes it part of the name. HexArgb writes the colour as #AARRGGBB, so
    // its faint opacity survives the trip through text.
    m_roleChip->setStyleSheet(QStringLiteral("#workspaceInvite\\.roleChip { background: %1; border-radius: 7px; }")
                                  .arg(withOpacity(primaryLabel(scheme), 0.06).name(QColor::HexArgb)));
    m_roleLabel->setText(model.inviteRoleTitle());
    m_roleLabel->setAccessibleName(localized("Role") + QStringLiteral(", ") + model.inviteRoleTitle());
    // `clear` deletes the actions the menu owns and their connections with them, so repeated calls
    // do not pile up items.
    m_roleMenu->clear();
    const QColor tick = primaryLabel(scheme);
    const std::pair<const char*, WorkspaceInviteModalModel::Role> roles[] = {
        { "Member", WorkspaceInviteModalModel::Role::member },
        { "Admin", WorkspaceInviteModalModel::Role::admin },
    };
    for (const auto& [title, role] : roles) {
        QAction* item = m_roleMenu->addAction(localized(title));
        item->setCheckable(true);
        item->setChecked(role == model.inviteRole());
        if (role == model.inviteRole())
            item->setIcon(IconRegistry::icon(QStringLiteral("checkmark"), tick));
        const auto chosen = role;
        // The lambda runs after `roles` has gone out of scope, so it carries the role by value.
        connect(item, &QAction::triggered, this, [this, chosen] { m_model->setInviteRole(chosen); });
    }
}

void WorkspaceInviteModal::keyPressEvent(QKeyEvent* event)
{
    // Escape without modifiers is Cancel, wherever the focus is in the card.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        m_model->dismiss();
        // The base class would ignore the event and let it travel on to the parent widget;
        // returning here ends this Escape at the card.
        return;
    }
    QWidget::keyPressEvent(event);
}

void WorkspaceInviteModal::paintEvent(QPaintEvent*)
{
    const ColorScheme scheme = Theme::shared().colorScheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(cardRect());
    // Black at 22 % under the card, spread over 22 points, 14 down.
    painter.setPen(Qt::NoPen);
    // Eleven shapes, from 22 points larger than the card on each side down to 2, each with alpha
    // int(255 × 0.22 / 11 × 1.2) = int(6.12) = 6. They overlap, so the shadow is darkest where all
    // eleven lie on each other, about 1 - (1 - 6/255)^11 = 23 %, and fades to a single layer at
    // the rim. The corner radius grows along, from 16 to 36, which keeps the curves parallel.
    constexpr int layers = 11;
    for (int i = layers; i >= 1; --i) {
        const qreal grow = i * 2.0;
        painter.setBrush(QColor(0, 0, 0, int(255 * 0.22 / layers * 1.2)));
        painter.drawRoundedRect(
            card.adjusted(-grow, -grow + 14, grow, grow + 14), kCardRadius + grow, kCardRadius + grow);
    }
    const QColor fill = scheme == ColorScheme::dark ? WorkspaceSurfaceLook::forScheme(scheme).fill
                                                    : SettingsUI::SettingsStyle::paneBackground(scheme);
    painter.setBrush(fill);
    painter.setPen(QPen(withOpacity(primaryLabel(scheme), 0.1), 0.5));
    // Half of the 0.5-point line lies outside its path, so the inset of 0.25 keeps the border
    // within the card's edge. The card is drawn after the shadow, whose layers also run beneath
    // it.
    painter.drawRoundedRect(card.adjusted(0.25, 0.25, -0.25, -0.25), kCardRadius, kCardRadius);
}

} // namespace corvane
