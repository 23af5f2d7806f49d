/*
 * Shows a hotkey in a panel sized to its text and, when asked, strokes a faint border over the
 * panel's own painting.
 */
#include "app/ui/settings/hotkeys/HotkeyChip.h"

#include "app/look/Theme.h"
#include "app/look/WorkspaceStyle.h"
#include "app/ui/settings/SettingsLabel.h"

#include <QHBoxLayout>
#include <QPainter>

namespace corvane::SettingsUI {

HotkeyChip::HotkeyChip(int horizontalInset, QWidget* parent)
    : SettingsPanel(cornerRadius, parent)
    , m_label(new SettingsLabel(QString(), 13, QFont::Medium, SettingsLabel::Tone::primary, this))
{
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(horizontalInset, 6, horizontalInset, 6);
    line->addWidget(m_label, 0, Qt::AlignCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void HotkeyChip::setText(const QString& text)
{
    // The size policy is fixed, so the chip follows its size hint, and the enclosing layout has to
    // be told when the text alters it.
    m_label->setText(text);
    updateGeometry();
}

QString HotkeyChip::text() const { return m_label->text(); }

void HotkeyChip::setOutlined(bool outlined)
{
    // Callers may repeat the same state on each refresh without causing a repaint.
    if (m_outlined == outlined)
        return;
    m_outlined = outlined;
    update();
}

void HotkeyChip::paintEvent(QPaintEvent* event)
{
    SettingsPanel::paintEvent(event);
    if (!m_outlined)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor stroke = primaryLabel(Theme::shared().colorScheme());
    // Scales the label colour's own alpha: 0.85 would become 0.85 * 0.4 = 0.34.
    stroke.setAlphaF(float(stroke.alphaF() * outlineOpacity));
    painter.setPen(QPen(stroke, 1));
    painter.setBrush(Qt::NoBrush);
    // Stroked inside the edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
}

} // namespace corvane::SettingsUI
