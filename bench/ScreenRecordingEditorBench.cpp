// The review editor's hot paths: an edit step over a plan with 50 removed
// ranges, the suggested cut over 100 kept ranges, the timeline's paint at
// 1,200 pt with 16 thumbnails and 20 removed ranges (kept, and with a thumbnail
// arriving), and one handle drag move through the player back into the
// timeline.
// The window itself, on the real media layer and a 1080p fixture: opened to
// its first video frame (with the main loop's longest turn meanwhile),
// playing, and one trim drag move from the timeline
// through the player into the header, fields and timeline, repainted.
#include "app/screen-recording/ScreenRecordingGIFEditorPlayer.h"
#include "app/ui/screen-recording/ScreenRecordingGIFEditorPanel.h"
#include "app/ui/screen-recording/ScreenRecordingGIFEditorVideoView.h"
#include "app/ui/screen-recording/ScreenRecordingGIFEditorView.h"
#include "app/ui/screen-recording/ScreenRecordingGIFEditorViewModel.h"
#include "app/ui/screen-recording/ScreenRecordingTimelineView.h"

#include "bench/OffscreenApp.h"
#include "tests/support/FakeScreenRecordingEditorMedia.h"
#include "tests/support/MediaFixtures.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <ctime>

using namespace corvane;

namespace {

// A loaded player on the fake media layer, `removed` ranges cut out of a 600 s recording.
std::unique_ptr<ScreenRecordingGIFEditorPlayer> loadedPlayer(int removed)
{
    auto media = std::make_unique<test::FakeScreenRecordingEditorMedia>();
    media->completeSeeksAtOnce = true;
    media->summaries[QStringLiteral("/bench.mp4")] = {600, true};
    auto player = std::make_unique<ScreenRecordingGIFEditorPlayer>(std::move(media));
    ScreenRecordingEditPlan plan {600, 0, 600, {}};
    for (int i = 0; i < removed; ++i)
        plan.removedRanges.append({5.0 + i * 5.9, 7.0 + i * 5.9});
    auto task = player->load(QUrl::fromLocalFile(QStringLiteral("/bench.mp4")), 30, ScreenRecordingFormat::mp4, plan,
        [](const ScreenRecordingEditPlan&) {});
    while (player->isLoading())
        QCoreApplication::processEvents();
    return player;
}

void BM_EditStepWith50RemovedRanges(benchmark::State& state)
{
    bench::offscreenApp();
    auto player = loadedPlayer(50);
    bool flip = false;
    for (auto _ : state) {
        player->setTrimStart(flip ? 1.0 : 1.5);
        flip = !flip;
    }
}
BENCHMARK(BM_EditStepWith50RemovedRanges);

void BM_SuggestedCutRangeOver100KeptRanges(benchmark::State& state)
{
    bench::offscreenApp();
    auto player = loadedPlayer(99);
    player->scrub(300);
    for (auto _ : state)
        benchmark::DoNotOptimize(player->suggestedCutRange());
}
BENCHMARK(BM_SuggestedCutRangeOver100KeptRanges);

ScreenRecordingTimelineInputs benchInputs()
{
    ScreenRecordingTimelineInputs in;
    in.duration = 600;
    in.trimStart = 20;
    in.trimEnd = 580;
    in.playhead = 200;
    in.minimumTrimDuration = 1.0 / 30;
    in.frames = ScreenRecordingTimelineImageDecoder::plannedFrames(600);
    for (auto& frame : in.frames) {
        QImage image(192, 108, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(frame.id * 20, 120, 200));
        frame.image = image;
    }
    for (int i = 0; i < 20; ++i)
        in.removedRanges.append({30.0 + i * 27, 40.0 + i * 27});
    return in;
}

void BM_TimelinePaint1200(benchmark::State& state)
{
    bench::offscreenApp();
    ScreenRecordingTimelineView view;
    view.resize(1200, 72);
    view.setInputs(benchInputs());
    QImage target(1200, 72, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&target);
        view.render(&painter);
    }
}
BENCHMARK(BM_TimelinePaint1200);

// A thumbnail arriving: the filmstrip and the layer over it drawn again.
void BM_TimelinePaintWithANewThumbnail(benchmark::State& state)
{
    bench::offscreenApp();
    ScreenRecordingTimelineView view;
    view.resize(1200, 72);
    ScreenRecordingTimelineInputs in = benchInputs();
    view.setInputs(in);
    QImage target(1200, 72, QImage::Format_ARGB32_Premultiplied);
    QImage other(192, 108, QImage::Format_RGB32);
    other.fill(Qt::darkCyan);
    const QImage first = *in.frames[5].image;
    bool flip = false;
    for (auto _ : state) {
        in.frames[5].image = flip ? first : other;
        flip = !flip;
        view.setInputs(in);
        QPainter painter(&target);
        view.render(&painter);
    }
}
BENCHMARK(BM_TimelinePaintWithANewThumbnail);

void BM_HandleDragMoveThroughThePlayer(benchmark::State& state)
{
    bench::offscreenApp();
    ScreenRecordingGIFEditorViewModel::Inputs inputs;
    auto player = loadedPlayer(20);
    ScreenRecordingGIFEditorPlayer* editor = player.get();
    ScreenRecordingGIFEditorViewModel model(inputs, std::move(player));
    ScreenRecordingTimelineView view;
    view.resize(1200, 72);
    QObject::connect(&model, &ScreenRecordingGIFEditorViewModel::changed, &view,
        [&] { view.setInputs(model.timelineInputs()); });
    view.setInputs(model.timelineInputs());
    QImage target(1200, 72, QImage::Format_ARGB32_Premultiplied);
    double travel = 0;
    view.logic().setWidth(1200);
    view.logic().handleDragChanged(ScreenRecordingTimelineLogic::Control::end, 0);
    for (auto _ : state) {
        travel = travel > -300 ? travel - 3 : 0;
        view.logic().handleDragChanged(ScreenRecordingTimelineLogic::Control::end, travel);
        QPainter painter(&target);
        view.render(&painter);
    }
    view.logic().handleDragEnded(ScreenRecordingTimelineLogic::Control::end);
    benchmark::DoNotOptimize(editor->plan());
}
BENCHMARK(BM_HandleDragMoveThroughThePlayer);

// The main loop's turns, timed on the wall and on the thread's own CPU time:
// on a loaded machine a turn also waits for a core, which no code here makes.
class TurnClock {
public:
    TurnClock() { restart(); }
    void lap()
    {
        longestWall = std::max(longestWall, double(m_wall.nsecsElapsed()) / 1e6);
        longestCPU = std::max(longestCPU, (threadCPU() - m_cpuStart) / 1e6);
        restart();
    }
    void restart()
    {
        m_wall.restart();
        m_cpuStart = threadCPU();
    }
    double longestWall = 0;
    double longestCPU = 0;

private:
    static double threadCPU()
    {
        timespec now {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
    }
    QElapsedTimer m_wall;
    double m_cpuStart = 0;
};

// A 1080p capture of `seconds`, written once per run.
QString fixture1080p(int seconds)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("capture-%1.mp4").arg(seconds));
    if (!QFile::exists(path)) {
        test::ColourVideoSpec spec {.width = 1920, .height = 1080, .fps = 30, .frames = seconds * 30};
        spec.keyFrameInterval = 60;
        spec.toneHz = 440;
        test::writeColourVideo(path, spec);
    }
    return path;
}

void BM_LoadA1080pCaptureToReady(benchmark::State& state)
{
    bench::offscreenApp();
    const QString path = fixture1080p(int(state.range(0)));
    double firstThumbnail = 0;
    double allThumbnails = 0;
    TurnClock turns;
    for (auto _ : state) {
        ScreenRecordingGIFEditorPlayer player;
        QElapsedTimer clock;
        clock.start();
        // The main loop's longest turn, the load's own call included: what a
        // user would feel as a frozen window.
        turns.restart();
        const auto spin = [&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            turns.lap();
        };
        auto task = player.load(QUrl::fromLocalFile(path), 30, ScreenRecordingFormat::mp4, std::nullopt, nullptr);
        while (player.isLoading() || player.isSeeking())
            spin();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        const auto count = [&] {
            int made = 0;
            for (const auto& frame : player.timelineFrames())
                made += frame.image.has_value();
            return made;
        };
        const qint64 ready = clock.nsecsElapsed();
        while (count() < 1 && clock.elapsed() < 10000)
            spin();
        firstThumbnail = double(clock.nsecsElapsed() - ready) / 1e6;
        while (count() < 16 && clock.elapsed() < 20000)
            spin();
        allThumbnails = double(clock.nsecsElapsed() - ready) / 1e6;
        player.stop();
    }
    state.counters["first_thumbnail_ms"] = firstThumbnail;
    state.counters["all_thumbnails_ms"] = allThumbnails;
    state.counters["longest_stall_ms"] = turns.longestWall;
    state.counters["longest_stall_cpu_ms"] = turns.longestCPU;
}
BENCHMARK(BM_LoadA1080pCaptureToReady)->Arg(20)->Arg(600)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

ScreenRecordingReviewEditorHost::Review reviewOf(const QString& path)
{
    ScreenRecordingReviewEditorHost::Review request;
    request.url = QUrl::fromLocalFile(path);
    request.framesPerSecond = 30;
    request.onFormatChange = [](ScreenRecordingFormat) {};
    return request;
}

void BM_WindowOpenedToFirstVideoFrame(benchmark::State& state)
{
    bench::offscreenApp();
    const QString path = fixture1080p(int(state.range(0)));
    TurnClock turns;
    double longestOpen = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        ScreenRecordingGIFEditorPanel panel(reviewOf(path));
        panel.present();
        // Building and showing the window is one call; what follows are the
        // main loop's turns while the recording loads into it.
        longestOpen = std::max(longestOpen, double(clock.nsecsElapsed()) / 1e6);
        turns.restart();
        while (panel.view()->videoView()->currentImage().isNull() && clock.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            turns.lap();
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        if (panel.view()->videoView()->currentImage().isNull())
            state.SkipWithError("no video frame within 10 s");
        panel.dismiss();
    }
    state.counters["open_ms"] = longestOpen;
    state.counters["longest_stall_ms"] = turns.longestWall;
    state.counters["longest_stall_cpu_ms"] = turns.longestCPU;
}
BENCHMARK(BM_WindowOpenedToFirstVideoFrame)->Arg(10)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The window playing a 1080p capture for two seconds, thumbnails still
// coming: the main loop's longest turn while pictures arrive and are painted.
void BM_WindowPlaysA1080pCapture(benchmark::State& state)
{
    bench::offscreenApp();
    const QString path = fixture1080p(20);
    TurnClock turns;
    int shown = 0;
    for (auto _ : state) {
        ScreenRecordingGIFEditorPanel panel(reviewOf(path));
        panel.present();
        ScreenRecordingGIFEditorPlayer& editor = panel.view()->model().editor();
        ScreenRecordingGIFEditorVideoView* video = panel.view()->videoView();
        QElapsedTimer wait;
        wait.start();
        while ((editor.isLoading() || editor.isSeeking() || video->currentImage().isNull()) && wait.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        int frames = 0;
        const auto counting = QObject::connect(video, &ScreenRecordingGIFEditorVideoView::frameShown, [&] { ++frames; });
        QElapsedTimer clock;
        clock.start();
        turns.restart();
        editor.togglePlayback();
        while (clock.elapsed() < 2000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            turns.lap();
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        QObject::disconnect(counting);
        shown = frames;
        if (frames == 0)
            state.SkipWithError("no frame shown while playing");
        panel.dismiss();
    }
    state.counters["longest_stall_ms"] = turns.longestWall;
    state.counters["longest_stall_cpu_ms"] = turns.longestCPU;
    state.counters["frames_shown"] = shown;
}
BENCHMARK(BM_WindowPlaysA1080pCapture)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_TrimDragMoveThroughTheWindow(benchmark::State& state)
{
    bench::offscreenApp();
    ScreenRecordingGIFEditorPanel panel(reviewOf(fixture1080p(10)));
    panel.present();
    ScreenRecordingGIFEditorPlayer& editor = panel.view()->model().editor();
    QElapsedTimer wait;
    wait.start();
    while ((editor.isLoading() || editor.isSeeking()) && wait.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    // Settle the thumbnails and the first frame, so only the drag is timed.
    while (wait.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ScreenRecordingTimelineLogic& logic = panel.view()->timeline()->logic();
    logic.handleDragChanged(ScreenRecordingTimelineLogic::Control::end, 0);
    QCoreApplication::processEvents();
    double travel = 0;
    for (auto _ : state) {
        travel = travel > -300 ? travel - 3 : 0;
        logic.handleDragChanged(ScreenRecordingTimelineLogic::Control::end, travel);
        // The window's pending repaints: header, fields and timeline.
        QCoreApplication::processEvents();
    }
    logic.handleDragEnded(ScreenRecordingTimelineLogic::Control::end);
    benchmark::DoNotOptimize(editor.plan());
    panel.dismiss();
}
BENCHMARK(BM_TrimDragMoveThroughTheWindow)->Unit(benchmark::kMillisecond);

} // namespace

// The application ends before the process's other statics: ended by exit
// handlers, its clean-up reached thread storage that was already gone.
int main(int argc, char** argv) { return bench::runBenchmarks(argc, argv); }
