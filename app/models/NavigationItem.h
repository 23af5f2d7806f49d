#pragma once

#include "core/util/RawEnum.h"

#include <QList>
#include <QString>

namespace corvane {

// The destinations of the main window. The raw value is the destination's
// stable name and identity.
enum class NavigationItem {
    notes,
    favorites,
    transcriptions,
    dashboard,
    teams,
    search,
    liveRecording,
    dictation,
    youtube,
    tasks,
};

template <> struct RawEnumTraits<NavigationItem> {
    static constexpr std::array values {
        RawCase { NavigationItem::notes, "Notes" },
        RawCase { NavigationItem::favorites, "Favorites" },
        RawCase { NavigationItem::transcriptions, "Transcriptions" },
        RawCase { NavigationItem::dashboard, "Dashboard" },
        RawCase { NavigationItem::teams, "Teams" },
        RawCase { NavigationItem::search, "Search" },
        RawCase { NavigationItem::liveRecording, "Live Recording" },
        RawCase { NavigationItem::dictation, "Dictation" },
        RawCase { NavigationItem::youtube, "YouTube" },
        RawCase { NavigationItem::tasks, "Tasks" },
    };
};

namespace NavigationItems {

// The localized title; the raw value is the key, except for `dictation`
// ("sidebar.label_dictations", plural "Dictations").
QString title(NavigationItem item);
// The symbol name, mapped to an icon by the icon registry.
QString icon(NavigationItem item);
// The raw value, with the destination's shortcut in parentheses where it has
// one, written as this platform writes shortcuts: "Dashboard (Ctrl+1)".
QString tooltip(NavigationItem item);
// The destinations listed as sidebar rows, in display order; `teams` only
// while team workspaces are enabled.
QList<NavigationItem> sidebarItems(bool teamsEnabled);
// The destination a navigation request selects: `teams` with team
// workspaces off means the dashboard.
NavigationItem resolvedRequest(NavigationItem requested, bool teamsEnabled);

} // namespace NavigationItems

} // namespace corvane
