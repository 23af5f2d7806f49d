/*
 * Draws the dictation pill with its hint and turns mouse input into hover, tap and window drag.
 * The model decides what is shown; its `changed` signal reaches modelChanged, which measures the
 * content, sets the animations' targets and picks the frame timer, and the paint code then reads
 * the animations' current values. pillRect is the one source of the pill's geometry for painting,
 * hit tests and the shape. contentSize and paintContent describe the same rows twice, once as
 * widths and once as drawing, so a change to one needs the other. When only the idle outline
 * moves, kept pictures of it can be shown through X11WindowFrames instead of a repaint.
 */
#include "app/overlay/UnifiedDictationPillView.h"

#include "app/look/IconRegistry.h"
#include "app/look/SystemColors.h"
#include "app/overlay/DictationPillAccessible.h"
#include "core/util/DurationFormatter.h"
#include "core/util/Localized.h"
#include "platform/x11/X11WindowFrames.h"

#include <QAccessible>
#include <QConicalGradient>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QShowEvent>
#include <QWindow>

#include <cmath>
#include <numbers>

namespace corvane {

using Kind = DictationPillState::Kind;
using Animation = UnifiedDictationPillModel::Animation;

namespace {

// Space between the expanded pill's edge and its content on each side: content 100 wide and 26
// high asks for a pill of at least 128 by 42.
constexpr double horizontalInset = 14;
constexpr double verticalInset = 8;
constexpr double stackSpacing = 8;

QFont pillFont(double points, QFont::Weight weight)
{
    QFont f;
    f.setPointSizeF(points);
    f.setWeight(weight);
    return f;
}

double textWidth(const QString& text, const QFont& f) { return QFontMetricsF(f).horizontalAdvance(text); }

// Spacing between the row's items, by state.
double rowSpacing(Kind kind)
{
    // Read by both contentSize and paintContent, so the measured row and the drawn row keep the
    // same gaps.
    switch (kind) {
    case Kind::recording:
        return 12;
    case Kind::idle:
    case Kind::success:
        return 8;
    default:
        return 10;
    }
}

// A notice wraps within the frame, its symbol beside the first line.
constexpr double noticeIcon = 18;
// What remains of the frame for text after both insets, 4 of slack, the symbol and the gap. The
// final 10 is the spacing rowSpacing gives a notice; change them together or the text is wrapped
// for the wrong width.
constexpr double noticeTextWidth = UnifiedDictationPillView::frameWidth - 2 * horizontalInset - 4 - noticeIcon - 10;
constexpr double noticeMaxHeight = UnifiedDictationPillView::frameHeight - 2 * verticalInset;

// The notice's font: the usual size, smaller when a long translation would
// not fit the frame whole.
QFont noticeFont(const QString& text)
{
    // Tries the sizes from large to small and takes the first whose wrapped text fits in height.
    // The box is 10000 high so that the measurement itself never limits the text. 9 points is
    // accepted whatever its height.
    for (const double points : { 12.0, 11.0, 10.0, 9.0 }) {
        const QFont f = pillFont(points, QFont::Medium);
        const QRectF box = QFontMetricsF(f).boundingRect(
            QRectF(0, 0, noticeTextWidth, 10000), Qt::TextWordWrap | Qt::AlignLeft, text);
        if (box.height() <= noticeMaxHeight || points == 9.0)
            return f;
    }
    return pillFont(9, QFont::Medium);
}

QSizeF noticeTextSize(const QString& text)
{
    const QRectF box = QFontMetricsF(noticeFont(text))
                           .boundingRect(QRectF(0, 0, noticeTextWidth, 10000), Qt::TextWordWrap | Qt::AlignLeft, text);
    // Rounded up so a fraction of a pixel is not lost, and capped because at 9 points a text can
    // still be taller than the frame allows.
    return { std::ceil(box.width()), std::min(noticeMaxHeight, std::ceil(box.height())) };
}

// Pill corners: a capsule for one line, a rounded card for a wrapped notice.
double cornerRadius(const QRectF& pill) { return std::min(pill.height() / 2, 19.0); }

// Position within the current period, from 0 up to but not including 1: 5000 ms of a 4000 ms
// period gives 0.25.
double phase(qint64 elapsedMs, double periodMs) { return std::fmod(double(elapsedMs), periodMs) / periodMs; }

constexpr double breathingPeriodMs = 4000;
constexpr double breathingLeastOpacity = 0.15;
constexpr double breathingMostOpacity = 0.35;
// The kept levels of the outline: finer than a step of 8-bit alpha.
constexpr double breathingLevelStep = 0.005;

} // namespace

UnifiedDictationPillView::UnifiedDictationPillView(Clock* clock, QWidget* parent)
    : QWidget(parent)
    , m_model(clock)
{
    DictationPillAccessible::install();
    // The widget keeps one size; the pill grows, shrinks and moves inside it, so no change of
    // state resizes the window.
    setFixedSize(frameWidth, frameHeight);
    // Hover is worked out in mouseMoveEvent, which needs move events with no button held.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    m_expansion.setStartValue(0.0);
    m_expansion.setEndValue(0.0);
    // All five start out as stopped animations with plain numeric values; modelChanged gives them
    // their real targets. Each tick repaints and emits shapeChanged, because the pill's and the
    // hint's outlines are computed from these values.
    for (QVariantAnimation* a : { &m_expansion, &m_contentOpacity, &m_hover, &m_tooltip, &m_successPop }) {
        a->setStartValue(0.0);
        a->setEndValue(0.0);
        connect(a, &QVariantAnimation::valueChanged, this, [this] {
            update();
            Q_EMIT shapeChanged();
        });
    }
    m_contentOpacity.setEndValue(1.0);
    m_successPop.setEndValue(1.0);
    m_loopTimer.setInterval(contentFrameMs);
    connect(&m_loopTimer, &QTimer::timeout, this, &UnifiedDictationPillView::frame);
    // Started once and not restarted, so breathing, ring, spinner and pulse take their phase from
    // one clock, however often the timer stops.
    m_loopClock.start();
    connect(&m_model, &UnifiedDictationPillModel::changed, this, &UnifiedDictationPillView::modelChanged);
    // With equal from and to sizes, pillRect starts from 44 by 8 whatever the expansion's value
    // is, until modelChanged sets another target.
    m_fromSize = m_toSize = QSizeF(44, 8);
    layOutHint();
}

UnifiedDictationPillView::~UnifiedDictationPillView() = default;

// Sends an animation to a new target from where it stands now, so interrupting one halfway does
// not make it jump. Without a current value it starts at the target and nothing moves. The
// duration is at least 1 ms.
void UnifiedDictationPillView::animate(QVariantAnimation& animation, double to, int ms, QEasingCurve curve)
{
    const double from = animation.currentValue().isValid() ? animation.currentValue().toDouble() : to;
    animation.stop();
    animation.setStartValue(from);
    animation.setEndValue(to);
    animation.setDuration(std::max(1, ms));
    animation.setEasingCurve(curve);
    animation.start();
}

// Brings everything drawn in line with the model after a change. The content is measured first
// because the target size depends on it; loops and accessibility follow from the model's state at
// the end.
void UnifiedDictationPillView::modelChanged(Animation animation)
{
    const UnifiedDictationPill& pill = m_model.pill();
    // The content's texts are measured once per change, not per frame.
    m_contentSizeOf = m_model.displayState();
    m_contentSize = contentSize(m_contentSizeOf);
    const QSizeF collapsed(pill.idleWidth, pill.idleHeight);
    QSizeF target = collapsed;
    if (m_model.isExpanded()) {
        const QSizeF content = m_contentSize;
        // The configured sizes are minimums. With an expanded height of 40, content 26 high needs
        // 42 with its insets, so the pill becomes 42 high.
        target = QSizeF(std::max(pill.idleWidth, content.width() + 2 * horizontalInset),
            std::max(pill.expandedHeight, content.height() + 2 * verticalInset));
    }
    // With an unchanged target a running expansion is left to finish rather than started again.
    if (target != m_toSize) {
        // Grows from the size drawn now.
        const double t = m_expansion.currentValue().toDouble();
        // Must be computed before m_toSize is replaced and the animation restarted, as it needs
        // the old target and the old progress. Halfway from 44 by 8 to 200 by 40 the new start is
        // 122 by 24.
        m_fromSize = m_fromSize + (m_toSize - m_fromSize) * t;
        m_toSize = target;
        m_expansion.stop();
        m_expansion.setStartValue(0.0);
        m_expansion.setEndValue(1.0);
        switch (animation) {
        case Animation::springOpen:
            m_expansion.setDuration(400);
            // OutBack runs past 1 before settling, so the pill is briefly larger than its target.
            m_expansion.setEasingCurve(QEasingCurve(QEasingCurve::OutBack));
            break;
        case Animation::springClose:
            m_expansion.setDuration(300);
            m_expansion.setEasingCurve(QEasingCurve(QEasingCurve::OutCubic));
            break;
        default:
            m_expansion.setDuration(200);
            m_expansion.setEasingCurve(QEasingCurve(QEasingCurve::InOutQuad));
            break;
        }
        m_expansion.start();
    }
    // Only the new state's content is drawn, so the fade always begins at 0 and brings that
    // content in over the bare pill.
    if (animation == Animation::crossFade) {
        m_contentOpacity.stop();
        m_contentOpacity.setStartValue(0.0);
        m_contentOpacity.setEndValue(1.0);
        m_contentOpacity.setDuration(200);
        m_contentOpacity.start();
    }
    if (animation == Animation::successOpen || animation == Animation::crossFade
        || animation == Animation::springOpen) {
        // Stopped even when the new state is not a success; paintContent draws the mark at full
        // size whenever this animation is not running, which is also what reduce motion gets.
        m_successPop.stop();
        if (m_model.displayState().kind == Kind::success && !m_model.reduceMotion()) {
            m_successPop.setStartValue(0.0);
            m_successPop.setEndValue(1.0);
            m_successPop.setDuration(300);
            m_successPop.setEasingCurve(QEasingCurve(QEasingCurve::OutBack));
            m_successPop.start();
        }
    }
    // The hint's texts and widths are kept between paints; of the model's values only the hotkey
    // alters them. Language and font changes go through changeEvent.
    if (!m_hint.laidOut || m_hint.hotkey != pill.hotkeyString)
        layOutHint();
    animate(m_hover, m_model.scale(), 250, QEasingCurve(QEasingCurve::OutBack));
    // A running fade is always redirected, even if its value happens to be near the new target at
    // this moment; otherwise it would go on to its old one.
    if (std::abs(m_tooltip.currentValue().toDouble() - m_model.tooltipOpacity()) > 0.001
        || m_tooltip.state() == QAbstractAnimation::Running) {
        // When the pill leaves idle the hint goes within 1 ms instead of fading over 200 ms. This
        // asks the pill's own state, not the displayed one, which returns to idle later.
        if (m_model.tooltipOpacity() == 0 && m_model.pill().state.kind != Kind::idle)
            animate(m_tooltip, 0, 1, QEasingCurve(QEasingCurve::Linear));
        else
            animate(m_tooltip, m_model.tooltipOpacity(), 200, QEasingCurve(QEasingCurve::OutCubic));
    }
    updateLoops();
    updateAccessibility();
    update();
    Q_EMIT shapeChanged();
}

// The interval chosen by updateLoops, or nothing while the timer rests. For breathing this is the
// shortest wait; the actual one comes from nextBreathMs and may be longer.
std::optional<int> UnifiedDictationPillView::frameInterval() const
{
    return m_loopTimer.isActive() ? std::optional<int>(m_frameInterval) : std::nullopt;
}

// Decides from the model and the window whether anything moves by the clock, and how often it must
// be drawn. Success, error and notice have no looping part, so they need no timer.
std::optional<int> UnifiedDictationPillView::wantedFrameInterval() const
{
    // Off screen nothing is drawn: a hidden or minimised window has no frames.
    if (m_model.reduceMotion() || !isVisible() || window()->isMinimized())
        return std::nullopt;
    const Kind kind = m_model.displayState().kind;
    // These are the states whose content paintContent derives from the time or from changing
    // levels: ring, waveform, spinner and speaker pulse. A new state with looping content has to
    // be added here or it stands still.
    if (kind == Kind::recording || kind == Kind::waitingForAudio || kind == Kind::processing
        || kind == Kind::preparingModel || kind == Kind::ttsSynthesizing || kind == Kind::ttsPlaying)
        return contentFrameMs;
    if (m_model.showsBreathingOutline())
        return breathingFrameMs;
    return std::nullopt;
}

// Starts, switches or stops the one timer behind all loops. Its single-shot flag also tells
// frame() which loop is running: single-shot means breathing, repeating means moving content.
void UnifiedDictationPillView::updateLoops()
{
    const std::optional<int> interval = wantedFrameInterval();
    if (!interval) {
        m_loopTimer.stop();
        return;
    }
    m_frameInterval = *interval;
    if (*interval == breathingFrameMs) {
        // A breathing wait already under way is kept. Restarting it on each model change would
        // push the next frame back each time.
        if (!m_loopTimer.isActive() || !m_loopTimer.isSingleShot()) {
            m_loopTimer.setSingleShot(true);
            m_loopTimer.start(nextBreathMs(m_loopClock.elapsed()));
        }
        return;
    }
    // Restarted only if something differs, so repeated calls do not delay the next frame. The
    // single-shot test matters when a breathing wait happens to have the same length.
    if (m_loopTimer.interval() != *interval || !m_loopTimer.isActive() || m_loopTimer.isSingleShot()) {
        m_loopTimer.setSingleShot(false);
        m_loopTimer.start(*interval);
    }
}

double UnifiedDictationPillView::breathingOpacity(qint64 elapsedMs)
{
    // 15 % to 35 % and back, two seconds each way.
    const double wave = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * phase(elapsedMs, breathingPeriodMs));
    return breathingLeastOpacity + (breathingMostOpacity - breathingLeastOpacity) * wave;
}

// Returns how long the outline may stay as it is before the next frame, at least breathingFrameMs.
int UnifiedDictationPillView::nextBreathMs(qint64 elapsedMs)
{
    // The largest change of one frame at the fastest point of the wave, so
    // no step is bigger than at five frames a second; near the wave's turns,
    // where it hardly moves, a frame waits until it has moved that much.
    static const double step = breathingOpacity(qint64(breathingPeriodMs / 4 + breathingFrameMs / 2))
        - breathingOpacity(qint64(breathingPeriodMs / 4 - breathingFrameMs / 2));
    const double from = breathingOpacity(elapsedMs);
    int wait = breathingFrameMs;
    // Each pass asks whether waiting one step more still keeps the opacity within the allowed
    // change. The comparison is with the opacity at the start, so a wait across a turn costs
    // little: 1900 ms and 2100 ms lie on either side of the peak and are equally bright.
    while (wait < breathingLongestFrameMs
        && std::abs(breathingOpacity(elapsedMs + wait + breathingWaitStepMs) - from) <= step)
        wait += breathingWaitStepMs;
    return wait;
}

void UnifiedDictationPillView::frame()
{
    // The breathing alone changes only the outline: the rest of the window
    // is not drawn again.
    if (m_loopTimer.isSingleShot()) {
        // A single-shot timer is inactive once it has fired, so it is started again here, with a
        // wait computed for the present point of the wave.
        m_loopTimer.start(nextBreathMs(m_loopClock.elapsed()));
        // While the pill changes size or scale, more than the outline is different, so these
        // frames fall through to the full update below.
        if (m_expansion.state() != QAbstractAnimation::Running && m_hover.state() != QAbstractAnimation::Running) {
            // If no kept picture could be shown, only the pill is repainted, with one pixel around
            // it for its smoothed edge.
            if (!showBreathingFrame())
                update(pillRect().toAlignedRect().adjusted(-1, -1, 1, 1));
            return;
        }
    }
    update();
}

int UnifiedDictationPillView::keptBreathingLevels() const { return m_breathingFrames ? m_breathingFrames->count() : 0; }

// Puts the outline's present brightness on screen from a kept picture, taking that picture first
// if it is new. Returns false when the caller has to repaint instead.
bool UnifiedDictationPillView::showBreathingFrame()
{
    QWidget* top = window();
    // Unlike winId(), internalWinId() does not create a native window; it is 0 until one exists.
    const WId id = top->internalWinId();
    if (!id || id == m_noBreathingFramesFor)
        return false;
    // Kept pictures belong to one native window. After a change of window the empty area forces
    // the comparison below to store the new geometry.
    if (!m_breathingFrames || m_breathingFrames->window() != id) {
        m_breathingFrames = X11WindowFrames::forWindow(id);
        m_breathingArea = {};
    }
    if (!m_breathingFrames) {
        // Not asked again for this window: it paints as always.
        m_noBreathingFramesFor = id;
        return false;
    }
    const QRect area = pillRect().toAlignedRect().adjusted(-1, -1, 1, 1) & rect();
    const qreal ratio = devicePixelRatioF();
    // Pictures are looked up by level alone, so those taken for another place, size or pixel ratio
    // have to go before the lookup.
    if (area != m_breathingArea || ratio != m_breathingRatio) {
        m_breathingFrames->clear();
        m_breathingArea = area;
        m_breathingRatio = ratio;
    }
    // Rounds the opacity to one of 41 levels, 0 to 40: 0.25 is 0.10 above the least, and 0.10 /
    // 0.005 gives level 20. The number of pictures is bounded by this.
    const int level
        = int(std::lround((breathingOpacity(m_loopClock.elapsed()) - breathingLeastOpacity) / breathingLevelStep));
    if (!m_breathingFrames->has(level)) {
        // While this is set, paintEvent draws the outline at exactly this level instead of the
        // clock's, and does not clear the kept pictures. grab() paints before it returns, so the
        // value is needed only around that call.
        m_keptBreathing = breathingLeastOpacity + level * breathingLevelStep;
        const QImage image = grab(area).toImage();
        m_keptBreathing.reset();
        // A failed add gives up on kept pictures for this window; its id is remembered so that
        // later frames go straight to repainting.
        if (!m_breathingFrames->add(level, image)) {
            m_breathingFrames.reset();
            m_noBreathingFramesFor = id;
            return false;
        }
    }
    // The area's corner is taken to the top-level window and then to device pixels: (10, 20) at a
    // ratio of 2 becomes (20, 40).
    return m_breathingFrames->show(level, (QPointF(mapTo(top, area.topLeft())) * ratio).toPoint());
}

void UnifiedDictationPillView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // After the base call the widget counts as visible, which wantedFrameInterval requires before
    // it asks for frames.
    updateLoops();
}

// A minimised window still counts as visible to isVisible(), so for a spontaneous hide the timer
// is stopped directly rather than by asking updateLoops. The next show event starts it again.
void UnifiedDictationPillView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Also a spontaneous hide, when the window is minimised.
    if (event->spontaneous())
        m_loopTimer.stop();
    else
        updateLoops();
}

void UnifiedDictationPillView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::FontChange) {
        layOutHint();
        update();
    }
}

// Measures the hint once and keeps texts and widths for paintHint, whose offsets must match. With
// texts 28, 40 and 56 wide the key box is 52, the row 28 + 6 + 52 + 6 + 56 = 148, and the hint 168
// with 10 of padding at each end.
void UnifiedDictationPillView::layOutHint()
{
    const QFont f = pillFont(11, QFont::Medium);
    const QFontMetricsF metrics(f);
    m_hint.hotkey = m_model.pill().hotkeyString;
    m_hint.hold = localized("dictation.label_hold", "Hold");
    m_hint.toDictate = localized("dictation.label_to_dictate", "to dictate");
    m_hint.holdWidth = metrics.horizontalAdvance(m_hint.hold);
    m_hint.keyWidth = metrics.horizontalAdvance(m_hint.hotkey) + 12;
    m_hint.keyHeight = metrics.height() + 4;
    const double width = m_hint.holdWidth + 6 + m_hint.keyWidth + 6 + metrics.horizontalAdvance(m_hint.toDictate);
    m_hint.size = { width + 20, m_hint.keyHeight + 12 };
    m_hint.laidOut = true;
}

void UnifiedDictationPillView::updateAccessibility()
{
    const bool notice = m_model.displayState().kind == Kind::notice;
    // Name and description are set before the alert is sent, so a reader that asks for them in
    // response gets the new texts.
    setAccessibleName(m_model.accessibilityLabelText());
    setAccessibleDescription(m_model.accessibilityHintText());
    if (notice && !m_announcedNotice) {
        // Readers speak an alert at once, whatever has their focus.
        QAccessibleEvent alert(this, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
    // Remembers that a notice is showing, so further model changes during it do not repeat the
    // alert. Leaving the notice state arms it again.
    m_announcedNotice = notice;
}

// Size of a state's row without the pill's insets. Each sum follows the steps by which
// paintContent moves x.
QSizeF UnifiedDictationPillView::contentSize(const DictationPillState& state) const
{
    const double spacing = rowSpacing(state.kind);
    const QString text = UnifiedDictationPillModel::contentText(state);
    switch (state.kind) {
    case Kind::idle:
        return { 0, 0 };
    case Kind::recording: {
        const QString clock = DurationFormatter::basicString(state.recordingDuration);
        // Icon, gap, waveform, gap, time and 4 of slack: a time 40 wide makes 26 + 12 + 50 + 12 +
        // 40 + 4 = 144.
        return { 26 + spacing + 50 + spacing + textWidth(clock, pillFont(13, QFont::DemiBold)) + 4, 26 };
    }
    case Kind::waitingForAudio:
        return { 26 + spacing + textWidth(text, pillFont(13, QFont::Medium)), 26 };
    case Kind::success:
        return { 20 + 8 + textWidth(text, pillFont(13, QFont::Medium)), 20 };
    case Kind::error:
        return { 18 + spacing + textWidth(text, pillFont(12, QFont::Medium)), 18 };
    case Kind::notice: {
        const QSizeF box = noticeTextSize(text);
        return { noticeIcon + spacing + box.width(), std::max(noticeIcon, box.height()) };
    }
    case Kind::ttsPlaying:
        return { 20 + spacing + textWidth(text, pillFont(13, QFont::Medium)) + spacing + 12, 20 };
    default:
        return { 18 + spacing + textWidth(text, pillFont(13, QFont::Medium)), 18 };
    }
}

// The pill as drawn now, in widget coordinates: the size between the two targets, placed in the
// frame and scaled for hover.
QRectF UnifiedDictationPillView::pillRect() const
{
    const double t = m_expansion.currentValue().isValid() ? m_expansion.currentValue().toDouble() : 1.0;
    const QSizeF size = m_fromSize + (m_toSize - m_fromSize) * t;
    const double hint = m_model.showsHint() ? hintSize().height() + stackSpacing : 0;
    // Hint, gap and pill are centred together as one stack. In a frame 100 high, a hint of 30 with
    // its gap of 8 and a pill of 8 put the pill's top at 27 + 38 = 65; without the hint it would
    // be 46.
    const double top = (frameHeight - (hint + size.height())) / 2 + hint;
    const QRectF rect((frameWidth - size.width()) / 2, top, size.width(), size.height());
    const double scale = m_hover.currentValue().isValid() ? m_hover.currentValue().toDouble() : 1.0;
    // The hover animation is created with the value 0, before modelChanged gives it a scale; the
    // pill is then taken unscaled instead of shrinking to nothing.
    if (scale <= 0)
        return rect;
    const QPointF centre = rect.center();
    QSizeF scaled = rect.size() * scale;
    // Scaled about its centre, so it grows evenly on all sides: 44 by 8 at 1.15 becomes 50.6 by
    // 9.2.
    return QRectF(centre - QPointF(scaled.width() / 2, scaled.height() / 2), scaled);
}

QRectF UnifiedDictationPillView::hintRect() const
{
    if (!m_model.showsHint())
        return {};
    const QSizeF size = hintSize();
    // Uses the target size, not the animated one, so the hint holds its place while the pill grows
    // or is scaled.
    const QSizeF pill = m_toSize;
    const double top = (frameHeight - (size.height() + stackSpacing + pill.height())) / 2;
    const double opacity = m_tooltip.currentValue().toDouble();
    // The 5 pixels lower apply only at zero opacity, when neither shape() nor paintEvent uses the
    // rectangle.
    return QRectF((frameWidth - size.width()) / 2, top + (opacity > 0 ? 0 : 5), size.width(), size.height());
}

// The pill with 2 pixels to spare on each side, plus the hint once it has begun to appear.
QPainterPath UnifiedDictationPillView::shape() const
{
    QPainterPath path;
    const QRectF pill = pillRect().adjusted(-2, -2, 2, 2);
    path.addRoundedRect(pill, cornerRadius(pill), cornerRadius(pill));
    if (m_model.showsHint() && m_tooltip.currentValue().toDouble() > 0) {
        const QRectF hint = hintRect();
        path.addRoundedRect(hint, hint.height() / 2, hint.height() / 2);
    }
    return path;
}

void UnifiedDictationPillView::paintEvent(QPaintEvent* event)
{
    // Whatever the pill is drawn again for may change what the kept
    // breathing frames show.
    if (!m_keptBreathing && m_breathingFrames && event->region().intersects(m_breathingArea))
        m_breathingFrames->clear();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Source mode replaces the old pixels with transparent ones; blending a transparent colour
    // over them would leave the last frame in place.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

    const qint64 elapsed = m_loopClock.elapsed();
    const QRectF pill = pillRect();
    QPainterPath capsule;
    capsule.addRoundedRect(pill, cornerRadius(pill), cornerRadius(pill));
    painter.fillPath(capsule, Qt::black);
    // A line of width 1 is centred on its path, so half a pixel inwards keeps it within the pill.
    const QRectF border = pill.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(m_model.strokeColor(), 1));
    painter.drawRoundedRect(border, cornerRadius(border), cornerRadius(border));
    if (m_model.showsBreathingOutline()) {
        if (const auto outline = PillComponents::breathingCapsule(pill.size(), 1)) {
            painter.setPen(
                QPen(SystemColors::withOpacity(Qt::white, m_keptBreathing.value_or(breathingOpacity(elapsed))), 1));
            painter.drawRoundedRect(outline->rect.translated(pill.topLeft()), outline->radius, outline->radius);
        }
    }
    // While the pill is changing size the content is drawn even if the model no longer shows it,
    // so it can fade with the closing pill instead of vanishing first.
    if (m_model.showContent() || m_expansion.state() == QAbstractAnimation::Running) {
        painter.save();
        painter.setClipPath(capsule);
        const double opacity = m_contentOpacity.state() == QAbstractAnimation::Running
            ? m_contentOpacity.currentValue().toDouble()
            : 1.0;
        // Ties the content's opacity to the pill's height: between 8 idle and 40 expanded, a
        // height of 24 gives 0.5. The divisor is at least 1, so equal heights do not divide by
        // zero, and the clamp absorbs overshoot and hover scale.
        const double grown = std::clamp((pill.height() - m_model.pill().idleHeight)
                / std::max(1.0, m_model.pill().expandedHeight - m_model.pill().idleHeight),
            0.0, 1.0);
        painter.setOpacity(opacity * grown);
        paintContent(painter, pill, m_model.displayState(), double(elapsed) / 1000.0);
        painter.restore();
    }
    if (m_model.showsHint()) {
        const double opacity = m_tooltip.currentValue().toDouble();
        if (opacity > 0) {
            painter.setOpacity(opacity);
            paintHint(painter, hintRect());
            painter.setOpacity(1);
        }
    }
}

// Draws one state's row centred in the pill. `x` is a cursor: the helpers below draw at it and
// move it on, so the order of their calls is the order on screen.
void UnifiedDictationPillView::paintContent(
    QPainter& painter, const QRectF& area, const DictationPillState& state, double seconds)
{
    // The size kept by modelChanged is valid only for the state it was measured for; a different
    // state is measured here.
    const QSizeF size = state == m_contentSizeOf ? m_contentSize : contentSize(state);
    double x = area.center().x() - size.width() / 2;
    const double cy = area.center().y();
    const double spacing = rowSpacing(state.kind);
    const bool still = m_model.reduceMotion();
    const QString text = UnifiedDictationPillModel::contentText(state);

    auto micIcon = [&] {
        if (!still) {
            // A ring that grows to 1.4 times while fading from 0.8.
            const double p = std::fmod(seconds, 1.2) / 1.2;
            // Fast at first, then slowing. Halfway through its 1.2 seconds the ring has eased to
            // 0.875, so it is 35.1 wide with an opacity of 0.1. It may reach beyond the icon's 26,
            // which does not move the cursor.
            const double eased = 1 - std::pow(1 - p, 3);
            const double d = 26 * (1 + 0.4 * eased);
            painter.setPen(QPen(SystemColors::withOpacity(SystemColors::red(), 0.8 * (1 - eased)), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(QPointF(x + 13, cy), d / 2, d / 2);
        }
        IconRegistry::paint(painter, QRectF(x + 7, cy - 6, 12, 12), QStringLiteral("mic.fill"), Qt::white);
        x += 26 + spacing;
    };
    auto spinner = [&] {
        const QRectF box(x + 1, cy - 8, 16, 16);
        painter.setPen(QPen(SystemColors::withOpacity(Qt::white, 0.2), 2));
        painter.drawEllipse(box);
        QConicalGradient gradient(box.center(), 0);
        gradient.setColorAt(0, SystemColors::cyan());
        gradient.setColorAt(0.33, SystemColors::blue());
        gradient.setColorAt(0.66, SystemColors::purple());
        // The same colour as at 0, so the gradient closes without a seam.
        gradient.setColorAt(1, SystemColors::cyan());
        QPen arc(QBrush(gradient), 2);
        arc.setCapStyle(Qt::RoundCap);
        painter.setPen(arc);
        const double rotation = still ? 0 : std::fmod(seconds, 1.0) * 360;
        // Qt counts arc angles in sixteenths of a degree, anticlockwise when positive. The
        // negative values turn the arc clockwise, once a second, and make it 252 degrees long.
        painter.drawArc(box, int(-rotation * 16), int(-0.7 * 360 * 16));
        x += 18 + spacing;
    };
    auto label = [&](const QString& t, const QFont& f, const QColor& color) {
        painter.setFont(f);
        painter.setPen(color);
        const double w = textWidth(t, f);
        // One pixel wider than measured, as slack for rounding; the cursor still moves by the
        // measured width.
        painter.drawText(QRectF(x, cy - 12, w + 1, 24), Qt::AlignVCenter | Qt::AlignLeft, t);
        x += w;
    };

    switch (state.kind) {
    case Kind::idle:
        return;
    case Kind::waitingForAudio:
        micIcon();
        label(text, pillFont(13, QFont::Medium), SystemColors::withOpacity(Qt::white, 0.7));
        return;
    case Kind::recording: {
        micIcon();
        const QList<double> heights = PillComponents::waveformBarHeights(state.levels, still);
        // The bars have a cursor of their own, and x then moves by a fixed 50, so the time stays
        // put when there are fewer than eight levels. Eight bars take 7 x 6 + 3 = 45.
        double bx = x;
        for (double h : heights) {
            const QRectF bar(bx, cy - h / 2, 3, h);
            QLinearGradient gradient(bar.bottomLeft(), bar.topLeft());
            gradient.setColorAt(0, SystemColors::red());
            gradient.setColorAt(1, still ? SystemColors::red() : SystemColors::orange());
            painter.setPen(Qt::NoPen);
            painter.setBrush(gradient);
            painter.drawRoundedRect(bar, 1.5, 1.5);
            bx += 6;
        }
        x += 50 + spacing;
        QFont clock = pillFont(13, QFont::DemiBold);
        // The default sans-serif faces here draw digits of one width.
        clock.setStyleHint(QFont::SansSerif);
        label(DurationFormatter::basicString(state.recordingDuration), clock, SystemColors::red());
        return;
    }
    case Kind::success: {
        const double scale = still || m_successPop.state() != QAbstractAnimation::Running
            ? 1.0
            : m_successPop.currentValue().toDouble();
        // Grows about a fixed centre at x + 10: at a scale of 0.5 it starts at x + 5.5 and is 9
        // wide. The text beside it does not move.
        const QRectF mark(x + 10 - 9 * scale, cy - 9 * scale, 18 * scale, 18 * scale);
        IconRegistry::paint(painter, mark, QStringLiteral("checkmark.circle.fill"), SystemColors::green());
        x += 20 + 8;
        label(text, pillFont(13, QFont::Medium), Qt::white);
        return;
    }
    case Kind::error:
        IconRegistry::paint(painter, QRectF(x + 1, cy - 8, 16, 16), QStringLiteral("exclamationmark.triangle.fill"),
            SystemColors::red());
        x += 18 + spacing;
        label(text, pillFont(12, QFont::Medium), SystemColors::withOpacity(Qt::white, 0.9));
        return;
    case Kind::notice: {
        const double top = cy - size.height() / 2;
        IconRegistry::paint(
            painter, QRectF(x + 1, top + 1, 16, 16), QStringLiteral("doc.on.clipboard"), SystemColors::orange());
        x += noticeIcon + spacing;
        // Must be the font noticeTextSize measured with, and the box below must have the same
        // noticeTextWidth; otherwise the lines break elsewhere and no longer match the height
        // reserved for them.
        painter.setFont(noticeFont(text));
        painter.setPen(SystemColors::withOpacity(Qt::white, 0.95));
        painter.drawText(
            QRectF(x, top, noticeTextWidth, size.height()), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
        return;
    }
    case Kind::ttsPlaying: {
        // The waves brighten in turn while it reads.
        const double pulse = still ? 1.0 : 0.6 + 0.4 * (0.5 + 0.5 * std::sin(seconds * 2 * std::numbers::pi));
        IconRegistry::paint(painter, QRectF(x + 1, cy - 9, 18, 18), QStringLiteral("speaker.wave.2.fill"),
            SystemColors::withOpacity(SystemColors::cyan(), pulse));
        x += 20 + spacing;
        label(text, pillFont(13, QFont::Medium), Qt::white);
        x += spacing;
        IconRegistry::paint(
            painter, QRectF(x, cy - 5, 10, 10), QStringLiteral("stop.fill"), SystemColors::withOpacity(Qt::white, 0.5));
        return;
    }
    case Kind::processing:
    case Kind::preparingModel:
    case Kind::ttsSynthesizing:
        spinner();
        label(text, pillFont(13, QFont::Medium), Qt::white);
        return;
    }
}

// Draws the hint from the texts and widths kept by layOutHint. The opacity is set by paintEvent
// beforehand.
void UnifiedDictationPillView::paintHint(QPainter& painter, const QRectF& rect)
{
    QPainterPath capsule;
    capsule.addRoundedRect(rect, rect.height() / 2, rect.height() / 2);
    painter.fillPath(capsule, SystemColors::withOpacity(Qt::black, 0.9));
    painter.setPen(QPen(SystemColors::withOpacity(Qt::white, 0.1), 1));
    const QRectF edge = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(edge, edge.height() / 2, edge.height() / 2);

    painter.setFont(pillFont(11, QFont::Medium));
    double x = rect.left() + 10;
    const double cy = rect.center().y();
    // Each text in the box it was measured for.
    auto text = [&](const QString& t, double width, const QColor& color) {
        painter.setPen(color);
        painter.drawText(QRectF(x, cy - 10, width + 1, 20), Qt::AlignVCenter | Qt::AlignLeft, t);
    };
    text(m_hint.hold, m_hint.holdWidth, SystemColors::withOpacity(Qt::white, 0.7));
    x += m_hint.holdWidth + 6;
    painter.setPen(Qt::NoPen);
    painter.setBrush(SystemColors::withOpacity(Qt::white, 0.15));
    painter.drawRoundedRect(QRectF(x, cy - m_hint.keyHeight / 2, m_hint.keyWidth, m_hint.keyHeight), 4, 4);
    x += 6;
    text(m_hint.hotkey, m_hint.keyWidth - 12, Qt::white);
    // The cursor stands 6 inside the key box: the rest of the box is its width less 6, then comes
    // the gap of 6. For a hint 168 wide with a key box of 52, x goes from 50 to 102, which leaves
    // the 56 measured for the last text.
    x += m_hint.keyWidth - 6 + 6;
    text(m_hint.toDictate, rect.right() - 10 - x, SystemColors::withOpacity(Qt::white, 0.7));
}

void UnifiedDictationPillView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressed = true;
    m_dragging = false;
    m_systemMove = false;
    // Kept in screen coordinates, since the window itself moves during a drag.
    m_pressPos = event->globalPosition().toPoint();
}

void UnifiedDictationPillView::mouseMoveEvent(QMouseEvent* event)
{
    // The widget is larger than the pill, so being over the widget is not yet hovering. The model
    // is told only when the answer changes.
    const bool over = pillRect().contains(event->position());
    if (over != m_model.isHovered())
        m_model.handleHover(over);
    if (!m_pressed)
        return;
    const QPoint global = event->globalPosition().toPoint();
    if (!m_dragging) {
        // A press stays a possible tap until the pointer has moved 4 in all: 2 across and 1 down
        // is still a tap, 3 across and 1 down starts a drag.
        if ((global - m_pressPos).manhattanLength() < 4)
            return;
        // Dragged by its background: the window manager moves it when it can.
        m_dragging = true;
        QWindow* handle = window()->windowHandle();
        m_systemMove = handle && handle->startSystemMove();
    }
    // Once the window manager has taken over the move, shifting the window here as well would work
    // against it.
    if (m_systemMove)
        return;
    window()->move(window()->pos() + (global - m_pressPos));
    // The next step is measured from here. Without this the distance already covered would be
    // added again on each move.
    m_pressPos = global;
}

void UnifiedDictationPillView::mouseReleaseEvent(QMouseEvent* event)
{
    // Worked out before the flags are cleared, as it depends on them. The release must also lie on
    // the pill, so pressing and then sliding off cancels the tap.
    const bool tap
        = m_pressed && !m_dragging && event->button() == Qt::LeftButton && pillRect().contains(event->position());
    m_pressed = false;
    m_dragging = false;
    m_systemMove = false;
    if (tap)
        m_model.handleTap();
}

void UnifiedDictationPillView::leaveEvent(QEvent* event)
{
    // The pointer can leave without a last move event outside the pill, which would otherwise
    // leave it hovered.
    if (m_model.isHovered())
        m_model.handleHover(false);
    QWidget::leaveEvent(event);
}

} // namespace corvane
