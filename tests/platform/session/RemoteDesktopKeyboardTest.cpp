#include "platform/session/RemoteDesktopKeyboard.h"

#include "tests/support/PrivateBus.h"
#include "tests/support/RunTask.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QtConcurrent/QtConcurrentRun>

#include <xkbcommon/xkbcommon-keysyms.h>

#include <gtest/gtest.h>

#include <mutex>
#include <optional>

namespace corvane::test {
namespace {

using KeyboardState = RemoteDesktopKeyboard::State;

// The RemoteDesktop portal as far as a keyboard session goes: each call
// answers with a Request whose Response comes from this connection; Start
// answers as `startAnswer` says, or not at all until `answerStart`.
class FakeRemoteDesktop final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() == QStringLiteral("org.freedesktop.portal.Session")
            && message.member() == QStringLiteral("Close")) {
            closed << message.path();
            connection.send(message.createReply());
            return true;
        }
        if (message.interface() != QStringLiteral("org.freedesktop.portal.RemoteDesktop"))
            return false;
        const QList<QVariant> args = message.arguments();
        const QString method = message.member();
        if (method == QStringLiteral("NotifyKeyboardKeysym")) {
            const std::lock_guard lock(mutex);
            if (keysRefusedFrom >= 0 && keys.size() >= keysRefusedFrom) {
                connection.send(message.createErrorReply(
                    QStringLiteral("org.freedesktop.DBus.Error.Failed"), QStringLiteral("the session is gone")));
                return true;
            }
            keys.append({ quint32(args.at(2).toInt()), args.at(3).toUInt() == 1 });
            connection.send(message.createReply());
            return true;
        }
        const QVariantMap options = qdbus_cast<QVariantMap>(args.last());
        QString sender = message.service().mid(1).replace(u'.', u'_');
        const QString request = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                    .arg(sender, options.value(QStringLiteral("handle_token")).toString());
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        if (method == QStringLiteral("CreateSession")) {
            session = QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                          .arg(sender, options.value(QStringLiteral("session_handle_token")).toString());
            respond(connection, request, 0, { { QStringLiteral("session_handle"), session } });
        } else if (method == QStringLiteral("SelectDevices")) {
            selected = options;
            respond(connection, request, 0, {});
        } else if (method == QStringLiteral("Start")) {
            startRequest = request;
            if (startAnswer)
                respond(connection, request, startAnswer->first, startAnswer->second);
        }
        return true;
    }

    static void respond(const QDBusConnection& connection, const QString& path, uint code, const QVariantMap& results)
    {
        QDBusMessage response = QDBusMessage::createSignal(
            path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        response << code << results;
        connection.send(response);
    }

    QList<std::pair<quint32, bool>> typed()
    {
        const std::lock_guard lock(mutex);
        return keys;
    }

    std::optional<std::pair<uint, QVariantMap>> startAnswer;
    // Keys past this many are refused, as by a session that ended mid-text.
    qsizetype keysRefusedFrom = -1;
    QStringList closed;
    QString session;
    QString startRequest;
    QVariantMap selected;
    std::mutex mutex;
    QList<std::pair<quint32, bool>> keys;
};

const QVariantMap granted { { QStringLiteral("devices"), 1u },
    { QStringLiteral("restore_token"), QStringLiteral("t2") } };

struct PortalBus {
    BarePrivateBus bus;
    QDBusConnection service = QDBusConnection::connectToBus(bus.address(), QStringLiteral("fake-remote-desktop"));
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("keyboard-client"));
    FakeRemoteDesktop portal;

    bool publish()
    {
        return service.registerVirtualObject(
                   QStringLiteral("/org/freedesktop/portal/desktop"), &portal, QDBusConnection::SubPath)
            && service.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    ~PortalBus()
    {
        service.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-remote-desktop"));
        QDBusConnection::disconnectFromBus(QStringLiteral("keyboard-client"));
    }
};

TEST(RemoteDesktopKeyboard, TypesTextAsKeysymsInOrderAndKeepsTheRestoreToken)
{
    PortalBus p;
    if (p.bus.address().isEmpty())
        GTEST_SKIP() << "dbus-daemon is needed";
    ASSERT_TRUE(p.publish());
    p.portal.startAnswer = { 0u, granted };
    QString stored = QStringLiteral("t1");
    RemoteDesktopKeyboard keyboard(p.client, { [&] { return stored; }, [&](const QString& token) { stored = token; } });
    EXPECT_EQ(keyboard.typeText(QStringLiteral("early")), 0); // nothing before the session
    // Ready only once a harmless key has made the desktop's keyboard: keys
    // sent before it is there are lost, the start of the first dictation.
    QList<std::pair<quint32, bool>> keysWhenReady;
    QObject::connect(&keyboard, &RemoteDesktopKeyboard::stateChanged, [&](KeyboardState s) {
        if (s == KeyboardState::ready)
            keysWhenReady = p.portal.typed();
    });
    keyboard.start(2);
    ASSERT_TRUE(waitUntil([&] { return keyboard.state() == KeyboardState::ready; }));
    // Shift pressed and let go, and let go once more once the keyboard is
    // there, so it never stays down.
    const QList<std::pair<quint32, bool>> wake { { XKB_KEY_Shift_L, true }, { XKB_KEY_Shift_L, false },
        { XKB_KEY_Shift_L, false } };
    EXPECT_EQ(keysWhenReady, wake);
    // Keyboard only, kept until revoked, with the token of the last grant.
    EXPECT_EQ(p.portal.selected.value(QStringLiteral("types")).toUInt(), 1u);
    EXPECT_EQ(p.portal.selected.value(QStringLiteral("persist_mode")).toUInt(), 2u);
    EXPECT_EQ(p.portal.selected.value(QStringLiteral("restore_token")).toString(), QStringLiteral("t1"));
    EXPECT_EQ(stored, QStringLiteral("t2"));

    // From a worker thread, as delivery calls it; this thread serves the portal.
    QFuture<qsizetype> typing = QtConcurrent::run([&] { return keyboard.typeText(QStringLiteral("Hé €\n")); });
    ASSERT_TRUE(waitUntil([&] { return typing.isFinished(); }));
    EXPECT_EQ(typing.result(), 5) << "all of it";
    const QList<std::pair<quint32, bool>> expected { { XKB_KEY_H, true }, { XKB_KEY_H, false },
        { XKB_KEY_eacute, true }, { XKB_KEY_eacute, false }, { XKB_KEY_space, true }, { XKB_KEY_space, false },
        { XKB_KEY_EuroSign, true }, { XKB_KEY_EuroSign, false }, { XKB_KEY_Return, true }, { XKB_KEY_Return, false } };
    EXPECT_EQ(p.portal.typed().mid(wake.size()), expected);

    // A paste holds Ctrl round V and lets go in reverse order.
    QFuture<bool> pasting = QtConcurrent::run([&] { return keyboard.post(KeyChord::terminalPaste); });
    ASSERT_TRUE(waitUntil([&] { return pasting.isFinished(); }));
    ASSERT_TRUE(pasting.result());
    const QList<std::pair<quint32, bool>> chord { { XKB_KEY_Control_L, true }, { XKB_KEY_Shift_L, true },
        { XKB_KEY_v, true }, { XKB_KEY_v, false }, { XKB_KEY_Shift_L, false }, { XKB_KEY_Control_L, false } };
    EXPECT_EQ(p.portal.typed().mid(wake.size() + expected.size()), chord);

    // Keys refused partway: the answer is how far the text got, to the end
    // of the last character whose key was let go.
    for (const auto& [refusedFrom, typedUpTo] : { std::pair { 3, 1 }, std::pair { 4, 2 }, std::pair { 0, 0 } }) {
        SCOPED_TRACE(refusedFrom);
        p.portal.keysRefusedFrom = p.portal.typed().size() + refusedFrom;
        QFuture<qsizetype> partial = QtConcurrent::run([&] { return keyboard.typeText(QStringLiteral("Hé €")); });
        ASSERT_TRUE(waitUntil([&] { return partial.isFinished(); }));
        EXPECT_EQ(partial.result(), typedUpTo);
    }
    p.portal.keysRefusedFrom = -1;

    // The desktop closing the session ends typing until it is asked again.
    QDBusMessage closed = QDBusMessage::createSignal(
        p.portal.session, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Closed"));
    closed << QVariantMap();
    p.service.send(closed);
    ASSERT_TRUE(waitUntil([&] { return keyboard.state() == KeyboardState::idle; }));
    EXPECT_EQ(keyboard.typeText(QStringLiteral("x")), 0);

    // Asked again, the session comes back with the token of the last grant.
    keyboard.start(2);
    ASSERT_TRUE(waitUntil([&] { return keyboard.state() == KeyboardState::ready; }));
    EXPECT_EQ(p.portal.selected.value(QStringLiteral("restore_token")).toString(), QStringLiteral("t2"));
}

TEST(RemoteDesktopKeyboard, AResponseFromAnotherSenderIsIgnoredAndARefusalIsTold)
{
    PortalBus p;
    if (p.bus.address().isEmpty())
        GTEST_SKIP() << "dbus-daemon is needed";
    ASSERT_TRUE(p.publish());
    QString stored;
    RemoteDesktopKeyboard keyboard(p.client, { [&] { return stored; }, [&](const QString& token) { stored = token; } });
    QList<KeyboardState> told;
    QObject::connect(&keyboard, &RemoteDesktopKeyboard::stateChanged, [&](KeyboardState s) { told << s; });
    keyboard.start(2);
    ASSERT_TRUE(waitUntil([&] { return !p.portal.startRequest.isEmpty(); }));
    EXPECT_FALSE(p.portal.selected.contains(QStringLiteral("restore_token"))); // none kept yet

    // Another program on the bus answers the prompt in the user's place.
    QDBusConnection intruder = QDBusConnection::connectToBus(p.bus.address(), QStringLiteral("intruder"));
    FakeRemoteDesktop::respond(intruder, p.portal.startRequest, 0, granted);
    intruder.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(keyboard.state(), KeyboardState::starting);
    EXPECT_TRUE(stored.isEmpty());
    QDBusConnection::disconnectFromBus(QStringLiteral("intruder"));

    // The user declines.
    FakeRemoteDesktop::respond(p.service, p.portal.startRequest, 1, {});
    ASSERT_TRUE(waitUntil([&] { return keyboard.state() == KeyboardState::refused; }));
    EXPECT_EQ(told, (QList<KeyboardState> { KeyboardState::starting, KeyboardState::refused }));
    EXPECT_FALSE(keyboard.post(KeyChord::paste));
    EXPECT_TRUE(p.portal.typed().isEmpty());
    EXPECT_TRUE(stored.isEmpty());
    // The session the desktop made for it is ended on its side too.
    EXPECT_TRUE(waitUntil([&] { return p.portal.closed == QStringList { p.portal.session }; }))
        << p.portal.closed.join(QLatin1Char(' ')).toStdString();
}

TEST(RemoteDesktopKeyboard, NoPortalOnTheBusIsUnavailable)
{
    BarePrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "dbus-daemon is needed";
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("lonely-client"));
    RemoteDesktopKeyboard keyboard(client, {});
    keyboard.start(2);
    ASSERT_TRUE(waitUntil([&] { return keyboard.state() == KeyboardState::unavailable; }));
    RemoteDesktopKeyboard versionless(client, {});
    versionless.start(0);
    EXPECT_EQ(versionless.state(), KeyboardState::unavailable);
    QDBusConnection::disconnectFromBus(QStringLiteral("lonely-client"));
}

} // namespace
} // namespace corvane::test
