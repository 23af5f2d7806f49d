#pragma once

#include "app/overlay/OverlayCard.h"

#include <functional>
#include <optional>

namespace corvane {

class OverlayBadge;
class OverlayPlainButton;
class OverlayTextLabel;
class ReminderTakeNotesButton;

// The reminder card of one upcoming calendar meeting: a bell, how soon it
// starts over the meeting's title, the take-notes control (with join
// choices when the meeting has a link) and a close button. It only
// forwards clicks; the controller closes it.
class MeetingReminderOverlayView final : public OverlayCard {
    Q_OBJECT
public:
    // The title is cut to one line beyond this width.
    static constexpr int titleMaxWidth = 240;

    // No accent: the system blue of the card's scheme.
    MeetingReminderOverlayView(QString meetingTitle, int minutesBefore, std::optional<QString> meetingLink,
        std::function<void()> onStart, std::function<void()> onJoinAndStart, std::function<void()> onJoinMeeting,
        std::function<void()> onDismiss, std::optional<QColor> accent = std::nullopt, QWidget* parent = nullptr);
    ~MeetingReminderOverlayView() override;

    // "Starting now", "in 1 minute" or "in N min" for the lead time.
    static QString minutesPhrase(int minutesBefore);

    OverlayBadge* bell() const { return m_bell; }
    OverlayTextLabel* minutesLabel() const { return m_minutes; }
    OverlayTextLabel* titleLabel() const { return m_title; }
    ReminderTakeNotesButton* takeNotes() const { return m_takeNotes; }
    OverlayPlainButton* closeButton() const { return m_close; }

protected:
    void applyTheme(const OverlayTheme& theme) override;

private:
    std::optional<QColor> m_fixedAccent;
    OverlayBadge* m_bell = nullptr;
    OverlayTextLabel* m_minutes = nullptr;
    OverlayTextLabel* m_title = nullptr;
    ReminderTakeNotesButton* m_takeNotes = nullptr;
    OverlayPlainButton* m_close = nullptr;
};

} // namespace corvane
