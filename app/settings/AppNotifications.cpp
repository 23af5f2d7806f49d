/*
 * Creates the notifier on first use and never deletes it.
 */
#include "app/settings/AppNotifications.h"

namespace corvane {

AppNotifications& AppNotifications::shared()
{
    static AppNotifications* instance = new AppNotifications;
    return *instance;
}

} // namespace corvane
