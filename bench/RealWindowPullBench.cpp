// The real `corvane` window's first full pull of a library of 50,000 notes
// (the argument) from the service's server on this machine: a fresh home
// signed in through a private unlocked keyring, a private X server of
// 1600x1000 without a GPU, and `corvane_bench_local_service` on
// 127.0.0.1:3000 (chosen by "settings.dev.apiEnvironment" "Localhost").
// The resident memory of the main process and of its web-engine children
// is sampled every 100 ms from the launch until 8 s after the pull's round
// has completed (the round that follows it included): peaks of the main
// process ("peak_main_MB"), of the children ("peak_children_MB"), of their
// sum at one sample ("peak_rss_total_MB"; the children's shared library
// pages count once in each) and of the proportional set sizes, which count a
// shared page once ("peak_pss_total_MB"); and the seconds from launch to the
// completed pull ("pull_s"). One launch an iteration; run with
// --benchmark_repetitions=3 for medians. CORVANE_BENCH_CORVANE=<path to a
// bundle's corvane> measures another build.
//
// BM_IdleInTheRealWindow: the same window over 1,000 notes, under openbox,
// left alone once its pull is done and 10 s have passed; then 60 s of
// nothing happening are measured, of the whole main process: its processor
// time a minute ("cpu_s_per_min") and the voluntary context switches a
// second of its main thread ("main_switches_per_s") and of its X event
// thread ("x_switches_per_s"), and its resident memory at the end
// ("idle_rss_main_MB", the Cloud provider). Argument 0: the main window shown on its
// dashboard; 1: minimised, so that the resting dictation pill is what is
// left; 2: minimised with the desktop's animations turned off (GSettings),
// which stops the pill's breathing: 1 less 2 is the breathing's own cost;
// 3: shown, with the dashboard's dictation invitation (and its looping
// demo) dismissed: 0 less 3 is the demo's.
//
// BM_IdleMemoryInTheRealWindow: the resident memory of the main process
// shown on its dashboard over `notes` notes (1, 10,000, 50,000), 10 s after
// its pull is done (and, with `local`, its on-device model loaded) and 30 s
// more of nothing happening: "idle_rss_main_MB" with its heap and other
// private pages ("rss_anon_MB"), its mapped files ("rss_file_MB") and its
// proportional set size ("pss_main_MB"). `local` 0: the Cloud provider; 1:
// Local for transcription and dictation, whisper-tiny from test-models/ in
// the build folder kept warm.
#include "tests/support/PrivateSecretService.h"
#include "tests/support/XvfbDisplay.h"

#include "bench/OffscreenApp.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <map>
#include <optional>
#include <unistd.h>
#include <vector>

// Last: Xlib's macros would rename names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace corvane;

namespace {

const QString kIdentifier = QStringLiteral("io.velbor.lumenscribe.debug");

qint64 statusKilobytes(qint64 pid, const char* file, const char* field)
{
    QFile status(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray name(field);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').front().toLongLong();
    }
    return 0;
}

// Every process below `root`.
std::vector<qint64> descendants(qint64 root)
{
    std::multimap<qint64, qint64> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // The name in parentheses may hold spaces; the parent follows the state.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            children.emplace(fields[1].toLongLong(), pid);
    }
    std::vector<qint64> found;
    std::vector<qint64> open { root };
    while (!open.empty()) {
        const qint64 parent = open.back();
        open.pop_back();
        for (auto [it, end] = children.equal_range(parent); it != end; ++it) {
            found.push_back(it->second);
            open.push_back(it->second);
        }
    }
    return found;
}

QString serviceTool() { return QStringLiteral(CORVANE_BENCH_LOCAL_SERVICE); }

// The build's `corvane`, or the one CORVANE_BENCH_CORVANE names (an older
// build's bundle, to compare).
QString program()
{
    const QString other = qEnvironmentVariable("CORVANE_BENCH_CORVANE");
    return other.isEmpty() ? QStringLiteral(CORVANE_TEST_BUNDLE_BIN "/corvane") : other;
}

// `more`: further values, each as `"key":{...},`.
void writeDefaults(const QString& configHome, const QByteArray& more = {})
{
    QDir().mkpath(configHome + QLatin1Char('/') + kIdentifier);
    QFile file(configHome + QLatin1Char('/') + kIdentifier + QStringLiteral("/defaults.json"));
    file.open(QIODevice::WriteOnly);
    file.write(R"({"version":1,"values":{"settings.dev.apiEnvironment":{"t":"string","v":"Localhost"},)" + more
        + R"("hasCompletedOnboarding":{"t":"bool","v":true},)"
          R"("io.velbor.corvane.hasSeenOnboardingTour":{"t":"bool","v":true},)"
          R"("cv.installAttribution.pinged.v1":{"t":"bool","v":true}}})");
}

// A fresh home signed in through a private keyring, a private X server and
// the local service over `notes` notes: what a launch of the real window
// needs. `failure` says what could not be set up.
struct LocalDesktop {
    QTemporaryDir home;
    test::XvfbDisplay display { "1600x1000x24" };
    std::optional<test::PrivateSecretService> secrets;
    QProcessEnvironment environment;
    QProcess service;
    const char* failure = nullptr;

    // `prepareHome` writes what the launch should find in the home first.
    LocalDesktop(int notes, const std::function<void(const QString& home)>& prepareHome = {})
    {
        for (const char* dir : { "/home", "/config", "/data", "/cache" })
            QDir().mkpath(home.path() + QLatin1String(dir));
        writeDefaults(home.path() + QStringLiteral("/config"));
        if (prepareHome)
            prepareHome(home.path());
        secrets.emplace(home.path());
        if (!display.skipReason().isEmpty() || !secrets->isReady()) {
            failure = "needs Xvfb, dbus-daemon and gnome-keyring-daemon";
            return;
        }
        // With the keyring's bus, which the service set for this process.
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path() + QStringLiteral("/home"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/cache"));
        environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display.name()));
        environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));

        QProcess tokens;
        tokens.setProcessEnvironment(environment);
        tokens.start(serviceTool(), { QStringLiteral("--store-tokens"), kIdentifier + QStringLiteral(".api") });
        if (!tokens.waitForFinished(30000) || tokens.exitCode() != 0) {
            failure = "the keyring did not take the session's tokens";
            return;
        }
        service.setProcessEnvironment(environment);
        service.start(serviceTool(), { QStringLiteral("--notes"), QString::number(notes) });
        if (!service.waitForStarted() || !service.waitForReadyRead(120000) || !service.readLine().startsWith("ready"))
            failure = "the local service did not start on 127.0.0.1:3000 (is the port taken?)";
    }
    ~LocalDesktop()
    {
        service.closeWriteChannel();
        if (service.state() != QProcess::NotRunning && !service.waitForFinished(10000))
            service.kill();
    }
};

// A thread's line of /proc/<pid>/task/<tid>/status, as a number.
qint64 taskStatus(qint64 pid, const QString& tid, const char* field)
{
    QFile status(QStringLiteral("/proc/%1/task/%2/status").arg(pid).arg(tid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray name(field);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().toLongLong();
    }
    return 0;
}

// The process's user and system time so far, in seconds (its exited
// threads included).
double processSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // Fields after the command's closing parenthesis: state is field 3.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// The id of the process's thread named `name`, or the main thread's.
QString threadNamed(qint64 pid, const QByteArray& name)
{
    for (const QString& tid :
        QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/%1/task/%2/comm").arg(pid).arg(tid));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            return tid;
    }
    return {};
}

// Asks the window manager to minimise the process's windows larger than the
// dictation pill's frame; returns how many it asked for.
int minimiseLargeWindows(const QByteArray& display, qint64 pid)
{
    Display* x = XOpenDisplay(display.constData());
    if (!x)
        return 0;
    int asked = 0;
    const Atom clientList = XInternAtom(x, "_NET_CLIENT_LIST", True);
    const Atom wmPid = XInternAtom(x, "_NET_WM_PID", True);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (clientList && wmPid
        && XGetWindowProperty(
               x, DefaultRootWindow(x), clientList, 0, 1024, False, XA_WINDOW, &type, &format, &count, &after, &data)
            == Success
        && data) {
        const auto* windows = reinterpret_cast<const Window*>(data);
        for (unsigned long i = 0; i < count; ++i) {
            unsigned char* pidData = nullptr;
            unsigned long pidCount = 0;
            if (XGetWindowProperty(
                    x, windows[i], wmPid, 0, 1, False, XA_CARDINAL, &type, &format, &pidCount, &after, &pidData)
                    != Success
                || !pidData)
                continue;
            const bool ours = pidCount == 1 && qint64(*reinterpret_cast<const unsigned long*>(pidData)) == pid;
            XFree(pidData);
            XWindowAttributes attributes {};
            if (ours && XGetWindowAttributes(x, windows[i], &attributes) && attributes.width > 400
                && attributes.height > 200) {
                XIconifyWindow(x, windows[i], DefaultScreen(x));
                ++asked;
            }
        }
        XFree(data);
    }
    XSync(x, False);
    XCloseDisplay(x);
    return asked;
}

// Writes the desktop's animations setting for GSettings (read where no
// settings portal answers).
void writeInterfaceSettings(const QString& home, bool animations)
{
    QDir().mkpath(home + QStringLiteral("/config/glib-2.0/settings"));
    QFile keyfile(home + QStringLiteral("/config/glib-2.0/settings/keyfile"));
    keyfile.open(QIODevice::WriteOnly);
    keyfile.write(animations ? "[org/gnome/desktop/interface]\nenable-animations=true\n"
                             : "[org/gnome/desktop/interface]\nenable-animations=false\n");
}

// `corvane` under openbox on the desktop's display, read until its pull is
// done, every line of `awaited` has been printed too, and 10 s have passed.
struct SettledWindow {
    QProcess windowManager;
    QProcess corvane;
    QByteArray output;
    qint64 pid = 0;
    const char* failure = nullptr;

    SettledWindow(const QProcessEnvironment& environment, const QList<QByteArray>& awaited = {})
    {
        windowManager.setProcessEnvironment(environment);
        windowManager.start(QStringLiteral("openbox"), { QStringLiteral("--sm-disable") });
        if (!windowManager.waitForStarted()) {
            failure = "needs openbox";
            return;
        }
        corvane.setProcessEnvironment(environment);
        corvane.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&corvane, &QProcess::readyRead, [this] { output += corvane.readAll(); });
        corvane.start(program());
        corvane.waitForStarted();
        pid = corvane.processId();
        QElapsedTimer clock;
        clock.start();
        const auto ready = [&] {
            return output.contains("personal sync complete")
                && std::all_of(
                    awaited.begin(), awaited.end(), [&](const QByteArray& line) { return output.contains(line); });
        };
        double readyAt = -1;
        while (corvane.state() == QProcess::Running && clock.elapsed() < 300000) {
            if (readyAt < 0 && ready())
                readyAt = clock.elapsed() / 1000.0;
            if (readyAt >= 0 && clock.elapsed() / 1000.0 > readyAt + 10)
                break;
            corvane.waitForReadyRead(100);
        }
        if (readyAt < 0)
            failure = output.contains("personal sync complete") ? "the on-device model was never loaded"
                                                                : "the pull never completed";
        else if (corvane.state() != QProcess::Running)
            failure = "the application ended while measured";
    }
    ~SettledWindow()
    {
        if (pid > 0)
            ::kill(pid_t(pid), SIGTERM);
        if (!corvane.waitForFinished(30000))
            corvane.kill();
        corvane.waitForFinished(5000);
        windowManager.terminate();
        if (!windowManager.waitForFinished(5000))
            windowManager.kill();
    }
    // Reads the child's output for `ms` milliseconds; false if it ended.
    bool idle(qint64 ms)
    {
        QElapsedTimer window;
        window.start();
        while (corvane.state() == QProcess::Running && window.elapsed() < ms)
            corvane.waitForReadyRead(int(std::max<qint64>(1, ms - window.elapsed())));
        return corvane.state() == QProcess::Running;
    }
};

} // namespace

static void BM_IdleInTheRealWindow(benchmark::State& state)
{
    bench::offscreenApp();
    const int mode = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        LocalDesktop desktop(1000, [mode](const QString& home) {
            if (mode == 3)
                writeDefaults(home + QStringLiteral("/config"),
                    R"("dictation.discovery.banner.dismissed":{"t":"bool","v":true},)");
            writeInterfaceSettings(home, mode != 2);
        });
        if (desktop.failure) {
            state.SkipWithError(desktop.failure);
            return;
        }
        QProcessEnvironment environment = desktop.environment;
        environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
        SettledWindow window(environment);
        if (window.failure) {
            state.SkipWithError(window.failure);
            return;
        }
        const qint64 pid = window.pid;
        if (mode != 0) {
            if (minimiseLargeWindows(desktop.display.name(), pid) == 0) {
                state.SkipWithError("the main window could not be minimised");
                return;
            }
            window.idle(3000); // the window manager's work settles
        }
        const QString xThread = threadNamed(pid, "QXcbEventQueue");
        const QString main = QString::number(pid);
        const double cpuBefore = processSeconds(pid);
        const qint64 mainBefore = taskStatus(pid, main, "voluntary_ctxt_switches:");
        const qint64 xBefore = xThread.isEmpty() ? 0 : taskStatus(pid, xThread, "voluntary_ctxt_switches:");
        QElapsedTimer clock;
        clock.start();
        state.ResumeTiming();
        // Nothing but reading the child's output for a minute.
        const bool running = window.idle(60000);
        state.PauseTiming();
        if (!running) {
            state.SkipWithError("the application ended while measured");
            return;
        }
        const double seconds = clock.elapsed() / 1000.0;
        state.counters["cpu_s_per_min"] = (processSeconds(pid) - cpuBefore) * 60.0 / seconds;
        state.counters["main_switches_per_s"]
            = double(taskStatus(pid, main, "voluntary_ctxt_switches:") - mainBefore) / seconds;
        state.counters["x_switches_per_s"] = xThread.isEmpty()
            ? -1.0
            : double(taskStatus(pid, xThread, "voluntary_ctxt_switches:") - xBefore) / seconds;
        state.counters["idle_rss_main_MB"] = statusKilobytes(pid, "status", "VmRSS:") / 1024.0;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_IdleInTheRealWindow)->DenseRange(0, 3)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

static void BM_IdleMemoryInTheRealWindow(benchmark::State& state)
{
    bench::offscreenApp();
    const bool local = state.range(0) != 0;
    const int notes = int(state.range(1));
    const QString model = QStringLiteral(CORVANE_TEST_SPEECH_MODELS "/whisper-tiny");
    if (local && !QFileInfo::exists(model + QStringLiteral("/model.safetensors"))) {
        state.SkipWithError("whisper-tiny is not in test-models/ (corvane_test_speech_model_fetch fetches it)");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        LocalDesktop desktop(notes, [&](const QString& home) {
            writeInterfaceSettings(home, true);
            if (!local)
                return;
            writeDefaults(home + QStringLiteral("/config"),
                R"("settings.transcriptionProvider":{"t":"string","v":"Local"},)"
                R"("settings.dictationProvider":{"t":"string","v":"Local"},)");
            // Where the application keeps its downloaded whisper model.
            const QString speech = home + QStringLiteral("/data/Corvane/OnDeviceSpeech");
            QDir().mkpath(speech);
            QFile::link(model, speech + QStringLiteral("/whisper-tiny"));
        });
        if (desktop.failure) {
            state.SkipWithError(desktop.failure);
            return;
        }
        QProcessEnvironment environment = desktop.environment;
        environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
        SettledWindow window(
            environment, local ? QList<QByteArray> { "Loaded the speech model in" } : QList<QByteArray> {});
        if (window.failure) {
            state.SkipWithError(window.failure);
            return;
        }
        state.ResumeTiming();
        const bool running = window.idle(30000);
        state.PauseTiming();
        if (!running) {
            state.SkipWithError("the application ended while measured");
            return;
        }
        const qint64 pid = window.pid;
        state.counters["idle_rss_main_MB"] = statusKilobytes(pid, "status", "VmRSS:") / 1024.0;
        state.counters["rss_anon_MB"] = statusKilobytes(pid, "status", "RssAnon:") / 1024.0;
        state.counters["rss_file_MB"] = statusKilobytes(pid, "status", "RssFile:") / 1024.0;
        state.counters["pss_main_MB"] = statusKilobytes(pid, "smaps_rollup", "Pss:") / 1024.0;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_IdleMemoryInTheRealWindow)
    ->ArgNames({ "local", "notes" })
    ->ArgsProduct({ { 0, 1 }, { 1, 10000, 50000 } })
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

static void BM_FirstFullPullInTheRealWindow(benchmark::State& state)
{
    bench::offscreenApp();
    for (auto _ : state) {
        state.PauseTiming();
        LocalDesktop desktop(int(state.range(0)));
        if (desktop.failure) {
            state.SkipWithError(desktop.failure);
            return;
        }
        const QProcessEnvironment& environment = desktop.environment;

        QProcess corvane;
        corvane.setProcessEnvironment(environment);
        corvane.setProcessChannelMode(QProcess::MergedChannels);
        QByteArray output;
        QObject::connect(&corvane, &QProcess::readyRead, [&] { output += corvane.readAll(); });
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        corvane.start(program());
        corvane.waitForStarted();
        const qint64 pid = corvane.processId();
        qint64 peakMain = 0;
        qint64 peakChildren = 0;
        qint64 peakTotal = 0;
        qint64 peakPss = 0;
        double pulledAt = -1;
        while (corvane.state() == QProcess::Running && clock.elapsed() < 300000) {
            const qint64 main = statusKilobytes(pid, "status", "VmRSS:");
            qint64 children = 0;
            qint64 pss = statusKilobytes(pid, "smaps_rollup", "Pss:");
            for (const qint64 child : descendants(pid)) {
                children += statusKilobytes(child, "status", "VmRSS:");
                pss += statusKilobytes(child, "smaps_rollup", "Pss:");
            }
            peakMain = std::max(peakMain, main);
            peakChildren = std::max(peakChildren, children);
            peakTotal = std::max(peakTotal, main + children);
            peakPss = std::max(peakPss, pss);
            if (pulledAt < 0 && output.contains("personal sync complete"))
                pulledAt = clock.elapsed() / 1000.0;
            if (pulledAt >= 0 && clock.elapsed() / 1000.0 > pulledAt + 8)
                break;
            corvane.waitForReadyRead(100);
        }
        state.PauseTiming();
        ::kill(pid_t(pid), SIGTERM);
        if (!corvane.waitForFinished(30000))
            corvane.kill();
        corvane.waitForFinished(5000);
        if (pulledAt < 0) {
            state.SkipWithError("the pull never completed");
            return;
        }
        state.counters["peak_main_MB"] = peakMain / 1024.0;
        state.counters["peak_children_MB"] = peakChildren / 1024.0;
        state.counters["peak_rss_total_MB"] = peakTotal / 1024.0;
        state.counters["peak_pss_total_MB"] = peakPss / 1024.0;
        state.counters["pull_s"] = pulledAt;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstFullPullInTheRealWindow)->Arg(50000)->Unit(benchmark::kSecond)->Iterations(1);

int main(int argc, char** argv) { return bench::runBenchmarks(argc, argv); }
