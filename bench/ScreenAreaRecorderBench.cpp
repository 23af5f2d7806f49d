// Screen-area recording under Xvfb with a moving pattern: the share of
// requested frames that reach the file at 1920 × 1080 @ 60 and
// 3840 × 2160 @ 30, the process's CPU while recording 1080p30, the time from
// stop to a finished file after 60 s of 1080p30, memory growth, and the
// time one 1080p frame takes to capture and convert to YUV 4:2:0 (p95).
#include "app/screen-recording/ScreenAreaRecorder.h"
#include "app/screen-recording/ScreenRecordingFrameConverter.h"
#include "platform/x11/X11ScreenCapture.h"

#include "EventLoop.h"
#include "ResidentMemory.h"
#include "tests/support/RecordingProbe.h"
#include "tests/support/XvfbDisplay.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <X11/Xlib.h>
#include <sys/resource.h>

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

double processCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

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
    dependencies.capture = [name] { return std::make_unique<X11ScreenCapture>(name); };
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
        const double cpuBefore = processCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        {
            // Waits for events rather than polling for them, so the process's
            // CPU is the recording's.
            QEventLoop idle;
            QTimer::singleShot(seconds * 1000, &idle, &QEventLoop::quit);
            idle.exec();
        }
        const double cores = (processCpuSeconds() - cpuBefore) / (double(wall.elapsed()) / 1000.0);
        QElapsedTimer finishing;
        finishing.start();
        runToEnd(recorder.stop());
        state.counters["stop_to_file_s"] = double(finishing.elapsed()) / 1000.0;
        state.counters["cpu_cores"] = cores;
        growth.report(state);
        const test::RecordingProbe probe = test::probeRecording(path);
        // The last packet is the stretch to the stop, not a captured frame.
        state.counters["frames_written_pct"] = 100.0 * double(probe.videoPackets - 1) / double(seconds * fps);
        QFile::remove(path);
    }
}

void BM_Record1080p60(benchmark::State& state) { runRecording(state, 1920, 1080, 60, 5); }
void BM_Record2160p30(benchmark::State& state) { runRecording(state, 3840, 2160, 30, 5); }
void BM_Record1080p30(benchmark::State& state) { runRecording(state, 1920, 1080, 30, 5); }
void BM_Record1080p30For60s(benchmark::State& state) { runRecording(state, 1920, 1080, 30, 60); }

// One frame's capture (shared-memory read, pointer, comparison) and its
// conversion to YUV 4:2:0, back to back as fast as they go. The pattern
// steps every millisecond, so the interval between two frames is their
// capture and conversion, not the pattern's pace.
void BM_CaptureAndConvert1080p(benchmark::State& state)
{
    test::XvfbDisplay x("1920x1080x24");
    if (!x.skipReason().isEmpty()) {
        state.SkipWithError(x.skipReason().toUtf8().constData());
        return;
    }
    MovingPattern pattern(x.name(), 1920, 1080, std::chrono::milliseconds(1));
    for (auto _ : state) {
        X11ScreenCapture capture(x.name());
        std::mutex mutex;
        std::vector<double> intervals;
        std::int64_t last = 0;
        // The writer's own converter.
        ScreenRecordingFrameConverter converter(1920, 1080);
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
        capture.start(
            configuration,
            [&](ScreenCaptureFrame frame) {
                converter.convert(frame.image.constBits(), int(frame.image.bytesPerLine()), planes);
                const std::int64_t now = ScreenAreaRecorder::steadyNowNs();
                const std::lock_guard lock(mutex);
                if (last)
                    intervals.push_back(double(now - last) / 1e6);
                last = now;
            },
            [](std::exception_ptr) {});
        const double cpuBefore = processCpuSeconds();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        capture.stop();
        const double cpuSeconds = processCpuSeconds() - cpuBefore;
        av_frame_free(&yuv);
        std::sort(intervals.begin(), intervals.end());
        if (!intervals.empty()) {
            state.counters["frames"] = double(intervals.size());
            state.counters["p50_ms"] = intervals[intervals.size() / 2];
            state.counters["p95_ms"] = intervals[intervals.size() * 95 / 100];
            // The whole process, the pattern's painter included: the figure a loaded machine leaves alone.
            state.counters["cpu_ms_per_frame"] = cpuSeconds * 1000.0 / double(intervals.size());
        }
    }
}

} // namespace

BENCHMARK(BM_CaptureAndConvert1080p)->Iterations(1)->Unit(benchmark::kMillisecond);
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
