#pragma once

#include "platform/desktop/FrontmostApps.h"

#include <QByteArray>
#include <QHash>

#include <memory>

struct _XDisplay;
class QSocketNotifier;

namespace corvane {

// The active window of an EWMH window manager: _NET_ACTIVE_WINDOW on the
// root window names it, _NET_WM_PID its process, WM_CLASS its class (the
// "bundle identifier"), and the desktop entry of that class its readable
// name. Changes arrive as property events on the root window. Without a
// display nothing is ever in front.
class X11FrontmostApps final : public FrontmostApps {
    Q_OBJECT
public:
    // `displayName` empty: $DISPLAY. `ownBundleIdentifier` stands for this
    // process's own windows.
    explicit X11FrontmostApps(QString ownBundleIdentifier, QByteArray displayName = {}, QObject* parent = nullptr);
    ~X11FrontmostApps() override;

    std::optional<RunningApplication> frontmostApplication() override;
    bool isTerminated(const RunningApplication& application) override;
    QString ownBundleIdentifier() const override { return m_ownBundleIdentifier; }

    // The application owning a top-level window; nothing without a pid.
    std::optional<RunningApplication> applicationOfWindow(unsigned long window);
    // The Name of the desktop entry for a window class, from the XDG data
    // folders; nothing when no entry matches.
    static std::optional<QString> desktopEntryName(const QString& windowClass);

private:
    void readEvents();

    QString m_ownBundleIdentifier;
    _XDisplay* m_display = nullptr;
    unsigned long m_activeWindowAtom = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::optional<qint64> m_lastPid;
    QHash<QString, std::optional<QString>> m_names;
};

} // namespace corvane
