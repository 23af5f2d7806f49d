// The screen-recording windows, on Qt's offscreen platform.
//
// selectionOverlayShown: presenting the selection over two 2560 × 1440
// screens without a compositor (the screens' pictures included) until both
// windows have painted.
// selectionDragRepaint: one move of a drag over a 3840 × 2160 selection
// window and the window's repaint of what changed.
// cameraFramePainted: a 1280 × 720 camera frame mirrored, cropped and painted
// into a medium bubble.
#include "app/ui/screen-recording/ScreenAreaSelectionOverlay.h"
#include "app/ui/screen-recording/ScreenRecordingCameraOverlay.h"

#include <QApplication>
#include <QImage>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

using namespace corvane;

QPixmap screenPicture(const ScreenRecordingDisplayConfiguration& screen)
{
    // Stands in for the X server's copy of the screen.
    QImage image(screen.frame.size().toSize(), QImage::Format_RGB32);
    image.fill(QColor(60, 110, 170));
    return QPixmap::fromImage(std::move(image));
}

ScreenAreaSelectionOverlay::Dependencies overlayDependencies(QList<ScreenRecordingDisplayConfiguration> screens)
{
    ScreenAreaSelectionOverlay::Dependencies d;
    d.displays = [screens] { return screens; };
    d.pointer = [] { return QPoint(10, 10); };
    d.grab = &screenPicture;
    d.translucent = false;
    return d;
}

void selectionOverlayShown(benchmark::State& state)
{
    const QList<ScreenRecordingDisplayConfiguration> screens { { 1, QRectF(0, 0, 2560, 1440), 1 },
        { 2, QRectF(2560, 0, 2560, 1440), 1 } };
    for (auto _ : state) {
        ScreenAreaSelectionOverlay overlay({}, overlayDependencies(screens));
        overlay.present(QStringLiteral("Ctrl+Shift+R"));
        // Painted the way a window's backing store paints it.
        for (QWidget* panel : overlay.panels()) {
            QImage target(panel->size(), QImage::Format_RGB32);
            panel->render(&target);
        }
        state.PauseTiming();
        overlay.dismiss();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(selectionOverlayShown)->Unit(benchmark::kMillisecond);

class PaintCounter final : public QObject {
public:
    int count = 0;
    double pixels = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++count;
            for (const QRect& r : static_cast<QPaintEvent*>(event)->region())
                pixels += double(r.width()) * r.height();
        }
        return false;
    }
};

void selectionDragRepaint(benchmark::State& state)
{
    ScreenAreaSelectionOverlay overlay({}, overlayDependencies({ { 1, QRectF(0, 0, 3840, 2160), 1 } }));
    overlay.present(QStringLiteral("Ctrl+Shift+R"));
    QWidget* panel = overlay.panels().first();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(400, 300), QPointF(400, 300), Qt::LeftButton, Qt::LeftButton,
        Qt::NoModifier);
    QCoreApplication::sendEvent(panel, &press);
    // What the window repaints of itself after each move, through its
    // backing store, as on screen.
    PaintCounter paints;
    panel->installEventFilter(&paints);
    QCoreApplication::processEvents();
    int step = 0;
    for (auto _ : state) {
        const QPointF to(1200 + step % 400, 900 + step % 300);
        ++step;
        QMouseEvent move(QEvent::MouseMove, to, to, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(panel, &move);
        QCoreApplication::processEvents();
    }
    state.counters["paints_per_move"] = double(paints.count) / double(step);
    state.counters["painted_share"] = paints.pixels / (double(step) * panel->width() * panel->height());
}
BENCHMARK(selectionDragRepaint)->Unit(benchmark::kMillisecond);

void cameraFramePainted(benchmark::State& state)
{
    ScreenRecordingCameraOverlay bubble(nullptr, ScreenRecordingCameraSize::medium, QRectF(0, 0, 1280, 720));
    bubble.present();
    QImage frame(1280, 720, QImage::Format_RGB32);
    QPainter painter(&frame);
    painter.fillRect(frame.rect(), QColor(200, 150, 120));
    painter.fillRect(QRect(400, 100, 480, 520), QColor(70, 50, 40));
    painter.end();
    QImage target(bubble.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        bubble.showCameraPicture(frame);
        bubble.render(&target);
    }
}
BENCHMARK(cameraFramePainted)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("io.velbor.*=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
