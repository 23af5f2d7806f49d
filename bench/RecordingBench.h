#pragma once

// What the recording benchmarks share: waiting on the manager's tasks,
// keeping its writers' encoders within reach of the audio fed to them, and a
// meeting recorded faster than real time.

#include "app/recording/AudioSegmentWriter.h"
#include "app/recording/ParallelRecordingManager.h"
#include "core/async/Clock.h"

#include <QDateTime>
#include <QEventLoop>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <numbers>
#include <optional>
#include <thread>
#include <type_traits>

namespace corvane::bench {

// Runs the event loop until `task` is done.
template <typename T> T wait(QCoro::Task<T> task)
{
    QEventLoop loop;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> out;
    auto body = [&]() -> QCoro::Task<> {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            out = true;
        } else {
            out = co_await std::move(task);
        }
        loop.quit();
    };
    auto running = body();
    if (!out)
        loop.exec();
    if constexpr (!std::is_void_v<T>)
        return std::move(*out);
}

// Keeps a writer within a second of what it was handed when feeding faster
// than real time, so neither its ring overflows nor the stall check fires.
inline void waitForEncoder(AudioSegmentWriter* writer)
{
    for (;;) {
        const auto a = writer ? writer->writeAccounting() : std::nullopt;
        if (!a || a->handedSeconds - a->storedSeconds < 1.0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Time moves only as the audio is fed, so the segments' times are the
// audio's own; nothing scheduled ever fires (rotations are run by hand).
class AudioTimeClock final : public Clock {
public:
    explicit AudioTimeClock(QDateTime start)
        : m_start(std::move(start))
    {
    }
    QDateTime now() const override { return m_start.addMSecs(m_ms.load()); }
    qint64 monotonicMs() const override { return m_ms.load(); }
    TimerId schedule(qint64, QObject*, std::function<void()>) override { return ++m_next; }
    void cancel(TimerId) override { }
    void advance(qint64 ms) { m_ms += ms; }

private:
    QDateTime m_start;
    std::atomic<qint64> m_ms { 0 };
    TimerId m_next = 0;
};

inline void fillTone(AudioPCMBuffer& buffer, double hz)
{
    for (int c = 0; c < buffer.channelCount(); ++c) {
        float* out = buffer.channel(c);
        for (int i = 0; i < buffer.frameCapacity(); ++i) {
            const double t = double(i) / buffer.format().sampleRate;
            out[i] = float(
                0.3 * std::sin(2 * std::numbers::pi * hz * t) + 0.02 * std::sin(2 * std::numbers::pi * 3100 * t));
        }
    }
    buffer.setFrameLength(buffer.frameCapacity());
}

// `seconds` of a meeting through the capture writer (stereo system audio and
// a mono microphone at 48 kHz, rotated every 20 minutes), then stopped.
inline ParallelRecordingManager::RecordingResult recordMeeting(
    ParallelRecordingManager& manager, AudioTimeClock& clock, qint64 seconds)
{
    constexpr AudioStreamFormat kSystem { 48000, 2 };
    constexpr AudioStreamFormat kMic { 48000, 1 };
    manager.start(kSystem, kMic);
    AudioPCMBuffer system(kSystem, 480);
    AudioPCMBuffer mic(kMic, 480);
    fillTone(system, 220);
    fillTone(mic, 700);
    const qint64 buffers = seconds * 100;
    for (qint64 i = 1; i <= buffers; ++i) {
        manager.writeSystemBuffer(system, NAN, NAN);
        manager.writeMicBuffer(mic, NAN, NAN);
        clock.advance(10);
        if (i % 100 == 0) {
            waitForEncoder(manager.systemWriter());
            waitForEncoder(manager.micWriter());
        }
        if (i % (ParallelRecordingManager::rotationPeriodMs / 10) == 0 && i < buffers)
            wait(manager.performCPUResetRotation());
    }
    return wait(manager.finishQuick());
}

} // namespace corvane::bench
