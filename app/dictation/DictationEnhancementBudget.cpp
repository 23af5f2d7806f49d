/*
 * Races an asynchronous operation against a deadline and the caller's cancellation, and hands back
 * whichever ends first. run() builds a shared Race, arms its timer and cancellation callback, then
 * starts runWorker(); all three report through Race::finish(), which settles the promise run()
 * awaits. The worker holds the race strongly and the callbacks hold it weakly, so the race stays
 * alive while its worker runs.
 */
#include "app/dictation/DictationEnhancementBudget.h"

#include "core/async/CancellationError.h"
#include "core/async/Clock.h"
#include "core/async/Promise.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace corvane {

namespace {

// One call's race; the first finish wins and stops the other side.
struct Race {
    Clock& clock;
    std::unique_ptr<QObject> context = std::make_unique<QObject>(); // timers and queued calls
    Promise<DictationEnhancementBudget::Outcome> decision;
    CancellationToken worker;
    std::optional<Clock::TimerId> timer;

    explicit Race(Clock& c)
        : clock(c)
    {
    }

    void finish(std::optional<DictationEnhancementBudget::Outcome> outcome, std::exception_ptr error = nullptr)
    {
        if (decision.isSettled())
            return;
        // Cancelled before the promise settles, so whatever resumes next already sees the token
        // cancelled; a worker still running then drops its result.
        worker.cancel();
        if (timer)
            clock.cancel(*timer);
        timer.reset();
        if (outcome)
            decision.resolve(std::move(*outcome));
        else
            decision.reject(error);
    }
};

QCoro::Task<> runWorker(std::shared_ptr<Race> race, DictationEnhancementBudget::Operation operation,
    DictationEnhancementBudget::Scope scope)
{
    if (scope.isCancelled())
        co_return;
    std::optional<QString> value;
    std::exception_ptr error;
    try {
        QCoro::Task<std::optional<QString>> running = operation(scope);
        value = co_await running;
    } catch (...) {
        error = std::current_exception();
    }
    if (scope.isCancelled())
        co_return;
    // An exception is passed on even past the deadline, but a value is judged by the clock: with a
    // budget of 1500 ms, one arriving at 1500 is a timeout even if the timer has not fired yet.
    if (error)
        race->finish(std::nullopt, error);
    else if (scope.deadlineHasPassed())
        race->finish(DictationEnhancementBudget::Outcome::timedOutOutcome());
    else
        race->finish(DictationEnhancementBudget::Outcome::completed(std::move(value)));
}

} // namespace

bool DictationEnhancementBudget::Scope::deadlineHasPassed() const
{
    return clock && clock->monotonicMs() >= deadlineMs;
}

QCoro::Task<DictationEnhancementBudget::Outcome> DictationEnhancementBudget::run(
    qint64 budgetMs, Operation operation, CancellationToken cancellation, Clock& clock)
{
    cancellation.throwIfCancelled();
    auto race = std::make_shared<Race>(clock);
    const Scope scope { clock.monotonicMs() + budgetMs, race->worker, &clock };
    std::weak_ptr<Race> weak = race;
    race->timer = clock.schedule(budgetMs, race->context.get(), [weak] {
        if (auto alive = weak.lock())
            alive->finish(Outcome::timedOutOutcome());
    });
    // The caller's token may be cancelled on any thread: decide on this one.
    QPointer<QObject> context = race->context.get();
    CancellationRegistration registration(cancellation, [weak, context] {
        QMetaObject::invokeMethod(
            context.data(),
            [weak] {
                if (auto alive = weak.lock())
                    alive->finish(std::nullopt, std::make_exception_ptr(CancellationError()));
            },
            Qt::QueuedConnection);
    });
    // A QCoro task runs at once up to its first suspension. Were the timer armed after this, an
    // operation that ends immediately would leave it running, as finish() would find none to
    // cancel.
    [[maybe_unused]] QCoro::Task<> worker = runWorker(race, std::move(operation), scope);
    const Promise<Outcome> decision = race->decision;
    Outcome outcome = co_await decision;
    co_return outcome;
}

} // namespace corvane
