#pragma once

#include "platform/desktop/ApplicationWorkspace.h"

#include <QByteArray>
#include <QHash>

struct _XDisplay;

namespace corvane {

// The desktop's applications from the window manager's EWMH properties: the
// active window (_NET_ACTIVE_WINDOW), its process (_NET_WM_PID) and class
// (WM_CLASS), the managed windows (_NET_CLIENT_LIST). The name shown is the
// desktop entry's whose StartupWMClass or file name matches the class, else
// the class. Main thread.
class X11Workspace final : public ApplicationWorkspace {
public:
    // `displayName` empty: $DISPLAY.
    explicit X11Workspace(QByteArray displayName = {});
    ~X11Workspace() override;
    X11Workspace(const X11Workspace&) = delete;
    X11Workspace& operator=(const X11Workspace&) = delete;

    std::optional<RunningApplication> frontmostApplication() override;
    QList<RunningApplication> runningApplications() override;
    bool isTerminated(const RunningApplication& application) override;
    // A _NET_ACTIVE_WINDOW request as a pager sends it; without a window
    // manager, the window is raised and focused directly.
    bool activate(const RunningApplication& application) override;

    // The name of the desktop entry for a window class; empty when none.
    static QString desktopEntryName(const QString& windowClass);

private:
    _XDisplay* display();
    std::optional<RunningApplication> describe(unsigned long window);
    QList<unsigned long> windowsOf(const char* property);

    QByteArray m_displayName;
    _XDisplay* m_display = nullptr;
    bool m_triedOpen = false;
    QHash<QString, QString> m_names;
};

} // namespace corvane
