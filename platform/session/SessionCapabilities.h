#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>

#include <array>
#include <cstddef>

namespace corvane {

// What the desktop session lets the app reach in other applications.
enum class SessionCapability : std::size_t { globalHotkeys, synthesizedKeys, focusedFieldReading, screenCapture };
constexpr std::size_t kSessionCapabilityCount = 4;

// Through what a capability works in this session.
enum class CapabilityRoute {
    x11, // the X server sees every window
    portal, // a desktop portal, after the user grants its prompt once
    x11WindowsOnly, // XWayland: only while an X11 window has focus
    desktopShortcut, // a custom shortcut of the desktop's that runs `corvane --toggle-…`
    none,
};

// The desktop portals whose back-ends decide what a Wayland session offers.
enum class DesktopPortal : std::size_t { screenCast, remoteDesktop, globalShortcuts, screenshot };
constexpr std::size_t kDesktopPortalCount = 4;
using PortalVersions = std::array<int, kDesktopPortalCount>; // 0: the desktop has no back-end for it

struct SessionFacts {
    QString sessionType; // XDG_SESSION_TYPE
    QString waylandDisplay; // WAYLAND_DISPLAY
    QString display; // DISPLAY
    PortalVersions portals {};

    static SessionFacts fromEnvironment(const QProcessEnvironment& environment);
};

// Per capability, whether this session can do it and through what. The
// portal routes count only for the portals the app has a client for
// (`clients`, indexed like PortalVersions); the others stay unused facts.
class SessionCapabilities {
public:
    enum class Kind { x11, wayland, none };

    explicit SessionCapabilities(SessionFacts facts = {}, std::array<bool, kDesktopPortalCount> clients = {});

    Kind kind() const;
    // X11 programs run beside the Wayland ones.
    bool hasXWayland() const { return kind() == Kind::wayland && !m_facts.display.isEmpty(); }
    int portalVersion(DesktopPortal portal) const { return m_facts.portals[std::size_t(portal)]; }
    CapabilityRoute route(SessionCapability capability) const;
    // Works for every window, maybe after a prompt of the desktop's.
    bool worksEverywhere(SessionCapability capability) const;
    const SessionFacts& facts() const { return m_facts; }
    // The user allowed the desktop's prompt for a capability on the portal
    // route (this session, or a kept grant).
    bool portalGranted(SessionCapability capability) const { return m_granted[std::size_t(capability)]; }
    void setPortalGranted(SessionCapability capability, bool granted) { m_granted[std::size_t(capability)] = granted; }

    // The Qt platform the app's own windows should use in `environment`, or
    // empty for Qt's own choice: XWayland where it exists, since overlays
    // can place themselves only there. A platform the user set is kept.
    static QByteArray preferredQtPlatform(const QProcessEnvironment& environment);

private:
    bool usable(DesktopPortal portal) const;

    SessionFacts m_facts;
    std::array<bool, kDesktopPortalCount> m_clients;
    std::array<bool, kSessionCapabilityCount> m_granted {}; // by SessionCapability
};

// The process's session, told again once the portals have answered. Main
// thread.
class SessionDetector final : public QObject {
    Q_OBJECT
public:
    // The process's environment and session bus; asked on first use.
    static SessionDetector& shared();

    SessionDetector(const QProcessEnvironment& environment, QDBusConnection bus, QObject* parent = nullptr);

    const SessionCapabilities& capabilities() const { return m_capabilities; }
    // True once every portal question has an answer (or there was none to ask).
    bool settled() const { return m_pending == 0; }
    // Told by the portals' clients as the desktop grants or ends a grant.
    void setPortalGranted(SessionCapability capability, bool granted);

Q_SIGNALS:
    void changed();

private:
    void askPortals(QDBusConnection bus);

    SessionFacts m_facts;
    SessionCapabilities m_capabilities;
    int m_pending = 0;
};

} // namespace corvane
