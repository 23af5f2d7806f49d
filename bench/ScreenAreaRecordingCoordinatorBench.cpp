// The screen-area recording coordinator.
//
// recordToRecorderStart: from pressing record to the recorder's start being
// called, the 120 ms settle included (counter overhead_ms: what is beyond it).
// stopToRecorderStop: from pressing stop to the recorder's stop being called.
// usageEventWithFile: one usage event that reads a file's size.
// screenSignalBurst: twenty screen notifications that change nothing.
// exportToEncoderStart: from the editor's export to the encoder being called.
// encoderDoneToCopied: from the encoder's return to phase copied, with a
// 16 MiB GIF read and put on the (offscreen) clipboard.
// copyRecording: a save's copy of a file of the argument's MiB (1 GiB)
// through the temporary folder, against a plain copy of the same file.
#include "app/screen-recording/ScreenAreaRecorder.h"
#include "app/screen-recording/ScreenAreaRecordingCoordinator.h"
#include "app/screen-recording/ScreenRecordingClipboard.h"
#include "app/screen-recording/ScreenRecordingControlsHost.h"
#include "app/screen-recording/ScreenRecordingReviewEditorHost.h"
#include "platform/defaults/UserDefaults.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <unistd.h>

namespace {

using namespace corvane;

// Both hooks run inside the call, before the coroutine returns, so a time read in a hook is the
// moment the coordinator reached the recorder. None of the coroutines suspends, so the recorder
// adds no waiting of its own to a measured span.
class BenchRecorder final : public ScreenAreaRecorder {
public:
    std::function<void()> onStart;
    std::function<void()> onStop;
    QCoro::Task<void> start(ScreenRecordingRegion, QUrl, bool, int, std::optional<QString>) override
    {
        if (onStart)
            onStart();
        co_return;
    }
    QCoro::Task<QUrl> stop() override
    {
        if (onStop)
            onStop();
        // Nothing is ever written at this path; the coordinator gets a URL and no recording behind
        // it.
        co_return QUrl::fromLocalFile(QStringLiteral("/nonexistent.mp4"));
    }
    QCoro::Task<void> cancel() override { co_return; }
};

// Capture is authorized but every list is empty and there is no default device, so a rig behaves
// the same whatever hardware the machine has.
class NoDevices final : public CaptureDeviceSource {
public:
    QList<CaptureDevice> discovered(CaptureDeviceKind) const override { return {}; }
    std::optional<CaptureDevice> defaultDevice(CaptureDeviceKind) const override { return std::nullopt; }
    bool isAuthorized(CaptureDeviceKind) const override { return true; }
};

// What every rig here shares: no devices, no camera, no screen signals,
// no events sent.
ScreenAreaRecordingCoordinator::Dependencies benchDependencies(UserDefaults& defaults)
{
    ScreenAreaRecordingCoordinator::Dependencies d;
    // Kept as a pointer, so the defaults must outlive the coordinator made from these
    // dependencies. Both rigs ensure this by declaring defaults before coordinator.
    d.defaults = &defaults;
    d.devices = std::make_unique<NoDevices>();
    ScreenRecordingCameraController::Dependencies camera;
    camera.backend = [] { return std::unique_ptr<ScreenRecordingCameraBackend>(); };
    camera.lookup = [](const QString&) { return std::optional<CaptureDevice>(); };
    d.camera = std::make_unique<ScreenRecordingCameraController>(std::move(camera));
    d.watchScreens = false;
    d.shortcutText = [] { return QString(); };
    d.log.log = [](const QString&, RemoteLogger::Level, RemoteLogger::Category, const RemoteLogger::Metadata&) {};
    d.hostedByTestRunner = false;
    d.screenshotMode = false;
    return d;
}

// Member order matters here. The folder comes first because the defaults file's path is built from
// it, and the coordinator comes last so that it is destroyed first, while the members its
// callbacks use still exist. Those callbacks capture this, so a rig must stay where it was built.
struct BenchRig {
    QTemporaryDir dir;
    UserDefaults defaults { dir.filePath(QStringLiteral("defaults.json")) };
    QList<ScreenRecordingDisplayConfiguration> screens { { 1, QRectF(0, 0, 2560, 1440), 2 },
        { 2, QRectF(2560, 0, 2560, 1440), 2 } };
    std::function<void()> onStart;
    std::function<void()> onStop;
    std::unique_ptr<ScreenAreaRecordingCoordinator> coordinator;

    BenchRig()
    {
        ScreenAreaRecordingCoordinator::Dependencies d = benchDependencies(defaults);
        d.makeRecorder = [this] {
            auto recorder = std::make_shared<BenchRecorder>();
            // Looks up the rig's hook when the recorder is called, not when it is made. A
            // benchmark can therefore swap the hook between rounds without knowing which recorder
            // is in use; an empty hook is skipped.
            recorder->onStart = [this] { if (onStart) onStart(); };
            recorder->onStop = [this] { if (onStop) onStop(); };
            return recorder;
        };
        d.displays = [this] { return screens; };
        d.makeOutputURL = [this] { return QUrl::fromLocalFile(dir.filePath(QStringLiteral("out.mp4"))); };
        coordinator = std::make_unique<ScreenAreaRecordingCoordinator>(std::move(d));
    }
    void select()
    {
        coordinator->start(QStringLiteral("bench"));
        // The area lies wholly on the first screen: it spans x 100 to 1380 of 2560 and y 100 to
        // 820 of 1440.
        coordinator->selectArea(screens[0], QRectF(100, 100, 1280, 720));
    }
};

void recordToRecorderStart(benchmark::State& state)
{
    BenchRig rig;
    double overheadMs = 0;
    for (auto _ : state) {
        rig.coordinator->cancelSelection();
        rig.select();
        QElapsedTimer timer;
        // Negative means not called yet. Zero could be a real reading, so the wait below tests for
        // less than zero.
        qint64 startNs = -1;
        // The hook refers to this round's local variables, so it has to be set anew in every round
        // before startRecording can lead to a recorder start.
        rig.onStart = [&] { startNs = timer.nsecsElapsed(); };
        timer.start();
        rig.coordinator->startRecording();
        // The start comes after the settle, so the event loop has to be turned here for it to
        // happen at all.
        while (startNs < 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
        // Seconds for the library, milliseconds for the counter. A start after 121,500,000 ns is
        // reported as 0.1215 s and, with the 120 ms settle taken off, adds 1.5 ms to the overhead.
        state.SetIterationTime(startNs / 1e9);
        overheadMs += startNs / 1e6 - ScreenAreaRecordingCoordinator::captureSettleMs;
        // From here on nothing is timed. The round runs on to the recording phase and is then
        // cancelled back to idle, so the next selection does not meet a start or a cancel still
        // under way.
        while (rig.coordinator->phase() != ScreenAreaRecordingCoordinator::Phase::recording)
            QCoreApplication::processEvents();
        rig.coordinator->cancelSelection();
        while (rig.coordinator->phase() != ScreenAreaRecordingCoordinator::Phase::idle)
            QCoreApplication::processEvents();
    }
    state.counters["overhead_ms"] = overheadMs / double(state.iterations());
}
// With manual time the result is made only of the values given to SetIterationTime, so selecting,
// cancelling and waiting for phases stay out of it.
BENCHMARK(recordToRecorderStart)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

void stopToRecorderStop(benchmark::State& state)
{
    BenchRig rig;
    for (auto _ : state) {
        rig.select();
        rig.coordinator->startRecording();
        // The stop is only pressed once the phase is recording; the start and its settle are
        // thereby over before the timer runs.
        while (rig.coordinator->phase() != ScreenAreaRecordingCoordinator::Phase::recording)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        // Read when the recorder is called: what follows a finished stop
        // (storing the review) is not the press's cost.
        QElapsedTimer timer;
        qint64 stopNs = -1;
        rig.onStop = [&] { stopNs = timer.nsecsElapsed(); };
        timer.start();
        rig.coordinator->stopRecording();
        while (stopNs < 0)
            QCoreApplication::processEvents();
        state.SetIterationTime(stopNs / 1e9);
        // Waits for the finishing phase to end, whichever phase comes next, so the cancel does not
        // cut into a stop in progress.
        while (rig.coordinator->phase() == ScreenAreaRecordingCoordinator::Phase::finishing)
            QCoreApplication::processEvents();
        rig.coordinator->cancelSelection();
    }
}
BENCHMARK(stopToRecorderStop)->Iterations(20)->UseManualTime()->Unit(benchmark::kMicrosecond);

void usageEventWithFile(benchmark::State& state)
{
    BenchRig rig;
    const QString path = rig.dir.filePath(QStringLiteral("clip.mp4"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray(1 << 20, 'x'));
    // Closing flushes the buffered 1 MiB, so the size read from the file is the full one.
    file.close();
    // The run is begun once, outside the loop, so that only sending is timed. The log function
    // from benchDependencies does nothing, so no delivery is included.
    rig.coordinator->beginUsageRun(QStringLiteral("bench"));
    const QUrl url = QUrl::fromLocalFile(path);
    for (auto _ : state)
        rig.coordinator->sendUsageEvent(QStringLiteral("capture_completed"), QStringLiteral("success"), 12, {}, url);
}
BENCHMARK(usageEventWithFile)->Unit(benchmark::kMicrosecond);

void screenSignalBurst(benchmark::State& state)
{
    BenchRig rig;
    rig.select();
    // One iteration is the whole burst: a result of 40 µs means 2 µs for each notification. The
    // list of screens stays the same throughout.
    for (auto _ : state)
        for (int i = 0; i < 20; ++i)
            rig.coordinator->handleDisplayChange();
}
BENCHMARK(screenSignalBurst)->Unit(benchmark::kMicrosecond);

class BenchEditor final : public ScreenRecordingReviewEditorHost {
public:
    void present() override { }
    void dismiss() override { }
};

// Keeps just enough state for isVisible to agree with the last show or orderOut; close leaves the
// flag as it was.
class BenchControls final : public ScreenRecordingControlsHost {
public:
    void show(bool) override { m_visible = true; }
    void refresh() override { }
    bool isVisible() const override { return m_visible; }
    void orderOut() override { m_visible = false; }
    void close() override { }

private:
    bool m_visible = false;
};

// A review whose encoder is a stand-in: it links a prepared GIF of the
// clipboard's largest picture size into place, so what is timed is the
// coordinator's own work around the encoder.
struct ExportRig {
    QTemporaryDir dir;
    UserDefaults defaults { dir.filePath(QStringLiteral("defaults.json")) };
    QString source = dir.filePath(QStringLiteral("capture.mp4"));
    QString gif = dir.filePath(QStringLiteral("prepared.gif"));
    // Filled when the coordinator asks for an editor, and emptied after each export. It carries
    // the onExport callback, through which the benchmark presses export without a window.
    std::optional<ScreenRecordingReviewEditorHost::Review> review;
    QElapsedTimer timer;
    // Both encoder times are read from the one timer started just before the export, so they can
    // be subtracted from the time of the copied phase.
    qint64 encoderStartedNs = -1;
    qint64 encoderDoneNs = -1;
    std::unique_ptr<ScreenAreaRecordingCoordinator> coordinator;

    ExportRig()
    {
        QFile capture(source);
        capture.open(QIODevice::WriteOnly);
        capture.write(QByteArray(1 << 20, 'm'));
        capture.close();
        QFile picture(gif);
        picture.open(QIODevice::WriteOnly);
        QByteArray bytes(ScreenRecordingClipboard::maximumGIFDataBytes, '\0');
        // Six bytes replace six, so the size stays exactly at the maximum. The file has a GIF
        // signature but no picture data.
        bytes.replace(0, 6, "GIF89a");
        picture.write(bytes);
        picture.close();

        ScreenAreaRecordingCoordinator::Dependencies d = benchDependencies(defaults);
        d.displays = [] { return QList<ScreenRecordingDisplayConfiguration> { { 1, QRectF(0, 0, 2560, 1440), 2 } }; };
        d.exportFolder = dir.filePath(QStringLiteral("ScreenRecordings"));
        d.exporter = [this](ScreenAreaRecordingCoordinator::ExportRequest request, CancellationToken) -> QCoro::Task<QUrl> {
            encoderStartedNs = timer.nsecsElapsed();
            const QString destination = request.destination.toLocalFile();
            // A hard link puts the GIF in place without copying its bytes. It fails if the
            // destination already exists or is on another file system, and the run then aborts.
            // Both names share one file, so writing into the export in place would also change the
            // prepared GIF.
            if (::link(QFile::encodeName(gif).constData(), QFile::encodeName(destination).constData()) != 0)
                std::abort();
            // Read after the link is made, so the cost of linking falls in neither of the two
            // reported spans.
            encoderDoneNs = timer.nsecsElapsed();
            co_return request.destination;
        };
        d.panels.controls = [](ScreenAreaRecordingCoordinator&) { return std::make_unique<BenchControls>(); };
        d.panels.editor = [this](ScreenRecordingReviewEditorHost::Review opened) {
            review = std::move(opened);
            return std::make_unique<BenchEditor>();
        };
        coordinator = std::make_unique<ScreenAreaRecordingCoordinator>(std::move(d));
    }

    // One export from an open review to phase copied; gives the press to
    // encoder and the encoder to copied times.
    std::pair<qint64, qint64> exportOnce()
    {
        coordinator->beginReview(QUrl::fromLocalFile(source), ScreenRecordingFormat::gif, 15, true);
        coordinator->openReviewEditor();
        // Aborts when no editor was opened in this round, since there would be no callback to
        // call.
        if (coordinator->phase() != ScreenAreaRecordingCoordinator::Phase::reviewing || !review)
            std::abort();
        ScreenRecordingEditPlan plan;
        // The source holds filler bytes, not video, so its length is stated here. Trimming from 0
        // to 20 of 20 seconds keeps everything.
        plan.sourceDuration = 20;
        plan.trimStart = 0;
        plan.trimEnd = 20;
        // Cleared and restarted before onExport, because the encoder may already be reached within
        // that call.
        encoderStartedNs = encoderDoneNs = -1;
        timer.start();
        review->onExport(plan);
        while (coordinator->phase() != ScreenAreaRecordingCoordinator::Phase::copied) {
            // A failed export would never become copied, so the wait ends the process here instead
            // of going on.
            if (coordinator->phase() == ScreenAreaRecordingCoordinator::Phase::failed)
                std::abort();
            QCoreApplication::processEvents();
        }
        const qint64 copiedNs = timer.nsecsElapsed();
        review.reset();
        coordinator->closeReview();
        // With the encoder called at 2 ms, done at 2.1 ms and the phase copied at 40.1 ms, this
        // gives 2 ms and 38 ms, in nanoseconds.
        return { encoderStartedNs, copiedNs - encoderDoneNs };
    }
};

// Runs the whole export each round, as encoderDoneToCopied does, and reports only the first of the
// two spans.
void exportToEncoderStart(benchmark::State& state)
{
    ExportRig rig;
    for (auto _ : state)
        state.SetIterationTime(rig.exportOnce().first / 1e9);
}
BENCHMARK(exportToEncoderStart)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

void encoderDoneToCopied(benchmark::State& state)
{
    ExportRig rig;
    for (auto _ : state)
        state.SetIterationTime(rig.exportOnce().second / 1e9);
}
BENCHMARK(encoderDoneToCopied)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// A file of `mebibytes` written once per run, outside the timing.
QString bigFile(QTemporaryDir& dir, qint64 mebibytes)
{
    const QString path = dir.filePath(QStringLiteral("big.mp4"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QByteArray block(1 << 20, 'v');
    for (qint64 i = 0; i < mebibytes; ++i) {
        // Puts the low byte of the index at the front, so neighbouring blocks differ; block 256
        // starts like block 0 again.
        block[0] = char(i);
        file.write(block);
    }
    file.close();
    return path;
}

// The save's copy and a plain copy of the same file take turns going first
// (the second of two 1 GiB writes is slowed by the first's writeback); the
// time is the save's, ratio_to_plain the quotient of their totals.
void copyRecording(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString source = bigFile(dir, state.range(0));
    const QString destination = dir.filePath(QStringLiteral("saved.mp4"));
    const std::filesystem::path plainDestination = dir.filePath(QStringLiteral("plain.mp4")).toStdString();
    double savedNs = 0;
    double plainNs = 0;
    int round = 0;
    for (auto _ : state) {
        // Pending writes are flushed before the timer starts, so that one copy is not charged for
        // data the previous one left in the cache.
        const auto timed = [](const auto& copy) {
            ::sync();
            QElapsedTimer timer;
            timer.start();
            copy();
            return double(timer.nsecsElapsed());
        };
        const auto plain = [&] { std::filesystem::copy_file(source.toStdString(), plainDestination); };
        const auto save = [&] {
            ScreenAreaRecordingCoordinator::copyRecording(
                QUrl::fromLocalFile(source), QUrl::fromLocalFile(destination), false);
        };
        double saved = 0;
        // Round 1 is odd and starts with the plain copy, round 2 with the save. Over six rounds
        // each goes first three times.
        if (++round % 2) {
            plainNs += timed(plain);
            saved = timed(save);
        } else {
            saved = timed(save);
            plainNs += timed(plain);
        }
        savedNs += saved;
        state.SetIterationTime(saved / 1e9);
        // Both results are deleted every round: copy_file throws if its destination exists, and
        // each round needs room for two more files of the source's size.
        std::filesystem::remove(plainDestination);
        QFile::remove(destination);
    }
    state.counters["plain_ms"] = plainNs / 1e6 / double(state.iterations());
    // Dividing totals lets slow rounds weigh more than an average of per-round ratios would.
    // Savings of 3000 ms against 2400 ms plain give 1.25.
    state.counters["ratio_to_plain"] = savedNs / plainNs;
}
// An even number of iterations keeps the turns balanced; with an odd one the plain copy would go
// first once more than the save.
BENCHMARK(copyRecording)->Arg(1024)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Set before the application object is made, because Qt chooses its platform plugin during
    // that construction.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("io.velbor.*=false\nscreen-recording.*=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
