// The Meetings pane: shown to its first paint, a keystroke in the app
// picker's search over 200 windows, and the link-app rows over 300 desktop
// entries.

#include "app/settings/MeetingSettings.h"
#include "app/ui/settings/meetings/AppPickerSheet.h"
#include "app/ui/settings/meetings/MeetingDetectionSettingsView.h"
#include "app/ui/settings/meetings/MeetingsPaneModel.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/ApplicationWorkspace.h"
#include "platform/desktop/ProcessDirectory.h"
#include "platform/desktop/XdgDesktopApplications.h"

#include "bench/EventLoop.h"
#include "bench/OffscreenApp.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QTemporaryDir>

#include <map>

#include <benchmark/benchmark.h>

using namespace corvane;

namespace {

// A function-local static, so the folder exists as soon as the initialiser below asks for its
// path; it lasts until the process exits.
QTemporaryDir& meetingsBenchHome()
{
    static QTemporaryDir dir;
    return dir;
}
// Runs during static initialisation, ahead of `main`, so code started from there finds the
// temporary folder in these variables and not the account's own home. The value itself is only a
// means to run the lambda.
const bool meetingsBenchHomeReady = [] {
    const QByteArray path = QFile::encodeName(meetingsBenchHome().path());
    qputenv("HOME", path);
    qputenv("XDG_CONFIG_HOME", path + "/config");
    qputenv("XDG_DATA_HOME", path + "/data");
    return true;
}();

// A desktop made of a plain list: `windows` is filled in by the benchmark and handed out as it is.
// Nothing is frontmost and nothing ever terminates.
class BenchWorkspace final : public ApplicationWorkspace {
public:
    std::optional<RunningApplication> frontmostApplication() override { return std::nullopt; }
    QList<RunningApplication> runningApplications() override { return windows; }
    bool isTerminated(const RunningApplication&) override { return false; }
    bool activate(const RunningApplication&) override { return true; }
    QList<RunningApplication> windows;
};

// Looks processes up by pid in `apps`; a pid that is not in the map gives `nullopt`. Lookups by
// identifier or for a parent find nothing.
class BenchProcesses final : public ProcessDirectory {
public:
    std::optional<ProcessApplication> application(qint64 pid) override
    {
        const auto found = apps.find(pid);
        return found == apps.end() ? std::nullopt : std::optional(found->second);
    }
    std::optional<ProcessApplication> applicationWithIdentifier(const QString&) override { return std::nullopt; }
    std::optional<qint64> parentProcessID(qint64) override { return std::nullopt; }
    std::map<qint64, ProcessApplication> apps;
};

// The first paint of the pane or anything in it.
class MeetingsPanePainted : public QObject {
public:
    explicit MeetingsPanePainted(QWidget* pane)
        : m_pane(pane)
    {
        // Installed on the application because the first paint may go to a child widget, which a
        // filter on the pane alone would not see.
        qApp->installEventFilter(this);
    }
    ~MeetingsPanePainted() override { qApp->removeEventFilter(this); }
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // `m_pane` is tested as well because the benchmark deletes the pane while this filter is
        // still installed.
        if (!painted && event->type() == QEvent::Paint && m_pane) {
            auto* widget = qobject_cast<QWidget*>(watched);
            // `isAncestorOf` is false for the widget itself, so the pane needs its own comparison.
            if (widget && (widget == m_pane || m_pane->isAncestorOf(widget)))
                painted = true;
        }
        return false;
    }

private:
    // Becomes null when the pane is deleted, which leaves the filter harmlessly idle until its own
    // destructor runs.
    QPointer<QWidget> m_pane;
};

// 200 windows of 120 processes with names.
void fillDesktop(BenchWorkspace& workspace, BenchProcesses& processes)
{
    for (int i = 0; i < 200; ++i) {
        RunningApplication window;
        // Pids run from 1000 to 1119 and then wrap: windows 0 and 120 both belong to pid 1000. The
        // first 80 processes therefore own two windows and the other 40 own one, 200 in all.
        window.pid = 1000 + i % 120;
        // Window numbers start at 1, so no window carries the number 0.
        window.window = quint64(i + 1);
        workspace.windows << window;
    }
    for (int p = 0; p < 120; ++p)
        processes.apps[1000 + p] = ProcessApplication { 1000 + p, QStringLiteral("app.%1").arg(p),
            QStringLiteral("Application %1").arg(p), QString() };
}

} // namespace

static void BM_MeetingsPaneShownToFirstPaint(benchmark::State& state)
{
    bench::offscreenApp();
    // The defaults are reset before the settings object is built on them, so values left by an
    // earlier benchmark do not carry over.
    UserDefaults::resetForTesting();
    MeetingSettings settings(UserDefaults::standard());
    BenchWorkspace workspace;
    BenchProcesses processes;
    XdgDesktopApplications applications;
    for (auto _ : state) {
        // The clock covers construction, resizing, showing and the wait for the paint. The
        // workspace and process lists stay empty here, as `fillDesktop` is not called.
        QElapsedTimer timer;
        timer.start();
        auto* pane = new SettingsUI::MeetingDetectionSettingsView(
            settings, { &workspace, &processes, &applications, 0 });
        MeetingsPanePainted paint(pane);
        pane->resize(700, 800);
        pane->show();
        if (!bench::spinUntil([&] { return paint.painted; }, 5000)) {
            state.SkipWithError("the pane was never painted");
            return;
        }
        // Manual time is given in seconds: 42,000,000 ns becomes 0.042. It is recorded before the
        // delete, so tearing down the pane is not counted.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        delete pane;
    }
}
BENCHMARK(BM_MeetingsPaneShownToFirstPaint)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

static void BM_AppPickerSearchKeystroke(benchmark::State& state)
{
    bench::offscreenApp();
    UserDefaults::resetForTesting();
    MeetingSettings settings(UserDefaults::standard());
    BenchWorkspace workspace;
    BenchProcesses processes;
    fillDesktop(workspace, processes);
    MeetingsPaneModel model(settings, { &workspace, &processes, nullptr, 0 });
    SettingsUI::AppPickerSheet sheet(model, MeetingsPaneModel::AppListPickerMode::whitelist);
    sheet.show();
    // The condition is never true, so this spends the full 100 ms on events and lets the sheet
    // settle before the first timed keystroke.
    bench::spinUntil([] { return false; }, 100);
    // Neighbouring texts differ, also where the empty one wraps round to "A", so each `setText`
    // within the loop's cycle is a real change; Qt emits `textChanged` only for those. The 60
    // iterations make ten rounds of the six texts.
    const QString texts[] = { QStringLiteral("A"), QStringLiteral("Ap"), QStringLiteral("App"),
        QStringLiteral("Appl"), QStringLiteral("Application 1"), QString() };
    int i = 0;
    for (auto _ : state) {
        sheet.searchField()->setText(texts[i++ % std::size(texts)]);
        // `repaint` paints at once, where `update` would leave the painting to a later event
        // outside the measured step.
        sheet.list()->viewport()->repaint();
    }
}
BENCHMARK(BM_AppPickerSearchKeystroke)->Unit(benchmark::kMillisecond)->Iterations(60);

static void BM_LinkAppsFirstLoad(benchmark::State& state)
{
    bench::offscreenApp();
    QTemporaryDir data;
    const QString folder = data.path() + QStringLiteral("/applications");
    QDir().mkpath(folder);
    for (int i = 0; i < 300; ++i) {
        QFile file(folder + QStringLiteral("/app%1.desktop").arg(i));
        if (!file.open(QIODevice::WriteOnly))
            return;
        // Entries 0, 10, 20 and so on declare the https scheme, 30 of the 300; the other 270 are
        // plain utilities.
        file.write("[Desktop Entry]\nType=Application\nName=App " + QByteArray::number(i) + "\nExec=/bin/true %u\n"
            + (i % 10 == 0 ? "MimeType=x-scheme-handler/https;\n" : "Categories=Utility;\n"));
    }
    // Set before `applications` is built, and it replaces the system's data folders, so the
    // generated entries are the ones found there.
    qputenv("XDG_DATA_DIRS", QFile::encodeName(data.path()));
    UserDefaults::resetForTesting();
    MeetingSettings settings(UserDefaults::standard());
    XdgDesktopApplications applications;
    double cachedMs = 0;
    for (auto _ : state) {
        // A new model for each iteration makes its first load happen again, while `applications`
        // is shared by all of them.
        MeetingsPaneModel model(settings, { nullptr, nullptr, &applications, 0 });
        for (MeetingPlatform platform :
            { MeetingPlatform::googleMeet, MeetingPlatform::zoom, MeetingPlatform::teams, MeetingPlatform::webex })
            benchmark::DoNotOptimize(model.availableApps(platform).size());
        // Zoom was already asked for in the loop above, so this times a repeated request on the
        // same model. The counter keeps the last iteration's value, in milliseconds: 250,000 ns is
        // 0.25.
        QElapsedTimer cached;
        cached.start();
        benchmark::DoNotOptimize(model.availableApps(MeetingPlatform::zoom).size());
        cachedMs = double(cached.nsecsElapsed()) / 1e6;
    }
    state.counters["cached_ms"] = cachedMs;
}
BENCHMARK(BM_LinkAppsFirstLoad)->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char** argv) { return bench::runBenchmarks(argc, argv); }
