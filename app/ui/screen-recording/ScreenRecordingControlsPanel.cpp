/*
 * Keeps one frameless top-level window matched to the controls island inside it. A show pulls a
 * fresh view and anchor from the source callbacks, passes them through update, and maps the window
 * only after that; a refresh goes the same way but leaves out the anchor's rectangle, and does
 * nothing while the window is hidden. update applies the view before anything else, because the
 * size is measured from the new content. The window is held by a QPointer, so updating, showing
 * and hiding do nothing once it is gone.
 */
#include "app/ui/screen-recording/ScreenRecordingControlsPanel.h"

#include "app/look/OverlayScreen.h"
#include "app/screen-recording/ScreenAreaRecordingCoordinator.h"
#include "app/ui/screen-recording/ScreenRecordingControlsPlacement.h"
#include "app/ui/screen-recording/ScreenRecordingControlsWidget.h"
#include "core/util/LocalizedText.h"
#include "platform/x11/X11OverlayWindow.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace corvane {

namespace {

// The window itself: moved by a drag anywhere its content does not take
// the mouse.
class ScreenRecordingControlsWindow final : public QWidget {
public:
    explicit ScreenRecordingControlsWindow(bool translucent)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
        , m_translucent(translucent)
    {
        setObjectName(ScreenRecordingControlsPanel::windowIdentifier);
        setWindowTitle(localizedKey("screen_recording.title", "Screen Recording"));
        // Closing must only hide the window, because the panel shows the same one again later.
        setAttribute(Qt::WA_DeleteOnClose, false);
        // Both attributes have to be in place before the native window exists: on X11 the alpha
        // channel is settled when the window is created.
        if (translucent) {
            setAttribute(Qt::WA_TranslucentBackground);
            setAttribute(Qt::WA_NoSystemBackground);
        }
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // The layout must not impose its own minimum on the window; update works out the size and
        // fixes it.
        layout->setSizeConstraint(QLayout::SetNoConstraint);
    }

    // Without a compositor the corners would be drawn black: the window is
    // cut to the island's shape instead.
    void updateShape(const QPainterPath& shape)
    {
        if (m_translucent)
            return;
        // The curves are flattened to one polygon and rounded to whole pixels. A mask is all or
        // nothing per pixel, and clicks outside it do not reach the window.
        setMask(QRegion(shape.toFillPolygon().toPolygon()));
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return QWidget::mousePressEvent(event);
        event->accept();
        // The window system gets the drag first, since on Wayland a client cannot position its own
        // window. When it accepts, the offset stays unset and mouseMoveEvent leaves the window
        // alone.
        if (windowHandle() && windowHandle()->startSystemMove())
            return;
        // The manual drag keeps the grab point under the pointer: a press at (500, 300) on a
        // window at (480, 290) stores (20, 10), so a pointer at (600, 400) moves the window to
        // (580, 390).
        m_dragOffset = event->globalPosition().toPoint() - pos();
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (m_dragOffset && (event->buttons() & Qt::LeftButton)) {
            move(event->globalPosition().toPoint() - *m_dragOffset);
            event->accept();
            return;
        }
        QWidget::mouseMoveEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        m_dragOffset.reset();
        QWidget::mouseReleaseEvent(event);
    }

private:
    bool m_translucent;
    std::optional<QPoint> m_dragOffset;
};

// Picks the screen to place on: the configured one if it still resolves, then the one a visible
// window is on, then the primary, then the first listed. Null means there is no screen at all.
QScreen* qtScreen(const std::optional<ScreenRecordingDisplayConfiguration>& configuration, const QWidget* window)
{
    if (configuration)
        if (QScreen* screen = configuration->qtScreen())
            return screen;
    if (window && window->isVisible())
        if (QScreen* screen = window->screen())
            return screen;
    if (QScreen* primary = QGuiApplication::primaryScreen())
        return primary;
    const QList<QScreen*> screens = QGuiApplication::screens();
    return screens.isEmpty() ? nullptr : screens.first();
}

} // namespace

// Builds the window hidden and unplaced; the first show gives it its position. The content is a
// child of the window and is destroyed with it.
ScreenRecordingControlsPanel::ScreenRecordingControlsPanel(const ScreenRecordingControlsView& view, Source source)
    : m_source(std::move(source))
{
    // Translucency is decided once, here. Off X11 it is taken as given; on X11 it depends on a
    // compositor running at this moment.
    auto* window
        = new ScreenRecordingControlsWindow(OverlayScreen::onX11() ? X11Overlay::compositorActive() : true);
    m_content = new ScreenRecordingControlsWidget(view, window);
    window->layout()->addWidget(m_content);
    m_window = window;
}

// The window has no Qt parent, so the panel must delete it, unless it was destroyed earlier and
// the pointer is already null.
ScreenRecordingControlsPanel::~ScreenRecordingControlsPanel()
{
    if (QWidget* window = m_window.data())
        delete window;
}

ScreenRecordingControlsHost::Factory ScreenRecordingControlsPanel::factory()
{
    return [](ScreenAreaRecordingCoordinator& coordinator) -> std::unique_ptr<ScreenRecordingControlsHost> {
        // The callbacks are kept in the panel and may run after the coordinator is destroyed; they
        // then yield a default view and no anchor.
        QPointer<ScreenAreaRecordingCoordinator> weak(&coordinator);
        Source source;
        source.view = [weak] { return weak ? weak->makeControlsView() : ScreenRecordingControlsView(); };
        source.anchor = [weak] { return weak ? weak->controlsAnchor() : std::nullopt; };
        return std::make_unique<ScreenRecordingControlsPanel>(coordinator.makeControlsView(), std::move(source));
    };
}

QWidget* ScreenRecordingControlsPanel::window() const { return m_window.data(); }

ScreenRecordingControlsWidget* ScreenRecordingControlsPanel::content() const { return m_content; }

void ScreenRecordingControlsPanel::update(const ScreenRecordingControlsView& view,
    const std::optional<QRectF>& anchor, const std::optional<ScreenRecordingDisplayConfiguration>& screen)
{
    // The cast holds because the constructor is the only place that sets m_window.
    auto* window = static_cast<ScreenRecordingControlsWindow*>(m_window.data());
    if (!window)
        return;
    m_content->apply(view);
    const QSizeF size = ScreenRecordingControlsPlacement::size(
        QSizeF(m_content->fittingSize()), view.state.phase == ScreenAreaRecordingCoordinator::Phase::recording);
    QScreen* target = qtScreen(screen, window);
    // Without a screen the new content stays applied, but size, position and shape are left as
    // they were.
    if (!target)
        return;
    const QRectF frame = ScreenRecordingControlsPlacement::frame(
        size, anchor, QPointF(window->pos()), QRectF(target->availableGeometry()));
    // Corner and size are rounded separately, so the pixel size does not vary with where the frame
    // lands.
    const QRect placed(frame.topLeft().toPoint(), size.toSize());
    if (window->size() != placed.size())
        window->setFixedSize(placed.size());
    if (window->pos() != placed.topLeft())
        window->move(placed.topLeft());
    // The content is resized directly instead of waiting for the layout, so that its shape is read
    // at the final size.
    if (m_content->size() != placed.size())
        m_content->resize(placed.size());
    window->updateShape(m_content->shape());
}

void ScreenRecordingControlsPanel::show(bool makeKey)
{
    QWidget* window = m_window.data();
    if (!window)
        return;
    // Geometry is settled before the window is mapped, so it appears in place. Without a view
    // callback it is shown as it stands.
    std::optional<ScreenRecordingSelection> anchor = m_source.anchor ? m_source.anchor() : std::nullopt;
    if (m_source.view)
        update(m_source.view(), anchor ? std::optional(anchor->rect) : std::nullopt,
            anchor ? std::optional(anchor->screen) : std::nullopt);
    // Has to be read before show(), which clears it. Stickiness is requested again after each
    // hide, because window managers drop such state when a window is withdrawn.
    const bool wasHidden = window->isHidden();
    // Shown without the keyboard the window manager is told not to focus
    // it; the user's click still does.
    window->setAttribute(Qt::WA_ShowWithoutActivating, !makeKey);
    window->show();
    window->raise();
    if (wasHidden && OverlayScreen::onX11())
        X11Overlay::makeSticky(window->winId());
    if (makeKey) {
        window->activateWindow();
        // A child that already has the focus keeps it; otherwise the window takes it so that key
        // presses have a receiver.
        if (!window->focusWidget())
            window->setFocus(Qt::ActiveWindowFocusReason);
    }
}

void ScreenRecordingControlsPanel::refresh()
{
    if (!isVisible() || !m_source.view)
        return;
    // The anchor is used for its screen alone: the window's current position is clamped to that
    // screen's free area.
    const std::optional<ScreenRecordingSelection> anchor = m_source.anchor ? m_source.anchor() : std::nullopt;
    // No anchor: the window stays where it is, where the user may have dragged it.
    update(m_source.view(), std::nullopt, anchor ? std::optional(anchor->screen) : std::nullopt);
}

bool ScreenRecordingControlsPanel::isVisible() const { return m_window && m_window->isVisible(); }

void ScreenRecordingControlsPanel::orderOut()
{
    if (m_window)
        m_window->hide();
}

// The window object survives this, so a later show can bring it back.
void ScreenRecordingControlsPanel::close()
{
    if (m_window) {
        m_window->hide();
        m_window->close();
    }
}

} // namespace corvane
