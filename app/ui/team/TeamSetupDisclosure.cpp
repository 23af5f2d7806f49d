/*
 * Paints a checkable button as an icon tile, two lines of text and a chevron, without child
 * widgets. sizeHint() and paintEvent() take their fonts from the same helper and must agree on the
 * measures, or the text is cut at the hinted size. QAbstractButton flips the checked state on a
 * click, and painting only reads it to choose the chevron.
 */
#include "app/ui/team/TeamSetupDisclosure.h"

#include "app/look/IconRegistry.h"
#include "app/look/Theme.h"
#include "app/look/WorkspaceStyle.h"
#include "core/util/Localized.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace corvane {

namespace {

constexpr qreal setupTile = 24;
constexpr qreal setupSpacing = 10;

QFont teamSetupFont(const QFont& base, qreal size, QFont::Weight weight)
{
    // Starting from the widget's own font keeps its family; pixel sizes are whole numbers, hence
    // the rounding.
    QFont font = base;
    font.setPixelSize(qRound(size));
    font.setWeight(weight);
    return font;
}

} // namespace

TeamSetupDisclosure::TeamSetupDisclosure(QWidget* parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(localized("Workspace setup"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&Theme::shared(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

QSize TeamSetupDisclosure::sizeHint() const
{
    const QFontMetricsF title(teamSetupFont(font(), 13, QFont::DemiBold));
    const QFontMetricsF sub(teamSetupFont(font(), 12, QFont::Normal));
    // The taller of tile and text wins: lines of 16 and 15 make 16 + 2 + 15 = 33, more than the
    // tile's 24.
    const qreal height = qMax(setupTile, title.height() + 2 + sub.height());
    // All but the text comes to 24 + 10 + 10 + 12 = 56. paintEvent() keeps 24 + 10 + 20 = 54 away
    // from the text, so at this width neither line is elided.
    const qreal width = setupTile + setupSpacing
        + qMax(title.horizontalAdvance(localized("Workspace setup")),
            sub.horizontalAdvance(localized("Create another workspace")))
        + setupSpacing + 12;
    return QSize(qCeil(width), qCeil(height));
}

void TeamSetupDisclosure::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme scheme = Theme::shared().colorScheme();
    const QRectF tile(0, (height() - setupTile) / 2, setupTile, setupTile);
    QPainterPath path;
    path.addRoundedRect(tile, 6, 6);
    painter.fillPath(path, withOpacity(primaryLabel(scheme), 0.05));
    IconRegistry::paint(painter, tile.adjusted(5, 5, -5, -5), QStringLiteral("plus.square.on.square"),
        secondaryLabel(scheme));

    const QFont titleFont = teamSetupFont(font(), 13, QFont::DemiBold);
    const QFont subFont = teamSetupFont(font(), 12, QFont::Normal);
    const QFontMetricsF titleMetrics(titleFont);
    const QFontMetricsF subMetrics(subFont);
    const qreal textLeft = setupTile + setupSpacing;
    const qreal textWidth = width() - textLeft - 20;
    const qreal block = titleMetrics.height() + 2 + subMetrics.height();
    const qreal top = (height() - block) / 2;
    painter.setFont(titleFont);
    painter.setPen(primaryLabel(scheme));
    painter.drawText(QRectF(textLeft, top, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
        titleMetrics.elidedText(localized("Workspace setup"), Qt::ElideRight, textWidth));
    painter.setFont(subFont);
    painter.setPen(secondaryLabel(scheme));
    painter.drawText(QRectF(textLeft, top + titleMetrics.height() + 2, textWidth, subMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        subMetrics.elidedText(localized("Create another workspace"), Qt::ElideRight, textWidth));

    // The chevron spans from 14 to 4 short of the right edge, and the text stops 20 short of it,
    // which leaves a gap of 6.
    const QRectF chevron(width() - 14, (height() - 10) / 2, 10, 10);
    IconRegistry::paint(painter, chevron,
        isChecked() ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), secondaryLabel(scheme));
}

} // namespace corvane
