/*
 * Paints a label's text on one line, cut to the present width at each paint while text() keeps the
 * full string.
 */
#include "app/ui/team/TeamLineLabel.h"

#include <QFontMetrics>
#include <QPainter>

namespace corvane {

TeamLineLabel::TeamLineLabel(const QString& text, qreal size, QFont::Weight weight, Tone tone, QWidget* parent)
    : SettingsLabel(text, size, weight, tone, parent)
{
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString TeamLineLabel::shownText() const
{
    // Line breaks in a server's name would make a second line.
    QString line = text();
    // Each break becomes one space, so a carriage return and line feed pair leaves two.
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return fontMetrics().elidedText(line, Qt::ElideRight, contentsRect().width());
}

QSize TeamLineLabel::minimumSizeHint() const
{
    // Only the ellipsis is claimed as least width, which lets a layout shrink the label below its
    // full text.
    return QSize(fontMetrics().horizontalAdvance(QStringLiteral("…")), sizeHint().height());
}

void TeamLineLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    painter.drawText(contentsRect(), int(alignment()) | Qt::TextSingleLine, shownText());
}

} // namespace corvane
