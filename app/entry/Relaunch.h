#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace corvane {

class Bundle;
class Clock;
class UserDefaults;

// The environment entry that tells a relaunched process which process it
// replaces; it waits for that one to end before it takes the instance lock.
inline constexpr const char* kRelaunchReplacesPidVariable = "CORVANE_RELAUNCH_REPLACES_PID";

// Starts the bundle's application again half a second from now, detached,
// and quits this one in order (the termination handler marks the clean
// shutdown and mirrors the store). The path travels as an argument of the
// shell, never inside its command text. False when nothing could be started;
// the application quits anyway.
bool relaunchApplication(const Bundle& bundle);

// In a relaunched process: waits at most `timeoutMs` for the process it
// replaces to end. Nothing when it was not relaunched.
void waitForReplacedProcess(int timeoutMs = 10000);

// Restarts the application after the store failed persistently under sync, at
// most once in 180 s and never during a recording. A failure that survives
// relaunches must not restart the application for ever: after three
// relaunches that did not heal the store it stops, and the caller shows the
// store-failure message, until the store has saved again once.
class StoreAutoRecovery {
public:
    static const QString lastRelaunchAtKey; // "StoreAutoRecovery.lastRelaunchAt"
    // Relaunches since the store last saved; survives them, like the date.
    static const QString unhealedRelaunchCountKey; // "StoreAutoRecovery.unhealedRelaunchCount"
    static constexpr qint64 unhealedRelaunchLimit = 3;

    struct Services {
        UserDefaults* defaults = nullptr; // standard when null
        Clock* clock = nullptr; // system when null
        std::function<bool(const Bundle&)> relaunch; // relaunchApplication when empty
    };

    // True when the relaunch was started.
    static bool relaunchIfNeeded(bool recordingInProgress, const Bundle& bundle, const Services& services);
    // The store saved: relaunches may heal it again the next time it fails.
    static void storeSaved(const Services& services);
};

} // namespace corvane
