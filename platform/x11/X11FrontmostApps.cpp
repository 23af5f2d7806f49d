#include "platform/x11/X11FrontmostApps.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace corvane {

namespace {

// One window property read as 32-bit items; empty when absent.
std::vector<unsigned long> cardinals(Display* display, Window window, Atom property, Atom type)
{
    Atom actualType = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(display, window, property, 0, 16, False, type, &actualType, &format, &items, &after, &data)
            == Success
        && data && format == 32) {
        const auto* longs = reinterpret_cast<unsigned long*>(data);
        values.assign(longs, longs + items);
    }
    if (data)
        XFree(data);
    return values;
}

int ignoreErrors(Display*, XErrorEvent*) { return 0; }

struct DesktopEntry {
    QString name;
    QString startupWMClass;
};

// The unlocalised Name and StartupWMClass of a desktop entry's main group.
DesktopEntry readDesktopEntry(const QString& path)
{
    DesktopEntry entry;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return entry;
    bool inMain = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inMain = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMain)
            continue;
        if (line.startsWith(QLatin1String("Name=")))
            entry.name = line.mid(5).trimmed();
        else if (line.startsWith(QLatin1String("StartupWMClass=")))
            entry.startupWMClass = line.mid(15).trimmed();
    }
    return entry;
}

} // namespace

X11FrontmostApps::X11FrontmostApps(QString ownBundleIdentifier, QByteArray displayName, QObject* parent)
    : FrontmostApps(parent)
    , m_ownBundleIdentifier(std::move(ownBundleIdentifier))
{
    m_display = XOpenDisplay(displayName.isEmpty() ? nullptr : displayName.constData());
    if (!m_display)
        return;
    // A window that goes away between two reads is no reason to end the process.
    XSetErrorHandler(ignoreErrors);
    m_activeWindowAtom = XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False);
    XSelectInput(m_display, DefaultRootWindow(m_display), PropertyChangeMask);
    XFlush(m_display);
    m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(m_display), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &X11FrontmostApps::readEvents);
    if (const auto front = frontmostApplication())
        m_lastPid = front->pid;
}

X11FrontmostApps::~X11FrontmostApps()
{
    m_notifier.reset();
    if (m_display)
        XCloseDisplay(m_display);
}

void X11FrontmostApps::readEvents()
{
    bool activeChanged = false;
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.type == PropertyNotify && event.xproperty.atom == m_activeWindowAtom)
            activeChanged = true;
    }
    if (!activeChanged)
        return;
    const std::optional<RunningApplication> front = frontmostApplication();
    const std::optional<qint64> pid = front ? std::optional<qint64>(front->pid) : std::nullopt;
    if (pid == m_lastPid)
        return;
    m_lastPid = pid;
    Q_EMIT applicationActivated(front);
}

std::optional<RunningApplication> X11FrontmostApps::frontmostApplication()
{
    if (!m_display)
        return std::nullopt;
    const std::vector<unsigned long> active
        = cardinals(m_display, DefaultRootWindow(m_display), m_activeWindowAtom, XA_WINDOW);
    if (active.empty() || active.front() == 0)
        return std::nullopt;
    return applicationOfWindow(active.front());
}

std::optional<RunningApplication> X11FrontmostApps::applicationOfWindow(unsigned long window)
{
    if (!m_display)
        return std::nullopt;
    const Atom pidAtom = XInternAtom(m_display, "_NET_WM_PID", False);
    const std::vector<unsigned long> pid = cardinals(m_display, window, pidAtom, XA_CARDINAL);
    if (pid.empty() || pid.front() == 0)
        return std::nullopt;
    RunningApplication application;
    application.pid = qint64(pid.front());
    application.window = window;
    application.executablePath = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(application.pid));
    XClassHint hint {};
    if (XGetClassHint(m_display, window, &hint)) {
        if (hint.res_class && *hint.res_class)
            application.bundleIdentifier = QString::fromUtf8(hint.res_class);
        if (hint.res_name)
            XFree(hint.res_name);
        if (hint.res_class)
            XFree(hint.res_class);
    }
    const bool own = application.pid == qint64(::getpid());
    if (own)
        application.bundleIdentifier = m_ownBundleIdentifier;
    if (!application.bundleIdentifier.isEmpty()) {
        const QString key = application.bundleIdentifier;
        if (!m_names.contains(key))
            m_names.insert(key, desktopEntryName(key));
        application.localizedName = m_names.value(key).value_or(QString());
    }
    if (application.localizedName.isEmpty() && own)
        application.localizedName = QCoreApplication::applicationName();
    return application;
}

bool X11FrontmostApps::isTerminated(const RunningApplication& application)
{
    return ::kill(pid_t(application.pid), 0) != 0 && errno == ESRCH;
}

std::optional<QString> X11FrontmostApps::desktopEntryName(const QString& windowClass)
{
    if (windowClass.isEmpty())
        return std::nullopt;
    const QStringList folders = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    std::optional<QString> byFileName;
    for (const QString& folder : folders) {
        const QDir dir(folder);
        for (const QString& file : dir.entryList({ QStringLiteral("*.desktop") }, QDir::Files)) {
            const DesktopEntry entry = readDesktopEntry(dir.filePath(file));
            if (entry.name.isEmpty())
                continue;
            if (entry.startupWMClass.compare(windowClass, Qt::CaseInsensitive) == 0)
                return entry.name;
            const QString base = file.chopped(8);
            if (!byFileName
                && (base.compare(windowClass, Qt::CaseInsensitive) == 0
                    || base.section(QLatin1Char('.'), -1).compare(windowClass, Qt::CaseInsensitive) == 0))
                byFileName = entry.name;
        }
    }
    return byFileName;
}

} // namespace corvane
