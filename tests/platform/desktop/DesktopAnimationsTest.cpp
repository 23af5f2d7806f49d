#include "platform/desktop/DesktopAnimations.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/RunTask.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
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
    std::atomic<int> reads = 0;
    std::atomic<bool> animationsEnabled = false;

public Q_SLOTS:
    QDBusVariant Read(const QString& nameSpace, const QString& key)
    {
        ++reads;
        if (nameSpace != QLatin1String("org.gnome.desktop.interface") || key != QLatin1String("enable-animations"))
            return QDBusVariant(QVariant());
        // The portal wraps the value in a second variant.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(bool(animationsEnabled))));
    }
};

void sendSettingChanged(QDBusConnection& portal, const QString& key, const QVariant& value)
{
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"));
    signal << QStringLiteral("org.gnome.desktop.interface") << key << QVariant::fromValue(QDBusVariant(value));
    ASSERT_TRUE(portal.send(signal));
}

TEST(DesktopAnimations, AsksThePortalOnceThenFollowsItsChanges)
{
    PrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "dbus-daemon is needed";
    {
        QDBusConnection readerBus = QDBusConnection::connectToBus(bus.address(), QStringLiteral("animations-reader"));
        {
            // No portal on the bus: animations stay on.
            const auto alone = DesktopAnimations::portalOn(readerBus);
            EXPECT_FALSE(alone->reduceMotion());
        }

        QThread portalThread;
        auto* fakePortal = new DesktopAnimationsFakePortal;
        DesktopAnimationsFakePortal& fake = *fakePortal;
        fakePortal->moveToThread(&portalThread);
        QObject::connect(&portalThread, &QThread::finished, fakePortal, &QObject::deleteLater);
        portalThread.start();
        QDBusConnection portal = QDBusConnection::connectToBus(bus.address(), QStringLiteral("fake-portal"));
        ASSERT_TRUE(portal.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
        ASSERT_TRUE(portal.registerObject(
            QStringLiteral("/org/freedesktop/portal/desktop"), fakePortal, QDBusConnection::ExportAllSlots));

        const auto animations = DesktopAnimations::portalOn(readerBus);
        EXPECT_TRUE(animations->reduceMotion());
        fake.animationsEnabled = true;
        EXPECT_TRUE(animations->reduceMotion()) << "the answer is kept, not asked again";
        EXPECT_EQ(fake.reads, 1);

        // Another key changes nothing; the animations key is followed both ways.
        sendSettingChanged(portal, QStringLiteral("color-scheme"), 1u);
        sendSettingChanged(portal, QStringLiteral("enable-animations"), true);
        EXPECT_TRUE(waitUntil([&] { return !animations->reduceMotion(); }));
        sendSettingChanged(portal, QStringLiteral("enable-animations"), false);
        EXPECT_TRUE(waitUntil([&] { return animations->reduceMotion(); }));
        EXPECT_EQ(fake.reads, 1);

        portal.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
        portalThread.quit();
        portalThread.wait();
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("animations-reader"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
}

} // namespace
} // namespace corvane::test

#include "DesktopAnimationsTest.moc"
