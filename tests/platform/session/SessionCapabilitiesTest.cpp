/*
 * Checks how a session's environment, its portal versions and the app's own portal clients
 * together decide which route each capability takes. The table tests feed these inputs straight
 * into SessionCapabilities, so they need no bus. The detector test gets the versions over a
 * private bus instead: SessionDetector asks FakePortal for each interface's version, and its
 * answers become the same facts the table test fills in by hand. Those answers arrive through the
 * event loop, so a detector on Wayland has to be waited for until it has settled before its routes
 * are read.
 */
#include "platform/session/SessionCapabilities.h"

#include "tests/support/PrivateBus.h"
#include "tests/support/RunTask.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>

#include <gtest/gtest.h>

#include <map>

namespace corvane::test {
namespace {

using Route = CapabilityRoute;
using Cap = SessionCapability;

QProcessEnvironment environment(std::initializer_list<std::pair<const char*, const char*>> values)
{
    // Starts empty instead of copying the test process's environment, so a DISPLAY or
    // WAYLAND_DISPLAY set on the machine that runs the tests cannot change a case.
    QProcessEnvironment env;
    for (const auto& [name, value] : values)
        env.insert(QString::fromLatin1(name), QString::fromLatin1(value));
    return env;
}

TEST(SessionCapabilities, EachCapabilitySaysItsRouteInEachSession)
{
    // Set by position, in the same order as PortalVersions. A portal route needs both a version
    // above 0 and a client here: the two kde rows have the same portals, yet without clients
    // hotkeys fall back to desktopShortcut and capture to none.
    const std::array<bool, kDesktopPortalCount> allClients { true, true, true, true };
    // The places are ScreenCast, RemoteDesktop, GlobalShortcuts and one more portal, as the
    // detector test below shows; 0 stands for an absent one. So gnome's third 0 turns its hotkeys
    // to desktopShortcut, while kde's 1 there gives the portal route.
    const PortalVersions gnome { 4, 2, 0, 1 }; // no GlobalShortcuts
    const PortalVersions kde { 4, 2, 1, 1 };
    // Without RemoteDesktop there is no portal for keys, and its row has no DISPLAY either, so
    // keys and field reading both end at none while capture still has ScreenCast.
    const PortalVersions wlr { 4, 0, 0, 1 };
    const struct {
        const char* name;
        QProcessEnvironment env;
        PortalVersions portals;
        std::array<bool, kDesktopPortalCount> clients;
        SessionCapabilities::Kind kind;
        Route hotkeys, keys, field, capture;
    } cases[] = {
        { "x11", environment({ { "XDG_SESSION_TYPE", "x11" }, { "DISPLAY", ":0" } }), {}, {},
            SessionCapabilities::Kind::x11, Route::x11, Route::x11, Route::x11, Route::x11 },
        // Xvfb, a tty start: no session type, an X display.
        { "bare X display", environment({ { "DISPLAY", ":99" } }), {}, {}, SessionCapabilities::Kind::x11, Route::x11,
            Route::x11, Route::x11, Route::x11 },
        { "no display at all", environment({ { "XDG_SESSION_TYPE", "tty" } }), {}, {}, SessionCapabilities::Kind::none,
            Route::none, Route::none, Route::none, Route::none },
        { "gnome, portals with clients",
            environment({ { "XDG_SESSION_TYPE", "wayland" }, { "WAYLAND_DISPLAY", "wayland-0" }, { "DISPLAY", ":0" } }),
            gnome, allClients, SessionCapabilities::Kind::wayland, Route::desktopShortcut, Route::portal,
            Route::x11WindowsOnly, Route::portal },
        { "kde, portals with clients", environment({ { "WAYLAND_DISPLAY", "wayland-0" }, { "DISPLAY", ":1" } }), kde,
            allClients, SessionCapabilities::Kind::wayland, Route::portal, Route::portal, Route::x11WindowsOnly,
            Route::portal },
        { "wlroots without XWayland", environment({ { "XDG_SESSION_TYPE", "wayland" }, { "WAYLAND_DISPLAY", "w" } }),
            wlr, allClients, SessionCapabilities::Kind::wayland, Route::desktopShortcut, Route::none, Route::none,
            Route::portal },
        // A back-end the app has no client for does not make a thing work.
        { "kde, no clients", environment({ { "WAYLAND_DISPLAY", "wayland-0" }, { "DISPLAY", ":1" } }), kde, {},
            SessionCapabilities::Kind::wayland, Route::desktopShortcut, Route::x11WindowsOnly, Route::x11WindowsOnly,
            Route::none },
        // The session type alone, WAYLAND_DISPLAY lost on the way (sudo, a script).
        { "wayland type only", environment({ { "XDG_SESSION_TYPE", "Wayland" }, { "DISPLAY", ":0" } }), {}, {},
            SessionCapabilities::Kind::wayland, Route::desktopShortcut, Route::x11WindowsOnly, Route::x11WindowsOnly,
            Route::none },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The environment gives the session kind and whether X windows can be reached; the portal
        // versions are put in by hand afterwards, where a running app gets them from the detector.
        // The row with "Wayland" in a capital W expects the wayland kind, so the session type has
        // to be matched regardless of case.
        SessionFacts facts = SessionFacts::fromEnvironment(c.env);
        facts.portals = c.portals;
        const SessionCapabilities session(facts, c.clients);
        EXPECT_EQ(session.kind(), c.kind);
        EXPECT_EQ(session.route(Cap::globalHotkeys), c.hotkeys);
        EXPECT_EQ(session.route(Cap::synthesizedKeys), c.keys);
        EXPECT_EQ(session.route(Cap::focusedFieldReading), c.field);
        EXPECT_EQ(session.route(Cap::screenCapture), c.capture);
        // Only a full route counts as working everywhere. Expecting this from the route column
        // keeps the two answers in step: a row whose capture is none must say false here.
        EXPECT_EQ(session.worksEverywhere(Cap::screenCapture), c.capture == Route::x11 || c.capture == Route::portal);
    }
}

TEST(SessionCapabilities, AppWindowsStayOnXWaylandUnlessThePlatformIsChosen)
{
    const struct {
        QProcessEnvironment env;
        QByteArray platform;
    } cases[] = {
        { environment({ { "WAYLAND_DISPLAY", "wayland-0" }, { "DISPLAY", ":0" } }), "xcb" },
        { environment({ { "WAYLAND_DISPLAY", "wayland-0" } }), {} }, // no XWayland: Qt's own choice
        { environment({ { "DISPLAY", ":0" } }), {} },
        { environment({ { "WAYLAND_DISPLAY", "wayland-0" }, { "DISPLAY", ":0" }, { "QT_QPA_PLATFORM", "wayland" } }),
            {} },
    };
    // The first row has both displays and no QT_QPA_PLATFORM, and gets "xcb". Each other row
    // breaks one of these conditions: no X display, no Wayland display, or a platform the user has
    // set. An empty result means no preference, so the user's setting is not overridden.
    for (const auto& c : cases)
        EXPECT_EQ(SessionCapabilities::preferredQtPlatform(c.env), c.platform)
            << c.env.toStringList().join(u' ').toStdString();
}

// The portal front-end's object as far as the detection needs it: each
// interface with a back-end answers its version, the others an error.
class FakePortal final : public QDBusVirtualObject {
public:
    explicit FakePortal(std::map<QString, uint> versions)
        : m_versions(std::move(versions))
    {
    }
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // Get takes an interface name and a property name. Returning false for other messages
        // leaves it to Qt to answer the caller with a D-Bus error.
        if (message.interface() != QStringLiteral("org.freedesktop.DBus.Properties")
            || message.member() != QStringLiteral("Get") || message.arguments().size() != 2)
            return false;
        const auto found = m_versions.find(message.arguments().at(0).toString());
        // An error reply is still an answer, so the caller learns at once that the interface is
        // absent and does not have to wait for a timeout.
        if (found == m_versions.end() || message.arguments().at(1).toString() != QStringLiteral("version")) {
            connection.send(message.createErrorReply(
                QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"), QStringLiteral("No such interface")));
            return true;
        }
        // Properties.Get is declared to return a variant, so the number is wrapped in
        // QDBusVariant; a bare uint would go out with another signature.
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(QVariant(found->second)))));
        return true;
    }

private:
    std::map<QString, uint> m_versions;
};

TEST(SessionDetector, ReadsThePortalVersionsOfAWaylandSession)
{
    BarePrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "dbus-daemon is needed";
    const QProcessEnvironment wayland
        = environment({ { "XDG_SESSION_TYPE", "wayland" }, { "WAYLAND_DISPLAY", "wayland-0" }, { "DISPLAY", ":0" } });
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("session-client"));
    {
        // No portal on the bus: every answer is "absent", and soon.
        SessionDetector detector(wayland, client);
        ASSERT_TRUE(waitUntil([&] { return detector.settled(); }));
        EXPECT_EQ(detector.capabilities().facts().portals, PortalVersions {});
        EXPECT_EQ(detector.capabilities().route(Cap::globalHotkeys), Route::desktopShortcut);
    }
    QDBusConnection service = QDBusConnection::connectToBus(bus.address(), QStringLiteral("fake-portal"));
    FakePortal portal({ { QStringLiteral("org.freedesktop.portal.ScreenCast"), 4 },
        { QStringLiteral("org.freedesktop.portal.RemoteDesktop"), 2 },
        { QStringLiteral("org.freedesktop.portal.GlobalShortcuts"), 1 } });
    // The object goes up before the name is claimed, so whoever finds the name on the bus also
    // finds the object behind it.
    ASSERT_TRUE(service.registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    // A new detector is made because the first one asked while nobody owned the portal's name.
    SessionDetector detector(wayland, client);
    int told = 0;
    // Connected after the constructor has run, so the count below also requires that no answer is
    // told from inside the constructor.
    QObject::connect(&detector, &SessionDetector::changed, [&] { ++told; });
    ASSERT_TRUE(waitUntil([&] { return detector.settled(); }));
    // Four signals for three versions found: the portal that answers with an error is told as
    // well.
    EXPECT_EQ(told, 4);
    EXPECT_EQ(detector.capabilities().facts().portals, (PortalVersions { 4, 2, 1, 0 }));
    // Keys and hotkeys go through the portals the app has clients for.
    EXPECT_EQ(detector.capabilities().route(Cap::synthesizedKeys), Route::portal);
    EXPECT_EQ(detector.capabilities().route(Cap::globalHotkeys), Route::portal);
    EXPECT_EQ(detector.capabilities().kind(), SessionCapabilities::Kind::wayland);

    // An X11 session asks nothing.
    SessionDetector x11(environment({ { "DISPLAY", ":0" } }), client);
    // Checked without running the event loop: with nothing to ask, the detector is settled from
    // the start. The fake portal is still on the bus here, so the empty versions below show it was
    // not consulted.
    EXPECT_TRUE(x11.settled());
    EXPECT_EQ(x11.capabilities().facts().portals, PortalVersions {});
    service.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
}

} // namespace
} // namespace corvane::test
