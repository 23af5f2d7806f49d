#include "app/dictation/InsertionResult.h"

namespace corvane {

QMap<QString, QString> InsertionResult::telemetry() const
{
    return { { QStringLiteral("insertion_outcome"), toRaw(outcome) }, { QStringLiteral("insertion_method"), method },
        { QStringLiteral("insertion_reason"), reason } };
}

QString InsertionResult::dictationOutcome() const
{
    switch (outcome) {
    case InsertionOutcome::verified:
        return QStringLiteral("success");
    case InsertionOutcome::pasteDispatched:
        return QStringLiteral("paste_dispatched");
    case InsertionOutcome::unverified:
        return QStringLiteral("delivery_unverified");
    case InsertionOutcome::blocked:
    case InsertionOutcome::failed:
        return QStringLiteral("delivery_blocked");
    case InsertionOutcome::duplicateSuppressed:
        return QStringLiteral("duplicate_suppressed");
    }
    return QStringLiteral("delivery_blocked");
}

} // namespace corvane
