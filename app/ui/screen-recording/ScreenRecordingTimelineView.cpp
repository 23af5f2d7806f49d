/*
 * Shows the timeline as stacked pictures and turns mouse, keyboard, focus and accessibility
 * requests into calls on m_logic, which owns the geometry and the drag state. New inputs go into
 * the logic, and setInputs then compares cache keys to choose between repainting everything and
 * repainting just the strips around the old and new playhead. A paint lays down the static layer
 * (filmstrip plus overlay), draws the playhead live and puts the handle layer on top; each layer
 * is redrawn when its key differs from the one it was drawn with. Edits leave through the
 * callbacks in the inputs, and their results are shown once they come back as new inputs.
 */
#include "app/ui/screen-recording/ScreenRecordingTimelineView.h"

#include "app/look/IconRegistry.h"
#include "app/screen-recording/ScreenRecordingEditorTime.h"
#include "app/ui/common/AccessibleChildCache.h"
#include "app/ui/screen-recording/ScreenRecordingPaintBands.h"
#include "core/util/LocalizedText.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace corvane {

namespace {

using Control = ScreenRecordingTimelineLogic::Control;
using Logic = ScreenRecordingTimelineLogic;

// Tab order and accessible child order in one. Positions here differ from the enum's values:
// playhead is position 0 here but value 2 in Control, so the two must not be mixed as indexes.
constexpr std::array<Control, 3> focusOrder {Control::playhead, Control::start, Control::end};

QColor white(double opacity)
{
    QColor c(Qt::white);
    c.setAlphaF(float(opacity));
    return c;
}

QColor black(double opacity)
{
    QColor c(Qt::black);
    c.setAlphaF(float(opacity));
    return c;
}

// A symbol from the icon cache: rendering the SVG on every paint would cost
// most of the strip's frame.
void drawSymbol(QPainter& p, const QRectF& rect, const QString& name, const QColor& color)
{
    const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // The size asked for is in points, rounded up, with the ratio passed beside it; the empty
    // source rectangle means the whole pixmap.
    p.drawPixmap(rect, IconRegistry::pixmap(name, color, int(std::ceil(rect.width())), ratio), QRectF());
}

// A border drawn inside a rectangle's edge.
void strokeInside(QPainter& p, const QRectF& r, double radius, const QPen& pen)
{
    // A pen is centred on its path, so moving the path in by half the pen's width puts the
    // stroke's outer edge on r. A 2 pt pen with radius 8 gives a path 1 pt inside with radius 7,
    // which keeps the corners concentric.
    const double inset = pen.widthF() / 2;
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QRectF inner = r.adjusted(inset, inset, -inset, -inset);
    if (radius > 0)
        p.drawRoundedRect(inner, std::max(radius - inset, 0.0), std::max(radius - inset, 0.0));
    else
        p.drawRect(inner);
}

// Identifies a picture without comparing pixels. A frame with no picture gives -1, so the arrival
// of its thumbnail changes the key and gets its cell drawn.
qint64 frameKey(const ScreenRecordingTimelineFrame& frame)
{
    return frame.image && !frame.image->isNull() ? frame.image->cacheKey() : -1;
}

// One part of the timeline (filmstrip or handle) as an adjustable element.
class TimelinePartInterface : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    TimelinePartInterface(ScreenRecordingTimelineView* view, Control control)
        : m_view(view)
        , m_control(control)
    {
    }
    // An assistive client may hold this interface longer than the view lives. The QPointer turns
    // null when the view is destroyed, and the methods that read the view test it first.
    bool isValid() const override { return !m_view.isNull(); }
    QObject* object() const override { return m_view ? m_view->partObject(m_control) : nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_view.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        if (!m_view)
            return {};
        switch (t) {
        case QAccessible::Name:
            return m_view->label(m_control);
        case QAccessible::Value:
            return m_view->valueText(m_control);
        case QAccessible::Help:
            return m_view->hint();
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override { }
    QRect rect() const override
    {
        if (!m_view)
            return {};
        // Rounded outwards to whole units, so the reported box covers all of the part. Just the
        // corner is mapped to the screen; the size stays as it is.
        const QRect local = m_view->accessibleRect(m_control).toAlignedRect();
        return QRect(m_view->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::Slider; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!m_view) {
            s.invalid = true;
            return s;
        }
        s.focusable = true;
        // Both tests are needed: the logic keeps its focused control when the widget loses focus
        // for a reason other than Tab, for example on a window switch.
        s.focused = m_view->hasFocus() && m_view->logic().focusedControl() == m_control;
        s.invisible = !m_view->isVisible();
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {increaseAction(), decreaseAction(), setFocusAction()}; }
    void doAction(const QString& action) override
    {
        if (!m_view)
            return;
        // Increase and decrease go to the logic rather than to the inputs, so a change made here
        // leaves through the same callbacks as one made by mouse or key.
        if (action == increaseAction())
            m_view->logic().adjust(m_control, true);
        else if (action == decreaseAction())
            m_view->logic().adjust(m_control, false);
        else if (action == setFocusAction())
            m_view->focusControl(m_control);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<ScreenRecordingTimelineView> m_view;
    Control m_control;
};

// Keeps a view's part interfaces under their index in focusOrder. child() and indexOfChild() both
// go through it, so a child is found again under the number it was fetched with.
class TimelinePartRegistry : public QObject {
public:
    static TimelinePartRegistry* of(ScreenRecordingTimelineView* view)
    {
        return accessibleChildHolder<TimelinePartRegistry>(view);
    }
    static QString name() { return QStringLiteral("corvane.timelinePartRegistry"); }
    AccessibleChildCache<int> parts;
};

// Presents the view as a group of three parts that have no widgets of their own, so the child
// methods are answered from focusOrder instead of from child widgets.
class TimelineInterface : public QAccessibleWidget {
public:
    explicit TimelineInterface(ScreenRecordingTimelineView* view)
        : QAccessibleWidget(view, QAccessible::Grouping)
    {
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Help || t == QAccessible::Description)
            return view()->hint();
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return int(focusOrder.size()); }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        const Control c = focusOrder[size_t(index)];
        return TimelinePartRegistry::of(view())->parts.get(
            index, [&] { return new TimelinePartInterface(view(), c); });
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // A child that was not handed out from this view's registry has no key and gives -1.
        return TimelinePartRegistry::of(view())->parts.keyOf(child).value_or(-1);
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // Runs backwards so that end and start are tried before the playhead, whose box is the
        // whole filmstrip. Forwards, the filmstrip would win wherever a handle lies over it.
        for (int i = childCount() - 1; i >= 0; --i)
            if (QAccessibleInterface* c = child(i); c && c->rect().contains(x, y))
                return c;
        return nullptr;
    }

private:
    // The cast holds because timelineAccessible builds this interface only after qobject_cast has
    // confirmed the type.
    ScreenRecordingTimelineView* view() const { return static_cast<ScreenRecordingTimelineView*>(widget()); }
};

QAccessibleInterface* timelineAccessible(const QString&, QObject* object)
{
    // Qt offers objects of other classes here too; a null result lets it go on to the next
    // factory.
    if (auto* view = qobject_cast<ScreenRecordingTimelineView*>(object))
        return new TimelineInterface(view);
    return nullptr;
}

} // namespace

ScreenRecordingTimelineView::ScreenRecordingTimelineView(QWidget* parent)
    : QWidget(parent)
{
    // The static initialiser runs once per process, when the first view is built, so further views
    // do not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(timelineAccessible);
        return true;
    }();
    Q_UNUSED(installed);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(int(Logic::timelineHeight));
    // One plain QObject per control, owned by this view, to carry the object name of a part that
    // has no widget. They must exist before refreshNames() below, which writes to them.
    for (size_t i = 0; i < m_parts.size(); ++i)
        m_parts[i] = new QObject(this);
    refreshNames();
}

QSize ScreenRecordingTimelineView::sizeHint() const { return QSize(480, int(Logic::timelineHeight)); }
QSize ScreenRecordingTimelineView::minimumSizeHint() const { return QSize(0, int(Logic::timelineHeight)); }

void ScreenRecordingTimelineView::setInputs(ScreenRecordingTimelineInputs inputs)
{
    // A reference into the logic, not a copy: once m_logic.setInputs() has run it shows the new
    // values. All that is needed from the old state, the playhead's old strip included, is
    // therefore taken before that call.
    const ScreenRecordingTimelineInputs& old = m_logic.inputs();
    const bool playheadMoved = !(old.playhead == inputs.playhead);
    const bool modeChanged = old.isSelectingCut != inputs.isSelectingCut;
    const QRect before = playheadStrip();
    m_logic.setInputs(std::move(inputs));
    if (modeChanged)
        refreshNames();
    // Against what the kept layer was drawn from: the same, and only the
    // playhead can have moved. A NaN compares unequal, which only costs a
    // whole repaint.
    if (m_layerKey != layerKey(devicePixelRatioF())) {
        // Tells staticLayer() that its quick size check is no longer enough and the full key must
        // be built. Before the first paint there is no kept key, so the comparison differs and
        // everything is painted.
        m_layerStale = true;
        update();
    } else if (playheadMoved) {
        // The old place is repainted to remove the line and the new one to show it.
        update(before);
        update(playheadStrip());
    }
}

void ScreenRecordingTimelineView::setPlayhead(double time)
{
    // Playback comes through here without building a layer key: m_layerStale stays as it is, so
    // the next paint can reuse the kept layers and refresh two narrow strips.
    if (m_logic.inputs().playhead == time)
        return;
    const QRect before = playheadStrip();
    m_logic.setPlayhead(time);
    update(before);
    update(playheadStrip());
}

// Serves both as the tooltip and as the accessible help text, so it has to follow the mode.
QString ScreenRecordingTimelineView::hint() const
{
    if (m_logic.inputs().isSelectingCut)
        return localizedKey("screen_recording.gif_editor.cut_timeline_hint",
            "Drag across the strip to select a section to cut, or drag the handles to adjust it.");
    return localizedKey("screen_recording.gif_editor.timeline_hint",
        "Drag the handles to trim. Click or drag the strip to move the playhead.");
}

QString ScreenRecordingTimelineView::label(Control control) const
{
    const bool cut = m_logic.inputs().isSelectingCut;
    switch (control) {
    case Control::start:
        return cut ? localizedKey("screen_recording.gif_editor.mark_in", "Cut start")
                   : localizedKey("screen_recording.gif_editor.trim_start", "Trim start");
    case Control::end:
        return cut ? localizedKey("screen_recording.gif_editor.mark_out", "Cut end")
                   : localizedKey("screen_recording.gif_editor.trim_end", "Trim end");
    case Control::playhead:
        return localizedKey("screen_recording.gif_editor.playhead", "Playhead");
    }
    return {};
}

QString ScreenRecordingTimelineView::identifier(Control control) const
{
    // Unlike label(), these names are not translated; they change with the mode but not with the
    // language.
    const bool cut = m_logic.inputs().isSelectingCut;
    switch (control) {
    case Control::start:
        return cut ? QStringLiteral("screenRecording.gifEditor.cutStart")
                   : QStringLiteral("screenRecording.gifEditor.trimStart");
    case Control::end:
        return cut ? QStringLiteral("screenRecording.gifEditor.cutEnd")
                   : QStringLiteral("screenRecording.gifEditor.trimEnd");
    case Control::playhead:
        return QStringLiteral("screenRecording.gifEditor.playhead");
    }
    return {};
}

QString ScreenRecordingTimelineView::valueText(Control control) const
{
    return formatEditorTime(m_logic.shownValue(control));
}

QRectF ScreenRecordingTimelineView::accessibleRect(Control control) const
{
    // The playhead's element takes the whole filmstrip as its box, since the strip is where it is
    // dragged.
    return control == Control::playhead ? m_logic.filmstripRect() : m_logic.handleRect(control);
}

// Indexed by the enum's value: start 0, end 1, playhead 2. An index into focusOrder would return
// another part's object.
QObject* ScreenRecordingTimelineView::partObject(Control control) const { return m_parts[size_t(control)]; }

// Must run again on each change of mode, because the object names and the tooltip differ between
// trimming and cutting.
void ScreenRecordingTimelineView::refreshNames()
{
    for (Control c : focusOrder)
        m_parts[size_t(c)]->setObjectName(identifier(c));
    setToolTip(hint());
}

void ScreenRecordingTimelineView::focusControl(Control control)
{
    // Set before setFocus(): focusInEvent picks a default control when none is set. The update()
    // is for a widget that already has focus, where setFocus() brings no focus event and so no
    // repaint of the ring.
    m_logic.setFocusedControl(control);
    setFocus(Qt::OtherFocusReason);
    update();
}

void ScreenRecordingTimelineView::resizeEvent(QResizeEvent* event)
{
    m_logic.setWidth(width());
    QWidget::resizeEvent(event);
}

// Returns the strip as one picture, with three outcomes: the kept image if the key is unchanged, a
// repaint of some cells if only pictures changed, or a new image. The reference is to a member
// that a later call may redraw.
const QImage& ScreenRecordingTimelineView::filmstrip(const QRectF& stripRect, qreal ratio)
{
    const ScreenRecordingTimelineInputs& in = m_logic.inputs();
    // Sizes in the key are in device pixels and fractions are kept as thousandths, so a ratio of
    // 1.5 is stored as 1500 and compares exactly as an integer.
    const QSize pixels = (stripRect.size() * ratio).toSize();
    QList<qint64> key { pixels.width(), pixels.height(), qint64(ratio * 1000), qint64(stripRect.x() * 1000),
        qint64(stripRect.y() * 1000), qint64(in.frames.size()) };
    const qsizetype layout = key.size(); // the key's entries before the pictures'
    for (const auto& frame : in.frames)
        key.append(frameKey(frame));
    if (key == m_filmstripKey && !m_filmstrip.isNull())
        return m_filmstrip;
    // A thumbnail arriving changes its own cell: only the pixels around the
    // cells whose picture changed are drawn again, the same way as the whole
    // strip, so they come out the same.
    QRect changed;
    // Cells can be patched only if size, ratio, position and frame count all match. With 3 frames
    // the key has 9 entries, 6 for layout; a difference at entry 7 alone redraws cell 1.
    const bool partly = !m_filmstrip.isNull() && m_filmstripKey.size() == key.size() && key.size() > layout
        && std::equal(key.begin(), key.begin() + layout, m_filmstripKey.begin());
    if (partly) {
        for (qsizetype i = layout; i < key.size(); ++i) {
            if (key[i] == m_filmstripKey[i])
                continue;
            const QRectF cell = m_logic.cellRect(int(i - layout)).translated(-stripRect.topLeft());
            // From points to device pixels, then one pixel wider on each side to take in edges
            // that fall between pixels. At ratio 2 a cell from 40 to 60 pt fills pixels 80 to 119,
            // and 79 to 120 are redrawn.
            changed |= QRectF(cell.topLeft() * ratio, cell.size() * ratio).toAlignedRect().adjusted(-1, -1, 1, 1);
        }
        // The extra pixel can reach past the image at its outer cells, so it is cut back.
        changed &= m_filmstrip.rect();
    }
    // Replaced only now, because the loop above still compares against the old entries.
    m_filmstripKey = key;
    if (!partly) {
        // At least 1 × 1, since a painter cannot open on a null image, which is what an empty size
        // would give.
        m_filmstrip = QImage(pixels.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        m_filmstrip.setDevicePixelRatio(ratio);
        m_filmstrip.fill(Qt::transparent);
    }
    // Back from pixels to points, the painter's unit on an image that carries a device pixel
    // ratio.
    const QRectF area = partly ? QRectF(QPointF(changed.topLeft()) / ratio, QSizeF(changed.size()) / ratio) : QRectF();
    QPainter p(&m_filmstrip);
    if (partly) {
        // Set before the translate below, so the area counts from the image's own corner. It also
        // limits the corner cut at the end: half-clear edge pixels of corners outside the area
        // would otherwise be thinned a second time.
        p.setClipRect(area);
        // Drawing transparent with SourceOver would leave the old pixels in place; Source
        // overwrites them.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(area, Qt::transparent);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    // Cells are laid out in the view's coordinates.
    p.translate(-stripRect.topLeft());
    const QRectF strip = stripRect;
    // Drawn square on whole pixels, and rounded after: under a rounded clip,
    // or with soft edges, every cell goes through the painter's span path,
    // which hands its lines to worker threads and waits for them,
    // milliseconds for the strip.
    p.fillRect(strip, Qt::black);
    if (in.frames.isEmpty()) {
        p.fillRect(strip, white(0.07));
        // The symbol is 24 pt, or half the strip's height where the strip is lower than 48 pt.
        const double side = std::min(24.0, strip.height() * 0.5);
        drawSymbol(p, QRectF(strip.center().x() - side / 2, strip.center().y() - side / 2, side, side),
            QStringLiteral("film"), white(0.35));
    } else {
        for (int i = 0; i < in.frames.size(); ++i) {
            const QRectF cell = m_logic.cellRect(i);
            // The cell is in view coordinates and the area in strip coordinates, hence the shift.
            // A neighbour touched by the one-pixel margin is redrawn too, as its edge was cleared.
            if (partly && !cell.translated(-stripRect.topLeft()).intersects(area))
                continue;
            const auto& image = in.frames[i].image;
            if (!image || image->isNull()) {
                p.fillRect(cell, white(0.07));
                continue;
            }
            // Aspect-fill, clipped to the cell.
            const QSizeF filled = QSizeF(image->size()).scaled(cell.size(), Qt::KeepAspectRatioByExpanding);
            // The scaled picture is centred, so the overhang is equal on both sides. A 200 × 100
            // picture in a 40 × 60 cell becomes 120 × 60 and loses 40 pt left and right.
            const QRectF target(cell.center().x() - filled.width() / 2, cell.center().y() - filled.height() / 2,
                filled.width(), filled.height());
            // The cell's clip is intersected with the one already set, and restore() undoes it.
            // Without that, the next cell would be clipped to its overlap with this one and
            // vanish.
            p.save();
            p.setClipRect(cell, Qt::IntersectClip);
            p.drawImage(target, *image);
            p.restore();
        }
    }
    // The corners cut out: what lies in the strip but outside its rounded
    // outline is cleared.
    QPainterPath corners;
    // Inside the rounded outline a point lies in both shapes, an even count, and is not filled;
    // the corners lie in the rectangle alone and are.
    corners.setFillRule(Qt::OddEvenFill);
    corners.addRect(strip);
    corners.addRoundedRect(strip, 8, 8);
    // Switched on only here, so the cells stay sharp and just the rounded edge is smoothed.
    p.setRenderHint(QPainter::Antialiasing);
    // Removes what is there in proportion to the alpha painted, so the black below counts for its
    // opacity, not its colour.
    p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    p.fillPath(corners, Qt::black);
    return m_filmstrip;
}

// Holds what the static layer is drawn from. The playhead and the focus are left out because they
// are painted elsewhere. An input that drawOverlay() starts to use must be added here, or its
// change will not be shown.
ScreenRecordingTimelineView::LayerKey ScreenRecordingTimelineView::layerKey(qreal ratio) const
{
    const ScreenRecordingTimelineInputs& in = m_logic.inputs();
    LayerKey key;
    key.pixels = (QSizeF(size()) * ratio).toSize();
    key.ratio = qint64(ratio * 1000);
    key.duration = in.duration;
    key.trimStart = in.trimStart;
    key.trimEnd = in.trimEnd;
    key.removedRanges = in.removedRanges;
    key.markedStart = in.markedStart;
    key.markedEnd = in.markedEnd;
    key.isSelectingCut = in.isSelectingCut;
    key.frames.reserve(in.frames.size());
    for (const auto& frame : in.frames)
        key.frames.append(frameKey(frame));
    return key;
}

const QImage& ScreenRecordingTimelineView::staticLayer(qreal ratio)
{
    // Only new inputs and a new size or scale draw it again: the key is not
    // made on every paint.
    const QSize shown = (QSizeF(size()) * ratio).toSize();
    // Compares size and ratio alone; changes in the inputs are covered by m_layerStale, which
    // setInputs() raises.
    if (!m_layerStale && m_layerKey && m_layerKey->pixels == shown && m_layerKey->ratio == qint64(ratio * 1000)
        && !m_layer.isNull())
        return m_layer;
    LayerKey key = layerKey(ratio);
    m_layerStale = false;
    // The flag can be up with nothing changed: if trimStart goes from 1 to 2 and back to 1 between
    // two paints, the full key matches again and the layer is kept.
    if (m_layerKey == key && !m_layer.isNull())
        return m_layer;
    // Drawn again into the same buffers while the size holds: a drag step
    // then allocates and frees nothing.
    const QSize pixels = key.pixels.expandedTo(QSize(1, 1));
    for (QImage* image : {&m_layer, &m_overlay}) {
        // A new QImage has undefined pixels. Both buffers are cleared before use: m_layer below,
        // and m_overlay in drawOverlay(), which must run here because the pixel size is part of
        // its key.
        if (image->size() != pixels)
            *image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        image->setDevicePixelRatio(ratio);
    }
    // What lies over the filmstrip is drawn again only when it changed: a
    // thumbnail arriving changes the filmstrip alone.
    LayerKey overlayKey = key;
    overlayKey.frames.clear();
    if (m_overlayKey != overlayKey) {
        drawOverlay();
        m_overlayKey = std::move(overlayKey);
    }
    m_layerKey = std::move(key);
    // The buffer is reused, and the overlay is partly transparent, so old contents would show
    // through if they were not cleared.
    m_layer.fill(Qt::transparent);
    QPainter p(&m_layer);
    // 1. Filmstrip on black, rounded; 2-6 over it.
    const QRectF strip = m_logic.filmstripRect();
    p.drawImage(strip.topLeft(), filmstrip(strip, ratio));
    p.drawImage(QPointF(0, 0), m_overlay);
    return m_layer;
}

// Repaints m_overlay in the view's coordinates, from the bottom up: dims, removed ranges, cut
// selection, trim outline. The order is visible, since later parts blend over earlier ones.
void ScreenRecordingTimelineView::drawOverlay()
{
    const ScreenRecordingTimelineInputs& in = m_logic.inputs();
    m_overlay.fill(Qt::transparent);
    QPainter p(&m_overlay);
    p.setRenderHint(QPainter::Antialiasing);

    // 2, 3. Dims outside the trim range.
    p.fillRect(m_logic.leftDimRect(), black(0.72));
    p.fillRect(m_logic.rightDimRect(), black(0.72));

    // 4. Removed ranges, hatched.
    for (int i = 0; i < in.removedRanges.size(); ++i) {
        const QRectF box = m_logic.removedRangeRect(i);
        if (box.width() <= 0)
            continue;
        p.save();
        // Needed for the hatch, whose lines start left of the box and run past its right edge. In
        // a box 20 wide and 60 high the feet stand at -60, -51 and so on up to 12.
        p.setClipRect(box);
        p.fillRect(box, black(0.65));
        QPainterPath hatch;
        const double h = box.height();
        for (double x : Logic::hatchStarts(box.width(), h)) {
            // Each line rises by h while moving right by h, which makes the 45° slope.
            hatch.moveTo(box.left() + x, box.top() + h);
            hatch.lineTo(box.left() + x + h, box.top());
        }
        p.setPen(QPen(white(0.18), 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(hatch);
        p.restore();
    }

    // 5. Cut selection.
    if (const auto selection = m_logic.cutSelectionRect()) {
        p.fillRect(*selection, white(0.17));
        QPen dash(white(0.7), 1, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        // Dash lengths count in pen widths; with a 1 pt pen this is 3 pt on and 3 pt off.
        dash.setDashPattern({3, 3});
        dash.setMiterLimit(10);
        strokeInside(p, *selection, 0, dash);
        const double side = 16;
        const QRectF glyph(selection->center().x() - side / 2, selection->center().y() - side / 2, side, side);
        // The same symbol in half-clear black, half a point lower and drawn first, forms a shadow
        // that sets the white one off from the pictures.
        drawSymbol(p, glyph.translated(0, 0.5), QStringLiteral("scissors"), black(0.5));
        drawSymbol(p, glyph, QStringLiteral("scissors"), Qt::white);
    }

    // 6. Trim outline.
    {
        QPen pen(white(in.isSelectingCut ? 0.2 : 0.65), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        strokeInside(p, m_logic.trimOutlineRect(), 7, pen);
    }
}

QRect ScreenRecordingTimelineView::playheadStrip() const
{
    // The cap reaches 3 pt past the line, its shadow 1, antialiasing 1 more.
    return m_logic.playheadRect().adjusted(-5, -1, 5, 1).toAlignedRect();
}

// Lists what the handle picture depends on. It holds no frames, so it is cheap enough to build on
// every paint.
ScreenRecordingTimelineView::HandleKey ScreenRecordingTimelineView::handleKey(qreal ratio) const
{
    HandleKey key;
    key.pixels = (QSizeF(size()) * ratio).toSize();
    key.ratio = qint64(ratio * 1000);
    key.isSelectingCut = m_logic.inputs().isSelectingCut;
    for (Control c : {Control::start, Control::end}) {
        key.boxes.append(m_logic.handleRect(c));
        key.boxes.append(m_logic.focusRingRect(c));
    }
    // Left empty without keyboard focus, so losing focus changes the key and the ring is drawn
    // away.
    if (hasFocus())
        key.focused = m_logic.focusedControl();
    return key;
}

const QImage& ScreenRecordingTimelineView::handleLayer(qreal ratio)
{
    HandleKey key = handleKey(ratio);
    if (m_handlesKey == key && !m_handles.isNull())
        return m_handles;
    const QSize pixels = key.pixels.expandedTo(QSize(1, 1));
    if (m_handles.size() != pixels)
        m_handles = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    m_handles.setDevicePixelRatio(ratio);
    m_handles.fill(Qt::transparent);
    QPainter p(&m_handles);
    p.setRenderHint(QPainter::Antialiasing);
    // 8, 9. Handles, the end one on top.
    for (Control c : {Control::start, Control::end}) {
        const QRectF box = m_logic.handleRect(c);
        paintInBands(p, box, [&] {
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            p.drawRoundedRect(box, 6, 6);
        });
        QString symbol;
        double side = 20;
        if (key.isSelectingCut) {
            symbol = QStringLiteral("scissors");
            side = 13;
        } else {
            symbol = c == Control::start ? QStringLiteral("chevron.compact.right") : QStringLiteral("chevron.compact.left");
        }
        drawSymbol(p,
            QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side), symbol, black(0.8));
        // Focus on the playhead matches neither handle and shows no ring. The start handle's ring
        // is drawn before the end handle, which covers it where they meet.
        if (key.focused == c) {
            const QRectF ring = m_logic.focusRingRect(c);
            paintInBands(p, ring, [&] { strokeInside(p, ring, 8, QPen(white(0.65), 2)); });
        }
    }
    // Moved only after the loop, which still reads the mode and the focus from it.
    m_handlesKey = std::move(key);
    return m_handles;
}

void ScreenRecordingTimelineView::paintEvent(QPaintEvent*)
{
    // The rectangles used below come from the logic's width, so it is brought up to date before
    // they are asked for.
    m_logic.setWidth(width());
    QPainter p(this);
    const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : devicePixelRatioF();
    // The whole layer is handed over on each paint, but Qt clips to the region asked for, so a
    // playback step touches two strips.
    p.drawImage(QPointF(0, 0), staticLayer(ratio));
    p.setRenderHint(QPainter::Antialiasing);

    // 7. Playhead with its cap: the one part drawn on every playback step.
    const QRectF line = m_logic.playheadRect();
    paintInBands(p, QRectF(playheadStrip()) & QRectF(rect()), [&] {
        p.setPen(Qt::NoPen);
        p.setBrush(black(0.8));
        p.drawRoundedRect(line.adjusted(-1, 0, 1, 0), 1.5, 1.5);
        p.setBrush(Qt::white);
        p.drawRoundedRect(line, 1, 1);
        const QRectF cap(line.center().x() - 4, line.top(), 8, 4);
        p.drawRoundedRect(cap, 2, 2);
    });

    // The handles over it, kept as one picture: they move only with edits.
    p.drawImage(QPointF(0, 0), handleLayer(ratio));
}

void ScreenRecordingTimelineView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_logic.setWidth(width());
    const QPointF at = event->position();
    m_pressPoint = at;
    setFocus(Qt::MouseFocusReason);
    // Handles are tried first, so a press where a handle lies over the strip takes the handle.
    if (const auto handle = m_logic.handleAt(at.x(), at.y())) {
        m_press = Press::handle;
        m_pressedHandle = *handle;
        // Zero travel opens the drag at the press itself, before the pointer moves. The filmstrip
        // call below does the same, so a click without a move also reaches the logic.
        m_logic.handleDragChanged(*handle, 0);
    } else if (m_logic.filmstripContains(at.x(), at.y())) {
        m_press = Press::filmstrip;
        m_logic.filmstripDragChanged(at.x(), at.x());
    } else {
        m_press = Press::none;
    }
    update();
}

void ScreenRecordingTimelineView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF at = event->position();
    // Passes the total travel since the press, not the step since the last move: pressed at 100,
    // moves to 104 and 110 give 4 and 10. Without a press on a part, m_press is none and the move
    // is ignored.
    if (m_press == Press::handle)
        m_logic.handleDragChanged(m_pressedHandle, at.x() - m_pressPoint.x());
    else if (m_press == Press::filmstrip)
        m_logic.filmstripDragChanged(m_pressPoint.x(), at.x());
}

void ScreenRecordingTimelineView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Cleared before the logic is called, so an UngrabMouse that arrives during or after that call
    // does not cancel a drag that has just ended.
    const Press press = std::exchange(m_press, Press::none);
    if (press == Press::handle)
        m_logic.handleDragEnded(m_pressedHandle);
    else if (press == Press::filmstrip)
        m_logic.filmstripDragEnded();
    update();
}

void ScreenRecordingTimelineView::keyPressEvent(QKeyEvent* event)
{
    // pressArrow() is asked only for the two arrow keys. If it declines, the key takes the usual
    // path through QWidget.
    if ((event->key() == Qt::Key_Left || event->key() == Qt::Key_Right)
        && m_logic.pressArrow(event->key() == Qt::Key_Right)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ScreenRecordingTimelineView::focusInEvent(QFocusEvent* event)
{
    // Coming in backwards starts at the last stop, end, and otherwise at the first, playhead. A
    // control that is already set, by focusControl() or from before a window switch, is kept.
    if (!m_logic.focusedControl()) {
        const bool backwards = event->reason() == Qt::BacktabFocusReason;
        m_logic.setFocusedControl(backwards ? Control::end : Control::playhead);
    }
    QWidget::focusInEvent(event);
    update();
}

void ScreenRecordingTimelineView::focusOutEvent(QFocusEvent* event)
{
    // Leaving by Tab forgets the control, so the next entry starts at an end of the order. Other
    // losses keep it, and focus returns to the same part.
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
        m_logic.setFocusedControl(std::nullopt);
    QWidget::focusOutEvent(event);
    update();
}

bool ScreenRecordingTimelineView::focusNextPrevChild(bool next)
{
    // Tab walks the filmstrip and both handles before leaving.
    const auto current = m_logic.focusedControl();
    if (hasFocus() && current) {
        const auto it = std::find(focusOrder.begin(), focusOrder.end(), *current);
        const auto index = it - focusOrder.begin();
        // From start, position 1, Tab goes to end and Shift+Tab to playhead. From end, Tab gives
        // 3, out of range, and focus leaves the widget through the base class. The index is
        // signed, so a step to -1 is caught as well.
        const auto target = index + (next ? 1 : -1);
        if (target >= 0 && target < qsizetype(focusOrder.size())) {
            m_logic.setFocusedControl(focusOrder[size_t(target)]);
            update();
            return true;
        }
    }
    return QWidget::focusNextPrevChild(next);
}

void ScreenRecordingTimelineView::hideEvent(QHideEvent* event)
{
    // A view hidden in mid-drag may get no release, so the press is dropped here and later moves
    // do nothing until the next press.
    m_press = Press::none;
    m_logic.hidden();
    QWidget::hideEvent(event);
}

bool ScreenRecordingTimelineView::event(QEvent* event)
{
    // Acts only while a press is open. The press is cleared first, so the cancelled gesture cannot
    // go on with the next move, and the event still reaches QWidget.
    if (event->type() == QEvent::UngrabMouse && m_press != Press::none) {
        m_press = Press::none;
        m_logic.dragCancelled();
    }
    return QWidget::event(event);
}

} // namespace corvane
