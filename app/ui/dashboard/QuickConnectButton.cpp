/*
 * Paints a calendar source button by hand, in one of two looks, and reports a size that fits what
 * it paints. contentSize measures the icon, the name and the optional check; sizeHint adds padding
 * to it, and paintEvent uses it to centre the same pieces. A change of the connected state
 * therefore has to update the accessible name, the geometry and the picture together.
 */
#include "app/ui/dashboard/QuickConnectButton.h"

#include "app/look/IconRegistry.h"
#include "app/look/WorkspaceStyle.h"
#include "app/ui/shell/FocusRing.h"
#include "core/util/Localized.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace corvane {

namespace {

constexpr qreal kQuickSpacing = 8;
constexpr qreal kQuickIcon = 14;
constexpr qreal kQuickCheck = 12;

} // namespace

QuickConnectButton::QuickConnectButton(
    QString icon, QString name, QColor color, Appearance appearance, QWidget* parent)
    : QAbstractButton(parent)
    , m_icon(std::move(icon))
    , m_name(std::move(name))
    , m_spokenName(m_name)
    , m_color(std::move(color))
    , m_appearance(appearance)
{
    setText(m_name);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(accessibleText(m_name, false));
    FocusRing::track(this);
    // Colours are looked up during painting, so a repaint is enough to follow a theme change.
    connect(&Theme::shared(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

void QuickConnectButton::setConnected(bool connected)
{
    if (connected == m_connected)
        return;
    m_connected = connected;
    setAccessibleName(accessibleText(m_spokenName, connected));
    // The check makes the content 8 + 12 = 20 px wider, so the layout has to ask for the size
    // again.
    updateGeometry();
    update();
}

void QuickConnectButton::setSpokenName(const QString& name)
{
    m_spokenName = name;
    setAccessibleName(accessibleText(m_spokenName, m_connected));
}

QString QuickConnectButton::accessibleText(const QString& name, bool connected)
{
    return connected ? localizedFormat("%@ calendar connected", { name })
                     : localizedFormat("Connect %@ calendar", { name });
}

// The font here must match the one in paintEvent, or the text would no longer fit its measured
// place. A name 60 px wide gives 14 + 8 + 60 = 82, and 102 once connected.
QSizeF QuickConnectButton::contentSize() const
{
    const QFontMetricsF metrics(uiFont(12, QFont::Medium));
    qreal width = kQuickIcon + kQuickSpacing + metrics.horizontalAdvance(m_name);
    if (m_connected)
        width += kQuickSpacing + kQuickCheck;
    return { width, std::max(kQuickIcon, metrics.height()) };
}

QSize QuickConnectButton::sizeHint() const
{
    const QSizeF content = contentSize();
    const bool workspace = m_appearance == Appearance::workspace;
    // The compact capsule's insets, or the outlined button's.
    const qreal padX = workspace ? 10 : 12;
    const qreal padY = workspace ? 6 : 8;
    // Rounded up, so that a fraction of a pixel isn't cut off. Content of 82 by 15 becomes 102 by
    // 27 in the workspace look and 106 by 31 in the standard one.
    return QSize(int(std::ceil(content.width() + 2 * padX)), int(std::ceil(content.height() + 2 * padY)));
}

void QuickConnectButton::paintEvent(QPaintEvent*)
{
    const ColorScheme scheme = currentColorScheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    QColor foreground = primaryLabel(scheme);
    if (m_appearance == Appearance::workspace) {
        const auto look
            = WorkspaceCapsuleButtonLook::resolve(false, false, true, scheme, isEnabled(), isDown());
        // The opacity stays set on the painter, so the icon, name and check fade with the capsule.
        p.setOpacity(look.opacity);
        QPainterPath capsule;
        capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
        p.fillPath(capsule, look.fill);
        foreground = look.foreground;
    } else {
        if (isDown())
            p.setOpacity(0.75);
        QPainterPath shape;
        const QRectF outline = r.adjusted(0.5, 0.5, -0.5, -0.5);
        shape.addRoundedRect(outline, 8, 8);
        if (m_connected)
            p.fillPath(shape, withOpacity(m_color, 0.1));
        p.setPen(QPen(withOpacity(m_color, 0.3), 1));
        p.drawPath(shape);
    }
    const QSizeF content = contentSize();
    // In a connected standard button 126 px wide with a 60 px name, the icon starts at 12, the
    // name at 34 and the check at 102, which leaves 12 px on the right as well.
    qreal x = r.center().x() - content.width() / 2;
    const qreal cy = r.center().y();
    const QColor iconColor = m_appearance == Appearance::workspace ? primaryLabel(scheme) : m_color;
    IconRegistry::paint(p, QRectF(x, cy - kQuickIcon / 2, kQuickIcon, kQuickIcon), m_icon, iconColor);
    x += kQuickIcon + kQuickSpacing;
    const QFont font = uiFont(12, QFont::Medium);
    const qreal textWidth = QFontMetricsF(font).horizontalAdvance(m_name);
    p.setFont(font);
    p.setPen(foreground);
    // The spare pixel keeps rounding from clipping the last letter.
    p.drawText(QRectF(x, r.top(), textWidth + 1, r.height()), Qt::AlignLeft | Qt::AlignVCenter, m_name);
    if (m_connected) {
        x += textWidth + kQuickSpacing;
        IconRegistry::paint(p, QRectF(x, cy - kQuickCheck / 2, kQuickCheck, kQuickCheck), QStringLiteral("checkmark.circle.fill"),
            systemGreen(scheme));
    }
    const bool workspace = m_appearance == Appearance::workspace;
    FocusRing::paint(p, this, r, workspace ? r.height() / 2 : 8);
}

} // namespace corvane
