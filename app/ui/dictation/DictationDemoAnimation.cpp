/*
 * Draws the demo from a model that decides the text and the pill's phase, and adds two eased
 * movements of its own: the fade-in on each show and the pill's spring on a new phase. The model's
 * changed signal starts the spring, tells the layout of a new size and asks for a repaint.
 * paintEvent() then works out the picture from the model and the time each transition has run. One
 * timer drives both transitions and stops once neither is running, so a demo at rest is repainted
 * by the model's changes alone.
 */
#include "app/ui/dictation/DictationDemoAnimation.h"

#include "app/look/IconRegistry.h"
#include "app/look/SystemColors.h"
#include "app/ui/dictation/DictationWidgets.h"
#include "core/util/Localized.h"

#include <QPainter>
#include <QPainterPath>

namespace corvane {

using Phase = DictationDemoAnimationModel::PillPhase;
using namespace DictationWidgets;

DictationDemoAnimation::DictationDemoAnimation(Style style, Clock* clock, QWidget* parent)
    : QWidget(parent)
    , m_model(style, clock)
{
    setAccessibleName(localized("dictation.demo.accessibility_label", "Dictation demo: speech turns into typed text"));
    m_transitionFrames.setInterval(transitionFrameMs);
    m_transitionFrames.setTimerType(Qt::PreciseTimer);
    connect(&m_transitionFrames, &QTimer::timeout, this, &DictationDemoAnimation::transitionFrame);
    connect(&m_model, &DictationDemoAnimationModel::changed, this, [this](bool animated) {
        // The model's appear() sends an animated change while still idle, when there is no pill to
        // spring in.
        if (animated && m_model.phase() != Phase::idle)
            start(m_pillIn);
        // Only the pill's phases change the size: a typed letter lays out
        // nothing around the demo.
        const QSize hint = sizeHint();
        if (hint != m_laidOutSize) {
            m_laidOutSize = hint;
            updateGeometry();
        }
        update();
    });
}

double DictationDemoAnimation::Transition::value() const
{
    if (!started.isValid())
        return 1.0;
    // Progress stops at 1, but OutBack passes its end before settling: 150 of 300 ms is progress
    // 0.5 and gives about 1.09.
    return curve.valueForProgress(std::min(1.0, double(started.elapsed()) / durationMs));
}

void DictationDemoAnimation::start(Transition& transition)
{
    // Starting a running QElapsedTimer sets it back to zero, so a new phase cuts the old spring
    // short and begins again.
    transition.started.start();
    // Starting an active QTimer would put off its next tick, so a timer already serving the other
    // transition is left alone.
    if (!m_transitionFrames.isActive())
        m_transitionFrames.start();
    update();
}

void DictationDemoAnimation::transitionFrame()
{
    // The last frame draws each transition at its end.
    if (!m_fadeIn.running() && !m_pillIn.running())
        m_transitionFrames.stop();
    update();
}

DictationDemoAnimation::Metrics DictationDemoAnimation::metrics() const
{
    switch (m_model.style()) {
    case Style::onboarding:
        // The values fill Metrics by position, in its order of declaration; a field added or moved
        // there shifts them all.
        return { 14, 44, 12, 11, 12, 12, 12, 8 };
    case Style::compact:
        return { 12, 38, 12, 10, 11, 8, 10, 6 };
    case Style::bannerInline:
        // The pill sits inside the field here: 96 leaves it room at the trailing end, and no
        // spacing is needed below.
        return { 12, 38, 96, 10, 11, 0, 10, 6 };
    }
    return {};
}

QSizeF DictationDemoAnimation::pillSize() const
{
    const Metrics m = metrics();
    QFont f = systemFont(m.pillTextSize, QFont::Medium);
    // Idle is measured as the listening pill, which gives heightWithPill() an answer before any
    // pill is shown.
    const QString label = m_model.phase() == Phase::done ? localized("dictation.demo.done_status", "Done")
                                                         : localized("dictation.demo.listening_status", "Listening…");
    const double symbol = m_model.phase() == Phase::done ? m.doneSymbolSize : m.pillTextSize;
    // Symbol, a gap of 8, label and both insets: a compact listening pill with a label 50 wide
    // comes to 10 + 8 + 50 + 20 = 88.
    const double width = symbol + 8 + QFontMetricsF(f).horizontalAdvance(label) + 2 * m.pillInsetX;
    const double height = std::max(symbol, QFontMetricsF(f).height()) + 2 * m.pillInsetY;
    return { width, height };
}

QSize DictationDemoAnimation::sizeHint() const
{
    const Metrics m = metrics();
    if (m_model.style() == Style::bannerInline)
        return { 320, 38 };
    const double pill = m_model.phase() == Phase::idle ? 0 : m.spacing + pillSize().height();
    // Rounded up so that no part of a point is cut off: an onboarding pill 29.5 high gives 44 + 12
    // + 29.5, so 86. Idle gives the field's 44 alone.
    return { 320, int(std::ceil(m.fieldHeight + pill)) };
}

int DictationDemoAnimation::heightWithPill() const
{
    const Metrics m = metrics();
    // A point more for the pill's antialiased edge.
    return int(std::ceil(m.fieldHeight + m.spacing + pillSize().height() + 1));
}

void DictationDemoAnimation::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_model.appear();
    start(m_fadeIn);
}

void DictationDemoAnimation::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_model.disappear();
    // Comes after disappear(), whose change is not animated and so cannot start the timer again.
    m_transitionFrames.stop();
}

void DictationDemoAnimation::paintEvent(QPaintEvent*)
{
    const Metrics m = metrics();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_model.appeared() ? std::clamp(m_fadeIn.value(), 0.0, 1.0) : 0.0);

    const bool banner = m_model.style() == Style::bannerInline;
    // A pen one wide is centred on its path; half a point in from each side keeps the whole border
    // inside the widget.
    const QRectF field(0.5, 0.5, width() - 1.0, m.fieldHeight - 1.0);
    QColor border = palette().color(QPalette::WindowText);
    border.setAlphaF(0.1f);
    painter.setPen(QPen(border, 1));
    painter.setBrush(palette().color(QPalette::Base));
    painter.drawRoundedRect(field, 8, 8);

    const QFont textFont = systemFont(m.textSize);
    painter.setFont(textFont);
    painter.setPen(palette().color(QPalette::Text));
    const QFontMetricsF fm(textFont);
    const double available = field.width() - 12 - m.trailingInset;
    const QString cursor = QStringLiteral("|");
    const double cursorWidth = m_model.showsCursor() ? fm.horizontalAdvance(cursor) : 0;
    // The cursor's width is set aside before the text is elided, so the cursor still fits after a
    // shortened text. At a width of 320 the banner has 319 - 12 - 96 = 211 for both.
    const QString typed = fm.elidedText(m_model.typedText(), Qt::ElideRight, available - cursorWidth);
    const QRectF line(field.left() + 12, field.top(), available, field.height());
    painter.drawText(line, Qt::AlignVCenter | Qt::AlignLeft, typed);
    if (m_model.showsCursor()) {
        painter.setPen(banner ? labelColor(this, 2) : SystemColors::blue());
        painter.drawText(line.adjusted(fm.horizontalAdvance(typed), 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, cursor);
    }

    if (m_model.phase() == Phase::idle)
        return;
    const QSizeF size = pillSize();
    const QRectF pill = banner
        ? QRectF(width() - 6 - size.width(), (38 - size.height()) / 2, size.width(), size.height())
        : QRectF((width() - size.width()) / 2, m.fieldHeight + m.spacing, size.width(), size.height());
    const double t = m_pillIn.value();
    painter.save();
    // Springs in from its centre, or from its trailing edge inside the field.
    const QPointF anchor = banner ? QPointF(pill.right(), pill.center().y()) : pill.center();
    // At t = 0.5 the banner's pill is at 0.95 of its size and the others at 0.5. The tiny floor
    // avoids a scale of zero, which has no inverse.
    const double scale = banner ? 0.9 + 0.1 * t : std::max(0.00001, t);
    // Moving to the anchor, scaling and moving back leaves the anchor where it was; without the
    // two moves the pill would slide in from the widget's corner.
    painter.translate(anchor);
    painter.scale(scale, scale);
    painter.translate(-anchor);
    // Multiplied into the fade's opacity, so a pill appearing during the fade-in is never stronger
    // than the field.
    painter.setOpacity(painter.opacity() * std::clamp(t, 0.0, 1.0));
    QPainterPath capsule;
    capsule.addRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    painter.fillPath(capsule, Qt::black);
    const bool recording = m_model.phase() == Phase::recording;
    painter.setPen(QPen(SystemColors::withOpacity(recording ? SystemColors::red() : SystemColors::green(), 0.4), 1));
    painter.setBrush(Qt::NoBrush);
    const QRectF edge = pill.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(edge, edge.height() / 2, edge.height() / 2);
    // Symbol size and gap must match pillSize(), or the label would no longer fit the capsule
    // measured for it.
    const double symbol = recording ? m.pillTextSize : m.doneSymbolSize;
    double x = pill.left() + m.pillInsetX;
    IconRegistry::paint(painter, QRectF(x, pill.center().y() - symbol / 2, symbol, symbol),
        recording ? QStringLiteral("mic.fill") : QStringLiteral("checkmark.circle.fill"),
        recording ? QColor(Qt::white) : SystemColors::green());
    x += symbol + 8;
    painter.setFont(systemFont(m.pillTextSize, QFont::Medium));
    painter.setPen(Qt::white);
    painter.drawText(QRectF(x, pill.top(), pill.right() - x, pill.height()), Qt::AlignVCenter | Qt::AlignLeft,
        recording ? localized("dictation.demo.listening_status", "Listening…")
                  : localized("dictation.demo.done_status", "Done"));
    painter.restore();
}

} // namespace corvane
