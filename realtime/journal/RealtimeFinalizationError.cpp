/*
 * Builds the coordinator's refusals, giving each case a text equal to its own name, fixed once at
 * construction.
 */
#include "realtime/journal/RealtimeFinalizationError.h"

namespace corvane {

RealtimeFinalizationError::RealtimeFinalizationError(Case c)
    : m_case(c)
{
    // `what` returns a pointer into this buffer, so the bytes must live as long as the exception.
    m_what = rawValue().toUtf8();
}

QString RealtimeFinalizationError::rawValue() const
{
    switch (m_case) {
    case Case::attemptNotRegistered:
        return QStringLiteral("attemptNotRegistered");
    case Case::supersededAttempt:
        return QStringLiteral("supersededAttempt");
    case Case::cancelled:
        return QStringLiteral("cancelled");
    case Case::invalidRetainedFile:
        return QStringLiteral("invalidRetainedFile");
    case Case::decisionNotReady:
        return QStringLiteral("decisionNotReady");
    case Case::retryRequiresTerminalAttempt:
        return QStringLiteral("retryRequiresTerminalAttempt");
    }
    return {};
}

} // namespace corvane
