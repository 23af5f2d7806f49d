/*
 * Draws a short text centred on a tinted capsule. Text and fill both derive from the theme's
 * primary label colour, read at paint time, while the tone sets only the fill's opacity. The size
 * follows the text and the badge's own font, so a new text needs a new layout as well as a
 * repaint.
 */
#include "app/ui/team/RoleBadge.h"

#include "app/look/Theme.h"
#include "app/look/WorkspaceStyle.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace corvane {

namespace {
constexpr qreal roleBadgeHorizontal = 8;
constexpr qreal roleBadgeVertical = 4;
} // namespace

RoleBadge::RoleBadge(const QString& text, Tone tone, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
    , m_tone(tone)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
    connect(&Theme::shared(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

void RoleBadge::set(const QString& text, Tone tone)
{
    // Owners call this on each refresh, so an unchanged badge skips the relayout and repaint.
    if (m_text == text && m_tone == tone)
        return;
    m_text = text;
    m_tone = tone;
    setAccessibleName(text);
    updateGeometry();
    update();
}

qreal RoleBadge::fillOpacity(Tone tone)
{
    switch (tone) {
    case Tone::success:
        return 0.06;
    case Tone::accent:
        return 0.08;
    case Tone::neutral:
        return 0.06;
    case Tone::warning:
        return 0.10;
    }
    // Reached only by a value outside the four tones.
    return 0.06;
}

QColor RoleBadge::foreground() const { return primaryLabel(Theme::shared().colorScheme()); }

QColor RoleBadge::fill() const { return withOpacity(foreground(), fillOpacity(m_tone)); }

QFont RoleBadge::badgeFont() const
{
    QFont font = this->font();
    font.setPixelSize(11);
    font.setWeight(QFont::Medium);
    return font;
}

QSize RoleBadge::sizeHint() const
{
    // Rounded up so the text is not cut: an advance of 30.2 plus 16 of padding gives a width of
    // 47.
    const QFontMetricsF metrics(badgeFont());
    return QSize(qCeil(metrics.horizontalAdvance(m_text) + 2 * roleBadgeHorizontal),
        qCeil(metrics.height() + 2 * roleBadgeVertical));
}

void RoleBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath capsule;
    capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.fillPath(capsule, fill());
    painter.setPen(foreground());
    painter.setFont(badgeFont());
    painter.drawText(rect(), Qt::AlignCenter, m_text);
}

} // namespace corvane
