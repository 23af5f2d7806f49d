#pragma once

#include "app/diagnostics/RemoteLogSink.h"
#include "app/meetings/MeetingDetector.h"

#include <QMutex>
#include <QSet>

#include <functional>
#include <memory>

namespace corvane {

class PulseRecordingWatcher;

// Hears from the sound server (PulseAudio or PipeWire) when recording streams
// or clients come and go (`processList`) and when a stream changes state,
// corked or resumed (`runningInput`). One server connection on a thread of
// its own; `onChange` is called there.
class MicUsageObserver {
public:
    using ChangeHandler = std::function<void(MeetingDetectionSignalSource)>;

    explicit MicUsageObserver(RemoteLogSink remote = RemoteLogSink::shared());
    virtual ~MicUsageObserver();
    MicUsageObserver(const MicUsageObserver&) = delete;
    MicUsageObserver& operator=(const MicUsageObserver&) = delete;

    // Set before `start`.
    ChangeHandler onChange;
    // The sound server went away (stopped or restarted): this observer hears
    // nothing more. Called once, on the observer's thread.
    std::function<void()> onConnectionLost;

    // True once subscribed (or when it already was); false when no sound
    // server answers.
    virtual bool start();
    // After a failed `start`: true when a sound server answered but refused
    // the subscription, false when none was there.
    virtual bool reachedServer() const { return m_reachedServer; }
    // Not from inside `onChange`.
    virtual void stop();

    // The recording streams known since the last refresh.
    int trackedCount() const;

private:
    void refreshProcessInputListeners(const std::optional<QSet<quint32>>& current, int status);

    RemoteLogSink m_remote;
    std::unique_ptr<PulseRecordingWatcher> m_watcher;
    mutable QMutex m_mutex;
    QSet<quint32> m_subscribedProcessObjects;
    bool m_reachedServer = false;
};

} // namespace corvane
