#include "core/calendar/corelayer/AppleCalendarError.h"

#include "core/util/Localized.h"

namespace corvane::CoreCalendar {

QString AppleCalendarError::errorDescription() const
{
    switch (m_case) {
    case Case::accessDenied:
        return localized(
            "Calendar access denied. Please grant access in System Settings > Privacy & Security > Calendars");
    case Case::noEvents:
        return localized("No events found");
    }
    return {};
}

const char* AppleCalendarError::what() const noexcept
{
    if (m_what.isEmpty())
        m_what = errorDescription().toUtf8();
    return m_what.constData();
}

} // namespace corvane::CoreCalendar
