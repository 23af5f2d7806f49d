/*
 * Reads two desktop preferences from the settings portal over the session bus and turns them into
 * plain values. Both readers go through one helper, which blocks for the reply and gives an
 * invalid value on failure; their type checks then turn that into the standard answer. Nothing is
 * cached, so each call costs a bus round trip on the calling thread.
 */
#include "platform/desktop/DesktopAccessibility.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

#include <cmath>

namespace corvane {

namespace {

QVariant desktopAccessibilitySetting(const QString& group, const QString& key)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
        QStringLiteral("/org/freedesktop/portal/desktop"), QStringLiteral("org.freedesktop.portal.Settings"),
        QStringLiteral("Read"));
    call << group << key;
    // Waits at most 300 ms; an error or time-out fails the reply type check below.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 300);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // The value comes wrapped in one or two variants.
    QVariant value = reply.arguments().first();
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

class PortalAccessibility final : public DesktopAccessibility {
public:
    bool increasedContrast() override
    {
        // 1 asks for higher contrast; 0 states no preference.
        const QVariant value
            = desktopAccessibilitySetting(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("contrast"));
        return value.userType() == QMetaType::UInt && value.toUInt() == 1;
    }
    double textScale() override
    {
        const QVariant value = desktopAccessibilitySetting(
            QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("text-scaling-factor"));
        if (value.userType() != QMetaType::Double)
            return 1.0;
        // Out-of-range factors are replaced, not clamped: 1.25 passes, while 0.1, 9 or NaN give
        // 1.0.
        const double scale = value.toDouble();
        // A broken setting must not shrink the text away or blow it up.
        return std::isfinite(scale) && scale >= 0.5 && scale <= 4.0 ? scale : 1.0;
    }
};

} // namespace

DesktopAccessibility& DesktopAccessibility::portal()
{
    static PortalAccessibility accessibility;
    return accessibility;
}

} // namespace corvane
