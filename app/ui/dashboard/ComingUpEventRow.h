#pragma once

#include "core/calendar/UnifiedCalendarEvent.h"
#include "core/util/RelativeDate.h"

#include <QUrl>
#include <QWidget>

#include <functional>

class QLabel;

namespace corvane {

class DateBlock;
class WorkspaceCapsuleButton;

// One event of the "Coming up" card: its day, its title and start, and a
// "Join" button when it carries a meeting link. A click elsewhere on the row
// selects the event.
class ComingUpEventRow final : public QWidget {
    Q_OBJECT
public:
    struct Links {
        // The meeting link opener's answer: true when it opened the link.
        std::function<bool(const QString& link)> openMeetingLink;
        // The desktop's default handler.
        std::function<void(const QUrl& url)> openURL;
    };

    ComingUpEventRow(UnifiedCalendarEvent event, bool isFirst, std::function<void()> onSelect,
        DateFormattingContext dates, Links links = {}, QWidget* parent = nullptr);

    const UnifiedCalendarEvent& event() const { return m_event; }
    DateBlock* dateBlock() const { return m_dateBlock; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* timeLabelView() const { return m_time; }
    WorkspaceCapsuleButton* joinButton() const { return m_join; }

    // "Today 3:00 PM", "Tomorrow 9:30 AM", "Mar 14 10:00 AM"; empty without a start.
    static QString timeLabel(const UnifiedCalendarEvent& event, const DateFormattingContext& dates);
    // The chosen application, else a web link through the default handler,
    // else nothing: a link from a calendar never opens another scheme.
    static void joinMeeting(const QString& link, const Links& links);
    // The shared opener and the desktop's handler for every empty entry.
    static Links completed(Links links);

protected:
    // QWidget's event handler keeps its name beside the accessor.
    using QWidget::event;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    UnifiedCalendarEvent m_event;
    std::function<void()> m_onSelect;
    Links m_links;
    DateBlock* m_dateBlock = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_time = nullptr;
    WorkspaceCapsuleButton* m_join = nullptr;
};

} // namespace corvane
