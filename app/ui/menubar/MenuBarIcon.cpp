#include "app/ui/menubar/MenuBarIcon.h"

#include "app/ui/shell/WorkspaceStyle.h"
#include "core/util/Graphemes.h"
#include "core/util/Localized.h"

#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

static void initMenuBarIconResources() { Q_INIT_RESOURCE(MenuBarIcon); }

namespace corvane::MenuBarIcon {

bool isEligibleEvent(const UnifiedCalendarEvent& event, bool showOnlyMeetings)
{
    if (!event.startDate || event.isAllDay)
        return false;
    return !showOnlyMeetings || event.meetingLink.has_value();
}

std::optional<MenuBarRemainingTime> remainingTimeLabel(
    const std::vector<UnifiedCalendarEvent>& events, const QDateTime& now, bool showOnlyMeetings)
{
    for (const UnifiedCalendarEvent& event : events) {
        if (!isEligibleEvent(event, showOnlyMeetings) || !event.endDate)
            continue;
        if (*event.startDate > now || *event.endDate <= now)
            continue;
        const auto minutesLeft = static_cast<long long>(std::trunc(now.msecsTo(*event.endDate) / 60000.0));
        const QString label = minutesLeft >= 1 ? localizedFormat("%lldm left", { QString::number(minutesLeft) })
                                               : localized("menubar.1m_left", "<1m left");
        return MenuBarRemainingTime { event, label };
    }
    for (const UnifiedCalendarEvent& event : events) {
        if (!isEligibleEvent(event, showOnlyMeetings))
            continue;
        const double minutesUntil = now.msecsTo(*event.startDate) / 60000.0;
        if (minutesUntil <= 0 || minutesUntil > upcomingWindowMinutes)
            continue;
        const auto shown = static_cast<long long>(std::ceil(minutesUntil));
        return MenuBarRemainingTime { event, localizedFormat("in %lldm", { QString::number(shown) }) };
    }
    return std::nullopt;
}

QString displayTitle(const QString& title)
{
    if (graphemeCount(title) <= titleLimit)
        return title;
    return graphemePrefix(title, titleCut) + QStringLiteral("..");
}

QString meetingText(const MenuBarRemainingTime& remaining)
{
    return localizedFormat("%@ · %@", { displayTitle(remaining.event.title), remaining.label });
}

QString accessibleLabel(bool recording)
{
    return recording ? localized("menubar.corvane_recording", "Corvane — Recording") : localized("Corvane");
}

QString toolTip(bool recording, const std::optional<MenuBarRemainingTime>& remaining)
{
    QString text = accessibleLabel(recording);
    if (remaining)
        text += QLatin1Char('\n') + meetingText(*remaining);
    return text;
}

QColor glyphColor(bool recording, ColorScheme scheme)
{
    if (!recording)
        return primaryLabel(scheme);
    return scheme == ColorScheme::dark ? brandPurpleLight() : brandPurple();
}

QImage image(bool recording, ColorScheme scheme, int size)
{
    initMenuBarIconResources();
    QImage canvas(size, size, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    // The glyph and dot side by side, as wide as they are together, fill the
    // square's height with the glyph.
    const qreal box = glyphWidth + dotSpacing + dotDiameter;
    const qreal unit = size / box;
    const qreal glyphLeft = recording ? 0 : (box - glyphWidth) / 2;
    const QRectF glyphRect(glyphLeft * unit, (box - glyphHeight) / 2 * unit, glyphWidth * unit, glyphHeight * unit);

    QImage glyph(size, size, QImage::Format_ARGB32_Premultiplied);
    glyph.fill(Qt::transparent);
    {
        QPainter painter(&glyph);
        painter.setRenderHint(QPainter::Antialiasing);
        QSvgRenderer renderer(QStringLiteral(":/menubar/CorvaneMenuBarIcon.svg"));
        renderer.render(&painter, glyphRect);
        // Trays here do not tint template images: the colour is drawn in.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(glyph.rect(), glyphColor(recording, scheme));
    }
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawImage(0, 0, glyph);
    if (recording) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(systemRed(scheme));
        const qreal left = (glyphWidth + dotSpacing) * unit;
        const qreal top = (box - dotDiameter) / 2 * unit;
        painter.drawEllipse(QRectF(left, top, dotDiameter * unit, dotDiameter * unit));
    }
    return canvas;
}

QIcon icon(bool recording, ColorScheme scheme)
{
    QIcon icon;
    for (int size : { 16, 22, 24, 32, 48, 64 })
        icon.addPixmap(QPixmap::fromImage(image(recording, scheme, size)));
    return icon;
}

} // namespace corvane::MenuBarIcon
