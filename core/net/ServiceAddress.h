#pragma once

#include <QString>

namespace corvane {

// The service's API origin built into this build (scheme and host, no
// trailing slash). A build setting: -DCORVANE_API_BASE_URL=...
QString builtInApiBaseUrl();

} // namespace corvane
