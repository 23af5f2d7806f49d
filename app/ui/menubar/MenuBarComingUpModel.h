#pragma once

#include "app/ui/dashboard/CalendarConnectServices.h"
#include "app/ui/dashboard/ComingUpEventRow.h"
#include "core/calendar/UnifiedCalendarEvent.h"

#include <QObject>
#include <QTimeZone>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace corvane {

class CalendarStore;
class Clock;

// The tray panel's "Coming Up" list without its widgets: up to three of
// today's meetings copied from the calendar store, refreshed each time the
// panel shows, or one of the texts that stand in for them. Main thread.
class MenuBarComingUpModel final : public QObject {
    Q_OBJECT
public:
    enum class Content { connect, loading, rows, empty };

    static constexpr int maxRows = 3;
    // A meeting starting sooner than this has its time in orange.
    static constexpr qint64 soonSeconds = 900;

    struct Dependencies {
        CalendarStore* store = nullptr; // the shared one when null
        CalendarConnectServices services; // the store's for each empty entry
        std::optional<bool> screenshotMode; // the launch's when unset
        Clock* clock = nullptr; // the real one when null
        std::optional<QTimeZone> timeZone; // the system's when unset: what "today" means
        ComingUpEventRow::Links links; // the shared link opener and the desktop's browser when empty
    };

    explicit MenuBarComingUpModel(Dependencies dependencies, QObject* parent = nullptr);

    CalendarStore& store() const { return *m_store; }
    const std::vector<UnifiedCalendarEvent>& cachedEvents() const { return m_cachedEvents; }
    bool didInitialLoad() const { return m_didInitialLoad; }

    // The first three of the store's events, in its order, that have a
    // meeting link and start today.
    void reloadCachedEvents();
    // Connect (wins over rows), loading, rows, or nothing today.
    Content content() const;
    QString contentText() const;

    // The section came on the screen: the first copy, the sources, the
    // events, then a copy of what they brought.
    QCoro::Task<> appear();

    // The start's time of day in the locale's short style; empty without one.
    QString timeText(const UnifiedCalendarEvent& event) const;
    // Starts more than 0 and less than 900 s from now.
    bool startsSoon(const UnifiedCalendarEvent& event) const;
    // The platform's name, else the link's host without "www.", else a
    // generic meeting text.
    static QString meetingLinkLabel(const QString& link);
    // The preferred application, else the default browser for a web link.
    void openMeetingLink(const UnifiedCalendarEvent& event) const;

Q_SIGNALS:
    void changed();

private:
    void eventsPublished();

    Dependencies m_deps;
    CalendarStore* m_store;
    CalendarConnectServices m_services;
    bool m_screenshotMode;
    Clock& m_clock;
    QTimeZone m_timeZone;
    ComingUpEventRow::Links m_links;
    std::vector<UnifiedCalendarEvent> m_cachedEvents;
    bool m_didInitialLoad = false;
    size_t m_seenEventCount = 0;
};

} // namespace corvane
