#pragma once

#include "app/models/MeetingItem.h"
#include "app/server/AccountRecords.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace corvane {

class Clock;
class MeetingEditStore;
class OrganizationStore;

// The meetings of the user's transcription history on the server, for the
// main window: one page, recordings over two minutes, titled and dated,
// newest first; and the selection by tag or meeting folder. Main thread;
// `willChange` fires before a published property is written.
class MeetingHistoryManager final : public QObject {
    Q_OBJECT
public:
    struct Services {
        // One page of the history; throws when nobody is signed in or the
        // request fails. The server facade's when empty.
        std::function<QCoro::Task<TranscriptionHistoryResponse>(int page, int limit)> fetchHistory;
        Clock* clock = nullptr; // the system clock when null
        // The user's edits laid over the server's meetings; none when null.
        MeetingEditStore* edits = nullptr;
    };

    static constexpr int pageSize = 50;
    static constexpr double minimumMeetingSeconds = 120;

    explicit MeetingHistoryManager(Services services, QObject* parent = nullptr);

    const QList<MeetingItem>& meetings() const { return m_meetings; }
    bool isLoadingHistory() const { return m_isLoadingHistory; }

    // Replaces the list with the newest page; a failed load empties it. A
    // call while one runs returns at once.
    QCoro::Task<> loadHistory();

    QList<MeetingItem> filteredMeetings(const std::optional<QUuid>& tagId, const std::optional<QUuid>& folderId,
        const OrganizationStore& organization) const;
    std::optional<QString> filterTitle(const std::optional<QUuid>& tagId, const std::optional<QUuid>& folderId,
        const OrganizationStore& organization) const;

    // The readable title of a history entry: its file's name unless a
    // machine made it, else the first six words of its text.
    static QString title(const QString& text, const std::optional<QString>& fileName);
    // The entry's date, with or without a fraction; `now` when unreadable.
    static QDateTime date(const QString& createdAt, const QDateTime& now);

Q_SIGNALS:
    void willChange();

private:
    void setMeetings(QList<MeetingItem> meetings);
    void setLoading(bool loading);

    Services m_services;
    QList<MeetingItem> m_meetings;
    bool m_isLoadingHistory = false;
};

} // namespace corvane
