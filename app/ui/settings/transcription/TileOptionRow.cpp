/*
 * Lays out and paints a whole-row button by hand from a Content value; clicks and keyboard
 * handling come from QAbstractButton. setContent() stores the value and asks for a repaint, and
 * paintEvent() derives the geometry anew from the widget's current size. Colours are read while
 * painting, so a theme change needs no more than an update.
 */
#include "app/ui/settings/transcription/TileOptionRow.h"

#include "app/look/IconRegistry.h"
#include "app/look/Theme.h"
#include "app/look/WorkspaceStyle.h"

#include <QPainter>
#include <QPainterPath>

namespace corvane::SettingsUI {

namespace {

constexpr int tileRowHorizontal = 12;
constexpr int tileRowVertical = 10;
constexpr int tileRowSpacing = 12;

QColor tileWindowBackground(ColorScheme scheme)
{
    return scheme == ColorScheme::dark ? QColor(30, 30, 30) : QColor(Qt::white);
}

} // namespace

TileOptionRow::TileOptionRow(QWidget* parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    // Focus comes by keyboard alone, so a mouse click does not bring up the focus ring.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&Theme::shared(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

// The size hint depends on fonts and constants, not on the content, so no new layout is asked for.
void TileOptionRow::setContent(Content content)
{
    m_content = std::move(content);
    update();
}

QSize TileOptionRow::sizeHint() const
{
    const int text = QFontMetrics(uiFont(13)).height() + 2 + QFontMetrics(uiFont(11)).height();
    return { 320, std::max(int(tileSize), text) + 2 * tileRowVertical };
}

void TileOptionRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme scheme = Theme::shared().colorScheme();
    const QColor primary = primaryLabel(scheme);
    const QColor secondary = secondaryLabel(scheme);
    // The half opacity holds for all that follows, until the focus ring sets it back to 1.
    if (!isEnabled())
        painter.setOpacity(0.5);
    if (underMouse() && isEnabled()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(primary, 0.04));
        painter.drawRect(rect());
    }

    const QRectF tile(tileRowHorizontal, (height() - tileSize) / 2, tileSize, tileSize);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_content.tileInverted ? primary : withOpacity(primary, 0.10));
    painter.drawRoundedRect(tile, tileRadius, tileRadius);
    IconRegistry::paint(painter, tile.adjusted(6, 6, -6, -6), m_content.symbol,
        m_content.tileInverted ? tileWindowBackground(scheme) : primary);

    // The right edge moves in before the text is measured. In a row 320 wide it starts at 308; a
    // check mark takes 292 to 308 and leaves the text 52 to 280, so 228.
    qreal right = width() - tileRowHorizontal;
    if (m_content.showsCheckMark) {
        const QRectF check(right - 16, (height() - 16) / 2.0, 16, 16);
        IconRegistry::paint(painter, check, QStringLiteral("checkmark.circle.fill"), primary);
        right = check.left() - tileRowSpacing;
    }
    const qreal left = tile.right() + tileRowSpacing;
    const QFont titleFont = uiFont(13);
    const QFont noteFont = uiFont(10);
    const QFont descriptionFont = uiFont(11);
    const QFontMetricsF titleMetrics(titleFont);
    const QFontMetricsF descriptionMetrics(descriptionFont);
    const qreal textHeight = titleMetrics.height() + 2 + descriptionMetrics.height();
    const qreal top = (height() - textHeight) / 2;
    const qreal available = std::max<qreal>(0, right - left);
    painter.setFont(titleFont);
    painter.setPen(m_content.titleDimmed ? secondary : primary);
    const QString title = titleMetrics.elidedText(m_content.title, Qt::ElideRight, available);
    painter.drawText(QRectF(left, top, available, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, title);
    if (!m_content.note.isEmpty()) {
        // The note follows the title as drawn, elided or not. A title that fills the row puts this
        // start beyond the right edge, hence the clamp to zero width below.
        const qreal noteLeft = left + titleMetrics.horizontalAdvance(title) + 6;
        painter.setFont(noteFont);
        painter.setPen(primary);
        painter.drawText(QRectF(noteLeft, top, std::max<qreal>(0, right - noteLeft), titleMetrics.height()),
            Qt::AlignLeft | Qt::AlignVCenter, m_content.note);
    }
    painter.setFont(descriptionFont);
    painter.setPen(secondary);
    painter.drawText(QRectF(left, top + titleMetrics.height() + 2, available, descriptionMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        descriptionMetrics.elidedText(m_content.description, Qt::ElideRight, available));
    if (hasFocus()) {
        painter.setOpacity(1);
        painter.setPen(QPen(Theme::shared().accentColor(), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
}

} // namespace corvane::SettingsUI
