/*
 * Talks to a PulseAudio server for two uses: short queries about devices and volume, and
 * long-running capture streams. Queries share one connection, which connection() makes or replaces
 * on demand and withServer() guards with a mutex and then the loop's lock; each capture stream
 * owns a separate connection. libpulse answers asynchronously on the loop's thread, so a caller
 * starts an operation, waits on the loop with the lock released, and is woken by a signal from the
 * callback. A subscription on the query connection turns changes of the default devices into Qt
 * signals.
 */
#include "platform/audio/PulseAudioSystem.h"

#include <QByteArray>
#include <QLoggingCategory>

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace corvane {

namespace {

Q_LOGGING_CATEGORY(lcPulse, "io.velbor.corvane.Audio")

constexpr int kMaxFramesPerBuffer = 4096;

// Sorts libpulse codes into the kinds callers act on; a code not listed, including 0, counts as a
// real fault.
AudioSystemError::Kind errorKind(int code)
{
    switch (code) {
    case PA_ERR_BUSY:
        return AudioSystemError::Kind::busy;
    case PA_ERR_TIMEOUT:
        return AudioSystemError::Kind::timedOut;
    // The server or the device is not there yet.
    case PA_ERR_CONNECTIONREFUSED:
    case PA_ERR_CONNECTIONTERMINATED:
    case PA_ERR_BADSTATE:
    case PA_ERR_NOENTITY:
        return AudioSystemError::Kind::unavailable;
    default:
        return AudioSystemError::Kind::failed;
    }
}

// The message joins the failed step and the server's text, so a refused connection in the step
// "connect" reads like "connect: Connection refused".
AudioSystemError makeError(int code, const char* step)
{
    return AudioSystemError(errorKind(code), code,
        QStringLiteral("%1: %2").arg(QString::fromLatin1(step), QString::fromUtf8(pa_strerror(code))));
}

} // namespace

std::optional<QString> soundServerErrorText(int code)
{
    // 0 is PA_OK and PA_ERR_MAX is one past the last code, so only the values between them have an
    // error text.
    if (code <= 0 || code >= PA_ERR_MAX)
        return std::nullopt;
    return QString::fromUtf8(pa_strerror(code));
}

// One server connection on a threaded main loop of its own. Its operations
// take the loop's lock; callbacks run on the loop's thread with it held.
class PulseConnection {
public:
    // Blocks until the server accepts or refuses the connection. Failure does not throw: the
    // object stays usable enough to ask isReady() and error(), and callers have to check isReady()
    // before they query.
    explicit PulseConnection(const char* threadName)
    {
        m_loop = pa_threaded_mainloop_new();
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Corvane");
        // Set before the loop's thread starts, so no lock is needed yet and no state change is
        // missed by the wait below.
        pa_context_set_state_callback(m_context, &PulseConnection::stateChanged, this);
        pa_threaded_mainloop_set_name(m_loop, threadName);
        if (pa_threaded_mainloop_start(m_loop) < 0) {
            // No context error exists for a thread that did not start, so the code is kept in
            // m_error, which error() prefers.
            m_error = PA_ERR_INTERNAL;
            return;
        }
        Lock lock(*this);
        // PA_CONTEXT_NOAUTOSPAWN keeps libpulse from launching a server of its own when none is
        // running.
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            m_error = pa_context_errno(m_context);
            return;
        }
        // The state is read again after every wake-up, because the context passes through several
        // intermediate states and each one signals.
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(m_context);
            if (state == PA_CONTEXT_READY)
                break;
            if (!PA_CONTEXT_IS_GOOD(state)) {
                m_error = pa_context_errno(m_context);
                break;
            }
            wait();
        }
    }

    ~PulseConnection()
    {
        {
            // With the lock held no callback is running, and clearing them here means none can
            // reach this object while it is torn down.
            Lock lock(*this);
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
        // Has to come after the lock is released: stopping joins the loop's thread, which needs
        // that lock to finish. Only then can the loop be freed.
        pa_threaded_mainloop_stop(m_loop);
        pa_threaded_mainloop_free(m_loop);
    }

    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    // Holds the loop's lock for a scope. It must not be taken around the stopping of the loop, and
    // it has to be held for every libpulse call on a running loop.
    class Lock {
    public:
        explicit Lock(PulseConnection& c)
            : m_loop(c.m_loop)
        {
            pa_threaded_mainloop_lock(m_loop);
        }
        ~Lock() { pa_threaded_mainloop_unlock(m_loop); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* m_loop;
    };

    // Under the lock.
    bool isReady() const { return pa_context_get_state(m_context) == PA_CONTEXT_READY; }
    // The stored code of a failed constructor wins; otherwise this is the context's latest error,
    // which later calls can overwrite, so read it right after a failure.
    int error() const { return m_error ? m_error : pa_context_errno(m_context); }
    pa_context* context() const { return m_context; }
    pa_threaded_mainloop* loop() const { return m_loop; }
    // Gives up the lock while waiting and holds it again on return, which lets the callbacks run.
    // Never call it on the loop's thread, since that thread is the one that would have to signal.
    void wait() { pa_threaded_mainloop_wait(m_loop); }
    void signal() { pa_threaded_mainloop_signal(m_loop, 0); }

    // Waits, under the lock, until `op` has run its callback; false when the
    // operation could not be started or was cancelled.
    bool finish(pa_operation* op)
    {
        // libpulse returns null when it cannot start an operation, for instance on a context that
        // is not ready, so a query on a lost connection ends here without waiting.
        if (!op)
            return false;
        pa_operation_state_t state;
        while ((state = pa_operation_get_state(op)) == PA_OPERATION_RUNNING)
            wait();
        // Drops the caller's reference, so finish() takes ownership of the operation and it must
        // not be used afterwards.
        pa_operation_unref(op);
        return state == PA_OPERATION_DONE;
    }

    // Runs an info query, `start(context, callback, userdata)`, calling
    // `each` for every entry it lists, and waits for its end.
    template <typename Info, typename Start, typename Each> void collect(Start start, Each each)
    {
        // Lives on the stack, which is enough because finish() does not return while the operation
        // can still call back.
        struct State {
            PulseConnection* connection;
            Each* each;
        } state { this, &each };
        // libpulse calls this once per entry with eol 0, then once more with a non-zero eol and no
        // entry, positive at the end of the list and negative on an error. Only that last call
        // wakes the waiter.
        void (*callback)(pa_context*, const Info*, int, void*)
            = [](pa_context*, const Info* info, int eol, void* data) {
                  auto* st = static_cast<State*>(data);
                  if (!info || eol != 0)
                      st->connection->signal();
                  else
                      (*st->each)(*info);
              };
        // The result is dropped, so a failed query looks like an empty list: callers start from an
        // empty value that stays empty if no entry comes. The entry is valid only during its
        // callback, so `each` has to copy what it keeps.
        finish(start(m_context, callback, &state));
    }

    // Server facts every query starts from.
    struct ServerFacts {
        QByteArray defaultSource;
        QByteArray defaultSink;
    };
    // Call under the lock. Gives nothing when the query fails, while a server without a default
    // device gives facts with an empty name; callers test for both.
    std::optional<ServerFacts> serverFacts()
    {
        struct Reply {
            PulseConnection* self;
            std::optional<ServerFacts> facts;
        } reply { this, std::nullopt };
        auto cb = [](pa_context*, const pa_server_info* info, void* data) {
            auto* r = static_cast<Reply*>(data);
            // libpulse passes no info when the request failed; the waiter is still signalled, and
            // the facts stay unset.
            if (info)
                r->facts = ServerFacts { QByteArray(info->default_source_name ? info->default_source_name : ""),
                    QByteArray(info->default_sink_name ? info->default_sink_name : "") };
            r->self->signal();
        };
        if (!finish(pa_context_get_server_info(m_context, cb, &reply)))
            return std::nullopt;
        return reply.facts;
    }

private:
    // Needed beyond the constructor too: when the connection is lost, running operations are
    // cancelled without their callbacks, and this signal is what wakes a finish() that waits on
    // one.
    static void stateChanged(pa_context*, void* data) { static_cast<PulseConnection*>(data)->signal(); }

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    int m_error = 0;
};

namespace {

// A record stream on the default source, or on the monitor of the default
// sink (what the computer plays), on a connection of its own so its
// callbacks never wait for another stream's or the queries' lock.
class PulseCaptureStream final : public AudioCaptureStream {
public:
    enum class Target { defaultSource, defaultSinkMonitor };

    // Connects at once and so can block, but an unreachable server shows only later, as an invalid
    // inputFormat() or a throw from start().
    explicit PulseCaptureStream(Target target)
        : m_target(target)
        , m_connection(std::make_unique<PulseConnection>(
              target == Target::defaultSource ? "cv.mic-capture" : "cv.system-capture"))
    {
    }

    ~PulseCaptureStream() override { stop(); }

    AudioStreamFormat inputFormat() override
    {
        PulseConnection::Lock lock(*m_connection);
        return resolve().format;
    }

    // Works out the device and format afresh, so the result can differ from an earlier
    // inputFormat() if the default changed in between. A stream that failed by itself still holds
    // m_stream, so stop() has to come before another start().
    void start(BufferHandler onBuffer, EventHandler onEvent) override
    {
        AudioStreamFormat format;
        QByteArray source;
        {
            PulseConnection::Lock lock(*m_connection);
            const Resolved resolved = resolve();
            format = resolved.format;
            source = resolved.source;
        }
        PulseConnection::Lock lock(*m_connection);
        if (m_stream)
            throw AudioSystemError(AudioSystemError::Kind::failed, PA_ERR_BADSTATE, QStringLiteral("already started"));
        // Checked before the format, because a lost connection also leaves the format invalid and
        // would otherwise be reported as a missing device.
        if (!m_connection->isReady())
            throw makeError(m_connection->error(), "connect");
        if (!format.isValid() || format.channelCount > int(PA_CHANNELS_MAX))
            throw AudioSystemError(AudioSystemError::Kind::unavailable, PA_ERR_NOENTITY,
                m_target == Target::defaultSource ? QStringLiteral("no input device")
                                                  : QStringLiteral("no monitor of the default output"));

        // Format and handlers have to be in place before the stream connects: the waits below
        // release the lock, so a first buffer can be handed over before start() returns.
        m_format = format;
        m_onBuffer = std::move(onBuffer);
        m_onEvent = std::move(onEvent);
        const pa_sample_spec spec { PA_SAMPLE_FLOAT32LE, uint32_t(format.sampleRate), uint8_t(format.channelCount) };
        pa_channel_map map;
        // The extending variant makes up a map for channel counts that have no standard layout,
        // where the plain one would fail.
        pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
        m_stream = pa_stream_new(
            m_connection->context(), m_target == Target::defaultSource ? "Microphone" : "System Audio", &spec, &map);
        if (!m_stream)
            throw makeError(m_connection->error(), "create stream");
        pa_stream_set_state_callback(m_stream, &PulseCaptureStream::stateChanged, this);
        pa_stream_set_read_callback(m_stream, &PulseCaptureStream::readable, this);
        pa_stream_set_moved_callback(m_stream, &PulseCaptureStream::moved, this);
        pa_stream_set_suspended_callback(m_stream, &PulseCaptureStream::suspended, this);

        // Microphone fragments of about 20 ms keep the first buffer close to
        // the start; system audio comes in blocks of the largest size a
        // buffer holds, for fewer wake-ups.
        pa_buffer_attr attr;
        attr.maxlength = uint32_t(-1);
        // These three matter for playback only; the value -1 leaves a setting to the server.
        attr.tlength = attr.prebuf = attr.minreq = uint32_t(-1);
        // At 48000 Hz stereo a frame is 2 x 4 = 8 bytes, so the microphone asks for 960 frames or
        // 7680 bytes, and system audio for 4096 frames or 32768 bytes.
        attr.fragsize = m_target == Target::defaultSource
            ? uint32_t(pa_usec_to_bytes(20 * PA_USEC_PER_MSEC, &spec))
            : uint32_t(pa_frame_size(&spec) * size_t(kMaxFramesPerBuffer));
        m_fragmentFrames = int(attr.fragsize / pa_frame_size(&spec));
        // A null device name lets the server pick its default source; the monitor has to be named.
        // PA_STREAM_ADJUST_LATENCY asks the server to adapt the device's latency to the fragment
        // size.
        if (pa_stream_connect_record(m_stream, m_target == Target::defaultSource ? nullptr : source.constData(), &attr,
                PA_STREAM_ADJUST_LATENCY)
            < 0) {
            // Read before the stream is released, so the exception carries the code of this
            // failure and not that of a later call. After the release, start() may be tried again.
            const int code = m_connection->error();
            releaseStream();
            throw makeError(code, "connect record stream");
        }
        for (;;) {
            const pa_stream_state_t state = pa_stream_get_state(m_stream);
            if (state == PA_STREAM_READY)
                break;
            if (!PA_STREAM_IS_GOOD(state)) {
                const int code = m_connection->error();
                releaseStream();
                throw makeError(code, "start record stream");
            }
            m_connection->wait();
        }
        // The server may grant another fragment size than the one asked for, and fragmentFrames()
        // reports the granted one.
        if (const pa_buffer_attr* granted = pa_stream_get_buffer_attr(m_stream))
            m_fragmentFrames = int(granted->fragsize / pa_frame_size(&spec));
        // The lock has been held since the stream was seen ready, so no failure can slip in
        // between. Failures before this point are thrown, later ones arrive as Event::failed.
        m_running.store(true, std::memory_order_release);
    }

    int fragmentFrames() const override { return m_fragmentFrames; }

    // Handlers run on the loop's thread under this same lock, so once it is taken none is running,
    // and none can start after the callbacks are cleared. Without a stream it only clears the flag
    // and the handlers.
    void stop() override
    {
        PulseConnection::Lock lock(*m_connection);
        // Cleared first so that the state change caused by the disconnect is not taken for a
        // failure.
        m_running.store(false, std::memory_order_release);
        if (m_stream) {
            pa_stream_disconnect(m_stream);
            releaseStream();
        }
        m_onBuffer = nullptr;
        m_onEvent = nullptr;
    }

    bool isRunning() const override { return m_running.load(std::memory_order_acquire); }

private:
    struct Resolved {
        AudioStreamFormat format;
        QByteArray source; // for the monitor only
    };
    // The device to record and its format; nothing while no server or
    // device answers. Under the connection's lock.
    Resolved resolve()
    {
        Resolved resolved;
        if (!m_connection->isReady())
            return resolved;
        const auto server = m_connection->serverFacts();
        if (!server)
            return resolved;
        // The microphone leaves `source` empty, since start() lets the server choose the default
        // source itself.
        if (m_target == Target::defaultSource) {
            if (server->defaultSource.isEmpty())
                return resolved;
            m_connection->collect<pa_source_info>(
                [&](pa_context* c, auto cb, void* d) {
                    return pa_context_get_source_info_by_name(c, server->defaultSource.constData(), cb, d);
                },
                [&](const pa_source_info& info) {
                    resolved.format
                        = AudioStreamFormat { double(info.sample_spec.rate), int(info.sample_spec.channels) };
                });
            return resolved;
        }
        if (server->defaultSink.isEmpty())
            return resolved;
        m_connection->collect<pa_sink_info>(
            [&](pa_context* c, auto cb, void* d) {
                return pa_context_get_sink_info_by_name(c, server->defaultSink.constData(), cb, d);
            },
            [&](const pa_sink_info& info) {
                // A sink without a monitor leaves the format invalid, which start() turns into its
                // "no monitor" error.
                if (!info.monitor_source_name || !*info.monitor_source_name)
                    return;
                resolved.format = AudioStreamFormat { double(info.sample_spec.rate), int(info.sample_spec.channels) };
                resolved.source = info.monitor_source_name;
            });
        return resolved;
    }

    // Under the lock, with m_stream set. The callbacks go first because libpulse may hold its own
    // reference to the stream beyond the unref and could still call into this object.
    void releaseStream()
    {
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        pa_stream_set_moved_callback(m_stream, nullptr, nullptr);
        pa_stream_set_suspended_callback(m_stream, nullptr, nullptr);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }

    void emitEvent(Event event)
    {
        if (m_onEvent)
            m_onEvent(event);
    }

    static void stateChanged(pa_stream* s, void* data)
    {
        auto* self = static_cast<PulseCaptureStream*>(data);
        // The exchange lets exactly one caller see the running flag set, so a failure is reported
        // once, and not at all during start() or after stop().
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(s)) && self->m_running.exchange(false))
            self->emitEvent(Event::failed);
        // Wakes the loop in start() that waits for the stream to become ready or fail.
        self->m_connection->signal();
    }

    // m_format is left alone: the stream keeps the format it was created with, and the server
    // converts from the new device.
    static void moved(pa_stream*, void* data) { static_cast<PulseCaptureStream*>(data)->emitEvent(Event::moved); }

    static void suspended(pa_stream* s, void* data)
    {
        // The server calls this on resuming as well, and the query can fail with a negative value,
        // so only 1 counts as suspended.
        if (pa_stream_is_suspended(s) == 1)
            static_cast<PulseCaptureStream*>(data)->emitEvent(Event::suspended);
    }

    static void readable(pa_stream* s, size_t, void* data)
    {
        auto* self = static_cast<PulseCaptureStream*>(data);
        const size_t frameBytes = sizeof(float) * size_t(self->m_format.channelCount);
        // Takes everything that is queued, since one callback may stand for several fragments.
        while (pa_stream_readable_size(s) > 0) {
            const void* bytes = nullptr;
            size_t length = 0;
            // A length of 0 means the buffer is empty, and libpulse forbids dropping a fragment
            // that was not peeked, so this returns before the drop.
            if (pa_stream_peek(s, &bytes, &length) < 0 || length == 0)
                return;
            // A hole (no data) stands for lost samples; there is nothing to hand on.
            if (bytes && self->m_onBuffer) {
                const auto* samples = static_cast<const float*>(bytes);
                int frames = int(length / frameBytes);
                // Splits a fragment to keep the handler's limit: 10000 frames go out as 4096, 4096
                // and 1808.
                while (frames > 0) {
                    const int chunk = std::min(frames, kMaxFramesPerBuffer);
                    self->m_onBuffer(samples, chunk, self->m_format);
                    // Samples are interleaved, so the pointer moves by frames times channels: 4096
                    // stereo frames are 8192 floats.
                    samples += size_t(chunk) * size_t(self->m_format.channelCount);
                    frames -= chunk;
                }
            }
            // Also needed for a hole; without the drop the same fragment would be peeked again
            // forever.
            pa_stream_drop(s);
        }
    }

    Target m_target;
    std::unique_ptr<PulseConnection> m_connection;
    pa_stream* m_stream = nullptr;
    int m_fragmentFrames = 0;
    AudioStreamFormat m_format;
    BufferHandler m_onBuffer;
    EventHandler m_onEvent;
    std::atomic<bool> m_running { false };
};

} // namespace

struct PulseAudioSystem::SourceFacts {
    QString description;
    bool bluetooth = false;
    double rate = 0;
};

// Connects right away, so that default-device changes are signalled even if nothing is ever
// queried.
PulseAudioSystem::PulseAudioSystem(QObject* parent)
    : AudioSystem(parent)
{
    const std::lock_guard guard(m_mutex);
    connection();
}

PulseAudioSystem::~PulseAudioSystem() = default;

// Not a passive check: it tries a new connection when the old one is gone, and may block for it.
bool PulseAudioSystem::isConnected()
{
    const std::lock_guard guard(m_mutex);
    return connection() != nullptr;
}

// Call with m_mutex held. Reuses a ready connection and otherwise builds a new one, so a restarted
// server is picked up by the next query. After a failure the dead connection stays in m_connection
// and is replaced on the next call.
PulseConnection* PulseAudioSystem::connection()
{
    if (m_connection) {
        PulseConnection::Lock lock(*m_connection);
        if (m_connection->isReady())
            return m_connection.get();
    }
    m_connection = std::make_unique<PulseConnection>("cv.pulse");
    {
        PulseConnection::Lock lock(*m_connection);
        if (!m_connection->isReady()) {
            qCInfo(lcPulse, "Sound server not reachable: %s", pa_strerror(m_connection->error()));
            return nullptr;
        }
    }
    // A subscription belongs to its connection, so every new one needs its own. The assignment
    // above has already stopped the old loop's thread, so the two cannot both write the last known
    // names.
    subscribe(*m_connection);
    return m_connection.get();
}

// Follows the server's default source so a change reaches the recorder even
// when the server moves running streams without telling them.
void PulseAudioSystem::subscribe(PulseConnection& c)
{
    PulseConnection::Lock lock(c);
    // Noted before subscribing, so the first event is compared with the real defaults and does not
    // report a change that never happened.
    if (const auto facts = c.serverFacts()) {
        m_lastDefaultSource = facts->defaultSource;
        m_lastDefaultSink = facts->defaultSink;
    }

    // Runs on the connection's thread, which the connection stops before
    // this object goes away.
    auto onEvent = [](pa_context* context, pa_subscription_event_type_t type, uint32_t, void* data) {
        if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SERVER)
            return;
        // Runs on the loop's thread, where waiting is not possible, so the answer is handled in a
        // second callback instead of through serverFacts().
        auto onInfo = [](pa_context*, const pa_server_info* info, void* data) {
            auto* self = static_cast<PulseAudioSystem*>(data);
            if (!info)
                return;
            const QByteArray source(info->default_source_name ? info->default_source_name : "");
            const QByteArray sink(info->default_sink_name ? info->default_sink_name : "");
            // A server event says only that something about the server changed, so the names are
            // compared to find what. The signals go out with the loop's lock held, so a directly
            // connected slot must not query this object.
            if (source != self->m_lastDefaultSource) {
                self->m_lastDefaultSource = source;
                Q_EMIT self->defaultInputDeviceChanged();
            }
            if (sink != self->m_lastDefaultSink) {
                self->m_lastDefaultSink = sink;
                Q_EMIT self->defaultOutputDeviceChanged();
            }
        };
        // Dropping our reference does not cancel the operation; its callback still runs.
        if (pa_operation* op = pa_context_get_server_info(context, onInfo, data))
            pa_operation_unref(op);
    };
    pa_context_set_subscribe_callback(c.context(), onEvent, this);
    if (pa_operation* op = pa_context_subscribe(c.context(), PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr))
        pa_operation_unref(op);
}

// Runs `query` on the calling thread with m_mutex and the loop's lock held, always taken in that
// order. Without a server the answer is a default-made one: an empty optional, false, or nothing
// for void.
template <typename Query>
auto PulseAudioSystem::withServer(Query query) -> decltype(query(std::declval<PulseConnection&>()))
{
    const std::lock_guard guard(m_mutex);
    PulseConnection* c = connection();
    using Answer = decltype(query(*c));
    if (!c)
        return Answer();
    PulseConnection::Lock lock(*c);
    return query(*c);
}

std::optional<QByteArray> PulseAudioSystem::defaultInputDeviceName()
{
    return withServer([](PulseConnection& c) -> std::optional<QByteArray> {
        const auto server = c.serverFacts();
        if (!server || server->defaultSource.isEmpty())
            return std::nullopt;
        return server->defaultSource;
    });
}

std::optional<AudioDeviceID> PulseAudioSystem::defaultInputDeviceID()
{
    return withServer([](PulseConnection& c) -> std::optional<AudioDeviceID> {
        const auto server = c.serverFacts();
        if (!server || server->defaultSource.isEmpty())
            return std::nullopt;
        // Stays empty if the source disappears between the two queries.
        std::optional<AudioDeviceID> id;
        c.collect<pa_source_info>(
            [&](pa_context* ctx, auto cb, void* d) {
                return pa_context_get_source_info_by_name(ctx, server->defaultSource.constData(), cb, d);
            },
            [&](const pa_source_info& info) { id = info.index; });
        return id;
    });
}

namespace {

// A property that is missing or not text counts as no match.
bool hasProperty(pa_proplist* properties, const char* key, const char* value)
{
    const char* found = pa_proplist_gets(properties, key);
    return found && qstrcmp(found, value) == 0;
}

} // namespace

// Shared by the three device queries below; each call asks the server anew, and an index that no
// longer exists gives nothing.
std::optional<PulseAudioSystem::SourceFacts> PulseAudioSystem::source(AudioDeviceID device)
{
    return withServer([device](PulseConnection& c) -> std::optional<SourceFacts> {
        std::optional<SourceFacts> facts;
        c.collect<pa_source_info>(
            [&](pa_context* ctx, auto cb, void* d) { return pa_context_get_source_info_by_index(ctx, device, cb, d); },
            [&](const pa_source_info& info) {
                facts = SourceFacts { QString::fromUtf8(info.description ? info.description : ""),
                    hasProperty(info.proplist, PA_PROP_DEVICE_BUS, "bluetooth"), double(info.sample_spec.rate) };
            });
        return facts;
    });
}

std::optional<QString> PulseAudioSystem::audioDeviceName(AudioDeviceID device)
{
    const auto facts = source(device);
    if (!facts || facts->description.isEmpty())
        return std::nullopt;
    return facts->description;
}

bool PulseAudioSystem::isBluetoothDevice(AudioDeviceID device)
{
    const auto facts = source(device);
    return facts && facts->bluetooth;
}

std::optional<double> PulseAudioSystem::nominalSampleRate(AudioDeviceID device)
{
    const auto facts = source(device);
    if (!facts || facts->rate <= 0)
        return std::nullopt;
    return facts->rate;
}

// The first match in the server's order wins, though the list is always read to its end. A source
// that does not state its form factor is not found.
std::optional<AudioDeviceID> PulseAudioSystem::findBuiltInMicrophone()
{
    const auto found = withServer([](PulseConnection& c) -> std::optional<AudioDeviceID> {
        std::optional<AudioDeviceID> id;
        c.collect<pa_source_info>(
            [](pa_context* ctx, auto cb, void* d) { return pa_context_get_source_info_list(ctx, cb, d); },
            [&](const pa_source_info& info) {
                // A sink's monitor is no microphone.
                if (!id && info.monitor_of_sink == PA_INVALID_INDEX
                    && hasProperty(info.proplist, PA_PROP_DEVICE_FORM_FACTOR, "internal"))
                    id = info.index;
            });
        return id;
    });
    if (found)
        qCInfo(lcPulse, "Found built-in microphone: device ID %u", *found);
    return found;
}

namespace {

struct SinkFacts {
    QByteArray name;
    pa_cvolume volume {};
    bool bluetooth = false;
};

// Call under the lock. Keeps the name with the facts, so a caller that changes the sink addresses
// the one it has just read, even if the default moves on meanwhile.
std::optional<SinkFacts> defaultSink(PulseConnection& c)
{
    const auto server = c.serverFacts();
    if (!server || server->defaultSink.isEmpty())
        return std::nullopt;
    std::optional<SinkFacts> facts;
    c.collect<pa_sink_info>(
        [&](pa_context* ctx, auto cb, void* d) {
            return pa_context_get_sink_info_by_name(ctx, server->defaultSink.constData(), cb, d);
        },
        [&](const pa_sink_info& info) {
            facts = SinkFacts { server->defaultSink, info.volume,
                hasProperty(info.proplist, PA_PROP_DEVICE_BUS, "bluetooth") };
        });
    return facts;
}

} // namespace

std::optional<bool> PulseAudioSystem::isDefaultOutputBluetooth()
{
    return withServer([](PulseConnection& c) -> std::optional<bool> {
        const auto sink = defaultSink(c);
        return sink ? std::optional(sink->bluetooth) : std::nullopt;
    });
}

std::optional<float> PulseAudioSystem::currentOutputVolume()
{
    return withServer([](PulseConnection& c) -> std::optional<float> {
        const auto sink = defaultSink(c);
        if (!sink || !pa_cvolume_valid(&sink->volume))
            return std::nullopt;
        // PA_VOLUME_NORM, 65536, is full volume: channels at 65536 and 32768 average 49152, which
        // gives 0.75.
        return float(double(pa_cvolume_avg(&sink->volume)) / double(PA_VOLUME_NORM));
    });
}

void PulseAudioSystem::setOutputVolume(float volume)
{
    // NaN would pass through the clamp below unchanged and has no defined rounding; infinities are
    // ignored too instead of becoming 0 or 1.
    if (!std::isfinite(volume))
        return;
    withServer([volume](PulseConnection& c) {
        const auto sink = defaultSink(c);
        if (!sink)
            return;
        // The sink is read first because the new volume needs its channel count. All channels get
        // the same level, so a balance between them is not kept: 0.5 sets each to 32768, and 1.5
        // is clamped to 65536.
        pa_cvolume target = sink->volume;
        const auto level = pa_volume_t(std::lround(double(std::clamp(volume, 0.0f, 1.0f)) * PA_VOLUME_NORM));
        pa_cvolume_set(&target, sink->volume.channels, level);
        auto done = [](pa_context*, int, void* data) { static_cast<PulseConnection*>(data)->signal(); };
        // Waits for the server's reply, so a volume read afterwards follows the change; whether
        // the server accepted it is not reported.
        c.finish(pa_context_set_sink_volume_by_name(c.context(), sink->name.constData(), &target, done, &c));
    });
}

// Looks up the same monitor name that a system audio stream needs at its start, but the default
// output can still change in between.
bool PulseAudioSystem::isSystemAudioCaptureAvailable()
{
    return withServer([](PulseConnection& c) {
        const auto server = c.serverFacts();
        if (!server || server->defaultSink.isEmpty())
            return false;
        bool hasMonitor = false;
        c.collect<pa_sink_info>(
            [&](pa_context* ctx, auto cb, void* d) {
                return pa_context_get_sink_info_by_name(ctx, server->defaultSink.constData(), cb, d);
            },
            [&](const pa_sink_info& info) { hasMonitor = info.monitor_source_name && *info.monitor_source_name; });
        return hasMonitor;
    });
}

// The stream has its own connection and does not depend on this object's one; an unreachable
// server still yields a stream, whose start() throws.
std::unique_ptr<AudioCaptureStream> PulseAudioSystem::createCaptureStream()
{
    return std::make_unique<PulseCaptureStream>(PulseCaptureStream::Target::defaultSource);
}

std::unique_ptr<AudioCaptureStream> PulseAudioSystem::createSystemAudioStream()
{
    return std::make_unique<PulseCaptureStream>(PulseCaptureStream::Target::defaultSinkMonitor);
}

} // namespace corvane
