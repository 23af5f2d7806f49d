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
#include "tests/support/PrivateSecretService.h"
#include "tests/support/XvfbDisplay.h"

#include "bench/OffscreenApp.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <vector>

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

void writeDefaults(const QString& configHome)
{
    QDir().mkpath(configHome + QLatin1Char('/') + kIdentifier);
    QFile file(configHome + QLatin1Char('/') + kIdentifier + QStringLiteral("/defaults.json"));
    file.open(QIODevice::WriteOnly);
    file.write(R"({"version":1,"values":{"settings.dev.apiEnvironment":{"t":"string","v":"Localhost"},)"
               R"("hasCompletedOnboarding":{"t":"bool","v":true},)"
               R"("io.velbor.corvane.hasSeenOnboardingTour":{"t":"bool","v":true},)"
               R"("cv.installAttribution.pinged.v1":{"t":"bool","v":true}}})");
}

} // namespace

static void BM_FirstFullPullInTheRealWindow(benchmark::State& state)
{
    bench::offscreenApp();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir home;
        for (const char* dir : { "/home", "/config", "/data", "/cache" })
            QDir().mkpath(home.path() + QLatin1String(dir));
        writeDefaults(home.path() + QStringLiteral("/config"));
        test::XvfbDisplay display("1600x1000x24");
        test::PrivateSecretService secrets(home.path());
        if (!display.skipReason().isEmpty() || !secrets.isReady()) {
            state.SkipWithError("needs Xvfb, dbus-daemon and gnome-keyring-daemon");
            return;
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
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
            state.SkipWithError("the keyring did not take the session's tokens");
            return;
        }
        QProcess service;
        service.setProcessEnvironment(environment);
        service.start(serviceTool(), { QStringLiteral("--notes"), QString::number(state.range(0)) });
        if (!service.waitForStarted() || !service.waitForReadyRead(120000) || !service.readLine().startsWith("ready")) {
            state.SkipWithError("the local service did not start on 127.0.0.1:3000 (is the port taken?)");
            return;
        }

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
        service.closeWriteChannel();
        if (!service.waitForFinished(10000))
            service.kill();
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
