/*
 * Hands out the two base addresses set at build time, and decides from a URL's validity, scheme
 * and host whether a secret may go to it.
 */
#include "core/net/ServiceAddress.h"

#include <QHostAddress>

namespace corvane {

QString builtInApiBaseUrl() { return QStringLiteral(CORVANE_API_BASE_URL); }

QString builtInEdgeWorkerBaseUrl() { return QStringLiteral(CORVANE_EDGE_WORKER_BASE_URL); }

namespace {

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // Only an IP literal parses here and no name is looked up, so "localhost" is the one name that
    // passes.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

bool mayCarrySecrets(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == u"https" || (scheme == u"http" && isLoopbackHost(url.host()));
}

} // namespace corvane
