/*
 * Drives the recording manager through start, rotation, stall recovery, replay and finish, and
 * checks the files, segments, counters and log records that result. Most tests inject a factory
 * that makes scripted in-memory writers and run on a fake clock, which moves when a test advances
 * it or while drive() waits for a task. Sample values that count upward expose loss, repeats and
 * reordering. Two tests use the real compressed writer, and one uses real time with two audio
 * threads. The remote log is shared between tests, so counts there are compared with an earlier
 * reading.
 */
#include "app/recording/ParallelRecordingManager.h"
#include "app/recording/CompressedAudioWriter.h"
#include "app/recording/RecordingSessionMarker.h"
#include "app/recording/TimelineAudioReader.h"
#include "core/telemetry/RemoteLogger.h"
#include "tests/support/FakeClock.h"
#include "tests/support/RunTask.h"
#include "tests/support/StandInStreamClient.h"
#include "tests/support/TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <numbers>
#include <thread>

using namespace corvane;
using namespace corvane::test;
using Manager = ParallelRecordingManager;

namespace {

constexpr AudioStreamFormat kSystem { 48000, 2 };
constexpr AudioStreamFormat kMic { 48000, 1 };

// A writer that keeps what it is given, answers scripted accounting and
// leaves a file behind as a real one would.
class FakeWriter final : public AudioSegmentWriter {
public:
    FakeWriter(QString path, AudioStreamFormat format)
        : m_path(std::move(path))
        , format(format)
    {
        // Creating the file at construction lets tests see it in the folder before audio arrives.
        QFile file(m_path);
        file.open(QIODevice::WriteOnly);
    }
    QString outputPath() const override { return m_path; }
    void write(const AudioPCMBuffer& buffer) override
    {
        // Audio threads call write() while another thread may ask for accounting or close the
        // writer, so the counters and samples share this lock.
        std::lock_guard lock(mutex);
        // Frames are counted before the closed check, so a buffer that arrives after closing
        // appears in both handed and lost. The threaded test relies on this to account for late
        // buffers.
        handed += buffer.frameLength();
        ++writeCalls;
        if (closed) {
            lost += buffer.frameLength();
            return;
        }
        // Channel 0 alone is kept, which makes samples.size() a frame count whatever the channel
        // count.
        if (keepSamples)
            samples.insert(samples.end(), buffer.channel(0), buffer.channel(0) + buffer.frameLength());
    }
    std::optional<WriteAccounting> writeAccounting() override
    {
        std::lock_guard lock(mutex);
        if (busy)
            return std::nullopt;
        // A scripted answer replaces the real figures, so a test can claim a stall without holding
        // back audio.
        if (scripted)
            return *scripted;
        // The first two values are seconds handed and seconds stored. One 480-frame buffer at 48
        // kHz adds 0.01 to each.
        return WriteAccounting { double(handed) / format.sampleRate, double(samples.size()) / format.sampleRate, lost,
            std::nullopt };
    }
    QCoro::Task<std::optional<QString>> finish() override
    {
        {
            // The flag is tested and set under the lock, so one call closes the writer and a later
            // one answers nullopt.
            std::lock_guard lock(mutex);
            if (closed)
                co_return std::nullopt;
            closed = true;
        }
        // A writer that kept no samples deletes its file and reports no path, which is how a track
        // that was never heard ends without a segment.
        if (samples.empty()) {
            QFile::remove(m_path);
            co_return std::nullopt;
        }
        co_return m_path;
    }

    QString m_path;
    AudioStreamFormat format;
    std::mutex mutex;
    std::vector<float> samples;
    qint64 handed = 0;
    qint64 lost = 0;
    int writeCalls = 0;
    bool closed = false;
    bool busy = false;
    bool keepSamples = true;
    std::optional<WriteAccounting> scripted;
};

RealtimeAudioSession::Runtime parallelRecordingLiveRuntime()
{
    RealtimeAudioSession::Runtime runtime;
    runtime.ownThread = false;
    return runtime;
}

// A live session that counts what the writers report to it.
class LiveSession final : public RealtimeAudioSession {
public:
    LiveSession()
        : RealtimeAudioSession(std::make_shared<test::StandInStreamClient>(), RealtimeAudioMode::mixed,
            std::numeric_limits<double>::quiet_NaN(), parallelRecordingLiveRuntime())
    {
    }
    void noteWriterLoss() override { ++writerLoss; }
    void markTimelineUnresolved() override { ++timelineUnresolved; }
    int writerLoss = 0;
    int timelineUnresolved = 0;
};

class RecordingManager : public ::testing::Test {
protected:
    RecordingManager() { folder = dir.path(); }

    std::unique_ptr<Manager> make()
    {
        // The factory captures the fixture, so a manager must not outlive it. Failed attempts
        // throw before push_back, so writers.size() counts successful creations.
        return std::make_unique<Manager>(
            clock,
            [this](const QString& path, const AudioStreamFormat& format) -> std::shared_ptr<AudioSegmentWriter> {
                // failNext is used up one per attempt, so setting it to 1 fails the next creation
                // and lets the one after succeed.
                if (failNext > 0) {
                    --failNext;
                    throw std::runtime_error("disk says no");
                }
                auto writer = std::make_shared<FakeWriter>(path, format);
                writers.push_back(writer);
                return writer;
            },
            folder);
    }
    // A buffer whose samples count on from `next` (so order and repeats show).
    AudioPCMBuffer buffer(const AudioStreamFormat& format, int frames)
    {
        // Channels carry the same ramp, and system and microphone buffers draw on one counter, so
        // a track is gapless only when a test feeds that track alone. A float holds whole numbers
        // exactly up to 16777216, which bounds how far the ramp can be compared sample by sample.
        AudioPCMBuffer b(format, frames);
        for (int c = 0; c < format.channelCount; ++c)
            for (int i = 0; i < frames; ++i)
                b.channel(c)[i] = float(next + i);
        next += frames;
        b.setFrameLength(frames);
        return b;
    }
    FakeWriter& writer(int i) { return *writers.at(size_t(i)); }
    QStringList files() const { return QDir(folder).entryList(QDir::Files, QDir::Name); }
    // Runs a task whose waits are on the fake clock.
    template <typename T> T drive(QCoro::Task<T> task)
    {
        // The task is awaited inside a local coroutine that raises this flag, and the loop below
        // runs until it is up.
        bool done = false;
        std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> out;
        // The closure outlives the coroutine that reads its captures.
        auto body = [&]() -> QCoro::Task<> {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                out = true;
            } else {
                out = co_await std::move(task);
            }
            done = true;
        };
        auto running = body();
        // Each pass handles pending events first and then moves the fake clock 10 ms, so timers
        // due in that step are seen on the next pass. The limit of 100000 passes, or 1000 seconds
        // of fake time, turns a task that hangs into a failed check.
        for (int i = 0; !done && i < 100000; ++i) {
            QCoreApplication::processEvents();
            if (!done)
                clock.advance(10);
        }
        EXPECT_TRUE(done);
        if constexpr (!std::is_void_v<T>)
            return *out;
    }
    // The log outlives a single manager, so callers that expect a number of new entries take a
    // count beforehand and compare the difference.
    static int remoteCount(const QString& message)
    {
        int n = 0;
        for (const auto& e : runTask(RemoteLogger::shared().recentEntries()))
            n += e.message == message;
        return n;
    }
    static std::optional<RemoteLogger::LogEntry> lastRemote(const QString& message)
    {
        // Later matches overwrite earlier ones, so the result is the last match in the order the
        // logger returns its entries.
        std::optional<RemoteLogger::LogEntry> found;
        for (const auto& e : runTask(RemoteLogger::shared().recentEntries()))
            if (e.message == message)
                found = e;
        return found;
    }

    TestHome home;
    QTemporaryDir dir;
    QString folder;
    FakeClock clock;
    std::vector<std::shared_ptr<FakeWriter>> writers;
    int failNext = 0;
    float next = 0;
};

} // namespace

TEST_F(RecordingManager, StartsBothTracksAndIgnoresASecondStart)
{
    auto m = make();
    m->start(kSystem, kMic);
    // The session id is the start time in whole epoch seconds and is part of each file name.
    const QString sid = QString::number(clock.now().toSecsSinceEpoch());
    EXPECT_EQ(m->sessionId(), sid);
    // The listing is sorted by name, so mic comes before sys. The mixed file is absent because at
    // this point it is just a target path.
    EXPECT_EQ(files(), (QStringList { "corvane_mic_" + sid + ".aac", "corvane_sys_" + sid + ".aac" }));
    EXPECT_EQ(m->mixedURL(), folder + "/corvane_mixed_" + sid + ".m4a");
    // Three seconds later a fresh session would get another id, so an unchanged id shows that the
    // second start did nothing.
    clock.advance(3000);
    m->start(kSystem, kMic);
    EXPECT_EQ(m->sessionId(), sid);
    EXPECT_EQ(writers.size(), 2u);
    drive(m->finishQuick());
}

TEST_F(RecordingManager, WithoutMicrophoneOnlyTheSystemTrackExists)
{
    auto m = make();
    m->start(kSystem, std::nullopt);
    EXPECT_FALSE(m->micWriter());
    EXPECT_FALSE(m->micBacklog());
    // Twelve drops exceed the ten that set off microphone recovery elsewhere, yet a session
    // started without a microphone must not gain a writer from them.
    for (int i = 0; i < 12; ++i)
        m->writeMicBuffer(buffer(kMic, 480), NAN, NAN);
    // Gives a recovery queued by the drops its chance to run before the writers are counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(m->micDroppedBufferCount(), 12);
    EXPECT_EQ(writers.size(), 1u);
    drive(m->finishQuick());
}

TEST_F(RecordingManager, RestartInTheSameSecondKeepsTheFirstSessionsFiles)
{
    auto first = make();
    first->start(kSystem, kMic);
    first->writeSystemBuffer(buffer(kSystem, 480), NAN, NAN);
    const auto result = drive(first->finishQuick());
    ASSERT_TRUE(result.systemURL);
    const QString firstSid = first->sessionId();

    auto second = make();
    second->start(kSystem, kMic);
    // The first session's file still occupies its id, so the second session takes the next number
    // instead of overwriting it.
    EXPECT_EQ(second->sessionId().toLongLong(), firstSid.toLongLong() + 1);
    EXPECT_TRUE(QFileInfo::exists(*result.systemURL));
    // A marker alone also holds its second.
    RecordingSessionMarker::save(
        { QString::number(firstSid.toLongLong() + 2), std::nullopt, clock.now(), "coreAudioTap" });
    auto third = make();
    // The second session holds the first id plus 1 and the marker holds plus 2, so the search ends
    // at plus 3.
    third->start(kSystem, std::nullopt);
    EXPECT_EQ(third->sessionId().toLongLong(), firstSid.toLongLong() + 3);
    drive(second->finishQuick());
    drive(third->finishQuick());
}

TEST_F(RecordingManager, MicWriterRecoveryAfterTenDrops)
{
    for (const bool succeeds : { true, false }) {
        SCOPED_TRACE(succeeds);
        writers.clear();
        auto m = make();
        m->start(kSystem, kMic);
        // A failed format change leaves the microphone without a writer.
        failNext = 1;
        // The factory throws during the rotation, so the old microphone writer is gone and no new
        // one takes its place.
        drive(m->rotateMicWriterForFormatChange(kMic));
        ASSERT_FALSE(m->micWriter());
        const int before = remoteCount(QStringLiteral("Mic audio silent loss detected"));
        // Decides whether the recovery attempt itself succeeds. The same ten drops lead to a new
        // writer in one pass and to a lasting gap in the other.
        failNext = succeeds ? 0 : 1;
        for (int i = 0; i < 10; ++i)
            m->writeMicBuffer(buffer(kMic, 480), NAN, NAN);
        // The loss is logged in the call that makes the tenth drop, before the event loop has run.
        // The replacement writer appears after events are processed.
        EXPECT_EQ(remoteCount(QStringLiteral("Mic audio silent loss detected")), before + 1);
        QCoreApplication::processEvents();
        EXPECT_EQ(bool(m->micWriter()), succeeds);
        if (succeeds) {
            // A successful recovery resets the drop count, so a later loss is counted from zero.
            EXPECT_EQ(m->micDroppedBufferCount(), 0);
            EXPECT_TRUE(m->micURL()->contains(QStringLiteral("_recovery_")));
            m->writeMicBuffer(buffer(kMic, 480), NAN, NAN);
            // Exactly one buffer has been handed over, so the ten dropped ones were not replayed
            // into the recovery file.
            EXPECT_EQ(static_cast<FakeWriter*>(m->micWriter())->handed, 480);
        } else {
            // No second attempt: the count runs on, and logs again at 1000.
            for (int i = 10; i < 1000; ++i)
                m->writeMicBuffer(buffer(kMic, 1), NAN, NAN);
            QCoreApplication::processEvents();
            EXPECT_FALSE(m->micWriter());
            EXPECT_EQ(m->micDroppedBufferCount(), 1000);
            EXPECT_EQ(remoteCount(QStringLiteral("Mic audio silent loss detected")), before + 2);
        }
        drive(m->finishQuick());
    }
}

TEST_F(RecordingManager, FormatReplacementTable)
{
    // Each row names a state at the moment of rotation: whether recording is on, whether the old
    // writer holds audio and whether the new one can be made. The last two columns are the closed
    // segments and the presence of a writer afterwards.
    const struct {
        const char* name;
        bool recording;
        bool oldWriterGotAudio;
        bool newWriterFails;
        int closedSegments;
        bool hasWriterAfter;
    } cases[] = {
        { "same format", true, true, false, 1, true },
        { "not recording", false, true, false, 0, true },
        { "empty old writer", true, false, false, 0, true },
        { "failed new writer", true, true, true, 1, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writers.clear();
        auto m = make();
        m->start(kSystem, kMic);
        LiveSession live;
        m->attachLiveCapture(nullptr, nullptr, &live);
        if (c.oldWriterGotAudio)
            m->writeMicBuffer(buffer(kMic, 480), NAN, NAN);
        // Finishing first leaves the manager stopped, so the rotation below must create no writer
        // and report nothing to the live session.
        if (!c.recording)
            drive(m->finishQuick());
        // Taken after the optional finish, so the comparison below covers writers made by the
        // rotation alone.
        const size_t made = writers.size();
        failNext = c.newWriterFails ? 1 : 0;
        // Puts a full second between the last audio and the rotation, so the two possible segment
        // end times can be told apart below.
        clock.advance(1000);
        drive(m->rotateMicWriterForFormatChange(kMic));
        EXPECT_EQ(m->previousMicSegments().size(), c.closedSegments);
        if (c.recording) {
            EXPECT_EQ(bool(m->micWriter()), c.hasWriterAfter);
            EXPECT_EQ(writers.size(), made + (c.newWriterFails ? 0 : 1));
            // The live session is told once per rotation while recording, even when the new writer
            // could not be created.
            EXPECT_EQ(live.timelineUnresolved, 1);
            // A segment gets its start time from its first audio, and none has arrived since the
            // rotation.
            EXPECT_FALSE(m->currentMicSegmentStartedAt());
        } else {
            EXPECT_EQ(writers.size(), made);
            EXPECT_EQ(live.timelineUnresolved, 0);
        }
        if (c.closedSegments) {
            const auto segment = m->previousMicSegments().first();
            // The segment ends after the audio it holds, 480 frames at 48 kHz or 10 ms, and not a
            // second later when the rotation came.
            EXPECT_EQ(segment.endedAt, segment.startedAt.addMSecs(10));
        }
        failNext = 0;
        if (m->isRecording())
            drive(m->finishQuick());
    }
}

TEST_F(RecordingManager, RotationsWithinOneSecondGetDistinctNames)
{
    auto m = make();
    m->start(kSystem, std::nullopt);
    const QDateTime t = clock.now();
    // Both rotations get the same time and tag, so their names would be equal without the numeric
    // suffix.
    drive(m->rotateSystemWriter(t, QStringLiteral("rot")));
    drive(m->rotateSystemWriter(t, QStringLiteral("rot")));
    const QString stem = folder + "/corvane_sys_" + m->sessionId() + "_rot" + QString::number(t.toSecsSinceEpoch());
    // Index 0 is the writer made by start(), so the rotated ones begin at 1.
    EXPECT_EQ(writers.at(1)->outputPath(), stem + ".aac");
    EXPECT_EQ(writers.at(2)->outputPath(), stem + "-2.aac");
    drive(m->finishQuick());
}

TEST_F(RecordingManager, CpuResetRotationReportsSegments)
{
    auto m = make();
    m->start(kSystem, kMic);
    m->writeSystemBuffer(buffer(kSystem, 480), NAN, NAN);
    m->writeMicBuffer(buffer(kMic, 480), NAN, NAN);
    // The rotation timer fires after 20 minutes.
    clock.advance(Manager::rotationPeriodMs);
    // The timer starts a chain of asynchronous steps, and one pass of the event loop may not
    // finish them.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    // Two writers come from the start and two from rotating both tracks.
    EXPECT_EQ(writers.size(), 4u);
    EXPECT_EQ(m->previousSystemSegments().size(), 1);
    const auto record = lastRemote(QStringLiteral("Writer CPU reset rotation"));
    ASSERT_TRUE(record);
    // The logged number includes the segment still being written, so it is one more than the list
    // of closed segments.
    EXPECT_EQ(record->metadata.value("system_segments"), "2");
    EXPECT_EQ(record->metadata.value("mic_segments"), "2");
    EXPECT_EQ(record->metadata.value("session_id"), m->sessionId());
    EXPECT_TRUE(writers.back()->outputPath().contains("_rot"));
    drive(m->finishQuick());
}

TEST_F(RecordingManager, StallNeedsMoreThanTwoSecondsAndFiveSecondsSpacing)
{
    auto m = make();
    m->start(kSystem, std::nullopt);
    LiveSession live;
    m->attachLiveCapture(nullptr, nullptr, &live);
    m->writeSystemBuffer(buffer(kSystem, 480), NAN, NAN);
    // Scripts the writer that is current when called, so it has to be called again after a
    // recovery has put a new writer in place.
    auto stallBy = [&](double behind) {
        static_cast<FakeWriter*>(m->systemWriter())->scripted
            = AudioSegmentWriter::WriteAccounting { 10.0 + behind, 10.0, 0, std::nullopt };
    };
    const int before = remoteCount(QStringLiteral("Recording audio stalled"));
    // A lag of exactly 2.0 seconds is still accepted, while 2.01 starts a recovery.
    stallBy(2.0);
    drive(m->checkSystemWriterHealth(clock.now()));
    EXPECT_EQ(m->systemStallRecoveryCount(), 0);
    stallBy(2.01);
    drive(m->checkSystemWriterHealth(clock.now()));
    EXPECT_EQ(m->systemStallRecoveryCount(), 1);
    EXPECT_NEAR(m->systemStalledSeconds(), 2.01, 1e-9);
    EXPECT_GE(live.writerLoss, 1);
    EXPECT_TRUE(writers.back()->outputPath().contains("_stall"));
    const QDateTime first = clock.now();

    // The clock is set to 4.9 seconds after the first recovery, just inside the spacing, so a lag
    // of 3 seconds is left alone.
    clock.setNow(first.addMSecs(4900));
    stallBy(3);
    drive(m->checkSystemWriterHealth(clock.now()));
    EXPECT_EQ(m->systemStallRecoveryCount(), 1);
    for (int i = 2; i <= 3; ++i) {
        // Six seconds clears the spacing each time, so both rounds recover and the count reaches
        // 3.
        clock.setNow(clock.now().addSecs(6));
        stallBy(3);
        drive(m->checkSystemWriterHealth(clock.now()));
        EXPECT_EQ(m->systemStallRecoveryCount(), i);
    }
    // Only the first two recoveries are reported remotely.
    EXPECT_EQ(remoteCount(QStringLiteral("Recording audio stalled")), before + 2);
    EXPECT_EQ(lastRemote(QStringLiteral("Recording audio stalled"))->metadata.value("recovery"), "2");
    drive(m->finishQuick());
}

TEST_F(RecordingManager, ReplayIsPacedInChunks)
{
    auto m = make();
    FakeWriter target(folder + "/replay.aac", kSystem);
    // At 4800 frames a chunk, this length gives 99 full chunks and a last one of 2400, which
    // agrees with the 100 writes expected below.
    AudioPCMBuffer recovered(kSystem, 477600);
    recovered.setFrameLength(477600); // 9.95 s at 48 kHz
    const qint64 startMs = clock.monotonicMs();
    const double seconds = drive(m->replayBuffer(recovered, target));
    EXPECT_NEAR(seconds, 9.95, 1e-9);
    EXPECT_EQ(target.writeCalls, 100);
    // The pauses are spent on the fake clock, so pacing is measured without real waiting.
    EXPECT_GE(clock.monotonicMs() - startMs, 100 * Manager::replayPauseMs);
    AudioPCMBuffer empty(kSystem, 0);
    EXPECT_EQ(drive(m->replayBuffer(empty, target)), 0);
}

TEST_F(RecordingManager, AudioDuringAReplayLandsOnceAndInOrder)
{
    auto m = make();
    m->start(kSystem, std::nullopt);
    // Three seconds handed, one stored, then a stall of two point five.
    for (int i = 0; i < 300; ++i)
        m->writeSystemBuffer(buffer(kSystem, 480), NAN, NAN);
    // The fixture's writers list shares ownership, so this pointer stays valid after the manager
    // drops the old writer.
    auto* old = static_cast<FakeWriter*>(m->systemWriter());
    old->scripted = AudioSegmentWriter::WriteAccounting { 3.0, 0.5, 0, std::nullopt };

    bool done = false;
    // The closure is a named local because the coroutine reads its captures after each suspension.
    // A temporary would be gone by then.
    auto body = [&]() -> QCoro::Task<> {
        co_await m->checkSystemWriterHealth(clock.now());
        done = true;
    };
    auto check = body();
    // The audio thread goes on while the main thread rotates and replays.
    while (!done) {
        // Each pass hands over 10 ms of audio and moves the clock by 10 ms, so audio keeps
        // arriving at its natural rate while the replay is paced.
        m->writeSystemBuffer(buffer(kSystem, 480), NAN, NAN);
        QCoreApplication::processEvents();
        clock.advance(10);
    }
    // These buffers come after the replay has ended and show that direct writing continues where
    // the replayed audio stopped.
    for (int i = 0; i < 5; ++i)
        m->writeSystemBuffer(buffer(kSystem, 480), NAN, NAN);

    auto& replacement = *writers.back();
    ASSERT_NE(&replacement, old);
    ASSERT_FALSE(replacement.samples.empty());
    // What the old writer was handed reaches its file when it closes, however
    // little it had stored: the new file starts right after it, and every
    // later sample follows once, in order, to the last one.
    ASSERT_FALSE(old->samples.empty());
    EXPECT_EQ(old->samples.front(), 0);
    EXPECT_EQ(replacement.samples.front(), old->samples.back() + 1);
    // A dropped, repeated or reordered buffer breaks the step of one between neighbouring samples,
    // and the index printed tells where.
    for (size_t i = 1; i < replacement.samples.size(); ++i)
        ASSERT_EQ(replacement.samples[i], replacement.samples[i - 1] + 1) << i;
    // The counter already points at the next unused value, so the last sample handed in is one
    // below it.
    EXPECT_EQ(replacement.samples.back(), next - 1);
    // The new segment begins where the closed one ended.
    ASSERT_EQ(m->previousSystemSegments().size(), 1);
    EXPECT_EQ(m->currentSystemSegmentStartedAt(), m->previousSystemSegments().first().endedAt);
    EXPECT_FALSE(m->systemReplayInProgress());
    drive(m->finishQuick());
}

TEST_F(RecordingManager, StallRecoveryWithTheRealWriterKeepsEveryMomentOnce)
{
    // The first writer's encoder takes nothing until it is closed, as a
    // starved thread would; the manager's own health monitor finds it behind.
    constexpr AudioStreamFormat format { 48000, 1 };
    std::vector<std::shared_ptr<CompressedAudioWriter>> made;
    Manager m(
        clock,
        [&](const QString& path, const AudioStreamFormat& f) -> std::shared_ptr<AudioSegmentWriter> {
            auto w
                = std::make_shared<CompressedAudioWriter>(path, f, Manager::writerBitRate, Manager::writerSampleRate);
            // The list is still empty when the first writer is made, so that one alone is starved
            // and its replacement encodes normally.
            if (made.empty())
                w->starveEncoderForTesting(true);
            made.push_back(w);
            return w;
        },
        folder);
    m.start(format, std::nullopt);

    // 800 ms slots of tone or silence: a repeat or a shift moves the pattern.
    // (Each segment file also carries its encoder's own delay, so a slot is
    // judged by its middle.)
    const std::string pattern = "10110010";
    // 38400 frames are 0.8 seconds at 48 kHz, so the eight slots make 307200 frames, or 6.4
    // seconds.
    constexpr int slotFrames = 38400;
    const qint64 total = qint64(pattern.size()) * slotFrames;
    constexpr int period = 480;
    for (qint64 at = 0; at < total; at += period) {
        AudioPCMBuffer b(format, period);
        for (int i = 0; i < period; ++i) {
            // The sine is computed from the frame's position in the whole recording, so its phase
            // runs on across buffer borders without clicks.
            const qint64 f = at + i;
            b.channel(0)[i] = pattern[size_t(f / slotFrames)] == '1'
                ? float(0.5 * std::sin(2 * std::numbers::pi * 440.0 * double(f) / format.sampleRate))
                : 0.0f;
        }
        b.setFrameLength(period);
        m.writeSystemBuffer(b, NAN, NAN);
        // One 480-frame period lasts 10 ms, so the fake clock keeps step with the audio. The short
        // real sleep below gives the encoder's own thread time to work.
        clock.advance(10);
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    // Let a recovery still under way end before the stop.
    for (int i = 0; i < 3000 && m.systemReplayInProgress(); ++i) {
        QCoreApplication::processEvents();
        clock.advance(10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // One recovery is expected because the replacement writer is not starved and should not fall
    // behind.
    ASSERT_EQ(m.systemStallRecoveryCount(), 1);
    ASSERT_FALSE(m.systemReplayInProgress());
    const auto result = drive(m.finishQuick());
    ASSERT_EQ(result.systemSegments.size(), 2);

    // Every second handed in is in the files once.
    double stored = 0;
    for (const auto& segment : result.systemSegments)
        stored += Manager::audioFileDuration(segment.url).value_or(0);
    const double handed = double(total) / format.sampleRate;
    // The tolerance leaves room for padding in the two compressed files. Losing or doubling the
    // stalled stretch, more than two seconds long, would exceed it.
    EXPECT_NEAR(stored, handed, 0.3);
    // The new segment begins where the old one ends, inside the recording.
    EXPECT_EQ(result.systemSegments[1].startedAt, result.systemSegments[0].endedAt);
    EXPECT_GE(result.systemSegments[0].startedAt, m.recordingStartTime());

    // The stitched track has the input's pattern at the input's times.
    TimelineAudioReader reader(result.systemSegments, m.recordingStartTime(), m.recordingStopTime(), 16000);
    std::vector<float> track;
    AudioPCMBuffer chunk({ 16000, 1 }, 16000);
    // read() returns the number of frames delivered, and zero ends the loop.
    while (int n = reader.read(chunk, 16000))
        track.insert(track.end(), chunk.channel(0), chunk.channel(0) + n);
    ASSERT_GE(track.size(), size_t(pattern.size() * 12800));
    for (size_t slot = 0; slot < pattern.size(); ++slot) {
        double sum = 0;
        // At 16 kHz a slot is 12800 frames. Skipping 4000 and measuring 4800 leaves 0.25 seconds
        // unjudged at either end, which absorbs encoder delay and smeared edges.
        const size_t from = slot * 12800 + 4000;
        for (size_t i = from; i < from + 4800; ++i)
            sum += double(track[i]) * track[i];
        const double rms = std::sqrt(sum / 4800);
        // A sine of amplitude 0.5 has an RMS of about 0.35, well above 0.2, while a silent slot
        // should stay near zero.
        if (pattern[slot] == '1')
            EXPECT_GT(rms, 0.2) << "slot " << slot;
        else
            EXPECT_LT(rms, 0.02) << "slot " << slot;
    }
}

TEST_F(RecordingManager, AStopWhileARotationWaitsLeavesConsistentSegmentsAndNoEmptyFiles)
{
    // Each row starts a different rotation and leaves it unfinished, so that the stop below
    // arrives in the middle of it.
    const struct {
        const char* name;
        std::function<QCoro::Task<>(Manager&)> rotate;
    } cases[] = {
        { "CPU reset rotation", [](Manager& m) { return m.performCPUResetRotation(); } },
        { "microphone restart", [](Manager& m) { return m.rotateMicWriterForFormatChange(kMic); } },
        { "tap recreation", [](Manager& m) { return m.rotateSystemWriterForTapRecreation(kSystem); } },
        { "stall rotation", [](Manager& m) { return m.rotateMicWriter(QDateTime::currentDateTimeUtc(), "stall"); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A directory per case keeps files of earlier cases out of the exact listing compared
        // below.
        QTemporaryDir caseDir;
        // The real writer: closing it waits for its encoder thread.
        Manager m(clock, {}, caseDir.path());
        m.start(kSystem, kMic);
        // Fifty buffers give each track half a second of audio, so both have something to keep
        // when they close.
        for (int i = 0; i < 50; ++i) {
            m.writeSystemBuffer(buffer(kSystem, 480), NAN, NAN);
            m.writeMicBuffer(buffer(kMic, 480), NAN, NAN);
            clock.advance(10);
        }
        bool rotated = false;
        // What the coroutine uses after it resumes is in its parameters: a
        // lambda's captures die with the temporary closure.
        auto rotation = [](QCoro::Task<> rotating, bool& done) -> QCoro::Task<> {
            co_await std::move(rotating);
            done = true;
        }(c.rotate(m), rotated);
        // QCoro tasks start running when called, so the rotation has already reached its first
        // wait when the finish begins.
        const auto result = drive(m.finishQuick());
        // The encoder threads run in real time, so the loop sleeps 1 ms a pass and gives the
        // rotation about a second to end.
        for (int i = 0; i < 1000 && !rotated; ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
        EXPECT_TRUE(rotated);
        // Both tracks keep their audio as segments, and every file left is
        // one of them, holding audio.
        EXPECT_FALSE(result.systemSegments.isEmpty());
        EXPECT_FALSE(result.micSegments.isEmpty());
        QStringList segmentFiles;
        for (const auto* track : { &result.systemSegments, &result.micSegments })
            for (const auto& segment : *track) {
                segmentFiles << QFileInfo(segment.url).fileName();
                EXPECT_GT(QFileInfo(segment.url).size(), 0) << segment.url.toStdString();
            }
        // Segments are gathered track by track, system first, while the directory lists by name,
        // so both need the same order.
        segmentFiles.sort();
        // Full equality catches a leftover file that belongs to no segment as well as a segment
        // whose file has vanished.
        EXPECT_EQ(QDir(caseDir.path()).entryList(QDir::Files, QDir::Name), segmentFiles);
        EXPECT_FALSE(m.systemWriter());
        EXPECT_FALSE(m.micWriter());
    }
}

TEST_F(RecordingManager, QuickFinishTable)
{
    // The rows vary which track exists and which was heard. A track without audio must give no
    // segment and be logged as not finished.
    const struct {
        const char* name;
        bool mic;
        bool systemAudio;
        int systemSegments;
        int micSegments;
        const char* sysFinished;
        const char* micFinished;
    } cases[] = {
        { "both tracks", true, true, 1, 1, "true", "true" },
        { "no microphone", false, true, 1, 0, "true", "false" },
        { "system never heard", true, false, 0, 1, "false", "true" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = make();
        m->start(kSystem, c.mic ? std::optional(kMic) : std::nullopt);
        // This delay before the first system audio is the 0.250 expected as the segment offset in
        // the log.
        clock.advance(250);
        if (c.systemAudio)
            m->writeSystemBuffer(buffer(kSystem, 480), NAN, NAN);
        if (c.mic) {
            // The microphone starts 100 ms after the system track, and its 4800 frames last
            // another 100 ms, which fixes the segment end checked below.
            clock.advance(100);
            m->writeMicBuffer(buffer(kMic, 4800), NAN, NAN);
        }
        const auto result = drive(m->finishQuick());
        EXPECT_TRUE(result.isConversionPending);
        EXPECT_EQ(result.systemSegments.size(), c.systemSegments);
        EXPECT_EQ(result.micSegments.size(), c.micSegments);
        EXPECT_EQ(result.targetMixedURL, m->mixedURL());
        EXPECT_FALSE(m->isRecordingSafe());
        EXPECT_FALSE(m->systemWriter());
        // Earlier rows have logged the same message, so the latest entry is the one that belongs
        // to this finish.
        const auto record = lastRemote(QStringLiteral("Recording finishQuick"));
        ASSERT_TRUE(record);
        EXPECT_EQ(record->metadata.value("sys_finished"), c.sysFinished);
        EXPECT_EQ(record->metadata.value("mic_finished"), c.micFinished);
        if (c.systemAudio) {
            EXPECT_EQ(record->metadata.value("sys_segment_offsets"), "0.250");
        }
        if (c.mic) {
            EXPECT_EQ(result.micSegments.first().endedAt, result.micSegments.first().startedAt.addMSecs(100));
        }
        if (c.systemAudio && !c.mic) {
            EXPECT_EQ(record->metadata.value("track_leading_skew_sec"), "0.250");
        }
        // A second finish answers the empty result.
        const auto again = drive(m->finishQuick());
        EXPECT_FALSE(again.isConversionPending);
        EXPECT_TRUE(again.systemSegments.isEmpty());
    }
}

TEST_F(RecordingManager, EveryFrameReachesAWriterWhileTheMainThreadRotates)
{
    // The audio threads below sleep in real time, so the manager runs on the system clock here.
    Clock& real = Clock::system();
    std::vector<std::shared_ptr<FakeWriter>> made;
    std::mutex madeLock;
    Manager m(
        real,
        [&](const QString& path, const AudioStreamFormat& format) -> std::shared_ptr<AudioSegmentWriter> {
            auto w = std::make_shared<FakeWriter>(path, format);
            // Counting frames is enough for this test, and keeping the samples of two busy threads
            // would grow memory without need.
            w->keepSamples = false;
            // Guards the list while the factory may be in use. The sum at the end reads it without
            // the lock, after the threads are joined and the finish is done.
            std::lock_guard lock(madeLock);
            made.push_back(w);
            return w;
        },
        folder);
    m.start(kSystem, kMic);
    std::atomic<bool> stop { false };
    std::atomic<qint64> systemFrames { 0 };
    std::atomic<qint64> micFrames { 0 };
    auto feed = [&](bool system, std::atomic<qint64>& frames) {
        AudioPCMBuffer b(system ? kSystem : kMic, 480);
        b.setFrameLength(480);
        while (!stop.load()) {
            if (system)
                m.writeSystemBuffer(b, NAN, NAN);
            else
                m.writeMicBuffer(b, NAN, NAN);
            // Counted after the write returns, so once a thread is joined its total matches the
            // buffers it has handed in.
            frames += 480;
            // Audio callbacks come in periods, with gaps between them.
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    };
    std::thread systemThread(feed, true, std::ref(systemFrames));
    std::thread micThread(feed, false, std::ref(micFrames));
    // Twenty rounds replace the writers of both tracks while buffers keep coming, to hit the
    // moment of the swap at many different points.
    for (int i = 0; i < 20; ++i) {
        runTask(m.rotateSystemWriter(real.now(), QStringLiteral("rot")));
        runTask(m.rotateMicWriterForFormatChange(kMic));
    }
    // The order matters: the feeding stops and both threads are joined before the finish, so no
    // buffer meets a stopped manager and the totals no longer change.
    stop = true;
    systemThread.join();
    micThread.join();
    runTask(m.finishQuick());
    qint64 handed = 0;
    for (const auto& w : made)
        handed += w->handed;
    // Nothing vanished on the way: every frame met a writer (stored, or
    // counted lost by a closing one). A dropped-mic buffer would show here.
    EXPECT_EQ(handed, systemFrames.load() + micFrames.load() - 480 * m.micDroppedBufferCount());
    EXPECT_EQ(m.micDroppedBufferCount(), 0);
}
