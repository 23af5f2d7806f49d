/*
 * Draws a microphone glyph on a filled disc in two colours given by its owner. It does not follow
 * the theme itself, so new colours arrive only through setColors, which repaints when either one
 * differs.
 */
#include "app/ui/dashboard/DictationAttentionIcon.h"

#include "app/look/IconRegistry.h"

#include <QPainter>

namespace corvane {

DictationAttentionIcon::DictationAttentionIcon(QColor accentColor, QColor backgroundColor, QWidget* parent)
    : QWidget(parent)
    , m_accent(accentColor)
    , m_background(backgroundColor)
{
    setFixedSize(44, 44);
    setAccessibleName(QString());
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DictationAttentionIcon::setColors(QColor accentColor, QColor backgroundColor)
{
    if (accentColor == m_accent && backgroundColor == m_background)
        return;
    m_accent = accentColor;
    m_background = backgroundColor;
    update();
}

void DictationAttentionIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_background);
    painter.drawEllipse(QRectF(rect()));
    // The margin of 13 centres the glyph: 13 + 18 + 13 is the widget's side of 44.
    IconRegistry::paint(painter, QRectF(13, 13, 18, 18), QStringLiteral("mic.fill"), m_accent);
}

} // namespace corvane
