#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

class QEventLoop;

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

// One round of the portals' Request/Response pattern, waited for on the
// calling thread: the call carries a fresh handle token, the Response of its
// request object is awaited in a local event loop, and a Response from any
// other sender than the portal's own bus name is ignored, so another client
// of the bus cannot answer in the portal's place. For worker threads (it
// blocks until the answer or the deadline).
class DesktopPortalRequest final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* portalService = "org.freedesktop.portal.Desktop";
    static constexpr const char* portalPath = "/org/freedesktop/portal/desktop";

    explicit DesktopPortalRequest(QDBusConnection bus);

    // Calls `interface.method(arguments..., options + handle_token)` and
    // waits for its Response. Throws DesktopPortalUnreachable.
    DesktopPortalResponse call(const QString& interface, const QString& method, const QVariantList& arguments,
        QVariantMap options, int timeoutMs);

    // The request object a call with `token` will use.
    static QString requestPath(const QString& uniqueName, const QString& token);
    // A token unique enough for one process's requests and sessions.
    static QString freshToken();
    // The a{sv} a portal answers, whatever form Qt D-Bus hands it in.
    static QVariantMap variantMap(const QVariant& value);

private Q_SLOTS:
    void onResponse(const QDBusMessage& message);

private:
    bool listen(const QString& path);
    void unlisten(const QString& path);

    QDBusConnection m_bus;
    QString m_owner;
    QString m_path;
    std::optional<DesktopPortalResponse> m_response;
    QEventLoop* m_loop = nullptr;
};

} // namespace corvane
