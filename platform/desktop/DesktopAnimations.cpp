#include "platform/desktop/DesktopAnimations.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>

#include <optional>

namespace corvane {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString interfaceNamespace = QStringLiteral("org.gnome.desktop.interface");
const QString animationsKey = QStringLiteral("enable-animations");

// The value comes wrapped in one or two variants.
std::optional<bool> portalAnimationsEnabled(QVariant value)
{
    while (value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    if (value.userType() != QMetaType::Bool)
        return std::nullopt;
    return value.toBool();
}

class PortalAnimations final : public QObject, public DesktopAnimations {
    Q_OBJECT

public:
    explicit PortalAnimations(const QDBusConnection& bus)
        : m_bus(bus)
    {
    }

    bool reduceMotion() override
    {
        if (!m_reduceMotion)
            m_reduceMotion = readOnce();
        return *m_reduceMotion;
    }

private Q_SLOTS:
    void settingChanged(const QDBusMessage& message)
    {
        const QVariantList arguments = message.arguments();
        if (arguments.size() < 3 || arguments[0].toString() != interfaceNamespace
            || arguments[1].toString() != animationsKey)
            return;
        if (const std::optional<bool> enabled = portalAnimationsEnabled(arguments[2]))
            m_reduceMotion = !*enabled;
    }

private:
    bool readOnce()
    {
        // Subscribed before reading, so a change in between is not lost.
        m_bus.connect(portalService, portalPath, portalSettings, QStringLiteral("SettingChanged"), this,
            SLOT(settingChanged(QDBusMessage)));
        QDBusMessage call
            = QDBusMessage::createMethodCall(portalService, portalPath, portalSettings, QStringLiteral("Read"));
        call << interfaceNamespace << animationsKey;
        const QDBusMessage reply = m_bus.call(call, QDBus::Block, 300);
        if (m_reduceMotion)
            return *m_reduceMotion;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return false;
        const std::optional<bool> enabled = portalAnimationsEnabled(reply.arguments().first());
        return enabled && !*enabled;
    }

    QDBusConnection m_bus;
    std::optional<bool> m_reduceMotion;
};

} // namespace

DesktopAnimations& DesktopAnimations::portal()
{
    static PortalAnimations animations(QDBusConnection::sessionBus());
    return animations;
}

std::unique_ptr<DesktopAnimations> DesktopAnimations::portalOn(const QDBusConnection& bus)
{
    return std::make_unique<PortalAnimations>(bus);
}

} // namespace corvane

#include "DesktopAnimations.moc"
