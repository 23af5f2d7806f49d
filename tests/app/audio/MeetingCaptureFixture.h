/*
 * Builds a capture engine whose surroundings are plain members a test can set and read. The engine
 * asks ScriptedAudioSystem for streams and gets thin handles, while the test keeps the streams
 * behind them and pushes buffers and events in; what comes out is counted by
 * ScriptedRecordingManager or kept as remote records. Scripts are read when a stream or manager is
 * made, so they must be set before that. Time moves only through advance(), which lets the
 * engine's workers finish around each step. At the end held streams are released before the engine
 * is destroyed.
 */
#pragma once

// A meeting capture engine over scripted capture streams, a scripted
// recording manager and a fake clock, recording what it reports remotely.
#include "app/audio/CoreAudioTapManager.h"
#include "app/audio/HostClock.h"
#include "tests/support/FakeClock.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace corvane::test {

// A capture stream the test drives: buffers and events arrive on the
// calling thread; its stop can be held until the test lets it go.
class ScriptedStream final : public AudioCaptureStream {
public:
    // The format also decides how many samples deliver() makes. A startError is thrown by every
    // start, and holdStop keeps stop() waiting until release().
    struct Script {
        AudioStreamFormat format { 48000, 2 };
        std::optional<AudioSystemError> startError;
        bool holdStop = false;
    };

    explicit ScriptedStream(Script script)
        : m_script(std::move(script))
    {
    }
    ~ScriptedStream() override { release(); }

    AudioStreamFormat inputFormat() override { return m_script.format; }
    void start(BufferHandler onBuffer, EventHandler onEvent) override
    {
        // Thrown before anything is stored, so a failed start leaves the stream not running and
        // without handlers.
        if (m_script.startError)
            throw *m_script.startError;
        const std::lock_guard lock(m_mutex);
        m_onBuffer = std::move(onBuffer);
        m_onEvent = std::move(onEvent);
        m_running = true;
    }
    void stop() override
    {
        // The wait gives up the mutex, so while a stop is held the stream still counts as running
        // and deliver() and raise() still reach the engine. The handlers are cleared only after
        // the release.
        std::unique_lock lock(m_mutex);
        // Set before the wait, so a test can see that the engine is inside stop() while it is
        // being held there.
        m_stopEntered = true;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return !m_script.holdStop; });
        m_running = false;
        m_onBuffer = nullptr;
        m_onEvent = nullptr;
    }
    bool isRunning() const override { return m_running; }
    int fragmentFrames() const override { return 4096; }

    // Frames of `value` on every channel; nothing once stopped.
    void deliver(int frames, float value)
    {
        // The handler runs with the mutex held, so stop() cannot clear it halfway through. In
        // return the handler must not call stop() on this same stream: the mutex is not recursive
        // and would deadlock.
        const std::lock_guard lock(m_mutex);
        if (!m_onBuffer)
            return;
        // Samples are interleaved, one per channel for each frame: 480 frames in stereo make 960
        // floats.
        const std::vector<float> samples(size_t(frames) * size_t(m_script.format.channelCount), value);
        m_onBuffer(samples.data(), frames, m_script.format);
    }
    void raise(Event event)
    {
        // The handler is copied out and called without the lock, unlike in deliver(), so an engine
        // that answers an event by stopping the stream does not deadlock.
        EventHandler handler;
        {
            const std::lock_guard lock(m_mutex);
            handler = m_onEvent;
        }
        if (handler)
            handler(event);
    }
    bool stopEntered()
    {
        const std::lock_guard lock(m_mutex);
        return m_stopEntered;
    }
    void release()
    {
        const std::lock_guard lock(m_mutex);
        // Stays off from here on: later stops do not wait either, and releasing a stream that
        // holds nothing changes nothing.
        m_script.holdStop = false;
        m_changed.notify_all();
    }

private:
    Script m_script;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    BufferHandler m_onBuffer;
    EventHandler m_onEvent;
    // Atomic because isRunning() reads it without taking the mutex.
    std::atomic<bool> m_running { false };
    bool m_stopEntered = false;
};

// The sound server: system and microphone streams made from their own
// scripts, in turn; the last script holds for later streams. Streams are
// shared with the test, which may outlive the engine's hold on them.
class ScriptedAudioSystem final : public AudioSystem {
public:
    // Neither script list may be empty, since making a stream reads the front one.
    std::deque<ScriptedStream::Script> systemScripts { ScriptedStream::Script {} };
    std::deque<ScriptedStream::Script> micScripts { ScriptedStream::Script { { 16000, 1 }, {}, false } };
    // No value stands for a machine without an input. The id matches the key in rates, whose 16000
    // Hz agrees with the default microphone script; a test that changes one usually has to change
    // the others.
    std::optional<AudioDeviceID> defaultInput = 7;
    std::map<AudioDeviceID, double> rates { { 7, 16000 } };
    std::optional<float> volume = 0.5f;
    // Every volume set, in order, while volume holds just the latest.
    QList<float> volumeWrites;

    // Counted from zero in the order the streams were made; null when the engine has not made that
    // many yet.
    std::shared_ptr<ScriptedStream> system(int n) const { return at(m_system, n); }
    std::shared_ptr<ScriptedStream> mic(int n) const { return at(m_mic, n); }
    int systemCount() const { return count(m_system); }
    int micCount() const { return count(m_mic); }

    std::optional<AudioDeviceID> defaultInputDeviceID() override
    {
        const std::lock_guard lock(m_mutex);
        return defaultInput;
    }
    std::optional<QString> audioDeviceName(AudioDeviceID) override { return std::nullopt; }
    bool isBluetoothDevice(AudioDeviceID) override { return false; }
    std::optional<double> nominalSampleRate(AudioDeviceID device) override
    {
        const std::lock_guard lock(m_mutex);
        const auto it = rates.find(device);
        return it == rates.end() ? std::nullopt : std::optional(it->second);
    }
    std::optional<AudioDeviceID> findBuiltInMicrophone() override { return std::nullopt; }
    std::optional<bool> isDefaultOutputBluetooth() override { return false; }
    std::optional<float> currentOutputVolume() override { return volume; }
    void setOutputVolume(float value) override
    {
        volume = value;
        volumeWrites << value;
    }
    bool isSystemAudioCaptureAvailable() override { return true; }
    std::unique_ptr<AudioCaptureStream> createCaptureStream() override { return make(micScripts, m_mic); }
    std::unique_ptr<AudioCaptureStream> createSystemAudioStream() override { return make(systemScripts, m_system); }

    // Changes under the lock the engine's worker threads read through.
    template <typename F> void change(F f)
    {
        // The callable runs under the lock, so it should set the fields directly. Calling mic(),
        // systemCount() or another locking method from it would deadlock.
        const std::lock_guard lock(m_mutex);
        f();
    }

private:
    // Forwards to a stream the test keeps.
    class Handle final : public AudioCaptureStream {
    public:
        // The engine owns the handle, but the stream behind it is shared, so it can still be
        // inspected after the engine has dropped its handle.
        explicit Handle(std::shared_ptr<ScriptedStream> stream)
            : m_stream(std::move(stream))
        {
        }
        AudioStreamFormat inputFormat() override { return m_stream->inputFormat(); }
        void start(BufferHandler b, EventHandler e) override { m_stream->start(std::move(b), std::move(e)); }
        void stop() override { m_stream->stop(); }
        bool isRunning() const override { return m_stream->isRunning(); }
        int fragmentFrames() const override { return m_stream->fragmentFrames(); }

    private:
        std::shared_ptr<ScriptedStream> m_stream;
    };

    // With scripts A and B the first stream gets A, the second B, and so do the third and later
    // ones, because the last script is never popped. The stream takes a copy, so editing the list
    // does not alter streams already made.
    std::unique_ptr<AudioCaptureStream> make(
        std::deque<ScriptedStream::Script>& scripts, std::vector<std::shared_ptr<ScriptedStream>>& made)
    {
        const std::lock_guard lock(m_mutex);
        ScriptedStream::Script script = scripts.front();
        if (scripts.size() > 1)
            scripts.pop_front();
        auto stream = std::make_shared<ScriptedStream>(script);
        made.push_back(stream);
        return std::make_unique<Handle>(stream);
    }
    std::shared_ptr<ScriptedStream> at(const std::vector<std::shared_ptr<ScriptedStream>>& made, int n) const
    {
        const std::lock_guard lock(m_mutex);
        return n < int(made.size()) ? made[size_t(n)] : nullptr;
    }
    int count(const std::vector<std::shared_ptr<ScriptedStream>>& made) const
    {
        const std::lock_guard lock(m_mutex);
        return int(made.size());
    }

    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<ScriptedStream>> m_system;
    std::vector<std::shared_ptr<ScriptedStream>> m_mic;
};

// A recording manager that keeps counts and answers from a script.
class ScriptedRecordingManager final : public CaptureRecordingManager {
public:
    // The result is handed back by finishQuick(), the conversion by the background conversion.
    struct Script {
        RecordingResult result;
        ConversionResult conversion;
        bool startThrows = false;
    };
    explicit ScriptedRecordingManager(Script script)
        : m_script(std::move(script))
    {
    }

    // These are atomic so that a test can read them while buffers come in on other threads.
    std::atomic<int> systemBuffers { 0 };
    std::atomic<int> micBuffers { 0 };
    std::atomic<int> incomplete { 0 };
    int started = 0;
    int finished = 0;
    int conversions = 0;
    QList<AudioStreamFormat> micRotations;
    QList<AudioStreamFormat> systemRotations;
    std::optional<AudioStreamFormat> micFormat;
    std::atomic<bool> safe { false };
    // Runs inside finishQuick(), after the count and before the result, so a test can act while
    // the engine is waiting for the finish.
    std::function<void()> duringFinish;
    WriterHealth systemHealth;
    WriterHealth micHealth;

    void handleSystemBuffer(const AudioPCMBuffer&, double, double) override
    {
        // Buffers that come before start() or while recording is marked unsafe are dropped
        // uncounted, so a count that stands still shows the gate was closed.
        if (safe)
            ++systemBuffers;
    }
    void markSystemCaptureIncomplete() override { ++incomplete; }
    void attachLiveSession(RealtimeAudioSession*, bool) override { }
    void start(const AudioStreamFormat&, const std::optional<AudioStreamFormat>& mic) override
    {
        // Thrown before any state changes: the start is not counted and the gate stays closed.
        if (m_script.startThrows)
            throw std::runtime_error("the writers could not start");
        ++started;
        // No value here means the engine started without a microphone.
        micFormat = mic;
        safe = true;
    }
    void handleMicBuffer(const AudioPCMBuffer&, double, double) override
    {
        if (safe)
            ++micBuffers;
    }
    void setRecordingSafe(bool value) override { safe = value; }
    bool isRecordingSafe() const override { return safe; }
    QCoro::Task<> rotateMicWriter(AudioStreamFormat format) override
    {
        // Only the format is noted; the task ends without suspending, and the gate is left as it
        // was.
        micRotations << format;
        co_return;
    }
    QCoro::Task<> rotateSystemWriter(AudioStreamFormat format) override
    {
        systemRotations << format;
        co_return;
    }
    QCoro::Task<RecordingResult> finishQuick() override
    {
        ++finished;
        if (duringFinish)
            duringFinish();
        co_return m_script.result;
    }
    void startBackgroundConversion(const QString&, const std::optional<QString>&, const QString&,
        const QList<AudioSegment>&, const QList<AudioSegment>&, ConversionCompletion completion) override
    {
        ++conversions;
        // The completion is called on another thread, possibly after this method has returned. It
        // works on copies, so it does not need the manager to be alive.
        std::thread([completion, result = m_script.conversion] { completion(result); }).detach();
    }
    WriterHealth systemWriterHealth() override { return systemHealth; }
    WriterHealth micWriterHealth() override { return micHealth; }

private:
    Script m_script;
};

struct RemoteRecord {
    QString message;
    RemoteLogger::Level level;
    RemoteLogger::Category category;
    RemoteLogger::Metadata metadata;
};

// One engine with its fakes; tests that compare setups make several.
class CaptureRig {
public:
    CaptureRig() = default;
    // The engine's callbacks hold a pointer to this rig, so a copy would leave them pointing at
    // the first one.
    CaptureRig(const CaptureRig&) = delete;
    CaptureRig& operator=(const CaptureRig&) = delete;

    // The engine, made on first use so a test can script first.
    CoreAudioTapManager& engine()
    {
        if (!m_engine)
            m_engine = makeEngine();
        return *m_engine;
    }

    // An engine over this rig's fakes (or `system` instead of its sound
    // server), for a test that hands it on.
    std::unique_ptr<CoreAudioTapManager> makeEngine(AudioSystem* system = nullptr)
    {
        // The callbacks below read the rig's members when they are called, so free space, CPU
        // figures and measured duration can be changed while the engine runs. An engine made here
        // must therefore be gone before the rig is.
        CoreAudioTapManager::Environment environment;
        environment.clock = &clock;
        environment.remote.log = [this](const QString& message, RemoteLogger::Level level,
                                     RemoteLogger::Category category, const RemoteLogger::Metadata& metadata) {
            // The engine may log from its worker threads, so the list is locked here and in
            // records().
            const std::lock_guard lock(m_recordsMutex);
            m_records.push_back({ message, level, category, metadata });
        };
        environment.makeRecordingManager = [this]() -> std::shared_ptr<CaptureRecordingManager> {
            // A real manager is not added to managers, so manager() is of use only with the
            // scripted ones.
            if (makeRealManager)
                return makeRealManager();
            auto manager = std::make_shared<ScriptedRecordingManager>(managerScript);
            managers.push_back(manager);
            return manager;
        };
        environment.sampleCPU = [this] { return cpu; };
        environment.residentMemoryMB = [] { return qint64(300); };
        environment.availableRecordingSpace = [this] { return freeBytes; };
        environment.fileDuration = [this](const QString& path) {
            // Real writers leave a file that can be measured; scripted ones write none, so the
            // test's own number stands in.
            return makeRealManager ? ParallelRecordingManager::audioFileDuration(path) : measuredDuration;
        };
        // The host clock is the system's even here: advance() moves the environment's clock, not
        // the host times.
        return std::make_unique<CoreAudioTapManager>(
            system ? *system : audio, HostClock::system(), std::move(environment));
    }

    virtual ~CaptureRig()
    {
        // Streams a test held are let go so the engine's workers can end.
        for (int i = 0; i < audio.micCount(); ++i)
            audio.mic(i)->release();
        for (int i = 0; i < audio.systemCount(); ++i)
            audio.system(i)->release();
        // Done here, after the releases: a worker still held in stop() could not end.
        m_engine.reset();
    }

    std::vector<RemoteRecord> records(const QString& message) const
    {
        const std::lock_guard lock(m_recordsMutex);
        std::vector<RemoteRecord> found;
        // Matches the whole message and keeps the order of logging.
        for (const RemoteRecord& r : m_records) {
            if (r.message == message)
                found.push_back(r);
        }
        return found;
    }

    void start() { runTask(engine().startRecording()); }
    std::optional<CoreAudioTapManager::CaptureOutcome> stop(std::function<void(double)> onStopped = {})
    {
        return runTask(engine().stopAndConvertToM4A(std::move(onStopped)));
    }
    // Needs a manager to have been made already, which happens when the engine asks for one, not
    // when the engine is created.
    ScriptedRecordingManager& manager() { return *managers.back(); }
    // Lets queued work (watchdog starts, level pushes) run.
    static void settle() { QCoreApplication::processEvents(); }

    // Waits until no worker runs but the `held` ones (stops a test holds),
    // and what their results started has run too.
    void settleWork(int held = 0)
    {
        // A test holding one stop passes held = 1, or this would wait for work that cannot end. A
        // timeout is reported as a failure, but the test goes on.
        EXPECT_TRUE(settleUntil([&] { return engine().backgroundWorkCount() <= held; }))
            << "the engine's work was still going after 10 s";
    }
    // Moves the clock on in steps, each after the workers are done: work off
    // the main thread takes no time on the clock.
    void advance(qint64 ms, int held = 0)
    {
        // 250 ms goes as 100, 100 and 50, with the workers settled before each step and once more
        // after the last, so work started by one step ends before the next.
        for (qint64 done = 0; done < ms; done += 100) {
            settleWork(held);
            clock.advance(std::min<qint64>(100, ms - done));
        }
        settleWork(held);
    }

    FakeClock clock;
    ScriptedAudioSystem audio;
    ScriptedRecordingManager::Script managerScript;
    // Real writers instead of the scripted ones.
    std::function<std::shared_ptr<CaptureRecordingManager>()> makeRealManager;
    // Real writers on the system clock, their files in `folder`.
    void useRealWriters(const QString& folder)
    {
        // Has to be called before the engine asks for its manager. The path is copied, but the
        // folder itself must last as long as the writers.
        makeRealManager = [folder] {
            return std::make_shared<ParallelCaptureRecordingManager>(std::make_unique<ParallelRecordingManager>(
                Clock::system(), ParallelRecordingManager::WriterFactory {}, folder));
        };
    }
    // Shared with the engine, so the counts can still be read after it has let a manager go.
    std::vector<std::shared_ptr<ScriptedRecordingManager>> managers;
    ProcessCPUDiagnostics::ThreadCPUDiagnostics cpu { 10, 5, 12, QStringLiteral("5.0%"), QStringLiteral("5.0%[main]"),
        true };
    std::optional<qint64> freeBytes = 10'000'000'000;
    std::optional<double> measuredDuration = 10.0;

private:
    mutable std::mutex m_recordsMutex;
    std::vector<RemoteRecord> m_records;
    std::unique_ptr<CoreAudioTapManager> m_engine;
};

// GoogleTest makes a new object for each test, so no engine, record or script carries over from
// one to the next.
class MeetingCaptureFixture : public ::testing::Test, public CaptureRig { };

} // namespace corvane::test
