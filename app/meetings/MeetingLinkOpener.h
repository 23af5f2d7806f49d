#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace corvane {

class BrowserOpener;
class DesktopApplications;
class MeetingSettings;
struct DesktopApplication;

// Opens a meeting link in the application the user chose for its meeting
// service ("settings.meetingServices.apps": service key -> desktop-file id,
// or "system" for the desktop's default). An invitation can carry any link
// and the desktop would open any scheme, so only web links are opened.
// Main thread.
class MeetingLinkOpener {
public:
    inline static const QString systemChoice = QStringLiteral("system");

    // Without settings no preference is ever found; without applications,
    // the desktop's.
    explicit MeetingLinkOpener(
        BrowserOpener& browser, MeetingSettings* settings = nullptr, DesktopApplications* applications = nullptr);
    // The user's meeting settings, the desktop's applications and browser.
    static MeetingLinkOpener& shared();

    // Lower-case schemes a meeting link may use.
    static const QStringList& allowedSchemes();
    // A rejected link is logged.
    static bool isSafeURL(const QUrl& url);
    // "googleMeet", "zoom", "teams" or "webex"; else the link's host without
    // "www.", or "generic" without one.
    static QString serviceKey(const QString& link);

    // True when the link went to the preferred application or the system
    // default; false when it was refused or no preference exists. A
    // preferred application that is gone loses its preference.
    bool open(const QString& link);
    // As open, and without a preference the system default opens a safe
    // link. True when anything was opened.
    bool openOrFallback(const QString& link);
    // Starts the application with the link; when it cannot start, the
    // system default opens it.
    void openWithApplication(const QUrl& url, const DesktopApplication& application);

private:
    BrowserOpener& m_browser;
    MeetingSettings* m_settings;
    DesktopApplications& m_applications;
};

} // namespace corvane
