/*
 * Checks how a local model runtime shares, reloads, suspends and unloads one resource among its
 * users. The resource is a numbered shared int whose loads stay pending until the test completes
 * them, so each test decides what happens while a load is running. Tasks are started without being
 * awaited and leave their result in a shared record, which the test polls while it goes on driving
 * the runtime. The number in a resource tells which successful load produced it, and the counters
 * show how often the runtime loaded and unloaded.
 */
#include "app/transcription/models/LocalModelRuntime.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <deque>

namespace corvane::test {
namespace {

using Resource = std::shared_ptr<int>;
using Runtime = LocalModelRuntime<Resource>;
using Kind = LocalModelRuntimeBase::State::Kind;

// Loads that the test completes by hand, one promise per load.
struct HandLoads {
    // Oldest load first. succeed() and fail() take the front, so a load must have been started
    // before either is called.
    std::deque<Promise<Resource>> pending;
    int started = 0;
    int unloaded = 0;
    int next = 1;

    QCoro::Task<Resource> load()
    {
        // The queued copy and the awaited one have to stand for the same promise, as the test
        // resolves the copy while the coroutine waits on this one.
        Promise<Resource> promise;
        pending.push_back(promise);
        ++started;
        co_return co_await promise;
    }
    QCoro::Task<> unload(Resource)
    {
        ++unloaded;
        co_return;
    }
    void succeed()
    {
        Promise<Resource> promise = pending.front();
        // Taken off the queue before it is resolved, so that if resolving resumes code that starts
        // another load, the queue holds just that new one.
        pending.pop_front();
        // Numbers go up with successful loads only: after one failure the next success still
        // yields 1.
        promise.resolve(std::make_shared<int>(next++));
    }
    void fail(const char* message)
    {
        Promise<Resource> promise = pending.front();
        pending.pop_front();
        promise.reject(std::make_exception_ptr(std::runtime_error(message)));
    }
};

// The outcome of a task left running while the test drives the runtime.
template <typename T> struct Outcome {
    // Set last, after the value or the error, so a test that has seen it may read whichever
    // applies.
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
};

// The task runs up to its first suspension before this returns, which lets tests check the load
// count directly after spawning.
template <typename T> std::shared_ptr<Outcome<T>> spawn(QCoro::Task<T> task)
{
    auto outcome = std::make_shared<Outcome<T>>();
    // Task and record are passed as parameters, not captured, because parameters live in the
    // coroutine's frame while the lambda itself is gone after this statement.
    [](QCoro::Task<T> t, std::shared_ptr<Outcome<T>> out) -> QCoro::Task<> {
        try {
            out->value = co_await std::move(t);
        } catch (...) {
            out->error = std::current_exception();
        }
        out->done = true;
    }(std::move(task), outcome);
    return outcome;
}

template <typename T> bool isBusy(const std::shared_ptr<Outcome<T>>& outcome)
{
    try {
        std::rethrow_exception(outcome->error);
    } catch (const LocalModelRuntimeError&) {
        return true;
    } catch (...) {
        return false;
    }
}

void settle()
{
    // The condition never holds, so the wait lasts to its limit. That gives a wrong step time to
    // show before a test asserts that nothing happened.
    waitUntil([] { return false; }, 20);
}

class LocalModelRuntimeTest : public ::testing::Test {
protected:
    std::unique_ptr<Runtime> make(HandLoads& loads)
    {
        // Both callbacks keep a reference to `loads`, so it has to outlive the runtime made here.
        return std::make_unique<Runtime>(
            [&loads] { return loads.load(); }, [&loads](Resource r) { return loads.unload(std::move(r)); });
    }
    // Declared before the runtime, which is therefore destroyed first and never outlives the loads
    // its callbacks refer to.
    HandLoads loads;
    std::unique_ptr<Runtime> runtime = make(loads);
};

TEST_F(LocalModelRuntimeTest, TwoUsersShareOneLoad)
{
    const QUuid a = runtime->registerUser();
    const QUuid b = runtime->registerUser();
    auto first = spawn(runtime->acquireResource(a));
    auto second = spawn(runtime->acquireResource(b));
    EXPECT_EQ(loads.started, 1);
    EXPECT_EQ(runtime->state().kind, Kind::loading);
    loads.succeed();
    ASSERT_TRUE(waitUntil([&] { return first->done && second->done; }));
    // Compares the pointers, so both users must hold the same object and not merely equal numbers.
    EXPECT_EQ(*first->value, *second->value);
    EXPECT_EQ(runtime->state().kind, Kind::ready);
    // Later users are lent the same resource, and it stays held.
    const QUuid c = runtime->registerUser();
    auto third = spawn(runtime->acquireResource(c));
    const QUuid d = runtime->registerUser();
    auto fourth = spawn(runtime->acquireResource(d));
    ASSERT_TRUE(waitUntil([&] { return third->done && fourth->done; }));
    // Two late users are needed: had the runtime moved its resource out to the third, only the
    // fourth would get a null pointer.
    ASSERT_TRUE(*third->value && *fourth->value);
    EXPECT_EQ(**fourth->value, **first->value);
    runtime->releaseUser(c);
    runtime->releaseUser(d);
    runtime->releaseUser(a);
    // Three of the four users are gone here; the resource may go only with the last one.
    EXPECT_EQ(runtime->state().kind, Kind::ready);
    runtime->releaseUser(b);
    ASSERT_TRUE(waitUntil([&] { return runtime->state().kind == Kind::unloaded; }));
    EXPECT_EQ(loads.unloaded, 1);
}

TEST_F(LocalModelRuntimeTest, FailedLoadReachesEveryWaiterAndIsRetriedByTheNextAcquisition)
{
    const QUuid a = runtime->registerUser();
    const QUuid b = runtime->registerUser();
    auto first = spawn(runtime->acquireResource(a));
    auto second = spawn(runtime->acquireResource(b));
    // A single rejection has to reach both waiters, since they share one load.
    loads.fail("model file is broken");
    ASSERT_TRUE(waitUntil([&] { return first->done && second->done; }));
    ASSERT_TRUE(first->error && second->error);
    EXPECT_EQ(runtime->state(), LocalModelRuntimeBase::State::failed("model file is broken"));
    runtime->releaseUser(a);
    EXPECT_EQ(runtime->state().kind, Kind::failed) << "a release never retries";
    runtime->releaseUser(b);
    // The failure is remembered while a user remains, and the last release clears it.
    EXPECT_EQ(runtime->state().kind, Kind::unloaded);
    const QUuid c = runtime->registerUser();
    auto third = spawn(runtime->acquireResource(c));
    EXPECT_EQ(loads.started, 2);
    loads.succeed();
    ASSERT_TRUE(waitUntil([&] { return third->done; }));
    EXPECT_TRUE(third->value);
}

TEST_F(LocalModelRuntimeTest, LastUserLeavingMidLoadUnloadsTheFreshResource)
{
    CancellationToken token;
    const QUuid a = runtime->registerUser();
    auto waiting = spawn(runtime->acquireResource(a, token));
    // Cancelling ends this user's wait but not the registration or the load, so the user still has
    // to be released.
    token.cancel();
    ASSERT_TRUE(waitUntil([&] { return waiting->done; }));
    EXPECT_THROW(std::rethrow_exception(waiting->error), CancellationError);
    EXPECT_EQ(runtime->state().kind, Kind::loading) << "a running load is not interrupted";
    runtime->releaseUser(a);
    // The load finishes with nobody registered, so its result must be unloaded instead of kept.
    loads.succeed();
    ASSERT_TRUE(waitUntil([&] { return runtime->state().kind == Kind::unloaded && !runtime->isTransitioning(); }));
    EXPECT_EQ(loads.unloaded, 1);
    EXPECT_FALSE(runtime->hasResource());
}

TEST_F(LocalModelRuntimeTest, KeepWarmLoadsWithoutUsersAndUnloadsWhenCleared)
{
    runtime->setKeepWarm(true);
    // The load starts within setKeepWarm() itself, with no user registered.
    EXPECT_EQ(loads.started, 1);
    loads.succeed();
    ASSERT_TRUE(waitUntil([&] { return runtime->state().kind == Kind::ready; }));
    runtime->setKeepWarm(false);
    ASSERT_TRUE(waitUntil([&] { return runtime->state().kind == Kind::unloaded; }));
    EXPECT_EQ(loads.unloaded, 1);
}

TEST_F(LocalModelRuntimeTest, ReloadWaitsForTheHolderAndHandsTheWaiterTheNewResource)
{
    const QUuid holder = runtime->registerUser();
    auto held = spawn(runtime->acquireResource(holder));
    loads.succeed();
    ASSERT_TRUE(waitUntil([&] { return held->done; }));
    runtime->markNeedsReload();
    EXPECT_EQ(loads.started, 1) << "the holder is still working";
    const QUuid waiter = runtime->registerUser();
    // The waiter is not lent the outdated resource although it is still loaded; it waits for the
    // replacement.
    auto waiting = spawn(runtime->acquireResource(waiter));
    settle();
    EXPECT_FALSE(waiting->done);
    EXPECT_EQ(runtime->state().kind, Kind::ready);
    runtime->releaseUser(holder);
    // The holder's release sets off the unload and then the second load, with no further call from
    // the test.
    ASSERT_TRUE(waitUntil([&] { return loads.started == 2; }));
    EXPECT_EQ(loads.unloaded, 1);
    loads.succeed();
    ASSERT_TRUE(waitUntil([&] { return waiting->done; }));
    EXPECT_EQ(**waiting->value, 2);
    // The old number is still readable after the unload because the outcome record shares
    // ownership of the int.
    EXPECT_NE(**held->value, **waiting->value);
}

TEST_F(LocalModelRuntimeTest, ReloadWhileWarmAndIdleReplacesAtOnce)
{
    runtime->setKeepWarm(true);
    loads.succeed();
    ASSERT_TRUE(waitUntil([&] { return runtime->state().kind == Kind::ready; }));
    // Nobody holds the resource, so no release is needed to start the replacement.
    runtime->markNeedsReload();
    ASSERT_TRUE(waitUntil([&] { return loads.started == 2; }));
    EXPECT_EQ(loads.unloaded, 1);
}

TEST_F(LocalModelRuntimeTest, SuspensionRefusesUsersAndWaitsForTheUnload)
{
    const QUuid user = runtime->registerUser();
    // A registered user blocks suspension even without having acquired anything.
    EXPECT_THROW(runtime->suspend(), LocalModelRuntimeError);
    runtime->releaseUser(user);
    runtime->suspend();
    EXPECT_THROW(runtime->suspend(), LocalModelRuntimeError);
    EXPECT_THROW(runtime->registerUser(), LocalModelRuntimeError);
    runTask(runtime->waitUntilUnloaded(), 1000);

    runtime->resume();
    runtime->setKeepWarm(true);
    loads.succeed();
    ASSERT_TRUE(waitUntil([&] { return runtime->state().kind == Kind::ready; }));
    // Keeping warm does not count as a user, so suspending is allowed and unloads the warm
    // resource.
    runtime->suspend();
    runTask(runtime->waitUntilUnloaded(), 1000);
    EXPECT_FALSE(runtime->hasResource());
    EXPECT_EQ(runtime->state().kind, Kind::unloaded);
    runtime->resume();
    // The keep-warm setting survives the suspension: resume() alone starts the second load.
    EXPECT_EQ(loads.started, 2) << "kept warm again after resuming";
}

TEST_F(LocalModelRuntimeTest, BusyHasItsCatalogText)
{
    EXPECT_FALSE(LocalModelRuntimeError::busy().description().isEmpty());
    EXPECT_EQ(LocalModelRuntimeError::busy(), LocalModelRuntimeError::busy());
}

// Leasing two runtimes: whichever step fails, the second runtime's user is
// released before the first's and nothing stays registered.
TEST_F(LocalModelRuntimeTest, PairedLeaseReleasesInReverseOrderOnEveryOutcome)
{
    enum class FailAt { nothing, registerSecond, acquireFirst, acquireSecond, body };
    for (FailAt failAt :
        { FailAt::nothing, FailAt::registerSecond, FailAt::acquireFirst, FailAt::acquireSecond, FailAt::body }) {
        SCOPED_TRACE(int(failAt));
        HandLoads firstLoads, secondLoads;
        auto first = make(firstLoads);
        auto second = make(secondLoads);
        QStringList log;
        QObject::connect(first.get(), &LocalModelRuntimeBase::usersChanged, first.get(),
            [&] { log << QStringLiteral("first %1").arg(first->users().size()); });
        QObject::connect(second.get(), &LocalModelRuntimeBase::usersChanged, second.get(),
            [&] { log << QStringLiteral("second %1").arg(second->users().size()); });
        // A suspended runtime refuses registration, which makes the lease fail after the first
        // user is registered.
        if (failAt == FailAt::registerSecond)
            second->suspend();
        bool bodyRan = false;
        std::function<QCoro::Task<int>(Resource, Resource)> body
            = [&bodyRan, failAt](Resource a, Resource b) -> QCoro::Task<int> {
            bodyRan = true;
            if (failAt == FailAt::body)
                throw std::runtime_error("body failed");
            // Each set of loads numbers from 1, so a successful lease gives 1 * 10 + 1 = 11.
            co_return *a * 10 + *b;
        };
        auto lease = spawn(first->withPairedResource<int, Resource>(*second, body));
        // When the second registration fails the lease ends without any load to complete, and
        // completing one would read an empty queue.
        if (failAt != FailAt::registerSecond) {
            if (failAt == FailAt::acquireFirst)
                firstLoads.fail("first failed");
            else
                firstLoads.succeed();
            if (failAt != FailAt::acquireFirst) {
                // The second load may not be queued yet when the first has succeeded, and
                // completing it needs a queued promise.
                ASSERT_TRUE(waitUntil([&] { return !secondLoads.pending.empty(); }));
                if (failAt == FailAt::acquireSecond)
                    secondLoads.fail("second failed");
                else
                    secondLoads.succeed();
            }
        }
        ASSERT_TRUE(waitUntil([&] { return lease->done; }));
        EXPECT_EQ(bool(lease->error), failAt != FailAt::nothing);
        EXPECT_EQ(bodyRan, failAt == FailAt::nothing || failAt == FailAt::body);
        if (failAt == FailAt::nothing) {
            EXPECT_EQ(*lease->value, 11);
        }
        EXPECT_TRUE(first->users().isEmpty());
        EXPECT_TRUE(second->users().isEmpty());
        // Both users are registered before either resource is acquired, so a failed first load
        // logs the same four entries as a full success. The numbers are the user counts after each
        // change.
        const QStringList expected = failAt == FailAt::registerSecond
            ? QStringList { "first 1", "first 0" }
            : QStringList { "first 1", "second 1", "second 0", "first 0" };
        EXPECT_EQ(log, expected);
    }
}

} // namespace
} // namespace corvane::test
