#pragma once

#include <QString>
#include <QUrl>

namespace corvane {

// The service's API origin built into this build (scheme and host, no
// trailing slash). A build setting: -DCORVANE_API_BASE_URL=...
QString builtInApiBaseUrl();
// The service's edge worker built into this build, the same way:
// -DCORVANE_EDGE_WORKER_BASE_URL=...
QString builtInEdgeWorkerBaseUrl();

// Whether a token or key may be sent to `url`: a valid address with a host,
// over https, or over http only to this machine, so it never crosses the
// network in the clear.
bool mayCarrySecrets(const QUrl& url);

} // namespace corvane
