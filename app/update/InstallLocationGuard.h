#pragma once

#include "app/diagnostics/RemoteLogSink.h"

#include <QString>

#include <functional>
#include <optional>

namespace corvane {

// Notices an application that runs from where it cannot be kept up to date:
// a translocated copy or a bundle on a read-only mount. Here installing is
// the package manager's job, so the guard reports and remembers; it copies
// nothing and shows no alert. Main thread.
class InstallLocationGuard {
public:
    struct Services {
        RemoteLogSink log; // shared when empty
        // Whether the file system holding a path is mounted read-only; empty
        // when that cannot be told. statvfs when empty.
        std::function<std::optional<bool>(const QString& path)> readOnlyMount;
    };

    InstallLocationGuard();
    explicit InstallLocationGuard(Services services);
    static InstallLocationGuard& shared();

    // Runs once at start-up; nothing in screenshot mode. True when the
    // location is bad.
    bool check(const QString& bundlePath, bool screenshotMode);
    // An unreadable mount counts as writable.
    bool isOnReadOnlyVolume(const QString& path) const;
    // Marks the session; the software updater's hand-off asks only once.
    void presentMoveRequiredAlert(const QString& bundlePath);
    bool didPresentThisSession() const { return m_didPresentThisSession; }

    static std::optional<bool> statvfsReadOnly(const QString& path);

private:
    Services m_services;
    bool m_didPresentThisSession = false;
};

} // namespace corvane
