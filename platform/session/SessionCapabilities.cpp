/*
 * Works out how the app can reach other windows from three environment variables and the versions
 * the desktop portals report. SessionCapabilities is the plain decision over those facts;
 * SessionDetector gathers them, asking the portals only on Wayland and without blocking. Until a
 * portal answers, its version is 0, so routes first read as if it were absent. Each answer
 * rebuilds the capabilities and emits `changed`, and users should read the route again then.
 */
#include "platform/session/SessionCapabilities.h"

#include "platform/session/PortalRequests.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QLoggingCategory>

namespace corvane {

namespace {

Q_LOGGING_CATEGORY(sessionLog, "corvane.Session")

constexpr std::array<const char*, kDesktopPortalCount> kPortalInterfaces = {
    "org.freedesktop.portal.ScreenCast",
    "org.freedesktop.portal.RemoteDesktop",
    "org.freedesktop.portal.GlobalShortcuts",
    "org.freedesktop.portal.Screenshot",
};

// The portals the app has a client for, indexed like PortalVersions.
constexpr std::array<bool, kDesktopPortalCount> kPortalClients = { true, true, true, false };

// A portal that is being started by the bus may take a while; one that
// never answers must not keep the screens waiting for ever.
constexpr int kPortalTimeoutMs = PortalRequests::kQuickAnswerMs;

} // namespace

SessionFacts SessionFacts::fromEnvironment(const QProcessEnvironment& environment)
{
    SessionFacts facts;
    // Put in one form because `kind` compares it with a lowercase word. The two display names stay
    // as they are, since only their being empty or not matters.
    facts.sessionType = environment.value(QStringLiteral("XDG_SESSION_TYPE")).trimmed().toLower();
    facts.waylandDisplay = environment.value(QStringLiteral("WAYLAND_DISPLAY"));
    facts.display = environment.value(QStringLiteral("DISPLAY"));
    return facts;
}

SessionCapabilities::SessionCapabilities(SessionFacts facts, std::array<bool, kDesktopPortalCount> clients)
    : m_facts(std::move(facts))
    , m_clients(clients)
{
}

SessionCapabilities::Kind SessionCapabilities::kind() const
{
    // A Wayland compositor hides its windows from X11 programs, whatever
    // else is set beside it.
    if (!m_facts.waylandDisplay.isEmpty() || m_facts.sessionType == QLatin1String("wayland"))
        return Kind::wayland;
    // Reached only without a sign of Wayland. With both displays set the kind is `wayland`, and
    // DISPLAY then tells hasXWayland that X11 programs run too. A session type of "x11" without
    // DISPLAY gives `none`.
    if (!m_facts.display.isEmpty())
        return Kind::x11;
    return Kind::none;
}

bool SessionCapabilities::usable(DesktopPortal portal) const
{
    // Both are needed: the screenshot portal may report a version, yet stays unusable while
    // kPortalClients has false for it.
    return portalVersion(portal) > 0 && m_clients[std::size_t(portal)];
}

// The portal matters only on Wayland; the other two kinds are settled first. For synthesizedKeys,
// a RemoteDesktop version of 2 with a client gives `portal`; version 0 gives `x11WindowsOnly` if
// DISPLAY is set and `none` if not. The user's grant plays no part: `portal` says which way to go,
// and portalGranted whether it is open.
CapabilityRoute SessionCapabilities::route(SessionCapability capability) const
{
    switch (kind()) {
    case Kind::none:
        return CapabilityRoute::none;
    case Kind::x11:
        return CapabilityRoute::x11;
    case Kind::wayland:
        break;
    }
    const CapabilityRoute xwayland = hasXWayland() ? CapabilityRoute::x11WindowsOnly : CapabilityRoute::none;
    switch (capability) {
    case SessionCapability::globalHotkeys:
        // The one capability that has a route in every Wayland session.
        return usable(DesktopPortal::globalShortcuts) ? CapabilityRoute::portal : CapabilityRoute::desktopShortcut;
    case SessionCapability::synthesizedKeys:
        return usable(DesktopPortal::remoteDesktop) ? CapabilityRoute::portal : xwayland;
    case SessionCapability::focusedFieldReading:
        // Wayland-native toolkits never report focus over AT-SPI.
        return xwayland;
    case SessionCapability::screenCapture:
        // X11 capture on XWayland reads a black screen.
        return usable(DesktopPortal::screenCast) ? CapabilityRoute::portal : CapabilityRoute::none;
    }
    return CapabilityRoute::none;
}

bool SessionCapabilities::worksEverywhere(SessionCapability capability) const
{
    switch (route(capability)) {
    case CapabilityRoute::x11:
    case CapabilityRoute::portal:
    case CapabilityRoute::desktopShortcut:
        return true;
    case CapabilityRoute::x11WindowsOnly:
    case CapabilityRoute::none:
        return false;
    }
    return false;
}

QByteArray SessionCapabilities::preferredQtPlatform(const QProcessEnvironment& environment)
{
    // Being set is enough, even to an empty value.
    if (environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
        return {};
    // Built from the environment alone, with no portal or client, which is all hasXWayland looks
    // at; so this needs no bus and no application object. On a plain X11 session the result is
    // empty and Qt chooses.
    const SessionCapabilities session(SessionFacts::fromEnvironment(environment));
    return session.hasXWayland() ? QByteArrayLiteral("xcb") : QByteArray();
}

SessionDetector& SessionDetector::shared()
{
    // Never deleted, so no destructor runs at exit, when the bus connection may be gone. The
    // detector belongs to the thread that calls this first, which has to be the main one.
    static auto* detector
        = new SessionDetector(QProcessEnvironment::systemEnvironment(), QDBusConnection::sessionBus());
    return *detector;
}

SessionDetector::SessionDetector(const QProcessEnvironment& environment, QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , m_facts(SessionFacts::fromEnvironment(environment))
    , m_capabilities(m_facts, kPortalClients)
{
    // An X11 session needs no portal, and asking would start one for nothing.
    if (m_capabilities.kind() == SessionCapabilities::Kind::wayland && bus.isConnected())
        askPortals(bus);
    qCInfo(sessionLog).noquote() << "Session:"
                                 << (m_facts.sessionType.isEmpty() ? QStringLiteral("?") : m_facts.sessionType)
                                 << "Wayland:" << !m_facts.waylandDisplay.isEmpty()
                                 << "X display:" << !m_facts.display.isEmpty();
}

void SessionDetector::askPortals(QDBusConnection bus)
{
    for (std::size_t index = 0; index < kDesktopPortalCount; ++index) {
        QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
            QStringLiteral("/org/freedesktop/portal/desktop"), QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"));
        get.setArguments({ QString::fromLatin1(kPortalInterfaces[index]), QStringLiteral("version") });
        // One call per portal, answered in whatever order; the captured index tells which entry a
        // reply fills. As children of the detector, the watchers go with it, and no reply reaches
        // a deleted object.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(get, kPortalTimeoutMs), this);
        ++m_pending;
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, index] {
            watcher->deleteLater();
            const QDBusPendingReply<QDBusVariant> reply = *watcher;
            // No back-end for the interface: an error, which means "absent".
            m_facts.portals[index] = reply.isValid() ? qMax(0, reply.value().variant().toInt()) : 0;
            if (reply.isValid())
                qCInfo(sessionLog) << kPortalInterfaces[index] << "version" << m_facts.portals[index];
            const SessionCapabilities before = m_capabilities;
            m_capabilities = SessionCapabilities(m_facts, kPortalClients);
            // The new object starts with nothing granted, so grants set while the portals were
            // still answering are carried over. A new SessionCapability has to be added to this
            // list, or its grant is lost with the next answer.
            for (SessionCapability capability : { SessionCapability::globalHotkeys, SessionCapability::synthesizedKeys,
                     SessionCapability::focusedFieldReading, SessionCapability::screenCapture })
                m_capabilities.setPortalGranted(capability, before.portalGranted(capability));
            // Counted down before the signal, so a slot on the last `changed` already finds
            // `settled` true.
            --m_pending;
            Q_EMIT changed();
        });
    }
}

void SessionDetector::setPortalGranted(SessionCapability capability, bool granted)
{
    // Repeating the same grant emits nothing, so a portal's client may report it as often as it
    // likes.
    if (m_capabilities.portalGranted(capability) == granted)
        return;
    m_capabilities.setPortalGranted(capability, granted);
    Q_EMIT changed();
}

} // namespace corvane
