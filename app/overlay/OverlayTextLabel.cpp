/*
 * Breaks a plain text into lines for a given width and paints them one below the other. linesAt()
 * alone decides the breaks; heightForWidth() counts its lines and paintEvent() draws them, so at
 * the same width the reserved height fits what appears. Setters that affect the breaks refresh
 * both the layout and the picture.
 */
#include "app/overlay/OverlayTextLabel.h"

#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace corvane {

OverlayTextLabel::OverlayTextLabel(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The width may differ from the hint; the height is not negotiable and follows from the width.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void OverlayTextLabel::setText(const QString& text)
{
    m_text = text;
    // The text is painted by hand, so this is how screen readers get it.
    setAccessibleName(text);
    updateGeometry();
    update();
}

void OverlayTextLabel::setTextFont(const QFont& font)
{
    m_font = font;
    setFont(font);
    updateGeometry();
    update();
}

void OverlayTextLabel::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void OverlayTextLabel::setMaxLines(int lines)
{
    m_maxLines = lines;
    updateGeometry();
    update();
}

void OverlayTextLabel::setPreferredMaxWidth(int width)
{
    m_preferredMaxWidth = width;
    updateGeometry();
}

QStringList OverlayTextLabel::linesAt(qreal width) const
{
    QStringList lines;
    // Line breaks of the text itself count as spaces: the label is a few
    // lines of prose at most.
    QString text = m_text;
    // Swaps one character for one and happens before the layout is built, so the line offsets
    // below index this same string.
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    QTextLayout layout(text, m_font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // With a limit of 2 this holds once one line is stored; with a limit of 1 it holds at once
        // and the whole text is elided. A limit of 0 never gets here.
        if (m_maxLines > 0 && lines.size() == m_maxLines - 1) {
            // The last line takes the rest, cut short when it does not fit.
            const QString rest = text.mid(line.textStart()).trimmed();
            lines << QFontMetricsF(m_font).elidedText(rest, Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    // Guarantees at least one line, so an empty label keeps the height of one.
    if (lines.isEmpty())
        lines << QString();
    return lines;
}

int OverlayTextLabel::heightForWidth(int width) const
{
    // Rounded up after multiplying: three lines of 16.4 need 49.2 and get 50.
    return int(std::ceil(QFontMetricsF(m_font).lineSpacing() * linesAt(width).size()));
}

QSize OverlayTextLabel::sizeHint() const
{
    const qreal natural
        = QFontMetricsF(m_font).horizontalAdvance(QString(m_text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    // Rounding up keeps a text that just fits from wrapping its last word. With a preferred
    // maximum of 240, a text 310.2 wide asks for 240 and the height of its lines at that width.
    const int width = std::min(int(std::ceil(natural)), m_preferredMaxWidth);
    return QSize(width, heightForWidth(width));
}

// A width of 0 lets a layout squeeze the label below its natural width.
QSize OverlayTextLabel::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

void OverlayTextLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(m_font);
    painter.setPen(m_color);
    const QFontMetricsF metrics(m_font);
    qreal y = 0;
    for (const QString& line : linesAt(width())) {
        // drawText() takes the baseline at this point, so the ascent moves the line's top to y.
        painter.drawText(QPointF(0, y + metrics.ascent()), line);
        y += metrics.lineSpacing();
    }
}

} // namespace corvane
