/*
 * Turns a granted screen-cast stream into cropped, scaled RGB32 frames for a handler. open runs
 * the portal's prompt and keeps the PipeWire descriptor; start needs that descriptor, hands it to
 * a PipeWire loop thread and offers raw video formats. On that thread the format callback stores
 * the format and asks for shared memory, then process picks the newest buffer, crops it and passes
 * a copy on. The caller's thread and the loop's thread share Impl, with the loop's lock between
 * them. teardown undoes it all for stop, the destructor and starts that fail halfway.
 */
#include "platform/wayland/PortalScreenCapture.h"

#include "platform/wayland/DesktopPortalRequest.h"

#include <QLoggingCategory>

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/utils/result.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include <unistd.h>

namespace corvane {

namespace {

Q_LOGGING_CATEGORY(portalCaptureLog, "corvane.ScreenCast.PipeWire")

void initPipeWire()
{
    // pw_init has to come before other PipeWire calls, and captures may start on different
    // threads, so call_once runs it a single time for the process.
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

// Marks when process handled the frame, on the monotonic clock, so setting the wall clock cannot
// make frame times jump back.
std::int64_t steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

struct PortalScreenCapture::Impl {
    Impl(QDBusConnection bus, PortalTokenStore tokens)
        : portal(std::move(bus), std::move(tokens))
    {
    }

    ScreenCastPortal portal;
    // Owned here from open until start passes it to PipeWire; -1 while nothing is held, which
    // start takes as not open.
    int fd = -1;
    ScreenCastStream granted;

    // start fills these three before PipeWire's thread exists, so process can read them there.
    ScreenCaptureConfiguration configuration;
    FrameHandler onFrame;
    StopHandler onStop;

    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    spa_hook coreListener {};
    spa_hook streamListener {};
    spa_video_info_raw format {};
    bool formatKnown = false;
    // Stays true after the first STREAMING state, so an UNCONNECTED that ends a running cast
    // differs from one before it ran.
    bool streaming = false;
    // Set under the loop's lock: no handler runs once it is.
    bool finished = false;

    QImage last;
    std::uint64_t sequence = 0;
    // Frames handed on and not yet released. Shared with the frames' queueSlot, so a frame that
    // outlives this Impl can still count down.
    std::shared_ptr<std::atomic<int>> inFlight = std::make_shared<std::atomic<int>>(0);

    // On PipeWire's thread, its lock held.
    void finish(const QString& reason)
    {
        // One breakdown can show up as a core error and a stream error; the first reason is
        // reported and onStop runs once.
        if (finished)
            return;
        finished = true;
        qCWarning(portalCaptureLog).noquote() << "Screen cast ended:" << reason;
        if (onStop)
            onStop(std::make_exception_ptr(ScreenCaptureError(ScreenCaptureError::failed, reason)));
    }

    void negotiateBuffers();
    void process();
    void teardown();
};

namespace {

void onCoreError(void* data, uint32_t id, int, int res, const char* message)
{
    auto* d = static_cast<PortalScreenCapture::Impl*>(data);
    // Errors on other objects, or with other codes, leave the cast running; -EPIPE on the core
    // means that the connection itself is gone.
    if (id == PW_ID_CORE && res == -EPIPE)
        d->finish(QStringLiteral("PipeWire went away: %1").arg(QString::fromUtf8(message)));
}

// Pausing is no end: the cast finishes on an error, or on UNCONNECTED once it has streamed.
void onStreamState(void* data, pw_stream_state, pw_stream_state state, const char* error)
{
    auto* d = static_cast<PortalScreenCapture::Impl*>(data);
    if (state == PW_STREAM_STATE_STREAMING)
        d->streaming = true;
    if (state == PW_STREAM_STATE_ERROR)
        d->finish(QStringLiteral("the stream failed: %1").arg(QString::fromUtf8(error ? error : "")));
    else if (state == PW_STREAM_STATE_UNCONNECTED && d->streaming)
        d->finish(QStringLiteral("the desktop ended the screen cast"));
}

void onStreamParam(void* data, uint32_t id, const spa_pod* param)
{
    auto* d = static_cast<PortalScreenCapture::Impl*>(data);
    if (id != SPA_PARAM_Format || !param)
        return;
    uint32_t mediaType = 0;
    uint32_t mediaSubtype = 0;
    if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video
        || mediaSubtype != SPA_MEDIA_SUBTYPE_raw)
        return;
    spa_video_info_raw format {};
    if (spa_format_video_raw_parse(param, &format) < 0)
        return;
    d->format = format;
    d->formatKnown = true;
    // Buffers are negotiated after the format, so the accepted memory types are sent as the reply
    // to it.
    d->negotiateBuffers();
}

void onStreamProcess(void* data) { static_cast<PortalScreenCapture::Impl*>(data)->process(); }

// The tables are zeroed first, so callbacks not set here stay null and PipeWire skips them.
// PipeWire keeps a pointer to the table, not a copy, so it must outlive the listener; hence the
// namespace scope.
const pw_core_events kCoreEvents = [] {
    pw_core_events events {};
    events.version = PW_VERSION_CORE_EVENTS;
    events.error = onCoreError;
    return events;
}();

const pw_stream_events kStreamEvents = [] {
    pw_stream_events events {};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = onStreamState;
    events.param_changed = onStreamParam;
    events.process = onStreamProcess;
    return events;
}();

} // namespace

void PortalScreenCapture::Impl::negotiateBuffers()
{
    // Shared memory only: a DMA-BUF would need a GPU to read back.
    uint8_t buffer[256];
    spa_pod_builder builder {};
    spa_pod_builder_init(&builder, buffer, sizeof buffer);
    // One bit per SPA_DATA type, so both kinds of memory are offered and either may be chosen.
    const int dataTypes = (1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr);
    const spa_pod* params[1];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType, SPA_POD_Int(dataTypes)));
    pw_stream_update_params(stream, params, 1);
}

void PortalScreenCapture::Impl::process()
{
    // Drains the queue down to the latest picture. With A, B and C waiting, A and B go straight
    // back unread and C is processed, so a slow handler skips pictures instead of falling behind.
    pw_buffer* newest = nullptr;
    while (pw_buffer* next = pw_stream_dequeue_buffer(stream)) {
        if (newest)
            pw_stream_queue_buffer(stream, newest);
        newest = next;
    }
    if (!newest)
        return;
    // Gives the buffer back on every return below. Without it each skipped frame would keep one of
    // the stream's few buffers, until the compositor had none left to fill.
    struct Requeue {
        pw_stream* stream;
        pw_buffer* buffer;
        ~Requeue() { pw_stream_queue_buffer(stream, buffer); }
    } requeue { stream, newest };
    if (finished || !formatKnown || !onFrame)
        return;

    spa_buffer* buffer = newest->buffer;
    if (buffer->n_datas < 1)
        return;
    const spa_data& plane = buffer->datas[0];
    // A cursor-only update or a frame the compositor marks unusable.
    if (!plane.data || !plane.chunk || plane.chunk->size == 0 || (plane.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED))
        return;
    if (auto* header
        = static_cast<spa_meta_header*>(spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header))))
        if (header->flags & SPA_META_HEADER_FLAG_CORRUPTED)
            return;

    const int width = int(format.size.width);
    const int height = int(format.size.height);
    // A chunk that tells no stride is taken as tightly packed, four bytes a pixel. At 1920x1080
    // that is 7680 bytes a row and 8294400 in all, which must fit in the plane behind the chunk's
    // offset, or the view would read past the mapping.
    const int stride = plane.chunk->stride > 0 ? plane.chunk->stride : width * 4;
    if (width <= 0 || height <= 0 || qint64(stride) * height > qint64(plane.maxsize) - plane.chunk->offset)
        return;
    // SPA names the byte order in memory. B, G, R, x is what RGB32 holds on a little-endian
    // machine, and R, G, B, x is RGBX8888. The alpha byte of the BGRA and RGBA variants is
    // ignored.
    QImage::Format pixelFormat = QImage::Format_RGB32;
    switch (format.format) {
    case SPA_VIDEO_FORMAT_BGRx:
    case SPA_VIDEO_FORMAT_BGRA:
        break;
    case SPA_VIDEO_FORMAT_RGBx:
    case SPA_VIDEO_FORMAT_RGBA:
        pixelFormat = QImage::Format_RGBX8888;
        break;
    default:
        return;
    }
    const QImage view(static_cast<const uchar*>(plane.data) + plane.chunk->offset, width, height, stride, pixelFormat);

    // Rounding, or an area partly off the screen, can put the crop outside the frame; the part
    // inside is kept.
    const QRect area = cropInFrame(configuration, granted, view.size()).intersected(view.rect());
    if (area.isEmpty())
        return;
    // The view only borrows PipeWire's memory, which is refilled once the buffer is requeued. The
    // copy lets the picture live on in the handler.
    QImage picture = view.copy(area);
    // The result has exactly the configured size, even if rounding the crop changed its
    // proportions by a pixel.
    if (picture.size() != QSize(configuration.width, configuration.height))
        picture = picture.scaled(
            configuration.width, configuration.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (picture.format() != QImage::Format_RGB32)
        picture = picture.convertToFormat(QImage::Format_RGB32);
    // Both pictures have the same size and format here, so the comparison is one of pixels. A
    // frame dropped for a full queue does not become `last`: with a depth of 2 and two frames
    // unreleased, a third is dropped, but the same picture coming again after a release is still
    // delivered.
    if (picture == last || inFlight->load() >= configuration.queueDepth)
        return;
    last = picture;

    ScreenCaptureFrame frame;
    frame.image = std::move(picture);
    frame.timeNs = steadyNs();
    frame.sequence = ++sequence;
    inFlight->fetch_add(1);
    // A shared_ptr runs its deleter even for a null pointer, so the count falls when the last copy
    // of the slot goes. That may happen on another thread, hence the atomic.
    frame.queueSlot = std::shared_ptr<void>(nullptr, [count = inFlight](void*) { count->fetch_sub(1); });
    onFrame(std::move(frame));
}

// Safe to repeat, as each handle is cleared once released. The order matters: stream before core,
// core before context, and the context only after the loop's thread has stopped.
void PortalScreenCapture::Impl::teardown()
{
    if (loop) {
        pw_thread_loop_lock(loop);
        finished = true;
        if (stream) {
            // Unhooked before the disconnect, so that the state change it causes does not reach
            // onStreamState.
            spa_hook_remove(&streamListener);
            pw_stream_disconnect(stream);
            pw_stream_destroy(stream);
            stream = nullptr;
        }
        if (core) {
            spa_hook_remove(&coreListener);
            pw_core_disconnect(core);
            core = nullptr;
        }
        pw_thread_loop_unlock(loop);
        // Stopping joins the loop's thread, which needs the lock to leave, so the lock is released
        // first. For the same reason teardown must not be reached from onFrame or onStop: they run
        // on that thread, and it would wait for itself.
        pw_thread_loop_stop(loop);
        if (context)
            pw_context_destroy(context);
        context = nullptr;
        pw_thread_loop_destroy(loop);
        loop = nullptr;
    }
    // Still held when the cast was opened but the descriptor never went to PipeWire.
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    portal.close();
}

bool PortalScreenCapture::onSharedMonitor(
    const ScreenCaptureConfiguration& configuration, const ScreenCastStream& granted)
{
    // A portal that tells no place shares the only monitor there is.
    if (granted.size.isEmpty())
        return true;
    // For a monitor at 1920,0 of 2560x1440, an 800x600 area at 2000,100 lies inside. One at
    // 1900,100 crosses the left edge and passes only if its screen's frame equals the monitor.
    const QRect monitor(granted.position, granted.size);
    // On XWayland the root window's pixels are the compositor's points; a
    // native Wayland window's screens have the compositor's points as theirs.
    return monitor.contains(configuration.sourceRect)
        || (!configuration.screenFrame.isEmpty() && configuration.screenFrame.toRect() == monitor);
}

QRect PortalScreenCapture::cropInFrame(
    const ScreenCaptureConfiguration& configuration, const ScreenCastStream& granted, const QSize& pixels)
{
    // The area's share of its screen, whatever pixels stand for a point;
    // without the screen's frame, of the shared monitor.
    QSizeF frame;
    // Relative to the frame's top left corner in both branches. Without a screen frame the
    // monitor's position is taken off: sourceRect at 2000,100 on a monitor at 1920,0 becomes
    // 80,100.
    QRectF area;
    if (!configuration.screenFrame.isEmpty()) {
        frame = configuration.screenFrame.size();
        area = configuration.screenArea;
    } else {
        frame = granted.size.isEmpty() ? QSizeF(pixels) : QSizeF(granted.size);
        area = QRectF(configuration.sourceRect.translated(-granted.position));
    }
    // As fractions, the area needs no scale factor. An area at 480,270 of 960x540 on a 1920x1080
    // screen starts at 0.25 and spans 0.5 both ways; in a 3840x2160 frame it becomes left 960, top
    // 540, right 2879 and bottom 1619.
    const QRectF share(area.x() / frame.width(), area.y() / frame.height(), area.width() / frame.width(),
        area.height() / frame.height());
    // Edges are rounded, not widths, so two areas that touch on the screen also touch in pixels.
    // The 1 taken off below is there because QRect's bottom right corner is inclusive.
    const auto at = [](double fraction, int length) { return int(std::lround(fraction * length)); };
    const int left = at(share.left(), pixels.width());
    const int top = at(share.top(), pixels.height());
    return QRect(
        QPoint(left, top), QPoint(at(share.right(), pixels.width()) - 1, at(share.bottom(), pixels.height()) - 1));
}

PortalScreenCapture::PortalScreenCapture(QDBusConnection bus, PortalTokenStore tokens)
    : d(std::make_unique<Impl>(std::move(bus), std::move(tokens)))
{
}

PortalScreenCapture::~PortalScreenCapture() { d->teardown(); }

ScreenCastStream PortalScreenCapture::stream() const { return d->granted; }

void PortalScreenCapture::open()
{
    ScreenCastPortal::Outcome outcome = ScreenCastPortal::Outcome::refused;
    try {
        outcome = d->portal.open(promptTimeoutMs);
    } catch (const DesktopPortalUnreachable& unreachable) {
        throw ScreenCaptureError(ScreenCaptureError::unavailable, unreachable.reason);
    }
    switch (outcome) {
    case ScreenCastPortal::Outcome::granted:
        break;
    case ScreenCastPortal::Outcome::cancelled:
        throw ScreenCaptureError(ScreenCaptureError::declined, QStringLiteral("the screen-share prompt was cancelled"));
    case ScreenCastPortal::Outcome::refused:
        throw ScreenCaptureError(ScreenCaptureError::declined, QStringLiteral("screen sharing was not allowed"));
    }
    // A descriptor from an earlier open that no start used would leak when overwritten.
    if (d->fd >= 0)
        ::close(d->fd);
    d->fd = d->portal.takePipeWireFd();
    d->granted = d->portal.stream();
}

void PortalScreenCapture::start(
    const ScreenCaptureConfiguration& configuration, FrameHandler onFrame, StopHandler onStop)
{
    if (d->fd < 0)
        throw ScreenCaptureError(ScreenCaptureError::unavailable, QStringLiteral("the screen cast is not open"));
    if (configuration.width <= 0 || configuration.height <= 0 || configuration.sourceRect.isEmpty())
        throw ScreenCaptureError(ScreenCaptureError::failed, QStringLiteral("an empty capture area"));
    if (!onSharedMonitor(configuration, d->granted)) {
        // Kept, the choice would fail every later recording of this area:
        // the next one asks which monitor to share again.
        d->portal.forgetPermission();
        throw ScreenCaptureError(
            ScreenCaptureError::failed, QStringLiteral("the area is not on the monitor that was shared"));
    }
    d->configuration = configuration;
    // With a depth of 0 the inFlight test in process would drop every frame.
    d->configuration.queueDepth = std::max(1, configuration.queueDepth);
    d->onFrame = std::move(onFrame);
    d->onStop = std::move(onStop);

    initPipeWire();
    d->loop = pw_thread_loop_new("corvane-cast", nullptr);
    if (!d->loop)
        throw ScreenCaptureError(ScreenCaptureError::failed, QStringLiteral("cannot start PipeWire's loop"));
    d->context = pw_context_new(pw_thread_loop_get_loop(d->loop), nullptr, 0);
    if (!d->context || pw_thread_loop_start(d->loop) < 0) {
        d->teardown();
        throw ScreenCaptureError(ScreenCaptureError::failed, QStringLiteral("cannot start PipeWire"));
    }
    // The loop's thread is running from here on, so calls on the core and the stream need its
    // lock. It also holds back the callbacks until the setup is complete.
    pw_thread_loop_lock(d->loop);
    // PipeWire takes the descriptor over.
    d->core = pw_context_connect_fd(d->context, std::exchange(d->fd, -1), nullptr, 0);
    if (!d->core) {
        // Unlocked before teardown, which joins the loop's thread and would hang if this thread
        // still held the lock. The failures below do the same.
        pw_thread_loop_unlock(d->loop);
        d->teardown();
        throw ScreenCaptureError(ScreenCaptureError::failed, QStringLiteral("cannot reach the screen cast's PipeWire"));
    }
    // The callbacks get Impl as a bare pointer. It stays valid because Impl is on the heap and
    // teardown removes the listeners before it is freed.
    pw_core_add_listener(d->core, &d->coreListener, &kCoreEvents, d.get());
    d->stream = pw_stream_new(d->core, "corvane-screen-area",
        pw_properties_new(
            PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    if (!d->stream) {
        pw_thread_loop_unlock(d->loop);
        d->teardown();
        throw ScreenCaptureError(ScreenCaptureError::failed, QStringLiteral("cannot make a PipeWire stream"));
    }
    pw_stream_add_listener(d->stream, &d->streamListener, &kStreamEvents, d.get());

    uint8_t buffer[1024];
    spa_pod_builder builder {};
    spa_pod_builder_init(&builder, buffer, sizeof buffer);
    const spa_rectangle defaultSize { 1280, 800 };
    const spa_rectangle minimumSize { 1, 1 };
    const spa_rectangle maximumSize { 16384, 16384 };
    const uint32_t fps = uint32_t(std::max(1, configuration.framesPerSecond));
    const spa_fraction variableRate { 0, 1 };
    const spa_fraction highestRate { 360, 1 };
    const spa_fraction wantedRate { fps, 1 };
    const spa_fraction lowestRate { 1, 1 };
    const spa_pod* params[1];
    // The format list starts with its default, so BGRx appears twice and the count is 5. The frame
    // rate may be anything from 0/1, which stands for a variable rate, while maxFramerate carries
    // the real limit: 30 frames a second asks for at most 30/1, and a configured 0 is raised to 1.
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_Format,
        SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
        SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
            SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defaultSize, &minimumSize, &maximumSize),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&wantedRate, &variableRate, &highestRate),
        SPA_FORMAT_VIDEO_maxFramerate, SPA_POD_CHOICE_RANGE_Fraction(&wantedRate, &lowestRate, &wantedRate)));
    // MAP_BUFFERS makes PipeWire map the memory, so process finds a pointer in plane.data.
    // PW_STREAM_FLAG_RT_PROCESS is left out, so process runs on the loop's thread under its lock,
    // where it may allocate and scale, and not on the realtime thread.
    const int connected = pw_stream_connect(d->stream, PW_DIRECTION_INPUT, d->granted.nodeId,
        pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
    pw_thread_loop_unlock(d->loop);
    if (connected < 0) {
        d->teardown();
        throw ScreenCaptureError(ScreenCaptureError::failed,
            QStringLiteral("cannot connect to the screen cast: %1").arg(QString::fromUtf8(spa_strerror(connected))));
    }
}

void PortalScreenCapture::stop() { d->teardown(); }

QImage PortalScreenCapture::picture(const QSize& pixelSize, int timeoutMs)
{
    if (pixelSize.isEmpty())
        return {};
    struct Shared {
        std::mutex lock;
        std::condition_variable arrived;
        QImage image;
        bool ended = false;
    };
    // Shared with both handlers, which Impl keeps after this method has returned, so it cannot
    // live on the stack.
    auto shared = std::make_shared<Shared>();
    ScreenCaptureConfiguration configuration;
    // The area is the whole screen, so its share is 0 to 1 and the crop is the full frame at any
    // scale. When the portal told no size, pixelSize serves as the frame with the same result.
    const QSize logical = d->granted.size.isEmpty() ? pixelSize : d->granted.size;
    configuration.sourceRect = QRect(d->granted.position, logical);
    configuration.screenFrame = QRectF(configuration.sourceRect);
    configuration.screenArea = QRectF(QPointF(), QSizeF(logical));
    configuration.width = pixelSize.width();
    configuration.height = pixelSize.height();
    configuration.queueDepth = 1;
    try {
        start(
            configuration,
            [shared](ScreenCaptureFrame frame) {
                std::lock_guard lock(shared->lock);
                // The first frame wins; those that arrive before stop are let go.
                if (shared->image.isNull())
                    shared->image = std::move(frame.image);
                shared->arrived.notify_all();
            },
            [shared](std::exception_ptr) {
                std::lock_guard lock(shared->lock);
                shared->ended = true;
                shared->arrived.notify_all();
            });
    } catch (const ScreenCaptureError& error) {
        qCWarning(portalCaptureLog).noquote() << "No picture of the screen:" << error.reason();
        return {};
    }
    QImage image;
    {
        std::unique_lock lock(shared->lock);
        // The predicate covers a frame or an end that came before the wait began, as well as
        // spurious wake-ups.
        shared->arrived.wait_for(
            lock, std::chrono::milliseconds(timeoutMs), [&] { return !shared->image.isNull() || shared->ended; });
        image = shared->image;
    }
    // Called with shared->lock released: a handler holds the loop's lock while it waits for that
    // one, and stop needs the loop's lock, so keeping both here could deadlock.
    stop();
    if (image.isNull())
        qCWarning(portalCaptureLog) << "No frame of the screen came in" << timeoutMs << "ms";
    return image;
}

} // namespace corvane
