#pragma once

#include "platform/desktop/DesktopApplications.h"

#include <QMap>

namespace corvane {

// Desktop entries under "applications" of $XDG_DATA_HOME and then each of
// $XDG_DATA_DIRS (their usual places when unset), read afresh on each call
// so an application installed or removed meanwhile is seen.
class XdgDesktopApplications final : public DesktopApplications {
public:
    std::optional<DesktopApplication> application(const QString& id) override;
    QList<DesktopApplication> applicationsForScheme(const QString& scheme) override;
    bool launch(const DesktopApplication& application, const QUrl& url, QString* error = nullptr) override;

    // The "applications" folders in the order they are searched.
    static QStringList applicationFolders();
    // The program and its arguments for opening `url`: Exec= split as the
    // desktop entry rules say, %u and %U each the whole URL as one argument,
    // %% a percent sign, every other field code left out. When Exec= names
    // no URL, the URL is added at the end. Empty when Exec= cannot be split.
    static QStringList execArguments(const QString& exec, const QUrl& url);
    // The [Desktop Entry] group's keys, string escapes undone; localized
    // keys ("Name[de]") are left out.
    static QMap<QString, QString> readEntry(const QString& path);

private:
    struct Found {
        DesktopApplication application;
        bool hidden = false;
        bool noDisplay = false;
        bool isApplication = false;
    };
    // Every entry once per id, the first folder's copy winning.
    static QList<Found> allEntries();
    static Found fromFile(const QString& id, const QString& path);
};

} // namespace corvane
