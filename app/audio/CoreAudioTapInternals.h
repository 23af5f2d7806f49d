#pragma once

#include "app/audio/CoreAudioTapManager.h"
#include "app/recording/AudioPCMBuffer.h"
#include "core/async/CancellationToken.h"
#include "core/async/Promise.h"
#include "platform/audio/AudioSystem.h"

#include <QtGlobal>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace corvane {

// The latest device-change or restart task: the next one waits for it to
// end; a stop cancels its waits.
struct CoreAudioTapManager::ChainedTask {
    Promise<> finished;
    CancellationToken cancel;

    // Settles `finished` however the task's body ends.
    class Done {
    public:
        explicit Done(std::shared_ptr<ChainedTask> task)
            : m_task(std::move(task))
        {
        }
        ~Done() { m_task->finished.resolve(); }
        Done(const Done&) = delete;
        Done& operator=(const Done&) = delete;

    private:
        std::shared_ptr<ChainedTask> m_task;
    };
};

// Marks a callback that may be using a consumer until it returns.
class CallbackScope {
public:
    explicit CallbackScope(std::atomic<int>& count)
        : m_count(count)
    {
        m_count.fetch_add(1);
    }
    ~CallbackScope() { m_count.fetch_sub(1); }
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;

private:
    std::atomic<int>& m_count;
};

// The meeting microphone: one capture stream on the default input with the
// buffers its callback fills. A new engine per start; an engine taken out of
// service is stopped off the main thread and released a little later.
class MeetingMicEngine : public std::enable_shared_from_this<MeetingMicEngine> {
public:
    static constexpr int kRingSize = 4;

    MeetingMicEngine(std::shared_ptr<AudioCaptureStream> stream, AudioStreamFormat format);
    ~MeetingMicEngine();
    MeetingMicEngine(const MeetingMicEngine&) = delete;
    MeetingMicEngine& operator=(const MeetingMicEngine&) = delete;

    const AudioStreamFormat& format() const { return m_format; }

    // Starts handing buffers and stream events to `manager`. Throws
    // AudioSystemError. Never on the main thread.
    void start(CoreAudioTapManager* manager);
    // Out of service: its buffers are no longer handed on.
    void deactivate() { m_active.store(false); }
    // Blocks until no callback runs; safe to call twice. Never on the main thread.
    void stop();

    // The callback's: the next ring buffer filled with `frames` frames, or
    // null when they do not fit.
    AudioPCMBuffer* load(const float* interleaved, int frames);
    // Frames handed over before this block: its sample time.
    qint64 advance(int frames) { return m_framesReceived.fetch_add(frames, std::memory_order_relaxed); }

private:
    std::shared_ptr<AudioCaptureStream> m_stream;
    AudioStreamFormat m_format;
    std::vector<AudioPCMBuffer> m_ring;
    int m_ringIndex = 0;
    std::atomic<qint64> m_framesReceived { 0 };
    std::atomic<bool> m_active { false };
    std::once_flag m_stopped;
};

// Stops every engine on its own thread and waits for all of them.
void stopEnginesForShutdown(std::vector<std::shared_ptr<MeetingMicEngine>>& engines);

// The process's resident memory in MiB from /proc/self/statm; -1 when unreadable.
qint64 residentMemoryMiB();

} // namespace corvane
