#pragma once

#include <vector>

namespace corvane::CoreCalendar::CalendarDisplayLogic {

// All of `items` when `showOnlyMeetings` is false; else those `isMeeting`
// accepts, in their order. Whatever `isMeeting` throws reaches the caller.
template <typename Item, typename Predicate>
std::vector<Item> applyMeetingFilter(const std::vector<Item>& items, bool showOnlyMeetings, Predicate isMeeting)
{
    if (!showOnlyMeetings)
        return items;
    std::vector<Item> meetings;
    for (const Item& item : items) {
        if (isMeeting(item))
            meetings.push_back(item);
    }
    return meetings;
}

} // namespace corvane::CoreCalendar::CalendarDisplayLogic
