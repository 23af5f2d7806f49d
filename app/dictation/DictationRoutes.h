#pragma once

#include "core/async/CancellationToken.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace corvane {

class DictationOperation;

// What a transcription route is given for one dictation.
struct DictationRouteInputs {
    QString audioFile;
    bool enhancementWanted = false;
    // What the user was typing into, for the language model.
    std::optional<QString> screenContext;
    std::optional<QString> screenAppName;
    // The field captured at the start, for the enhancement's prompt.
    std::optional<QString> focusedFieldText;
    std::optional<QString> focusedFieldRole;
    std::optional<double> audioDuration; // seconds, measured from the file
    std::shared_ptr<DictationOperation> operation; // may be null
    CancellationToken cancellation;
    // Set by the route to the monotonic instant its raw text existed.
    std::shared_ptr<qint64> rawCompletionMs = std::make_shared<qint64>(0);
};

// The cloud route: the edge worker, then the origin server, under the
// dictation's deadlines. Throws on failure.
class DictationCloudRoute {
public:
    virtual ~DictationCloudRoute() = default;
    virtual QCoro::Task<QString> transcribeInCloud(DictationRouteInputs inputs) = 0;
};

// The raw text of the on-device route as the enhancement stage gets it.
struct DictationEnhancementRequest {
    QString rawText;
    QString annotatedText;
    std::optional<QString> screenContext;
    std::optional<QString> screenAppName;
    std::optional<QString> language;
    std::optional<double> audioDuration;
    std::shared_ptr<DictationOperation> operation; // may be null
    std::optional<QString> focusedFieldText;
    std::optional<QString> focusedFieldRole;
};

// Enhancement of an on-device dictation within its budget.
class DictationEnhancer {
public:
    enum class Outcome { completed, timedOut };
    struct Result {
        Outcome outcome = Outcome::completed;
        std::optional<QString> text; // for completed
    };
    virtual ~DictationEnhancer() = default;
    // Runs the enhancement against `budgetSeconds`; throws CancellationError
    // when `cancellation` is cancelled.
    virtual QCoro::Task<Result> enhanceWithinBudget(
        DictationEnhancementRequest request, double budgetSeconds, CancellationToken cancellation)
        = 0;
    // Warms the edge worker up at the start of an enhanced dictation.
    virtual void warmUpIfNeeded() { }
};

} // namespace corvane
