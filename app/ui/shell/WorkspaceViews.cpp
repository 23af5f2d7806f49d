/*
 * Paints the shell's small decorative surfaces: icon badges, rounded cards, the sidebar backdrop
 * and toolbar backgrounds. Surface and backdrop read the colour scheme at paint time, so a theme
 * change only has to ask for a repaint. A toolbar instead holds its colour in its palette, which
 * has to be written again on each change.
 */
#include "app/ui/shell/WorkspaceViews.h"

#include "app/look/IconRegistry.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace corvane {

namespace {

void repaintOnThemeChange(QWidget* widget)
{
    // The widget is the receiver, so Qt drops the connection when it is destroyed.
    QObject::connect(&Theme::shared(), &Theme::changed, widget, qOverload<>(&QWidget::update));
}

} // namespace

WorkspaceIconBadge::WorkspaceIconBadge(
    QString systemName, std::optional<WorkspaceIconTone> tone, qreal size, QWidget* parent)
    : QWidget(parent)
    , m_systemName(std::move(systemName))
    , m_tone(tone)
    , m_size(size)
{
    // The hint rounds up, so a badge of 22.5 gets a 23 by 23 widget and is not clipped.
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize WorkspaceIconBadge::sizeHint() const { return QSize(qCeil(m_size), qCeil(m_size)); }

void WorkspaceIconBadge::paint(
    QPainter& painter, QPointF topLeft, qreal size, const QString& systemName, std::optional<WorkspaceIconTone> tone)
{
    const QRectF rect(topLeft, QSizeF(size, size));
    const qreal radius = cornerRadius(size);
    // Callers lend their own painter, so pen, brush and hints are put back by the restore at the
    // end. A size of 24 gives a corner radius of 6 and a symbol 13.44 wide.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QPainterPath shape;
    shape.addRoundedRect(rect, radius, radius);
    painter.fillPath(shape, badgeFill(tone));
    QLinearGradient sheen(rect.topLeft(), rect.bottomLeft());
    sheen.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.18f));
    sheen.setColorAt(0.5, Qt::transparent);
    sheen.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0.08f));
    painter.fillPath(shape, sheen);

    const qreal symbol = symbolSize(size);
    IconRegistry::paint(painter, QRectF(rect.center().x() - symbol / 2, rect.center().y() - symbol / 2, symbol, symbol),
        systemName, Qt::white);

    // A hairline inside the edge.
    const qreal line = 0.5;
    // A stroke is centred on its path. Moving the path in by half the line, 0.25, keeps all of it
    // inside the badge, and the radius shrinks by the same amount to stay parallel to the edge.
    const QRectF inner = rect.adjusted(line / 2, line / 2, -line / 2, -line / 2);
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.24f), line));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(inner, radius - line / 2, radius - line / 2);
    painter.restore();
}

void WorkspaceIconBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, QPointF(0, 0), m_size, m_systemName, m_tone);
}

WorkspaceSurface::WorkspaceSurface(qreal cornerRadius, QWidget* parent)
    : QFrame(parent)
    , m_cornerRadius(cornerRadius)
{
    repaintOnThemeChange(this);
}

void WorkspaceSurface::paintEvent(QPaintEvent*)
{
    const WorkspaceSurfaceLook look = WorkspaceSurfaceLook::forScheme(Theme::shared().colorScheme());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF rect = QRectF(this->rect());
    QPainterPath shape;
    shape.addRoundedRect(rect, m_cornerRadius, m_cornerRadius);
    painter.fillPath(shape, look.fill);
    const QRectF inner = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(look.border, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(inner, m_cornerRadius - 0.5, m_cornerRadius - 0.5);
}

WorkspaceSidebarBackdrop::WorkspaceSidebarBackdrop(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    repaintOnThemeChange(this);
}

void WorkspaceSidebarBackdrop::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), fill(Theme::shared().colorScheme()));
}

void applyWorkspaceToolbarMaterial(QWidget* toolbar)
{
    // Works on a copy of the present palette, so the toolbar's other colour roles survive.
    auto apply = [toolbar] {
        QPalette palette = toolbar->palette();
        palette.setColor(QPalette::Window, workspaceChromeTint(Theme::shared().colorScheme()));
        toolbar->setPalette(palette);
        toolbar->setAutoFillBackground(true);
    };
    apply();
    // With the toolbar as context, the captured pointer is not used once the toolbar is gone.
    QObject::connect(&Theme::shared(), &Theme::changed, toolbar, apply);
}

} // namespace corvane
