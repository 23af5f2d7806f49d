// Meeting detection: one scan on the main thread with 5 microphone users
// among 200 processes (a /proc-like folder read by the real process
// directory) and a browser with 30 windows; the time from a sound-server
// signal to its scan; and what the detector does while nothing changes,
// against a private PulseAudio server (scans, signals and the process's
// thread wake-ups per second).
#include "app/meetings/MeetingDetector.h"
#include "app/meetings/MicUsageObserver.h"
#include "app/settings/MeetingSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/LinuxProcessDirectory.h"
#include "platform/desktop/WindowTitleSource.h"
#include "platform/power/SleepWatcher.h"
#include "tests/support/PulseDaemon.h"

#include "bench/EventLoop.h"
#include "bench/OffscreenApp.h"

#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>

#include <benchmark/benchmark.h>

using namespace corvane;

namespace {

class MeetingBenchWindows final : public WindowTitleSource {
public:
    QList<WindowTitle> visibleWindowTitles() override { return windows; }
    QList<WindowTitle> windows;
};

void meetingBenchWrite(const QString& path, const QByteArray& data)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(data);
}

// 200 processes: Chrome (pid 1000) with helpers, shells, daemons and four
// recorders that are no meeting application.
struct MeetingBenchProc {
    QTemporaryDir dir;
    QList<qint32> microphoneUsers;

    MeetingBenchProc()
    {
        QDir(dir.path()).mkpath(QStringLiteral("applications"));
        meetingBenchWrite(dir.filePath(QStringLiteral("applications/google-chrome.desktop")),
            "[Desktop Entry]\nName=Google Chrome\nIcon=google-chrome\nExec=/usr/bin/google-chrome-stable\n");
        for (int i = 0; i < 40; ++i) {
            meetingBenchWrite(dir.filePath(QStringLiteral("applications/tool%1.desktop").arg(i)),
                "[Desktop Entry]\nName=Tool " + QByteArray::number(i) + "\nExec=tool" + QByteArray::number(i) + "\n");
        }
        for (int n = 0; n < 200; ++n) {
            const qint64 pid = 1000 + n;
            const bool chrome = n < 20;
            const QString folder = dir.filePath(QStringLiteral("proc/%1").arg(pid));
            QDir().mkpath(folder);
            const QByteArray parent = chrome && n > 0 ? "1000" : "1";
            QByteArray stat = QByteArray::number(pid) + " (proc " + QByteArray::number(n) + ") S " + parent;
            for (int field = 5; field <= 21; ++field)
                stat += " 0";
            meetingBenchWrite(folder + QStringLiteral("/stat"), stat + " 4242 0 0\n");
            meetingBenchWrite(folder + QStringLiteral("/cgroup"),
                chrome ? "0::/user.slice/app.slice/app-gnome-google\\x2dchrome-55.scope\n"
                       : "0::/user.slice/session-2.scope\n");
            QFile::link(
                chrome ? QStringLiteral("/opt/google/chrome/chrome") : QStringLiteral("/usr/bin/tool%1").arg(n % 50),
                folder + QStringLiteral("/exe"));
        }
        microphoneUsers = { 1100, 1120, 1140, 1160, 1005 }; // the Chrome process last
    }
    QString proc() const { return dir.filePath(QStringLiteral("proc")); }
    QString applications() const { return dir.filePath(QStringLiteral("applications")); }
};

struct MeetingBenchDetector {
    QTemporaryDir home;
    UserDefaults defaults { home.filePath(QStringLiteral("defaults.json")) };
    MeetingSettings settings { defaults };
    SleepWatcher sleepWatcher { QDBusConnection(QStringLiteral("meeting-bench-no-bus")) };
    std::atomic<int> reads { 0 };
    std::atomic<int> scans { 0 };
    std::atomic<int> signalRecords { 0 };

    MeetingDetector::Environment environment()
    {
        MeetingDetector::Environment env;
        env.remote.log = [this](const QString& message, RemoteLogger::Level, RemoteLogger::Category,
                             const RemoteLogger::Metadata&) {
            if (message == QLatin1String("MeetingDetector: signal received"))
                ++signalRecords;
        };
        env.settings = &settings;
        env.sleepWatcher = &sleepWatcher;
        return env;
    }
};

void BM_ScanOfFiveMicrophoneUsersAmong200Processes(benchmark::State& state)
{
    bench::offscreenApp();
    const bool meetingWindow = state.range(0) == 1;
    MeetingBenchProc proc;
    MeetingBenchDetector host;
    auto windows = std::make_shared<MeetingBenchWindows>();
    for (int i = 0; i < 30; ++i) {
        const bool last = i == 29;
        windows->windows << WindowTitle { 1000 + (i % 20),
            last && meetingWindow ? QStringLiteral("Meet\u202F– abc-defg-hij - Google Chrome")
                                  : QStringLiteral("Document %1 - Google Chrome").arg(i) };
    }
    MeetingDetector::Environment env = host.environment();
    env.processes = std::make_shared<LinuxProcessDirectory>(proc.proc(), QStringList { proc.applications() });
    env.windows = windows;
    MeetingDetector detector(env);
    detector.scan(MeetingDetectionSignalSource::processList, std::nullopt, proc.microphoneUsers); // warm caches
    if (detector.isInMeeting())
        detector.emitEnded();
    for (auto _ : state) {
        detector.scan(MeetingDetectionSignalSource::processList, std::nullopt, proc.microphoneUsers);
        if (detector.isInMeeting())
            detector.emitEnded();
    }
    bench::spinUntil([] { return true; });
    state.counters["detected"] = meetingWindow ? 1 : 0;
}
BENCHMARK(BM_ScanOfFiveMicrophoneUsersAmong200Processes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SignalToScan(benchmark::State& state)
{
    bench::offscreenApp();
    MeetingBenchDetector host;
    MeetingDetector::Environment env = host.environment();
    env.microphoneProcessIDs = [&host] {
        ++host.reads;
        return QList<qint32> {};
    };
    MeetingDetector detector(env);
    for (auto _ : state) {
        const int before = host.reads.load();
        QElapsedTimer timer;
        timer.start();
        detector.handleSignal(MeetingDetectionSignalSource::processList);
        bench::spinUntil([&] { return host.reads.load() > before && !detector.isScanScheduled(); });
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_SignalToScan)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// Context switches of the detector's threads: the main thread and the sound
// server watcher's (the test server's feeders run in this process too).
long long meetingBenchContextSwitches()
{
    long long total = 0;
    const QString self = QString::number(QCoreApplication::applicationPid());
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        const bool detectorThread
            = task == self || (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "cv.mic-usage");
        if (!detectorThread)
            continue;
        QFile status(QStringLiteral("/proc/self/task/%1/status").arg(task));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.contains("ctxt_switches:"))
                total += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
    }
    return total;
}

void BM_IdleWithTheSoundServerObserved(benchmark::State& state)
{
    bench::offscreenApp();
    test::PulseDaemon daemon;
    if (!daemon.skipReason().isEmpty()) {
        state.SkipWithError(qPrintable(daemon.skipReason()));
        return;
    }
    MeetingBenchDetector host;
    MeetingDetector::Environment env = host.environment();
    const auto read = [&host] {
        ++host.reads;
        return MeetingDetector::microphoneProcessIDs();
    };
    env.microphoneProcessIDs = read;
    MeetingDetector detector(env);
    detector.start();
    bench::spinUntil([&] { return host.reads.load() >= 1 && !detector.isScanScheduled(); });
    bench::spinUntil([] { return false; }, 1000); // let the start settle
    const int reads = host.reads.load();
    const int signalsBefore = host.signalRecords.load();
    const long long switches = meetingBenchContextSwitches();
    QElapsedTimer wall;
    wall.start();
    for (auto _ : state) {
        // A plain wait: the thread sleeps until something happens.
        QEventLoop idle;
        QTimer::singleShot(5000, &idle, &QEventLoop::quit);
        idle.exec();
    }
    const double seconds = double(wall.elapsed()) / 1000.0;
    state.counters["observing"] = detector.isObserving() ? 1 : 0;
    state.counters["scans"] = host.reads.load() - reads;
    state.counters["signals"] = host.signalRecords.load() - signalsBefore;
    state.counters["context_switches_per_s"] = double(meetingBenchContextSwitches() - switches) / seconds;
}
BENCHMARK(BM_IdleWithTheSoundServerObserved)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    // The detector's info lines would be measured too.
    QLoggingCategory::setFilterRules(QStringLiteral("io.velbor.corvane.*.info=false"));
    return bench::runBenchmarks(argc, argv);
}
