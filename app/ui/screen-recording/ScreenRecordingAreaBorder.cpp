/*
 * Keeps one borderless window around a recorded area and draws a black and white dashed line in
 * it, wholly outside that area. Each call of show() cuts the area to the screen, places the window
 * a margin outside it and hands the window the area in its own coordinates, from which both the
 * mask and the painting are worked out. The window is created by the first usable show() and
 * destroyed by hide(), which also runs for an unusable area and on destruction.
 */
#include "app/ui/screen-recording/ScreenRecordingAreaBorder.h"

#include "app/look/OverlayScreen.h"
#include "platform/x11/X11OverlayWindow.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <cmath>

namespace corvane {

namespace {

// The window that carries the line; its area rectangle is in its own coordinates.
class ScreenRecordingAreaBorderPanel final : public QWidget {
public:
    explicit ScreenRecordingAreaBorderPanel(bool translucent)
        : QWidget(nullptr,
            Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput
                | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint)
        , m_translucent(translucent)
    {
        setObjectName(QStringLiteral("corvane.screen-recording.border"));
        setWindowTitle(QStringLiteral("corvane.screen-recording.border"));
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_X11DoNotAcceptFocus);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        // Set before the native window exists, since X11 fixes a window's visual, and so its alpha
        // channel, at creation.
        if (translucent) {
            setAttribute(Qt::WA_TranslucentBackground);
            setAttribute(Qt::WA_NoSystemBackground);
        }
    }

    QRectF selectionRect;

    // The line's path: the area grown by half the outer line, so its inner
    // edge meets the area's edge.
    QRectF lineRect() const
    {
        const double half = ScreenRecordingAreaBorder::outerLineWidth / 2;
        return selectionRect.adjusted(-half, -half, half, half);
    }

    void updateMask()
    {
        if (m_translucent || selectionRect.isEmpty()) {
            clearMask();
            return;
        }
        const double w = ScreenRecordingAreaBorder::outerLineWidth;
        const QRectF line = lineRect();
        // For an area of 200 by 100 at (4, 4), the line's path starts at (2.5, 2.5) and its outer
        // edge at (1, 1), giving a box of 206 by 106. The area is cut out of that.
        const QRect outer = line.adjusted(-w / 2, -w / 2, w / 2, w / 2).toAlignedRect();
        const QRect inner = selectionRect.toAlignedRect();
        setMask(QRegion(outer).subtracted(QRegion(inner)));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        // Source mode replaces the old pixels; blending a transparent colour over them would leave
        // them as they were.
        painter.fillRect(rect(), m_translucent ? QColor(Qt::transparent) : QColor(Qt::black));
        if (selectionRect.isEmpty())
            return;
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRect(lineRect());
        for (const auto& [colour, width] : { std::pair { QColor(Qt::black), ScreenRecordingAreaBorder::outerLineWidth },
                 std::pair { QColor(Qt::white), ScreenRecordingAreaBorder::innerLineWidth } }) {
            // Flat caps keep a dash from growing past its length. The black pen is 3 wide, so 7
            // points are 2.33 widths; for the white one at 1.5 they are 4.67, and the dashes of
            // both coincide.
            QPen pen(colour, width, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
            // Qt's dashes are in line widths; the pattern is 7 on, 5 off in points.
            pen.setDashPattern({ 7 / width, 5 / width });
            painter.setPen(pen);
            painter.drawPath(path);
        }
    }

private:
    bool m_translucent;
};

// The cast holds because show() is the one place that fills m_panel, always with this class.
ScreenRecordingAreaBorderPanel* borderPanel(QWidget* widget) { return static_cast<ScreenRecordingAreaBorderPanel*>(widget); }

} // namespace

ScreenRecordingAreaBorder::ScreenRecordingAreaBorder() = default;

ScreenRecordingAreaBorder::~ScreenRecordingAreaBorder() { hide(); }

QWidget* ScreenRecordingAreaBorder::panel() const { return m_panel.data(); }

QRectF ScreenRecordingAreaBorder::selectionRect() const
{
    return m_panel ? borderPanel(m_panel)->selectionRect : QRectF();
}

void ScreenRecordingAreaBorder::show(const ScreenRecordingDisplayConfiguration& screen, const QRectF& rect)
{
    if (!std::isfinite(rect.x()) || !std::isfinite(rect.y()) || !std::isfinite(rect.width())
        || !std::isfinite(rect.height())) {
        hide();
        return;
    }
    // A rectangle with negative sides is turned round first. What lies beyond the screen is cut
    // off: on a frame 1920 wide, 200 points starting at 1800 become 120.
    const QRectF area = rect.normalized().intersected(screen.frame);
    if (area.isEmpty()) {
        hide();
        return;
    }
    const QRect frame = area.adjusted(-margin, -margin, margin, margin).toAlignedRect();
    if (!m_panel) {
        // Decided once per window: a later setTranslucent() counts only after hide() and a new
        // show().
        const bool translucent = m_translucent.value_or(OverlayScreen::onX11() && X11Overlay::compositorActive());
        m_panel = new ScreenRecordingAreaBorderPanel(translucent);
        m_panel->setGeometry(frame);
    } else if (m_panel->geometry() != frame) {
        m_panel->setGeometry(frame);
    }
    auto* panel = borderPanel(m_panel);
    const QRectF inPanel = area.translated(-QPointF(frame.topLeft()));
    // Moving the area by whole points moves the window alone, as the area stays at the same place
    // inside it, so neither mask nor repaint is needed. A new window starts with an empty
    // rectangle and so gets its mask before it is shown.
    if (inPanel != panel->selectionRect) {
        panel->selectionRect = inPanel;
        panel->updateMask();
        panel->update();
        ++m_repaintRequests;
    }
    // A window already on screen is not raised again by further calls.
    if (!panel->isVisible()) {
        panel->show();
        panel->raise();
        if (OverlayScreen::onX11()) {
            X11Overlay::makeSticky(panel->winId());
            // The ring's mask is the window's shape; clicks on it still pass.
            X11Overlay::passPointerThrough(panel->winId());
        }
    }
}

void ScreenRecordingAreaBorder::hide()
{
    if (QWidget* panel = m_panel.data()) {
        // Cleared first, so panel() gives null while the window is being hidden and deleted.
        m_panel.clear();
        panel->hide();
        panel->close();
        delete panel;
    }
}

} // namespace corvane
