// Before Qt: GIO's headers name a field "signals".
#include <gio/gio.h>

#include "platform/desktop/DesktopAnimations.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/RunTask.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace corvane::test {
namespace {

// The settings portal's one method we read. It lives on its own thread: the
// reader blocks its thread while it waits for the answer.
class DesktopAnimationsFakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    // Both fields are atomic because two threads touch them: the portal's thread counts and reads
    // in the slot, while the test's thread checks the count and sets the flag.
    std::atomic<int> reads = 0;
    std::atomic<bool> animationsEnabled = false;

public Q_SLOTS:
    // QtDBus calls this slot in the thread the object lives in, so it can answer while the test's
    // thread is blocked in the reader.
    QDBusVariant Read(const QString& nameSpace, const QString& key)
    {
        // Counted before the key is looked at, so a read of some other setting would show up in
        // the count as well.
        ++reads;
        if (nameSpace != QLatin1String("org.gnome.desktop.interface") || key != QLatin1String("enable-animations"))
            return QDBusVariant(QVariant());
        // The portal wraps the value in a second variant.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(bool(animationsEnabled))));
    }
};

// The signal carries the namespace, the key and the value. The value is wrapped in a QDBusVariant
// so that it travels as a D-Bus variant; unwrapped, a bool would go out as a plain boolean and the
// signature would be ssb instead of ssv. A failed send ends only this helper, not the calling
// test.
void sendSettingChanged(QDBusConnection& portal, const QString& key, const QVariant& value)
{
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"));
    signal << QStringLiteral("org.gnome.desktop.interface") << key << QVariant::fromValue(QDBusVariant(value));
    ASSERT_TRUE(portal.send(signal));
}

TEST(DesktopAnimations, AsksThePortalOnceThenFollowsItsChanges)
{
    // Declared first so that it is destroyed last, after the block below has released what uses
    // the bus.
    PrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "dbus-daemon is needed";
    {
        // The reader and the fake portal get a connection each, so their messages really cross the
        // bus as they would between two processes.
        QDBusConnection readerBus = QDBusConnection::connectToBus(bus.address(), QStringLiteral("animations-reader"));
        {
            // No portal on the bus: animations stay on.
            const auto alone = DesktopAnimations::portalOn(readerBus);
            EXPECT_FALSE(alone->reduceMotion());
        }

        QThread portalThread;
        auto* fakePortal = new DesktopAnimationsFakePortal;
        DesktopAnimationsFakePortal& fake = *fakePortal;
        // The object has no parent, which moveToThread requires. From here on its thread owns it:
        // the deleteLater tied to finished frees it, so nothing deletes it by hand.
        fakePortal->moveToThread(&portalThread);
        QObject::connect(&portalThread, &QThread::finished, fakePortal, &QObject::deleteLater);
        portalThread.start();
        QDBusConnection portal = QDBusConnection::connectToBus(bus.address(), QStringLiteral("fake-portal"));
        // The name and the object must both be in place before the next portalOn, which would
        // otherwise find no one to ask.
        ASSERT_TRUE(portal.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
        ASSERT_TRUE(portal.registerObject(
            QStringLiteral("/org/freedesktop/portal/desktop"), fakePortal, QDBusConnection::ExportAllSlots));

        const auto animations = DesktopAnimations::portalOn(readerBus);
        // The fake starts with animations off. That is the opposite of the result without a
        // portal, so true here can only come from its answer.
        EXPECT_TRUE(animations->reduceMotion());
        // Only the stored value changes and no signal is sent, so a reader that asked again would
        // now get a different answer.
        fake.animationsEnabled = true;
        EXPECT_TRUE(animations->reduceMotion()) << "the answer is kept, not asked again";
        EXPECT_EQ(fake.reads, 1);

        // Another key changes nothing; the animations key is followed both
        // ways, and each change is told.
        int told = 0;
        {
            QObject listener;
            animations->onChange(&listener, [&] { ++told; });
            // Sent first on purpose. D-Bus keeps the order of one sender's messages, so once the
            // animations change below has arrived, this one has been dealt with too, and a count
            // of 1 shows that it told nobody.
            sendSettingChanged(portal, QStringLiteral("color-scheme"), 1u);
            sendSettingChanged(portal, QStringLiteral("enable-animations"), true);
            // The signal arrives through the event loop, so the value is waited for rather than
            // checked at once.
            EXPECT_TRUE(waitUntil([&] { return !animations->reduceMotion(); }));
            EXPECT_EQ(told, 1);
            sendSettingChanged(portal, QStringLiteral("enable-animations"), false);
            EXPECT_TRUE(waitUntil([&] { return animations->reduceMotion(); }));
            EXPECT_EQ(told, 2);
        }
        // A listener gone hears nothing more.
        sendSettingChanged(portal, QStringLiteral("enable-animations"), true);
        // The value is still followed without a listener. Waiting for it also proves that the
        // signal was delivered, so the unchanged count below is not just an early look.
        EXPECT_TRUE(waitUntil([&] { return !animations->reduceMotion(); }));
        EXPECT_EQ(told, 2);
        // Still the single read from the start: the changes took their value from the signals.
        EXPECT_EQ(fake.reads, 1);

        // Taken off the bus before its thread ends, so no call can be on its way to an object
        // about to be deleted. The wait matters as well, since a QThread must not be destroyed
        // while it runs.
        portal.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
        portalThread.quit();
        portalThread.wait();
    }
    // Done after the block, when the local objects that hold these connections are gone.
    QDBusConnection::disconnectFromBus(QStringLiteral("animations-reader"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
}

// The desktop's interface schema with only the key read, compiled into a
// folder of its own.
bool writeInterfaceSchema(const QString& folder)
{
    // The ending matters: glib-compile-schemas picks up only files named .gschema.xml.
    QFile xml(folder + QStringLiteral("/org.gnome.desktop.interface.gschema.xml"));
    if (!xml.open(QIODevice::WriteOnly))
        return false;
    xml.write(R"(<schemalist><schema id="org.gnome.desktop.interface" path="/org/gnome/desktop/interface/">)"
              R"(<key name="enable-animations" type="b"><default>true</default></key></schema></schemalist>)");
    // Closed first so that buffered text is on disk before the compiler reads it.
    xml.close();
    // A tool that cannot be started gives a negative result, so a missing compiler also ends as
    // false.
    return QProcess::execute(QStringLiteral("glib-compile-schemas"), { folder }) == 0;
}

TEST(DesktopAnimations, WithoutAPortalFollowsGSettings)
{
    // Every GSettings object of the process shares this backend.
    qputenv("GSETTINGS_BACKEND", "memory");
    QTemporaryDir schemas;
    ASSERT_TRUE(writeInterfaceSchema(schemas.path())) << "glib-compile-schemas is needed";
    PrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "dbus-daemon is needed";
    {
        QDBusConnection readerBus = QDBusConnection::connectToBus(bus.address(), QStringLiteral("gsettings-reader"));
        // No portal is on this bus, so the second argument supplies the value. The schema's
        // default is true, hence no reduced motion at first.
        const auto animations = DesktopAnimations::portalOn(readerBus, DesktopAnimations::gsettings(schemas.path()));
        EXPECT_FALSE(animations->reduceMotion());
        int told = 0;
        QObject listener;
        animations->onChange(&listener, [&] { ++told; });

        // The desktop's settings tool writes the key.
        GSettingsSchemaSource* source = g_settings_schema_source_new_from_directory(
            QFile::encodeName(schemas.path()).constData(), nullptr, FALSE, nullptr);
        ASSERT_NE(source, nullptr);
        // The source has no parent and the lookup is not recursive, so only the schema written
        // above can be found, never one installed on the machine.
        GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", FALSE);
        ASSERT_NE(schema, nullptr);
        // A null backend means the process's default, here the memory one, which is how the reader
        // sees these writes. A null path is allowed because the schema has a fixed path.
        GSettings* writer = g_settings_new_full(schema, nullptr, nullptr);
        // Begins with false because the default is true. Each step is then a real change, true to
        // false to true to false, which makes the three notices counted below.
        for (const bool enabled : { false, true, false }) {
            g_settings_set_boolean(writer, "enable-animations", enabled);
            EXPECT_TRUE(waitUntil([&] { return animations->reduceMotion() == !enabled; })) << enabled;
        }
        EXPECT_EQ(told, 3);
        g_object_unref(writer);
        g_settings_schema_unref(schema);
        g_settings_schema_source_unref(source);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("gsettings-reader"));

    // No such schema: animations stay on.
    QTemporaryDir empty;
    EXPECT_FALSE(DesktopAnimations::gsettings(empty.path())->reduceMotion());
}

} // namespace
} // namespace corvane::test

#include "DesktopAnimationsTest.moc"
