#pragma once

#include "core/calendar/UnifiedCalendarEvent.h"

#include <QAbstractButton>

class QLabel;

namespace corvane {

class MenuBarComingUpModel;

// One of today's meetings in the tray panel: its start time (orange when it
// starts within 15 minutes), its title and its service, and "Join" while
// the pointer is over it. A click opens the meeting link.
class MenuBarEventRow final : public QAbstractButton {
    Q_OBJECT
public:
    MenuBarEventRow(UnifiedCalendarEvent event, const MenuBarComingUpModel& model, QWidget* parent = nullptr);

    const UnifiedCalendarEvent& event() const { return m_event; }
    bool isHovered() const { return m_hovered; }
    QLabel* timeLabel() const { return m_time; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* linkLabel() const { return m_link; }
    QLabel* joinBadge() const { return m_join; }
    bool startsSoon() const { return m_soon; }

protected:
    // The button's event handler keeps its name beside the accessor.
    using QAbstractButton::event;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHovered(bool hovered);

    UnifiedCalendarEvent m_event;
    bool m_hovered = false;
    bool m_soon = false;
    QLabel* m_time = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_link = nullptr;
    QLabel* m_join = nullptr;
};

} // namespace corvane
