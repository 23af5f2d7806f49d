#pragma once

#include <QLoggingCategory>

namespace corvane {

// Diagnostics of the AI client: debug lines, off unless the rule
// "<subsystem>.AIClient.debug=true" turns them on. They carry addresses,
// statuses and sizes, never note or reply text.
const QLoggingCategory& aiClientLog();

} // namespace corvane
