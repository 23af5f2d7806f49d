/*
 * Builds one member row of the settings pane and keeps it in step with the inputs it was last
 * given. The constructor creates the widgets once and ends in refresh(), which alone writes the
 * member's texts, tones and the visibility of the trailing controls; setInputs() goes the same
 * way. The static functions turn inputs into initials, tones and the choice of trailing control
 * without touching a widget. A menu choice changes nothing in the row itself: it calls one of the
 * two callbacks, and the row shows a result only when new inputs arrive.
 */
#include "app/ui/team/TeamMemberSettingsRow.h"

#include "app/ui/common/ActivitySpinner.h"
#include "app/ui/settings/WorkspaceMenuLabel.h"
#include "app/ui/team/TeamLineLabel.h"
#include "app/ui/team/TeamManagementViewModel.h"
#include "app/ui/team/TeamMemberAvatar.h"
#include "core/util/Graphemes.h"
#include "core/util/Localized.h"
#include "core/util/UuidString.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QVBoxLayout>

namespace corvane {

TeamMemberSettingsRow::TeamMemberSettingsRow(
    Inputs inputs, RoleChange onRoleChange, std::function<void()> onRemove, QWidget* parent)
    : QWidget(parent)
    , m_inputs(std::move(inputs))
    , m_onRoleChange(std::move(onRoleChange))
    , m_onRemove(std::move(onRemove))
{
    using Tone = SettingsUI::SettingsLabel::Tone;
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(12, 10, 12, 10);
    line->setSpacing(12);

    m_avatar = new TeamMemberAvatar;
    line->addWidget(m_avatar, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_name = new TeamLineLabel(QString(), 13, QFont::Medium, Tone::primary);
    m_name->setObjectName(QStringLiteral("team.member.name"));
    texts->addWidget(m_name);
    m_detail = new TeamLineLabel(QString(), 11, QFont::Normal, Tone::secondary);
    m_detail->setObjectName(QStringLiteral("team.member.detail"));
    texts->addWidget(m_detail);
    // Stretch 1 gives the text column all spare width, which keeps the badges and the trailing
    // control at the right edge.
    line->addLayout(texts, 1);
    line->addSpacing(12);

    m_role = new RoleBadge(QString(), RoleBadge::Tone::neutral);
    m_role->setObjectName(QStringLiteral("team.member.role"));
    line->addWidget(m_role, 0, Qt::AlignVCenter);
    m_status = new RoleBadge(QString(), RoleBadge::Tone::warning);
    m_status->setObjectName(QStringLiteral("team.member.status"));
    line->addWidget(m_status, 0, Qt::AlignVCenter);

    // refresh() shows and hides this box, not the spinner inside it, so the fixed 28 goes away
    // with it and the owner text or the button can take the space.
    m_spinnerBox = new QWidget;
    m_spinnerBox->setFixedWidth(28);
    auto* spinnerLine = new QHBoxLayout(m_spinnerBox);
    spinnerLine->setContentsMargins(0, 0, 0, 0);
    m_spinner = new ActivitySpinner(12, 16);
    spinnerLine->addWidget(m_spinner, 0, Qt::AlignCenter);
    line->addWidget(m_spinnerBox, 0, Qt::AlignVCenter);

    m_owner = new SettingsUI::SettingsLabel(localized("Owner"), 12, QFont::Normal, Tone::secondary);
    m_owner->setObjectName(QStringLiteral("team.member.owner"));
    m_owner->setMinimumWidth(44);
    m_owner->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line->addWidget(m_owner, 0, Qt::AlignVCenter);

    m_menuButton = new SettingsUI::WorkspaceIconControlLabel(QStringLiteral("ellipsis"));
    m_menuButton->setObjectName(QStringLiteral("team.member.actions"));
    m_menuButton->setToolTip(localized("Member actions"));
    m_menuButton->setAccessibleName(localized("Member actions"));
    m_menu = new QMenu(this);
    QAction* member = m_menu->addAction(localized("Member"));
    QAction* admin = m_menu->addAction(localized("Admin"));
    m_menu->addSeparator();
    QAction* remove = m_menu->addAction(localized("Remove"));
    remove->setObjectName(QStringLiteral("team.member.remove"));
    remove->setProperty("destructive", true);
    // Both roles are offered whatever the member holds; the pane decides.
    connect(member, &QAction::triggered, this, [this] {
        if (m_onRoleChange)
            m_onRoleChange(APIUpdateMemberDto::Role::member);
    });
    connect(admin, &QAction::triggered, this, [this] {
        if (m_onRoleChange)
            m_onRoleChange(APIUpdateMemberDto::Role::admin);
    });
    connect(remove, &QAction::triggered, this, [this] {
        if (m_onRemove)
            m_onRemove();
    });
    // popup() returns at once and takes global coordinates; the point (0, height) is the button's
    // lower left corner, so the menu opens just below it.
    connect(m_menuButton, &QAbstractButton::clicked, this,
        [this] { m_menu->popup(m_menuButton->mapToGlobal(QPoint(0, m_menuButton->height()))); });
    line->addWidget(m_menuButton, 0, Qt::AlignVCenter);

    // Must stay last: refresh() writes through the widget pointers set above.
    refresh();
}

void TeamMemberSettingsRow::setInputs(Inputs inputs)
{
    // The whole set is replaced, never merged: a caller that leaves isUpdating or isRemoving at
    // its default ends the spinner.
    m_inputs = std::move(inputs);
    refresh();
}

// "ada marie byron" gives "AM", and a single word gives one letter, "ada" to "A". The
// two-character fallback is reached only when splitting leaves no words, as with an empty name or
// one made of spaces.
QString TeamMemberSettingsRow::initials(const QString& displayName)
{
    // Only the plain space separates words here.
    const QStringList words = displayName.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QString letters;
    for (qsizetype i = 0; i < words.size() && i < 2; ++i)
        letters += graphemePrefix(words[i], 1);
    if (letters.isEmpty())
        letters = graphemePrefix(displayName, 2);
    return letters.toUpper();
}

RoleBadge::Tone TeamMemberSettingsRow::roleTone(APIMemberResponseDto::Role role)
{
    // There is no default label, so a compiler can warn when a new role is not handled; the return
    // below covers a value outside the three.
    switch (role) {
    case APIMemberResponseDto::Role::owner:
        return RoleBadge::Tone::success;
    case APIMemberResponseDto::Role::admin:
        return RoleBadge::Tone::accent;
    case APIMemberResponseDto::Role::member:
        return RoleBadge::Tone::neutral;
    }
    return RoleBadge::Tone::neutral;
}

RoleBadge::Tone TeamMemberSettingsRow::statusTone(APIMemberResponseDto::Status status)
{
    // Every status other than active counts as a warning, including one added later.
    return status == APIMemberResponseDto::Status::active ? RoleBadge::Tone::success : RoleBadge::Tone::warning;
}

qreal TeamMemberSettingsRow::avatarFillOpacity(APIMemberResponseDto::Status status)
{
    return status == APIMemberResponseDto::Status::active ? 0.10 : 0.08;
}

QString TeamMemberSettingsRow::secondLine(const APIMemberResponseDto& member)
{
    // Tests that an e-mail is present, not that it has text: a present but empty one gives an
    // empty line, not the identifier.
    return member.email ? *member.email : uuidString(member.userID);
}

TeamMemberSettingsRow::Trailing TeamMemberSettingsRow::trailingFor(const Inputs& inputs)
{
    // Work in progress is tested before the role, so an owner with isUpdating set gets the
    // spinner, and the "Owner" text returns once both flags are false.
    if (inputs.isUpdating || inputs.isRemoving)
        return Trailing::progress;
    if (inputs.member.role == APIMemberResponseDto::Role::owner)
        return Trailing::ownerText;
    return Trailing::menu;
}

void TeamMemberSettingsRow::refresh()
{
    const APIMemberResponseDto& member = m_inputs.member;
    m_avatar->set(initials(m_inputs.displayName), avatarFillOpacity(member.status));
    m_name->setText(m_inputs.displayName);
    m_detail->setText(secondLine(member));
    m_role->set(TeamManagementViewModel::roleTitle(toRaw(member.role)), roleTone(member.role));
    m_status->set(TeamManagementViewModel::roleTitle(toRaw(member.status)), statusTone(member.status));
    const Trailing trailing = trailingFor(m_inputs);
    // Exactly one of the three is visible, because all three tests compare the same value.
    m_spinnerBox->setVisible(trailing == Trailing::progress);
    m_owner->setVisible(trailing == Trailing::ownerText);
    m_menuButton->setVisible(trailing == Trailing::menu);
    // Without canManage the button stays visible but disabled; the row keeps its layout.
    m_menuButton->setEnabled(m_inputs.canManage);
    // The menu is a window of its own and does not close when its button is hidden. Left open, it
    // could still send a role change or removal while one is running.
    if (trailing != Trailing::menu)
        m_menu->hide();
}

} // namespace corvane
