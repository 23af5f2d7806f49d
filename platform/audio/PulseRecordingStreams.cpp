/*
 * Finds out which processes record from a microphone, by one blocking read or by watching the
 * sound server. The read runs a main loop of its own on the calling thread, gathers sources and
 * recording streams, then joins the two to tell microphone streams from those that record a sink's
 * monitor. The watcher keeps a threaded main loop instead: subscription events arrive on its
 * thread, most lead to a fresh stream list, and the outcome goes to `onChange`. What both threads
 * touch is guarded by that loop's lock, which callbacks already hold. `start()` enables reports
 * once its setup is complete, and `stop()` silences them before it tears the connection down.
 */
#include "platform/audio/PulseRecordingStreams.h"

#include <QElapsedTimer>
#include <QLoggingCategory>

#include <pulse/pulseaudio.h>

#include <atomic>

namespace corvane {

namespace {

Q_LOGGING_CATEGORY(lcRecordingStreams, "io.velbor.corvane.Audio")

qint64 recordingStreamPid(const pa_proplist* properties)
{
    const char* text = properties ? pa_proplist_gets(properties, PA_PROP_APPLICATION_PROCESS_ID) : nullptr;
    if (!text)
        return 0;
    bool ok = false;
    const qint64 pid = QByteArray(text).toLongLong(&ok);
    // Zero stands for an unknown process: "4321" gives 4321, while a missing property or text that
    // is no number gives 0, which `isMicrophoneUse` rejects.
    return ok ? pid : 0;
}

// What one blocking read gathers; the callbacks fill it.
struct RecordingStreamsRead {
    QSet<quint32> monitors;
    QList<RecordingStreamFacts> streams;
    // Runs parallel to `streams`: entry i is the source index that stream i records from.
    QList<quint32> streamSources;
    // One count for each of the two lists requested; each list ends with exactly one callback
    // whose `eol` is nonzero, whether it succeeded or failed.
    int pending = 2;
    bool failed = false;
};

void recordingStreamsSourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata)
{
    auto* read = static_cast<RecordingStreamsRead*>(userdata);
    if (eol < 0)
        read->failed = true;
    if (eol != 0) {
        --read->pending;
        return;
    }
    if (info && info->monitor_of_sink != PA_INVALID_INDEX)
        read->monitors.insert(info->index);
}

void recordingStreamsOutputInfo(pa_context*, const pa_source_output_info* info, int eol, void* userdata)
{
    auto* read = static_cast<RecordingStreamsRead*>(userdata);
    if (eol < 0)
        read->failed = true;
    if (eol != 0) {
        --read->pending;
        return;
    }
    if (!info)
        return;
    // `onMonitor` is still false here, since it can be settled only when the source list is
    // complete too.
    read->streams << RecordingStreamFacts { info->index, recordingStreamPid(info->proplist), info->corked != 0, false };
    read->streamSources << info->source;
}

} // namespace

bool isMicrophoneUse(const RecordingStreamFacts& stream, qint64 ownPid)
{
    return !stream.corked && !stream.onMonitor && stream.pid > 0 && stream.pid != ownPid;
}

// Returns nothing when the server can't be reached, a list fails or time runs out, and an empty
// list when nobody records. `timeoutMs` is one budget for connecting and both lists together.
std::optional<QList<RecordingStreamFacts>> readRecordingStreams(int timeoutMs)
{
    pa_mainloop* loop = pa_mainloop_new();
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Corvane meeting detection");
    QElapsedTimer clock;
    clock.start();
    // One turn of the loop, waiting at most until the deadline.
    const auto turn = [&] {
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0)
            return false;
        // `pa_mainloop_prepare` takes microseconds, so 250 ms left become 250000.
        return pa_mainloop_prepare(loop, int(left * 1000)) >= 0 && pa_mainloop_poll(loop) >= 0
            && pa_mainloop_dispatch(loop) >= 0;
    };
    std::optional<QList<RecordingStreamFacts>> result;
    RecordingStreamsRead read;
    // The flag keeps libpulse from launching a server just to answer this query.
    bool ready = pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
    while (ready) {
        const pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_READY)
            break;
        if (!PA_CONTEXT_IS_GOOD(state) || !turn())
            ready = false;
    }
    if (ready) {
        pa_operation* sources = pa_context_get_source_info_list(context, recordingStreamsSourceInfo, &read);
        pa_operation* outputs = pa_context_get_source_output_info_list(context, recordingStreamsOutputInfo, &read);
        bool done = sources && outputs;
        while (done && read.pending > 0) {
            if (!turn())
                done = false;
        }
        for (pa_operation* op : { sources, outputs }) {
            if (op) {
                // After a timeout a list may still be running; cancelling it keeps its callback
                // from writing to the local `read`. Either pointer can be null if its request was
                // not sent.
                pa_operation_cancel(op);
                pa_operation_unref(op);
            }
        }
        if (done && !read.failed) {
            // With monitors {3}, a stream on source 3 is marked as a monitor recording and one on
            // source 5 is not.
            for (qsizetype i = 0; i < read.streams.size(); ++i)
                read.streams[i].onMonitor = read.monitors.contains(read.streamSources[i]);
            result = read.streams;
        }
    }
    if (!result)
        qCDebug(lcRecordingStreams) << "Recording streams unreadable:" << pa_strerror(pa_context_errno(context));
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_mainloop_free(loop);
    return result;
}

// Lists a process once however many streams it has. An unreadable server also gives an empty list,
// so callers can't tell it from nobody recording.
QList<qint32> microphoneUserProcessIDs(qint64 ownPid)
{
    QList<qint32> pids;
    for (const RecordingStreamFacts& stream : readRecordingStreams().value_or(QList<RecordingStreamFacts>())) {
        if (isMicrophoneUse(stream, ownPid) && !pids.contains(qint32(stream.pid)))
            pids << qint32(stream.pid);
    }
    return pids;
}

// The watcher's connection on its threaded main loop. Callbacks run on the
// loop's thread with the loop's lock held.
struct PulseRecordingWatcher::Loop {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    PulseRecordingWatcher* owner = nullptr;
    // Clients whose process is not `m_ownPid`. A removal event carries just an index, and the
    // client can no longer be queried by then, so this set decides whether the removal matters.
    QSet<quint32> foreignClients;
    bool listening = false;
    // Set on the loop's thread, read from any.
    std::atomic<bool> lost { false };

    struct ListRequest {
        Loop* loop;
        QSet<quint32> indices;
        Change change;
        StreamList* into; // a waiting caller's, or null to report
        bool done = false;
    };
    // Lists under way for a report; what a disconnect cancels is freed at stop.
    QSet<ListRequest*> requests;

    // Runs `onChange` on the loop's thread with the lock held, so the handler must not call
    // `stop()`, which waits for that very thread to end.
    void report(Change change, const StreamList& streams)
    {
        if (listening && owner->onChange)
            owner->onChange(change, streams);
    }

    static void streamListed(pa_context* c, const pa_source_output_info* info, int eol, void* userdata)
    {
        auto* request = static_cast<ListRequest*>(userdata);
        if (eol == 0) {
            if (info)
                request->indices.insert(info->index);
            return;
        }
        StreamList list;
        if (eol > 0)
            list.indices = request->indices;
        else
            list.status = pa_context_errno(c);
        Loop* self = request->loop;
        // A waiting caller owns its request, so it is filled and flagged before the wake-up but
        // not deleted. A request made for a report is freed here.
        if (request->into) {
            *request->into = list;
            request->done = true;
            pa_threaded_mainloop_signal(self->loop, 0);
            return;
        }
        self->requests.remove(request);
        self->report(request->change, list);
        delete request;
    }

    void listThenReport()
    {
        auto* request = new ListRequest { this, {}, Change::streamsChanged, nullptr };
        if (pa_operation* op = pa_context_get_source_output_info_list(context, streamListed, request)) {
            // Inserting after the call is early enough: the reply is dispatched by the loop's
            // thread, which can't go on until this callback returns.
            requests.insert(request);
            pa_operation_unref(op);
        } else {
            report(Change::streamsChanged, StreamList { std::nullopt, pa_context_errno(context) });
            delete request;
        }
    }

    static void clientSeen(pa_context*, const pa_client_info* info, int eol, void* userdata)
    {
        auto* self = static_cast<Loop*>(userdata);
        if (eol != 0 || !info)
            return;
        // The watcher's own process is skipped, so its connections cause no reports. The set also
        // absorbs a client seen twice, by the initial list and by its event.
        if (recordingStreamPid(info->proplist) == self->owner->m_ownPid || self->foreignClients.contains(info->index))
            return;
        self->foreignClients.insert(info->index);
        if (self->listening)
            self->listThenReport();
    }

    static void event(pa_context* c, pa_subscription_event_type_t type, uint32_t index, void* userdata)
    {
        auto* self = static_cast<Loop*>(userdata);
        const int facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const int kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT) {
            // A changed stream keeps its index, so no new list is fetched.
            if (kind == PA_SUBSCRIPTION_EVENT_CHANGE)
                self->report(Change::streamStateChanged, {});
            else
                self->listThenReport();
        } else if (facility == PA_SUBSCRIPTION_EVENT_CLIENT) {
            if (kind == PA_SUBSCRIPTION_EVENT_NEW) {
                if (pa_operation* op = pa_context_get_client_info(c, index, clientSeen, self))
                    pa_operation_unref(op);
            } else if (kind == PA_SUBSCRIPTION_EVENT_REMOVE && self->foreignClients.remove(index)) {
                self->listThenReport();
            }
        }
    }

    static void stateChanged(pa_context* c, void* userdata)
    {
        auto* self = static_cast<Loop*>(userdata);
        pa_threaded_mainloop_signal(self->loop, 0);
        // A context that failed or ended never comes back: its owner must
        // learn at once, or nothing is heard until it happens to reconnect.
        const pa_context_state_t state = pa_context_get_state(c);
        // `lost` limits this to one report per connection. A failure during `start()` is returned
        // as its status instead, as `listening` is still false.
        if ((state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) && self->listening && !self->lost) {
            self->lost = true;
            qCInfo(lcRecordingStreams) << "Sound server connection lost:" << pa_strerror(pa_context_errno(c));
            self->report(Change::connectionLost, StreamList { std::nullopt, pa_context_errno(c) });
        }
    }

    static void operationDone(pa_context*, int, void* userdata)
    {
        pa_threaded_mainloop_signal(static_cast<Loop*>(userdata)->loop, 0);
    }

    static void clientListed(pa_context* c, const pa_client_info* info, int eol, void* userdata)
    {
        clientSeen(c, info, eol, userdata);
        if (eol != 0)
            pa_threaded_mainloop_signal(static_cast<Loop*>(userdata)->loop, 0);
    }

    // Under the lock: waits until `op` has run.
    bool finish(pa_operation* op)
    {
        if (!op)
            return false;
        // The wait releases the lock while it sleeps. Other callbacks signal too, hence the loop;
        // a context that dies cancels the operation, which ends the wait with false.
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
            pa_threaded_mainloop_wait(loop);
        const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
        pa_operation_unref(op);
        return done;
    }
};

PulseRecordingWatcher::PulseRecordingWatcher(qint64 ownPid)
    : m_ownPid(ownPid)
{
}

PulseRecordingWatcher::~PulseRecordingWatcher() { stop(); }

bool PulseRecordingWatcher::isListening() const { return m_loop && m_loop->listening && !m_loop->lost.load(); }

// Returns 0 or a libpulse error code. While a loop exists, even one whose connection was lost, it
// returns 0 at once and leaves `initial` untouched; `stop()` must come first to connect anew.
int PulseRecordingWatcher::start(StreamList* initial)
{
    if (m_loop)
        return 0;
    auto loop = std::make_unique<Loop>();
    loop->owner = this;
    loop->loop = pa_threaded_mainloop_new();
    pa_threaded_mainloop_set_name(loop->loop, "cv.mic-usage");
    loop->context = pa_context_new(pa_threaded_mainloop_get_api(loop->loop), "Corvane meeting detection");
    pa_context_set_state_callback(loop->context, &Loop::stateChanged, loop.get());
    const auto release = [&] {
        pa_context_set_state_callback(loop->context, nullptr, nullptr);
        pa_context_set_subscribe_callback(loop->context, nullptr, nullptr);
        pa_context_disconnect(loop->context);
        pa_context_unref(loop->context);
    };
    if (pa_threaded_mainloop_start(loop->loop) < 0) {
        release();
        pa_threaded_mainloop_free(loop->loop);
        return PA_ERR_INTERNAL;
    }
    int status = 0;
    pa_threaded_mainloop_lock(loop->loop);
    if (pa_context_connect(loop->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        status = pa_context_errno(loop->context);
    while (status == 0) {
        const pa_context_state_t state = pa_context_get_state(loop->context);
        if (state == PA_CONTEXT_READY)
            break;
        if (!PA_CONTEXT_IS_GOOD(state))
            status = pa_context_errno(loop->context);
        else
            pa_threaded_mainloop_wait(loop->loop);
    }
    // Stays true if the subscription below fails, which separates a missing server from one that
    // refused.
    m_reachedServer = status == 0;
    if (status == 0) {
        pa_context_set_subscribe_callback(loop->context, &Loop::event, loop.get());
        const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT | PA_SUBSCRIPTION_MASK_CLIENT);
        // Subscribing comes before listing, so a client that connects in between is not missed.
        if (!loop->finish(pa_context_subscribe(loop->context, mask, &Loop::operationDone, loop.get()))
            || !loop->finish(pa_context_get_client_info_list(loop->context, &Loop::clientListed, loop.get())))
            status = pa_context_errno(loop->context) ? pa_context_errno(loop->context) : PA_ERR_UNKNOWN;
    }
    if (status == 0 && initial) {
        // This request lives on the stack, so the wait below ends only when it is filled or its
        // operation no longer runs. A failed list goes into `initial` and does not fail the start.
        Loop::ListRequest request { loop.get(), {}, Change::streamsChanged, initial };
        pa_operation* op = pa_context_get_source_output_info_list(loop->context, &Loop::streamListed, &request);
        if (!op)
            *initial = StreamList { std::nullopt, pa_context_errno(loop->context) };
        else {
            while (!request.done && pa_operation_get_state(op) == PA_OPERATION_RUNNING)
                pa_threaded_mainloop_wait(loop->loop);
            if (!request.done)
                *initial = StreamList { std::nullopt, pa_context_errno(loop->context) };
            pa_operation_unref(op);
        }
    }
    if (status != 0) {
        release();
        // The lock must be released before the stop, which joins a thread that needs it to finish.
        pa_threaded_mainloop_unlock(loop->loop);
        pa_threaded_mainloop_stop(loop->loop);
        pa_threaded_mainloop_free(loop->loop);
        return status;
    }
    loop->listening = true;
    pa_threaded_mainloop_unlock(loop->loop);
    m_loop = std::move(loop);
    return 0;
}

void PulseRecordingWatcher::stop()
{
    if (!m_loop)
        return;
    pa_threaded_mainloop_lock(m_loop->loop);
    m_loop->listening = false;
    pa_context_set_state_callback(m_loop->context, nullptr, nullptr);
    pa_context_set_subscribe_callback(m_loop->context, nullptr, nullptr);
    // Disconnecting cancels the lists under way, so their callbacks no longer run and the requests
    // can be deleted once the thread has ended.
    pa_context_disconnect(m_loop->context);
    pa_context_unref(m_loop->context);
    pa_threaded_mainloop_unlock(m_loop->loop);
    pa_threaded_mainloop_stop(m_loop->loop);
    pa_threaded_mainloop_free(m_loop->loop);
    qDeleteAll(m_loop->requests);
    m_loop.reset();
}

} // namespace corvane
