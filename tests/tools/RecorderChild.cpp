// A recording process to kill: writes a 440 Hz tone through the segment
// writer (or, with a third argument "dictation", the dictation recorder's
// file; with "microphone", a 16 kHz track at its real pace; with "screen", a
// screen recording with its microphone at their real pace), says how much
// the file holds or was handed, then waits to be killed.
#include "app/audio/MicrophoneAudioFile.h"
#include "app/recording/CompressedAudioWriter.h"
#include "app/screen-recording/ScreenRecordingSampleWriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <QImage>
#include <QMetaObject>
#include <QUrl>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <numbers>

using namespace corvane;

namespace {

std::int64_t steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The screen recording's microphone: the main thread speaks into it, the
// writer's thread hears it.
struct ScreenMicrophone final : QObject, ScreenRecordingMicrophoneInput {
    static inline std::mutex mutex;
    static inline ScreenMicrophone* current = nullptr;
    BufferHandler onBuffer;

    ~ScreenMicrophone() override
    {
        const std::lock_guard lock(mutex);
        if (current == this)
            current = nullptr;
    }
    void start(BufferHandler handler, InterruptionHandler) override
    {
        onBuffer = std::move(handler);
        const std::lock_guard lock(mutex);
        current = this;
    }
    void stop() override { onBuffer = nullptr; }

    static void speak(ScreenRecordingMicrophoneBuffer buffer)
    {
        const std::lock_guard lock(mutex);
        if (current)
            QMetaObject::invokeMethod(current, [mic = current, buffer = std::move(buffer)]() mutable {
                if (mic->onBuffer)
                    mic->onBuffer(std::move(buffer));
            });
    }
};

// Changing frames for `seconds`, then a still screen while the microphone
// goes on; once it has gone on for 1.5 s it says when the last frame came
// and how much audio it handed over, and keeps talking until killed.
int recordScreen(const QString& path, double seconds)
{
    constexpr int fps = 30;
    constexpr int width = 320;
    constexpr int height = 240;
    ScreenRecordingSampleWriter::Dependencies dependencies;
    dependencies.microphoneLookup = [](const std::optional<QString>&) {
        return std::optional<CaptureDevice>(CaptureDevice {
            CaptureDeviceKind::microphone, QStringLiteral("mic"), QStringLiteral("Mic"), true, {}, {} });
    };
    dependencies.microphone = [](const CaptureDevice&) -> std::unique_ptr<ScreenRecordingMicrophoneInput> {
        return std::make_unique<ScreenMicrophone>();
    };
    ScreenRecordingSampleWriter writer(
        QUrl::fromLocalFile(path), { 1, QRectF(0, 0, width, height), width, height }, true, fps, std::nullopt,
        [](std::exception_ptr) {
            std::printf("failed\n");
            std::fflush(stdout);
        },
        [] {}, dependencies);
    QCoro::waitFor(writer.prepare());
    QCoro::waitFor(writer.startMicrophone());
    const std::int64_t start = steadyNs();
    constexpr std::int64_t step = 10'000'000; // 10 ms of audio at a time
    const std::int64_t frameNs = 1'000'000'000 / fps;
    std::int64_t nextFrame = 0;
    std::int64_t lastFrame = 0;
    bool said = false;
    for (std::int64_t at = 0;; at += step) {
        while (steadyNs() - start < at + step)
            QThread::usleep(500);
        for (; nextFrame <= at && double(nextFrame) < seconds * 1e9; nextFrame += frameNs) {
            QImage image(width, height, QImage::Format_RGB32);
            const int n = int(nextFrame / frameNs);
            image.fill(qRgb((n * 7) % 256, (n * 13) % 256, (n * 29) % 256));
            writer.streamDidOutputFrame({ image, start + nextFrame, nullptr, 0, std::nullopt });
            lastFrame = nextFrame;
        }
        ScreenRecordingMicrophoneBuffer buffer;
        buffer.samples.resize(480);
        for (int i = 0; i < 480; ++i)
            buffer.samples[size_t(i)]
                = float(0.5 * std::sin(2 * std::numbers::pi * 440.0 * double(at / 1000 * 48 / 1000 + i) / 48000));
        buffer.timeNs = start + at;
        ScreenMicrophone::speak(std::move(buffer));
        const double handed = double(at + step) / 1e9;
        if (!said && handed >= seconds + 1.5) {
            said = true;
            std::printf("written %.3f frames %.3f\n", handed, double(lastFrame + frameNs) / 1e9);
            std::fflush(stdout);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    const double seconds = std::atof(argv[2]);
    if (argc > 3 && QByteArray(argv[3]) == "screen")
        return recordScreen(path, seconds);
    if (argc > 3 && QByteArray(argv[3]) == "dictation") {
        // Paced like a microphone, so the file grows as it would.
        const AudioStreamFormat mono { 48000, 1 };
        MicrophoneAudioFile file(path, mono);
        AudioPCMBuffer buffer(mono, 4800);
        for (qint64 frame = 0; frame < qint64(seconds * mono.sampleRate); frame += 4800) {
            for (int i = 0; i < 4800; ++i)
                buffer.channel(0)[i]
                    = float(0.5 * std::sin(2 * std::numbers::pi * 440.0 * double(frame + i) / mono.sampleRate));
            buffer.setFrameLength(4800);
            file.write(buffer);
            QThread::msleep(20);
        }
        std::printf("written %.3f\n", seconds);
        std::fflush(stdout);
        for (;;)
            QThread::sleep(60);
    }
    if (argc > 3 && QByteArray(argv[3]) == "microphone") {
        // A 16 kHz microphone track at its real pace; it says how much it
        // was handed and goes on until killed.
        const AudioStreamFormat mono { 16000, 1 };
        CompressedAudioWriter writer(path, mono, 32000, 16000);
        AudioPCMBuffer buffer(mono, 320);
        QElapsedTimer clock;
        clock.start();
        for (qint64 frame = 0;; frame += 320) {
            if (frame == qint64(seconds * mono.sampleRate)) {
                std::printf("written %.3f\n", double(frame) / mono.sampleRate);
                std::fflush(stdout);
            }
            for (int i = 0; i < 320; ++i)
                buffer.channel(0)[i]
                    = float(0.5 * std::sin(2 * std::numbers::pi * 440.0 * double(frame + i) / mono.sampleRate));
            buffer.setFrameLength(320);
            writer.write(buffer);
            const qint64 due = (frame + 320) * 1000 / qint64(mono.sampleRate);
            if (due > clock.elapsed())
                QThread::msleep(unsigned(due - clock.elapsed()));
        }
    }
    const AudioStreamFormat format { 48000, 2 };
    CompressedAudioWriter writer(path, format, 32000, 16000);
    AudioPCMBuffer buffer(format, 480);
    qint64 frame = 0;
    const qint64 total = qint64(seconds * format.sampleRate);
    while (frame < total) {
        for (int i = 0; i < 480; ++i) {
            const float v = float(0.5 * std::sin(2 * std::numbers::pi * 440.0 * double(frame + i) / format.sampleRate));
            buffer.channel(0)[i] = v;
            buffer.channel(1)[i] = v;
        }
        buffer.setFrameLength(480);
        writer.write(buffer);
        frame += 480;
        if (frame % 48000 == 0)
            QThread::msleep(1);
    }
    // Everything but the accumulation tail reaches the file.
    const double wanted = seconds - 0.5;
    for (;;) {
        const auto accounting = writer.writeAccounting();
        if (accounting && accounting->storedSeconds >= wanted) {
            std::printf("stored %.3f\n", accounting->storedSeconds);
            std::fflush(stdout);
            break;
        }
        QThread::msleep(5);
    }
    for (;;)
        QThread::sleep(60);
}
