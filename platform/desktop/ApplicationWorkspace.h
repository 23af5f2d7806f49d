#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace corvane {

// An application with a window on the desktop. The "bundle identifier" here
// is the class of its window's WM_CLASS, the closest thing X11 has to a
// stable application identity.
struct RunningApplication {
    qint64 pid = 0;
    QString bundleIdentifier;
    QString localizedName;
    // The program's file (/proc/<pid>/exe); empty when unreadable.
    QString executablePath;
    quint64 window = 0;
    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

// The desktop's applications as text delivery sees them. Main thread.
class ApplicationWorkspace {
public:
    virtual ~ApplicationWorkspace() = default;

    // The application of the active window; nothing without one.
    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    // Applications with a managed window, in the window manager's order,
    // one entry per window.
    virtual QList<RunningApplication> runningApplications() = 0;
    // The process has ended.
    virtual bool isTerminated(const RunningApplication& application) = 0;
    // Asks the window manager to bring the application's window to the
    // front; false when the request could not be sent.
    virtual bool activate(const RunningApplication& application) = 0;
};

} // namespace corvane
