/*
 * Drives EnergyMonitor without real sensors: the fixture hands it services that read the test's
 * own fields, so a test sets a field, calls `mark` or `requestHotStackReport`, and then checks the
 * records in the captured log. Time comes from a fake clock, which makes rates, periods and the
 * spacing of reports exact. The finalization count, recording format and shared readings are
 * static and outlive a monitor, so the fixture resets them after its tests. The later tests read
 * counters and thread figures, partly from the running process and partly from a made-up folder.
 */
#include "app/diagnostics/EnergyMonitor.h"
#include "app/diagnostics/MainThread.h"
#include "tests/app/entry/StartupFixture.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LogCapture.h"

#include <QDir>
#include <QMutex>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <thread>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using Mode = EnergyMonitor::Mode;
using MainThreadSampler::SamplePhase;

class EnergyMonitorTest : public ::testing::Test {
protected:
    // The body runs before the members are destroyed, so the statics are reset while the monitor
    // and the fields its services read still exist.
    ~EnergyMonitorTest() override
    {
        // A test may leave several finalizations open. One call takes back one of them, hence the
        // loop.
        while (EnergyMonitor::finalizationCount() > 0)
            EnergyMonitor::finalizationEnded();
        EnergyMonitor::clearRecordingFormat();
        // Shared readings can hold a lambda over `this`, which must not stay behind in a static
        // once the fixture is gone.
        EnergyMonitor::setSharedReadings({});
    }

    // `ownReadings` false: the microphone and pool readings are left to the
    // shared ones.
    EnergyMonitor& make(bool ownReadings = true)
    {
        // The lambdas capture `this` and read the fields when called, so a test can change a field
        // after `make` and the next snapshot sees it. A second `make` destroys the earlier
        // monitor, and references to it dangle.
        EnergyMonitor::Services s;
        s.clock = &clock;
        s.log = log.sink();
        // The copy is stamped with fake time, so a rate divides by exactly what the test advanced.
        // An empty `stats` passes through as a failed reading.
        s.readStats = [this] {
            std::optional<EnergyStats> copy = stats;
            if (copy)
                copy->timestamp = clock.now();
            return copy;
        };
        s.cpu = [this] { return cpu; };
        s.isAppActive = [this] { return active; };
        if (ownReadings) {
            s.isMicrophoneRecording = [this] { return microphone; };
            s.editorPool = [] { return EnergyMonitor::PoolCounts { 2, 1, 1 }; };
        }
        s.windows = [this] { return windows; };
        s.powerState = [] { return ProcessPowerState { true, ProcessPowerState::Thermal::fair }; };
        // Taking the streak also resets it: a streak of 7 shows in one snapshot and the next one
        // reports 0.
        s.takeMaxStreak = [this] { return std::exchange(streak, 0); };
        s.samplerRegistered = [] { return true; };
        s.sampleMainThread = [this] {
            ++samplingRuns;
            return run;
        };
        // Without the separate thread, tests can check `samplingRuns` and the log right after the
        // call instead of waiting.
        s.samplerThread = false;
        monitor = std::make_unique<EnergyMonitor>(std::move(s));
        return *monitor;
    }

    void setCPU(double total, bool mainTop = false)
    {
        // The two texts differ on purpose: the warning must carry the one with thread names, so an
        // "x" in the log means the wrong one was used.
        cpu = { total, total / 2, 12, QStringLiteral("x"), QStringLiteral("12.5%[cv.main],3.0%[]"), mainTop };
    }

    // Warnings and snapshots land in the same log and are told apart by their message text.
    QList<SentRecord> warnings() const { return log.matching(QStringLiteral("High CPU")); }
    QList<SentRecord> snapshots() const { return log.matching(QStringLiteral("Energy: ")); }

    FakeClock clock;
    RecordingLog log;
    // Five bytes over 300 MiB, so that the expected "300" also shows the odd bytes dropping out.
    // The first value, 1000, is the idle wakeup count from which the rates are worked out.
    std::optional<EnergyStats> stats = EnergyStats { 1000, 50, 10, 5, 300 * 1048576ULL + 5, {} };
    // Left at its default, this stands for missing CPU figures: a snapshot then has no CPU
    // entries.
    ProcessCPUDiagnostics::ThreadCPUDiagnostics cpu;
    bool active = false;
    bool microphone = false;
    int streak = 0;
    QList<EnergyMonitor::WindowInfo> windows;
    MainThreadSampler::SampleRun run;
    int samplingRuns = 0;
    // Declared last and so destroyed first, while the clock and log it uses are still alive.
    std::unique_ptr<EnergyMonitor> monitor;
};

// The limit is 20 % when idle in the background, 40 % when idle in front, dictating or recording,
// and 60 % while finalizing, whether or not the application is active. So 25 % warns in the
// background but not in front, and even 99 % passes on an event other than "periodic".
TEST_F(EnergyMonitorTest, WarnsAboveTheLimitOfTheActivityOnPeriodicSnapshotsOnly)
{
    struct Case {
        const char* name;
        Mode mode;
        bool active;
        double cpu;
        const char* event;
        const char* threshold; // none when no warning
    };
    const Case cases[] = {
        { "idle inactive", Mode::idle, false, 25.0, "periodic", "20" },
        { "idle active", Mode::idle, true, 25.0, "periodic", nullptr },
        { "idle active above", Mode::idle, true, 40.1, "periodic", "40" },
        { "finalizing below", Mode::meetingFinalizing, true, 59.9, "periodic", nullptr },
        { "finalizing above", Mode::meetingFinalizing, false, 60.1, "periodic", "60" },
        { "dictation", Mode::dictation, true, 40.5, "periodic", "40" },
        { "meeting", Mode::meetingRecording, true, 41.0, "periodic", "40" },
        { "meeting start", Mode::meetingRecording, false, 99.0, "meeting_record_start", nullptr },
        { "launch", Mode::idle, false, 99.0, "app_launched", nullptr },
    };
    for (const Case& c : cases) {
        log.records.clear();
        samplingRuns = 0;
        // The clock stands still between cases, so a monitor kept from the last case would still
        // be within its half hour between hot stack reports, and `samplingRuns` would stay 0.
        EnergyMonitor& m = make();
        active = c.active;
        // The mode is never set directly. It follows from the inputs: the microphone gives
        // dictation, an open finalization gives finalizing, and the start event gives recording.
        microphone = c.mode == Mode::dictation;
        if (c.mode == Mode::meetingFinalizing)
            EnergyMonitor::finalizationStarted();
        // This runs before `setCPU` and so still sees the previous case's CPU figures. That does
        // no harm, because the start event never warns.
        if (c.mode == Mode::meetingRecording)
            m.mark(QStringLiteral("meeting_record_start"));
        setCPU(c.cpu);
        LogCapture lines(".Memory");
        m.mark(QString::fromLatin1(c.event));
        // Called in every case, even where none was started, since the count does not go below
        // zero. Without it the cases after a finalizing one would report the wrong mode.
        EnergyMonitor::finalizationEnded();

        // Recording cases have a second snapshot from the start event that put them in that mode.
        ASSERT_EQ(snapshots().size(), c.mode == Mode::meetingRecording ? 2 : 1) << c.name;
        EXPECT_EQ(snapshots().last().metadata.value("mode"), EnergyMonitor::modeText(c.mode)) << c.name;
        if (!c.threshold) {
            EXPECT_TRUE(warnings().isEmpty()) << c.name;
            continue;
        }
        ASSERT_EQ(warnings().size(), 1) << c.name;
        const SentRecord w = warnings().first();
        EXPECT_EQ(w.level, RemoteLogger::Level::warning);
        EXPECT_EQ(w.category, RemoteLogger::Category::memory);
        EXPECT_EQ(w.metadata.value("cpu_threshold_percent"), QString::fromLatin1(c.threshold)) << c.name;
        EXPECT_EQ(w.metadata.value("cpu_top3_names"), cpu.top3WithNames);
        // The limit belongs to the warning; the snapshot of the same moment goes without it.
        EXPECT_FALSE(snapshots().last().metadata.contains("cpu_threshold_percent"));
        EXPECT_EQ(samplingRuns, 1) << c.name;
        // The texts below hold the figures of the "idle inactive" case. Another background idle
        // case that warns at a different load would fail here.
        if (c.mode == Mode::idle && !c.active) {
            EXPECT_EQ(w.message, QStringLiteral("High CPU while idle: 25.0%"));
            EXPECT_EQ(lines.lines().first(),
                QStringLiteral("[Energy] High CPU while idle: 25.0% (threshold 20%, mode: idle, active: false, main: "
                               "false) top3: 12.5%[cv.main],3.0%[]"));
        }
    }
}

// A monitor without its own microphone and pool readings asks the shared
// ones the application hands over, at each snapshot; before that it sees no
// recording and no pool.
TEST_F(EnergyMonitorTest, ReadingsLeftOutComeFromTheSharedOnes)
{
    EnergyMonitor& m = make(false);
    // The microphone is already on, yet the first snapshot says idle, because nothing has given
    // the monitor a way to ask.
    microphone = true;
    m.mark(QStringLiteral("before"));
    EXPECT_EQ(snapshots().last().metadata.value("mode"), QStringLiteral("idle"));
    EXPECT_EQ(snapshots().last().metadata.value("editor_webviews_live"), QStringLiteral("0"));

    EnergyMonitor::SharedReadings shared;
    shared.isMicrophoneRecording = [this] { return microphone; };
    // Three different numbers, so that a mix-up of live, leased and warming would show.
    shared.editorPool = [] { return EnergyMonitor::PoolCounts { 3, 2, 0 }; };
    EnergyMonitor::setSharedReadings(std::move(shared));
    clock.advance(1000);
    m.mark(QStringLiteral("after"));
    const RemoteLogger::Metadata after = snapshots().last().metadata;
    EXPECT_EQ(after.value("mode"), QStringLiteral("dictation"));
    EXPECT_EQ(after.value("editor_webviews_live"), QStringLiteral("3"));
    EXPECT_EQ(after.value("editor_webviews_leased"), QStringLiteral("2"));
    EXPECT_EQ(after.value("editor_webviews_warming"), QStringLiteral("0"));
}

TEST_F(EnergyMonitorTest, SnapshotMetadataRatesAndRecordingFormat)
{
    EnergyMonitor& m = make();
    setCPU(0.5);
    streak = 7;
    LogCapture lines(".Memory");
    // The monitor's own entries win over the caller's: "event" keeps the marked name, while the
    // unknown key "extra" is passed on.
    m.mark(QStringLiteral("app_launched"),
        { { QStringLiteral("event"), QStringLiteral("replaced") },
            { QStringLiteral("extra"), QStringLiteral("kept") } });
    ASSERT_EQ(snapshots().size(), 1);
    const RemoteLogger::Metadata first = snapshots().first().metadata;
    EXPECT_EQ(snapshots().first().message, QStringLiteral("Energy: app_launched"));
    // The whole map is compared, so a new metadata key has to be added here too. There is no
    // wakeup rate yet, as the first snapshot has nothing to compare with, and no `rec_` entry, as
    // the mode is idle.
    EXPECT_EQ(first,
        (RemoteLogger::Metadata { { "event", "app_launched" }, { "extra", "kept" }, { "resident_mb", "300" },
            { "wakeups_total", "1000" }, { "app_active", "false" }, { "mode", "idle" }, { "share_pickers", "0" },
            { "runloop_nosleep_streak", "7" }, { "is_recording", "false" }, { "low_power", "true" },
            { "thermal_state", "fair" }, { "visible_windows", "0w:" }, { "editor_webviews_live", "2" },
            { "editor_webviews_leased", "1" }, { "editor_webviews_warming", "1" }, { "cpu_total_percent", "0.5" } }));
    EXPECT_EQ(lines.lines(), QStringList { QStringLiteral("[Energy] app_launched wakeups=baseline mem=300mb") });

    // A format set outside idle shows; the start snapshot already records.
    EnergyMonitor::setRecordingFormat(QStringLiteral("software"), 48000, 2);
    // 500 wakeups more than the first snapshot's 1000, over the 2 seconds below, make the expected
    // 250.00 per second.
    stats->platformIdleWakeups = 1500;
    clock.advance(2000);
    setCPU(3.0, true);
    m.mark(QStringLiteral("meeting_record_start"));
    const RemoteLogger::Metadata start = snapshots().last().metadata;
    EXPECT_EQ(start.value("mode"), QStringLiteral("meeting_recording"));
    EXPECT_EQ(start.value("is_recording"), QStringLiteral("true"));
    EXPECT_EQ(start.value("wakeups_per_sec"), QStringLiteral("250.00"));
    EXPECT_EQ(start.value("interval_sec"), QStringLiteral("2.0"));
    EXPECT_EQ(start.value("rec_codec"), QStringLiteral("software"));
    EXPECT_EQ(start.value("rec_sample_rate"), QStringLiteral("48000"));
    EXPECT_EQ(start.value("rec_channels"), QStringLiteral("2"));
    EXPECT_EQ(start.value("cpu_top_is_main"), QStringLiteral("true"));
    EXPECT_EQ(start.value("runloop_nosleep_streak"), QStringLiteral("0"));

    // The stop snapshot shows what follows; fewer live threads' switches are no negative rate.
    EnergyMonitor::finalizationStarted();
    stats->platformIdleWakeups = 900;
    clock.advance(50);
    // Finalization was opened before this mark, so the snapshot finds it and does not drop to idle
    // between recording and finalizing.
    m.mark(QStringLiteral("meeting_record_stop"));
    EXPECT_EQ(snapshots().last().metadata.value("mode"), QStringLiteral("meeting_finalizing"));
    EXPECT_FALSE(snapshots().last().metadata.contains("wakeups_per_sec")); // under 0.1 s
    clock.advance(1000);
    m.mark(QStringLiteral("periodic"));
    EXPECT_EQ(snapshots().last().metadata.value("wakeups_per_sec"), QStringLiteral("0.00"));

    EnergyMonitor::finalizationEnded();
    // One end more than there were starts: the count must stop at 0, or the next finalization
    // would go unnoticed.
    EnergyMonitor::finalizationEnded();
    EXPECT_EQ(EnergyMonitor::finalizationCount(), 0);
    // The format is still set at this point; it is the idle mode that keeps it out of the
    // snapshot.
    m.mark(QStringLiteral("periodic"));
    EXPECT_FALSE(snapshots().last().metadata.contains("rec_codec")); // idle

    // No CPU figures: no CPU entries and no warning; no reading: nothing at all.
    cpu = {};
    m.mark(QStringLiteral("periodic"));
    EXPECT_FALSE(snapshots().last().metadata.contains("cpu_total_percent"));
    EXPECT_FALSE(snapshots().last().metadata.contains("cpu_top_is_main"));
    // Counts every record, not just snapshots, so a stray warning would be noticed as well.
    const qsizetype before = log.records.size();
    stats.reset();
    m.mark(QStringLiteral("periodic"));
    EXPECT_EQ(log.records.size(), before);
}

TEST_F(EnergyMonitorTest, PeriodicSnapshotsEvery600Seconds)
{
    EnergyMonitor& m = make();
    m.startPeriodicSampling(600, 60);
    // Starting twice must not double the sampling: two running timers would leave four snapshots
    // below instead of two.
    m.startPeriodicSampling(600, 60);
    // One second short of the period. The next two steps reach 600 and 1200 seconds, one snapshot
    // at each.
    clock.advance(599 * 1000);
    EXPECT_TRUE(snapshots().isEmpty());
    clock.advance(1000);
    clock.advance(600 * 1000);
    ASSERT_EQ(snapshots().size(), 2);
    EXPECT_EQ(snapshots().last().message, QStringLiteral("Energy: periodic"));
}

TEST(EnergyMonitorWindows, SummaryListsTenVisibleWindowsCutAt400Characters)
{
    QList<EnergyMonitor::WindowInfo> windows;
    // Counted in the total but not listed: the summary says 16 windows for this one and 15 visible
    // ones, then stops after W9.
    windows.append({ QStringLiteral("Hidden"), 0, false, false, false });
    for (int i = 0; i < 15; ++i)
        windows.append({ QStringLiteral("W%1").arg(i), i == 1 ? 3 : 0, true, i != 2, i == 0 });
    const QString summary = EnergyMonitor::windowSummary(windows);
    EXPECT_TRUE(summary.startsWith(QStringLiteral("16w:W0(lvl:0,vis,key);W1(lvl:3,vis);W2(lvl:0,occ);W3(")))
        << summary.toStdString();
    EXPECT_TRUE(summary.endsWith(QStringLiteral(";W9(lvl:0,vis)"))) << summary.toStdString();

    // An entry takes 60 characters of title and 11 of details, so ten with their separators come
    // to 719 and have to be cut. The limit covers the list alone; the four characters of "12w:"
    // come on top.
    QList<EnergyMonitor::WindowInfo> wide;
    for (int i = 0; i < 12; ++i)
        wide.append({ QString(60, QChar(u'A' + i)), 0, true, true, false });
    const QString cut = EnergyMonitor::windowSummary(wide);
    EXPECT_EQ(cut.size(), 4 + 400);
    EXPECT_TRUE(cut.startsWith(QStringLiteral("12w:") + QString(60, u'A') + QStringLiteral("(lvl:0,vis);")));

    // The application's own windows.
    QWindow plain;
    // A window that stays on top is reported at level 3, an ordinary one at 0 in the lists above.
    // Both windows here are untitled and appear as "QWindow".
    QWindow onTop;
    onTop.setFlags(onTop.flags() | Qt::WindowStaysOnTopHint);
    plain.show();
    onTop.show();
    // Just this window is waited for, so the checks below ask for "vis" on it alone and leave the
    // state of the other open. The count of 2 needs a process without further windows.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&onTop));
    const QString own = EnergyMonitor::windowSummary(EnergyMonitor::applicationWindows());
    EXPECT_TRUE(own.startsWith(QStringLiteral("2w:QWindow(lvl:"))) << own.toStdString();
    EXPECT_TRUE(own.contains(QStringLiteral("QWindow(lvl:3,vis"))) << own.toStdString();
}

TEST_F(EnergyMonitorTest, HotStackReportAtMostEveryHalfHour)
{
    EnergyMonitor& m = make();
    const QStringList first { "corvane +1", "libQt6Gui.so.6 +2" };
    // The counts add up to the 100 samples. The report lists them from the largest down, whatever
    // the order given here.
    run.phaseCounts = { { SamplePhase::render, 12 }, { SamplePhase::parked, 82 }, { SamplePhase::other, 6 } };
    run.topStacks = { { first, 12 }, { { "corvane +5" }, 6 } };
    run.parkedCount = 82;
    run.sampleCount = 100;

    // The requests come at 0, 10, 30 and 31 minutes, and the first and last are reported. The one
    // at exactly 30 minutes is still held back.
    m.requestHotStackReport(Mode::idle, 23.45);
    clock.advance(10 * 60 * 1000);
    m.requestHotStackReport(Mode::idle, 30);
    clock.advance(20 * 60 * 1000);
    m.requestHotStackReport(Mode::dictation, 50);
    clock.advance(1 * 60 * 1000);
    // With every sample parked there is no stack to show, so the report changes its kind and
    // message and leaves out the `hot_stack` texts.
    run = {};
    run.phaseCounts = { { SamplePhase::parked, 100 } };
    run.parkedCount = 100;
    run.sampleCount = 100;
    m.requestHotStackReport(Mode::meetingFinalizing, 70);

    const QList<SentRecord> reports = log.matching(QStringLiteral("Hot main thread stack"));
    ASSERT_EQ(reports.size(), 2);
    EXPECT_EQ(reports[0].message, QStringLiteral("Hot main thread stack (idle)"));
    EXPECT_EQ(reports[0].level, RemoteLogger::Level::warning);
    // The double nearest to 23.45 lies just below it, so one decimal gives "23.4" and not "23.5".
    EXPECT_EQ(reports[0].metadata,
        (RemoteLogger::Metadata { { "diag_kind", "hot_main_stack" }, { "mode", "idle" },
            { "cpu_total_percent", "23.4" }, { "hot_stack", "corvane +1\nlibQt6Gui.so.6 +2" },
            { "hot_stack_frames", "2" }, { "hot_stack_parked", "82" }, { "hot_stack_samples", "100" },
            { "hot_stack_hits", "12" }, { "phase_mix", "parked:82,render:12,other:6" }, { "hot_stack_2", "corvane +5" },
            { "hot_stack_2_hits", "6" } }));
    EXPECT_EQ(
        reports[1].message, QStringLiteral("Hot main thread stack (meeting_finalizing) — main parked in all samples"));
    EXPECT_EQ(reports[1].metadata,
        (RemoteLogger::Metadata { { "diag_kind", "hot_main_stack_parked" }, { "mode", "meeting_finalizing" },
            { "cpu_total_percent", "70.0" }, { "hot_stack_parked", "100" }, { "hot_stack_samples", "100" },
            { "phase_mix", "parked:100" } }));
}

TEST(EnergyMonitorHotStack, SamplesOnItsOwnThreadOnlyOnceRegistered)
{
    FakeClock clock;
    RecordingLog log;
    // Guards the log records and `samplerThread`, which the sampler thread writes while the test
    // reads them.
    QMutex mutex;
    QString samplerThread;
    bool registered = false;
    EnergyMonitor::Services s;
    s.clock = &clock;
    RemoteLogSink sink = log.sink();
    s.log.log = [&](const QString& message, RemoteLogger::Level level, RemoteLogger::Category category,
                    const RemoteLogger::Metadata& metadata) {
        QMutexLocker lock(&mutex);
        sink.log(message, level, category, metadata);
    };
    s.samplerRegistered = [&] { return registered; };
    s.sampleMainThread = [&] {
        QMutexLocker lock(&mutex);
        samplerThread = MainThread::currentName();
        return MainThreadSampler::SampleRun { {}, {}, 0, 100 };
    };
    // Declared after everything its services refer to, so it is destroyed before them.
    EnergyMonitor monitor(std::move(s));
    // Refused while unregistered, and the refusal must not use up the half hour: the clock never
    // moves, so the second request would otherwise be held back too.
    monitor.requestHotStackReport(Mode::idle, 50);
    registered = true;
    monitor.requestHotStackReport(Mode::idle, 50);
    // Waits for about a second at most; if no record arrives, the checks below fail instead of
    // hanging.
    for (int i = 0; i < 200; ++i) {
        QMutexLocker lock(&mutex);
        if (!log.records.isEmpty())
            break;
        // Released before sleeping, or the sampler thread could hardly get the mutex to sample and
        // log.
        lock.unlock();
        QThread::msleep(5);
    }
    // Released before `monitor` is destroyed, as locals go in reverse order, so a sampler thread
    // still at work is not blocked by it.
    QMutexLocker lock(&mutex);
    EXPECT_EQ(samplerThread, QStringLiteral("cv.diag.sampler"));
    ASSERT_EQ(log.records.size(), 1);
    EXPECT_EQ(log.records.first().metadata.value("diag_kind"), QStringLiteral("hot_main_stack_parked"));
    EXPECT_FALSE(log.records.first().metadata.contains("phase_mix"));
}

TEST(EnergyStatsReading, ThisProcessHasCountersAndBadFoldersGiveNone)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const std::optional<EnergyStats> stats = EnergyStats::read(now);
    ASSERT_TRUE(stats.has_value());
    // The sum is checked because either counter alone may still be zero.
    EXPECT_GT(stats->platformIdleWakeups + stats->interruptWakeups, 0u);
    EXPECT_GT(stats->residentMemoryBytes, 1024u * 1024u);
    EXPECT_EQ(stats->timestamp, now);
    EXPECT_FALSE(EnergyStats::read(now, QStringLiteral("/nonexistent")).has_value());
}

TEST(ProcessCPUDiagnostics, ThreadsFromAProcFolder)
{
    // A folder that cannot be read gives a total of -1 and the text "error", which sets a failure
    // apart from a true 0 %.
    EXPECT_EQ(ProcessCPUDiagnostics(QStringLiteral("/nonexistent")).sample().totalCPU, -1);
    EXPECT_EQ(ProcessCPUDiagnostics(QStringLiteral("/nonexistent")).sample().top3WithNames, QStringLiteral("error"));

    QTemporaryDir dir;
    // Writes one thread's folder with its `stat` file. A failed ASSERT inside leaves just this
    // lambda, not the test.
    auto thread = [&](int tid, const QByteArray& name, quint64 ticks) {
        QDir(dir.path()).mkpath(QString::number(tid));
        QFile stat(dir.filePath(QStringLiteral("%1/stat").arg(tid)));
        ASSERT_TRUE(stat.open(QIODevice::WriteOnly));
        // Fields 14 and 15 are user and system time; 22 the start (boot).
        stat.write(QByteArray::number(tid) + " (" + name + ") S 1 1 1 0 -1 0 0 0 0 0 " + QByteArray::number(ticks)
            + " 0 0 0 20 0 1 0 0 1000 100\n");
    };
    // Thread 10 has no name and is shown as "main"; its id is passed to the constructor below.
    thread(10, "", 0);
    // Spaces and brackets in the name check that the fields are counted from the last closing
    // bracket. The ticks far exceed any real uptime, so the share comes out at the 100 % ceiling
    // of one thread.
    thread(11, "we (ird) name", 1'000'000'000'000ULL);
    thread(12, "cv.idle", 0);
    thread(13, "cv.busy", 1'000'000'000'000ULL);
    const ProcessCPUDiagnostics::ThreadCPUDiagnostics result = ProcessCPUDiagnostics(dir.path(), 10).sample();
    EXPECT_EQ(result.threadCount, 4);
    // Percent of one core, added up over the threads: 100 + 100 + 0 + 0.
    EXPECT_EQ(result.totalCPU, 200.0);
    EXPECT_EQ(result.topThreadCPU, 100.0);
    EXPECT_FALSE(result.topThreadIsMain);
    // At equal shares the lower id leads: 11 before 13, and 10 before 12, which drops out as the
    // fourth.
    EXPECT_EQ(result.top3WithNames, QStringLiteral("100.0%[we (ird) name],100.0%[cv.busy],0.0%[main]"));
    EXPECT_EQ(result.top3Description, QStringLiteral("100.0%,100.0%,0.0%"));
}

TEST(ProcessCPUDiagnostics, ABusyThreadOfThisProcessLeads)
{
    ProcessCPUDiagnostics diagnostics;
    const ProcessCPUDiagnostics::ThreadCPUDiagnostics baseline = diagnostics.sample();
    // The fatal check stands before the thread starts. Returning from the test with an unjoined
    // `std::thread` would terminate the process.
    ASSERT_GE(baseline.totalCPU, 0);
    std::atomic<bool> stop { false };
    std::thread busy([&] {
        // Linux allows 15 characters in a thread name; a longer one would be refused and the check
        // below would not find it.
        pthread_setname_np(pthread_self(), "cv.test.busy");
        while (!stop.load()) { }
    });
    QThread::msleep(300);
    // Sampled before the thread is told to stop, since an ended thread is no longer listed.
    const ProcessCPUDiagnostics::ThreadCPUDiagnostics result = diagnostics.sample();
    stop = true;
    busy.join();
    EXPECT_GE(result.threadCount, 2);
    // Kept far below the 100 % of a free core, so that a loaded machine still passes.
    EXPECT_GT(result.totalCPU, 5.0);
    EXPECT_TRUE(result.top3WithNames.contains(QStringLiteral("[cv.test.busy]"))) << result.top3WithNames.toStdString();
}

} // namespace
} // namespace corvane::test
