/*
 * Keeps the texts and the seconds counter of one meeting card. The timer is a chain of single
 * firings: schedule sets one up, and its callback adds a second, sets up the next and emits
 * durationChanged.
 */
#include "app/ui/dashboard/LiveMeetingBannerModel.h"

#include "core/util/DurationFormatter.h"
#include "core/util/Localized.h"

namespace corvane {

// m_duration reads the member, since the parameter has been moved from by then; m_meeting must
// stay declared before it.
LiveMeetingBannerModel::LiveMeetingBannerModel(
    MeetingItem meeting, std::function<void()> action, Clock& clock, QObject* parent)
    : QObject(parent)
    , m_meeting(std::move(meeting))
    , m_action(std::move(action))
    , m_clock(clock)
    , m_duration(m_meeting.duration)
{
}

LiveMeetingBannerModel::~LiveMeetingBannerModel() { stopTimer(); }

QString LiveMeetingBannerModel::durationText() const { return DurationFormatter::basicString(m_duration); }

QString LiveMeetingBannerModel::participantsText() const
{
    return localizedFormat("%lld participants", { QString::number(m_meeting.participantCount) });
}

QString LiveMeetingBannerModel::accessibleName() const
{
    return localizedFormat(
        "Live meeting: %@, %lld participants", { m_meeting.title, QString::number(m_meeting.participantCount) });
}

QString LiveMeetingBannerModel::accessibleHint() { return localized("Opens the meeting's notes"); }

void LiveMeetingBannerModel::startTimer()
{
    // A second start while running would add another chain and count twice as fast.
    if (m_timer)
        return;
    schedule();
}

void LiveMeetingBannerModel::schedule()
{
    m_timer = m_clock.schedule(tickMs, this, [this] {
        m_timer.reset();
        // One second per firing, not the time that has passed.
        m_duration += 1;
        // Set up before the signal, so a receiver that calls stopTimer cancels the next firing
        // too.
        schedule();
        Q_EMIT durationChanged();
    });
}

void LiveMeetingBannerModel::stopTimer()
{
    if (!m_timer)
        return;
    m_clock.cancel(*m_timer);
    m_timer.reset();
}

void LiveMeetingBannerModel::activate()
{
    if (m_action)
        m_action();
}

} // namespace corvane
