#include "app/ui/settings/meetings/ReminderIntervalChip.h"

#include "app/look/Theme.h"
#include "app/look/WorkspaceStyle.h"
#include "app/ui/shell/FocusRing.h"
#include "core/util/Localized.h"

#include <QPainter>

namespace corvane::SettingsUI {

namespace {

constexpr qreal chipFontSize = 11;
constexpr int chipHorizontalInset = 6;
constexpr int chipVerticalInset = 5;
constexpr int chipMinimumWidth = 24;

} // namespace

ReminderIntervalChip::ReminderIntervalChip(const QString& label, QWidget* parent)
    : QAbstractButton(parent)
{
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    FocusRing::track(this);
    // "15" alone says nothing to a reader.
    setAccessibleName(localizedFormat("Remind %@ minutes before", { label }));
    connect(&Theme::shared(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

void ReminderIntervalChip::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    setAccessibleDescription(selected ? localized("selected") : QString());
    updateGeometry();
    update();
}

QFont ReminderIntervalChip::chipFont() const
{
    return uiFont(chipFontSize, m_selected ? QFont::DemiBold : QFont::Normal);
}

QSize ReminderIntervalChip::sizeHint() const
{
    const QFontMetrics metrics(chipFont());
    const int width = std::max(chipMinimumWidth, metrics.horizontalAdvance(text()) + 2 * chipHorizontalInset);
    return { width, metrics.height() + 2 * chipVerticalInset };
}

void ReminderIntervalChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme scheme = Theme::shared().colorScheme();
    const QColor primary = primaryLabel(scheme);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_selected ? primary : withOpacity(primary, 0.08));
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    // The window background on the filled capsule.
    painter.setPen(m_selected ? (scheme == ColorScheme::dark ? QColor(30, 30, 30) : QColor(Qt::white)) : primary);
    painter.setFont(chipFont());
    painter.drawText(rect(), Qt::AlignCenter, text());
    // The ring every control draws: it stands out on a selected chip too.
    FocusRing::paintCapsule(painter, this);
}

} // namespace corvane::SettingsUI
