#include "platform/x11/X11ScreenCapture.h"

#include "platform/x11/X11Damage.h"
#include "platform/x11/X11Errors.h"

#include <QHash>
#include <QLoggingCategory>
#include <QPainter>
#include <QRegion>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xfixes.h>
#include <sys/ipc.h>
#include <sys/shm.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

Q_LOGGING_CATEGORY(lcScreenCapture, "io.velbor.corvane.ScreenCapture")

namespace corvane {

namespace {

std::int64_t steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

[[noreturn]] void fail(long code, const QString& reason)
{
    qCWarning(lcScreenCapture, "Screen capture unavailable: %s", qUtf8Printable(reason));
    throw ScreenCaptureError(code, reason);
}

// An image in memory shared with the X server. The image keeps the
// segment's address, so the segment does not move with it.
struct SharedImage {
    XImage* image = nullptr;
    std::unique_ptr<XShmSegmentInfo> segment = std::make_unique<XShmSegmentInfo>();
    bool attached = false;
};

} // namespace

struct X11ScreenCapture::Impl {
    QByteArray displayName;
    Display* display = nullptr;
    bool hasXFixes = false;

    ScreenCaptureConfiguration configuration;
    FrameHandler onFrame;
    StopHandler onStop;
    // The area as the server hands it over; with scaling only, the frames
    // themselves being the server's images otherwise.
    SharedImage source;
    // Rows of `source` that may no longer match the screen.
    QRegion sourceStale;
    SwsContext* scaler = nullptr;
    // What the server drew since the last look; without it every read
    // takes the whole area.
    std::unique_ptr<X11Damage> damage;
    std::vector<QRect> drawn;
    // Rows drawn on since the last frame handed on, in area coordinates.
    QRegion changedSinceDelivered;
    // Frames handed on since the start.
    std::uint64_t deliveredCount = 0;

    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopRequested = false;
    // Frames handed on whose consumer has not let go of them yet.
    std::shared_ptr<std::atomic<int>> inFlight = std::make_shared<std::atomic<int>>(0);

    // Frames of the pixel size; one that only this pool still holds is free.
    // Unscaled, each is a shared image the server writes into, so a frame
    // reaches the writer without a copy.
    // Each remembers the rows that may differ from the screen: what was
    // drawn since it was last filled and where the pointer went into it.
    // Only those are read again.
    struct Slot {
        QImage frame;
        SharedImage shared;
        QRegion stale;
    };
    std::vector<Slot> pool;
    QImage previous;
    // Where the pointer went into `previous` (area coordinates), and its shape.
    QRect previousCursor;
    unsigned long previousCursorSerial = 0;
    unsigned long cursorSerial = 0;
    QImage cursor;
    QPoint cursorHotspot;

    ~Impl()
    {
        releaseImage();
        if (display) {
            untrapErrors(display);
            XCloseDisplay(display);
        }
    }

    void releaseImage()
    {
        for (Slot& slot : pool)
            detach(slot.shared);
        pool.clear();
        char* sourceMapping = source.segment->shmaddr;
        detach(source);
        if (sourceMapping)
            shmdt(sourceMapping);
        if (scaler)
            sws_freeContext(scaler);
        scaler = nullptr;
        damage.reset();
        previous = QImage();
        previousCursor = QRect();
    }

    // The server lets go of the memory; it stays mapped until the last
    // frame over it is gone.
    void detach(SharedImage& shared)
    {
        if (shared.attached && display) {
            XShmDetach(display, shared.segment.get());
            XSync(display, False);
        }
        if (shared.image) {
            shared.image->data = nullptr; // the segment, not Xlib's to free
            XDestroyImage(shared.image);
        }
        shared = {};
    }

    // A shared image of `size`, attached to the server. Throws.
    SharedImage makeSharedImage(QSize size, void** mapping)
    {
        const int screen = DefaultScreen(display);
        SharedImage shared;
        shared.image = XShmCreateImage(display, DefaultVisual(display, screen), unsigned(DefaultDepth(display, screen)),
            ZPixmap, nullptr, shared.segment.get(), unsigned(size.width()), unsigned(size.height()));
        if (!shared.image || shared.image->bits_per_pixel != 32) {
            detach(shared);
            throw ScreenCaptureError(ScreenCaptureError::failed, QStringLiteral("cannot make a shared image"));
        }
        XShmSegmentInfo& segment = *shared.segment;
        segment.shmid
            = shmget(IPC_PRIVATE, size_t(shared.image->bytes_per_line) * shared.image->height, IPC_CREAT | 0600);
        if (segment.shmid < 0) {
            detach(shared);
            throw ScreenCaptureError(ScreenCaptureError::failed, QStringLiteral("cannot allocate shared memory"));
        }
        segment.shmaddr = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
        segment.readOnly = False;
        const bool mapped = segment.shmaddr != reinterpret_cast<char*>(-1);
        const bool attached = mapped && XShmAttach(display, &segment);
        const int error = takeError(display);
        // Gone once both sides have let go of it.
        shmctl(segment.shmid, IPC_RMID, nullptr);
        if (!mapped) {
            segment.shmaddr = nullptr;
            detach(shared);
            throw ScreenCaptureError(ScreenCaptureError::failed, QStringLiteral("cannot map shared memory"));
        }
        shared.image->data = segment.shmaddr;
        *mapping = segment.shmaddr;
        if (!attached || error != 0) {
            detach(shared);
            shmdt(*mapping);
            throw ScreenCaptureError(
                ScreenCaptureError::failed, QStringLiteral("cannot share memory with the X server"));
        }
        shared.attached = true;
        return shared;
    }

    static void unmapSegment(void* mapping) { shmdt(mapping); }

    // Written in place: the pool is its only holder, so nothing is copied.
    Slot& freeSlot()
    {
        for (Slot& slot : pool)
            if (slot.frame.isDetached())
                return slot;
        Slot slot;
        slot.stale = wholeArea();
        if (scaler) {
            // swscale may write past a row's end: the rows are padded.
            const int stride = (configuration.width * 4 + 63) / 64 * 64 + 64;
            auto* memory
                = static_cast<uchar*>(std::aligned_alloc(64, size_t(stride) * size_t(configuration.height + 2)));
            if (!memory)
                throw std::bad_alloc();
            slot.frame = QImage(
                memory, configuration.width, configuration.height, stride, QImage::Format_RGB32,
                [](void* m) { std::free(m); }, memory);
        } else {
            void* mapping = nullptr;
            slot.shared = makeSharedImage(configuration.sourceRect.size(), &mapping);
            slot.frame = QImage(static_cast<uchar*>(mapping), configuration.width, configuration.height,
                slot.shared.image->bytes_per_line, QImage::Format_RGB32, unmapSegment, mapping);
        }
        pool.push_back(std::move(slot));
        // At most the queue, the consumer's last frame and ours: beyond that
        // the oldest buffer goes back to the allocator.
        if (pool.size() > size_t(configuration.queueDepth) + 4) {
            detach(pool.front().shared);
            pool.erase(pool.begin());
        }
        return pool.back();
    }

    void refreshCursor()
    {
        XFixesCursorImage* shape = XFixesGetCursorImage(display);
        if (!shape)
            return;
        if (shape->cursor_serial != cursorSerial || cursor.isNull()) {
            cursorSerial = shape->cursor_serial;
            QImage pixels(shape->width, shape->height, QImage::Format_ARGB32_Premultiplied);
            for (int y = 0; y < shape->height; ++y) {
                auto* row = reinterpret_cast<quint32*>(pixels.scanLine(y));
                for (int x = 0; x < shape->width; ++x)
                    row[x] = quint32(shape->pixels[y * shape->width + x]);
            }
            cursor = pixels;
            cursorHotspot = QPoint(shape->xhot, shape->yhot);
        }
        cursorPosition = QPoint(shape->x, shape->y);
        XFree(shape);
    }
    QPoint cursorPosition;

    QRegion wholeArea() const { return QRegion(QRect(QPoint(0, 0), configuration.sourceRect.size())); }

    // Full-width rows of the area that `rect` (area coordinates) touches.
    QRect rowsOf(const QRect& rect) const
    {
        const QRect touched = rect.intersected(QRect(QPoint(0, 0), configuration.sourceRect.size()));
        return touched.isEmpty() ? QRect() : QRect(0, touched.y(), configuration.sourceRect.width(), touched.height());
    }

    // Where the pointer goes into the frame (area coordinates), empty when
    // it is not drawn or off the area.
    QRect cursorArea()
    {
        if (!configuration.showsCursor || !hasXFixes)
            return {};
        refreshCursor();
        if (cursor.isNull())
            return {};
        const QRect& source = configuration.sourceRect;
        return QRect(cursorPosition - cursorHotspot - source.topLeft(), cursor.size())
            .intersected(QRect(QPoint(0, 0), source.size()));
    }

    void drawCursor(QImage& frame, const QRect& area)
    {
        if (area.isEmpty())
            return;
        const QRect& source = configuration.sourceRect;
        QPainter painter(&frame);
        painter.scale(double(configuration.width) / source.width(), double(configuration.height) / source.height());
        painter.drawImage(cursorPosition - cursorHotspot - source.topLeft(), cursor);
    }

    // The rows `stale` names into `image`, a shared image of the area's
    // size, a band of rows per request; false when the server refused.
    bool readRows(XImage* image, QRegion& stale)
    {
        const QRect& area = configuration.sourceRect;
        // Close bands go as one: a request costs a trip to the server, a
        // few rows more cost little.
        constexpr int joinGap = 32;
        constexpr size_t maximumBands = 8;
        std::vector<std::pair<int, int>> bands; // first row, end row
        for (const QRect& rect : stale) {
            const int top = std::max(0, rect.top()), end = std::min(area.height(), rect.bottom() + 1);
            if (top >= end)
                continue;
            if (!bands.empty() && top - bands.back().second <= joinGap)
                bands.back().second = std::max(bands.back().second, end);
            else
                bands.emplace_back(top, end);
        }
        if (bands.size() > maximumBands)
            bands = { { bands.front().first, bands.back().second } };
        for (const auto& [top, end] : bands) {
            // The server writes at the image's offset in the segment, so a
            // header over some of the rows reads just those.
            XImage band = *image;
            band.height = end - top;
            band.data = image->data + std::ptrdiff_t(top) * image->bytes_per_line;
            if (!XShmGetImage(display, DefaultRootWindow(display), &band, area.x(), area.y() + top, AllPlanes))
                return false;
        }
        stale = QRegion();
        return true;
    }

    // Reads the area into a free buffer, the pointer at `cursorAt`; false
    // when the server refused.
    bool grab(QImage& frame, const QRect& cursorAt)
    {
        const QRect& area = configuration.sourceRect;
        Slot* free = nullptr;
        try {
            free = &freeSlot();
        } catch (const std::exception& error) {
            qCWarning(lcScreenCapture, "No memory for another frame: %s", error.what());
            return false;
        }
        Slot& slot = *free;
        if (scaler) {
            if (!readRows(source.image, sourceStale))
                return false;
            const uint8_t* planes[1] = { reinterpret_cast<const uint8_t*>(source.image->data) };
            const int strides[1] = { source.image->bytes_per_line };
            uint8_t* out[1] = { slot.frame.bits() };
            const int outStrides[1] = { int(slot.frame.bytesPerLine()) };
            sws_scale(scaler, planes, strides, 0, area.height(), out, outStrides);
        } else {
            if (!readRows(slot.shared.image, slot.stale))
                return false;
            // The pointer's rows are its own, not the screen's.
            slot.stale += rowsOf(cursorAt);
        }
        drawCursor(slot.frame, cursorAt);
        frame = slot.frame;
        return true;
    }

    // Adds what the server drew since the last look to every buffer's
    // stale rows and to the rows changed since the last frame handed on.
    void noteDrawing()
    {
        QRegion rows;
        if (damage && damage->take(drawn)) {
            const QPoint origin = configuration.sourceRect.topLeft();
            for (const QRect& rect : drawn)
                if (const QRect band = rowsOf(rect.translated(-origin)); !band.isEmpty())
                    rows += band;
        } else {
            rows = wholeArea();
        }
        if (rows.isEmpty())
            return;
        // Scaled, the buffers are written whole from the area's image.
        if (scaler)
            sourceStale += rows;
        else
            for (Slot& slot : pool)
                slot.stale += rows;
        changedSinceDelivered += rows;
    }

    // Whether `frame` shows what `previous` does. Unscaled, only rows drawn
    // on since then or under either pointer can differ; scaled, a change
    // spreads over its neighbours, so all rows are looked at.
    bool samePicture(const QImage& frame, const QRect& cursorAt)
    {
        if (previous.isNull() || previous.size() != frame.size())
            return false;
        if (scaler)
            return sameRows(frame);
        const size_t rowBytes = size_t(frame.width()) * 4;
        const qsizetype strideNow = frame.bytesPerLine(), stridePrevious = previous.bytesPerLine();
        const uchar* now = frame.constBits();
        const uchar* before = previous.constBits();
        QRegion rows = changedSinceDelivered;
        rows += rowsOf(cursorAt);
        rows += rowsOf(previousCursor);
        for (const QRect& band : rows)
            for (int y = std::max(0, band.top()); y <= band.bottom() && y < frame.height(); ++y)
                if (std::memcmp(before + y * stridePrevious, now + y * strideNow, rowBytes) != 0)
                    return false;
        return true;
    }

    // Row by row from where the last change was seen: what moves on a
    // screen mostly goes on moving there, so a changed picture is told
    // apart after a few rows instead of a full read of both.
    bool sameRows(const QImage& frame)
    {
        const int rows = frame.height();
        const size_t rowBytes = size_t(frame.width()) * 4;
        const qsizetype strideNow = frame.bytesPerLine(), stridePrevious = previous.bytesPerLine();
        const uchar* now = frame.constBits();
        const uchar* before = previous.constBits();
        const int start = std::clamp(changedRow, 0, rows - 1);
        for (int i = 0; i < rows; ++i) {
            const int y = (start + i) % rows;
            if (std::memcmp(before + y * stridePrevious, now + y * strideNow, rowBytes) != 0) {
                changedRow = y;
                return false;
            }
        }
        return true;
    }
    int changedRow = 0;

    void run()
    {
        using namespace std::chrono;
        const nanoseconds interval(1'000'000'000LL / std::max(1, configuration.framesPerSecond));
        auto next = steady_clock::now();
        for (;;) {
            {
                std::unique_lock lock(mutex);
                if (wake.wait_until(lock, next, [this] { return stopRequested; }))
                    return;
            }
            next += interval;
            const auto now = steady_clock::now();
            if (next < now)
                next = now; // behind: no catching up with a burst
            // A busy consumer misses this tick: the screen is not even read,
            // which leaves the memory and the server to the consumer catching
            // up. The next tick still sees any change.
            if (inFlight->load() >= configuration.queueDepth)
                continue;
            noteDrawing();
            const QRect cursorAt = cursorArea();
            // Nothing drawn and the pointer as it was: the last frame still
            // stands, without a read.
            if (!previous.isNull() && changedSinceDelivered.isEmpty() && cursorAt == previousCursor
                && cursorSerial == previousCursorSerial)
                continue;
            QImage frame;
            if (!grab(frame, cursorAt)) {
                const int error = takeError(display);
                qCWarning(lcScreenCapture, "Reading the screen failed (X error %d)", error);
                std::unique_lock lock(mutex);
                if (stopRequested)
                    return;
                lock.unlock();
                onStop(std::make_exception_ptr(
                    ScreenCaptureError(ScreenCaptureError::failed, QStringLiteral("XShmGetImage failed"))));
                return;
            }
            const std::int64_t time = steadyNowNs();
            const bool same = samePicture(frame, cursorAt);
            // Unscaled, what was drawn and the pointer's rows then and now are
            // all that can differ from the last frame; scaled, a change
            // spreads over its neighbours.
            std::optional<QRegion> changed;
            if (!previous.isNull() && !scaler)
                changed = changedSinceDelivered + rowsOf(cursorAt) + rowsOf(previousCursor);
            // Either way the screen as read is the last frame's picture.
            changedSinceDelivered = QRegion();
            if (same)
                continue;
            previous = frame;
            previousCursor = cursorAt;
            previousCursorSerial = cursorSerial;
            inFlight->fetch_add(1);
            ScreenCaptureFrame delivered { frame, time, nullptr, ++deliveredCount, std::move(changed) };
            delivered.queueSlot = std::shared_ptr<void>(nullptr, [count = inFlight](void*) { count->fetch_sub(1); });
            onFrame(std::move(delivered));
        }
    }
};

X11ScreenCapture::X11ScreenCapture(QByteArray displayName)
    : d(std::make_unique<Impl>())
{
    d->displayName = std::move(displayName);
}

X11ScreenCapture::~X11ScreenCapture() { stop(); }

void X11ScreenCapture::open()
{
    if (d->display)
        return;
    const QByteArray name = d->displayName.isEmpty() ? qgetenv("DISPLAY") : d->displayName;
    if (name.isEmpty())
        fail(ScreenCaptureError::unavailable,
            QStringLiteral("no X display (DISPLAY is not set; a Wayland session without X cannot be captured)"));
    Display* display = XOpenDisplay(name.constData());
    if (!display)
        fail(ScreenCaptureError::unavailable,
            QStringLiteral("cannot open X display %1").arg(QString::fromLocal8Bit(name)));
    if (!XShmQueryExtension(display)) {
        XCloseDisplay(display);
        fail(ScreenCaptureError::unavailable, QStringLiteral("the X server has no MIT-SHM extension"));
    }
    int eventBase = 0, errorBase = 0;
    d->hasXFixes = XFixesQueryExtension(display, &eventBase, &errorBase);
    if (!d->hasXFixes)
        qCWarning(lcScreenCapture, "The X server has no XFixes: the pointer is not recorded");
    trapErrors(display);
    d->display = display;
}

void X11ScreenCapture::start(const ScreenCaptureConfiguration& configuration, FrameHandler onFrame, StopHandler onStop)
{
    open();
    stop();
    Display* display = d->display;
    const int screen = DefaultScreen(display);
    const QRect root(0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen));
    // Rounding a scaled area can reach a pixel past the screen's edge; the
    // part on the screen is scaled to the pixel size instead.
    const QRect onScreen = configuration.sourceRect.intersected(root);
    if (onScreen.isEmpty() || onScreen.width() < configuration.sourceRect.width() - 2
        || onScreen.height() < configuration.sourceRect.height() - 2 || configuration.width < 1
        || configuration.height < 1)
        throw ScreenCaptureError(ScreenCaptureError::failed,
            QStringLiteral("area %1,%2 %3x%4 is not on the screen")
                .arg(configuration.sourceRect.x())
                .arg(configuration.sourceRect.y())
                .arg(configuration.sourceRect.width())
                .arg(configuration.sourceRect.height()));
    Visual* visual = DefaultVisual(display, screen);
    const int depth = DefaultDepth(display, screen);
    if (depth < 24 || visual->red_mask != 0xff0000 || visual->green_mask != 0xff00 || visual->blue_mask != 0xff)
        throw ScreenCaptureError(
            ScreenCaptureError::failed, QStringLiteral("the screen's pixel format (depth %1) is not BGRX").arg(depth));

    d->configuration = configuration;
    d->configuration.sourceRect = onScreen;
    d->configuration.queueDepth = std::max(1, configuration.queueDepth);
    d->onFrame = std::move(onFrame);
    d->onStop = std::move(onStop);
    const QRect& source = d->configuration.sourceRect;
    if (source.width() != configuration.width || source.height() != configuration.height) {
        try {
            void* mapping = nullptr;
            d->source = d->makeSharedImage(source.size(), &mapping);
        } catch (const ScreenCaptureError&) {
            d->releaseImage();
            throw;
        }
        d->scaler = sws_getContext(source.width(), source.height(), AV_PIX_FMT_BGR0, configuration.width,
            configuration.height, AV_PIX_FMT_BGR0, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!d->scaler) {
            d->releaseImage();
            throw ScreenCaptureError(ScreenCaptureError::failed, QStringLiteral("cannot scale the area"));
        }
    }
    d->damage = std::make_unique<X11Damage>(display);
    if (!d->damage->usable())
        qCWarning(lcScreenCapture, "The X server has no DAMAGE: every frame reads the whole area");
    d->sourceStale = d->wholeArea();
    d->changedSinceDelivered = d->wholeArea();
    d->deliveredCount = 0;
    try {
        // The first frame's memory now, so a server that will not share fails the start.
        d->freeSlot();
    } catch (const ScreenCaptureError&) {
        d->releaseImage();
        throw;
    }
    {
        const std::lock_guard lock(d->mutex);
        d->stopRequested = false;
    }
    d->thread = std::thread([impl = d.get()] { impl->run(); });
}

void X11ScreenCapture::stop()
{
    if (d->thread.joinable()) {
        {
            const std::lock_guard lock(d->mutex);
            d->stopRequested = true;
        }
        d->wake.notify_all();
        d->thread.join();
    }
    d->releaseImage();
    d->onFrame = nullptr;
    d->onStop = nullptr;
}

} // namespace corvane
