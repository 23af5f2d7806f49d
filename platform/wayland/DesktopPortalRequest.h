#pragma once

#include "platform/session/PortalRequests.h"

#include <QDBusConnection>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace corvane {

// What a portal request ended with: 0 granted, 1 the user cancelled the
// prompt, 2 it ended another way (refused, the dialog closed).
struct DesktopPortalResponse {
    uint code = 2;
    QVariantMap results;
};

// A failure to reach the portal at all (no back-end, no bus, no answer).
struct DesktopPortalUnreachable {
    QString reason;
};

// One round of the portals' Request/Response pattern (PortalRequests),
// waited for on the calling thread in a local event loop. For worker
// threads (it blocks until the answer or the deadline).
class DesktopPortalRequest final {
public:
    explicit DesktopPortalRequest(QDBusConnection bus);

    // Calls `interface.method(arguments..., options + handle_token)` and
    // waits for its Response. Throws DesktopPortalUnreachable.
    DesktopPortalResponse call(const QString& interface, const QString& method, const QVariantList& arguments,
        QVariantMap options, int timeoutMs);

    static QString requestPath(const QString& uniqueName, const QString& token)
    {
        return PortalRequests::requestPath(uniqueName, token);
    }
    static QString freshToken() { return PortalRequests::freshToken(); }
    static QVariantMap variantMap(const QVariant& value) { return PortalRequests::variantMap(value); }

private:
    QDBusConnection m_bus;
};

} // namespace corvane
