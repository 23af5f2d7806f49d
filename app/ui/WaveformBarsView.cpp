/*
 * Draws a recording's level buckets as bars with two trim handles and lets the left mouse button
 * drag them. Painting, hit testing and dragging share the factor from scale() between seconds and
 * pixels, so handles are grabbed where they are drawn. A press picks a handle, moves past a
 * threshold change its trim value and emit a signal, and the release calls the callback. The
 * setters only store and repaint: they neither emit nor check the range.
 */
#include "app/ui/WaveformBarsView.h"

#include "app/ui/Theme.h"
#include "app/ui/WorkspaceStyle.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace corvane {

WaveformBarsView::WaveformBarsView(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(viewHeight);
    connect(&Theme::shared(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

void WaveformBarsView::setBuckets(QVector<float> buckets)
{
    m_buckets = std::move(buckets);
    update();
}

void WaveformBarsView::setDuration(double seconds)
{
    m_duration = seconds;
    update();
}

void WaveformBarsView::setTrimStart(double seconds)
{
    m_trimStart = seconds;
    update();
}

void WaveformBarsView::setTrimEnd(double seconds)
{
    m_trimEnd = seconds;
    update();
}

void WaveformBarsView::setHandleWidth(qreal width)
{
    m_handleWidth = width;
    update();
}

QSize WaveformBarsView::sizeHint() const { return QSize(600, viewHeight); }

QSize WaveformBarsView::minimumSizeHint() const { return QSize(40, viewHeight); }

qreal WaveformBarsView::barWidth(qreal width, qsizetype count)
{
    // Leaves half a pixel between bars: 100 buckets over 600 pixels give 6 - 0.5 = 5.5. With 1200
    // buckets the slot is only 0.5 wide, so the 1 pixel minimum wins and neighbours overlap.
    return count > 0 ? std::max(width / qreal(count) - 0.5, 1.0) : 0;
}

QRectF WaveformBarsView::barRect(qsizetype index, qsizetype count, float level, const QSizeF& size)
{
    // Needs a count above zero, which paintEvent checks first.
    const qreal x = size.width() / qreal(count) * qreal(index);
    // A silent bucket still shows a 2 pixel bar. Bars are centred, so level 0.5 at height 40 is 20
    // high and starts at y 10.
    const qreal h = std::max(qreal(level) * size.height(), 2.0);
    return QRectF(x, (size.height() - h) / 2, barWidth(size.width(), count), h);
}

std::optional<double> WaveformBarsView::dragValue(
    Handle handle, qreal x, qreal width, double duration, double trimStart, double trimEnd)
{
    const qreal s = scale(width, duration);
    // Prevents a division by zero below and gives std::clamp a valid range; on nullopt,
    // mouseMoveEvent leaves the trim as it is.
    if (duration <= 0 || s <= 0)
        return std::nullopt;
    const double t = std::clamp(double(x / s), 0.0, duration);
    // With the start at 20 s, an end handle pulled to 5 s stops at 20 + minimumGap instead of
    // passing the start.
    const double value
        = handle == Handle::end ? std::max(t, trimStart + minimumGap) : std::min(t, trimEnd - minimumGap);
    // The gap rule alone would push a handle outside the recording when it
    // is shorter than the gap or the other handle sits at an end.
    return std::clamp(value, 0.0, duration);
}

void WaveformBarsView::paintEvent(QPaintEvent*)
{
    const ColorScheme scheme = Theme::shared().colorScheme();
    const QColor accent = Theme::shared().accentColor();
    const QSizeF size = QSizeF(this->size());
    const qreal s = scale(size.width(), m_duration);
    const qreal startX = s * m_trimStart;
    const qreal endX = s * m_trimEnd;

    QPainter painter(this);
    painter.setClipRect(rect());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    // One pass over the buckets into two rectangle batches, one per colour.
    const qsizetype n = m_buckets.size();
    if (n > 0) {
        QVector<QRectF> inRange;
        QVector<QRectF> outside;
        inRange.reserve(n);
        outside.reserve(n);
        for (qsizetype i = 0; i < n; ++i) {
            // The left edge alone decides the colour, so a bar that straddles a handle isn't
            // split.
            const QRectF bar = barRect(i, n, m_buckets[i], size);
            (isInRange(bar.left(), startX, endX) ? inRange : outside).append(bar);
        }
        painter.setBrush(withOpacity(secondaryLabel(scheme), 0.3));
        painter.drawRects(outside.constData(), int(outside.size()));
        painter.setBrush(accent);
        painter.drawRects(inRange.constData(), int(inRange.size()));
    }

    const QColor shade = QColor::fromRgbF(0, 0, 0, 0.4f);
    painter.fillRect(QRectF(0, 0, startX, size.height()), shade);
    // The width would go negative if the trim end lay beyond the right edge.
    painter.fillRect(QRectF(endX, 0, std::max(size.width() - endX, 0.0), size.height()), shade);

    // The end handle comes second so that it lies on top, the order handleAt relies on.
    for (const qreal x : { startX, endX }) {
        const QRectF handle = handleRect(x);
        QPainterPath capsule;
        capsule.addRoundedRect(handle, handle.width() / 2, handle.width() / 2);
        painter.fillPath(capsule, accent);
        QPainterPath grip;
        const QRectF gripRect(handle.center().x() - 1, handle.center().y() - 8, 2, 16);
        grip.addRoundedRect(gripRect, 1, 1);
        painter.fillPath(grip, Qt::white);
    }
}

QRectF WaveformBarsView::handleRect(qreal centreX) const
{
    return QRectF(centreX - m_handleWidth / 2, 0, m_handleWidth, qreal(height()));
}

std::optional<WaveformBarsView::Handle> WaveformBarsView::handleAt(const QPointF& pos) const
{
    const qreal s = scale(width(), m_duration);
    // The end handle is drawn on top, so it takes the pointer first.
    if (handleRect(s * m_trimEnd).contains(pos))
        return Handle::end;
    if (handleRect(s * m_trimStart).contains(pos))
        return Handle::start;
    return std::nullopt;
}

void WaveformBarsView::mousePressEvent(QMouseEvent* event)
{
    m_pressedHandle = event->button() == Qt::LeftButton ? handleAt(event->position()) : std::nullopt;
    m_pressPos = event->position();
    m_dragging = false;
    event->setAccepted(bool(m_pressedHandle));
}

void WaveformBarsView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressedHandle)
        return event->ignore();
    const QPointF pos = event->position();
    // Once the threshold is passed m_dragging stays set, so moving back near the press point still
    // counts.
    if (!m_dragging && QLineF(m_pressPos, pos).length() < dragThreshold)
        return;
    m_dragging = true;
    // The pointer position is used as it is, so the handle's centre moves to the pointer even if
    // it was grabbed at its rim.
    const auto value = dragValue(*m_pressedHandle, pos.x(), width(), m_duration, m_trimStart, m_trimEnd);
    if (!value)
        return;
    if (*m_pressedHandle == Handle::start) {
        m_trimStart = *value;
        Q_EMIT trimStartChanged(*value);
    } else {
        m_trimEnd = *value;
        Q_EMIT trimEndChanged(*value);
    }
    update();
}

void WaveformBarsView::mouseReleaseEvent(QMouseEvent* event)
{
    // Both are cleared before the callback runs, so it finds no drag in progress. A press without
    // a drag ends here without calling it.
    const auto handle = std::exchange(m_pressedHandle, std::nullopt);
    const bool dragged = std::exchange(m_dragging, false);
    if (!handle)
        return event->ignore();
    if (dragged && m_onHandleRelease)
        m_onHandleRelease(*handle, *handle == Handle::start ? m_trimStart : m_trimEnd);
}

} // namespace corvane
