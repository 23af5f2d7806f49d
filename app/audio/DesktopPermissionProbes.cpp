/*
 * Answers yes-or-no questions about what the desktop session allows, mostly by trying the thing
 * briefly: opening a stream, grabbing one pixel, querying an X extension. Sources passed to the
 * constructor take precedence, and defaults are created or looked up when a probe needs them. The
 * X11 probes first check the session's route, because under XWayland a call can succeed without
 * giving real access. A resource that cannot be opened gives false.
 */
#include "app/audio/PermissionProbes.h"

#include "app/calendar/AppleCalendarManager.h"
#include "core/calendar/GoogleAuthManager.h"
#include "platform/audio/PulseAudioSystem.h"
#include "platform/x11/X11Workspace.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>

#include <condition_variable>
#include <mutex>

namespace corvane {

namespace {

// An X display for one question, closed again whatever happens.
struct DisplayHandle {
    // Null when no X server can be reached, so users of the handle check `display` before any Xlib
    // call.
    Display* display = XOpenDisplay(nullptr);
    ~DisplayHandle()
    {
        if (display)
            XCloseDisplay(display);
    }
};

// Whether the stream starts and, within `waitMs`, delivers a first block
// or at least does not fail; stopped in every case.
bool opensAndReads(AudioCaptureStream& stream, int waitMs)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool delivered = false;
    bool failed = false;
    try {
        // Both callbacks use this function's locals by reference, so stop() has to end them before
        // the function returns.
        stream.start(
            [&](const float*, int frames, const AudioStreamFormat&) {
                if (frames <= 0)
                    return;
                const std::lock_guard lock(mutex);
                delivered = true;
                changed.notify_all();
            },
            [&](AudioCaptureStream::Event event) {
                if (event != AudioCaptureStream::Event::failed)
                    return;
                const std::lock_guard lock(mutex);
                failed = true;
                changed.notify_all();
            });
    } catch (const std::exception&) {
        stream.stop();
        return false;
    }
    {
        // The predicate catches an event that came before the wait began and ignores spurious
        // wakeups. If nothing arrives within `waitMs`, `failed` is still false and the answer is
        // true.
        std::unique_lock lock(mutex);
        // A monitor of an idle sink may stay quiet; only a failure counts.
        changed.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return delivered || failed; });
    }
    // Stopped without holding the mutex, since a callback still running may need it to finish.
    stream.stop();
    const std::lock_guard lock(mutex);
    return !failed;
}

} // namespace

DesktopPermissionProbes::DesktopPermissionProbes(Sources sources)
    : m_sources(std::move(sources))
{
}

DesktopPermissionProbes::~DesktopPermissionProbes() = default;

AudioSystem& DesktopPermissionProbes::audio()
{
    // An injected system is borrowed, not owned. Otherwise all probe objects share one instance,
    // created on first use.
    if (m_sources.audio)
        return *m_sources.audio;
    // One connection for the process's probes, never torn down under a call.
    static auto* shared = new PulseAudioSystem();
    return *shared;
}

// Passes once a default input exists, its format is valid and start() does not throw. No audio is
// awaited, unlike in systemAudioCaptures().
bool DesktopPermissionProbes::microphone()
{
    AudioSystem& sound = audio();
    if (!sound.defaultInputDeviceID())
        return false;
    std::unique_ptr<AudioCaptureStream> stream = sound.createCaptureStream();
    if (!stream || !stream->inputFormat().isValid())
        return false;
    try {
        stream->start([](const float*, int, const AudioStreamFormat&) {}, [](AudioCaptureStream::Event) {});
    } catch (const std::exception&) {
        stream->stop();
        return false;
    }
    stream->stop();
    return true;
}

bool DesktopPermissionProbes::systemAudioAvailable() { return audio().isSystemAudioCaptureAvailable(); }

bool DesktopPermissionProbes::systemAudioCaptures()
{
    std::unique_ptr<AudioCaptureStream> stream = audio().createSystemAudioStream();
    return stream && opensAndReads(*stream, m_sources.systemAudioReadMs);
}

bool DesktopPermissionProbes::screenGrab()
{
    // On XWayland the grab succeeds and reads black.
    if (session().route(SessionCapability::screenCapture) != CapabilityRoute::x11)
        return false;
    const DisplayHandle x;
    if (!x.display)
        return false;
    // Xlib's default error handler ends the process, so a refused grab must be swallowed here and
    // show up as a null image. The handler is process-wide, hence the restore below.
    const XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XImage* image = XGetImage(x.display, DefaultRootWindow(x.display), 0, 0, 1, 1, AllPlanes, ZPixmap);
    // Waits until the server has handled every request, so that a late error still meets the
    // silent handler.
    XSync(x.display, False);
    XSetErrorHandler(previous);
    if (!image)
        return false;
    XDestroyImage(image);
    return true;
}

QList<RunningApplication> DesktopPermissionProbes::runningApplications()
{
    // The workspace is created on first use, owned by `m_ownWorkspace` and cached in `m_sources`,
    // so later calls reuse it.
    if (!m_sources.workspace) {
        if (!m_ownWorkspace)
            m_ownWorkspace = std::make_unique<X11Workspace>();
        m_sources.workspace = m_ownWorkspace.get();
    }
    return m_sources.workspace->runningApplications();
}

bool DesktopPermissionProbes::calendar()
{
    // An injected check decides alone: when it returns false, the real calendars are not asked.
    if (m_sources.calendarConnected)
        return m_sources.calendarConnected();
    // The desktop's calendars count as much as Google's.
    return GoogleAuthManager::shared().isConnected() || AppleCalendarManager::shared().hasFullAccess();
}

bool DesktopPermissionProbes::desktopCalendarStore() { return AppleCalendarManager::shared().hasDeviceCalendars(); }

bool DesktopPermissionProbes::accessibility()
{
    QDBusInterface status(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QDBusConnection::sessionBus());
    if (!status.isValid())
        return false;
    // Properties.Get wraps its answer in a D-Bus variant, hence the double unwrapping; an error
    // reply counts as disabled.
    const QDBusReply<QDBusVariant> enabled
        = status.call(QStringLiteral("Get"), QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"));
    return enabled.isValid() && enabled.value().variant().toBool();
}

bool DesktopPermissionProbes::inputMonitoring()
{
    // XWayland delivers keys only while one of its windows has focus.
    if (session().route(SessionCapability::globalHotkeys) != CapabilityRoute::x11)
        return false;
    const DisplayHandle x;
    if (!x.display)
        return false;
    int opcode = 0;
    int event = 0;
    int error = 0;
    if (!XQueryExtension(x.display, "XInputExtension", &opcode, &event, &error))
        return false;
    // Raw events need XInput 2.0.
    int major = 2;
    int minor = 0;
    return XIQueryVersion(x.display, &major, &minor) == Success;
}

} // namespace corvane
