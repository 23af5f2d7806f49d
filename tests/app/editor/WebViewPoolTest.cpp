/*
 * Drives a WebViewPool through pre-warming, leasing, retirement, page failure and shutdown, mostly
 * with fake views and a clock moved by hand. The fixture's factory records the views it makes in
 * order, so a test can post a page's ready message or failure by index and then read the effect
 * from the pool's inventory, statistics and telemetry. Refills are scheduled on the fake clock, so
 * a lost view is not replaced until a test advances it. The last test uses real web engine pages
 * and waits in real time, while its refills still depend on the fake clock.
 */
#include "app/editor/WebViewPool.h"

#include "app/editor/EditorWebEngineView.h"

#include "tests/app/editor/FakeEditorWebView.h"
#include "tests/app/entry/StartupFixture.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <csignal>

namespace corvane {
namespace {

using test::FakeEditorWebView;
using Phase = WebViewPool::Phase;

// A coordinator that only records what the pool does to it.
class Holder : public EditorLeaseHolder {
public:
    // Goes up at lease time for a view that was already ready. An adopted warming view leaves it
    // at 0, and its ready arrives in messages instead.
    int readyCalls = 0;
    QList<QJsonValue> messages;
    void markReadyAndConfigure() override { ++readyCalls; }
    void pageMessage(const QJsonValue& body) override { messages << body; }
    void pageFailed(EditorPageFailure, const QString&) override { }
};

class PoolTest : public ::testing::Test {
protected:
    WebViewPool::Options options()
    {
        WebViewPool::Options o;
        o.clock = &clock;
        o.telemetry = log.sink();
        // Reads bundlePresent on each call, so a test can change it after the pool exists and
        // before the first fill.
        o.makeWebView = [this] {
            auto view = std::make_unique<FakeEditorWebView>();
            view->bundlePresent = bundlePresent;
            // Keeps a borrowed pointer; ownership leaves with the returned unique_ptr. Entries
            // stay after the pool drops a view, so made.size() counts the views ever made, not the
            // live ones.
            made.push_back(view.get());
            return view;
        };
        return o;
    }
    FakeEditorWebView* view(int n) const { return made.at(n); }
    // Dereferences the lookup without a check, so v must still be tracked. For a view that may be
    // gone, ask inventory().tracks() first.
    Phase phase(EditorWebView* v) const { return *pool.inventory().phase(v); }
    QStringList prewarmResults() const
    {
        QStringList out;
        for (const auto& r : log.records)
            if (r.metadata.value("event") == "prewarm")
                out << r.metadata.value("result");
        return out;
    }
    QStringList leaseSources() const
    {
        QStringList out;
        for (const auto& r : log.records)
            if (r.metadata.value("event") == "lease")
                out << r.metadata.value("lease_source");
        return out;
    }

    test::FakeClock clock;
    test::RecordingLog log;
    bool bundlePresent = true;
    std::vector<FakeEditorWebView*> made;
    // Declared last because its initializer calls options(), which takes the address of clock and
    // a sink from log. Members are destroyed in reverse, so the pool goes while everything it
    // refers to still exists.
    WebViewPool pool { options() };
};

TEST_F(PoolTest, LeasesWarmThenAdoptsAWarmingViewThenMakesOneCold)
{
    pool.fillToCapacity();
    pool.fillToCapacity(); // two are tracked already
    ASSERT_EQ(made.size(), 2u);
    view(0)->postReady();
    EXPECT_EQ(phase(view(0)), Phase::available);
    EXPECT_EQ(view(0)->messageHandler(), nullptr) << "a pooled page has no handler";
    // Reads as two live views, one still warming and one available.
    EXPECT_EQ(pool.statistics(), (WebViewPoolStatistics { 2, 1, 1, 0, 0 }));

    Holder first, second, third;
    EXPECT_EQ(pool.lease(first), view(0));
    EXPECT_EQ(first.leaseSource, EditorLeaseSource::warm);
    EXPECT_EQ(first.readyCalls, 1);
    EXPECT_EQ(view(0)->messageHandler(), &first);

    EXPECT_EQ(pool.lease(second), view(1));
    EXPECT_EQ(second.leaseSource, EditorLeaseSource::warming);
    EXPECT_EQ(second.readyCalls, 0) << "an adopted page is ready only once it says so";
    view(1)->postReady();
    EXPECT_EQ(second.messages.size(), 1) << "the adopted page's ready reaches its coordinator";
    // The ready message went to the holder and not to the pool's own handler, so the test reports
    // it to the pool, which accepts it for a leased view.
    EXPECT_TRUE(pool.markLeasedReady(view(1)));

    EditorWebView* cold = pool.lease(third);
    EXPECT_EQ(cold, view(2));
    EXPECT_EQ(third.leaseSource, EditorLeaseSource::cold);
    EXPECT_EQ(pool.statistics().live, 3);
    EXPECT_EQ(leaseSources(), QStringList({ "warm", "warming_adopted", "cold" }));
    // The cold view adds no prewarm event, while the adopted one counts as a successful pre-warm
    // although it finished under its lease.
    EXPECT_EQ(prewarmResults(), QStringList({ "success", "success" }));

    clock.advance(0); // refills never go beyond two tracked views
    EXPECT_EQ(made.size(), 3u);
}

TEST_F(PoolTest, ReturnKeepsAHealthyViewUnlessTwoAreAvailable)
{
    pool.fillToCapacity();
    view(0)->postReady();
    view(1)->postReady();
    Holder a, b, c;
    EditorWebView* first = pool.lease(a);
    EditorWebView* second = pool.lease(b);
    EditorWebView* third = pool.lease(c);
    ASSERT_EQ(c.leaseSource, EditorLeaseSource::cold);
    // Without this the third view would come back as one that had not loaded, and its removal
    // below would not show the limit of two.
    EXPECT_TRUE(pool.markLeasedReady(third));
    clock.advance(0);
    EXPECT_EQ(made.size(), 3u) << "three are tracked: no pre-warm";

    for (EditorWebView* v : { first, second, third })
        ASSERT_TRUE(pool.beginRetirement(v));
    EXPECT_FALSE(pool.beginRetirement(first)) << "only a leased view retires";
    // Each return looks at how many are available at that moment: the first finds 0 and the second
    // finds 1, so both stay; the third finds 2 and is let go.
    pool.returnWebView(first);
    pool.returnWebView(second);
    EXPECT_EQ(*pool.inventory().phase(first), Phase::available);
    EXPECT_EQ(first->messageHandler(), nullptr);
    EXPECT_NE(first->navigationDelegate(), nullptr) << "an idle health handler watches it";
    pool.returnWebView(third);
    EXPECT_FALSE(pool.inventory().tracks(third)) << "two are available already";
    EXPECT_EQ(pool.statistics(), (WebViewPoolStatistics { 2, 0, 2, 0, 0 }));
}

TEST_F(PoolTest, AFailedIdleViewIsReplacedAfterAYieldWithoutCounting)
{
    pool.fillToCapacity();
    view(0)->postReady();
    view(1)->postReady();
    test::LogCapture logs("App");
    view(0)->fail(EditorPageFailure::processTerminated);
    view(0)->fail(EditorPageFailure::processTerminated); // reported once
    EXPECT_FALSE(pool.inventory().tracks(view(0)));
    EXPECT_EQ(pool.consecutiveFailures(), 0) << "its pre-warm had finished";
    EXPECT_TRUE(logs.lines().contains("WebViewPool: Removed unhealthy idle WebView: web_content_process_terminated"));
    ASSERT_EQ(made.size(), 2u);
    // With no failure counted the refill delay is 0 ms, so the refill is due at once, yet it runs
    // only when the clock is advanced.
    clock.advance(0);
    EXPECT_EQ(made.size(), 3u);
}

TEST_F(PoolTest, ThreeFailedPrewarmsStandReplenishmentDown)
{
    test::LogCapture logs("App");
    pool.prewarm();
    view(0)->fail(EditorPageFailure::navigation);
    EXPECT_EQ(pool.consecutiveFailures(), 1);
    clock.advance(499);
    ASSERT_EQ(made.size(), 1u) << "one failure waits 500 ms";
    clock.advance(1);
    // A refill tops the pool up to two tracked views, so this one makes two although prewarm() had
    // started just one: 1 + 2 = 3.
    ASSERT_EQ(made.size(), 3u);
    view(1)->fail(EditorPageFailure::navigation);
    EXPECT_EQ(pool.consecutiveFailures(), 2);
    view(2)->fail(EditorPageFailure::provisionalNavigation);
    EXPECT_EQ(pool.consecutiveFailures(), 3);
    // The second failure had queued a refill 1000 ms out. Five seconds go well past that, so
    // reaching 3 must also stop a refill that was queued earlier.
    clock.advance(5000);
    EXPECT_EQ(made.size(), 3u) << "replenishment stood down, even the refill already waiting";
    EXPECT_EQ(logs.lines().count("WebViewPool: replenishment stood down after 3 consecutive prewarm failures — editors "
                                 "will be created cold"),
        1);

    Holder holder;
    EditorWebView* cold = pool.lease(holder);
    EXPECT_EQ(cold, view(3));
    EXPECT_EQ(holder.leaseSource, EditorLeaseSource::cold);
    // A cold lease still works while replenishment is stood down, but does not start it again: the
    // number made stays at 4.
    clock.advance(5000);
    EXPECT_EQ(made.size(), 4u);

    pool.fillToCapacity(); // a fill from outside tries again
    // One view is made and not two, since the leased cold view already takes one of the two
    // tracked places.
    ASSERT_EQ(made.size(), 5u);
    view(4)->postReady();
    // One page that reports ready clears the whole count, so the next failure would wait 500 ms
    // again.
    EXPECT_EQ(pool.consecutiveFailures(), 0);
}

TEST(PoolDelays, BackOffDoublesFromHalfASecond)
{
    EXPECT_EQ(WebViewPool::replenishmentDelayMs(0), 0);
    EXPECT_EQ(WebViewPool::replenishmentDelayMs(1), 500);
    EXPECT_EQ(WebViewPool::replenishmentDelayMs(2), 1000);
}

TEST_F(PoolTest, AMissingBundleIsTriedTwiceAndNeverRetried)
{
    bundlePresent = false;
    test::LogCapture logs("App");
    pool.fillToCapacity();
    EXPECT_EQ(made.size(), 2u);
    // Both views fail inside the fill itself; nothing is tracked even before the clock moves.
    EXPECT_EQ(pool.statistics(), (WebViewPoolStatistics {}));
    // Two failed navigations would bring a refill after 1000 ms. A missing bundle queues none, so
    // ten seconds change nothing.
    clock.advance(10000);
    EXPECT_EQ(made.size(), 2u);
    EXPECT_EQ(prewarmResults(), QStringList({ "failure", "failure" }));

    Holder holder;
    // The lease still hands out a tracked view. It can be retired like another, but its return
    // drops it instead of keeping it for reuse.
    EditorWebView* cold = pool.lease(holder);
    EXPECT_TRUE(logs.lines().contains("WebViewPool: Cold WebView missing editor bundle"));
    EXPECT_FALSE(pool.markLeasedReady(cold)) << "a failed view never becomes ready";
    ASSERT_TRUE(pool.beginRetirement(cold));
    pool.returnWebView(cold);
    EXPECT_FALSE(pool.inventory().tracks(cold));
}

TEST_F(PoolTest, AnAdoptedViewThatNeverLoadedIsDiscardedAsAFailedPrewarm)
{
    pool.fillToCapacity();
    Holder holder;
    EditorWebView* adopted = pool.lease(holder);
    ASSERT_EQ(holder.leaseSource, EditorLeaseSource::warming);
    ASSERT_TRUE(pool.beginRetirement(adopted));
    pool.returnWebView(adopted);
    EXPECT_FALSE(pool.inventory().tracks(adopted));
    // The lost pre-warm is logged when the view comes back, but it stays out of the failure count
    // and so does not delay refills.
    EXPECT_EQ(prewarmResults(), QStringList({ "failure" }));
    EXPECT_EQ(pool.consecutiveFailures(), 0);
}

TEST_F(PoolTest, HealthHandlerTakesOnlyAReadyObject)
{
    pool.prewarm();
    // A bare number, an object without a type, a type that is not a string and a different type
    // are all ignored. The accepted message below carries an odd payload to show that only its
    // type counts.
    for (const QJsonValue& body : { QJsonValue(1), QJsonValue(QJsonObject {}),
             QJsonValue(QJsonObject { { "type", 1 } }), QJsonValue(QJsonObject { { "type", "contentApplied" } }) })
        view(0)->post(body);
    EXPECT_EQ(phase(view(0)), Phase::warming);
    view(0)->post(QJsonObject { { "type", "ready" }, { "payload", 3 } });
    EXPECT_EQ(phase(view(0)), Phase::available);
}

TEST_F(PoolTest, ShutdownRetiresEditorsAndLetsEveryViewGo)
{
    pool.fillToCapacity();
    view(0)->postReady();
    Holder holder;
    EditorWebView* leased = pool.lease(holder);
    int quitCalls = 0;
    struct QuitHolder : Holder {
        int* calls;
        void retireForQuit() override { ++*calls; }
    };
    Q_UNUSED(leased);
    QuitHolder quitting;
    quitting.calls = &quitCalls;
    // The first holder took ready view 0, so this one adopts view 1 while it is warming; shutdown
    // then has a lease of each kind to end.
    pool.lease(quitting);
    pool.shutdown(50);
    EXPECT_EQ(quitCalls, 1);
    // Neither holder gives its view back, so shutdown itself has to let go of leased views.
    EXPECT_EQ(pool.statistics(), (WebViewPoolStatistics {}));
    pool.fillToCapacity();
    EXPECT_EQ(pool.statistics().live, 0) << "no fill after quit";
}

// Real pages: a pre-warmed view whose renderer is killed is dropped and a
// fresh one loads in its place.
TEST(LivePool, AKilledPrewarmedRendererIsReplacedByAReadyView)
{
    constexpr int pageTimeoutMs = 30000;
    test::FakeClock clock;
    test::RecordingLog log;
    // makeWebView stays unset, so the pool builds its own views; the casts to EditorWebEngineView
    // below rely on that.
    WebViewPool::Options options;
    options.clock = &clock;
    options.telemetry = log.sink();
    WebViewPool pool(options);
    pool.fillToCapacity();
    ASSERT_TRUE(test::waitUntil([&] { return pool.statistics().available == WebViewPool::capacity; }, pageTimeoutMs))
        << "pages never ready";

    const QList<EditorWebView*> before = pool.inventory().orderedIDs;
    // Once the process is killed this pointer serves as a key for tracks() and is not dereferenced
    // again, as the pool may have destroyed the view.
    auto* victim = static_cast<EditorWebEngineView*>(before.first());
    const qint64 pid = victim->renderProcessPid();
    // Must stop the test here: kill() with pid 0 signals the caller's own process group, and a
    // negative pid signals a group or more.
    ASSERT_GT(pid, 0);
    ::kill(pid_t(pid), SIGKILL);
    // Views of one profile may share the renderer: both may go.
    ASSERT_TRUE(test::waitUntil([&] { return !pool.inventory().tracks(victim); }, pageTimeoutMs))
        << "the pool never noticed";

    // Refills wait on the pool's clock; keep it moving until both are back.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // A step of 1000 ms covers the delay after two failures, so a queued refill comes due
            // at the next poll even if both views were lost.
            clock.advance(1000);
            return pool.statistics().available == WebViewPool::capacity;
        },
        pageTimeoutMs))
        << "no fresh view became ready";
    for (EditorWebView* view : pool.inventory().orderedIDs)
        EXPECT_NE(static_cast<EditorWebEngineView*>(view)->renderProcessPid(), pid);

    // The fresh page answers.
    struct Quiet : EditorLeaseHolder {
        void markReadyAndConfigure() override { }
        void pageMessage(const QJsonValue&) override { }
        void pageFailed(EditorPageFailure, const QString&) override { }
    } holder;
    EditorWebView* leased = pool.lease(holder);
    ASSERT_EQ(holder.leaseSource, EditorLeaseSource::warm);
    // Stays empty until the page replies, which tells no reply yet apart from a reply without a
    // value.
    std::optional<EditorEvaluation> answer;
    leased->evaluate(QStringLiteral("typeof window.editorBridge.checkpointSnapshot"),
        [&](const EditorEvaluation& r) { answer = r; });
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }, pageTimeoutMs));
    EXPECT_EQ(answer->value.value_or(QJsonValue()).toString(), "function");
    // holder is declared after pool and so destroyed before it; shutting down here ends the lease
    // while the holder still exists.
    pool.shutdown(0);
}

} // namespace
} // namespace corvane
