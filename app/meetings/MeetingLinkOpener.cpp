/*
 * Parses a meeting link, refuses schemes other than http and https, and sends the rest to the
 * application saved for the link's service or to the default browser. open looks up the preference
 * and returns false when there is none to follow; openOrFallback then uses the browser. serviceKey
 * gives the key under which preferences are looked up, so changing its results would orphan saved
 * choices.
 */
#include "app/meetings/MeetingLinkOpener.h"

#include "app/models/MeetingPlatform.h"
#include "app/settings/MeetingSettings.h"
#include "app/settings/SettingsModel.h"
#include "core/telemetry/Log.h"
#include "platform/desktop/BrowserOpener.h"
#include "platform/desktop/DesktopApplications.h"

namespace corvane {

namespace {

// A meeting link's query often carries its passcode: logs show the rest.
QByteArray loggable(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemovePassword).toString().toUtf8();
}

} // namespace

// The browser, settings and applications are kept but not owned, so they have to outlive the
// opener.
MeetingLinkOpener::MeetingLinkOpener(
    BrowserOpener& browser, MeetingSettings* settings, DesktopApplications* applications)
    : m_browser(browser)
    , m_settings(settings)
    , m_applications(applications ? *applications : DesktopApplications::system())
{
}

MeetingLinkOpener& MeetingLinkOpener::shared()
{
    static MeetingLinkOpener opener(BrowserOpener::system(), &SettingsModel::shared().meeting());
    return opener;
}

const QStringList& MeetingLinkOpener::allowedSchemes()
{
    static const QStringList schemes { QStringLiteral("http"), QStringLiteral("https") };
    return schemes;
}

bool MeetingLinkOpener::isSafeURL(const QUrl& url)
{
    // A link typed without a scheme, such as "example.com/room", parses as a relative URL and is
    // refused here.
    if (!url.scheme().isEmpty() && allowedSchemes().contains(url.scheme().toLower()))
        return true;
    qCCritical(Log::app(), "MeetingLinkOpener: rejected URL with unsafe scheme: %s", loggable(url).constData());
    return false;
}

QString MeetingLinkOpener::serviceKey(const QString& link)
{
    const MeetingPlatform platform = MeetingPlatforms::detect(link);
    if (platform != MeetingPlatform::generic)
        return toRaw(platform);
    return MeetingPlatforms::genericHostLabel(link).value_or(QStringLiteral("generic"));
}

bool MeetingLinkOpener::open(const QString& link)
{
    // Strict parsing makes a malformed link invalid instead of repairing it; an empty link is
    // invalid as well.
    const QUrl url(link.trimmed(), QUrl::StrictMode);
    if (!url.isValid())
        return false;
    if (!isSafeURL(url))
        return false;
    const QString key = serviceKey(link.trimmed());
    // A copy, so that a stale entry can be erased and the whole map written back. Without settings
    // it is empty and the lookup below misses, which is why m_settings can be used unchecked
    // inside that branch.
    std::map<QString, QString> preferences
        = m_settings ? m_settings->serviceApps.value() : std::map<QString, QString>();

    const auto preferred = preferences.find(key);
    if (preferred != preferences.end() && preferred->second != systemChoice) {
        const QString id = preferred->second;
        if (const auto application = m_applications.application(id)) {
            qCInfo(Log::app(), "MeetingLinkOpener: opening %s with %s at %s", loggable(url).constData(),
                qUtf8Printable(id), qUtf8Printable(application->path));
            openWithApplication(url, *application);
            // True even if the launch failed, because openWithApplication has then handed the link
            // to the browser.
            return true;
        }
        qCCritical(Log::app(), "MeetingLinkOpener: app %s not found, clearing preference", qUtf8Printable(id));
        preferences.erase(preferred);
        m_settings->serviceApps.set(preferences);
    }

    // Read again from the settings: after the clearing above the key is missing, so the call ends
    // with false.
    if (m_settings) {
        const auto& current = m_settings->serviceApps.value();
        const auto choice = current.find(key);
        if (choice != current.end() && choice->second == systemChoice) {
            qCInfo(Log::app(), "MeetingLinkOpener: opening %s with system default", loggable(url).constData());
            m_browser.openUrl(url);
            return true;
        }
    }
    qCInfo(Log::app(), "MeetingLinkOpener: no preference for key '%s', showing picker", qUtf8Printable(key));
    return false;
}

bool MeetingLinkOpener::openOrFallback(const QString& link)
{
    if (open(link))
        return true;
    // open returns false both for a refused link and for a missing preference, so the checks are
    // repeated to tell them apart.
    const QUrl url(link.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || !isSafeURL(url))
        return false;
    m_browser.openUrl(url);
    return true;
}

void MeetingLinkOpener::openWithApplication(const QUrl& url, const DesktopApplication& application)
{
    QString error;
    if (m_applications.launch(application, url, &error)) {
        qCInfo(Log::app(), "MeetingLinkOpener: opened in %s",
            qUtf8Printable(application.name.isEmpty() ? QStringLiteral("unknown") : application.name));
        return;
    }
    qCCritical(Log::app(), "MeetingLinkOpener: failed to open with app: %s", qUtf8Printable(error));
    m_browser.openUrl(url);
}

} // namespace corvane
