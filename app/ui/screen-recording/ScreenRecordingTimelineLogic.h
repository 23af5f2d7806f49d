#pragma once

#include "app/screen-recording/ScreenRecordingEditPlan.h"
#include "app/screen-recording/ScreenRecordingTimelineImageDecoder.h"

#include <QList>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

namespace corvane {

// Everything the editor hands the timeline on each update, as one value.
struct ScreenRecordingTimelineInputs {
    QList<ScreenRecordingTimelineFrame> frames;
    double duration = 0;
    double trimStart = 0;
    double trimEnd = 0;
    double playhead = 0;
    double minimumTrimDuration = 0.01;
    QList<ScreenRecordingEditRange> removedRanges;
    std::optional<double> markedStart;
    std::optional<double> markedEnd;
    bool isSelectingCut = false;
    std::function<void(double start, double end)> onCutSelectionChange;
    std::function<void(double)> onCutStartChange;
    std::function<void(double)> onCutEndChange;
    std::function<void(double)> onTrimStartChange;
    std::function<void(double)> onTrimEndChange;
    std::function<void(double)> onScrub;
    std::function<void()> onTrimBegin;
    std::function<void()> onTrimEnd;
};

// The timeline's geometry and its drag and key machine, without a widget, so
// tests drive it with synthetic events. It holds no edit state: every change
// goes out through the inputs' callbacks. x is in the timeline's own
// coordinates, in points.
class ScreenRecordingTimelineLogic {
public:
    enum class Control { start, end, playhead };
    struct DragAnchor {
        Control control = Control::start;
        double time = 0;
        bool isCutSelection = false;
        // Horizontal travel of the gesture when the anchor was taken, so a
        // new anchor in mid-gesture adds only the travel since.
        double translationAtAnchor = 0;
    };

    static constexpr double handleWidth = 22;
    static constexpr double stripHeight = 60;
    static constexpr double timelineHeight = 72;
    static constexpr double centreY = timelineHeight / 2;
    static constexpr double sweepThreshold = 3;
    static constexpr double hatchSpacing = 9;

    // Takes new inputs; a change of mode closes a handle drag and a sweep.
    void setInputs(ScreenRecordingTimelineInputs inputs);
    const ScreenRecordingTimelineInputs& inputs() const { return m_inputs; }
    void setPlayhead(double time) { m_inputs.playhead = time; }
    void setWidth(double width) { m_width = width; }
    double width() const { return m_width; }

    // Geometry.
    double effectiveDuration() const;
    double usableWidth() const;
    double xPosition(double time) const;
    double shownValue(Control control) const;
    double minimumGap() const;
    double timeAtX(double x) const;

    QRectF filmstripRect() const;
    QRectF cellRect(int index) const;
    QRectF leftDimRect() const;
    QRectF rightDimRect() const;
    QRectF removedRangeRect(int index) const;
    std::optional<QRectF> cutSelectionRect() const;
    QRectF trimOutlineRect() const;
    QRectF playheadRect() const;
    QRectF handleRect(Control control) const;
    QRectF focusRingRect(Control control) const;
    // The x of each 45° hatch line's foot in a box w × h: −h + 9i while ≤ w.
    static QList<double> hatchStarts(double w, double h);
    // The handle under a point, the end handle first (it lies above).
    std::optional<Control> handleAt(double x, double y) const;
    bool filmstripContains(double x, double y) const;

    // Operations.
    void setValue(Control control, double time);
    void nudge(Control control, double delta);
    void endActiveDrag();

    // Events. Keys: true when handled (left and right arrows on a focused control).
    bool pressArrow(bool right);
    void adjust(Control control, bool increase);
    void filmstripDragChanged(double pressX, double x);
    void filmstripDragEnded();
    void handleDragChanged(Control control, double translation);
    void handleDragEnded(Control control);
    // The gesture was lost without an end (a lost mouse grab).
    void dragCancelled();
    void hidden();

    std::optional<Control> focusedControl() const { return m_focused; }
    void setFocusedControl(std::optional<Control> control) { m_focused = control; }
    const std::optional<DragAnchor>& dragAnchor() const { return m_dragAnchor; }
    bool isDraggingTrim() const { return m_isDraggingTrim; }
    bool isDraggingFilmstrip() const { return m_isDraggingFilmstrip; }
    bool cutRangeDragStarted() const { return m_cutRangeDragStarted; }

private:
    void step(Control control, bool increase);

    ScreenRecordingTimelineInputs m_inputs;
    double m_width = 0;
    std::optional<DragAnchor> m_dragAnchor;
    bool m_isDraggingTrim = false;
    bool m_isDraggingFilmstrip = false;
    bool m_cutRangeDragStarted = false;
    std::optional<Control> m_focused;
};

} // namespace corvane
