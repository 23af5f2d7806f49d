// A recording process to kill: writes a 440 Hz tone through the segment
// writer (or, with a third argument "dictation", the dictation recorder's
// file; with "microphone", a 16 kHz track at its real pace), says how much
// the file holds or was handed, then waits to be killed.
#include "app/audio/MicrophoneAudioFile.h"
#include "app/recording/CompressedAudioWriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cmath>
#include <cstdio>
#include <numbers>

using namespace corvane;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    const double seconds = std::atof(argv[2]);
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
