#include "app/ui/settings/meetings/MeetingReminderIntervalsView.h"

#include "app/ui/settings/meetings/MeetingsPaneModel.h"
#include "app/ui/settings/meetings/ReminderIntervalChip.h"

#include <QHBoxLayout>

namespace corvane::SettingsUI {

MeetingReminderIntervalsView::MeetingReminderIntervalsView(
    QList<Interval> intervals, std::function<void(qint64)> onToggle, QWidget* parent)
    : QWidget(parent)
    , m_intervals(std::move(intervals))
{
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    for (const Interval& interval : m_intervals) {
        auto* chip = new ReminderIntervalChip(interval.label, this);
        chip->setObjectName(QStringLiteral("settings.meetings.chip.") + QString::number(interval.minutes));
        const qint64 minutes = interval.minutes;
        connect(chip, &QAbstractButton::clicked, this, [onToggle, minutes] { onToggle(minutes); });
        line->addWidget(chip);
        m_chips.append(chip);
    }
}

QList<MeetingReminderIntervalsView::Interval> MeetingReminderIntervalsView::standardIntervals()
{
    QList<Interval> intervals;
    for (int minutes : MeetingsPaneModel::reminderChips)
        intervals.append({ minutes, QString::number(minutes) });
    return intervals;
}

void MeetingReminderIntervalsView::setSelectedMinutes(const std::set<qint64>& selected)
{
    for (qsizetype i = 0; i < m_chips.size(); ++i)
        m_chips[i]->setSelected(selected.contains(m_intervals[i].minutes));
}

ReminderIntervalChip* MeetingReminderIntervalsView::chip(qint64 minutes) const
{
    for (qsizetype i = 0; i < m_chips.size(); ++i)
        if (m_intervals[i].minutes == minutes)
            return m_chips[i];
    return nullptr;
}

} // namespace corvane::SettingsUI
