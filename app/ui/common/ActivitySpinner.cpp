#include "app/ui/common/ActivitySpinner.h"

#include "app/ui/shell/Theme.h"
#include "app/ui/shell/WorkspaceStyle.h"

#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// One timer turns every spinner of the thread: the spinners of a screen step
// together and are repainted in one pass, not in one pass each.
struct SpinnerClock {
    QTimer* timer = nullptr;
    QSet<const QObject*> spinning;
};

SpinnerClock& spinnerClock()
{
    static thread_local SpinnerClock clock;
    if (!clock.timer) {
        // Kept for the thread's life.
        clock.timer = new QTimer;
        // A spoke at a time, ten a second: a screen of fifty spinners costs
        // little more than a percent of a core.
        clock.timer->setInterval(100);
    }
    return clock;
}

void stopSpinning(const QObject* spinner)
{
    SpinnerClock& clock = spinnerClock();
    if (!clock.spinning.remove(spinner))
        return;
    QObject::disconnect(clock.timer, &QTimer::timeout, spinner, nullptr);
    if (clock.spinning.isEmpty())
        clock.timer->stop();
}

void drawSpokes(QPainter& p, const QPointF& centre, qreal diameter, const QColor& base, int step)
{
    constexpr int spokes = ActivitySpinner::spokes;
    const qreal radius = diameter / 2;
    const qreal inner = radius * 0.45;
    const qreal width = std::max<qreal>(1.5, diameter * 0.085);
    p.translate(centre);
    for (int i = 0; i < spokes; ++i) {
        // The leading spoke darkest, the ones behind it fading.
        const int age = (step - i + spokes) % spokes;
        QPen pen(withOpacity(base, 0.85 - 0.65 * age / (spokes - 1)), width, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        p.save();
        p.rotate(360.0 * i / spokes);
        p.drawLine(QPointF(0, -inner), QPointF(0, -radius + width / 2));
        p.restore();
    }
}

} // namespace

ActivitySpinner::ActivitySpinner(qreal diameter, int side, QWidget* parent)
    : QWidget(parent)
    , m_diameter(diameter)
    , m_timer(spinnerClock().timer)
{
    setFixedSize(side, side);
    connect(&Theme::shared(), &Theme::changed, this, qOverload<>(&QWidget::update));
    // A spinner may go with its window, never told it was hidden.
    connect(this, &QObject::destroyed, m_timer, [self = static_cast<const QObject*>(this)] { stopSpinning(self); });
}

void ActivitySpinner::setColor(const QColor& color)
{
    m_color = color;
    update();
}

bool ActivitySpinner::isSpinning() const { return spinnerClock().spinning.contains(this); }

void ActivitySpinner::setBackdrop(const QColor& color)
{
    if (color == m_backdrop)
        return;
    m_backdrop = color;
    setAttribute(Qt::WA_OpaquePaintEvent, m_backdrop.isValid() && m_backdrop.alpha() == 255);
    update();
}

void ActivitySpinner::paintEvent(QPaintEvent*)
{
    // Each step's picture is drawn once and kept: a screen of spinners then
    // costs a copy each per step.
    const QColor base = m_color.isValid() ? m_color : primaryLabel(Theme::shared().colorScheme());
    const qreal ratio = devicePixelRatioF();
    if (m_frames.base != base || m_frames.backdrop != m_backdrop || m_frames.size != size() || m_frames.ratio != ratio)
        m_frames = Frames { base, m_backdrop, size(), ratio, {} };
    QPixmap& frame = m_frames.steps[m_step];
    if (frame.isNull()) {
        // Spinners of a kind share their pictures.
        const QString key = QString::asprintf("corvane.spinner/%g/%dx%d/%x/%x/%g/%d", m_diameter, width(), height(),
            unsigned(base.rgba()), unsigned(m_backdrop.isValid() ? m_backdrop.rgba() : 0), ratio, m_step);
        if (!QPixmapCache::find(key, &frame)) {
            frame = QPixmap((QSizeF(size()) * ratio).toSize());
            frame.setDevicePixelRatio(ratio);
            frame.fill(m_backdrop.isValid() ? m_backdrop : QColor(Qt::transparent));
            QPainter painter(&frame);
            painter.setRenderHint(QPainter::Antialiasing);
            drawSpokes(painter, QRectF(rect()).center(), m_diameter, base, m_step);
            painter.end();
            QPixmapCache::insert(key, frame);
        }
    }
    QPainter p(this);
    p.drawPixmap(0, 0, frame);
}

void ActivitySpinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    SpinnerClock& clock = spinnerClock();
    if (clock.spinning.contains(this))
        return;
    clock.spinning.insert(this);
    connect(clock.timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % spokes;
        update();
    });
    if (!clock.timer->isActive())
        clock.timer->start();
}

void ActivitySpinner::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    stopSpinning(this);
}

} // namespace corvane
