#pragma once

#include <QString>

namespace corvane {

class UrlError;

// The reason name of a network failure used in diagnostics ("timedOut",
// "cannotFindHost", ..., or "code_" and the numeric code).
QString diagnosticReason(const UrlError& error);
// The numeric code, one blank, and the reason name.
QString diagnosticSummary(const UrlError& error);

} // namespace corvane
