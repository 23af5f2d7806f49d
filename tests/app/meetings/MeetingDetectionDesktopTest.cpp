/*
 * Runs the microphone observer, the meeting detector and the X11 title reader against a sound
 * daemon and an X session supplied by the support classes, and skips where those or pacat cannot
 * be had. Recorders are separate pacat processes, so the streams under test belong to other pids
 * than the test's own. Log records and signals arrive asynchronously in ThreadSafeRecords, which
 * is why the tests wait on a condition with waitUntil before they assert on what was logged. Two
 * tests need no daemon: one feeds stream facts straight to the microphone rule, the other points
 * the client at a socket that does not exist.
 */
#include "app/meetings/MeetingDetector.h"
#include "app/meetings/MicUsageObserver.h"
#include "app/settings/MeetingSettings.h"
#include "platform/audio/PulseAudioSystem.h"
#include "platform/audio/PulseRecordingStreams.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/WindowTitleSource.h"
#include "platform/power/SleepWatcher.h"
#include "platform/x11/X11WindowTitles.h"
#include "tests/support/DesktopSession.h"
#include "tests/support/PulseDaemon.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestHome.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace corvane::test {
namespace {

// Records written from any thread.
struct ThreadSafeRecords {
    // Mutable so that the const readers count() and last() can lock it.
    mutable QMutex mutex;
    // Kept in order of arrival, which last() relies on.
    QList<std::pair<QString, RemoteLogger::Metadata>> records;
    // Filled by a test's own onChange handler, not by sink(), and guarded by the same mutex.
    QList<MeetingDetectionSignalSource> heard;

    // The returned sink holds a pointer to this object, so the records must be declared before,
    // and outlive, whatever logs into them.
    RemoteLogSink sink()
    {
        RemoteLogSink sink;
        sink.log = [this](const QString& message, RemoteLogger::Level, RemoteLogger::Category,
                       const RemoteLogger::Metadata& metadata) {
            QMutexLocker lock(&mutex);
            records.append({ message, metadata });
        };
        return sink;
    }
    int count(MeetingDetectionSignalSource source) const
    {
        QMutexLocker lock(&mutex);
        return int(heard.count(source));
    }
    // Returns a copy, so the lock is released before the caller looks at the metadata. A message
    // never logged gives nullopt.
    std::optional<RemoteLogger::Metadata> last(const QString& message) const
    {
        QMutexLocker lock(&mutex);
        // Searches from the newest record back, because messages such as the listener refresh are
        // logged repeatedly and the tests want the latest counts.
        for (auto it = records.crbegin(); it != records.crend(); ++it) {
            if (it->first == message)
                return it->second;
        }
        return std::nullopt;
    }
};

// The parent owns the process. Destroying a QProcess kills what still runs, so a test that leaves
// early through ASSERT does not leave its recorder behind.
QProcess* startRecorder(QObject* parent, const QString& device)
{
    auto* recorder = new QProcess(parent);
    // The raw audio goes to the null device; through a pipe it would pile up in the QProcess
    // buffer, which nobody reads.
    recorder->setStandardOutputFile(QProcess::nullDevice());
    recorder->start(
        QStringLiteral("pacat"), { QStringLiteral("--record"), QStringLiteral("--raw"), QStringLiteral("-d"), device });
    recorder->waitForStarted();
    return recorder;
}

// Waits for the process to exit, at most 3 s. The server drops the stream in its own time, so
// callers still wait for the observer's count to fall.
void stopRecorder(QProcess* recorder)
{
    recorder->kill();
    recorder->waitForFinished(3000);
}

TEST(MeetingDetectionDesktop, ARecorderOnTheMicrophoneIsHeardAndListedButMonitorsAndOurOwnStreamsAreNot)
{
    PulseDaemon daemon;
    if (!daemon.skipReason().isEmpty())
        GTEST_SKIP() << qPrintable(daemon.skipReason());
    if (QStandardPaths::findExecutable(QStringLiteral("pacat")).isEmpty())
        GTEST_SKIP() << "pacat is needed";
    QObject owner;
    ThreadSafeRecords seen;
    MicUsageObserver observer(seen.sink());
    // Set before start() so that no early signal is missed; it takes the lock because it may run
    // on another thread than the reading test.
    observer.onChange = [&](MeetingDetectionSignalSource source) {
        QMutexLocker lock(&seen.mutex);
        seen.heard << source;
    };
    ASSERT_TRUE(observer.start());
    EXPECT_EQ(seen.last("MeetingDetector: mic-usage listener subscribed")->value("running_input_listeners"), "0");

    // Our own recording and a recorder of the output's monitor use no microphone.
    PulseAudioSystem audio;
    std::unique_ptr<AudioCaptureStream> own = audio.createCaptureStream();
    own->start([](const float*, int, const AudioStreamFormat&) {}, [](AudioCaptureStream::Event) {});
    QProcess* monitor = startRecorder(&owner, QStringLiteral("speakers.monitor"));
    // trackedCount() covers recording streams of all kinds, so our own stream and the monitor's
    // make 2 although neither uses a microphone.
    ASSERT_TRUE(waitUntil([&] { return observer.trackedCount() == 2; }));
    EXPECT_TRUE(MeetingDetector::microphoneProcessIDs().isEmpty());
    const std::optional<QList<RecordingStreamFacts>> streams = readRecordingStreams();
    ASSERT_TRUE(streams);
    ASSERT_EQ(streams->size(), 2);

    // The first two streams may already have raised this signal, so the test compares against a
    // baseline instead of zero.
    const int listsBefore = seen.count(MeetingDetectionSignalSource::processList);
    QProcess* recorder = startRecorder(&owner, QStringLiteral("mic"));
    ASSERT_TRUE(waitUntil([&] { return observer.trackedCount() == 3; }));
    EXPECT_GT(seen.count(MeetingDetectionSignalSource::processList), listsBefore);
    const auto refreshed = seen.last("MeetingDetector: process input listeners refreshed");
    ASSERT_TRUE(refreshed);
    // Three streams are found, two of them already tracked, hence one added.
    EXPECT_EQ(refreshed->value("discovered_count"), "3");
    EXPECT_EQ(refreshed->value("added_count"), "1");
    EXPECT_EQ(refreshed->value("failed_count"), "0");
    // A separate wait: this static call takes its own reading and does not go through the observer
    // whose count was just awaited.
    ASSERT_TRUE(waitUntil([&] { return !MeetingDetector::microphoneProcessIDs().isEmpty(); }));
    EXPECT_EQ(MeetingDetector::microphoneProcessIDs(), QList<qint32> { qint32(recorder->processId()) });

    // A change of a running stream is a running-input signal.
    // The newest stream, the recorder's, has the highest index.
    QByteArray index;
    // The index is the first tab-separated column of pactl's short listing.
    for (const QByteArray& line :
        daemon.pactl({ QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs") })
            .value_or(QByteArray())
            .split('\n')) {
        const QByteArray first = line.split('\t').value(0);
        // The final newline leaves an empty piece, which is skipped. Indices are compared as
        // numbers, since as text "10" would sort before "9".
        if (!first.isEmpty() && (index.isEmpty() || first.toUInt() > index.toUInt()))
            index = first;
    }
    ASSERT_FALSE(index.isEmpty());
    // Muting alters the stream without adding or removing one, so the resulting signal is
    // runningInput and not just another processList.
    daemon.pactl({ QStringLiteral("set-source-output-mute"), QString::fromLatin1(index), QStringLiteral("1") });
    EXPECT_TRUE(waitUntil([&] { return seen.count(MeetingDetectionSignalSource::runningInput) > 0; }));

    stopRecorder(recorder);
    ASSERT_TRUE(waitUntil([&] { return observer.trackedCount() == 2; }));
    EXPECT_EQ(seen.last("MeetingDetector: process input listeners refreshed")->value("removed_count"), "1");
    EXPECT_TRUE(MeetingDetector::microphoneProcessIDs().isEmpty());
    stopRecorder(monitor);
    own->stop();
    observer.stop();
}

// Enough for this test because the recorder is named zoom, which is not a browser and needs no
// window title to be accepted.
class NoWindows final : public WindowTitleSource {
public:
    QList<WindowTitle> visibleWindowTitles() override { return {}; }
};

// The sound server crashes and comes back on the same socket while the
// detector listens: it polls at once, and a meeting application that starts
// recording after the restart is found within the polling time; the
// listener comes back on its own.
// Without its server nothing polls; subscribing is tried 1, 3, 7 and 15 s
// after the loss, and the first attempt after the server is back finds the
// meeting.
TEST(MeetingDetectionDesktop, AfterTheSoundServerRestartsAMeetingAppIsDetectedAtTheNextAttempt)
{
    PulseDaemon daemon;
    if (!daemon.skipReason().isEmpty())
        GTEST_SKIP() << qPrintable(daemon.skipReason());
    const QString pacat = QStandardPaths::findExecutable(QStringLiteral("pacat"));
    if (pacat.isEmpty())
        GTEST_SKIP() << "pacat is needed";
    // A recorder named like a meeting application.
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    // The file name is what turns the recorder into a meeting application; under its own name
    // pacat is not recognised as one.
    const QString zoom = bin.filePath(QStringLiteral("zoom"));
    ASSERT_TRUE(QFile::copy(pacat, zoom));

    TestHome home;
    UserDefaults defaults(home.path() + QStringLiteral("/defaults.json"));
    MeetingSettings settings(defaults);
    settings.detectionEnabled = true;
    // No connection was ever opened under this name, so the watcher is tied to no bus and no real
    // wake can disturb the timing.
    SleepWatcher sleepWatcher(QDBusConnection(QStringLiteral("meeting-detection-desktop-no-bus")));
    ThreadSafeRecords seen;
    MeetingDetector::Environment environment;
    environment.remote = seen.sink();
    environment.settings = &settings;
    environment.windows = std::make_shared<NoWindows>();
    environment.sleepWatcher = &sleepWatcher;
    MeetingDetector detector(environment);
    QList<MeetingEvent> events;
    QObject::connect(&detector, &MeetingDetector::meetingEvent, [&](const MeetingEvent& e) { events << e; });
    detector.start();
    ASSERT_TRUE(detector.isObserving());

    // Started before the kill, so a reading is never less than the time since the loss.
    QElapsedTimer sinceLoss;
    sinceLoss.start();
    daemon.kill();
    ASSERT_TRUE(waitUntil([&] { return detector.isReconnectScheduled(); }, 2000)) << "the loss went unnoticed";
    EXPECT_FALSE(detector.isObserving());
    EXPECT_FALSE(detector.isPolling()) << "polls would read the server that is gone";
    ASSERT_TRUE(daemon.restart());
    const qint64 backAt = sinceLoss.elapsed();
    qint64 attemptAt = 1000;
    // Finds the first attempt not earlier than the server's return. Attempts fall at 1000, 3000,
    // 7000 and 15000 ms: with the server back at 3500, attemptAt goes from 1000 to 3000 to 7000
    // and stops there.
    for (qint64 wait = 2000; attemptAt < backAt; wait *= 2)
        attemptAt += wait;

    QObject owner;
    QProcess* recorder = new QProcess(&owner);
    recorder->setStandardOutputFile(QProcess::nullDevice());
    recorder->start(
        zoom, { QStringLiteral("--record"), QStringLiteral("--raw"), QStringLiteral("-d"), QStringLiteral("mic") });
    ASSERT_TRUE(recorder->waitForStarted());
    const auto detected = [&] {
        return std::any_of(events.cbegin(), events.cend(),
            [](const MeetingEvent& e) { return e.kind == MeetingEvent::Kind::detected; });
    };
    // This wait is looser than the bound checked next, so a late detection fails on its timing and
    // not as a meeting never found.
    ASSERT_TRUE(waitUntil(detected, attemptAt + 10000));
    // The attempt and the 0.3 s before a scan, with room for a loaded machine.
    EXPECT_LT(sinceLoss.elapsed(), attemptAt + 2000);
    EXPECT_TRUE(waitUntil([&] { return detector.isObserving() && !detector.isPolling(); }, 10000));
    EXPECT_TRUE(seen.last("MeetingDetector: re-registered mic listener after sound server restart"));
    stopRecorder(recorder);
}

// The 77 passed to isMicrophoneUse() plays our own pid. Each refused case departs from the
// accepted first one in a single respect besides its index, so each condition is tested alone.
TEST(MeetingDetectionDesktop, StreamFactsTellMicrophoneUseFromMonitorsCorkedStreamsAndOurOwn)
{
    struct Case {
        RecordingStreamFacts stream;
        bool use;
    };
    const Case cases[] = {
        { { 1, 500, false, false }, true }, { { 2, 500, true, false }, false }, // corked
        { { 3, 500, false, true }, false }, // on a monitor
        { { 4, 0, false, false }, false }, // no process
        { { 5, 77, false, false }, false }, // ours
    };
    for (const Case& c : cases)
        EXPECT_EQ(isMicrophoneUse(c.stream, 77), c.use) << c.stream.index;
}

TEST(MeetingDetectionDesktop, WithoutASoundServerTheObserverFailsAndNobodyUsesTheMicrophone)
{
    // The variable is process-wide and must be put back, or later tests in this process would look
    // for the missing socket too.
    const QByteArray saved = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/corvane-test-pulse");
    ThreadSafeRecords seen;
    MicUsageObserver observer(seen.sink());
    EXPECT_FALSE(observer.start());
    EXPECT_FALSE(observer.reachedServer()) << "no server answered: there is nothing to poll";
    bool failed = false;
    {
        QMutexLocker lock(&seen.mutex);
        // The status number depends on the failure, so only the start of the message is compared.
        for (const auto& [message, metadata] : seen.records)
            failed = failed
                || message.startsWith(QStringLiteral("MeetingDetector: mic listener subscribe failed (status "));
    }
    EXPECT_TRUE(failed);
    EXPECT_TRUE(MeetingDetector::microphoneProcessIDs().isEmpty());
    // A null array means the variable was unset, which differs from set but empty; the two are
    // restored differently.
    if (saved.isNull())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", saved);
}

TEST(MeetingDetectionDesktop, VisibleWindowTitlesAreReadInUtf8WithTheirProcess)
{
    DesktopSession session;
    if (!session.skipReason().isEmpty())
        GTEST_SKIP() << qPrintable(session.skipReason());
    Display* display = XOpenDisplay(session.displayName().constData());
    ASSERT_TRUE(display);
    const auto makeWindow = [&](const QByteArray& title, bool map) {
        const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 100, 0, 0, 0);
        // Xlib takes format 32 property data as an array of long, even where long has 64 bits, so
        // the pid must be held in a long.
        const long pid = long(QCoreApplication::applicationPid());
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
            reinterpret_cast<const unsigned char*>(&pid), 1);
        // Format 8 counts bytes, so the length is that of the UTF-8 array and not the number of
        // characters.
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
            XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
            reinterpret_cast<const unsigned char*>(title.constData()), int(title.size()));
        if (map)
            XMapWindow(display, window);
        // Makes sure the server has handled the requests before the title reader asks over its own
        // connection.
        XSync(display, False);
        return window;
    };
    // The narrow no-break space and the Cyrillic letters do not exist in Latin-1, so the title
    // survives only if it is read as UTF-8.
    const QString title = QStringLiteral("Meet\u202F– abc-defg-hij — Тест");
    makeWindow(title.toUtf8(), true);
    const Window minimised = makeWindow("Minimised", true);
    makeWindow("Never shown", false);
    X11WindowTitles titles(session.displayName());
    // Two of the three windows count: the one that was never mapped must stay out.
    ASSERT_TRUE(waitUntil([&] { return titles.visibleWindowTitles().size() == 2; }));
    // Iconifying is a request to the window manager, which acts on it later; hence the wait after
    // the sync.
    XIconifyWindow(display, minimised, DefaultScreen(display));
    XSync(display, False);
    ASSERT_TRUE(waitUntil([&] { return titles.visibleWindowTitles().size() == 1; }));
    const QList<WindowTitle> seen = titles.visibleWindowTitles();
    EXPECT_EQ(seen.value(0).title, title);
    EXPECT_EQ(seen.value(0).pid, QCoreApplication::applicationPid());
    XCloseDisplay(display);
    // A display that cannot be opened gives an empty list, the same as a desktop without titles.
    EXPECT_TRUE(X11WindowTitles(":987654").visibleWindowTitles().isEmpty());
}

} // namespace
} // namespace corvane::test
