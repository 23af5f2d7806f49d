#include "platform/x11/X11WindowTitles.h"

#include "platform/x11/X11Errors.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace corvane {

namespace {

enum X11WindowTitlesAtom { clientList, wmPid, wmName, utf8String, wmState, stateHidden };

// One property's raw items; empty when the window lacks it or has gone.
QByteArray x11WindowTitlesProperty(Display* d, Window w, Atom property, Atom type, int& format)
{
    Atom actualType = None;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    format = 0;
    QByteArray out;
    if (XGetWindowProperty(d, w, property, 0, 65536, False, type, &actualType, &format, &count, &after, &data)
            == Success
        && data && actualType == type) {
        const int itemSize = format == 32 ? int(sizeof(long)) : format / 8;
        out = QByteArray(reinterpret_cast<const char*>(data), qsizetype(count) * itemSize);
    }
    if (data)
        XFree(data);
    return out;
}

QList<unsigned long> x11WindowTitlesLongs(Display* d, Window w, Atom property, Atom type)
{
    int format = 0;
    const QByteArray raw = x11WindowTitlesProperty(d, w, property, type, format);
    QList<unsigned long> out;
    if (format != 32)
        return out;
    const auto* items = reinterpret_cast<const unsigned long*>(raw.constData());
    for (qsizetype i = 0; i < raw.size() / qsizetype(sizeof(long)); ++i)
        out << items[i];
    return out;
}

} // namespace

X11WindowTitles::X11WindowTitles(QByteArray displayName)
    : m_displayName(std::move(displayName))
{
}

X11WindowTitles::~X11WindowTitles()
{
    if (m_display) {
        untrapErrors(m_display);
        XCloseDisplay(m_display);
    }
}

Display* X11WindowTitles::display()
{
    if (!m_triedOpen) {
        m_triedOpen = true;
        m_display = XOpenDisplay(m_displayName.isEmpty() ? nullptr : m_displayName.constData());
        if (m_display) {
            // Windows close between two requests: their errors are not fatal.
            trapErrors(m_display);
            const char* names[] = { "_NET_CLIENT_LIST", "_NET_WM_PID", "_NET_WM_NAME", "UTF8_STRING", "_NET_WM_STATE",
                "_NET_WM_STATE_HIDDEN" };
            Atom atoms[6] = {};
            XInternAtoms(m_display, const_cast<char**>(names), 6, False, atoms);
            for (int i = 0; i < 6; ++i)
                m_atoms[i] = atoms[i];
        }
    }
    return m_display;
}

QList<WindowTitle> X11WindowTitles::visibleWindowTitles()
{
    Display* d = display();
    if (!d)
        return {};
    QList<WindowTitle> titles;
    const QList<unsigned long> windows = x11WindowTitlesLongs(d, DefaultRootWindow(d), m_atoms[clientList], XA_WINDOW);
    for (const unsigned long window : windows) {
        XWindowAttributes attributes {};
        if (!XGetWindowAttributes(d, window, &attributes) || attributes.map_state != IsViewable)
            continue;
        if (x11WindowTitlesLongs(d, window, m_atoms[wmState], XA_ATOM).contains(m_atoms[stateHidden]))
            continue;
        const QList<unsigned long> pid = x11WindowTitlesLongs(d, window, m_atoms[wmPid], XA_CARDINAL);
        if (pid.isEmpty() || pid.first() == 0)
            continue;
        int format = 0;
        const QByteArray name = x11WindowTitlesProperty(d, window, m_atoms[wmName], m_atoms[utf8String], format);
        if (format != 8 || name.isEmpty())
            continue;
        titles << WindowTitle { qint64(pid.first()), QString::fromUtf8(name) };
    }
    takeError(d);
    return titles;
}

} // namespace corvane
