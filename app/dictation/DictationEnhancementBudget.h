#pragma once

#include "core/async/CancellationToken.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace corvane {

class Clock;

// Runs a dictation's enhancement against a time budget: the caller gets the
// enhanced text, or `timedOut` the moment the budget ends, and is never held
// longer. The operation sees the budget's deadline and a token that is
// cancelled when the race is decided without it.
class DictationEnhancementBudget {
public:
    DictationEnhancementBudget() = delete;

    struct Outcome {
        bool timedOut = false;
        std::optional<QString> text; // with `completed`

        static Outcome completed(std::optional<QString> text) { return { false, std::move(text) }; }
        static Outcome timedOutOutcome() { return { true, std::nullopt }; }
        friend bool operator==(const Outcome& a, const Outcome& b)
        {
            return a.timedOut == b.timedOut && (a.timedOut || a.text == b.text);
        }
    };

    // What the operation runs under: the race's deadline on `clock`'s
    // monotonic time and the token that stops it.
    struct Scope {
        qint64 deadlineMs = 0;
        CancellationToken cancellation;
        const Clock* clock = nullptr;

        // True once the deadline is reached (the instant itself counts).
        bool deadlineHasPassed() const;
        bool isCancelled() const { return cancellation.isCancelled(); }
    };

    // False outside a race.
    static bool deadlineHasPassed(const std::optional<Scope>& scope) { return scope && scope->deadlineHasPassed(); }

    using Operation = std::function<QCoro::Task<std::optional<QString>>(Scope)>;

    // Throws CancellationError when `cancellation` is cancelled before or
    // during the race; the operation's token is then cancelled too. A value
    // that arrives at or after the deadline is reported as `timedOut`. Main
    // thread.
    static QCoro::Task<Outcome> run(qint64 budgetMs, Operation operation, CancellationToken cancellation, Clock& clock);
};

} // namespace corvane
