#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace corvane {

class BrowserOpener;

// Opens meeting links from calendar invitations. An invitation can carry any
// link and the desktop would open any scheme, so only web links are opened.
class MeetingLinkOpener {
public:
    explicit MeetingLinkOpener(BrowserOpener& browser);
    static MeetingLinkOpener& shared();

    // Lower-case schemes a meeting link may use.
    static const QStringList& allowedSchemes();
    // A rejected link is logged.
    static bool isSafeURL(const QUrl& url);

    // With no per-service preference here, the desktop's default handler
    // opens it; false when the link is unsafe or the desktop refused it.
    bool open(const QString& link);

private:
    BrowserOpener& m_browser;
};

// The Join actions of calendar-linked notes and meeting reminders: a link
// that cannot be opened is dropped without a message. True when it opened.
bool openMeetingLink(const QString& link, MeetingLinkOpener& opener = MeetingLinkOpener::shared());

} // namespace corvane
