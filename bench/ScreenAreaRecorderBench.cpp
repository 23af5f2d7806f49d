// Screen-area recording under Xvfb with a moving pattern: the share of
// requested frames that reach the file at 1920 × 1080 @ 60 and
// 3840 × 2160 @ 30, the process's CPU while recording 1080p30, the time from
// stop to a finished file after 60 s of 1080p30, memory growth, and the
// time one 1080p frame takes to capture and convert to YUV 4:2:0 (p95) with
// each conversion kernel. Where frames are lost shows in the share the
// capture hands on and in how long each waits in and for the writer.
#include "app/screen-recording/ScreenAreaRecorder.h"
#include "app/screen-recording/ScreenRecordingFrameConverter.h"
#include "platform/x11/X11ScreenCapture.h"

#include "EventLoop.h"
#include "ResidentMemory.h"
#include "tests/support/ProcessCpuTime.h"
#include "tests/support/RecordingProbe.h"
#include "tests/support/XvfbDisplay.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <X11/Xlib.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace corvane;

namespace {

// A square that crosses the screen, by default at 120 steps a second, so
// every frame differs.
class MovingPattern {
public:
    MovingPattern(const QByteArray& display, int width, int height,
        std::chrono::microseconds pace = std::chrono::microseconds(8333))
    {
        m_thread = std::thread([this, display, width, height, pace] {
            Display* d = XOpenDisplay(display.constData());
            if (!d)
                return;
            XSetWindowAttributes attributes {};
            attributes.override_redirect = True;
            attributes.background_pixel = 0x204060;
            const Window w = XCreateWindow(d, DefaultRootWindow(d), 0, 0, unsigned(width), unsigned(height), 0,
                CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
            XMapRaised(d, w);
            GC gc = XCreateGC(d, w, 0, nullptr);
            int x = 0, step = 0;
            while (!m_stop) {
                XSetForeground(d, gc, 0x204060);
                XFillRectangle(d, w, gc, x, height / 3, 240, 240);
                x = (x + 16) % std::max(1, width - 240);
                XSetForeground(d, gc, (step++ * 0x010305) & 0xffffff);
                XFillRectangle(d, w, gc, x, height / 3, 240, 240);
                XSync(d, False);
                std::this_thread::sleep_for(pace);
            }
            XFreeGC(d, gc);
            XCloseDisplay(d);
        });
    }
    ~MovingPattern()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

class BenchNoMicrophones final : public CaptureDeviceSource {
public:
    QList<CaptureDevice> discovered(CaptureDeviceKind) const override { return {}; }
    std::optional<CaptureDevice> defaultDevice(CaptureDeviceKind) const override { return std::nullopt; }
    bool isAuthorized(CaptureDeviceKind) const override { return true; }
};

// Where a recording's frames go: how many the capture hands on, and how
// long each waits in and for the writer before the capture may reuse its
// place (three such places: a frame is dropped while all three are taken).
struct DeliveryCounts {
    std::mutex mutex;
    std::int64_t delivered = 0;
    std::vector<double> heldMs;
};

class CountingCapture final : public ScreenCaptureSource {
public:
    CountingCapture(const QByteArray& display, std::shared_ptr<DeliveryCounts> counts)
        : m_inner(display)
        , m_counts(std::move(counts))
    {
    }
    void open() override { m_inner.open(); }
    void start(const ScreenCaptureConfiguration& configuration, FrameHandler onFrame, StopHandler onStop) override
    {
        m_inner.start(
            configuration,
            [counts = m_counts, onFrame = std::move(onFrame)](ScreenCaptureFrame frame) {
                {
                    const std::lock_guard lock(counts->mutex);
                    ++counts->delivered;
                }
                const std::int64_t handedOn = ScreenAreaRecorder::steadyNowNs();
                frame.queueSlot
                    = std::shared_ptr<void>(nullptr, [counts, handedOn, slot = frame.queueSlot](void*) mutable {
                          slot.reset();
                          const std::lock_guard lock(counts->mutex);
                          counts->heldMs.push_back(double(ScreenAreaRecorder::steadyNowNs() - handedOn) / 1e6);
                      });
                onFrame(std::move(frame));
            },
            std::move(onStop));
    }
    void stop() override { m_inner.stop(); }

private:
    X11ScreenCapture m_inner;
    std::shared_ptr<DeliveryCounts> m_counts;
};

template <typename T> T runToEnd(QCoro::Task<T> task)
{
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    auto wrapper = [&]() -> QCoro::Task<> {
        try {
            result = co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    };
    auto running = wrapper();
    bench::spinUntil([&] { return done; }, 120000);
    if (error)
        std::rethrow_exception(error);
    return *result;
}

void runRecording(benchmark::State& state, int width, int height, int fps, int seconds)
{
    test::XvfbDisplay x(QByteArray::number(width) + 'x' + QByteArray::number(height) + "x24");
    if (!x.skipReason().isEmpty()) {
        state.SkipWithError(x.skipReason().toUtf8().constData());
        return;
    }
    MovingPattern pattern(x.name(), width, height);
    QTemporaryDir dir;
    ScreenAreaRecorder::Dependencies dependencies;
    const QByteArray name = x.name();
    auto counts = std::make_shared<DeliveryCounts>();
    dependencies.capture = [name, counts] { return std::make_unique<CountingCapture>(name, counts); };
    dependencies.displays = [width, height] {
        return QList<ScreenRecordingDisplayConfiguration> { { 1, QRectF(0, 0, width, height), 1.0 } };
    };
    dependencies.devices = std::make_shared<BenchNoMicrophones>();
    int run = 0;
    for (auto _ : state) {
        bench::ResidentGrowth growth;
        ScreenAreaRecorder recorder(dependencies);
        const QString path = dir.filePath(QStringLiteral("bench-%1.mp4").arg(run++));
        const auto starting = [&]() -> QCoro::Task<bool> {
            co_await recorder.start(
                { 1, QRectF(0, 0, width, height), width, height }, QUrl::fromLocalFile(path), false, fps, {});
            co_return true;
        };
        runToEnd(starting());
        const double cpuBefore = test::processCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        {
            // Waits for events rather than polling for them, so the process's
            // CPU is the recording's. A coarse timer may end 5 % early, which
            // the share of frames written would count as frames lost.
            QEventLoop idle;
            QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, &idle, &QEventLoop::quit);
            idle.exec();
        }
        const double cores = (test::processCpuSeconds() - cpuBefore) / (double(wall.elapsed()) / 1000.0);
        QElapsedTimer finishing;
        finishing.start();
        runToEnd(recorder.stop());
        state.counters["stop_to_file_s"] = double(finishing.elapsed()) / 1000.0;
        state.counters["cpu_cores"] = cores;
        growth.report(state);
        const test::RecordingProbe probe = test::probeRecording(path);
        // The last packet is the stretch to the stop, not a captured frame.
        state.counters["frames_written_pct"] = 100.0 * double(probe.videoPackets - 1) / double(seconds * fps);
        {
            const std::lock_guard lock(counts->mutex);
            state.counters["frames_captured_pct"] = 100.0 * double(counts->delivered) / double(seconds * fps);
            std::sort(counts->heldMs.begin(), counts->heldMs.end());
            if (!counts->heldMs.empty()) {
                state.counters["writer_held_p50_ms"] = counts->heldMs[counts->heldMs.size() / 2];
                state.counters["writer_held_p95_ms"] = counts->heldMs[counts->heldMs.size() * 95 / 100];
            }
            counts->delivered = 0;
            counts->heldMs.clear();
        }
        QFile::remove(path);
    }
}

void BM_Record1080p60(benchmark::State& state) { runRecording(state, 1920, 1080, 60, 5); }
void BM_Record2160p30(benchmark::State& state) { runRecording(state, 3840, 2160, 30, 5); }
void BM_Record1080p30(benchmark::State& state) { runRecording(state, 1920, 1080, 30, 5); }
void BM_Record1080p30For60s(benchmark::State& state) { runRecording(state, 1920, 1080, 30, 60); }

// Paints a square a step further across the screen on each call and returns
// once the server has drawn it.
class SteppingPattern {
public:
    SteppingPattern(const QByteArray& display, int width, int height)
        : m_width(width)
        , m_height(height)
    {
        m_display = XOpenDisplay(display.constData());
        if (!m_display)
            return;
        XSetWindowAttributes attributes {};
        attributes.override_redirect = True;
        attributes.background_pixel = 0x204060;
        m_window = XCreateWindow(m_display, DefaultRootWindow(m_display), 0, 0, unsigned(width), unsigned(height), 0,
            CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised(m_display, m_window);
        m_gc = XCreateGC(m_display, m_window, 0, nullptr);
        XSync(m_display, False);
    }
    ~SteppingPattern()
    {
        if (!m_display)
            return;
        XFreeGC(m_display, m_gc);
        XCloseDisplay(m_display);
    }
    void step()
    {
        XSetForeground(m_display, m_gc, 0x204060);
        XFillRectangle(m_display, m_window, m_gc, m_x, m_height / 3, 240, 240);
        m_x = (m_x + 16) % std::max(1, m_width - 240);
        XSetForeground(m_display, m_gc, (m_step++ * 0x010305) & 0xffffff);
        XFillRectangle(m_display, m_window, m_gc, m_x, m_height / 3, 240, 240);
        XSync(m_display, False);
    }

private:
    Display* m_display = nullptr;
    Window m_window = 0;
    GC m_gc = nullptr;
    int m_width, m_height, m_x = 0, m_step = 1;
};

// One frame's capture (shared-memory read, pointer, comparison) and its
// conversion to YUV 4:2:0 by the writer's converter with the given kernel,
// back to back as fast as they go. Each frame's handler steps the pattern
// once it has converted, so the next read always finds a change; a frame's
// time runs from the change on screen to the end of its conversion, which
// leaves the painting out and counts no read of an unchanged screen,
// however late a loaded machine runs the painter.
void BM_CaptureAndConvert1080p(benchmark::State& state)
{
    test::XvfbDisplay x("1920x1080x24");
    if (!x.skipReason().isEmpty()) {
        state.SkipWithError(x.skipReason().toUtf8().constData());
        return;
    }
    const auto kernel = ScreenRecordingFrameConverter::Kernel(state.range(0));
    if (!ScreenRecordingFrameConverter::runs(kernel)) {
        state.SkipWithError("this processor cannot run the kernel");
        return;
    }
    SteppingPattern pattern(x.name(), 1920, 1080);
    for (auto _ : state) {
        X11ScreenCapture capture(x.name());
        std::vector<double> times;
        std::int64_t changed = 0;
        ScreenRecordingFrameConverter converter(1920, 1080, 0, kernel);
        AVFrame* yuv = av_frame_alloc();
        yuv->format = AV_PIX_FMT_YUV420P;
        yuv->width = 1920;
        yuv->height = 1080;
        av_frame_get_buffer(yuv, 0);
        ScreenRecordingFrameConverter::Planes planes;
        for (int plane = 0; plane < 3; ++plane) {
            planes.data[plane] = yuv->data[plane];
            planes.strides[plane] = yuv->linesize[plane];
        }
        ScreenCaptureConfiguration configuration;
        configuration.sourceRect = QRect(0, 0, 1920, 1080);
        configuration.width = 1920;
        configuration.height = 1080;
        configuration.framesPerSecond = 1000; // no waiting between frames
        std::atomic<int> frames { 0 };
        capture.start(
            configuration,
            [&](ScreenCaptureFrame frame) {
                // Only this thread touches `times` and `changed` until stop.
                converter.convert(frame.image.constBits(), int(frame.image.bytesPerLine()), planes);
                const std::int64_t converted = ScreenAreaRecorder::steadyNowNs();
                if (changed)
                    times.push_back(double(converted - changed) / 1e6);
                frames.fetch_add(1);
                pattern.step();
                changed = ScreenAreaRecorder::steadyNowNs();
            },
            [](std::exception_ptr) {});
        const double cpuBefore = test::processCpuSeconds();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        capture.stop();
        const double cpuSeconds = test::processCpuSeconds() - cpuBefore;
        av_frame_free(&yuv);
        std::sort(times.begin(), times.end());
        if (!times.empty()) {
            state.counters["frames"] = double(times.size());
            state.counters["p50_ms"] = times[times.size() / 2];
            state.counters["p95_ms"] = times[times.size() * 95 / 100];
            // The whole process: capture, conversion and the painter's requests.
            state.counters["cpu_ms_per_frame"] = cpuSeconds * 1000.0 / double(std::max(1, frames.load()));
        }
    }
}

} // namespace

BENCHMARK(BM_CaptureAndConvert1080p)
    ->ArgName("kernel")
    ->Arg(int(ScreenRecordingFrameConverter::Kernel::portable))
    ->Arg(int(ScreenRecordingFrameConverter::Kernel::sse2))
    ->Arg(int(ScreenRecordingFrameConverter::Kernel::avx2))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Record1080p60)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Record2160p30)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Record1080p30)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Record1080p30For60s)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
