/*
 * Lays out one permission on a single line and switches its trailing end between a granted mark
 * and a button that asks. Both are built once and only their visibility changes, so setGranted and
 * setCanAsk may be called in either order and as often as needed. A press on the button is only
 * passed on as allowRequested; the row does not mark itself granted, so whoever handles the
 * request has to report the outcome through setGranted.
 */
#include "app/ui/settings/permissions/SettingsPermissionRow.h"

#include "app/look/IconRegistry.h"
#include "app/look/Theme.h"
#include "app/ui/settings/SettingsLabel.h"
#include "app/ui/settings/SettingsSymbol.h"
#include "app/ui/settings/WorkspaceControlButton.h"
#include "core/util/Localized.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace corvane::SettingsUI {

SettingsPermissionRow::SettingsPermissionRow(
    const QString& title, const QString& subtitle, QString icon, QWidget* parent)
    : QWidget(parent)
{
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(12, 10, 12, 10);
    line->setSpacing(12);
    // Quiet once granted, in the label colour while missing.
    m_symbol = new SettingsSymbol(std::move(icon), 16, QSize(24, 16), SettingsLabel::Tone::primary, this);
    line->addWidget(m_symbol, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new SettingsLabel(title, 13, QFont::Normal, SettingsLabel::Tone::primary, this);
    m_title->setObjectName(QStringLiteral("settings.permission.title"));
    m_subtitle = new SettingsLabel(subtitle, 11, QFont::Normal, SettingsLabel::Tone::secondary, this);
    m_subtitle->setWordWrap(true);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    // The stretch gives spare width to the texts, which leaves the subtitle room to wrap and keeps
    // the mark or button at the trailing edge.
    line->addLayout(texts, 1);

    m_grantedLabel = new QWidget(this);
    m_grantedLabel->setObjectName(QStringLiteral("settings.permission.granted"));
    auto* granted = new QHBoxLayout(m_grantedLabel);
    granted->setContentsMargins(0, 0, 0, 0);
    granted->setSpacing(4);
    auto* check = new SettingsSymbol(
        QStringLiteral("checkmark.circle.fill"), 12, QSize(12, 12), SettingsLabel::Tone::secondary, m_grantedLabel);
    granted->addWidget(check, 0, Qt::AlignVCenter);
    granted->addWidget(
        new SettingsLabel(localized("Granted"), 12, QFont::Normal, SettingsLabel::Tone::secondary, m_grantedLabel));
    line->addWidget(m_grantedLabel, 0, Qt::AlignVCenter);

    m_allow
        = new WorkspaceControlButton(localized("Allow Access"), WorkspaceControlButtonStyle::Variant::secondary, this);
    m_allow->setObjectName(QStringLiteral("settings.permission.allow"));
    // The button reads the same in each row, so the title as its description tells a screen reader
    // which permission it asks for.
    m_allow->setAccessibleDescription(title);
    connect(m_allow, &QAbstractButton::clicked, this, &SettingsPermissionRow::allowRequested);
    line->addWidget(m_allow, 0, Qt::AlignVCenter);
    // Without this first call the mark and the button would both show until someone reported a
    // state.
    setGranted(false);
}

void SettingsPermissionRow::setTitle(const QString& title)
{
    m_title->setText(title);
    m_allow->setAccessibleDescription(title);
}

void SettingsPermissionRow::setSubtitle(const QString& subtitle) { m_subtitle->setText(subtitle); }

void SettingsPermissionRow::setGranted(bool granted)
{
    m_granted = granted;
    m_symbol->setTone(granted ? SettingsLabel::Tone::secondary : SettingsLabel::Tone::primary);
    m_grantedLabel->setVisible(granted);
    // A missing grant that cannot be asked for shows neither mark nor button, only the texts.
    m_allow->setVisible(!granted && m_canAsk);
}

void SettingsPermissionRow::setCanAsk(bool canAsk)
{
    m_canAsk = canAsk;
    // Applies the stored grant again so that the button's visibility is worked out in one place.
    setGranted(m_granted);
}

} // namespace corvane::SettingsUI
