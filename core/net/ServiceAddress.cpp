#include "core/net/ServiceAddress.h"

namespace corvane {

QString builtInApiBaseUrl() { return QStringLiteral(CORVANE_API_BASE_URL); }

} // namespace corvane
