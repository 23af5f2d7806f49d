#pragma once

#include "app/dictation/DictationEnhancementBudget.h"
#include "app/dictation/DictationEnhancementDelivery.h"
#include "app/dictation/DictationOrigin.h"
#include "core/telemetry/RemoteLogger.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>

namespace corvane {

class DictationStageContext;

// The language-model clean-up of an on-device dictation: the edge worker
// first (one retry after a second for a failure worth retrying), then the
// origin server, every candidate judged by the fidelity guard and the
// decision kept in the operation. It never fails: no text means the raw one
// is delivered. Main thread.
class DictationEnhancement {
public:
    using Dependencies = DictationServers;

    struct Inputs {
        QString rawText; // trimmed
        std::optional<QString> annotatedText; // sent instead of the raw text when present
        std::optional<QString> screenContext;
        std::optional<QString> screenAppName;
        std::optional<QString> language;
        std::optional<double> audioDuration;
        // The field the dictation is typed into, for the origin's prompt.
        std::optional<QString> focusedFieldText;
        std::optional<QString> focusedFieldRole;
        std::shared_ptr<DictationStageContext> operation; // may be null
    };

    static constexpr qint64 budgetMs = 1500;
    static constexpr qint64 retryDelayMs = 1000;

    DictationEnhancement();
    explicit DictationEnhancement(Dependencies dependencies);

    // `enhanceTranscription` against `budgetMs`; throws CancellationError
    // when `cancellation` is cancelled.
    QCoro::Task<DictationEnhancementBudget::Outcome> enhanceWithinBudget(
        Inputs inputs, CancellationToken cancellation, qint64 budget = budgetMs);
    QCoro::Task<std::optional<QString>> enhanceTranscription(Inputs inputs, DictationEnhancementBudget::Scope scope);
    QCoro::Task<std::optional<QString>> enhanceViaEdge(Inputs inputs, DictationEnhancementBudget::Scope scope);
    QCoro::Task<std::optional<QString>> enhanceViaOrigin(Inputs inputs, DictationEnhancementBudget::Scope scope);

    // The origin's request text when a screen context is given.
    static QString buildEnhancementPrompt(const QString& transcription, const QString& screenContext,
        const std::optional<QString>& screenAppName, const std::optional<QString>& focusedFieldText,
        const std::optional<QString>& focusedFieldRole);
    // Judges a server's candidate and keeps the decision in the operation.
    static DictationEnhancementDelivery resolveServerCandidate(DictationStageContext* operation,
        const std::optional<QString>& candidate, const QString& rawText, const QString& sourceName,
        const std::optional<QString>& serverFallback, std::optional<qint64> serverPolicyVersion,
        const RemoteLogger::Metadata& extraFields = {});
    // The line that says why a candidate was refused.
    static void logRejection(DictationStageContext* operation, const QString& via, const QString& reason,
        const QString& rawText, const std::optional<QString>& candidate,
        const RemoteLogger::Metadata& extraFields = {});
    static bool isRetryableEdgeError(const std::exception_ptr& error);

private:
    EdgeEnhancementService& m_edge;
    DictationOrigin& m_origin;
    Clock& m_clock;
};

} // namespace corvane
