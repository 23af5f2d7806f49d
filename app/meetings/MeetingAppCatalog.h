#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace corvane {

// What counts as a meeting application: the built-in lists, in their
// literal order, and beside each list of bundle identifiers its companion of
// this desktop's application ids (Flatpak ids, desktop ids, snap names and
// "exe:" program names). Reviewed as one piece of data.
struct MeetingAppCatalog {
    // Note-taking and meeting-recording tools, lower case; never a meeting.
    static const QStringList& competitorApps();
    static const QStringList& builtInMeetingAppNames();
    static const QStringList& browserBundleIDs();
    static const QStringList& meetingWindowTitlePatterns();
    static const QStringList& builtInMeetingBundleIDs();
    // Helper process bundle identifier -> its owning application's.
    static const QList<std::pair<QString, QString>>& owningApplications();

    // Helper processes: words of the display name, fragments of the bundle
    // identifier, and the suffixes tried in this order to find the owner.
    static const QStringList& helperProcessWords();
    static const QStringList& helperBundleFragments();
    static const QStringList& helperBundleSuffixes();

    // This desktop's ids of the browsers and meeting applications above. A
    // helper process here shares its application's id (one sandbox or scope)
    // or is found through its parent, so no companion owner table is needed.
    static const QStringList& linuxBrowserAppIDs();
    static const QStringList& linuxMeetingAppIDs();
};

} // namespace corvane
