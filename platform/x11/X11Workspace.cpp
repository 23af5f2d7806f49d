#include "platform/x11/X11Workspace.h"

#include "platform/x11/X11Errors.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <csignal>

namespace corvane {

namespace {

// One property of type `type` as a list of 32-bit items (longs in Xlib).
QList<unsigned long> cardinals(Display* display, Window window, const char* name, Atom type)
{
    const Atom property = XInternAtom(display, name, False);
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    QList<unsigned long> out;
    if (XGetWindowProperty(display, window, property, 0, 4096, False, type, &actualType, &format, &count, &after, &data)
            == Success
        && data && format == 32 && actualType == type) {
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long i = 0; i < count; ++i)
            out << items[i];
    }
    if (data)
        XFree(data);
    return out;
}

} // namespace

X11Workspace::X11Workspace(QByteArray displayName)
    : m_displayName(std::move(displayName))
{
}

X11Workspace::~X11Workspace()
{
    if (m_display) {
        untrapErrors(m_display);
        XCloseDisplay(m_display);
    }
}

Display* X11Workspace::display()
{
    if (!m_triedOpen) {
        m_triedOpen = true;
        m_display = XOpenDisplay(m_displayName.isEmpty() ? nullptr : m_displayName.constData());
        // Windows come and go between two requests: their errors are not fatal.
        if (m_display)
            trapErrors(m_display);
    }
    return m_display;
}

QList<unsigned long> X11Workspace::windowsOf(const char* property)
{
    Display* d = display();
    if (!d)
        return {};
    const QList<unsigned long> windows = cardinals(d, DefaultRootWindow(d), property, XA_WINDOW);
    takeError(d);
    return windows;
}

QString X11Workspace::desktopEntryName(const QString& windowClass)
{
    if (windowClass.isEmpty())
        return {};
    const QStringList folders = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    QString byFileName;
    for (const QString& folder : folders) {
        const QDir dir(folder);
        for (const QString& file : dir.entryList({ QStringLiteral("*.desktop") }, QDir::Files)) {
            const QString base = QFileInfo(file).completeBaseName();
            const bool nameMatches = base.compare(windowClass, Qt::CaseInsensitive) == 0
                || base.endsWith(QLatin1Char('.') + windowClass, Qt::CaseInsensitive);
            QSettings entry(dir.filePath(file), QSettings::IniFormat);
            entry.beginGroup(QStringLiteral("Desktop Entry"));
            const QString wmClass = entry.value(QStringLiteral("StartupWMClass")).toString();
            const QString name = entry.value(QStringLiteral("Name")).toString();
            if (!name.isEmpty() && wmClass.compare(windowClass, Qt::CaseInsensitive) == 0)
                return name;
            if (nameMatches && byFileName.isEmpty())
                byFileName = name;
        }
    }
    return byFileName;
}

std::optional<RunningApplication> X11Workspace::describe(unsigned long window)
{
    Display* d = display();
    if (!d || window == None)
        return std::nullopt;
    const QList<unsigned long> pid = cardinals(d, window, "_NET_WM_PID", XA_CARDINAL);
    XClassHint hint { nullptr, nullptr };
    const bool hasClass = XGetClassHint(d, window, &hint) != 0;
    RunningApplication app;
    if (hasClass) {
        app.bundleIdentifier = QString::fromLocal8Bit(hint.res_class ? hint.res_class : "");
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    if (takeError(d) || pid.isEmpty() || pid.first() == 0)
        return std::nullopt;
    app.pid = qint64(pid.first());
    app.window = window;
    auto cached = m_names.constFind(app.bundleIdentifier);
    if (cached == m_names.constEnd())
        cached = m_names.insert(app.bundleIdentifier, desktopEntryName(app.bundleIdentifier));
    app.localizedName = cached->isEmpty() ? app.bundleIdentifier : *cached;
    app.executablePath = QFileInfo(QStringLiteral("/proc/%1/exe").arg(app.pid)).symLinkTarget();
    return app;
}

std::optional<RunningApplication> X11Workspace::frontmostApplication()
{
    const QList<unsigned long> active = windowsOf("_NET_ACTIVE_WINDOW");
    if (active.isEmpty())
        return std::nullopt;
    return describe(active.first());
}

QList<RunningApplication> X11Workspace::runningApplications()
{
    QList<RunningApplication> apps;
    for (const unsigned long window : windowsOf("_NET_CLIENT_LIST")) {
        if (const std::optional<RunningApplication> app = describe(window))
            apps << *app;
    }
    return apps;
}

bool X11Workspace::isTerminated(const RunningApplication& application)
{
    return application.pid <= 0 || (::kill(pid_t(application.pid), 0) != 0 && errno == ESRCH);
}

bool X11Workspace::activate(const RunningApplication& application)
{
    Display* d = display();
    if (!d || application.window == 0)
        return false;
    const Window root = DefaultRootWindow(d);
    if (windowsOf("_NET_SUPPORTING_WM_CHECK").isEmpty()) {
        XRaiseWindow(d, application.window);
        XSetInputFocus(d, application.window, RevertToParent, CurrentTime);
        return takeError(d) == 0;
    }
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = application.window;
    event.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2; // from a pager: window managers honour it
    event.xclient.data.l[1] = CurrentTime;
    event.xclient.data.l[2] = 0;
    const Status sent = XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    return sent != 0 && takeError(d) == 0;
}

} // namespace corvane
