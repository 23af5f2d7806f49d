/*
 * Settles, before any window exists, which Qt platform plugin to start on, or composes the message
 * that says why none will do. The facts come in through replaceable probes, so the decision itself
 * touches no display server; the default probes open a real connection and drop it again. A result
 * carries a platform or a problem, never both, and neither means that Qt chooses for itself.
 */
#include "app/entry/QtPlatformChoice.h"

#include <QDir>
#include <QFile>
#include <QLibraryInfo>

#include <X11/Xlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace corvane {

namespace {

bool connects(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address {};
    // The name must leave room for the terminating zero, which the zeroed address already
    // supplies: with Linux's 108-byte sun_path, 107 bytes pass and 108 do not.
    if (name.isEmpty() || size_t(name.size()) >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // A socket file can outlive its server, so only an accepted connection counts as an answer.
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

} // namespace

QtPlatformChoice::Probes QtPlatformChoice::systemProbes()
{
    Probes probes;
    probes.xAnswers = [](const QString& display) {
        if (display.isEmpty())
            return false;
        Display* x = XOpenDisplay(display.toLocal8Bit().constData());
        if (!x)
            return false;
        XCloseDisplay(x);
        return true;
    };
    probes.waylandAnswers = [](const QString& display, const QString& runtimeFolder) {
        if (display.isEmpty())
            return false;
        // A bare name is looked up in the runtime folder: wayland-0 with /run/user/1000 gives
        // /run/user/1000/wayland-0.
        return connects(QDir::isAbsolutePath(display) ? display : QDir(runtimeFolder).filePath(display));
    };
    probes.hasWaylandPlugin = [] {
        const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
        // The wildcard covers plugin builds with a suffix, such as libqwayland-egl.so and
        // libqwayland-generic.so.
        return !platforms.entryList({ QStringLiteral("libqwayland*.so") }, QDir::Files).isEmpty();
    };
    return probes;
}

QtPlatformChoice QtPlatformChoice::decide(const QProcessEnvironment& environment, const Probes& probes)
{
    QtPlatformChoice choice;
    // Presence alone counts, so even an empty value stops the decision here, before a probe runs.
    if (environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
        return choice;
    const QString display = environment.value(QStringLiteral("DISPLAY"));
    const QString wayland = environment.value(QStringLiteral("WAYLAND_DISPLAY"));
    const bool x = probes.xAnswers(display);
    // Without a Wayland name, an X server that answers leaves both fields empty.
    if (wayland.isEmpty()) {
        if (!x)
            choice.problem = display.isEmpty()
                ? QStringLiteral("Corvane cannot open a window: no display was found (neither DISPLAY nor "
                                 "WAYLAND_DISPLAY is set).")
                : QStringLiteral("Corvane cannot open a window: the X server on display %1 does not answer.")
                      .arg(display);
        return choice;
    }
    if (x) {
        choice.platform = QByteArrayLiteral("xcb");
        return choice;
    }
    // A Wayland session without XWayland.
    if (!probes.waylandAnswers(wayland, environment.value(QStringLiteral("XDG_RUNTIME_DIR")))) {
        choice.problem
            = QStringLiteral("Corvane cannot open a window: the Wayland compositor on %1 does not answer, and no "
                             "X server (XWayland) does either.")
                  .arg(wayland);
        return choice;
    }
    if (probes.hasWaylandPlugin()) {
        choice.platform = QByteArrayLiteral("wayland");
        return choice;
    }
    choice.problem = QStringLiteral(
        "Corvane cannot open a window in this Wayland session: it has no XWayland, and Qt's Wayland platform plugin "
        "is not installed. Install the qt6-wayland package, or turn on XWayland.");
    return choice;
}

} // namespace corvane
