/*
 * Paints and sizes one command row on top of QAbstractButton, which supplies the press, click and
 * keyboard handling. The constructor fixes the texts and symbol; pressed state, focus and theme
 * are read afresh in each paint. Text height, text drawing and corner radius are borrowed from
 * WorkspacePopoverRow, so a change there alters these rows too.
 */
#include "app/ui/team/WorkspacePopoverActionRow.h"

#include "app/look/IconRegistry.h"
#include "app/look/Theme.h"
#include "app/look/WorkspaceStyle.h"
#include "app/ui/team/WorkspacePopoverRow.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace corvane {

WorkspacePopoverActionRow::WorkspacePopoverActionRow(
    QString title, std::optional<QString> subtitle, QString systemImage, QWidget* parent)
    : QAbstractButton(parent)
    , m_title(std::move(title))
    , m_subtitle(std::move(subtitle))
    , m_systemImage(std::move(systemImage))
{
    setText(m_title);
    setAccessibleName(m_subtitle ? m_title + QStringLiteral(", ") + *m_subtitle : m_title);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Colours are looked up while painting, so a theme change needs only a repaint.
    connect(&Theme::shared(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

QSize WorkspacePopoverActionRow::sizeHint() const
{
    // The symbol frame is the floor: texts 16 high give 20 + 2 * 6 = 32, texts 29 high give 41.
    const qreal content = std::max(symbolFrame, WorkspacePopoverRow::textsHeight(m_subtitle));
    return QSize(200, int(std::ceil(content + 2 * verticalPadding)));
}

void WorkspacePopoverActionRow::paintEvent(QPaintEvent*)
{
    const ColorScheme scheme = Theme::shared().colorScheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    if (isDown()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(primaryLabel(scheme), 0.05));
        painter.drawRoundedRect(bounds, WorkspacePopoverRow::cornerRadius, WorkspacePopoverRow::cornerRadius);
    }
    if (hasFocus()) {
        painter.setPen(QPen(withOpacity(Theme::shared().accentColor(), 0.7), 1.5));
        painter.setBrush(Qt::NoBrush);
        // Inset by half the 1.5 pen width, so the stroke is not cut off at the widget's edge.
        painter.drawRoundedRect(bounds.adjusted(0.75, 0.75, -0.75, -0.75), WorkspacePopoverRow::cornerRadius,
            WorkspacePopoverRow::cornerRadius);
    }
    const QRectF content = bounds.adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);
    const QRectF frame(content.left(), content.center().y() - symbolFrame / 2, symbolFrame, symbolFrame);
    const QRectF symbol(
        frame.center().x() - symbolSize / 2, frame.center().y() - symbolSize / 2, symbolSize, symbolSize);
    IconRegistry::paint(painter, symbol, m_systemImage, secondaryLabel(scheme));
    // In a row 200 wide the texts start at 5 + 20 + 11 = 36 and get 159; a very narrow row gets
    // zero, not a negative width.
    const QRectF texts(frame.right() + spacing, content.top(),
        std::max<qreal>(0, content.right() - frame.right() - spacing), content.height());
    WorkspacePopoverRow::paintTexts(painter, texts, m_title, m_subtitle, scheme);
}

} // namespace corvane
