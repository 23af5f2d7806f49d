// Audio threads write into both tracks while the main thread replaces their
// writers. Meant to run under the sanitizers too (scripts/test.sh --tsan or
// --asan): every frame handed to the manager must end up in a file or in a
// writer's loss count.
#include "app/recording/CompressedAudioWriter.h"
#include "app/recording/ParallelRecordingManager.h"
#include "core/async/Clock.h"
#include "core/media/AudioFileDuration.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestHome.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace corvane;
using namespace corvane::test;
using Manager = ParallelRecordingManager;

namespace {

constexpr AudioStreamFormat kSystem { 48000, 2 };
constexpr AudioStreamFormat kMic { 48000, 1 };
constexpr int kFrames = 480;

// A real segment writer that also counts what the manager hands it.
class CountingWriter final : public AudioSegmentWriter {
public:
    CountingWriter(const QString& path, const AudioStreamFormat& format)
        : m_writer(path, format, Manager::writerBitRate, Manager::writerSampleRate)
        , format(format)
    {
    }
    QString outputPath() const override { return m_writer.outputPath(); }
    void write(const AudioPCMBuffer& buffer) override
    {
        handed.fetch_add(buffer.frameLength());
        m_writer.write(buffer);
    }
    std::optional<WriteAccounting> writeAccounting() override { return m_writer.writeAccounting(); }
    QCoro::Task<std::optional<QString>> finish() override
    {
        auto finishing = m_writer.finish();
        co_return co_await std::move(finishing);
    }

    CompressedAudioWriter m_writer;
    AudioStreamFormat format;
    std::atomic<qint64> handed { 0 };
};

// Real time, but nothing scheduled ever fires: at 50 times real time a
// loaded machine can leave an encoder two seconds of audio behind, and the
// stall recovery's backlog then overflows; that path has tests of its own.
class NoTimerClock final : public Clock {
public:
    QDateTime now() const override { return Clock::system().now(); }
    qint64 monotonicMs() const override { return Clock::system().monotonicMs(); }
    TimerId schedule(qint64, QObject*, std::function<void()>) override { return ++m_next; }
    void cancel(TimerId) override { }

private:
    std::atomic<TimerId> m_next { 0 };
};

// Feeds one track from its own thread until told to stop.
class AudioThread {
public:
    AudioThread(Manager& manager, AudioStreamFormat format, bool mic)
        : m_thread([this, &manager, format, mic] {
            AudioPCMBuffer buffer(format, kFrames);
            for (int c = 0; c < format.channelCount; ++c)
                std::fill_n(buffer.channel(c), kFrames, 0.1f);
            buffer.setFrameLength(kFrames);
            while (!stop.load()) {
                if (mic)
                    manager.writeMicBuffer(buffer, NAN, NAN);
                else
                    manager.writeSystemBuffer(buffer, NAN, NAN);
                frames.fetch_add(kFrames);
                // About 50 times real time: the encoders mostly keep up, and
                // what they do not take is counted as lost.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        })
    {
    }
    ~AudioThread() { join(); }
    void join()
    {
        stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
    }

    std::atomic<bool> stop { false };
    std::atomic<qint64> frames { 0 };

private:
    std::thread m_thread;
};

} // namespace

TEST(RecordingStress, EveryFrameIsStoredOrCountedLostWhileWritersAreReplaced)
{
    TestHome home;
    QTemporaryDir dir;
    std::mutex mutex;
    std::vector<std::shared_ptr<CountingWriter>> writers;
    NoTimerClock clock;
    Manager manager(
        clock,
        [&](const QString& path, const AudioStreamFormat& format) -> std::shared_ptr<AudioSegmentWriter> {
            auto writer = std::make_shared<CountingWriter>(path, format);
            std::lock_guard lock(mutex);
            writers.push_back(writer);
            return writer;
        },
        dir.path());
    manager.start(kSystem, kMic);

    AudioThread system(manager, kSystem, false);
    AudioThread mic(manager, kMic, true);
    for (int i = 0; i < 8; ++i) {
        // Periodic rotations, and a tap recreation and a microphone format
        // change now and then.
        if (i % 3 == 2) {
            runTask(manager.rotateSystemWriterForTapRecreation(kSystem), 20000);
            runTask(manager.rotateMicWriterForFormatChange(kMic), 20000);
        } else {
            runTask(manager.performCPUResetRotation(), 20000);
        }
        QCoreApplication::processEvents();
        QThread::msleep(30);
    }
    system.join();
    mic.join();
    const Manager::RecordingResult result = runTask(manager.finishQuick(), 20000);
    EXPECT_GE(result.systemSegments.size(), 8);
    EXPECT_GE(result.micSegments.size(), 8);

    qint64 handed[2] = { 0, 0 };
    for (const auto& writer : writers) {
        const bool isMic = writer->format.channelCount == 1;
        const qint64 given = writer->handed.load();
        handed[isMic] += given;
        const auto accounting = writer->writeAccounting();
        ASSERT_TRUE(accounting);
        // The file holds the rest, at a third of the input rate, to within
        // the encoder's framing and delay.
        const auto stored = AudioFileDuration::of(writer->outputPath());
        const qint64 storedInput = stored ? stored->frames * 3 : 0;
        EXPECT_NEAR(double(storedInput + accounting->lostFrames), double(given), 3 * 3 * 1024)
            << writer->outputPath().toStdString() << " lost " << accounting->lostFrames;
    }
    // Nothing slips between two writers.
    EXPECT_EQ(handed[0], system.frames.load());
    EXPECT_EQ(handed[1], mic.frames.load());
}
