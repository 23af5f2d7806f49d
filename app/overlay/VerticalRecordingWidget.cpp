/*
 * Turns live audio levels and the pointer's position into a small recording capsule. A level
 * change schedules a repaint, and the meter then reads, smooths, trims and lays out the levels
 * afresh, keeping none of them between paints. In the capsule a hover change starts an animation
 * that moves one number, m_gripProgress; capsuleRect() derives the outline from it, and the
 * indicator, meter, stop button and grip are placed from that outline. Code that changes the
 * progress must therefore lay out, repaint and announce the new shape as well.
 */
#include "app/overlay/VerticalRecordingWidget.h"

#include "app/look/DecorativeAccessible.h"
#include "app/look/IconRegistry.h"
#include "app/look/SystemColors.h"
#include "app/models/RecordingModel.h"
#include "app/overlay/OverlayPlainButton.h"
#include "app/overlay/OverlayRenderGate.h"
#include "app/overlay/PulsingRing.h"
#include "app/recording/WaveformLevels.h"
#include "core/util/Localized.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace corvane {

// --- Level meter ---

VerticalRecordingWaveform::VerticalRecordingWaveform(
    LiveAudioModel* liveAudio, OverlayRenderGate* gate, QWidget* parent)
    : QWidget(parent)
    , m_liveAudio(liveAudio)
    , m_gate(gate)
{
    // The meter says nothing the indicator does not: assistive technology skips it.
    DecorativeAccessible::installFor<VerticalRecordingWaveform>();
    setFixedSize(meterSize);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    if (m_gate)
        connect(m_gate, &OverlayRenderGate::renderableChanged, this, &VerticalRecordingWaveform::follow);
    // The gate's signal reports later changes, so its present state is applied here; without a
    // gate the meter follows the levels from the start.
    follow(!m_gate || m_gate->isRenderable());
}

// Drops the old connection before making a new one, so two openings in a row cannot leave the
// meter connected twice. On the first call the connection is still empty and disconnecting it does
// nothing.
void VerticalRecordingWaveform::follow(bool renderable)
{
    // A paused meter does not even hear of new levels.
    QObject::disconnect(m_levelsConnection);
    if (renderable && m_liveAudio)
        m_levelsConnection = connect(
            m_liveAudio, &LiveAudioModel::audioLevelsChanged, this, qOverload<>(&VerticalRecordingWaveform::update));
    // Needed on closing too: levels() is then empty, so the repaint takes the bars away instead of
    // leaving the last ones standing.
    update();
}

QList<double> VerticalRecordingWaveform::levels() const
{
    // A paint can also come from outside the level signal, such as a newly exposed window, so the
    // gate is asked again here.
    if ((m_gate && !m_gate->isRenderable()) || !m_liveAudio)
        return {};
    ++m_levelReads;
    return meterLevels(m_liveAudio->audioLevels());
}

QList<double> VerticalRecordingWaveform::meterLevels(const QList<double>& levels)
{
    // The whole list is smoothed before it is cut. Of ten smoothed values mid(6) keeps the last
    // four; four or fewer pass unchanged.
    QList<double> smoothed = smoothWaveformLevels(levels, smoothingFactor);
    if (smoothed.size() > barLimit)
        smoothed = smoothed.mid(smoothed.size() - barLimit);
    return smoothed;
}

QList<QRectF> VerticalRecordingWaveform::meterBars(const QList<double>& values, const QSizeF& size)
{
    QList<QRectF> bars;
    const qsizetype n = values.size();
    if (n == 0)
        return bars;
    // Spreads the bars over the height with a gap of at least 1. Four bars on 32 points leave 20
    // for three gaps, a step of 9.67, so the last starts at 29 and ends at 32. The inner max keeps
    // a single bar from dividing by zero.
    const double step
        = barHeight + std::max(1.0, (size.height() - barHeight * double(n)) / double(std::max<qsizetype>(n - 1, 1)));
    // Each bar has a fixed 4 points plus its share of the rest: on a width of 16, silence (0.1)
    // gives 5.2 and a full level 16, both centred.
    const double usable = std::max(0.0, size.width() - 4);
    bars.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const double value = values[i];
        // A level that is no number draws as silence.
        const double v = !(value >= 0.1) ? 0.1 : std::min(value, 1.0);
        const double width = usable * v + 4;
        bars.append(QRectF((size.width() - width) / 2, step * double(i), width, barHeight));
    }
    return bars;
}

void VerticalRecordingWaveform::paintEvent(QPaintEvent*)
{
    const QList<QRectF> bars = meterBars(levels(), QSizeF(size()));
    if (bars.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(SystemColors::red());
    for (const QRectF& bar : bars)
        painter.drawRoundedRect(bar, 1.5, 1.5);
}

// --- The widget ---

namespace {

QSizeF verticalWidgetLerp(const QSizeF& a, const QSizeF& b, qreal t)
{
    return QSizeF(a.width() + (b.width() - a.width()) * t, a.height() + (b.height() - a.height()) * t);
}

} // namespace

VerticalRecordingWidget::VerticalRecordingWidget(LiveAudioModel* liveAudio, OverlayRenderGate* gate,
    std::function<void()> onStopPressed, bool reduceMotion, QWidget* parent)
    : QWidget(parent)
    , m_liveAudio(liveAudio)
    , m_onStopPressed(std::move(onStopPressed))
    , m_reduceMotion(reduceMotion)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);

    PulsingRing::Style ring;
    ring.color = SystemColors::red();
    m_ring = new PulsingRing(ring, this);
    // With reduce motion a still ring is drawn in its place.
    m_ring->setVisible(!m_reduceMotion);

    // Draws nothing itself: it carries the accessible name, and the microphone painted by the
    // parent shows through. Made after the ring, it is stacked above it.
    m_indicator = new QWidget(this);
    m_indicator->setFixedSize(indicatorSide, indicatorSide);
    m_indicator->setAttribute(Qt::WA_NoSystemBackground);

    m_meter = new VerticalRecordingWaveform(liveAudio, gate, this);

    m_stop = new OverlayPlainButton(this);
    m_stop->setSymbol(QStringLiteral("stop.fill"), 10);
    m_stop->setForeground(SystemColors::red());
    m_stop->setFixedSize(stopSide, stopSide);
    m_stop->setCursor(Qt::PointingHandCursor);
    m_stop->setAccessibleName(localized("Stop meeting recording"));
    m_stop->setAccessibleDescription(localized("Stops the recording and transcribes it"));
    connect(m_stop, &QAbstractButton::clicked, this, [this] {
        if (m_onStopPressed)
            m_onStopPressed();
    });

    // The grip eases in and out with the system's ease-out curve.
    QEasingCurve easeOut(QEasingCurve::BezierSpline);
    easeOut.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    m_hover.setDuration(hoverMs);
    m_hover.setEasingCurve(easeOut);
    connect(&m_hover, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // Set first, because layoutItems() and whoever answers shapeChanged() by asking for the
        // shape read it through capsuleRect().
        m_gripProgress = value.toReal();
        layoutItems();
        update();
        Q_EMIT shapeChanged();
    });

    if (m_liveAudio)
        connect(m_liveAudio, &LiveAudioModel::recordingDurationChanged, this,
            &VerticalRecordingWidget::updateIndicatorLabel);
    // m_labelSeconds starts at -1, so this call sets a name even at zero seconds.
    updateIndicatorLabel();
    resize(40, 150);
    // A widget not yet shown gets its resize event later, so the children are placed here without
    // waiting for it.
    layoutItems();
}

QString VerticalRecordingWidget::indicatorLabel(double seconds)
{
    // Converting NaN or infinity to an integer is undefined in C++, so both count as 0. Fractions
    // are cut off: 59.9 reads as 59.
    const qint64 whole = std::isfinite(seconds) ? qint64(seconds) : 0;
    return localizedFormat("Recording meeting, %lld seconds", { QString::number(whole) });
}

void VerticalRecordingWidget::updateIndicatorLabel()
{
    const double seconds = m_liveAudio ? m_liveAudio->recordingDuration() : 0;
    const qint64 whole = std::isfinite(seconds) ? qint64(seconds) : 0;
    // Readers hear of it only when the whole seconds move on.
    if (whole == m_labelSeconds)
        return;
    m_labelSeconds = whole;
    m_indicator->setAccessibleName(indicatorLabel(seconds));
}

void VerticalRecordingWidget::setHovered(bool hovered)
{
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    // Starts from where the grip is now: leaving at 0.4 eases from 0.4 to 0 without a jump, still
    // over the full hoverMs.
    m_hover.stop();
    m_hover.setStartValue(m_gripProgress);
    m_hover.setEndValue(hovered ? 1.0 : 0.0);
    m_hover.start();
}

QRectF VerticalRecordingWidget::capsuleRect() const
{
    // In the initial 40 x 150 widget the capsule lies at (2, 22) with 36 x 106 at rest, and at
    // (1.5, 6.5) with 37 x 137 once the grip is in.
    const QSizeF s = verticalWidgetLerp(capsuleSize, capsuleSizeWithGrip, m_gripProgress);
    return QRectF((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height());
}

QPainterPath VerticalRecordingWidget::capsuleShape() const
{
    const QRectF capsule = capsuleRect();
    QPainterPath path;
    // Half the width makes both ends half circles. The path is also the hover area, so the corners
    // outside them do not count.
    const qreal radius = capsule.width() / 2;
    path.addRoundedRect(capsule, radius, radius);
    return path;
}

QRectF VerticalRecordingWidget::indicatorRect() const
{
    const QRectF capsule = capsuleRect();
    return QRectF(capsule.center().x() - indicatorSide / 2.0, capsule.top() + 10, indicatorSide, indicatorSide);
}

QRectF VerticalRecordingWidget::gripRect() const
{
    const QRectF capsule = capsuleRect();
    // Repeats the stacking in layoutItems(), so the two must change together: 10 + 18 + 8 + 32 + 8
    // + 20 + 8 + 2 puts the grip 106 below the capsule's top. Its 21 points then leave 10 to the
    // bottom of the 137-point capsule.
    const qreal top = capsule.top() + 10 + indicatorSide + spacing + VerticalRecordingWaveform::meterSize.height()
        + spacing + stopSide + spacing + 2;
    return QRectF(capsule.center().x() - gripSide / 2.0, top, gripSide, gripSide);
}

void VerticalRecordingWidget::layoutItems()
{
    const QRectF capsule = capsuleRect();
    const qreal cx = capsule.center().x();
    const QRectF indicator = indicatorRect();
    // Child widgets sit on whole coordinates, so positions are rounded here, while paintEvent()
    // draws the capsule and microphone at fractions.
    m_indicator->move(indicator.topLeft().toPoint());
    m_ring->move(
        QPointF(indicator.center().x() - m_ring->width() / 2.0, indicator.center().y() - m_ring->height() / 2.0)
            .toPoint());
    const qreal meterTop = indicator.bottom() + spacing;
    m_meter->move(QPointF(cx - VerticalRecordingWaveform::meterSize.width() / 2.0, meterTop).toPoint());
    const qreal stopTop = meterTop + VerticalRecordingWaveform::meterSize.height() + spacing;
    m_stop->move(QPointF(cx - stopSide / 2.0, stopTop).toPoint());
}

void VerticalRecordingWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutItems();
    Q_EMIT shapeChanged();
}

void VerticalRecordingWidget::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    setHovered(capsuleShape().contains(event->position()));
}

void VerticalRecordingWidget::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    setHovered(false);
}

// Mouse tracking delivers moves without a button; while one is held the hover state stays as it
// is. The test uses the capsule as grown now: in a 150-point widget, y = 10 on the centre line is
// outside at rest but inside once the grip is in, so the grip does not flicker there.
void VerticalRecordingWidget::mouseMoveEvent(QMouseEvent* event)
{
    // Over the capsule, not merely over its window.
    if (event->buttons() == Qt::NoButton)
        setHovered(capsuleShape().contains(event->position()));
    // Left unaccepted so that the move travels on to the parent.
    event->ignore();
}

void VerticalRecordingWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = capsuleRect();
    const qreal radius = capsule.width() / 2;

    QLinearGradient fill(capsule.topLeft(), capsule.bottomLeft());
    fill.setColorAt(0, QColor::fromRgbF(0.15f, 0.15f, 0.15f, 1.0f));
    fill.setColorAt(1, Qt::black);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(capsule, radius, radius);
    // The border lies inside the capsule's edge.
    const QRectF border = capsule.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(SystemColors::withOpacity(Qt::white, 0.15), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(border, border.width() / 2, border.width() / 2);

    const QRectF indicator = indicatorRect();
    if (m_reduceMotion) {
        painter.setPen(QPen(SystemColors::withOpacity(SystemColors::red(), 0.8), 1.5));
        // The pen straddles the line: radius 8.25 plus half of 1.5 reaches 9, filling the 18-point
        // indicator exactly.
        const qreal r = (indicatorSide - 1.5) / 2.0;
        painter.drawEllipse(indicator.center(), r, r);
    }
    const QRectF mic(indicator.center().x() - 5.5, indicator.center().y() - 5.5, 11, 11);
    IconRegistry::paint(painter, mic, QStringLiteral("mic.fill"), Qt::white);

    if (m_gripProgress > 0) {
        // The opacity applies to whatever is drawn after it, so the grip comes last.
        painter.setOpacity(m_gripProgress);
        const QRectF grip = gripRect();
        painter.setPen(Qt::NoPen);
        painter.setBrush(SystemColors::withOpacity(Qt::white, 0.15));
        painter.drawRoundedRect(grip, 6, 6);
        painter.setBrush(SystemColors::withOpacity(Qt::white, 0.5));
        for (int row = 0; row < 2; ++row) {
            // Dots of 3 at offsets 6 and 12 leave a margin of 6 on each side of the 21-point grip.
            for (int column = 0; column < 2; ++column)
                painter.drawEllipse(QRectF(grip.left() + 6 + column * 6, grip.top() + 6 + row * 6, 3, 3));
        }
    }
}

} // namespace corvane
