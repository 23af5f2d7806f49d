#pragma once

#include <QList>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

// One recording stream of the sound server (a PulseAudio or PipeWire source
// output) as the meeting detector sees it.
struct RecordingStreamFacts {
    quint32 index = 0;
    // The recording process (application.process.id); 0 when unknown.
    qint64 pid = 0;
    bool corked = false;
    // Recording what an output plays (a monitor source), not a microphone.
    bool onMonitor = false;
    friend bool operator==(const RecordingStreamFacts&, const RecordingStreamFacts&) = default;
};

// A stream that means another process is using the microphone: running,
// on a real source, from a known process that is not `ownPid`.
bool isMicrophoneUse(const RecordingStreamFacts& stream, qint64 ownPid);

// The server's recording streams, read on a connection of the caller's own;
// nothing when no server answers within `timeoutMs`. Any thread; blocks.
std::optional<QList<RecordingStreamFacts>> readRecordingStreams(int timeoutMs = 2000);
// The processes using the microphone now, in the server's stream order, each
// once; empty without a server. Any thread; blocks.
QList<qint32> microphoneUserProcessIDs(qint64 ownPid);

// Watches the server's recording streams and clients from a thread of its
// own. Clients of this process (such as the connections that read the
// streams) and clients gone before they could be looked at are not reported.
class PulseRecordingWatcher {
public:
    enum class Change {
        streamsChanged, // a recording stream or a client came or went
        streamStateChanged, // a recording stream changed (corked, moved)
        // The server went away (stopped, restarted, crashed): nothing more
        // is heard on this watcher. Reported once.
        connectionLost,
    };
    // The server's stream indices after a `streamsChanged`, or why they could
    // not be read (after a `connectionLost`, only the status).
    struct StreamList {
        std::optional<QSet<quint32>> indices;
        int status = 0; // the server's error code when `indices` is absent
    };
    using ChangeHandler = std::function<void(Change change, const StreamList& streams)>;

    explicit PulseRecordingWatcher(qint64 ownPid);
    ~PulseRecordingWatcher();
    PulseRecordingWatcher(const PulseRecordingWatcher&) = delete;
    PulseRecordingWatcher& operator=(const PulseRecordingWatcher&) = delete;

    // Set before `start`; called on the watcher's thread.
    ChangeHandler onChange;

    // Connects and subscribes: 0, or the server's error code (the watcher
    // then stays idle). Lists the streams once into `initial` on success.
    int start(StreamList* initial = nullptr);
    // After a failed `start`: whether a server answered the connection (and
    // then refused the subscription) rather than none being there.
    bool reachedServer() const { return m_reachedServer; }
    // Ends the subscription and the thread; not from inside `onChange`.
    void stop();
    bool isListening() const;

private:
    struct Loop;
    std::unique_ptr<Loop> m_loop;
    qint64 m_ownPid;
    bool m_reachedServer = false;
};

} // namespace corvane
