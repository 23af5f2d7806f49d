#include "app/ui/common/ActivitySpinner.h"

#include "app/ui/shell/Theme.h"
#include "app/ui/shell/WorkspaceStyle.h"

#include <QPainter>
#include <QTimer>

#include <cmath>

namespace corvane {

ActivitySpinner::ActivitySpinner(qreal diameter, int side, QWidget* parent)
    : QWidget(parent)
    , m_diameter(diameter)
    , m_timer(new QTimer(this))
{
    setFixedSize(side, side);
    // One turn a second, a spoke at a time.
    m_timer->setInterval(1000 / spokes);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % spokes;
        update();
    });
    connect(&Theme::shared(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

void ActivitySpinner::setColor(const QColor& color)
{
    m_color = color;
    update();
}

bool ActivitySpinner::isSpinning() const { return m_timer->isActive(); }

void ActivitySpinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor base = m_color.isValid() ? m_color : primaryLabel(Theme::shared().colorScheme());
    const qreal radius = m_diameter / 2;
    const qreal inner = radius * 0.45;
    const qreal width = std::max<qreal>(1.5, m_diameter * 0.085);
    p.translate(QRectF(rect()).center());
    for (int i = 0; i < spokes; ++i) {
        // The leading spoke darkest, the ones behind it fading.
        const int age = (m_step - i + spokes) % spokes;
        QPen pen(withOpacity(base, 0.85 - 0.65 * age / (spokes - 1)), width, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        p.save();
        p.rotate(360.0 * i / spokes);
        p.drawLine(QPointF(0, -inner), QPointF(0, -radius + width / 2));
        p.restore();
    }
}

void ActivitySpinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_timer->start();
}

void ActivitySpinner::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_timer->stop();
}

} // namespace corvane
