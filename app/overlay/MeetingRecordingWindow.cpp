/*
 * A frameless window that holds the recording widget, remembers its place and tells the widget
 * through a render gate whether it can be seen. Moves of the window, whether by code, by the
 * window manager or by a drag, meet in moveEvent, which saves the place once they settle; the
 * saved place is scaled back when the first content arrives or the screens change. Expose,
 * visibility and hide events of the window drive the gate. Opacity goes through setAlpha and
 * animateAlpha, which share m_alpha, so a fade picks up where the last one stopped.
 */
#include "app/overlay/MeetingRecordingWindow.h"

#include "app/diagnostics/AppLogs.h"
#include "app/look/OverlayScreen.h"
#include "app/overlay/OverlayMenuActions.h"
#include "app/overlay/StoredOverlayPlace.h"
#include "app/overlay/VerticalRecordingWidget.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/x11/X11OverlayWindow.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>

#include <cmath>

namespace corvane {

MeetingRecordingWindow::MeetingRecordingWindow()
    : MeetingRecordingWindow(Dependencies {})
{
}

MeetingRecordingWindow::MeetingRecordingWindow(Dependencies dependencies)
    : QWidget(nullptr,
        Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
            | Qt::NoDropShadowWindowHint)
    , m_deps(std::move(dependencies))
    , m_defaults(m_deps.defaults ? *m_deps.defaults : UserDefaults::standard())
    , m_clock(m_deps.clock ? *m_deps.clock : Clock::system())
{
    // Filled in once here so that the placement code can call it without a check; calling an empty
    // std::function throws.
    if (!m_deps.availableArea)
        m_deps.availableArea = &OverlayScreen::primaryAvailableArea;
    m_translucent = m_deps.translucent.value_or(OverlayScreen::onX11() && X11Overlay::compositorActive());
    setObjectName(QStringLiteral("meetingRecordingWindow"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setFocusPolicy(Qt::NoFocus);
    if (m_translucent) {
        // Qt needs this attribute before the native window exists, so translucency is settled in
        // the constructor and stays as it is.
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_NoSystemBackground);
    } else {
        // Without a compositor the corners outside the capsule are cut away;
        // what shows through the mask is the capsule's own black.
        setAutoFillBackground(true);
        QPalette dark = palette();
        dark.setColor(QPalette::Window, Qt::black);
        setPalette(dark);
    }
    setFixedSize(contentSize);

    // m_alpha follows every step of the fade, so a fade that is cut short leaves the value the
    // next one starts from.
    connect(&m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_alpha = value.toDouble();
        setWindowOpacity(m_alpha);
    });

    auto watchScreen = [this](QScreen* screen) {
        connect(screen, &QScreen::availableGeometryChanged, this, &MeetingRecordingWindow::screenParametersChanged);
        connect(screen, &QScreen::geometryChanged, this, &MeetingRecordingWindow::screenParametersChanged);
    };
    for (QScreen* screen : QGuiApplication::screens())
        watchScreen(screen);
    // The lambda keeps its own copy of watchScreen, so a screen plugged in later is watched like
    // those present at the start.
    connect(qApp, &QGuiApplication::screenAdded, this, [this, watchScreen](QScreen* screen) {
        watchScreen(screen);
        screenParametersChanged();
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, &MeetingRecordingWindow::screenParametersChanged);
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, &MeetingRecordingWindow::screenParametersChanged);
}

MeetingRecordingWindow::~MeetingRecordingWindow()
{
    m_fade.stop();
    // A save still waiting is dropped, as its callback uses this object.
    if (m_pendingSave)
        m_clock.cancel(*m_pendingSave);
    // QWidget's destructor destroys the native window, whose last visibility
    // change and events must not reach this object once it is only a QWidget.
    if (QWindow* handle = windowHandle()) {
        handle->removeEventFilter(this);
        disconnect(handle, nullptr, this, nullptr);
    }
}

// --- Placement ---

QPoint MeetingRecordingWindow::defaultPosition(const QRect& area, QSize size)
{
    // On a 1920 x 1040 area at the origin, a 40 x 150 window goes to left 1920 - 40 - 16 = 1864
    // and top (1040 - 150) / 2 = 445.
    const double left = area.x() + double(area.width()) - size.width() - rightInset;
    const double top = area.y() + (double(area.height()) - size.height()) / 2;
    return QPoint(int(std::lround(left)), int(std::lround(top)));
}

// Scales the offsets by the ratio of the new area to the saved one. With x 1864, y 445, sw 1920
// and sh 1040 stored, an area of 2560 x 1400 at the origin gives a left of 2485 and 599 up from
// the bottom, hence a top of 1400 - 150 - 599 = 651.
QPoint MeetingRecordingWindow::restoredPosition(const QRect& area, QSize size, const std::optional<QVariantMap>& stored)
{
    if (!stored)
        return defaultPosition(area, size);
    const auto x = StoredOverlayPlace::number(*stored, "x");
    const auto y = StoredOverlayPlace::number(*stored, "y");
    const auto sw = StoredOverlayPlace::number(*stored, "sw");
    const auto sh = StoredOverlayPlace::number(*stored, "sh");
    // A missing number discards the whole entry, and sizes of zero or less are refused because
    // they are divisors below.
    if (!x || !y || !sw || !sh || *sw <= 0 || *sh <= 0)
        return defaultPosition(area, size);
    const double width = area.width();
    const double height = area.height();
    // The stored place keeps its share of the area on an area of another size.
    const double left = area.x() + StoredOverlayPlace::clampOffset(*x / *sw * width, width, size.width());
    const double up = StoredOverlayPlace::clampOffset(*y / *sh * height, height, size.height());
    // The stored height counts upwards from the area's bottom to the window's bottom edge, while
    // Qt's y runs downwards to its top edge.
    const double top = area.y() + height - size.height() - up;
    return QPoint(int(std::lround(left)), int(std::lround(top)));
}

// The inverse of restoredPosition: a 40 x 150 window at (1864, 445) on a 1920 x 1040 area at the
// origin stores x 1864 and y 1040 - (445 + 150) = 445. Both must keep the same keys and the same
// upward y.
std::optional<QVariantMap> MeetingRecordingWindow::savedPosition(const QRect& area, QPoint topLeft, QSize size)
{
    if (area.width() <= 0 || area.height() <= 0)
        return std::nullopt;
    const double bottom = area.y() + double(area.height());
    return QVariantMap {
        { QStringLiteral("x"), double(topLeft.x() - area.x()) },
        { QStringLiteral("y"), bottom - (double(topLeft.y()) + size.height()) },
        { QStringLiteral("sw"), double(area.width()) },
        { QStringLiteral("sh"), double(area.height()) },
    };
}

// For the 40 x 150 window the square covers x from 10 up to but not including 30, and y from 65 up
// to but not including 85.
bool MeetingRecordingWindow::isInDragExclusion(QPointF pos, QSize size)
{
    const double left = size.width() / 2.0 - dragExclusionSide / 2.0;
    const double top = size.height() / 2.0 - dragExclusionSide / 2.0;
    return pos.x() >= left && pos.x() < left + dragExclusionSide && pos.y() >= top && pos.y() < top + dragExclusionSide;
}

void MeetingRecordingWindow::restorePosition()
{
    const std::optional<QRect> area = m_deps.availableArea();
    if (!area)
        return;
    // A move that changes the position also reaches moveEvent, so the place is saved again,
    // against the current area, after the delay.
    move(restoredPosition(*area, size(), m_defaults.dictionary(QString::fromLatin1(positionKey))));
}

void MeetingRecordingWindow::savePosition()
{
    const std::optional<QRect> area = m_deps.availableArea();
    if (!area)
        return;
    if (auto stored = savedPosition(*area, pos(), size()))
        m_defaults.setDictionary(QString::fromLatin1(positionKey), *stored);
}

void MeetingRecordingWindow::screenParametersChanged()
{
    // Without content the window has not been placed yet; the first setContent does that for the
    // area of that moment.
    if (!m_content)
        return;
    const std::optional<QRect> area = m_deps.availableArea();
    if (!area)
        return;
    // With a stored place the window follows the new area in proportion, even if it is still in
    // view.
    if (m_defaults.contains(QString::fromLatin1(positionKey))) {
        restorePosition();
        return;
    }
    // A window the user can still see stays where it is.
    if (!geometry().intersects(*area))
        move(defaultPosition(*area, size()));
}

void MeetingRecordingWindow::windowDidMove()
{
    // Each move restarts the wait, so moves at 0, 100 and 200 ms lead to one save at 700 ms
    // instead of a write for each step of a drag.
    if (m_pendingSave)
        m_clock.cancel(*m_pendingSave);
    m_pendingSave = m_clock.schedule(saveDelayMs, this, [this] {
        // Cleared first, so that a later move does not cancel a timer that has already fired.
        m_pendingSave.reset();
        savePosition();
        // The window manager kept the release of a drag it moved.
        if (m_dragging)
            endDrag();
    });
}

void MeetingRecordingWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    windowDidMove();
}

// --- Content ---

void MeetingRecordingWindow::setContent(std::unique_ptr<VerticalRecordingWidget> widget)
{
    // Has to be read before m_content is replaced. Later widgets leave the window where the user
    // put it.
    const bool first = m_content.isNull();
    if (m_content) {
        // deleteLater keeps the old widget alive until the event loop runs, so it is hidden at
        // once. The delay also lets it finish a callback of its own that may have led here.
        m_content->hide();
        m_content->deleteLater();
    }
    // Ownership leaves the unique_ptr here and passes to the window with setParent; m_content
    // merely observes.
    m_content = widget.release();
    if (!m_content)
        return;
    m_content->setParent(this);
    m_content->setGeometry(rect());
    // setParent hides a widget, so it has to be shown again explicitly.
    m_content->show();
    connect(m_content, &VerticalRecordingWidget::shapeChanged, this, &MeetingRecordingWindow::updateMask);
    // The connection reports changes from now on; the shape the widget starts with needs this
    // direct call.
    updateMask();
    if (first)
        restorePosition();
}

void MeetingRecordingWindow::updateMask()
{
    if (m_translucent || !m_content)
        return;
    // A window mask is either on or off at each pixel, so the outline is rounded to whole points.
    setMask(QRegion(m_content->capsuleShape().toFillPolygon().toPolygon()));
}

// --- Showing ---

void MeetingRecordingWindow::orderFront()
{
    show();
    raise();
    if (OverlayScreen::onX11()) {
        X11Overlay::makeSticky(winId());
        // The window manager takes the request only for a window it manages.
        m_stickOnExpose = true;
    }
}

void MeetingRecordingWindow::orderOut() { hide(); }

void MeetingRecordingWindow::setAlpha(double alpha)
{
    // A fade left running would overwrite the new value at its next step.
    m_fade.stop();
    m_alpha = alpha;
    setWindowOpacity(alpha);
}

// Starts from the present alpha, not from a fixed end: letting go of a drag runs from 0.5 to 1,
// and a fade-out begun halfway through a fade-in continues from there.
void MeetingRecordingWindow::animateAlpha(double alpha, int durationMs, QEasingCurve curve)
{
    m_fade.stop();
    m_fade.setStartValue(m_alpha);
    m_fade.setEndValue(alpha);
    m_fade.setDuration(std::max(1, durationMs));
    m_fade.setEasingCurve(curve);
    m_fade.start();
}

// Lets a caller see where the opacity is heading without waiting for the fade.
double MeetingRecordingWindow::targetAlpha() const
{
    return m_fade.state() == QAbstractAnimation::Running ? m_fade.endValue().toDouble() : m_alpha;
}

bool MeetingRecordingWindow::isPresented() const
{
    const QWindow* handle = windowHandle();
    return isVisible() && handle && handle->isExposed();
}

// Called from every showEvent, since the native window may not exist before the first one. The
// flag keeps a later show from connecting the visibility handler a second time.
void MeetingRecordingWindow::watchWindowHandle()
{
    QWindow* handle = windowHandle();
    if (m_watchingHandle || !handle)
        return;
    m_watchingHandle = true;
    handle->installEventFilter(this);
    connect(handle, &QWindow::visibilityChanged, this, [this](QWindow::Visibility visibility) {
        // Showing is followed by an expose, which opens the gate.
        if (visibility == QWindow::Hidden || visibility == QWindow::Minimized)
            occlusionStateChanged();
    });
}

void MeetingRecordingWindow::occlusionStateChanged()
{
    const bool visible = isPresented();
    // Several events can report the same state; the gate and the log are touched when it really
    // changes.
    if (m_gate.isRenderable() == visible)
        return;
    m_gate.setRenderable(visible);
    qCDebug(AppLogs::audio(), "Recording overlay waveform %s", visible ? "resumed (visible)" : "paused (occluded)");
}

// Qt sends Expose both when the window becomes exposed and when it stops being so, hence the
// isExposed test before the sticky request. The event is passed on, as Qt still needs it to paint.
bool MeetingRecordingWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == windowHandle() && event->type() == QEvent::Expose) {
        if (m_stickOnExpose && windowHandle()->isExposed()) {
            m_stickOnExpose = false;
            X11Overlay::makeSticky(winId());
        }
        occlusionStateChanged();
    }
    return QWidget::eventFilter(watched, event);
}

void MeetingRecordingWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    watchWindowHandle();
}

void MeetingRecordingWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Closes the gate directly, as a hidden window needs no exposure test; nothing is logged if
    // the visibility handler has closed it already.
    if (m_gate.isRenderable()) {
        m_gate.setRenderable(false);
        qCDebug(AppLogs::audio(), "Recording overlay waveform %s", "paused (occluded)");
    }
}

// --- Dragging and the menu ---

void MeetingRecordingWindow::mousePressEvent(QMouseEvent* event)
{
    // Presses in the central square and those of other buttons keep the default handling and start
    // no drag.
    if (event->button() != Qt::LeftButton || isInDragExclusion(event->position(), size()))
        return QWidget::mousePressEvent(event);
    setAlpha(dragAlpha);
    m_dragging = true;
    m_pressGlobal = event->globalPosition().toPoint();
    QWindow* handle = windowHandle();
    // The window manager moves the window where it can.
    m_systemMove = handle && handle->startSystemMove();
    event->accept();
}

void MeetingRecordingWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging)
        return QWidget::mouseMoveEvent(event);
    // A move without the left button, while a drag is still marked as running, means the release
    // was not delivered here, so the drag is finished now.
    if (!(event->buttons() & Qt::LeftButton)) {
        // The release went to the window manager.
        endDrag();
        savePosition();
        return;
    }
    // The window manager is already moving the window; moving it here too would apply the motion
    // twice.
    if (m_systemMove)
        return;
    const QPoint global = event->globalPosition().toPoint();
    // Moves by the step since the last event. With the window at (100, 200), a pointer going from
    // (110, 210) to (115, 207) takes it to (105, 197), and the reference point then advances.
    move(pos() + (global - m_pressGlobal));
    m_pressGlobal = global;
}

void MeetingRecordingWindow::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !m_dragging)
        return;
    endDrag();
    // Saves at once instead of waiting for the moves to settle.
    savePosition();
}

void MeetingRecordingWindow::endDrag()
{
    m_dragging = false;
    m_systemMove = false;
    animateAlpha(1, dragAlphaReturnMs);
}

QMenu* MeetingRecordingWindow::makeMenu()
{
    OverlayMenuActions& actions = m_deps.menuActions ? *m_deps.menuActions : OverlayMenuActions::shared();
    return actions.makeRecordingWidgetMenu(this);
}

void MeetingRecordingWindow::contextMenuEvent(QContextMenuEvent* event)
{
    if (!m_content)
        return;
    // A fresh menu each time, so the check mark shows the setting as it is now.
    QMenu* menu = makeMenu();
    // popup returns while the menu is still open, so the menu has to delete itself on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

} // namespace corvane
