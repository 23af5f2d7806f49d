#pragma once

#include "platform/calendar/DeviceCalendarSource.h"

#include <qcoro/qcorotask.h>

#include <functional>

namespace corvane {

class CalendarStore;

// What the dashboard's calendar cards ask of the calendars: the device
// calendar's access and Google's sign-in, and the refreshes of the store's
// manager. Main thread.
struct CalendarConnectServices {
    std::function<DeviceCalendarAuthorizationStatus()> deviceStatus;
    std::function<bool()> googleConnected; // a Google token is held
    // True when granted; may throw.
    std::function<QCoro::Task<bool>()> requestDeviceAccess;
    std::function<void()> requestAccessAndOpenSettings;
    // May throw; the result is not read.
    std::function<QCoro::Task<>()> googleSignIn;
    std::function<void()> refreshIntegrations;
    std::function<QCoro::Task<>()> refreshEvents;

    // The shared device calendar and Google managers, and `store`'s manager.
    static CalendarConnectServices forStore(CalendarStore& store);
    // Each empty entry filled from `forStore`.
    CalendarConnectServices completed(CalendarStore& store) const;
};

} // namespace corvane
