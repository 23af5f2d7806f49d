/*
 * Shows a push button in one of several looks, handing measuring and painting to a style picked by
 * the current look. The setters store a value, then ask for a new layout and a repaint, which read
 * it back. Size, paint and hit area each branch on the look, so consider all three when adding
 * one.
 */
#include "app/ui/screen-recording/ScreenRecordingIslandButton.h"

#include "app/look/Theme.h"
#include "app/ui/screen-recording/ScreenRecordingIslandButtonStyle.h"
#include "app/ui/screen-recording/ScreenRecordingPrimaryAction.h"
#include "app/ui/screen-recording/ScreenRecordingStopButtonStyle.h"
#include "app/ui/shell/FocusRing.h"

#include <QPainter>
#include <QPainterPath>

namespace corvane {

ScreenRecordingIslandButton::ScreenRecordingIslandButton(Look look, const QString& label, QWidget* parent)
    : QPushButton(label, parent)
    , m_look(look)
{
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(label);
    FocusRing::track(this);
    // The call to action inverts with the appearance at once.
    connect(&Theme::shared(), &Theme::changed, this, [this] { update(); });
}

void ScreenRecordingIslandButton::setLook(Look look)
{
    if (m_look == look)
        return;
    m_look = look;
    // Looks differ in size as well as in paint, so the layout has to ask for the size hint again.
    updateGeometry();
    update();
}

void ScreenRecordingIslandButton::setSymbol(const QString& symbol)
{
    if (m_symbol == symbol)
        return;
    m_symbol = symbol;
    updateGeometry();
    update();
}

QSize ScreenRecordingIslandButton::sizeHint() const
{
    switch (m_look) {
    case Look::stop:
        return ScreenRecordingStopButtonStyle::sizeFor(text(), m_symbol);
    case Look::primaryAction:
        return ScreenRecordingPrimaryAction::sizeFor(text(), m_symbol);
    // Both island looks share one size, as emphasis changes only the colours.
    case Look::island:
    case Look::islandPrimary:
        break;
    }
    return ScreenRecordingIslandButtonStyle::sizeFor(text(), m_symbol);
}

void ScreenRecordingIslandButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF bounds = QRectF(rect());
    const bool pressed = isDown();
    switch (m_look) {
    case Look::island:
    case Look::islandPrimary:
        ScreenRecordingIslandButtonStyle { m_look == Look::islandPrimary }.paint(
            painter, bounds, text(), pressed, isEnabled(), m_symbol);
        break;
    case Look::stop:
        ScreenRecordingStopButtonStyle {}.paint(painter, bounds, text(), pressed, isEnabled(), m_symbol);
        break;
    case Look::primaryAction:
        ScreenRecordingPrimaryAction::current().paint(painter, bounds, text(), pressed, isEnabled(), m_symbol);
        // This look has its own ring with 8-pixel corners; returning here keeps the capsule ring
        // from being drawn as well.
        FocusRing::paint(painter, this, bounds, 8);
        return;
    }
    FocusRing::paintCapsule(painter, this);
}

bool ScreenRecordingIslandButton::hitButton(const QPoint& pos) const
{
    if (m_look == Look::primaryAction)
        return rect().contains(pos);
    // The capsule, not its square corners.
    QPainterPath capsule;
    // Half the height gives fully round ends. In a 100 by 30 button, (1, 1) lies about 19.8 from
    // the end's centre at (15, 15), beyond the radius of 15, so a click there misses.
    const double radius = height() / 2.0;
    capsule.addRoundedRect(QRectF(rect()), radius, radius);
    return capsule.contains(QPointF(pos));
}

} // namespace corvane
