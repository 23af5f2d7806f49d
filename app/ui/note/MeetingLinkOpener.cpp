/*
 * Turns a link's text into a strictly parsed URL, lets it through only with a host and a web
 * scheme, and hands it to the browser opener given at construction. openMeetingLink() forwards to
 * open(), by default on one shared opener.
 */
#include "app/ui/note/MeetingLinkOpener.h"

#include "platform/desktop/BrowserOpener.h"

#include <QLoggingCategory>

namespace corvane {

namespace {
Q_LOGGING_CATEGORY(lcMeetingLinks, "calendar.MeetingLinks")
}

MeetingLinkOpener::MeetingLinkOpener(BrowserOpener& browser)
    : m_browser(browser)
{
}

MeetingLinkOpener& MeetingLinkOpener::shared()
{
    static MeetingLinkOpener opener(BrowserOpener::system());
    return opener;
}

const QStringList& MeetingLinkOpener::allowedSchemes()
{
    static const QStringList schemes { QStringLiteral("http"), QStringLiteral("https") };
    return schemes;
}

bool MeetingLinkOpener::isSafeURL(const QUrl& url)
{
    if (url.isValid() && !url.host().isEmpty() && allowedSchemes().contains(url.scheme().toLower()))
        return true;
    qCWarning(lcMeetingLinks) << "Rejected a meeting link with scheme" << url.scheme();
    return false;
}

bool MeetingLinkOpener::open(const QString& link)
{
    // The trim comes first because strict parsing does not tidy the text up, as tolerant parsing
    // would.
    const QUrl url(link.trimmed(), QUrl::StrictMode);
    if (!isSafeURL(url))
        return false;
    return m_browser.openUrl(url);
}

bool openMeetingLink(const QString& link, MeetingLinkOpener& opener) { return opener.open(link); }

} // namespace corvane
