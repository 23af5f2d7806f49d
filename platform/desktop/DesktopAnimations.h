#pragma once

#include <QString>

#include <functional>
#include <memory>

class QDBusConnection;
class QObject;

namespace corvane {

// Whether the desktop wants animations; reduce motion is its opposite.
class DesktopAnimations {
public:
    virtual ~DesktopAnimations() = default;
    virtual bool reduceMotion() = 0;
    // Calls `changed` on the main thread each time the answer changes, for
    // as long as `context` lives. Readers that never change call nothing.
    virtual void onChange(QObject* context, std::function<void()> changed);

    // The settings portal's "org.gnome.desktop.interface enable-animations"
    // on the session bus, or the same key through GSettings where no portal
    // answers; animations stay on when neither can tell.
    static DesktopAnimations& portal();

    // The same reader on a given bus. It asks once, with a short time-out,
    // and then follows the portal's change signal, so views may ask as often
    // as they like without blocking the thread. Where the portal does not
    // answer, `fallback` (when given) answers and tells of its changes.
    static std::unique_ptr<DesktopAnimations> portalOn(
        const QDBusConnection& bus, std::unique_ptr<DesktopAnimations> fallback = nullptr);

    // GSettings' "org.gnome.desktop.interface enable-animations", followed
    // through its change signal (delivered by the main thread's event loop),
    // from the schemas of `schemaDirectory` where given, else the system's;
    // without the schema or the key, animations stay on.
    static std::unique_ptr<DesktopAnimations> gsettings(const QString& schemaDirectory = QString());
};

} // namespace corvane
