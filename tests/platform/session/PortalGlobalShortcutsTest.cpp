/*
 * Plays the desktop portal on a private bus and follows PortalGlobalShortcuts through creating a
 * session, binding, presses, rebinding, refusal and malformed answers. The fake replies to each
 * call with a request path and then sends the outcome as a Response signal on that path. It keeps
 * the session path and the shortcuts offered, which the tests read to check the offer and to send
 * key signals. Signals from another sender or for another session are mixed in to show that they
 * are ignored.
 */
#include "platform/session/PortalGlobalShortcuts.h"

#include "tests/support/PrivateBus.h"
#include "tests/support/RunTask.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>

#include <xkbcommon/xkbcommon-keysyms.h>

#include <gtest/gtest.h>

#include <optional>

namespace corvane::test {
namespace {

using ShortcutsState = PortalGlobalShortcuts::State;

// KDE's GlobalShortcuts portal as far as binding goes: the user accepts the
// keys offered, or declines when `decline` is set.
class FakeGlobalShortcuts final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    // Answers in two steps, as portals do: the method reply carries only the request path, and the
    // result follows in a signal. Calls to other interfaces are left to Qt, which answers them
    // with an error.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != QStringLiteral("org.freedesktop.portal.GlobalShortcuts"))
            return false;
        const QList<QVariant> args = message.arguments();
        const QVariantMap options = qdbus_cast<QVariantMap>(args.last());
        // Request and session paths contain the caller's unique bus name without its colon and
        // with dots as underscores, so :1.42 becomes 1_42. The caller can work out the same path
        // from its own token and listen there before the answer comes.
        const QString sender = message.service().mid(1).replace(u'.', u'_');
        const QString request = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                    .arg(sender, options.value(QStringLiteral("handle_token")).toString());
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        QVariantMap results;
        uint code = 0;
        if (message.member() == QStringLiteral("CreateSession")) {
            session = QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                          .arg(sender, options.value(QStringLiteral("session_handle_token")).toString());
            // The handle is normally sent as a string; a test can put a value of another type in
            // its place.
            results.insert(QStringLiteral("session_handle"), sessionAnswer.value_or(QVariant(session)));
        } else if (message.member() == QStringLiteral("BindShortcuts")) {
            // Argument 0 is the session and argument 1 the list of shortcuts. The list is kept as
            // received, and the trigger text is added only to the copy sent back.
            offered = qdbus_cast<QList<PortalShortcut>>(args.at(1));
            QList<PortalShortcut> bound = offered;
            for (PortalShortcut& s : bound)
                s.properties.insert(QStringLiteral("trigger_description"), QStringLiteral("Meta+Space"));
            results.insert(QStringLiteral("shortcuts"), boundAnswer.value_or(QVariant::fromValue(bound)));
            // Code 0 means success and 1 that the user declined. Declining affects binding only,
            // so the session is still created.
            code = decline ? 1 : 0;
        }
        QDBusMessage response = QDBusMessage::createSignal(
            request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        // The body has to be the code first and then the result map.
        response << code << results;
        connection.send(response);
        return true;
    }

    // Path of the latest session. Each CreateSession replaces it, so a test that needs the earlier
    // one must copy it first.
    QString session;
    QList<PortalShortcut> offered;
    bool decline = false;
    // Answers of other types than the portal's own, when set.
    std::optional<QVariant> sessionAnswer;
    std::optional<QVariant> boundAnswer;
};

// Builds a press or release as the portal sends it: session path, shortcut id, timestamp and
// options. The sender is whichever connection sends it, so the same message can also come from a
// stranger.
QDBusMessage keySignal(const char* name, const QString& session, const QString& id)
{
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.GlobalShortcuts"), QString::fromLatin1(name));
    signal << QVariant::fromValue(QDBusObjectPath(session)) << id << qulonglong(1) << QVariantMap();
    return signal;
}

TEST(PortalGlobalShortcuts, BindsTheShortcutsAndTellsEachPressAndRelease)
{
    BarePrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "dbus-daemon is needed";
    QDBusConnection service = QDBusConnection::connectToBus(bus.address(), QStringLiteral("fake-shortcuts"));
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("shortcuts-client"));
    // Three connections give three unique bus names, so the client can tell the portal's signals
    // from the intruder's.
    QDBusConnection intruder = QDBusConnection::connectToBus(bus.address(), QStringLiteral("shortcuts-intruder"));
    {
        FakeGlobalShortcuts portal;
        ASSERT_TRUE(service.registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal));
        ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

        PortalGlobalShortcuts shortcuts(client);
        QStringList heard;
        QObject::connect(&shortcuts, &PortalGlobalShortcuts::activated, [&](const QString& id) { heard << "+" + id; });
        QObject::connect(
            &shortcuts, &PortalGlobalShortcuts::deactivated, [&](const QString& id) { heard << "-" + id; });
        const PortalShortcut dictation { QStringLiteral("dictation"),
            { { QStringLiteral("description"), QStringLiteral("Dictation") },
                { QStringLiteral("preferred_trigger"),
                    PortalGlobalShortcuts::trigger(XKB_KEY_space, false, true, false, false) } } };
        shortcuts.bind({ dictation });
        ASSERT_TRUE(waitUntil([&] { return shortcuts.state() == ShortcutsState::bound; }));
        // The extra trigger text is not in this list, so it equals exactly what the client asked
        // for.
        ASSERT_EQ(portal.offered, QList<PortalShortcut> { dictation });
        // Modifiers are written in capitals and joined to the key name with plus signs: Alt and
        // space give ALT+space.
        EXPECT_EQ(portal.offered.at(0).properties.value(QStringLiteral("preferred_trigger")).toString(),
            QStringLiteral("ALT+space"));
        ASSERT_EQ(shortcuts.bound().size(), 1);
        // The portal's answer decides what is reported as bound, and it may differ from the keys
        // asked for: here Meta+Space for ALT+space.
        EXPECT_EQ(shortcuts.bound().at(0).properties.value(QStringLiteral("trigger_description")).toString(),
            QStringLiteral("Meta+Space"));

        // Another program's signal, then the portal's press and release.
        intruder.send(keySignal("Activated", portal.session, QStringLiteral("dictation")));
        // This call waits for the daemon's answer. Messages of one connection are handled in
        // order, so the daemon has passed on the intruder's signal before the portal's are sent.
        intruder.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
            QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
        service.send(keySignal("Activated", QStringLiteral("/other/session"), QStringLiteral("dictation")));
        service.send(keySignal("Activated", portal.session, QStringLiteral("dictation")));
        service.send(keySignal("Deactivated", portal.session, QStringLiteral("dictation")));
        // Both signals to be ignored go first, so if either counted, the list would begin with two
        // presses and the comparison below would fail.
        ASSERT_TRUE(waitUntil([&] { return heard.size() >= 2; }));
        EXPECT_EQ(heard, (QStringList { QStringLiteral("+dictation"), QStringLiteral("-dictation") }));

        // The chord changed in Corvane: a new session offers it, and only
        // the new session's presses count.
        const QString first = portal.session;
        PortalShortcut changed = dictation;
        // The copy keeps its id and description; inserting under an existing key replaces only the
        // trigger.
        changed.properties.insert(
            QStringLiteral("preferred_trigger"), PortalGlobalShortcuts::trigger(XKB_KEY_k, true, true, false, false));
        shortcuts.rebind({ changed });
        // The state alone could still be that of the first session, so the wait also asks for a
        // new session path.
        ASSERT_TRUE(waitUntil([&] { return shortcuts.state() == ShortcutsState::bound && portal.session != first; }));
        EXPECT_EQ(portal.offered, QList<PortalShortcut> { changed });
        EXPECT_EQ(portal.offered.at(0).properties.value(QStringLiteral("preferred_trigger")).toString(),
            QStringLiteral("CTRL+ALT+k"));
        heard.clear();
        service.send(keySignal("Activated", first, QStringLiteral("dictation")));
        service.send(keySignal("Activated", portal.session, QStringLiteral("dictation")));
        ASSERT_TRUE(waitUntil([&] { return !heard.isEmpty(); }));
        EXPECT_EQ(heard, QStringList { QStringLiteral("+dictation") });

        // The user declines the desktop's dialog.
        PortalGlobalShortcuts declined(client);
        // Set before binding, since the fake reads it when it answers BindShortcuts. The session
        // is created as usual and then the binding ends as refused, not as unavailable.
        portal.decline = true;
        declined.bind({ dictation });
        ASSERT_TRUE(waitUntil([&] { return declined.state() == ShortcutsState::refused; }));
        service.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    // The portal and its clients were destroyed with the block above, so nothing uses these
    // connections any more.
    for (const char* name : { "fake-shortcuts", "shortcuts-client", "shortcuts-intruder" })
        QDBusConnection::disconnectFromBus(QString::fromLatin1(name));
}

// A faulty portal's answer of other types than its own leaves the shortcuts
// unbound, never read past its types.
TEST(PortalGlobalShortcuts, AnAnswerOfUnexpectedTypesLeavesTheShortcutsUnbound)
{
    BarePrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "dbus-daemon is needed";
    QDBusConnection service = QDBusConnection::connectToBus(bus.address(), QStringLiteral("typed-shortcuts"));
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("typed-client"));
    {
        FakeGlobalShortcuts portal;
        ASSERT_TRUE(service.registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal));
        ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
        // An empty value keeps the fake's normal answer, so each case spoils just one of the two
        // replies.
        const struct {
            const char* what;
            std::optional<QVariant> session;
            std::optional<QVariant> bound;
        } cases[] = {
            { "a session handle as a number", QVariant(7u), std::nullopt },
            { "shortcuts as strings", std::nullopt, QVariant(QStringList { QStringLiteral("dictation") }) },
            { "shortcuts as a map", std::nullopt, QVariant(QVariantMap { { QStringLiteral("dictation"), 1 } }) },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            // Both are assigned for every case, which also clears what the case before had set.
            portal.sessionAnswer = c.session;
            portal.boundAnswer = c.bound;
            // A new object for each case starts without a session or state from the one before.
            PortalGlobalShortcuts shortcuts(client);
            shortcuts.bind({ PortalShortcut { QStringLiteral("dictation"), {} } });
            // A malformed answer ends as unavailable, unlike the user's refusal in the test above,
            // and the list of bound shortcuts stays empty.
            ASSERT_TRUE(waitUntil([&] { return shortcuts.state() == ShortcutsState::unavailable; }));
            EXPECT_TRUE(shortcuts.bound().isEmpty());
        }
        service.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    for (const char* name : { "typed-shortcuts", "typed-client" })
        QDBusConnection::disconnectFromBus(QString::fromLatin1(name));
}

} // namespace
} // namespace corvane::test
