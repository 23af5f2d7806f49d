/*
 * Lays out one invitation as a row and keeps its inputs as the single source of what is shown.
 * Construction and setInputs both end in refresh, which writes the address, role, status and
 * button title from those inputs. A click runs the callback given at construction; the row itself
 * copies nothing and does not mark itself as copied.
 */
#include "app/ui/team/PendingInviteSettingsRow.h"

#include "app/ui/settings/SettingsSymbol.h"
#include "app/ui/settings/WorkspaceControlButton.h"
#include "app/ui/team/RoleBadge.h"
#include "app/ui/team/TeamLineLabel.h"
#include "app/ui/team/TeamManagementViewModel.h"
#include "core/util/Localized.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace corvane {

PendingInviteSettingsRow::PendingInviteSettingsRow(Inputs inputs, std::function<void()> onCopy, QWidget* parent)
    : QWidget(parent)
    , m_inputs(std::move(inputs))
    , m_onCopy(std::move(onCopy))
{
    using Tone = SettingsUI::SettingsLabel::Tone;
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(12, 10, 12, 10);
    line->setSpacing(12);
    line->addWidget(new SettingsUI::SettingsSymbol(QStringLiteral("paperplane"), 14, QSize(24, 24), Tone::secondary),
        0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    m_email = new TeamLineLabel(QString(), 13, QFont::Medium, Tone::primary);
    m_email->setObjectName(QStringLiteral("team.invite.email"));
    texts->addWidget(m_email);
    auto* badges = new QHBoxLayout;
    badges->setSpacing(6);
    m_role = new RoleBadge(QString(), RoleBadge::Tone::neutral);
    m_role->setObjectName(QStringLiteral("team.invite.role"));
    badges->addWidget(m_role, 0, Qt::AlignVCenter);
    m_status = new RoleBadge(QString(), RoleBadge::Tone::warning);
    m_status->setObjectName(QStringLiteral("team.invite.status"));
    badges->addWidget(m_status, 0, Qt::AlignVCenter);
    badges->addStretch(1);
    texts->addLayout(badges);
    line->addLayout(texts, 1);
    line->addSpacing(12);

    m_copy = new SettingsUI::WorkspaceControlButton(
        localized("Copy link"), SettingsUI::WorkspaceControlButtonStyle::Variant::secondary);
    m_copy->setObjectName(QStringLiteral("team.invite.copy"));
    m_copy->setSymbol(QStringLiteral("link"));
    connect(m_copy, &QAbstractButton::clicked, this, [this] {
        // An empty callback is allowed and makes the click do nothing.
        if (m_onCopy)
            m_onCopy();
    });
    line->addWidget(m_copy, 0, Qt::AlignVCenter);
    refresh();
}

// Replaces the data but not the callback, which stays bound to whatever it captured at
// construction. The caller therefore reuses a row only for the invitation with the same id.
void PendingInviteSettingsRow::setInputs(Inputs inputs)
{
    m_inputs = std::move(inputs);
    refresh();
}

void PendingInviteSettingsRow::refresh()
{
    m_email->setText(m_inputs.invite.email);
    m_role->set(m_inputs.roleLabel, RoleBadge::Tone::neutral);
    // Whatever the status, an invitation reads as something still to act on.
    m_status->set(TeamManagementViewModel::roleTitle(toRaw(m_inputs.invite.status)), RoleBadge::Tone::warning);
    // The visible title and the accessible name change together, so a screen reader hears the
    // copied state too. The two titles differ in length, hence the geometry update at the end.
    const QString title = m_inputs.isCopied ? localized("Copied") : localized("Copy link");
    m_copy->setText(title);
    m_copy->setAccessibleName(title);
    m_copy->updateGeometry();
}

} // namespace corvane
