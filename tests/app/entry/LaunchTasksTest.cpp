/*
 * Runs the launch sequence against fake services and a fake clock, then compares what was called,
 * logged, sent to analytics and saved in the defaults. The fixture builds a LaunchTasks over its
 * own members for each run, so state carries over between runs in one test. Replacing the
 * bookkeeping object while keeping the defaults stands for a new process; running again without
 * replacing it stands for a second sign-in in the same process. A new process therefore has to be
 * made before the run that is meant to belong to it.
 */
#include "app/entry/LaunchServices.h"
#include "app/entry/LaunchTasks.h"
#include "core/model/NoteRecording.h"
#include "tests/app/entry/StartupFixture.h"
#include "tests/app/settings/SettingsFixture.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingAnalytics.h"
#include "tests/support/RunTask.h"

#include <cmath>
#include <limits>

namespace corvane::test {
namespace {

// Every call in order; the child tasks end after their own delay on the
// fake clock, so a test chooses the order they finish in.
class FakeLaunchServices final : public LaunchServices {
public:
    // Keeps a reference to the clock, which has to outlive this object and any coroutine still
    // sleeping on it.
    explicit FakeLaunchServices(FakeClock& clock)
        : m_clock(clock)
    {
    }

    void fillEditorPool() override { calls << QStringLiteral("fill editor pool"); }
    void markEnergy(const QString& event) override { calls << QStringLiteral("energy ") + event; }
    void startEnergySampling(int interval, int leeway) override
    {
        calls << QStringLiteral("sampling %1/%2").arg(interval).arg(leeway);
    }
    // This answer leaves no entry in calls, and neither do findOrphanedSessions and the four
    // transcription counts below, so the order test says nothing about when they are asked.
    bool hasLocalModel() const override { return true; }
    void warmUpEdgeEnhancement() override { calls << QStringLiteral("warm-up"); }
    QCoro::Task<> prepareAudio() override { co_await child(QStringLiteral("A"), delays[0]); }
    QCoro::Task<> requestNotificationPermission() override { co_await child(QStringLiteral("B"), delays[1]); }
    QCoro::Task<> refreshCalendars() override { co_await child(QStringLiteral("C"), delays[2]); }
    QCoro::Task<int> recoverActiveJobs() override
    {
        // The result comes only after the delay, so a caller that needs the job count has to wait
        // for "D end".
        co_await child(QStringLiteral("D"), delays[3]);
        co_return pendingJobs;
    }
    void rollBackOrphanTrims() override { calls << QStringLiteral("trims"); }
    QList<RecoveryInfo> findOrphanedSessions() override { return sessions; }
    // The session is taken by value because the coroutine reads it again after the sleep, when a
    // referenced argument could be gone.
    QCoro::Task<std::optional<RecoveryResult>> recoverAndAttach(
        RecoveryInfo session, ModelContext*, QString languageCode) override
    {
        calls << QStringLiteral("recover %1 %2").arg(session.sessionId, languageCode);
        co_await m_clock.sleep(10);
        // A failed recovery is an empty optional, not an exception, and it is reported only after
        // the sleep, like a successful one.
        if (failing.contains(session.sessionId))
            co_return std::nullopt;
        RecoveryResult result;
        result.recording = std::make_shared<NoteRecording>();
        result.recording->setSourceRecordingSessionId(session.sessionId);
        // The estimate is passed on unrounded, so a fraction such as 42.7 reaches the code that
        // reports the duration.
        result.duration = session.estimatedDuration;
        co_return result;
    }
    void transcribe(const std::shared_ptr<NoteRecording>& recording, ModelContext*) override
    {
        calls << QStringLiteral("transcribe ") + recording->sourceRecordingSessionId().value_or(QString());
    }
    void removeEmptyPlaceholders(ModelContext*, int age) override
    {
        calls << QStringLiteral("placeholders %1").arg(age);
    }
    void repairRecordingPaths(ModelContext*) override { calls << QStringLiteral("repair paths"); }
    void removeUnreferencedRecordingFiles(ModelContext*) override { calls << QStringLiteral("unreferenced audio"); }
    void startTempCleanup() override { calls << QStringLiteral("temp cleanup"); }
    void removeExpiredTrimSnapshots(ModelContext*) override { calls << QStringLiteral("trim snapshots"); }
    int recoverActiveTranscriptions(ModelContext*) override { return counts[0]; }
    int recoverStuckLocalTranscriptions(ModelContext*) override { return counts[1]; }
    int recoverStuckCloudTranscriptions(ModelContext*) override { return counts[2]; }
    int recoverRetriableTranscriptions(ModelContext*) override { return counts[3]; }
    void startTranscriptionListeners(ModelContext*) override { calls << QStringLiteral("listeners"); }
    void wireMeetingRecordingCoordinator() override { calls << QStringLiteral("wire coordinator"); }
    void startMeetingDetection() override { calls << QStringLiteral("detector"); }
    void setupDictationHotkeys() override { calls << QStringLiteral("hotkeys"); }
    void connectReadAloudHotkey() override { calls << QStringLiteral("read-aloud"); }

    QStringList calls;
    int pendingJobs = 0;
    // In order: active, stuck local, stuck cloud and retriable transcriptions, matching the four
    // methods that return them.
    std::array<int, 4> counts {};
    std::array<qint64, 4> delays {};
    QList<RecoveryInfo> sessions;
    QStringList failing;

private:
    // Writes a start and an end entry around the sleep, which makes overlapping children visible
    // in calls. The name is a value so that the coroutine frame owns it while suspended.
    QCoro::Task<> child(QString name, qint64 delay)
    {
        calls << name + QStringLiteral(" start");
        // With the default delay of 0 the child ends without suspending, so its two entries stand
        // next to each other.
        if (delay > 0)
            co_await m_clock.sleep(delay);
        calls << name + QStringLiteral(" end");
    }

    FakeClock& m_clock;
};

class LaunchTasksTest : public SettingsTest {
protected:
    LaunchTasksTest()
        : services(clock)
    {
        start();
        analytics = makeRecordingAnalytics(sent);
        newProcess();
    }

    // A fresh process: its own bookkeeping over the same defaults.
    void newProcess() { bookkeeping = std::make_unique<LaunchBookkeeping>(defaults(), bundle, clock); }

    // Hands out raw pointers to fixture members. The bookkeeping pointer is the one current at
    // this moment, so tasks made before newProcess() must not be used after it.
    LaunchTasks makeTasks(bool screenshotMode = false)
    {
        LaunchTasks::Options options;
        options.defaults = &defaults();
        options.bookkeeping = bookkeeping.get();
        options.analytics = analytics.get();
        options.settings = model.get();
        options.services = &services;
        options.log = log.sink();
        options.screenshotMode = screenshotMode;
        return LaunchTasks(std::move(options));
    }

    // Runs the whole sequence, letting the fake clock run its timers.
    void runLaunch(bool screenshotMode = false)
    {
        // Kept in a named local, declared before the running task, because the coroutine works on
        // this object until runTask has seen it finish.
        LaunchTasks tasks = makeTasks(screenshotMode);
        // A QCoro task starts at once, so the sequence is already under way when the clock moves.
        // The null context is enough because the fakes never use it.
        QCoro::Task<> running = tasks.run(nullptr, QStringLiteral("de"));
        // Ten seconds is well past the longest child delay used here (400 ms). It also counts
        // towards the time between launches, which the crash test includes in its sum.
        clock.advance(10000);
        runTask(std::move(running));
        // The detached "App launched" entry and its flush.
        QCoreApplication::processEvents();
    }

    // Keeps the order of sending, so last() on the result is the latest event with that prefix.
    QStringList sentMatching(const QString& prefix) const
    {
        QStringList out;
        for (const QString& line : sent) {
            if (line.startsWith(prefix))
                out << line;
        }
        return out;
    }

    // Declared before services, which refers to it: members are built in this order and destroyed
    // in the reverse one.
    FakeClock clock;
    Bundle bundle { QString(), { { QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.4.1") } } };
    FakeLaunchServices services;
    RecordingLog log;
    QStringList sent;
    std::unique_ptr<AnalyticsService> analytics;
    std::unique_ptr<LaunchBookkeeping> bookkeeping;
};

TEST_F(LaunchTasksTest, BookkeepingTellsAFirstLaunchAnOrderlyQuitAndACrash)
{
    const QString os = QSysInfo::prettyProductName();
    // First launch: nothing written before, so no crash can be suspected.
    runLaunch();
    EXPECT_EQ(defaults().boolValue(QStringLiteral("has_launched_before")), true);
    // The flag stays false while the application runs, so a process that dies without an orderly
    // quit leaves that false behind for the next launch to find.
    EXPECT_EQ(defaults().boolValue(QStringLiteral("clean_shutdown")), false);
    ASSERT_EQ(log.matching(QStringLiteral("App launched")).size(), 1);
    // The whole map is compared, so this also proves that a first launch carries neither the crash
    // flag nor the seconds since the last launch.
    EXPECT_EQ(log.matching(QStringLiteral("App launched"))[0].metadata,
        (RemoteLogger::Metadata { { QStringLiteral("app_version"), QStringLiteral("2.4.1") },
            { QStringLiteral("os_version"), os }, { QStringLiteral("is_first_launch"), QStringLiteral("true") } }));
    EXPECT_EQ(log.asyncFlushes, 1);
    EXPECT_EQ(sentMatching(QStringLiteral("track App - Launch")),
        QStringList { QStringLiteral("track App - Launch {is_first_launch=true,platform=linux,source=none}") });
    EXPECT_EQ(sentMatching(QStringLiteral("identify")),
        QStringList { QStringLiteral("identify app_version=2.4.1,dictation_provider=Cloud,has_local_model=true,"
                                     "language=auto,os_version=%1,platform=Linux,theme=System,"
                                     "transcription_provider=Cloud")
                          .arg(os) });

    // After an orderly quit an hour later.
    defaults().setBool(QStringLiteral("clean_shutdown"), true);
    clock.advance(3600 * 1000);
    // The new object has to judge the launch by the saved defaults alone, as a real second process
    // would.
    newProcess();
    runLaunch();
    ASSERT_EQ(log.matching(QStringLiteral("App launched")).size(), 2);
    const RemoteLogger::Metadata orderly = log.matching(QStringLiteral("App launched"))[1].metadata;
    EXPECT_EQ(orderly.value(QStringLiteral("is_first_launch")), QStringLiteral("false"));
    EXPECT_FALSE(orderly.contains(QStringLiteral("suspected_crash_reload")));

    // After a crash: "clean_shutdown" still false from the run before (each
    // run lets ten seconds pass).
    clock.advance(115900);
    // The earlier run let 10000 ms pass and 115900 ms were added, so the last launch is 125900 ms
    // back. Reported as whole seconds that is 125, cut off and not rounded to 126.
    newProcess();
    {
        LogCapture lines(".App");
        runLaunch();
        EXPECT_TRUE(lines.lines().contains(QStringLiteral(
            "Suspected crash reload — previous session did not shut down cleanly (last launch 125s ago)")))
            << lines.lines().join(u'\n').toStdString();
    }
    ASSERT_EQ(log.matching(QStringLiteral("App launched")).size(), 3);
    const RemoteLogger::Metadata crashed = log.matching(QStringLiteral("App launched"))[2].metadata;
    EXPECT_EQ(crashed.value(QStringLiteral("suspected_crash_reload")), QStringLiteral("true"));
    EXPECT_EQ(crashed.value(QStringLiteral("seconds_since_last_launch")), QStringLiteral("125"));

    // Signing out and in again in that process runs the tasks once more: the
    // "clean_shutdown" false it wrote itself is no crash.
    clock.advance(60000);
    // Cleared so that the energy entry checked below can only come from this second run.
    services.calls.clear();
    runLaunch();
    // Still three: the repeated run adds no "App launched" entry, although it does send its
    // analytics event and does its work again.
    EXPECT_EQ(log.matching(QStringLiteral("App launched")).size(), 3);
    EXPECT_EQ(sentMatching(QStringLiteral("track App - Launch")).last(),
        QStringLiteral("track App - Launch {is_first_launch=false,platform=linux,source=none}"));
    EXPECT_TRUE(services.calls.contains(QStringLiteral("energy app_launched")));
    // One for each of the four runs, the repeated one included.
    EXPECT_EQ(sentMatching(QStringLiteral("track App - Session Start")).size(), 4);
}

TEST_F(LaunchTasksTest, ACorruptLastLaunchTimestampIsClamped)
{
    // Now minus 1e300 is about -1e300 seconds, far below what a qint64 holds, so the expected
    // value is the smallest qint64.
    defaults().setDouble(QStringLiteral("last_launch_timestamp"), 1e300);
    runLaunch();
    // value(0) yields an empty record when nothing was logged, so a missing entry fails the
    // comparison instead of reading out of bounds.
    const RemoteLogger::Metadata metadata = log.matching(QStringLiteral("App launched")).value(0).metadata;
    EXPECT_EQ(metadata.value(QStringLiteral("seconds_since_last_launch")),
        QString::number(std::numeric_limits<qint64>::min()));

    // Fractions are cut towards zero (-3.5 gives -3, not -4), values out of range and infinity go
    // to the nearest limit, and NaN gives -1. The limits matter because converting an out-of-range
    // double to an integer is undefined in C++.
    const std::pair<double, qint64> cases[] = {
        { 125.9, 125 },
        { -3.5, -3 },
        { 1e300, std::numeric_limits<qint64>::max() },
        { -1e300, std::numeric_limits<qint64>::min() },
        { std::numeric_limits<double>::infinity(), std::numeric_limits<qint64>::max() },
        { std::nan(""), -1 },
    };
    for (const auto& [seconds, whole] : cases)
        EXPECT_EQ(LaunchBookkeeping::wholeSeconds(seconds), whole) << seconds;
}

TEST_F(LaunchTasksTest, TheStepsRunInOrderAndTheWiringWaitsForEveryChildTask)
{
    // The children end in the reverse of the order they started in.
    services.delays = { 400, 300, 200, 100 };
    runLaunch();
    // A, B and C start without waiting for each other, and D joins them after the clean-up steps.
    // No time passes in between, so they end at 100 (D), 200 (C), 300 (B) and 400 ms (A).
    // "listeners" stands before "D end", so it does not wait for job recovery, while "wire
    // coordinator" follows "A end", the last child.
    EXPECT_EQ(services.calls,
        QStringList({ "fill editor pool", "energy app_launched", "sampling 600/60", "warm-up", "A start", "B start",
            "C start", "trims", "placeholders 60", "repair paths", "unreferenced audio", "temp cleanup",
            "trim snapshots", "D start", "listeners", "D end", "C end", "B end", "A end", "wire coordinator",
            "detector", "hotkeys", "read-aloud" }));
}

TEST_F(LaunchTasksTest, OrphanedSessionsAreRecoveredOneAfterAnotherPastAFailure)
{
    services.sessions
        = { { QStringLiteral("s1"), std::nullopt, 30, {} }, { QStringLiteral("s2"), std::nullopt, 42.7, {} } };
    services.failing = { QStringLiteral("s1") };
    LogCapture lines(".App");
    runLaunch();

    const qsizetype first = services.calls.indexOf(QStringLiteral("recover s1 de"));
    // Stops here if the entry is missing, since the slice below needs a real index.
    ASSERT_GE(first, 0);
    // The three entries must be adjacent: the failed s1 is not transcribed, and s2 is still tried
    // and then transcribed.
    EXPECT_EQ(services.calls.mid(first, 3), QStringList({ "recover s1 de", "recover s2 de", "transcribe s2" }));
    EXPECT_TRUE(lines.lines().contains(QStringLiteral("Auto-recovery failed for session=s1, skipping")));
    EXPECT_TRUE(lines.lines().contains(QStringLiteral("Auto-recovered recording: session=s2, duration=43s")));
    // The same 42.7 seconds appear as 43 in the log line, rounded, and as 42 in the analytics
    // event, cut off.
    EXPECT_EQ(sentMatching(QStringLiteral("track Recording - Recovered")),
        QStringList {
            QStringLiteral("track Recording - Recovered {duration_seconds=42,platform=linux,session_id=s2}") });
    // A recovered recording is no recovered transcription or job.
    EXPECT_TRUE(log.matching(QStringLiteral("Session recovered")).isEmpty());
    EXPECT_EQ(sentMatching(QStringLiteral("track App - Session Start")),
        QStringList {
            QStringLiteral("track App - Session Start {platform=linux,recovered_jobs=0,recovered_transcriptions=0}") });
}

TEST_F(LaunchTasksTest, RecoveryCountsAreReportedOnlyWhenSomethingWasTakenUp)
{
    struct Case {
        int pendingJobs;
        std::array<int, 4> counts;
        bool reported;
        QString sessionStart;
    };
    // Pending jobs alone are enough for a report (second row). In the third row the four counts
    // are added up for the analytics event: 1 + 2 + 3 + 4 = 10.
    const Case cases[] = {
        { 0, { 0, 0, 0, 0 }, false, QStringLiteral("recovered_jobs=0,recovered_transcriptions=0") },
        { 2, { 0, 0, 0, 0 }, true, QStringLiteral("recovered_jobs=2,recovered_transcriptions=0") },
        { 1, { 1, 2, 3, 4 }, true, QStringLiteral("recovered_jobs=1,recovered_transcriptions=10") },
    };
    for (const Case& c : cases) {
        // The cases share one fixture, so records of the pass before would otherwise be counted
        // again.
        log.records.clear();
        sent.clear();
        services.pendingJobs = c.pendingJobs;
        services.counts = c.counts;
        runLaunch();
        const QList<SentRecord> recovered = log.matching(QStringLiteral("Session recovered"));
        // Has to stop the test on a mismatch, because the first record is read next.
        ASSERT_EQ(recovered.size(), c.reported ? 1 : 0) << c.pendingJobs;
        if (c.reported) {
            // All five counts are listed separately, zeros included: the second row expects "2"
            // followed by four times "0".
            EXPECT_EQ(recovered[0].metadata,
                (RemoteLogger::Metadata { { QStringLiteral("pending_jobs_count"), QString::number(c.pendingJobs) },
                    { QStringLiteral("active_transcriptions_count"), QString::number(c.counts[0]) },
                    { QStringLiteral("recovered_local_count"), QString::number(c.counts[1]) },
                    { QStringLiteral("recovered_cloud_stuck_count"), QString::number(c.counts[2]) },
                    { QStringLiteral("recovered_retry_count"), QString::number(c.counts[3]) } }));
        }
        // Unlike the log entry, this event is expected in every case, even when both numbers are
        // 0.
        EXPECT_EQ(sentMatching(QStringLiteral("track App - Session Start")),
            QStringList { QStringLiteral("track App - Session Start {platform=linux,%1}").arg(c.sessionStart) });
    }
}

TEST_F(LaunchTasksTest, ScreenshotModeTouchesNothing)
{
    runLaunch(true);
    EXPECT_TRUE(services.calls.isEmpty());
    EXPECT_TRUE(sent.isEmpty());
    // Looks for the keys themselves, not their values: a normal launch writes "clean_shutdown" as
    // false, which reading a value could confuse with a key never written.
    for (const char* key : { "has_launched_before", "clean_shutdown", "last_launch_timestamp" })
        EXPECT_FALSE(defaults().contains(QString::fromLatin1(key))) << key;
}

} // namespace
} // namespace corvane::test
