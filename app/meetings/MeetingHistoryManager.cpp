/*
 * Loads the first page of the server's transcription history, turns each long enough entry into a
 * meeting item and keeps the list for filtering by tag or folder. A load is a coroutine guarded by
 * the loading flag; the list and the flag change through the two private setters, which announce a
 * change before making it. With an edit store, its edits are laid over the items while they are
 * built and again when the store reports a change. Filtering and title lookup leave the stored
 * list as it is.
 */
#include "app/meetings/MeetingHistoryManager.h"

#include "app/meetings/MeetingEditStore.h"
#include "app/server/APIService.h"
#include "app/server/TranscriptionService.h"
#include "core/async/Clock.h"
#include "core/model/MeetingOrganization.h"
#include "core/model/OrganizationStore.h"
#include "core/telemetry/ISO8601.h"
#include "core/telemetry/Log.h"

#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>

namespace corvane {

MeetingHistoryManager::MeetingHistoryManager(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    // Filled in once here, so loadHistory can call the function without testing it.
    if (!m_services.fetchHistory)
        m_services.fetchHistory
            = [](int page, int limit) { return APIService::shared().transcription().getHistory(page, limit); };
    if (m_services.edits)
        connect(m_services.edits, &MeetingEditStore::changed, this, [this](const QUuid& id) {
            // Refreshes the one meeting whose id matches; an id outside the loaded page changes
            // nothing and emits nothing.
            for (qsizetype i = 0; i < m_meetings.size(); ++i) {
                if (m_meetings.at(i).id != id)
                    continue;
                // A copy is edited and handed to setMeetings, so that willChange still goes out
                // while the old list is in place.
                QList<MeetingItem> meetings = m_meetings;
                meetings[i] = m_services.edits->applied(m_meetings.at(i));
                setMeetings(std::move(meetings));
                return;
            }
        });
}

void MeetingHistoryManager::setMeetings(QList<MeetingItem> meetings)
{
    // A directly connected slot still reads the old list here; the new one is there only after the
    // setter returns.
    Q_EMIT willChange();
    m_meetings = std::move(meetings);
}

void MeetingHistoryManager::setLoading(bool loading)
{
    Q_EMIT willChange();
    m_isLoadingHistory = loading;
}

QCoro::Task<> MeetingHistoryManager::loadHistory()
{
    // Nothing suspends between this test and the setLoading call, so two loads cannot overlap.
    // Later exits with a living manager must clear the flag, or no further load would start.
    if (m_isLoadingHistory)
        co_return;
    setLoading(true);
    QPointer<MeetingHistoryManager> self(this);
    std::optional<TranscriptionHistoryResponse> page;
    QString failure;
    try {
        QCoro::Task<TranscriptionHistoryResponse> fetching = m_services.fetchHistory(1, pageSize);
        page = co_await fetching;
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    // The manager may have been destroyed while the request was pending; members are off limits
    // until this test has passed.
    if (!self)
        co_return;
    QList<MeetingItem> result;
    // An empty optional means failure. A page without items is a success and simply gives an empty
    // list.
    if (!page) {
        qCCritical(Log::app(), "Failed to load transcription history: %s", qUtf8Printable(failure));
        // Nothing of an earlier load stays, such as another account's list.
        setMeetings(result);
        setLoading(false);
        co_return;
    }
    // One reading for the whole page: entries with unreadable dates share it, and the stable sort
    // keeps them in the server's order.
    const QDateTime now = (m_services.clock ? *m_services.clock : Clock::system()).now();
    for (const TranscriptionHistoryItem& item : page->items) {
        const double duration = item.duration.value_or(0);
        // A missing duration counts as 0 and is dropped, as is exactly 120; 120.5 stays. Written
        // as a negated comparison, the test drops NaN too.
        if (!(duration > minimumMeetingSeconds))
            continue;
        MeetingItem meeting;
        const QUuid id = QUuid::fromString(item.id);
        // An entry whose id is no UUID gets a random one, so its id differs after each load.
        meeting.id = id.isNull() ? QUuid::createUuid() : id;
        meeting.title = title(item.text, item.fileName);
        meeting.date = date(item.createdAt, now);
        meeting.duration = duration;
        meeting.isLive = false;
        meeting.participantCount = 1;
        meeting.summary = item.text;
        meeting.recordingType = RecordingType::meeting;
        result.append(m_services.edits ? m_services.edits->applied(meeting) : meeting);
    }
    std::stable_sort(
        result.begin(), result.end(), [](const MeetingItem& a, const MeetingItem& b) { return a.date > b.date; });
    setMeetings(std::move(result));
    setLoading(false);
}

QString MeetingHistoryManager::title(const QString& text, const std::optional<QString>& fileName)
{
    if (fileName && !fileName->isEmpty()) {
        // Only the last extension goes: "standup.final.mp3" becomes "standup.final". A dot in
        // first place is kept, so ".notes" stays whole.
        const qsizetype dot = fileName->lastIndexOf(QLatin1Char('.'));
        const QString base = dot > 0 ? fileName->left(dot) : *fileName;
        static const QRegularExpression machineMade(QStringLiteral("^[A-Fa-f0-9-]{32,36}$"));
        const bool isUuid = !QUuid::fromString(base).isNull() && !base.startsWith(QLatin1Char('{'));
        // The pattern also catches 32 hex digits without dashes. Such names fall through to the
        // text below.
        if (!isUuid && !machineMade.match(base).hasMatch()) {
            if (base.startsWith(QLatin1String("meeting_")))
                return QString(base).replace(QStringLiteral("meeting_"), QStringLiteral("Meeting "));
            return base;
        }
    }
    static const QRegularExpression space(QStringLiteral("\\s+"));
    const QStringList words = text.split(space, Qt::SkipEmptyParts);
    if (words.isEmpty())
        return QStringLiteral("Recording");
    // The dots are added to short texts too: "Hello there" becomes "Hello there...".
    return words.mid(0, 6).join(QLatin1Char(' ')) + QStringLiteral("...");
}

QDateTime MeetingHistoryManager::date(const QString& createdAt, const QDateTime& now)
{
    if (const std::optional<QDateTime> fractional = ISO8601::parseWithFraction(createdAt))
        return *fractional;
    if (const std::optional<QDateTime> plain = ISO8601::parse(createdAt))
        return *plain;
    return now;
}

QList<MeetingItem> MeetingHistoryManager::filteredMeetings(const std::optional<QUuid>& tagId,
    const std::optional<QUuid>& folderId, const OrganizationStore& organization) const
{
    QList<MeetingItem> result = m_meetings;
    if (tagId)
        result.removeIf([&](const MeetingItem& meeting) { return !meeting.tagIds.contains(*tagId); });
    if (!folderId)
        return result;
    const QList<MeetingFolder>& folders = organization.folders();
    const auto folder = std::find_if(
        folders.begin(), folders.end(), [&](const MeetingFolder& candidate) { return candidate.id == *folderId; });
    // An unknown folder id, such as that of a deleted folder, does not filter; the result is still
    // narrowed by the tag.
    if (folder == folders.end())
        return result;
    const QDateTime now = (m_services.clock ? *m_services.clock : Clock::system()).now();
    result.removeIf([&](const MeetingItem& meeting) {
        const MeetingFacts facts { meeting.id, meeting.date, meeting.duration, meeting.isFavorite,
            int(meeting.actionItems.size()), meeting.tagIds };
        return !folder->selects(facts, now);
    });
    return result;
}

std::optional<QString> MeetingHistoryManager::filterTitle(const std::optional<QUuid>& tagId,
    const std::optional<QUuid>& folderId, const OrganizationStore& organization) const
{
    // The tag wins when both ids are given; an id without a matching tag falls through to the
    // folder.
    if (tagId)
        for (const MeetingTag& tag : organization.tags())
            if (tag.id == *tagId)
                return tag.name;
    if (folderId)
        for (const MeetingFolder& folder : organization.folders())
            if (folder.id == *folderId)
                return folder.name;
    return std::nullopt;
}

} // namespace corvane
