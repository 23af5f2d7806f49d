#pragma once

#include "app/look/Theme.h"
#include "core/calendar/UnifiedCalendarEvent.h"

#include <QDateTime>
#include <QIcon>
#include <QImage>
#include <QString>

#include <optional>
#include <vector>

namespace corvane {

// The meeting the tray's label counts down to, with its label ("12m left",
// "in 5m").
struct MenuBarRemainingTime {
    UnifiedCalendarEvent event;
    QString label;
};

// What the tray icon shows: the glyph, tinted while anything records and
// marked with a red dot, and the text of the meeting under way or about to
// start, which the tooltip carries since trays show no text beside an icon.
namespace MenuBarIcon {

inline constexpr int upcomingWindowMinutes = 15;
inline constexpr int titleLimit = 14;
inline constexpr int titleCut = 12;
// The glyph's box in points; the dot's diameter and its gap from the glyph.
inline constexpr qreal glyphWidth = 13;
inline constexpr qreal glyphHeight = 19;
inline constexpr qreal dotDiameter = 6;
inline constexpr qreal dotSpacing = 4;

// A start, not all-day, and a meeting link unless every event counts.
bool isEligibleEvent(const UnifiedCalendarEvent& event, bool showOnlyMeetings);
// The first eligible event in progress at `now` (its minutes left,
// truncated), else the first starting within 15 minutes (rounded up); in the
// events' own order.
std::optional<MenuBarRemainingTime> remainingTimeLabel(
    const std::vector<UnifiedCalendarEvent>& events, const QDateTime& now, bool showOnlyMeetings);
// The title whole up to 14 characters, else its first 12 and "..".
QString displayTitle(const QString& title);
// "<title> · <label>".
QString meetingText(const MenuBarRemainingTime& remaining);
// "Corvane", or its recording text, then the meeting text on a line of its own.
QString toolTip(bool recording, const std::optional<MenuBarRemainingTime>& remaining);
QString accessibleLabel(bool recording);

// The primary label colour, or the brand's accent while recording: the
// brighter one in dark appearance.
QColor glyphColor(bool recording, ColorScheme scheme);
// The glyph (and, while recording, the dot beside it) centred in a square of
// `size` pixels.
QImage image(bool recording, ColorScheme scheme, int size);

// What is known of the panel the tray sits on: the foreground colour its
// tray asks icons to use, where the desktop publishes one. The panel's own
// colours decide, not the application's theme: a light application can sit
// on a dark panel.
struct MenuBarPanel {
    std::optional<QColor> foreground;
    bool operator==(const MenuBarPanel&) const = default;
};
// Dark when the panel's foreground is light; light when nothing is known.
ColorScheme panelScheme(const MenuBarPanel& panel);
// In the panel's foreground (the accent while recording) where it is known;
// otherwise the light appearance's glyph ringed with a pale halo, so it reads
// on a dark panel as on a light one.
QImage image(bool recording, const MenuBarPanel& panel, int size);
QIcon icon(bool recording, const MenuBarPanel& panel);

} // namespace MenuBarIcon

} // namespace corvane
