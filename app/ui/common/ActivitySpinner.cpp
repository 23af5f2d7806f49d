#include "app/ui/common/ActivitySpinner.h"

#include "app/look/DecorativeAccessible.h"
#include "app/look/Theme.h"
#include "app/look/WorkspaceStyle.h"

#include <QPaintEvent>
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

ActivitySpinner::~ActivitySpinner()
{
    if (m_layer)
        m_layer->release(this);
}

void ActivitySpinner::setLayer(SpinnerLayer* layer)
{
    if (m_layer == layer)
        return;
    m_layer = layer;
    // Its own steps show again.
    if (!layer)
        update();
}

void ActivitySpinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintStep(p, QPoint(), devicePixelRatioF());
}

QPixmap ActivitySpinner::stepPicture(const Kind& kind, int step)
{
    // Spinners of a kind share their pictures.
    const QString key = QString::asprintf("corvane.spinner/%g/%dx%d/%x/%x/%g/%d", kind.diameter, kind.size.width(),
        kind.size.height(), unsigned(kind.base.rgba()), unsigned(kind.backdrop.isValid() ? kind.backdrop.rgba() : 0),
        kind.ratio, step);
    QPixmap picture;
    if (QPixmapCache::find(key, &picture))
        return picture;
    picture = QPixmap((QSizeF(kind.size) * kind.ratio).toSize());
    picture.setDevicePixelRatio(kind.ratio);
    picture.fill(kind.backdrop.isValid() ? kind.backdrop : QColor(Qt::transparent));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    drawSpokes(painter, QRectF(QPointF(), QSizeF(kind.size)).center(), kind.diameter, kind.base, step);
    painter.end();
    QPixmapCache::insert(key, picture);
    return picture;
}

void ActivitySpinner::paintStep(QPainter& painter, const QPoint& topLeft, qreal ratio)
{
    // Each step's picture is drawn once and kept: a screen of spinners then
    // costs a copy each per step.
    const QColor base = m_color.isValid() ? m_color : primaryLabel(Theme::shared().colorScheme());
    const Kind kind { m_diameter, size(), base, m_backdrop, ratio };
    if (!(m_frames.kind == kind))
        m_frames = Frames { kind, {} };
    QPixmap& frame = m_frames.steps[m_step];
    if (frame.isNull())
        frame = stepPicture(kind, m_step);
    painter.drawPixmap(topLeft, frame);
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
        // A layer repaints all of its spinners at once.
        if (!m_layer)
            update();
    });
    if (!clock.timer->isActive())
        clock.timer->start();
}

void ActivitySpinner::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    stopSpinning(this);
    if (m_layer)
        m_layer->release(this);
}

// ---------------------------------------------------------------------------

SpinnerLayer::SpinnerLayer(QWidget* host)
    : QWidget(host)
{
    setObjectName(QStringLiteral("spinnerLayer"));
    // Opaque where its spinners are, and nowhere else (its mask): what lies
    // under them is neither repainted by a step nor painted for one.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    // Decoration: out of the screen reader's way.
    DecorativeAccessible::installFor<SpinnerLayer>();
    hide();
    connect(spinnerClock().timer, &QTimer::timeout, this, [this] {
        if (!m_painted.isEmpty())
            update();
    });
}

SpinnerLayer::~SpinnerLayer()
{
    for (const Painted& painted : std::as_const(m_painted)) {
        if (painted.spinner)
            painted.spinner->m_layer = nullptr;
    }
}

QList<ActivitySpinner*> SpinnerLayer::spinners() const
{
    QList<ActivitySpinner*> spinners;
    for (const Painted& painted : m_painted) {
        if (painted.spinner)
            spinners.append(painted.spinner);
    }
    return spinners;
}

void SpinnerLayer::setSpinners(const QList<ActivitySpinner*>& spinners)
{
    QWidget* host = parentWidget();
    QList<Painted> painted;
    QSet<const ActivitySpinner*> taken;
    for (ActivitySpinner* spinner : spinners) {
        if (!spinner)
            continue;
        // Only an opaque spinner can be painted over what it hides.
        const bool opaque = spinner->m_backdrop.isValid() && spinner->m_backdrop.alpha() == 255;
        if (!spinner->isVisible() || !opaque || !host->isAncestorOf(spinner))
            continue;
        painted.append({ spinner, QRect(spinner->mapTo(host, QPoint()), spinner->size()) });
        taken.insert(spinner);
    }
    for (const Painted& before : std::as_const(m_painted)) {
        if (before.spinner && !taken.contains(before.spinner))
            before.spinner->setLayer(nullptr);
    }
    m_painted = std::move(painted);
    for (const Painted& now : std::as_const(m_painted))
        now.spinner->setLayer(this);
    // Over everything the host holds, cards made since included.
    if (host->children().constLast() != this)
        raise();
    applyRegion();
}

void SpinnerLayer::release(ActivitySpinner* spinner)
{
    spinner->m_layer = nullptr;
    m_painted.removeIf([spinner](const Painted& painted) { return painted.spinner == spinner || !painted.spinner; });
    applyRegion();
}

void SpinnerLayer::applyRegion()
{
    QRegion region;
    for (const Painted& painted : std::as_const(m_painted))
        region += painted.rect;
    if (region == m_region)
        return;
    m_region = region;
    if (region.isEmpty()) {
        hide();
        return;
    }
    // As small as its spinners: a change of them repaints little around them.
    const QRect bounds = region.boundingRect();
    setGeometry(bounds);
    setMask(region.translated(-bounds.topLeft()));
    update();
    show();
}

void SpinnerLayer::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    const QPoint origin = pos();
    const qreal ratio = devicePixelRatioF();
    for (const Painted& painted : std::as_const(m_painted)) {
        const QRect rect = painted.rect.translated(-origin);
        if (painted.spinner && event->rect().intersects(rect))
            painted.spinner->paintStep(p, rect.topLeft(), ratio);
    }
}

} // namespace corvane
