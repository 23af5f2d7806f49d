/*
 * Turns a navigation destination into what the main window shows for it: a title, a symbol name, a
 * tooltip and a place in the sidebar. Title and tooltip both start from the raw value, but only
 * the title goes through localization. Whether teams are enabled is passed in by the caller;
 * sidebarItems and resolvedRequest each apply that flag separately, so a change to the rule
 * belongs in both.
 */
#include "app/models/NavigationItem.h"

#include "app/hotkeys/KeyChordText.h"
#include "core/util/Localized.h"

namespace corvane::NavigationItems {

QString title(NavigationItem item)
{
    if (item == NavigationItem::dictation)
        return localized("sidebar.label_dictations", "Dictations");
    // The raw value is the lookup key here, so renaming it in the enum traits also changes which
    // translation is found.
    return localized(toRaw(item).toUtf8().constData());
}

QString icon(NavigationItem item)
{
    switch (item) {
    case NavigationItem::notes:
        return QStringLiteral("note.text");
    case NavigationItem::favorites:
        return QStringLiteral("star.fill");
    case NavigationItem::transcriptions:
        return QStringLiteral("waveform");
    case NavigationItem::dashboard:
        return QStringLiteral("house.fill");
    case NavigationItem::teams:
        return QStringLiteral("person.2.fill");
    case NavigationItem::search:
        return QStringLiteral("magnifyingglass");
    case NavigationItem::liveRecording:
        return QStringLiteral("record.circle");
    case NavigationItem::dictation:
        return QStringLiteral("mic.fill");
    case NavigationItem::youtube:
        return QStringLiteral("play.rectangle.fill");
    case NavigationItem::tasks:
        return QStringLiteral("checklist");
    }
    return {};
}

QString tooltip(NavigationItem item)
{
    // Inside the application the command key is Ctrl.
    Qt::Key key = Qt::Key_unknown;
    switch (item) {
    case NavigationItem::dashboard:
        key = Qt::Key_1;
        break;
    case NavigationItem::notes:
        key = Qt::Key_2;
        break;
    case NavigationItem::transcriptions:
        key = Qt::Key_3;
        break;
    case NavigationItem::search:
        key = Qt::Key_K;
        break;
    default:
        break;
    }
    const QString raw = toRaw(item);
    if (key == Qt::Key_unknown)
        return raw;
    return QStringLiteral("%1 (%2)").arg(raw, KeyChordText::format(QKeySequence(Qt::ControlModifier | key)));
}

QList<NavigationItem> sidebarItems(bool teamsEnabled)
{
    QList<NavigationItem> items { NavigationItem::dashboard, NavigationItem::favorites, NavigationItem::dictation,
        NavigationItem::transcriptions, NavigationItem::youtube };
    // Index 2 is the slot after favorites, giving dashboard, favorites, teams, dictation,
    // transcriptions, youtube; recheck it when the base list is reordered.
    if (teamsEnabled)
        items.insert(2, NavigationItem::teams);
    return items;
}

NavigationItem resolvedRequest(NavigationItem requested, bool teamsEnabled)
{
    // Only teams is ever redirected; search or tasks pass through unchanged although they have no
    // sidebar row.
    return requested == NavigationItem::teams && !teamsEnabled ? NavigationItem::dashboard : requested;
}

} // namespace corvane::NavigationItems
