#pragma once

#include "app/models/MeetingItem.h"
#include "core/async/Clock.h"

#include <QObject>

#include <functional>
#include <optional>

namespace corvane {

// The card of a meeting still being recorded without its widgets: its texts
// and the elapsed-time counter, which starts at the meeting's recorded
// duration and adds one second per firing of a 1 s timer while the card is
// on screen. Firings missed are not made up. Main thread.
class LiveMeetingBannerModel final : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 tickMs = 1000;

    LiveMeetingBannerModel(
        MeetingItem meeting, std::function<void()> action, Clock& clock = Clock::system(), QObject* parent = nullptr);
    ~LiveMeetingBannerModel() override;

    const MeetingItem& meeting() const { return m_meeting; }
    double duration() const { return m_duration; }
    QString durationText() const;
    QString participantsText() const;
    QString accessibleName() const;
    static QString accessibleHint();
    bool isTimerRunning() const { return m_timer.has_value(); }

    void startTimer();
    void stopTimer();
    void activate();

Q_SIGNALS:
    void durationChanged();

private:
    void schedule();

    MeetingItem m_meeting;
    std::function<void()> m_action;
    Clock& m_clock;
    double m_duration;
    std::optional<Clock::TimerId> m_timer;
};

} // namespace corvane
