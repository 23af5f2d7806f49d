/*
 * Paints a small rounded panel with a state symbol, a model set's name and its size, all taken
 * from the badge last given to setBadge(). sizeHint() and paintEvent() share the same fonts and
 * gaps, so a change to one needs the same change in the other.
 */
#include "app/ui/settings/transcription/ModelProgressBadge.h"

#include "app/look/IconRegistry.h"
#include "app/look/Theme.h"
#include "app/look/WorkspaceStyle.h"
#include "app/ui/common/SettingsPanel.h"

#include <QPainter>

namespace corvane::SettingsUI {

ModelProgressBadge::ModelProgressBadge(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("settings.transcription.badge"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&Theme::shared(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

void ModelProgressBadge::setBadge(const TranscriptionPaneModel::Badge& badge)
{
    m_badge = badge;
    setAccessibleName(badge.name + QStringLiteral(", ") + badge.stateText() + QStringLiteral(", ") + badge.size);
    // The size policy is fixed, so a longer name needs a new layout pass; a repaint alone would
    // leave the old width.
    updateGeometry();
    update();
}

// The sum follows the painter from left to right. A name 24 wide and a size 40 wide give 102: the
// symbol at 8, the name at 24, the size at 54, and 8 left over at the end.
QSize ModelProgressBadge::sizeHint() const
{
    const int name = QFontMetrics(uiFont(11, QFont::Medium)).horizontalAdvance(m_badge.name);
    const int size = QFontMetrics(uiFont(10)).horizontalAdvance(m_badge.size);
    return { 8 + 10 + 6 + name + 6 + size + 8, QFontMetrics(uiFont(11)).height() + 8 };
}

void ModelProgressBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme scheme = Theme::shared().colorScheme();
    const SettingsPanelLook look = SettingsPanelLook::resolve(scheme, false);
    // The half-pixel inset centres the 1-wide pen on the pixels and keeps the border inside the
    // widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(look.border, 1));
    painter.setBrush(look.fill);
    painter.drawRoundedRect(box, 8, 8);
    const QColor primary = primaryLabel(scheme);
    qreal x = 8;
    const bool absent = m_badge.state.kind == OnDeviceModelState::Kind::notDownloaded;
    IconRegistry::paint(painter, QRectF(x, (height() - 10) / 2.0, 10, 10), m_badge.symbol(),
        absent ? secondaryLabel(scheme) : primary);
    x += 10 + 6;
    painter.setPen(primary);
    painter.setFont(uiFont(11, QFont::Medium));
    const int name = QFontMetrics(painter.font()).horizontalAdvance(m_badge.name);
    painter.drawText(QRectF(x, 0, name, height()), Qt::AlignVCenter | Qt::AlignLeft, m_badge.name);
    x += name + 6;
    painter.setPen(withOpacity(primary, 0.3));
    painter.setFont(uiFont(10));
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, m_badge.size);
}

} // namespace corvane::SettingsUI
