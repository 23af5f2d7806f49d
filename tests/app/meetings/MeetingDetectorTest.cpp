/*
 * Drives MeetingDetector with a fake clock, process table, window list, microphone reader and
 * observer, all handed over through its Environment. Recognition tests call the matching functions
 * directly, and scan tests pass pids straight to scan(). Lifecycle tests go the whole way: a
 * signal starts a 300 ms delay on the fake clock, then the microphone is read, then the scan runs.
 * That reading does not finish by the clock alone, so these tests advance the clock first and then
 * wait with waitUntil for the read count and for isScanScheduled() to clear. Results are judged by
 * the log records and the queued meeting events.
 */
#include "app/meetings/MeetingDetector.h"
#include "app/meetings/MicUsageObserver.h"
#include "app/settings/MeetingSettings.h"
#include "platform/desktop/WindowTitleSource.h"
#include "platform/power/SleepWatcher.h"
#include "tests/support/FakeClock.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestHome.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <map>

namespace corvane::test {
namespace {

// A process table: each pid's application and parent.
class FakeProcessDirectory final : public ProcessDirectory {
public:
    // Fills both tables, and adding a pid again replaces its entry. The default parent, 1, has no
    // entry in the fixture's table, so a walk up the parents ends there.
    void add(qint64 pid, const QString& name, const QString& id, qint64 parent = 1)
    {
        apps[pid] = ProcessApplication { pid, id, name, {} };
        parents[pid] = parent;
    }
    std::optional<ProcessApplication> application(qint64 pid) override
    {
        auto it = apps.find(pid);
        return it == apps.end() ? std::nullopt : std::optional(it->second);
    }
    // Compares identifiers exactly. If several processes share one, the lowest pid wins, because
    // the map is ordered by pid.
    std::optional<ProcessApplication> applicationWithIdentifier(const QString& id) override
    {
        for (const auto& [pid, app] : apps) {
            if (app.bundleIdentifier == id)
                return app;
        }
        return std::nullopt;
    }
    // An unknown pid has no parent, which ends a walk up the tree.
    std::optional<qint64> parentProcessID(qint64 pid) override
    {
        auto it = parents.find(pid);
        return it == parents.end() ? std::nullopt : std::optional(it->second);
    }
    // Public so that a test can let an application quit by erasing it here; its entry in parents
    // then stays.
    std::map<qint64, ProcessApplication> apps;
    std::map<qint64, qint64> parents;
};

class FakeWindows final : public WindowTitleSource {
public:
    // An empty list stands for titles that cannot be read, not for a desktop known to have no
    // meeting.
    QList<WindowTitle> visibleWindowTitles() override { return windows; }
    QList<WindowTitle> windows;
};

// An observer that starts or fails as told (with no server there, or with
// one that refuses) and counts its starts.
class FakeObserver final : public MicUsageObserver {
public:
    // The counter belongs to the fixture and is taken by reference, so it adds up the starts of
    // successive observers.
    FakeObserver(bool succeeds, bool reachesServer, int& starts)
        : m_succeeds(succeeds)
        , m_reachesServer(reachesServer)
        , m_starts(starts)
    {
    }
    bool start() override
    {
        // Failed attempts count too; the back-off tests rely on that.
        ++m_starts;
        return m_succeeds;
    }
    void stop() override { }
    // A subscription implies that the server answered, so m_reachesServer matters only when the
    // start fails.
    bool reachedServer() const override { return m_succeeds || m_reachesServer; }

private:
    bool m_succeeds;
    bool m_reachesServer;
    int& m_starts;
};

struct Record {
    QString message;
    RemoteLogger::Category category;
    RemoteLogger::Metadata metadata;
};

// The numbers are arbitrary; what matters is the parentage set up in the fixture's constructor.
constexpr qint64 kZoom = 100;
constexpr qint64 kZoomChild = 101;
constexpr qint64 kChrome = 200;
constexpr qint64 kChromeHelper = 201;
constexpr qint64 kChromeRenderer = 202;
constexpr qint64 kRecorder = 300;
constexpr qint64 kShell = 400;

// The detector is built on first use, so a test can set the observer flags and settings before
// anything reads them.
class MeetingDetectorTest : public ::testing::Test {
protected:
    MeetingDetectorTest()
    {
        processes->add(kZoom, "zoom.us", "us.zoom.xos");
        // Not a meeting application by its own name or id; it can be tied to Zoom only through its
        // parent.
        processes->add(kZoomChild, "caphost", "exe:caphost", kZoom);
        processes->add(kChrome, "Google Chrome", "com.google.Chrome");
        // This one leads to Chrome by its id, which is Chrome's id plus ".helper". The renderer
        // below has an unrelated id and is tied to Chrome by its parent alone.
        processes->add(kChromeHelper, "Google Chrome Helper", "com.google.Chrome.helper", kChrome);
        processes->add(kChromeRenderer, "chrome", "exe:chrome-renderer", kChrome);
        // A recorder under a shell: neither it nor its parent is a meeting application, so it
        // serves as the microphone user that must not be detected.
        processes->add(kRecorder, "pacat", "exe:pacat", kShell);
        processes->add(kShell, "bash", "exe:bash");
    }

    // The callbacks capture the fixture, and the clock, settings and watcher are passed as plain
    // pointers, so a detector built from this must not outlive the fixture.
    MeetingDetector::Environment environment()
    {
        MeetingDetector::Environment env;
        env.clock = &clock;
        env.remote.log = [this](const QString& message, RemoteLogger::Level, RemoteLogger::Category category,
                             const RemoteLogger::Metadata& metadata) {
            records.push_back({ message, category, metadata });
        };
        env.settings = &settings;
        env.processes = processes;
        env.windows = windows;
        env.microphoneProcessIDs = [this] {
            // Counts the readings the detector makes itself; a test that hands pids to scan() does
            // not need this function. Both values are atomic, since the reading may run on another
            // thread.
            ++reads;
            return microphoneUsers.load() ? QList<qint32> { qint32(kZoom) } : QList<qint32> {};
        };
        env.makeObserver = [this] {
            // The flags are copied when an observer is made, so changing them affects the next
            // attempt and not an observer that already exists.
            auto observer = std::make_unique<FakeObserver>(observerSucceeds, observerReachesServer, observerStarts);
            // The detector owns the observer; this pointer is good only until the detector drops
            // or replaces it.
            lastObserver = observer.get();
            return observer;
        };
        env.sleepWatcher = &sleepWatcher;
        return env;
    }

    // A fresh detector with nothing counted yet.
    void resetDetector()
    {
        // The detector goes first, so anything it logs while being destroyed is cleared along with
        // the rest. The clock, the settings, the observer flags and the collected events keep
        // their state.
        m_detector.reset();
        records.clear();
        reads = 0;
        observerStarts = 0;
        lastObserver = nullptr;
    }
    // Builds the detector but does not start it: without start() there is no observer and no
    // polling.
    MeetingDetector& detector()
    {
        if (!m_detector)
            m_detector = std::make_unique<MeetingDetector>(environment());
        return *m_detector;
    }

    QList<Record> named(const QString& message) const
    {
        QList<Record> out;
        for (const Record& record : records) {
            if (record.message == message)
                out << record;
        }
        return out;
    }
    // Lists the logged results, not the scans: a scan with the same outcome as before may leave no
    // record.
    QStringList scanResults() const
    {
        QStringList out;
        for (const Record& record : named(QStringLiteral("MeetingDetector: scan result")))
            out << record.metadata.value(QStringLiteral("result"));
        return out;
    }
    // The queued events so far.
    QList<MeetingEvent> takeEvents()
    {
        // Events are delivered through the event loop, so without this call those just emitted
        // would still be missing.
        QCoreApplication::processEvents();
        // Empties the list as it returns it, so each call yields the events since the previous
        // one.
        return std::exchange(events, {});
    }
    // Must be called before the action whose events are wanted, and again after resetDetector(),
    // which destroys the connected detector.
    void listen()
    {
        QObject::connect(&detector(), &MeetingDetector::meetingEvent, [this](const MeetingEvent& e) { events << e; });
    }

    TestHome home;
    UserDefaults defaults { home.path() + QStringLiteral("/defaults.json") };
    MeetingSettings settings { defaults };
    FakeClock clock;
    std::shared_ptr<FakeProcessDirectory> processes = std::make_shared<FakeProcessDirectory>();
    std::shared_ptr<FakeWindows> windows = std::make_shared<FakeWindows>();
    // Bound to no bus; the tests emit woke() themselves.
    SleepWatcher sleepWatcher { QDBusConnection(QStringLiteral("meeting-detector-test-no-bus")) };
    QList<Record> records;
    QList<MeetingEvent> events;
    std::atomic<bool> microphoneUsers { false };
    std::atomic<int> reads { 0 };
    bool observerSucceeds = true;
    bool observerReachesServer = false; // when it fails
    int observerStarts = 0;
    MicUsageObserver* lastObserver = nullptr;

private:
    // Declared last and therefore destroyed first, while the clock, settings and watcher it points
    // to still exist.
    std::unique_ptr<MeetingDetector> m_detector;
};

// ---- Recognition

TEST_F(MeetingDetectorTest, MeetingApplicationTableHonoursCompetitorsExclusionsAndCustomApps)
{
    struct Case {
        const char* name;
        std::optional<QString> id;
        QStringList custom;
        QStringList excluded;
        bool expected;
    };
    // Many refused rows also list the application as a custom one, which would otherwise admit it.
    // OTTER with the custom entry OTTER is still refused, so the competitor check comes before the
    // custom list; Slack with SLACK excluded shows the same for exclusions.
    const Case cases[] = {
        // Competitors: whole words of the name in any case, or between dots of the id.
        { "Otter Recorder", std::nullopt, {}, {}, false },
        { "OTTER", std::nullopt, { "OTTER" }, {}, false },
        { "tl;dv", std::nullopt, { "tl;dv" }, {}, false },
        { "Potters", std::nullopt, {}, {}, false },
        { "Potters", std::nullopt, { "potters" }, {}, true }, // inside a word: tested further
        { "Notes", QStringLiteral("com.granola.app"), { "Notes" }, {}, false },
        { "Notes", QStringLiteral("app.Fathom"), { "Notes" }, {}, false },
        { "Granola", QStringLiteral("com.example.notes"), { "granola" }, {}, false },
        // Excluded beats built in, by name or id, in any case.
        { "Zoom", QStringLiteral("us.zoom.xos"), {}, { "zoom" }, false },
        { "Meetings", QStringLiteral("us.zoom.xos"), {}, { "US.ZOOM.XOS" }, false },
        { "Slack", std::nullopt, { "Slack" }, { "SLACK" }, false },
        // Custom entries match the name only.
        { "My Calls", QStringLiteral("org.example.calls"), { "org.example.calls" }, {}, false },
        { "My Calls", QStringLiteral("org.example.calls"), { "my calls" }, {}, true },
        // Built in: names ignoring case, ids exactly, and this desktop's ids.
        { "ZOOM", std::nullopt, {}, {}, true },
        { "Яндекс.Телемост", std::nullopt, {}, {}, true },
        { "Unnamed", QStringLiteral("us.zoom.xos"), {}, {}, true },
        { "Unnamed", QStringLiteral("US.ZOOM.XOS"), {}, {}, false },
        { "Unnamed", QStringLiteral("us.zoom.Zoom"), {}, {}, true },
        { "Unnamed", QStringLiteral("firefox-esr"), {}, {}, true },
        { "pacat", QStringLiteral("exe:pacat"), {}, {}, false },
    };
    for (const Case& c : cases) {
        // The same detector serves all the rows, so it must read the settings afresh at each
        // question and not keep a copy from its construction.
        settings.customApps = c.custom;
        settings.excludedApps = c.excluded;
        // The names contain Cyrillic letters and so are decoded as UTF-8.
        EXPECT_EQ(detector().isMeetingApp(QString::fromUtf8(c.name), c.id), c.expected)
            << c.name << " " << qPrintable(c.id.value_or("-"));
    }
}

TEST_F(MeetingDetectorTest, OwningApplicationComesFromTheTableThenWebKitThenTheSuffixes)
{
    FakeProcessDirectory table;
    table.add(1, "zoom.us", "us.zoom.xos");
    table.add(2, "Safari", "com.apple.Safari");
    table.add(3, "Aqua", "com.electron.aqua-voice");
    table.add(4, "App", "org.example.app");
    table.add(5, "App helper", "org.example.app.helper");
    // Gives "none" when no owner is found and "?" for an owner without an identifier, so the two
    // cannot be confused in a failure.
    const auto owner = [&](const QString& id) {
        const auto app = MeetingDetector::resolveOwningApp(id, table);
        return app ? app->bundleIdentifier.value_or("?") : QStringLiteral("none");
    };
    // No suffix rule could give this answer: cutting off ".caphost" leaves "us.zoom", which is not
    // the running application's id.
    EXPECT_EQ(owner("us.zoom.caphost"), "us.zoom.xos");
    // The table's owner is not running: no suffix rule behind it.
    EXPECT_EQ(owner("com.electron.aqua-voice.helper"), "none");
    // Any WebKit process is put down to Safari, even with an ending that is not a known one, as
    // the next check shows.
    EXPECT_EQ(owner("com.apple.WebKit.WebContent"), "com.apple.Safari");
    EXPECT_EQ(owner("com.apple.WebKit.Anything"), "com.apple.Safari");
    EXPECT_EQ(owner("com.apple.Safari.Other"), "com.apple.Safari");
    // The longest suffix goes first, so ".helper.renderer" does not leave ".helper".
    EXPECT_EQ(owner("org.example.app.helper.renderer"), "org.example.app");
    EXPECT_EQ(owner("org.example.app.helper.plugin"), "org.example.app");
    EXPECT_EQ(owner("org.example.app.helper"), "org.example.app");
    // An id without a helper ending has no owner, although an application with that very id is
    // running.
    EXPECT_EQ(owner("org.example.app"), "none");
    // With Zoom gone the known pairing alone is not enough: the owner must be running.
    table.apps.erase(1);
    EXPECT_EQ(owner("us.zoom.caphost"), "none");

    // Either the name or the id can mark a helper. The last case shows that the bare lower-case
    // name "helper" does not.
    EXPECT_TRUE(MeetingDetector::isHelperProcess("zoom.us Helper", "us.zoom.xos"));
    EXPECT_TRUE(MeetingDetector::isHelperProcess("Tool", "org.example.plugin.x"));
    EXPECT_FALSE(MeetingDetector::isHelperProcess("helper", "us.zoom.xos"));
}

TEST_F(MeetingDetectorTest, BrowserIsAcceptedByItsOwnWindowTitlesOrWhenNoneAreReadable)
{
    // The fixture's constructor always adds Chrome, so the optional has a value here.
    const ProcessApplication chrome = *processes->application(kChrome);
    // No readable titles (a Wayland session): the browser is given the benefit of the doubt.
    EXPECT_TRUE(detector().validateBrowserMeeting(chrome));
    // Another application's meeting title does not count for the browser.
    windows->windows = { { kZoom, QStringLiteral("Meet – abc-defg-hij") }, { kChrome, QStringLiteral("Inbox") } };
    // Chrome's own title, Inbox, proves that titles are readable, so the benefit of the doubt no
    // longer applies.
    EXPECT_FALSE(detector().validateBrowserMeeting(chrome));
    // A window of a process the browser started counts, narrow no-break space and all.
    windows->windows << WindowTitle { kChromeRenderer, QStringLiteral("Meet\u202F– abc-defg-hij - Google Chrome") };
    // The renderer counts because its parent is Chrome, while the Zoom process, which carries a
    // similar title, is not below Chrome.
    EXPECT_TRUE(detector().validateBrowserMeeting(chrome));
    // A space followed by a no-break space, and a site name in capitals, must still match.
    windows->windows = { { kChrome, QStringLiteral("Lesson \u00A0on PREPLY.COM") } };
    EXPECT_TRUE(detector().validateBrowserMeeting(chrome));
    // Not a browser: no titles needed.
    windows->windows.clear();
    EXPECT_TRUE(detector().validateBrowserMeeting(*processes->application(kZoom)));
}

// ---- Scans

TEST_F(MeetingDetectorTest, AMeetingIsAnnouncedOnceKeptThroughItsChildrenAndEndsFiveSecondsAfterRelease)
{
    listen();
    // Calling scan() directly skips the signal delay and the microphone reading. The recorder
    // comes first in the list to show that an unknown application is passed over and the search
    // goes on.
    detector().scan(
        MeetingDetectionSignalSource::processList, QStringLiteral("aaaaaaaa-bbb"), QList<qint32> { kRecorder, kZoom });
    ASSERT_TRUE(detector().isInMeeting());
    EXPECT_EQ(detector().detectedApp(), "zoom.us");
    EXPECT_EQ(detector().lockedAppBundleID(), "us.zoom.xos");
    // The event is queued, so it is fetched through takeEvents(), while the detector's own state
    // is already set when scan() returns.
    QList<MeetingEvent> seen = takeEvents();
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].kind, MeetingEvent::Kind::detected);
    EXPECT_EQ(seen[0].detectionId, "aaaaaaaa-bbb");
    // value(0) gives an empty record if none was logged, so the checks below fail cleanly instead
    // of reading past the end.
    const Record detected = named("Meeting detected").value(0);
    EXPECT_EQ(detected.metadata.value("detection_method"), "mic_usage");
    EXPECT_EQ(detected.metadata.value("bundle_id"), "us.zoom.xos");

    // Found again, and through a process whose parent is the locked app.
    detector().scan(MeetingDetectionSignalSource::runningInput, std::nullopt, QList<qint32> { kZoom });
    clock.advance(1000);
    // The child is no meeting application itself, but its parent is the locked one, so the meeting
    // goes on and no second event is sent.
    detector().scan(MeetingDetectionSignalSource::runningInput, std::nullopt, QList<qint32> { kZoomChild });
    EXPECT_TRUE(takeEvents().isEmpty());

    // Released for 4 s, then taken again: no end; a fresh release ends it after 5 s.
    detector().scan(MeetingDetectionSignalSource::processList, std::nullopt, QList<qint32> {});
    clock.advance(4000);
    detector().scan(MeetingDetectionSignalSource::processList, std::nullopt, QList<qint32> { kZoom });
    // Released at 1 s, the meeting would have ended at 6 s. It was taken again at 5 s and the
    // clock now stands at 8 s, so the pending end really was cancelled.
    clock.advance(3000);
    EXPECT_TRUE(detector().isInMeeting());
    detector().scan(MeetingDetectionSignalSource::processList, std::nullopt, QList<qint32> {});
    clock.advance(2000);
    // A later silent scan does not push the end back.
    detector().scan(MeetingDetectionSignalSource::processList, std::nullopt, QList<qint32> {});
    // The second release was at 8 s, so the end is due at 13 s. The silent scan at 10 s would have
    // moved it to 15 s had it restarted the delay; this stops 1 ms short of 13 s.
    clock.advance(2999);
    EXPECT_TRUE(detector().isInMeeting());
    clock.advance(1);
    EXPECT_FALSE(detector().isInMeeting());
    seen = takeEvents();
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].kind, MeetingEvent::Kind::ended);
    EXPECT_EQ(seen[0].detectionId, "aaaaaaaa-bbb");
    EXPECT_EQ(seen[0].appName, "zoom.us");
    const Record ended = named("Meeting ended").value(0);
    // Counted from detection at 0 s to the end at 13 s, so the five seconds of waiting are
    // included.
    EXPECT_EQ(ended.metadata.value("duration_seconds"), "13");
    EXPECT_EQ(ended.metadata.value("detection_id"), "aaaaaaaa-bbb");
    // Seven scans leave five records: the second active_meeting in a row and the second
    // meeting_end_scheduled in a row repeat the result before them and are not logged again.
    EXPECT_EQ(scanResults(),
        QStringList(
            { "detected", "active_meeting", "meeting_end_scheduled", "active_meeting", "meeting_end_scheduled" }));
    EXPECT_EQ(named("MeetingDetector: event emitted").size(), 2);
    // Both the id and the lock are cleared at the end, so the next meeting starts from nothing.
    EXPECT_FALSE(detector().currentDetectionID());
    EXPECT_FALSE(detector().lockedAppBundleID());
}

TEST_F(MeetingDetectorTest, SwitchingDetectionOffEndsTheMeetingAtTheNextScanWithoutDelay)
{
    listen();
    detector().scan(MeetingDetectionSignalSource::processList, std::nullopt, QList<qint32> { kZoom });
    // No id was passed to the scan, so the detector made one: eight hex digits, a dash and three
    // more, 12 characters in all.
    const QString id = detector().currentDetectionID().value_or("");
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{3}$").match(id).hasMatch()) << qPrintable(id);
    settings.detectionEnabled = false;
    // Twice the usual five seconds pass, which shows that changing the setting does not itself
    // schedule an end.
    clock.advance(10'000);
    EXPECT_TRUE(detector().isInMeeting()); // the switch itself scans nothing
    // Zoom still holds the microphone, yet the scan ends the meeting at once: the setting is
    // checked before the pids, and the release delay does not apply.
    detector().scan(MeetingDetectionSignalSource::runningInput, std::nullopt, QList<qint32> { kZoom });
    EXPECT_FALSE(detector().isInMeeting());
    const QList<MeetingEvent> seen = takeEvents();
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[1].kind, MeetingEvent::Kind::ended);
    EXPECT_EQ(seen[1].detectionId, id);
    EXPECT_EQ(scanResults(), QStringList({ "detected", "detection_disabled" }));
    EXPECT_EQ(detector().newDetectionID().size(), 12);
}

TEST_F(MeetingDetectorTest, ABrowserWithoutAMeetingWindowStopsTheSearchAndAMeetingPageIsDetected)
{
    listen();
    windows->windows = { { kChrome, QStringLiteral("Inbox - Gmail") } };
    // The Chrome helper resolves to Chrome, which shows no meeting: Zoom after it is not examined.
    detector().scan(MeetingDetectionSignalSource::processList, std::nullopt, QList<qint32> { kChromeHelper, kZoom });
    EXPECT_FALSE(detector().isInMeeting());
    // Zoom would have been detected had the search gone on past the browser, so this result shows
    // it stopped there.
    EXPECT_EQ(scanResults(), QStringList({ "browser_window_not_matched" }));
    EXPECT_EQ(named("MeetingDetector: scan result").value(0).metadata.value("bundle_id"), "com.google.Chrome");

    // The inbox window stays open: one matching title among the browser's windows is enough.
    windows->windows << WindowTitle { kChrome, QStringLiteral("Meet – abc-defg-hij") };
    detector().scan(MeetingDetectionSignalSource::processList, std::nullopt, QList<qint32> { kChromeHelper });
    EXPECT_TRUE(detector().isInMeeting());
    EXPECT_EQ(detector().detectedApp(), "Google Chrome");
    // A browser is reported with a different method from the "mic_usage" of an ordinary
    // application, because its title decided the matter.
    EXPECT_EQ(named("Meeting detected").value(0).metadata.value("detection_method"), "browser_window_title");
    EXPECT_EQ(takeEvents().size(), 1);
}

TEST_F(MeetingDetectorTest, ScanRecordsRepeatAtMostEvery600SecondsButEveryChangeIsRecorded)
{
    // The scans run at 0, 100 and so on up to 1100 s, all with the same result. The one at 0 s is
    // recorded, the next record falls due at 600 s, and the one after that would need a scan at
    // 1200 s.
    for (int i = 0; i < 12; ++i) {
        detector().scan(MeetingDetectionSignalSource::fallbackPoll, std::nullopt, QList<qint32> {});
        clock.advance(100'000); // 1200 s in all
    }
    EXPECT_EQ(scanResults(), QStringList({ "no_microphone_input", "no_microphone_input" }));
    records.clear();
    for (int i = 0; i < 6; ++i) {
        // The result alternates without the clock moving. The first scan repeats the old result
        // but comes at 1200 s, 600 s after the last record, so it is logged as well; the other
        // five are changes.
        const QList<qint32> pids = i % 2 ? QList<qint32> { kRecorder } : QList<qint32> {};
        detector().scan(MeetingDetectionSignalSource::fallbackPoll, std::nullopt, pids);
    }
    EXPECT_EQ(scanResults().size(), 6);
    // Entry 1 is the first scan with the recorder: a process that is not a meeting application is
    // still counted.
    EXPECT_EQ(named("MeetingDetector: scan result").value(1).metadata.value("microphone_process_count"), "1");
}

// ---- Signals and lifecycle

TEST_F(MeetingDetectorTest, ABurstOfSignalsIsOneScanNamedAfterTheFirst)
{
    detector();
    const MeetingDetectionSignalSource burst[] = { MeetingDetectionSignalSource::processList,
        MeetingDetectionSignalSource::runningInput, MeetingDetectionSignalSource::runningInput,
        MeetingDetectionSignalSource::processList, MeetingDetectionSignalSource::runningInput };
    // The signals come 40 ms apart, the last at 160 ms, all within the 300 ms delay, so they must
    // fall together into one scan.
    for (const auto source : burst) {
        detector().handleSignal(source);
        clock.advance(40);
    }
    EXPECT_EQ(named("MeetingDetector: signal received").size(), 5);
    // start() was not called, so no observer is subscribed and the mode is the fallback.
    EXPECT_EQ(named("MeetingDetector: signal received").value(0).metadata.value("listener_mode"), "polling_fallback");
    // The clock reaches 500 ms, past the 300 ms delay whether it is counted from the first signal
    // or from the last.
    clock.advance(300);
    ASSERT_TRUE(waitUntil([&] { return !detector().isScanScheduled(); }));
    EXPECT_EQ(reads.load(), 1);
    const QList<Record> scans = named("MeetingDetector: scan result");
    ASSERT_EQ(scans.size(), 1);
    // Four more signals followed, two of them from another source, but the scan keeps the trigger
    // of the one that opened the burst.
    EXPECT_EQ(scans[0].metadata.value("trigger"), "process_list");
}

// Without a sound server at the start (the session's starts after the
// application) nothing polls: the polls read that same server. Subscribing
// is tried again with a growing wait, and the server's arrival ends it. A
// server that answers but refuses the subscription is polled every two
// seconds meanwhile.
TEST_F(MeetingDetectorTest, WithoutASubscriptionItTriesAgainAndPollsOnlyAServerThatAnswers)
{
    for (const bool answers : { false, true }) {
        SCOPED_TRACE(answers ? "the server refuses" : "no server");
        // Each round needs its own detector, or the second would inherit the subscription with
        // which the first one ended.
        resetDetector();
        // Set before detector() is first called in the round, and set again because the previous
        // round left it true.
        observerSucceeds = false;
        observerReachesServer = answers;
        detector().start();
        EXPECT_EQ(detector().isPolling(), answers);
        EXPECT_FALSE(detector().isObserving());
        EXPECT_TRUE(detector().isReconnectScheduled());
        EXPECT_EQ(detector().listenerMode(), QStringLiteral("polling_fallback"));
        EXPECT_EQ(named("MeetingDetector: mic-usage listener unavailable — polling fallback").size(), 1);
        // The start itself asks for one scan, with or without a server; that is the single reading
        // expected where nothing polls.
        clock.advance(300);
        ASSERT_TRUE(waitUntil([&] { return reads.load() == 1 && !detector().isScanScheduled(); }));
        // Each turn lets one two-second poll fall due and then its 300 ms scan delay run out.
        for (int tick = 1; tick <= 3; ++tick) {
            clock.advance(2000);
            clock.advance(300);
            const int expected = answers ? 1 + tick : 1;
            ASSERT_TRUE(waitUntil([&] { return reads.load() == expected && !detector().isScanScheduled(); }));
        }
        // Lets any reading still on its way arrive, so that the count below would show one too
        // many.
        QCoreApplication::processEvents();
        EXPECT_EQ(reads.load(), answers ? 4 : 1);
        // Only the initial signal is recorded, never the ticks.
        EXPECT_EQ(named("MeetingDetector: signal received").size(), 1);
        // Attempts 1, 3 and 7 s after the start.
        EXPECT_EQ(observerStarts, 4);
        // A wake renews an existing subscription; with none there is nothing to renew and the
        // back-off carries on as before.
        Q_EMIT sleepWatcher.woke();
        QCoreApplication::processEvents();
        EXPECT_TRUE(named("MeetingDetector: re-registered mic listener after wake").isEmpty());
        // A second start() must not slip in an extra attempt or reset the back-off.
        detector().start();
        EXPECT_EQ(observerStarts, 4);

        // The next attempt, 8 s after the last, subscribes and scans.
        observerSucceeds = true;
        // The turns above took the clock to 7200 ms, 200 ms beyond the attempt at 7 s. Adding 7799
        // gives 14999 ms, one short of the attempt due at 15 s.
        clock.advance(7999 - 200);
        EXPECT_EQ(observerStarts, 4);
        // In the polling round scans ran during this long step; they must be finished before the
        // readings are counted again.
        ASSERT_TRUE(waitUntil([&] { return !detector().isScanScheduled(); }));
        clock.advance(1);
        EXPECT_EQ(observerStarts, 5);
        EXPECT_TRUE(detector().isObserving());
        EXPECT_FALSE(detector().isPolling());
        EXPECT_FALSE(detector().isReconnectScheduled());
        // Taken after the subscription but before its 300 ms delay is over, so the scan it causes
        // is the one counted next.
        const int before = reads.load();
        clock.advance(300);
        ASSERT_TRUE(waitUntil([&] { return reads.load() == before + 1 && !detector().isScanScheduled(); }));
    }
}

// The sound server went away under a listening observer (stopped or
// restarted): new observers are tried with a growing wait until one
// subscribes. Polling runs only while an attempt finds a server that answers
// and refuses; a subscription ends it and scans once.
TEST_F(MeetingDetectorTest, ALostSoundServerIsTriedAgainWithBackOffAndPolledOnlyWhileItAnswers)
{
    microphoneUsers = true;
    detector().start();
    ASSERT_TRUE(detector().isObserving());
    clock.advance(300);
    ASSERT_TRUE(waitUntil([&] { return reads.load() == 1 && !detector().isScanScheduled(); }));

    // Changed before the loss is reported, since the observers made from now on copy the flag.
    observerSucceeds = false;
    ASSERT_TRUE(lastObserver);
    // Plays the server's disappearance by calling the handler the detector installed on its
    // observer.
    lastObserver->onConnectionLost();
    ASSERT_TRUE(waitUntil([&] { return detector().isReconnectScheduled(); }));
    EXPECT_FALSE(detector().isObserving());
    EXPECT_FALSE(detector().isPolling());
    EXPECT_EQ(detector().listenerMode(), QStringLiteral("polling_fallback"));
    EXPECT_EQ(named("MeetingDetector: mic-usage listener lost — polling fallback").size(), 1);

    // Attempts after 1 s, then 2 s more, then 4 s more. The first finds no
    // server, and nothing is read.
    clock.advance(1000);
    EXPECT_EQ(observerStarts, 2);
    EXPECT_FALSE(detector().isPolling());
    // The clock is now 2.3 s past the loss, long enough for a two-second poll and its 300 ms delay
    // to have caused a reading had polling been running.
    clock.advance(1300);
    QCoreApplication::processEvents();
    EXPECT_EQ(reads.load(), 1);
    // The second finds a server that refuses: polls every two seconds.
    observerReachesServer = true;
    // Completes 3 s since the loss, the time of the second attempt. The flag was changed just
    // before, and that attempt's new observer picks it up.
    clock.advance(700);
    EXPECT_EQ(observerStarts, 3);
    EXPECT_TRUE(detector().isPolling());
    // The first poll comes two seconds after polling began, at 5 s, and its reading 300 ms later.
    clock.advance(2000);
    clock.advance(300);
    ASSERT_TRUE(waitUntil([&] { return reads.load() == 2 && !detector().isScanScheduled(); }));

    // The third subscribes: one scan follows, and no more polls.
    observerSucceeds = true;
    // From 5300 ms this leads to 6999, one short of the third attempt at 7 s (1 + 2 + 4). The
    // start count then reaches 4 with the original subscription.
    clock.advance(1699);
    EXPECT_EQ(observerStarts, 3);
    clock.advance(1);
    EXPECT_EQ(observerStarts, 4);
    EXPECT_TRUE(detector().isObserving());
    EXPECT_FALSE(detector().isPolling());
    EXPECT_FALSE(detector().isReconnectScheduled());
    EXPECT_EQ(named("MeetingDetector: re-registered mic listener after sound server restart").size(), 1);
    const int before = reads.load();
    clock.advance(300);
    ASSERT_TRUE(waitUntil([&] { return reads.load() == before + 1 && !detector().isScanScheduled(); }));
    // Long enough for several polls; the unchanged count proves that the subscription ended them.
    clock.advance(10000);
    QCoreApplication::processEvents();
    EXPECT_EQ(reads.load(), before + 1);
}

TEST_F(MeetingDetectorTest, AWakeInObserverModeSubscribesAgainAndScans)
{
    microphoneUsers = true;
    listen();
    detector().start();
    EXPECT_TRUE(detector().isObserving());
    EXPECT_EQ(observerStarts, 1);
    EXPECT_EQ(named("MeetingDetector: monitoring heartbeat").size(), 1);
    clock.advance(300);
    ASSERT_TRUE(waitUntil([&] { return detector().isInMeeting(); }));
    // Drops the records of the start, so the counts below cover what follows the wake.
    records.clear();
    Q_EMIT sleepWatcher.woke();
    ASSERT_TRUE(waitUntil([&] { return observerStarts == 2; }));
    EXPECT_EQ(named("MeetingDetector: re-registered mic listener after wake").size(), 1);
    const Record signal = named("MeetingDetector: signal received").value(0);
    EXPECT_EQ(signal.metadata.value("trigger"), "wake");
    // The name of the mode while an observer is subscribed, the counterpart of "polling_fallback".
    EXPECT_EQ(signal.metadata.value("listener_mode"), "core_audio_events");
    clock.advance(300);
    ASSERT_TRUE(waitUntil([&] { return !detector().isScanScheduled(); }));
    EXPECT_EQ(named("MeetingDetector: scan result").value(0).metadata.value("trigger"), "wake");
    // A second start changes nothing; the heartbeat comes every 600 s.
    detector().start();
    EXPECT_EQ(observerStarts, 2);
    // The clock stood at 600 ms, so it is now at 600.6 s and one periodic heartbeat has come. The
    // one logged at the start was cleared above.
    clock.advance(600'000);
    EXPECT_EQ(named("MeetingDetector: monitoring heartbeat").size(), 1);
    EXPECT_EQ(named("MeetingDetector: monitoring heartbeat").value(0).metadata.value("is_in_meeting"), "true");
}

// logind's PrepareForSleep on a private bus, as a real suspend sends it.
TEST_F(MeetingDetectorTest, LogindsWakeOnTheBusSubscribesAgain)
{
    PrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "dbus-daemon is needed";
    {
        // The enclosing block makes the watcher and the detector go away before their named bus
        // connections are closed below.
        QDBusConnection logind = QDBusConnection::connectToBus(bus.address(), QStringLiteral("meeting-fake-logind"));
        // Owning logind's service name lets signals from this connection pass for logind's own.
        ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));
        SleepWatcher watcher(QDBusConnection::connectToBus(bus.address(), QStringLiteral("meeting-sleep-watcher")));
        MeetingDetector::Environment env = environment();
        env.sleepWatcher = &watcher;
        // A second detector beside the fixture's, which is never built here; it shares the
        // fixture's records and counters.
        MeetingDetector observed(env);
        observed.start();
        clock.advance(300);
        ASSERT_TRUE(waitUntil([&] { return reads.load() == 1 && !observed.isScanScheduled(); }));
        // PrepareForSleep carries true before the suspend and false after it. Both are sent, but
        // only one new subscription may follow.
        for (bool sleeping : { true, false }) {
            QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"));
            signal << sleeping;
            ASSERT_TRUE(logind.send(signal));
        }
        ASSERT_TRUE(waitUntil([&] { return observerStarts == 2; }));
        // Entry 0 is the signal of the start, so the wake is the second one.
        EXPECT_EQ(named("MeetingDetector: signal received").value(1).metadata.value("trigger"), "wake");
        clock.advance(300);
        EXPECT_TRUE(waitUntil([&] { return reads.load() == 2; }));
    }
    // Qt keeps a named connection open until it is disconnected by name, even after the objects
    // using it are gone.
    QDBusConnection::disconnectFromBus(QStringLiteral("meeting-sleep-watcher"));
    QDBusConnection::disconnectFromBus(QStringLiteral("meeting-fake-logind"));
}

TEST_F(MeetingDetectorTest, TheBackgroundActivityFollowsBothSettingsWithoutScanning)
{
    detector().start();
    // Lets the scan of the start finish, so that any further reading could only come from the
    // settings.
    clock.advance(300);
    ASSERT_TRUE(waitUntil([&] { return reads.load() == 1 && !detector().isScanScheduled(); }));
    EXPECT_TRUE(detector().hasBackgroundActivity());
    settings.detectionEnabled = false;
    QCoreApplication::processEvents();
    // Reminders are still on, and either feature alone keeps the activity.
    EXPECT_TRUE(detector().hasBackgroundActivity());
    settings.remindersEnabled = false;
    QCoreApplication::processEvents();
    // Setting the same value again must not log a second release, which the count of 1 below
    // checks.
    settings.remindersEnabled = false;
    QCoreApplication::processEvents();
    EXPECT_FALSE(detector().hasBackgroundActivity());
    EXPECT_EQ(named("MeetingDetector: App Nap suppression released (features off)").size(), 1);
    settings.remindersEnabled = true;
    QCoreApplication::processEvents();
    EXPECT_TRUE(detector().hasBackgroundActivity());
    // One record from the start and one from switching reminders back on.
    EXPECT_EQ(named("MeetingDetector: App Nap suppressed for background monitoring").size(), 2);
    // A scan asked for by a changed setting would have run after 300 ms, so a full second without
    // a reading shows there was none.
    clock.advance(1000);
    EXPECT_EQ(reads.load(), 1);
    EXPECT_FALSE(detector().isScanScheduled());
}

} // namespace
} // namespace corvane::test
