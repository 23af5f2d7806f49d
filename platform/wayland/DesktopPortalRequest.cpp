/*
 * Turns an asynchronous portal request into a blocking call. Each wait pairs an optional, filled
 * by a callback, with a local event loop that the callback quits. The portal is looked up first,
 * and the request is sent after that succeeds.
 */
#include "platform/wayland/DesktopPortalRequest.h"

#include <QEventLoop>

#include <optional>

namespace corvane {

DesktopPortalRequest::DesktopPortalRequest(QDBusConnection bus)
    : m_bus(std::move(bus))
{
}

DesktopPortalResponse DesktopPortalRequest::call(
    const QString& interface, const QString& method, const QVariantList& arguments, QVariantMap options, int timeoutMs)
{
    if (!m_bus.isConnected())
        throw DesktopPortalUnreachable { QStringLiteral("no session bus") };
    // Made on this thread, so its answers come to this loop.
    PortalRequests requests(m_bus);
    QEventLoop loop;
    std::optional<bool> found;
    requests.findPortal([&](bool portal) {
        found = portal;
        loop.quit();
    });
    // The callback may have run inside findPortal already. A quit before exec is lost, so entering
    // the loop then would wait for an answer that has come.
    if (!found)
        loop.exec();
    if (!*found)
        throw DesktopPortalUnreachable { QStringLiteral("no desktop portal on the bus") };

    std::optional<DesktopPortalResponse> response;
    QString failure;
    requests.request(interface, method, arguments, std::move(options), timeoutMs,
        PortalRequests::Outcome([&](uint code, const QVariantMap& results, const QString& why) {
            failure = why;
            response = DesktopPortalResponse { code, results };
            loop.quit();
        }));
    if (!response)
        loop.exec();
    if (!failure.isEmpty())
        throw DesktopPortalUnreachable { failure };
    return *response;
}

} // namespace corvane
