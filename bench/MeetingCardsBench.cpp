// The meeting cards in the real overlay window: a combined reminder card of
// ten meetings rebuilt and resized as the tenth arrives, and one card
// swapped for another, each until the new card has painted.
#include "app/overlay/MeetingDetectionOverlayController.h"
#include "app/overlay/OverlayCard.h"
#include "app/overlay/OverlayPanel.h"
#include "platform/desktop/DesktopAnimations.h"

#include "bench/OffscreenApp.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QUuid>

#include <benchmark/benchmark.h>

using namespace corvane;

namespace {

class CardsBenchDesktop final : public DesktopAnimations {
public:
    bool reduceMotion() override { return false; }
};

// Notes when the card in the window paints.
class CardPaintWatcher final : public QObject {
public:
    QObject* target = nullptr;
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched == target)
            painted = true;
        return false;
    }
};

MeetingDetectionOverlayController::Dependencies quietCards(DesktopAnimations& desktop)
{
    MeetingDetectionOverlayController::Dependencies d;
    d.remoteLog.log = [](const QString&, RemoteLogger::Level, RemoteLogger::Category, const RemoteLogger::Metadata&) {};
    d.animations = &desktop;
    d.autoStopTimeout = [] { return qint64(-1); };
    return d;
}

// Runs `show`, then the event loop until the card it put up has painted.
bool showAndWaitForPaint(MeetingDetectionOverlayController& controller, CardPaintWatcher& watcher,
    const std::function<void()>& show)
{
    show();
    watcher.painted = false;
    watcher.target = controller.overlayWindow() ? controller.overlayWindow()->content() : nullptr;
    QElapsedTimer limit;
    limit.start();
    while (!watcher.painted && limit.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return watcher.painted;
}

void quietApp()
{
    bench::offscreenApp();
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));
}

} // namespace

// Nine reminders are up; the tenth rebuilds the combined card with every
// row and resizes the window for it.
static void BM_CombinedReminderOfTenRebuilt(benchmark::State& state)
{
    quietApp();
    CardsBenchDesktop desktop;
    CardPaintWatcher watcher;
    qApp->installEventFilter(&watcher);
    MeetingDetectionOverlayController controller(quietCards(desktop));
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        // Another card empties the reminders; the next one starts afresh.
        showAndWaitForPaint(controller, watcher, [&] {
            controller.showTranscriptionReady(QUuid::createUuid(), QStringLiteral("Notes"), QString());
        });
        for (int i = 0; i < 9; ++i)
            controller.showMeetingReminder(QStringLiteral("Planning session %1-%2").arg(round).arg(i), 10 + i % 3,
                i % 2 ? std::optional<QString>(QStringLiteral("https://meet.example/%1").arg(i)) : std::nullopt);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        if (!showAndWaitForPaint(controller, watcher, [&] {
                controller.showMeetingReminder(QStringLiteral("Quarterly review %1").arg(round), 10,
                    QStringLiteral("https://meet.example/q"));
            }))
            state.SkipWithError("the combined card never painted");
    }
    qApp->removeEventFilter(&watcher);
}
BENCHMARK(BM_CombinedReminderOfTenRebuilt)->Unit(benchmark::kMillisecond)->Iterations(40);

// One card replaced by another of a different kind in the same window.
static void BM_CardSwapped(benchmark::State& state)
{
    quietApp();
    CardsBenchDesktop desktop;
    CardPaintWatcher watcher;
    qApp->installEventFilter(&watcher);
    MeetingDetectionOverlayController controller(quietCards(desktop));
    const std::function<void()> shows[] = {
        [&] { controller.showSilenceConfirmation(QStringLiteral("Zoom")); },
        [&] {
            controller.showMeetingEnded(QStringLiteral("Zoom"), QIcon(), QStringLiteral("Weekly sync"), true, 3725.9);
        },
        [&] {
            controller.showAutoRecordingStarted(
                QStringLiteral("Zoom"), QIcon(), QStringLiteral("Weekly sync"), QStringLiteral("bench"));
        },
        [&] {
            controller.showTranscriptionReady(
                QUuid::createUuid(), QStringLiteral("Weekly sync"), QStringLiteral("We agreed to ship"));
        },
    };
    showAndWaitForPaint(controller, watcher, shows[0]);
    size_t n = 0;
    for (auto _ : state) {
        if (!showAndWaitForPaint(controller, watcher, shows[++n % std::size(shows)]))
            state.SkipWithError("the card never painted");
    }
    qApp->removeEventFilter(&watcher);
}
BENCHMARK(BM_CardSwapped)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return bench::runBenchmarks(argc, argv); }
