#pragma once

#include "app/settings/SettingsEnums.h"

#include <QObject>

namespace corvane {

// Process-wide notifications that listeners follow without holding the
// object that posts them. Posted and delivered on the main thread.
class AppNotifications final : public QObject {
    Q_OBJECT
public:
    static AppNotifications& shared();

Q_SIGNALS:
    // The server environment setting was assigned; its key is already written.
    void apiEnvironmentDidChange(corvane::APIEnvironment environment);

private:
    AppNotifications() = default;
};

} // namespace corvane
