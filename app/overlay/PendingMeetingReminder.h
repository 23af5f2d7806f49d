#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace corvane {

// One calendar reminder the meeting overlay holds while its card is up.
struct PendingMeetingReminder {
    QUuid id;
    QString title;
    // Lead time in whole minutes; 0 when the meeting starts now.
    int minutesBefore = 0;
    std::optional<QString> meetingLink;

    bool operator==(const PendingMeetingReminder&) const = default;
};

} // namespace corvane
