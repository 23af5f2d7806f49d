#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace corvane {

// An installed application as its desktop entry describes it.
struct DesktopApplication {
    // The desktop-file id ("org.mozilla.firefox.desktop"): its identity.
    QString id;
    QString name; // Name=
    QString icon; // Icon=: a theme icon name or a file
    QString exec; // Exec=, escapes already undone
    QStringList mimeTypes;
    QString path; // the entry's file
};

// The desktop's installed applications. Main thread.
class DesktopApplications {
public:
    virtual ~DesktopApplications() = default;

    // The entry with this desktop-file id, as the first data folder that has
    // it holds it; none when absent or hidden.
    virtual std::optional<DesktopApplication> application(const QString& id) = 0;
    // The shown applications that declare the handler of `scheme`'s links
    // ("x-scheme-handler/<scheme>"), one per id.
    virtual QList<DesktopApplication> applicationsForScheme(const QString& scheme) = 0;
    // Starts the application with `url`; false when it could not be started,
    // `error` then says why.
    virtual bool launch(const DesktopApplication& application, const QUrl& url, QString* error = nullptr) = 0;

    // The desktop entries of the XDG data folders, read when asked.
    static DesktopApplications& system();
};

} // namespace corvane
