#pragma once

#include <QList>
#include <QWidget>

#include <functional>
#include <set>

namespace corvane::SettingsUI {

class ReminderIntervalChip;

// The reminder times as a row of chips, one per interval, each drawn
// selected while its minutes are in the set.
class MeetingReminderIntervalsView : public QWidget {
    Q_OBJECT
public:
    struct Interval {
        qint64 minutes = 0;
        QString label;
    };

    // `onToggle` runs with a tapped chip's minutes.
    MeetingReminderIntervalsView(
        QList<Interval> intervals, std::function<void(qint64)> onToggle, QWidget* parent = nullptr);

    // 0, 5, 10, 15, 30 and 60 minutes, labelled with their number.
    static QList<Interval> standardIntervals();

    void setSelectedMinutes(const std::set<qint64>& selected);
    const QList<ReminderIntervalChip*>& chips() const { return m_chips; }
    ReminderIntervalChip* chip(qint64 minutes) const;

private:
    QList<Interval> m_intervals;
    QList<ReminderIntervalChip*> m_chips;
};

} // namespace corvane::SettingsUI
