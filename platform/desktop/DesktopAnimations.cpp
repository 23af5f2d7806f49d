#include "platform/desktop/DesktopAnimations.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

namespace corvane {

namespace {

class PortalAnimations final : public DesktopAnimations {
public:
    bool reduceMotion() override
    {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
            QStringLiteral("/org/freedesktop/portal/desktop"), QStringLiteral("org.freedesktop.portal.Settings"),
            QStringLiteral("Read"));
        call << QStringLiteral("org.gnome.desktop.interface") << QStringLiteral("enable-animations");
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 300);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return false;
        // The value comes wrapped in one or two variants.
        QVariant value = reply.arguments().first();
        while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
            value = value.value<QDBusVariant>().variant();
        return value.userType() == QMetaType::Bool && !value.toBool();
    }
};

} // namespace

DesktopAnimations& DesktopAnimations::portal()
{
    static PortalAnimations animations;
    return animations;
}

} // namespace corvane
