#include "app/dictation/DictationEnhancementBudget.h"
#include "app/dictation/EdgeRouteAvailability.h"
#include "app/server/DictationCloudBudget.h"
#include "core/async/CancellableSleep.h"
#include "tests/support/FakeClock.h"
#include "tests/support/RunTask.h"

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane {
namespace {

using Budget = DictationCloudBudget;
using test::FakeClock;
using test::runTask;

bool isDeadline(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Budget::Failure&) {
        return true;
    } catch (...) {
        return false;
    }
}

bool isCancellation(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Sleeps `ms` on the clock, then gives `value`; with `obey` it stops early
// when its token is cancelled.
std::function<QCoro::Task<int>(CancellationToken)> slow(
    Clock& clock, qint64 ms, int value, bool obey, bool* ended = nullptr)
{
    return [&clock, ms, value, obey, ended](CancellationToken token) -> QCoro::Task<int> {
        struct Mark {
            bool* flag;
            ~Mark()
            {
                if (flag)
                    *flag = true;
            }
        } mark { ended };
        QCoro::Task<> sleeping = cancellableSleep(clock, ms, obey ? token : CancellationToken());
        co_await sleeping;
        co_return value;
    };
}

TEST(DictationCloudBudgetTest, BudgetsGrowWithTheRecording)
{
    const std::tuple<std::optional<double>, double, double> cases[] = {
        { std::nullopt, 30, 8 },
        { 0.0, 30, 8 },
        { std::numeric_limits<double>::quiet_NaN(), 30, 8 },
        { std::numeric_limits<double>::infinity(), 30, 8 },
        { 150.0, 30, 8 },
        { 150.1, 30.02, 8 },
        { 160.0, 32, 8 },
        { 200.0, 40, 10 },
        { 600.0, 120, 30 },
        { 601.0, 120, 30 },
    };
    for (const auto& [duration, total, edge] : cases) {
        const auto budgets = Budget::budgets(duration);
        EXPECT_NEAR(budgets.total, total, 1e-9) << duration.value_or(-1);
        EXPECT_NEAR(budgets.edge, edge, 1e-9) << duration.value_or(-1);
    }
}

TEST(DictationCloudBudgetTest, LimitDropsALateValue)
{
    for (const bool wait : { false, true }) {
        FakeClock clock;
        bool ended = false;
        // The operation ignores its token and answers at 2 s; the deadline is 1.5 s.
        auto task = Budget::limit<int>(1500, wait, slow(clock, 2000, 7, false, &ended), {}, clock);
        clock.advance(1500);
        if (wait) {
            EXPECT_FALSE(ended);
            clock.advance(500);
        }
        const std::exception_ptr error = test::failureOf(std::move(task));
        EXPECT_TRUE(isDeadline(error)) << "wait " << wait;
        EXPECT_EQ(ended, wait) << "with the wait the loss is reported only after the worker ended";
    }
}

TEST(DictationCloudBudgetTest, LimitReturnsInTimeAndStopsOnCancellation)
{
    FakeClock clock;
    auto quick = Budget::limit<int>(1500, false, slow(clock, 200, 7, true), {}, clock);
    clock.advance(200);
    EXPECT_EQ(runTask(std::move(quick)), 7);
    EXPECT_EQ(clock.pendingTimers(), 0) << "the deadline timer is gone";

    // A value exactly at the deadline is already late.
    auto atDeadline = Budget::limit<int>(clock.monotonicMs() + 300, false, slow(clock, 300, 7, true), {}, clock);
    clock.advance(300);
    EXPECT_TRUE(isDeadline(test::failureOf(std::move(atDeadline))));

    CancellationToken caller;
    bool ended = false;
    auto cancelled
        = Budget::limit<int>(clock.monotonicMs() + 5000, true, slow(clock, 4000, 7, true, &ended), caller, clock);
    clock.advance(500);
    caller.cancel();
    EXPECT_TRUE(isCancellation(test::failureOf(std::move(cancelled))));
    EXPECT_TRUE(ended) << "the worker saw its token";
}

struct Stage {
    int edgeCalls = 0;
    int originCalls = 0;
    std::vector<qint64> failureMs;
};

TEST(DictationCloudBudgetTest, SelectFallsBackOnlyOnAnEdgeFailureWithTimeLeft)
{
    FakeClock clock;
    Stage stage;
    const auto origin = [&](Budget::Deadline) -> QCoro::Task<TranscriptionResult> {
        ++stage.originCalls;
        TranscriptionResult result;
        result.text = QStringLiteral("origin text");
        co_return result;
    };
    const auto onFailure = [&](std::exception_ptr, qint64 ms) { stage.failureMs.push_back(ms); };

    // No edge: the origin answers.
    {
        auto task = Budget::select<int>(Budget::Deadline { 30000, {} }, 8, nullptr, onFailure, origin, clock);
        const auto selection = runTask(std::move(task));
        ASSERT_TRUE(selection.origin());
        EXPECT_EQ(selection.origin()->result.text, "origin text");
        EXPECT_EQ(stage.originCalls, 1);
    }
    // The edge fails at 1 s: one failure report, then the origin.
    {
        const auto failing = [&](Budget::Deadline deadline) -> QCoro::Task<int> {
            ++stage.edgeCalls;
            QCoro::Task<> sleeping = cancellableSleep(clock, 1000, deadline.cancellation);
            co_await sleeping;
            throw std::runtime_error("edge 500");
        };
        auto task = Budget::select<int>(
            Budget::Deadline { clock.monotonicMs() + 30000, {} }, 8, failing, onFailure, origin, clock);
        clock.advance(1000);
        const auto selection = runTask(std::move(task));
        EXPECT_TRUE(selection.origin());
        EXPECT_EQ(stage.failureMs, std::vector<qint64> { 1000 });
        EXPECT_EQ(stage.originCalls, 2);
    }
    // The edge stage is cut at its own budget (min of 8 s and the overall).
    {
        qint64 edgeDeadline = 0;
        const auto hanging = [&](Budget::Deadline deadline) -> QCoro::Task<int> {
            edgeDeadline = deadline.instantMs;
            QCoro::Task<> sleeping = cancellableSleep(clock, 60000, deadline.cancellation);
            co_await sleeping;
            co_return 1;
        };
        const qint64 start = clock.monotonicMs();
        auto task = Budget::select<int>(Budget::Deadline { start + 30000, {} }, 8, hanging, onFailure, origin, clock);
        clock.advance(8000);
        const auto selection = runTask(std::move(task));
        EXPECT_EQ(edgeDeadline, start + 8000);
        EXPECT_TRUE(selection.origin());
        EXPECT_EQ(stage.failureMs.back(), 8000);
        EXPECT_EQ(stage.originCalls, 3);
    }
    // An edge failing past the overall deadline never reaches the origin.
    {
        const auto late = [&](Budget::Deadline) -> QCoro::Task<int> {
            QCoro::Task<> sleeping = cancellableSleep(clock, 2000, {});
            co_await sleeping;
            throw std::runtime_error("late failure");
        };
        auto task = Budget::select<int>(
            Budget::Deadline { clock.monotonicMs() + 1000, {} }, 8, late, onFailure, origin, clock);
        clock.advance(2000);
        EXPECT_TRUE(isDeadline(test::failureOf(std::move(task))));
        EXPECT_EQ(stage.originCalls, 3);
    }
    // A URL-cancelled edge is a cancellation, not a fallback.
    {
        const auto cancelled = [&](Budget::Deadline) -> QCoro::Task<int> {
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            throw UrlError(UrlError::cancelled);
        };
        auto task = Budget::select<int>(
            Budget::Deadline { clock.monotonicMs() + 30000, {} }, 8, cancelled, onFailure, origin, clock);
        EXPECT_TRUE(isCancellation(test::failureOf(std::move(task))));
        EXPECT_EQ(stage.failureMs.size(), 2u);
        EXPECT_EQ(stage.originCalls, 3);
    }
}

TEST(DictationEnhancementBudgetTest, RunAgainstTheBudget)
{
    using Outcome = DictationEnhancementBudget::Outcome;
    const auto after = [](Clock& clock, qint64 ms, std::optional<QString> text, bool* sawCancel = nullptr) {
        return [&clock, ms, text, sawCancel](
                   DictationEnhancementBudget::Scope scope) -> QCoro::Task<std::optional<QString>> {
            try {
                QCoro::Task<> sleeping = cancellableSleep(clock, ms, scope.cancellation);
                co_await sleeping;
            } catch (const CancellationError&) {
                if (sawCancel)
                    *sawCancel = true;
                co_return std::nullopt;
            }
            co_return text;
        };
    };
    FakeClock clock;
    auto quick = DictationEnhancementBudget::run(1500, after(clock, 200, QStringLiteral("better")), {}, clock);
    clock.advance(200);
    EXPECT_EQ(runTask(std::move(quick)), Outcome::completed(QStringLiteral("better")));
    EXPECT_EQ(clock.pendingTimers(), 0);

    auto none = DictationEnhancementBudget::run(1500, after(clock, 100, std::nullopt), {}, clock);
    clock.advance(100);
    const Outcome empty = runTask(std::move(none));
    EXPECT_EQ(empty, Outcome::completed(std::nullopt));
    EXPECT_NE(empty, Outcome::timedOutOutcome());

    bool slowCancelled = false;
    auto slowRun
        = DictationEnhancementBudget::run(1500, after(clock, 2000, QStringLiteral("late"), &slowCancelled), {}, clock);
    clock.advance(1500);
    EXPECT_EQ(runTask(std::move(slowRun)), Outcome::timedOutOutcome());
    EXPECT_TRUE(test::waitUntil([&] { return slowCancelled; }));

    CancellationToken caller;
    bool callerCancelled = false;
    auto cancelled = DictationEnhancementBudget::run(
        1500, after(clock, 2000, QStringLiteral("x"), &callerCancelled), caller, clock);
    clock.advance(500);
    caller.cancel();
    EXPECT_TRUE(isCancellation(test::failureOf(std::move(cancelled))));
    EXPECT_TRUE(test::waitUntil([&] { return callerCancelled; }));

    EXPECT_FALSE(DictationEnhancementBudget::deadlineHasPassed(std::nullopt));
    const DictationEnhancementBudget::Scope scope { clock.monotonicMs(), {}, &clock };
    EXPECT_TRUE(DictationEnhancementBudget::deadlineHasPassed(scope)) << "the instant itself has passed";
}

TEST(EdgeRouteAvailabilityTest, CoolsDownAfterHostFailuresAndProbes)
{
    double now = 100;
    EdgeRouteAvailability route([&now] { return now; });

    // Host failure on the first request: closed for 30 s, then one probe.
    auto first = route.beginRequest();
    ASSERT_TRUE(first);
    route.recordHostResolutionFailure(first->generation, first->requestID);
    route.finishRequest(first->generation, first->isProbe);
    now += 29.9;
    EXPECT_FALSE(route.beginRequest());
    now += 0.1;
    auto probe = route.beginRequest();
    ASSERT_TRUE(probe);
    EXPECT_TRUE(probe->isProbe);
    EXPECT_FALSE(route.beginRequest()) << "one probe at a time";

    // The probe times out: still marked; the next request probes again.
    route.finishRequest(probe->generation, probe->isProbe);
    auto second = route.beginRequest();
    ASSERT_TRUE(second && second->isProbe);
    // Any HTTP answer opens the route under a new generation.
    route.recordHTTPResponse(second->generation, second->requestID);
    route.finishRequest(second->generation, second->isProbe);
    EXPECT_TRUE(route.isOpen());
    EXPECT_EQ(route.generation(), second->generation + 1);
    auto open = route.beginRequest();
    ASSERT_TRUE(open);
    EXPECT_FALSE(open->isProbe);
    route.finishRequest(open->generation, open->isProbe);
}

TEST(EdgeRouteAvailabilityTest, LateResultsChangeNothing)
{
    double now = 0;
    // 2 answers, then 1 fails on the host: stays open.
    {
        EdgeRouteAvailability route([&now] { return now; });
        auto one = *route.beginRequest();
        auto two = *route.beginRequest();
        route.recordHTTPResponse(two.generation, two.requestID);
        route.recordHostResolutionFailure(one.generation, one.requestID);
        EXPECT_TRUE(route.isOpen());
    }
    // 1 fails (closed, new generation); 2's later answer is of the old one.
    {
        EdgeRouteAvailability route([&now] { return now; });
        auto one = *route.beginRequest();
        auto two = *route.beginRequest();
        route.recordHostResolutionFailure(one.generation, one.requestID);
        route.recordHTTPResponse(two.generation, two.requestID);
        EXPECT_FALSE(route.isOpen());
        EXPECT_FALSE(route.beginRequest());
    }
    // A path change opens at once; the old probe's failure and an older
    // request's host failure then change nothing.
    {
        EdgeRouteAvailability route([&now] { return now; });
        auto one = *route.beginRequest();
        route.recordHostResolutionFailure(one.generation, one.requestID);
        now += 30;
        auto probe = *route.beginRequest();
        route.networkPathChanged();
        EXPECT_TRUE(route.isOpen());
        route.recordHostResolutionFailure(probe.generation, probe.requestID);
        route.finishRequest(probe.generation, probe.isProbe);
        EXPECT_TRUE(route.isOpen());
        EXPECT_TRUE(route.beginRequest());
    }
}

} // namespace
} // namespace corvane
