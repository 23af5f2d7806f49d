#pragma once

#include "app/overlay/OverlayCard.h"
#include "app/overlay/PendingMeetingReminder.h"

#include <QList>

#include <functional>
#include <optional>

namespace corvane {

class OverlayBadge;
class OverlayPlainButton;
class OverlayTextLabel;
class ReminderTakeNotesButton;

// The reminder card of several upcoming meetings, gathered while a
// reminder card was up: a heading with a bell and a close button, then one
// row per meeting in arrival order (dot, title, how soon, compact
// take-notes control), every row shown; the card grows with the list.
class CombinedMeetingReminderOverlayView final : public OverlayCard {
    Q_OBJECT
public:
    static constexpr int rowTitleMaxWidth = 220;

    // No accent: the system blue of the card's scheme.
    CombinedMeetingReminderOverlayView(QList<PendingMeetingReminder> reminders,
        std::function<void(const PendingMeetingReminder&)> onStart,
        std::function<void(const PendingMeetingReminder&)> onJoinAndStart,
        std::function<void(const QString& link)> onJoinMeeting, std::function<void()> onDismiss,
        std::optional<QColor> accent = std::nullopt, QWidget* parent = nullptr);
    ~CombinedMeetingReminderOverlayView() override;

    // "3 meetings in 15 min", "3 meetings starting now", else "N upcoming
    // meetings".
    static QString heading(const QList<PendingMeetingReminder>& reminders);
    // "in 1 min", "starting" or "in N min".
    static QString rowMinutesPhrase(int minutesBefore);

    struct Row {
        QWidget* dot = nullptr;
        OverlayTextLabel* title = nullptr;
        OverlayTextLabel* minutes = nullptr;
        ReminderTakeNotesButton* takeNotes = nullptr;
    };

    const QList<PendingMeetingReminder>& reminders() const { return m_reminders; }
    OverlayBadge* bell() const { return m_bell; }
    OverlayTextLabel* headingLabel() const { return m_heading; }
    OverlayPlainButton* closeButton() const { return m_close; }
    QWidget* divider() const { return m_divider; }
    const QList<Row>& rows() const { return m_rows; }

protected:
    void applyTheme(const OverlayTheme& theme) override;

private:
    QList<PendingMeetingReminder> m_reminders;
    std::optional<QColor> m_fixedAccent;
    OverlayBadge* m_bell = nullptr;
    OverlayTextLabel* m_heading = nullptr;
    OverlayPlainButton* m_close = nullptr;
    QWidget* m_divider = nullptr;
    QList<Row> m_rows;
};

} // namespace corvane
