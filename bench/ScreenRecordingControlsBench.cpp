// The controls island, on Qt's offscreen platform.
//
// controlsRefresh: a new island value applied to a shown island of the
// copied phase (the save state flips), with the window sized and placed and
// painted; fails when it makes a widget. controlsRefreshApplied: the same
// without the painting, which the window does on its next turn.
// timerTickRepaint: the recording capsule's second: the timer's text and
// one repaint of it.
// firstShow: the island made, given its first value, sized, placed beside
// the area and shown, until it has painted.
#include "app/ui/screen-recording/ScreenRecordingControlsPanel.h"
#include "app/ui/screen-recording/ScreenRecordingControlsWidget.h"

#include "OffscreenApp.h"

#include <QApplication>
#include <QImage>
#include <QLabel>

#include <benchmark/benchmark.h>

namespace {

using namespace corvane;
using BenchPhase = ScreenAreaRecordingCoordinator::Phase;

ScreenRecordingControlsView benchView(BenchPhase phase)
{
    ScreenRecordingControlsView view;
    ScreenRecordingControlsState& s = view.state;
    s.phase = phase;
    s.regionSize = QStringLiteral("1280 × 720");
    s.shortcut = QStringLiteral("⌃⇧R");
    s.hasLastRecording = true;
    s.lastRecordingFormat = ScreenRecordingFormat::gif;
    s.microphoneDeviceOptions = { { QStringLiteral("usb"), QStringLiteral("USB Microphone") },
        { QStringLiteral("builtin"), QStringLiteral("Built-in Audio") } };
    s.startedAt = QDateTime::currentDateTime();
    auto nothing = [] {};
    ScreenRecordingControlsActions& a = view.actions;
    for (std::function<void()>* action : { &a.record, &a.stop, &a.cancel, &a.selectAgain, &a.copyAgain, &a.preview,
             &a.showInFinder, &a.dismiss, &a.openScreenSettings, &a.openMicrophoneSettings,
             &a.checkPermissionAndContinue, &a.recordWithoutMicrophone, &a.editRecording, &a.save })
        *action = nothing;
    return view;
}

void paint(QWidget* window)
{
    QImage target(window->size(), QImage::Format_ARGB32_Premultiplied);
    window->render(&target);
}

void controlsRefresh(benchmark::State& state)
{
    ScreenRecordingControlsView view = benchView(BenchPhase::copied);
    ScreenRecordingControlsPanel panel(view);
    panel.update(view, QRectF(200, 150, 640, 360), std::nullopt);
    panel.show(false);
    QCoreApplication::processEvents();
    const qsizetype widgets = panel.window()->findChildren<QWidget*>().size();
    bool saved = false;
    for (auto _ : state) {
        saved = !saved;
        view.state.recordingSaved = saved;
        view.state.isSavingLastRecording = !saved;
        panel.update(view, std::nullopt, std::nullopt);
        paint(panel.window());
    }
    if (panel.window()->findChildren<QWidget*>().size() != widgets)
        state.SkipWithError("a refresh made widgets");
}
BENCHMARK(controlsRefresh)->Unit(benchmark::kMicrosecond);

void controlsRefreshApplied(benchmark::State& state)
{
    ScreenRecordingControlsView view = benchView(BenchPhase::copied);
    ScreenRecordingControlsPanel panel(view);
    panel.update(view, QRectF(200, 150, 640, 360), std::nullopt);
    panel.show(false);
    QCoreApplication::processEvents();
    bool saved = false;
    for (auto _ : state) {
        saved = !saved;
        view.state.recordingSaved = saved;
        view.state.isSavingLastRecording = !saved;
        panel.update(view, std::nullopt, std::nullopt);
    }
}
BENCHMARK(controlsRefreshApplied)->Unit(benchmark::kMicrosecond);

void timerTickRepaint(benchmark::State& state)
{
    ScreenRecordingControlsView view = benchView(BenchPhase::recording);
    const QDateTime start = QDateTime::currentDateTime();
    view.state.startedAt = start;
    ScreenRecordingControlsWidget island(view);
    QDateTime now = start;
    island.setNow([&] { return now; });
    island.resize(island.fittingSize());
    island.show();
    QCoreApplication::processEvents();
    QImage target(island.timerLabel()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        now = now.addSecs(1);
        island.tick();
        island.timerLabel()->render(&target);
    }
}
BENCHMARK(timerTickRepaint)->Unit(benchmark::kMicrosecond);

void firstShow(benchmark::State& state)
{
    const ScreenRecordingControlsView view = benchView(BenchPhase::selecting);
    for (auto _ : state) {
        auto panel = std::make_unique<ScreenRecordingControlsPanel>(view);
        panel->update(view, QRectF(200, 150, 640, 360), std::nullopt);
        panel->show(false);
        paint(panel->window());
        state.PauseTiming();
        panel.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(firstShow)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    corvane::bench::offscreenApp();
    return corvane::bench::runBenchmarks(argc, argv);
}
