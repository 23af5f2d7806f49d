/*
 * Turns meetings, clock and profile into the home screen's texts, and user input into calls on the
 * functions held in m_deps; search alone goes out through the shared NavigationCoordinator.
 * Dropped and picked files meet in handleImportedURLs, which picks the callback by their number.
 * After construction only setMeetings changes the state, and its changed() signal tells listeners
 * to read the texts again, since none of them is cached.
 */
#include "app/ui/dashboard/DashboardViewModel.h"

#include "app/diagnostics/AppLogs.h"
#include "app/models/DroppedAudioFiles.h"
#include "app/models/NavigationCoordinator.h"
#include "app/ui/youtube/YouTubeVideoMetadata.h"
#include "core/util/Localized.h"

#include <QMimeData>

namespace corvane {

// The clock is read from m_deps because the parameter has already been moved from. This relies on
// m_deps being declared before m_clock.
DashboardViewModel::DashboardViewModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_clock(m_deps.clock ? m_deps.clock : &Clock::system())
{
}

void DashboardViewModel::setMeetings(QList<MeetingItem> meetings, std::optional<QString> filterTitle)
{
    m_deps.meetings = std::move(meetings);
    m_deps.filterTitle = std::move(filterTitle);
    // Sent once both fields are set, so a slot never sees new meetings with the old filter. It is
    // sent even when the values are the same as before.
    Q_EMIT changed();
}

QString DashboardViewModel::greeting(
    const QDateTime& now, const QTimeZone& zone, const std::optional<QString>& firstName)
{
    // The zone decides the greeting: 23:30 UTC is 08:30 at UTC+9, which gives the morning phrase.
    const int hour = now.toTimeZone(zone).time().hour();
    // Each bound belongs to the later phrase: 11:59 is morning, 12:00 and 16:59 are afternoon,
    // 17:00 is evening. The hours after midnight count as morning.
    const char* phrase = hour < 12 ? "Good morning, %@" : (hour < 17 ? "Good afternoon, %@" : "Good evening, %@");
    // An empty first name is a name: the phrase then ends with nothing.
    const QString name = firstName ? *firstName : localized("there");
    return localizedFormat(phrase, { name });
}

QString DashboardViewModel::greeting() const
{
    return greeting(m_clock->now(), m_deps.timeZone, m_deps.firstName ? m_deps.firstName() : std::nullopt);
}

QString DashboardViewModel::title() const
{
    return m_deps.filterTitle ? QStringLiteral("Filtered Results") : greeting();
}

QString DashboardViewModel::filterCountText() const
{
    return localizedFormat("(%lld meetings)", { QString::number(m_deps.meetings.size()) });
}

QString DashboardViewModel::meetingsFoundText() const
{
    return localizedFormat("%lld meetings found", { QString::number(m_deps.meetings.size()) });
}

std::optional<MeetingItem> DashboardViewModel::liveMeeting() const
{
    for (const MeetingItem& meeting : m_deps.meetings)
        if (meeting.isLive)
            return meeting;
    return std::nullopt;
}

bool DashboardViewModel::handleDrop(const QMimeData& drop)
{
    if (!drop.hasUrls() || drop.urls().isEmpty())
        return false;
    loadDroppedFileURLs(drop, [this](const QList<QUrl>& urls) { handleImportedURLs(urls); });
    // The answer depends on the presence of URLs alone, not on what the loader makes of them.
    return true;
}

void DashboardViewModel::handleImportedURLs(const QList<QUrl>& urls)
{
    // An empty list matches neither branch and does nothing. Three files make one onImportFiles
    // call with all three, not three single imports.
    if (urls.size() == 1) {
        if (m_deps.onImportFile)
            m_deps.onImportFile(urls.first());
    } else if (urls.size() > 1) {
        if (m_deps.onImportFiles)
            m_deps.onImportFiles(urls);
    }
}

void DashboardViewModel::handleFileImporterResult(const QList<QUrl>& urls, const std::optional<QString>& error)
{
    // An error wins over the list: no URL that comes with it is imported.
    if (error) {
        qCInfo(AppLogs::app, "File picker error: %s", qUtf8Printable(*error));
        return;
    }
    // No sandbox here: every picked file can be read as it is.
    handleImportedURLs(urls);
}

void DashboardViewModel::importYouTubeFromClipboard()
{
    const std::optional<QString> text = m_deps.clipboardText ? m_deps.clipboardText() : std::nullopt;
    if (!text)
        return;
    const std::optional<QString> videoId = YouTubeVideoMetadata::extractVideoId(*text);
    // The prompt opens only for text that yields a video id; anything else on the clipboard is
    // ignored silently.
    if (!videoId || !m_deps.showYouTubeImport)
        return;
    m_deps.showYouTubeImport(*videoId, false);
}

void DashboardViewModel::requestSearch() { Q_EMIT NavigationCoordinator::shared().globalSearchRequested(); }

void DashboardViewModel::clearFilter()
{
    if (m_deps.onClearFilter)
        m_deps.onClearFilter();
}

void DashboardViewModel::selectMeeting(const MeetingItem& meeting)
{
    if (m_deps.onSelectMeeting)
        m_deps.onSelectMeeting(meeting);
}

} // namespace corvane
