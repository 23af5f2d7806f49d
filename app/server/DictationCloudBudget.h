#pragma once

#include "core/async/CancellationError.h"
#include "core/async/CancellationToken.h"
#include "core/async/Clock.h"
#include "core/async/Promise.h"
#include "core/transcription-types/TranscriptionResult.h"
#include "platform/network/UrlError.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace corvane {

// The time budget of a dictation's cloud stages. The deadline is an instant
// of the clock's monotonic time; it travels with its cancellation token as
// one optional argument, absent outside a dictation.
class DictationCloudBudget {
public:
    DictationCloudBudget() = delete;

    class Failure : public std::exception {
    public:
        enum class Case { deadlineExceeded };
        static Failure deadlineExceeded() { return Failure(Case::deadlineExceeded); }
        Case failureCase() const { return m_case; }
        const char* what() const noexcept override { return "The dictation's cloud deadline has passed."; }
        friend bool operator==(const Failure& a, const Failure& b) { return a.m_case == b.m_case; }

    private:
        explicit Failure(Case c)
            : m_case(c)
        {
        }
        Case m_case;
    };

    struct Deadline {
        qint64 instantMs = 0; // on Clock::monotonicMs
        CancellationToken cancellation;
    };

    // Nothing without a deadline. Otherwise CancellationError when the token
    // is cancelled, then Failure::deadlineExceeded unless the clock is still
    // strictly before the instant.
    static void checkDeadline(const std::optional<Deadline>& deadline, const Clock& clock);
    // `timeoutSeconds` without a deadline; otherwise the seconds left before
    // it when fewer, after checkDeadline. Throws deadlineExceeded when no time
    // is left.
    static double remainingTimeout(const std::optional<Deadline>& deadline, double timeoutSeconds, const Clock& clock);

    struct Budgets {
        double total = 30; // seconds for the whole cloud route
        double edge = 8; // seconds the edge stage may use
        friend bool operator==(const Budgets&, const Budgets&) = default;
    };
    // Grows with the recording: total = duration / 5 in [30, 120], edge =
    // duration / 20 in [8, 30]; (30, 8) when the duration is unknown.
    static Budgets budgets(std::optional<double> audioDurationSeconds);

    // Whole milliseconds from `fromMs` to now, never negative.
    static qint64 elapsedMs(qint64 fromMs, const Clock& clock);

    // Runs `operation` against the instant `untilMs`. The operation gets a
    // token that is cancelled when it loses. On a loss the caller gets
    // deadlineExceeded: at once, or with `waitForCancellation` only once the
    // operation has ended, whatever it produced. A value that arrives at or
    // after the deadline is deadlineExceeded, never a value. Cancelling
    // `cancellation` ends it with CancellationError (the same way). Main
    // thread.
    template <typename T>
    static QCoro::Task<T> limit(qint64 untilMs, bool waitForCancellation,
        std::function<QCoro::Task<T>(CancellationToken)> operation, CancellationToken cancellation, Clock& clock);

    // The answer of the cloud route: the edge stage's or the origin's, with
    // the milliseconds that stage took.
    template <typename EdgeResult> struct Selection {
        struct Edge {
            EdgeResult result;
            qint64 elapsedMs = 0;
        };
        struct Origin {
            TranscriptionResult result;
            qint64 elapsedMs = 0;
        };
        std::variant<Edge, Origin> value;

        const Edge* edge() const { return std::get_if<Edge>(&value); }
        const Origin* origin() const { return std::get_if<Origin>(&value); }
    };

    // Tries the edge stage (when given) within min(now + edgeBudget, the
    // overall deadline), then the origin, all inside `overall`. An edge
    // failure is reported through `onEdgeFailure` before the origin is asked;
    // cancellation and a passed overall deadline never fall back. Each stage
    // gets its own deadline with the token that stops it.
    template <typename EdgeResult>
    static QCoro::Task<Selection<EdgeResult>> select(Deadline overall, double edgeBudgetSeconds,
        std::function<QCoro::Task<EdgeResult>(Deadline)> edgeOperation,
        std::function<void(std::exception_ptr, qint64)> onEdgeFailure,
        std::function<QCoro::Task<TranscriptionResult>(Deadline)> originOperation, Clock& clock);

private:
    template <typename T> struct DeadlineRace;
    template <typename T>
    static QCoro::Task<> runWorker(
        std::shared_ptr<DeadlineRace<T>> race, std::function<QCoro::Task<T>(CancellationToken)> operation);
};

// One call of `limit`: the first outcome wins; a loss with
// `waitForCancellation` waits for the worker to end before it is reported.
template <typename T> struct DictationCloudBudget::DeadlineRace {
    DeadlineRace(qint64 until, bool wait, Clock& c)
        : deadlineMs(until)
        , waitForCancellation(wait)
        , clock(c)
    {
    }

    qint64 deadlineMs;
    bool waitForCancellation;
    Clock& clock;
    std::unique_ptr<QObject> context = std::make_unique<QObject>(); // timer and queued calls
    Promise<T> result;
    std::exception_ptr pendingFailure;
    CancellationToken worker;
    bool workerRunning = false;
    std::optional<Clock::TimerId> timer;

    void fail(std::exception_ptr error)
    {
        if (result.isSettled())
            return;
        if (waitForCancellation && workerRunning) {
            if (!pendingFailure)
                pendingFailure = error; // the first loss is the one reported
            worker.cancel();
            stopTimer();
            return;
        }
        finish(std::nullopt, error);
    }

    void finish(std::optional<T> value, std::exception_ptr error)
    {
        if (result.isSettled())
            return;
        worker.cancel();
        stopTimer();
        if (error)
            result.reject(error);
        else
            result.resolve(std::move(*value));
    }

    void stopTimer()
    {
        if (timer)
            clock.cancel(*timer);
        timer.reset();
    }
};

template <typename T>
QCoro::Task<> DictationCloudBudget::runWorker(
    std::shared_ptr<DeadlineRace<T>> race, std::function<QCoro::Task<T>(CancellationToken)> operation)
{
    std::optional<T> value;
    std::exception_ptr error;
    if (race->worker.isCancelled()) {
        error = std::make_exception_ptr(CancellationError());
    } else {
        try {
            QCoro::Task<T> running = operation(race->worker);
            T produced = co_await running;
            value.emplace(std::move(produced));
        } catch (...) {
            error = std::current_exception();
        }
    }
    race->workerRunning = false;
    if (race->pendingFailure)
        race->finish(std::nullopt, race->pendingFailure);
    else if (race->clock.monotonicMs() >= race->deadlineMs)
        race->finish(std::nullopt, std::make_exception_ptr(Failure::deadlineExceeded()));
    else
        race->finish(std::move(value), error);
}

template <typename T>
QCoro::Task<T> DictationCloudBudget::limit(qint64 untilMs, bool waitForCancellation,
    std::function<QCoro::Task<T>(CancellationToken)> operation, CancellationToken cancellation, Clock& clock)
{
    cancellation.throwIfCancelled();
    auto race = std::make_shared<DeadlineRace<T>>(untilMs, waitForCancellation, clock);
    std::weak_ptr<DeadlineRace<T>> weak = race;
    // The caller's token may be cancelled on any thread: decide on this one.
    QPointer<QObject> context = race->context.get();
    CancellationRegistration registration(cancellation, [weak, context] {
        if (!context)
            return;
        QMetaObject::invokeMethod(
            context.data(),
            [weak] {
                if (auto alive = weak.lock())
                    alive->fail(std::make_exception_ptr(CancellationError()));
            },
            Qt::QueuedConnection);
    });
    race->workerRunning = true;
    [[maybe_unused]] QCoro::Task<> worker = runWorker<T>(race, std::move(operation));
    if (!race->result.isSettled()) {
        race->timer = clock.schedule(std::max<qint64>(0, untilMs - clock.monotonicMs()), race->context.get(), [weak] {
            if (auto alive = weak.lock())
                alive->fail(std::make_exception_ptr(Failure::deadlineExceeded()));
        });
    }
    const Promise<T> result = race->result;
    T value = co_await result;
    cancellation.throwIfCancelled();
    if (!waitForCancellation)
        checkDeadline(Deadline { untilMs, cancellation }, clock);
    co_return value;
}

template <typename EdgeResult>
QCoro::Task<DictationCloudBudget::Selection<EdgeResult>> DictationCloudBudget::select(Deadline overall,
    double edgeBudgetSeconds, std::function<QCoro::Task<EdgeResult>(Deadline)> edgeOperation,
    std::function<void(std::exception_ptr, qint64)> onEdgeFailure,
    std::function<QCoro::Task<TranscriptionResult>(Deadline)> originOperation, Clock& clock)
{
    const qint64 startMs = clock.monotonicMs();
    if (edgeOperation) {
        const qint64 edgeDeadline = std::min(startMs + qint64(edgeBudgetSeconds * 1000.0), overall.instantMs);
        std::function<QCoro::Task<EdgeResult>(CancellationToken)> stage
            = [edgeOperation, edgeDeadline](CancellationToken token) {
                  return edgeOperation(Deadline { edgeDeadline, token });
              };
        std::exception_ptr failure;
        std::optional<EdgeResult> answer;
        try {
            QCoro::Task<EdgeResult> racing
                = limit<EdgeResult>(edgeDeadline, true, std::move(stage), overall.cancellation, clock);
            EdgeResult produced = co_await racing;
            answer.emplace(std::move(produced));
        } catch (...) {
            failure = std::current_exception();
        }
        checkDeadline(overall, clock);
        if (answer)
            co_return Selection<EdgeResult> { typename Selection<EdgeResult>::Edge {
                std::move(*answer), elapsedMs(startMs, clock) } };
        try {
            std::rethrow_exception(failure);
        } catch (const CancellationError&) {
            throw;
        } catch (const UrlError& error) {
            if (error.isCancelled())
                throw CancellationError();
        } catch (...) {
        }
        if (onEdgeFailure)
            onEdgeFailure(failure, elapsedMs(startMs, clock));
    }
    checkDeadline(overall, clock);
    const qint64 originStartMs = clock.monotonicMs();
    QCoro::Task<TranscriptionResult> asking = originOperation(overall);
    TranscriptionResult result = co_await asking;
    checkDeadline(overall, clock);
    co_return Selection<EdgeResult> { typename Selection<EdgeResult>::Origin {
        std::move(result), elapsedMs(originStartMs, clock) } };
}

} // namespace corvane
