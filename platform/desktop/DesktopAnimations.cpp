/*
 * Answers whether motion should be reduced, as the inverse of the desktop's animation setting, and
 * tells listeners when that answer flips. The portal reader blocks for one read, then lives on its
 * cached value and the portal's change signal. If that read brings no usable value, it builds a
 * fallback reader and passes on its answers and changes until a portal signal arrives. The
 * GSettings reader is that fallback for the shared instance and also works alone.
 */
#include "platform/desktop/DesktopAnimations.h"

// Before Qt: GIO's headers name a field "signals".
#include <gio/gio.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace corvane {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalSettings = QStringLiteral("org.freedesktop.portal.Settings");
// Serves both as the portal's namespace and as the GSettings schema name, so a change here affects
// both readers.
const QString interfaceNamespace = QStringLiteral("org.gnome.desktop.interface");
const QString animationsKey = QStringLiteral("enable-animations");

// The value comes wrapped in one or two variants.
std::optional<bool> portalAnimationsEnabled(QVariant value)
{
    while (value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    // No value means "cannot tell", which callers must keep apart from false, "animations are
    // off".
    if (value.userType() != QMetaType::Bool)
        return std::nullopt;
    return value.toBool();
}

// The callbacks of `onChange`, each dropped with its context.
class ChangeListeners {
public:
    void add(QObject* context, std::function<void()> changed)
    {
        m_listeners.emplace_back(QPointer<QObject>(context), std::move(changed));
    }
    void notify()
    {
        std::erase_if(m_listeners, [](const auto& listener) { return listener.first.isNull(); });
        // A callback may add another; those wait for the next change.
        const auto listeners = m_listeners;
        // Runs over a copy because a callback that adds a listener may reallocate the member
        // vector. The context is tested again for each entry, since an earlier callback may have
        // deleted a later one's context.
        for (const auto& [context, changed] : listeners) {
            if (context)
                changed();
        }
    }

private:
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> m_listeners;
};

class PortalAnimations final : public QObject, public DesktopAnimations {
    Q_OBJECT

public:
    // `makeFallback` is called only when the portal does not answer.
    PortalAnimations(const QDBusConnection& bus, std::function<std::unique_ptr<DesktopAnimations>()> makeFallback)
        : m_bus(bus)
        , m_makeFallback(std::move(makeFallback))
    {
    }

    bool reduceMotion() override
    {
        // An empty cache means no read has finished yet. In fallback mode the cached value only
        // marks the read as done; the answer is asked of the fallback each time, so it stays
        // current.
        if (!m_reduceMotion)
            m_reduceMotion = readOnce();
        return m_usesFallback ? m_fallback->reduceMotion() : *m_reduceMotion;
    }

    void onChange(QObject* context, std::function<void()> changed) override
    {
        // The first read also subscribes to the portal's signal, so a listener added before anyone
        // asked would otherwise hear nothing.
        reduceMotion();
        m_listeners.add(context, std::move(changed));
    }

private Q_SLOTS:
    void settingChanged(const QDBusMessage& message)
    {
        const QVariantList arguments = message.arguments();
        if (arguments.size() < 3 || arguments[0].toString() != interfaceNamespace
            || arguments[1].toString() != animationsKey)
            return;
        const std::optional<bool> enabled = portalAnimationsEnabled(arguments[2]);
        if (!enabled)
            return;
        // The portal speaks now: it answers from here on.
        const bool before = m_reduceMotion ? reduceMotion() : !*enabled;
        // The old answer is taken before these assignments because they change what reduceMotion()
        // returns. If the fallback said false and the portal now reports animations off, the
        // answer goes from false to true and listeners are told. With no earlier read, both sides
        // are equal and nobody is called.
        m_reduceMotion = !*enabled;
        m_usesFallback = false;
        if (before != *m_reduceMotion)
            m_listeners.notify();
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
        // A value already recorded by settingChanged stands; the reply does not overwrite it.
        if (m_reduceMotion)
            return *m_reduceMotion;
        std::optional<bool> enabled;
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            enabled = portalAnimationsEnabled(reply.arguments().first());
        if (!enabled && m_makeFallback)
            m_fallback = m_makeFallback();
        if (!enabled && m_fallback) {
            m_usesFallback = true;
            // The fallback outlives its use, so the flag silences its changes once the portal has
            // taken over.
            m_fallback->onChange(this, [this] {
                if (m_usesFallback)
                    m_listeners.notify();
            });
            return m_fallback->reduceMotion();
        }
        // With neither a portal value nor a fallback this is false: animations stay on.
        return enabled && !*enabled;
    }

    QDBusConnection m_bus;
    std::function<std::unique_ptr<DesktopAnimations>()> m_makeFallback;
    std::unique_ptr<DesktopAnimations> m_fallback;
    bool m_usesFallback = false;
    std::optional<bool> m_reduceMotion;
    ChangeListeners m_listeners;
};

class GSettingsAnimations final : public DesktopAnimations {
public:
    explicit GSettingsAnimations(const QString& schemaDirectory)
    {
        GSettingsSchemaSource* source = nullptr;
        if (schemaDirectory.isEmpty()) {
            source = g_settings_schema_source_get_default();
            // The default source is borrowed, while one made from a directory is owned. Taking a
            // reference here lets the single unref below fit both cases.
            if (source)
                g_settings_schema_source_ref(source);
        } else {
            source = g_settings_schema_source_new_from_directory(
                QFile::encodeName(schemaDirectory).constData(), nullptr, FALSE, nullptr);
        }
        if (!source)
            return;
        // Asking for a schema or key that is not installed would end the
        // process: both are looked up first.
        GSettingsSchema* schema
            = g_settings_schema_source_lookup(source, interfaceNamespace.toLatin1().constData(), TRUE);
        g_settings_schema_source_unref(source);
        if (!schema)
            return;
        // The settings object holds its own reference to the schema, so ours can be released right
        // after.
        if (g_settings_schema_has_key(schema, animationsKey.toLatin1().constData()))
            m_settings = g_settings_new_full(schema, nullptr, nullptr);
        g_settings_schema_unref(schema);
        if (!m_settings)
            return;
        m_reduceMotion = read();
        g_signal_connect(m_settings, "changed::enable-animations", G_CALLBACK(&GSettingsAnimations::changed), this);
    }

    ~GSettingsAnimations() override
    {
        if (m_settings) {
            // Disconnected first: should anything else keep the settings object alive, a later
            // signal would reach a destroyed reader.
            g_signal_handlers_disconnect_by_data(m_settings, this);
            g_object_unref(m_settings);
        }
    }

    bool reduceMotion() override { return m_reduceMotion; }
    void onChange(QObject* context, std::function<void()> changed) override
    {
        m_listeners.add(context, std::move(changed));
    }

private:
    bool read() const { return !g_settings_get_boolean(m_settings, animationsKey.toLatin1().constData()); }

    static void changed(GSettings*, const gchar*, gpointer self)
    {
        auto& animations = *static_cast<GSettingsAnimations*>(self);
        const bool now = animations.read();
        if (now == animations.m_reduceMotion)
            return;
        // Stored before notifying, so a listener that calls reduceMotion() sees the new answer.
        animations.m_reduceMotion = now;
        animations.m_listeners.notify();
    }

    GSettings* m_settings = nullptr;
    // Stays false when the constructor returns early, which leaves animations on.
    bool m_reduceMotion = false;
    ChangeListeners m_listeners;
};

} // namespace

void DesktopAnimations::onChange(QObject*, std::function<void()>) { }

DesktopAnimations& DesktopAnimations::portal()
{
    static PortalAnimations animations(QDBusConnection::sessionBus(), [] { return gsettings(); });
    return animations;
}

std::unique_ptr<DesktopAnimations> DesktopAnimations::portalOn(
    const QDBusConnection& bus, std::unique_ptr<DesktopAnimations> fallback)
{
    std::function<std::unique_ptr<DesktopAnimations>()> make;
    if (fallback) {
        // std::function needs a copyable callable, which a captured unique_ptr would prevent,
        // hence the shared holder. The maker gives the reader away on its first call and would
        // return null on a second; readOnce() calls it at most once.
        auto given = std::make_shared<std::unique_ptr<DesktopAnimations>>(std::move(fallback));
        make = [given] { return std::move(*given); };
    }
    return std::make_unique<PortalAnimations>(bus, std::move(make));
}

std::unique_ptr<DesktopAnimations> DesktopAnimations::gsettings(const QString& schemaDirectory)
{
    return std::make_unique<GSettingsAnimations>(schemaDirectory);
}

} // namespace corvane

#include "DesktopAnimations.moc"
