/*
 * Converts times to rectangles for drawing, and drags and key presses to times for the callbacks
 * in the inputs. It never changes a trim bound, mark or playhead itself: a callback proposes a
 * value, and `setInputs` brings back what the owner made of it. What it does keep is the focused
 * control and the state of a drag, from the first change to its end or cancellation.
 */
#include "app/ui/screen-recording/ScreenRecordingTimelineLogic.h"

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

QRectF centred(double cx, double cy, double w, double h) { return QRectF(cx - w / 2, cy - h / 2, w, h); }

// Calls a copy: the callee usually hands the timeline new inputs, which
// replaces the function being run.
template <typename F, typename... Args> void invoke(const F& callback, Args... args)
{
    if (callback) {
        const F copy = callback;
        copy(args...);
    }
}

} // namespace

// The modes are compared before the old inputs are overwritten. A trim drag cut short by the
// switch still gets its `onTrimEnd`, called from the new inputs.
void ScreenRecordingTimelineLogic::setInputs(ScreenRecordingTimelineInputs inputs)
{
    const bool modeChanged = inputs.isSelectingCut != m_inputs.isSelectingCut;
    m_inputs = std::move(inputs);
    if (modeChanged) {
        endActiveDrag();
        m_cutRangeDragStarted = false;
    }
}

// A duration that is zero, negative, NaN or infinite counts as 0.01, so dividing by it is always
// defined.
double ScreenRecordingTimelineLogic::effectiveDuration() const
{
    const double d = m_inputs.duration;
    return std::isfinite(d) && d > 0 ? d : 0.01;
}

// The track is inset by one handle at each side, leaving room for the handles at both extremes.
double ScreenRecordingTimelineLogic::usableWidth() const { return std::max(m_width - 2 * handleWidth, 1.0); }

// With duration 10 and usable width 200, time 2.5 lands 50 to the right of the track's left edge.
// Negative and non-finite times land on that edge.
double ScreenRecordingTimelineLogic::xPosition(double time) const
{
    const double d = effectiveDuration();
    const double c = std::isfinite(time) && time >= 0 ? std::min(time, d) : 0;
    return handleWidth + c / d * usableWidth();
}

// While a cut is selected, a handle without a mark yet stands at the trim bound.
double ScreenRecordingTimelineLogic::shownValue(Control control) const
{
    if (control == Control::start)
        return m_inputs.isSelectingCut && m_inputs.markedStart ? *m_inputs.markedStart : m_inputs.trimStart;
    if (control == Control::end)
        return m_inputs.isSelectingCut && m_inputs.markedEnd ? *m_inputs.markedEnd : m_inputs.trimEnd;
    return m_inputs.playhead;
}

// NaN needs its own test because it compares false with everything. The gap never exceeds the
// clip: 0.5 asked of a clip of 0.2 gives 0.2.
double ScreenRecordingTimelineLogic::minimumGap() const
{
    const double m = m_inputs.minimumTrimDuration;
    const double floor = std::isnan(m) || m < 0.01 ? 0.01 : m;
    return std::min(floor, effectiveDuration());
}

double ScreenRecordingTimelineLogic::timeAtX(double x) const
{
    const double d = effectiveDuration();
    return std::min(std::max((x - handleWidth) / usableWidth() * d, 0.0), d);
}

QRectF ScreenRecordingTimelineLogic::filmstripRect() const
{
    return centred(handleWidth + usableWidth() / 2, centreY, usableWidth(), stripHeight);
}

QRectF ScreenRecordingTimelineLogic::cellRect(int index) const
{
    const qsizetype count = std::max<qsizetype>(m_inputs.frames.size(), 1);
    const double w = usableWidth() / double(count);
    return QRectF(handleWidth + w * index, centreY - stripHeight / 2, w, stripHeight);
}

QRectF ScreenRecordingTimelineLogic::leftDimRect() const
{
    const double xs = xPosition(m_inputs.trimStart);
    return centred((handleWidth + xs) / 2, centreY, std::max(xs - handleWidth, 0.0), stripHeight);
}

QRectF ScreenRecordingTimelineLogic::rightDimRect() const
{
    const double xe = xPosition(m_inputs.trimEnd);
    const double right = handleWidth + usableWidth();
    return centred((xe + right) / 2, centreY, std::max(right - xe, 0.0), stripHeight);
}

QRectF ScreenRecordingTimelineLogic::removedRangeRect(int index) const
{
    const ScreenRecordingEditRange& range = m_inputs.removedRanges[index];
    const double xs = xPosition(range.start);
    const double xe = xPosition(range.end);
    return centred((xs + xe) / 2, centreY, std::max(xe - xs, 0.0), stripHeight);
}

// Nothing until both marks are set; equal marks still give a sliver 2 wide.
std::optional<QRectF> ScreenRecordingTimelineLogic::cutSelectionRect() const
{
    if (!m_inputs.isSelectingCut || !m_inputs.markedStart || !m_inputs.markedEnd)
        return std::nullopt;
    const double xs = xPosition(*m_inputs.markedStart);
    const double xe = xPosition(*m_inputs.markedEnd);
    return centred((xs + xe) / 2, centreY, std::max(xe - xs, 2.0), stripHeight - 8);
}

QRectF ScreenRecordingTimelineLogic::trimOutlineRect() const
{
    const double xs = xPosition(m_inputs.trimStart);
    const double xe = xPosition(m_inputs.trimEnd);
    return centred((xs + xe) / 2, centreY, std::max(xe - xs, 1.0), stripHeight + 4);
}

QRectF ScreenRecordingTimelineLogic::playheadRect() const
{
    return centred(xPosition(m_inputs.playhead), centreY, 2, stripHeight + 10);
}

// The handles stand outside their times, start to the left and end to the right, so they only
// touch when both times are equal.
QRectF ScreenRecordingTimelineLogic::handleRect(Control control) const
{
    const double x = xPosition(shownValue(control));
    const double cx = control == Control::start ? x - handleWidth / 2 : x + handleWidth / 2;
    return centred(cx, centreY, handleWidth, stripHeight + 4);
}

QRectF ScreenRecordingTimelineLogic::focusRingRect(Control control) const
{
    return handleRect(control).adjusted(-4, -4, 4, 4);
}

// Begins one height left of the area. With a spacing of 8, w 20 and h 10 give -10, -2, 6 and 14.
// The spacing has to be above zero for the loop to end.
QList<double> ScreenRecordingTimelineLogic::hatchStarts(double w, double h)
{
    QList<double> starts;
    for (int i = 0;; ++i) {
        const double x = -h + hatchSpacing * i;
        if (x > w)
            break;
        starts.append(x);
    }
    return starts;
}

// The end handle is tested first and wins where the two meet.
std::optional<ScreenRecordingTimelineLogic::Control> ScreenRecordingTimelineLogic::handleAt(double x, double y) const
{
    const QPointF point(x, y);
    for (Control c : {Control::end, Control::start})
        if (handleRect(c).contains(point))
            return c;
    return std::nullopt;
}

bool ScreenRecordingTimelineLogic::filmstripContains(double x, double y) const
{
    return filmstripRect().contains(QPointF(x, y));
}

// Cut times go out unclamped; trim times keep the minimum gap. With start 2, gap 0.5 and duration
// 10, an end of 1 becomes 2.5. The clip's limits win over the gap: with start 9.8 the end is 10.
void ScreenRecordingTimelineLogic::setValue(Control control, double time)
{
    if (!std::isfinite(time))
        return;
    if (m_inputs.isSelectingCut) {
        invoke(control == Control::start ? m_inputs.onCutStartChange : m_inputs.onCutEndChange, time);
        return;
    }
    const double gap = minimumGap();
    if (control == Control::end) {
        invoke(m_inputs.onTrimEndChange, std::min(std::max(time, m_inputs.trimStart + gap), effectiveDuration()));
    } else if (control == Control::start) {
        invoke(m_inputs.onTrimStartChange, std::min(std::max(time, 0.0), std::max(m_inputs.trimEnd - gap, 0.0)));
    }
}

void ScreenRecordingTimelineLogic::nudge(Control control, double delta)
{
    if (m_inputs.isSelectingCut) {
        setValue(control, shownValue(control) + delta);
        return;
    }
    // Read before `onTrimBegin`, whose callee may replace the inputs.
    const double bound = control == Control::start ? m_inputs.trimStart : m_inputs.trimEnd;
    invoke(m_inputs.onTrimBegin);
    setValue(control, bound + delta);
    invoke(m_inputs.onTrimEnd);
}

void ScreenRecordingTimelineLogic::endActiveDrag()
{
    if (!m_dragAnchor)
        return;
    const bool wasCut = m_dragAnchor->isCutSelection;
    // Cleared before the callback, which may come back here through `setInputs` and would
    // otherwise report the end twice.
    m_dragAnchor.reset();
    if (!wasCut)
        invoke(m_inputs.onTrimEnd);
}

void ScreenRecordingTimelineLogic::step(Control control, bool increase)
{
    const double gap = minimumGap();
    if (control == Control::playhead) {
        invoke(m_inputs.onScrub, increase ? std::min(m_inputs.playhead + gap, effectiveDuration())
                                          : std::max(m_inputs.playhead - gap, 0.0));
        return;
    }
    nudge(control, increase ? gap : -gap);
}

// False means that no control has the focus and the key was not used.
bool ScreenRecordingTimelineLogic::pressArrow(bool right)
{
    if (!m_focused)
        return false;
    step(*m_focused, right);
    return true;
}

void ScreenRecordingTimelineLogic::adjust(Control control, bool increase) { step(control, increase); }

void ScreenRecordingTimelineLogic::filmstripDragChanged(double pressX, double x)
{
    m_isDraggingFilmstrip = true;
    if (m_focused != Control::playhead)
        m_focused = Control::playhead;
    // Once a sweep has begun the flag keeps it going, even when the pointer returns within the
    // threshold. Sweeping left passes the later time first.
    if (m_inputs.isSelectingCut && (m_cutRangeDragStarted || std::abs(x - pressX) >= sweepThreshold)) {
        m_cutRangeDragStarted = true;
        invoke(m_inputs.onCutSelectionChange, timeAtX(pressX), timeAtX(x));
        return;
    }
    invoke(m_inputs.onScrub, timeAtX(x));
}

void ScreenRecordingTimelineLogic::filmstripDragEnded()
{
    m_cutRangeDragStarted = false;
    m_isDraggingFilmstrip = false;
}

void ScreenRecordingTimelineLogic::handleDragChanged(Control control, double translation)
{
    m_isDraggingTrim = true;
    if (m_focused != control)
        m_focused = control;
    if (m_dragAnchor && m_dragAnchor->control != control)
        endActiveDrag();
    // The present translation becomes the zero point, so a drag anchored anew midway, after a mode
    // switch, does not jump.
    if (!m_dragAnchor) {
        m_dragAnchor = DragAnchor {control, shownValue(control), m_inputs.isSelectingCut, translation};
        if (!m_inputs.isSelectingCut)
            invoke(m_inputs.onTrimBegin);
    }
    // Checked again because `onTrimBegin` may have ended the drag. Each move is measured from the
    // anchor: time 4 and a travel of 40 on a 200 wide track lasting 10 give 6.
    if (m_dragAnchor && m_dragAnchor->control == control) {
        const double travel = translation - m_dragAnchor->translationAtAnchor;
        setValue(control, m_dragAnchor->time + travel / usableWidth() * effectiveDuration());
    }
}

void ScreenRecordingTimelineLogic::handleDragEnded(Control control)
{
    if (m_dragAnchor && m_dragAnchor->control == control)
        endActiveDrag();
    m_isDraggingTrim = false;
}

void ScreenRecordingTimelineLogic::dragCancelled()
{
    if (m_isDraggingTrim) {
        m_isDraggingTrim = false;
        endActiveDrag();
    }
    if (m_isDraggingFilmstrip) {
        m_isDraggingFilmstrip = false;
        m_cutRangeDragStarted = false;
    }
}

// The first call closes an open drag whatever `m_isDraggingTrim` says; the second clears the flags
// and finds no anchor left to report.
void ScreenRecordingTimelineLogic::hidden()
{
    endActiveDrag();
    dragCancelled();
}

} // namespace corvane
