#pragma once

#include "realtime/journal/RealtimeFinalizationRecord.h"
#include "realtime/stream/RealtimeStreamCompletion.h"
#include "realtime/stream/RealtimeStreamConfiguration.h"
#include "realtime/stream/RealtimeStreamFailure.h"
#include "realtime/stream/RealtimeStreamLogEvent.h"
#include "realtime/stream/RealtimeStreamPreview.h"
#include "realtime/stream/RealtimeStreamTransport.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>

namespace corvane {

class Clock;
class WorkerHost;

// One live-transcription stream of one recording attempt: numbered audio
// chunks go out in order under queue limits, the server's messages fold into
// the transcript, and the stream ends exactly once with a completion.
//
// The stream and its transport live on a live-transcription thread of their
// own; every operation may be awaited from any thread with an event loop and
// runs there in turn. The preview and log handlers are called on that thread,
// in order, and must only hand the value on.
class RealtimeStreamClient {
public:
    class StartError : public std::exception {
    public:
        enum class Case { alreadyStarted };
        explicit StartError(Case c = Case::alreadyStarted)
            : m_case(c)
        {
        }
        Case kind() const { return m_case; }
        const char* what() const noexcept override { return "alreadyStarted"; }
        friend bool operator==(const StartError& a, const StartError& b) { return a.m_case == b.m_case; }

    private:
        Case m_case;
    };

    using PreviewHandler = std::function<void(const RealtimeStreamPreview&)>;
    using LogHandler = std::function<void(const RealtimeStreamLogEvent&)>;

    // Where the stream runs and what it reads the time from. Tests run it on
    // their own thread (`ownThread` false) with a fake clock.
    struct Runtime {
        Clock* clock = nullptr; // the system clock when null
        bool ownThread = true;
    };

    // Fixed limits.
    static constexpr qint64 maximumChunkBytes = 32000;
    static constexpr qint64 maximumFrames = 57600000;
    static constexpr quint64 maximumDurationMilliseconds = 3600000;
    static constexpr quint64 keepaliveAfterMilliseconds = 15000;
    static constexpr quint64 watchdogPeriodMilliseconds = 250;
    static constexpr quint64 previewIntervalMilliseconds = 250;
    static constexpr qsizetype previewSegmentCount = 80;

    // On a thread of its own, with the system clock.
    RealtimeStreamClient(RealtimeAttemptKey key, RealtimeStreamConfiguration configuration,
        std::shared_ptr<RealtimeStreamTransport> transport, PreviewHandler onPreview, LogHandler onLog);
    RealtimeStreamClient(RealtimeAttemptKey key, RealtimeStreamConfiguration configuration,
        std::shared_ptr<RealtimeStreamTransport> transport, PreviewHandler onPreview, LogHandler onLog,
        Runtime runtime);
    // Stops the stream's work and closes its transport without reporting
    // anything.
    virtual ~RealtimeStreamClient();
    RealtimeStreamClient(const RealtimeStreamClient&) = delete;
    RealtimeStreamClient& operator=(const RealtimeStreamClient&) = delete;

    // Readable from any thread.
    const RealtimeAttemptKey& key() const { return m_key; }
    const RealtimeStreamConfiguration& configuration() const { return m_configuration; }

    // Builds the request and connects. Throws StartError (started before) or
    // the configuration's RequestError (nothing changed); a connection that
    // fails ends the stream instead.
    virtual QCoro::Task<> start(QUrl baseURL, QString token, bool allowLoopbackInsecure);
    // Queues one chunk with the next sequence number. False: the stream is
    // over (this chunk may have ended it).
    virtual QCoro::Task<bool> append(QByteArray chunk, qint64 sequence);
    // No more audio: sends what is queued and the end message, then waits
    // for the outcome.
    virtual QCoro::Task<RealtimeStreamCompletion> finish();
    // Waits for the outcome without ending the input.
    virtual QCoro::Task<RealtimeStreamCompletion> value();
    virtual QCoro::Task<> cancel();
    // Ends the stream as incomplete with `failure`, unless it has ended.
    virtual QCoro::Task<> fail(RealtimeStreamFailure failure);
    // The transcript received so far.
    virtual QCoro::Task<QString> transcriptText();

protected:
    // For stand-ins that replace every operation: no thread, no transport.
    RealtimeStreamClient(RealtimeAttemptKey key, RealtimeStreamConfiguration configuration);

private:
    class Core;
    template <typename T, typename Operation> QCoro::Task<T> onCore(Operation operation);

    const RealtimeAttemptKey m_key;
    const RealtimeStreamConfiguration m_configuration;
    Core* m_core = nullptr;
    std::unique_ptr<WorkerHost> m_host;
};

} // namespace corvane
