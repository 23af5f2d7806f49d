#pragma once

#include <QObject>

namespace corvane {

// When the computer sleeps and wakes, and when the user comes back to this
// session (a switch back from another user, or an unlocked screen). This
// base never tells anything; `LoginSessionEvents` hears logind and the
// screen saver.
class SessionEvents : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void aboutToSleep();
    void woke();
    void sessionBecameActive();
    void screenUnlocked();
};

} // namespace corvane
