#include "platform/x11/X11ClipboardReader.h"

#include "platform/x11/X11Errors.h"

#include <QElapsedTimer>
#include <QSet>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cerrno>
#include <poll.h>

#include <memory>

namespace corvane {

namespace {

// Targets that say something about the selection rather than hold its data.
const QSet<QByteArray>& protocolTargets()
{
    static const QSet<QByteArray> targets { "TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "DELETE",
        "INSERT_PROPERTY", "INSERT_SELECTION", "TEXT", "STRING", "COMPOUND_TEXT", "C_STRING", "UTF8_STRING" };
    return targets;
}

class Reader {
public:
    Reader(Display* display, int deadlineMs)
        : m_display(display)
        , m_deadlineMs(deadlineMs)
    {
        m_clock.start();
        const Window root = DefaultRootWindow(display);
        m_window = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(display, m_window, PropertyChangeMask);
        m_clipboard = XInternAtom(display, "CLIPBOARD", False);
        m_targets = XInternAtom(display, "TARGETS", False);
        m_incr = XInternAtom(display, "INCR", False);
        m_utf8 = XInternAtom(display, "UTF8_STRING", False);
        m_property = XInternAtom(display, "CORVANE_CLIPBOARD_READ", False);
    }

    ~Reader() { XDestroyWindow(m_display, m_window); }

    std::optional<QMap<QString, QByteArray>> read()
    {
        if (XGetSelectionOwner(m_display, m_clipboard) == None)
            return QMap<QString, QByteArray> {};
        const std::optional<QByteArray> targetList = convert(m_targets);
        if (!targetList)
            return std::nullopt;
        // Format-32 data arrives as longs, one per atom.
        const auto* atoms = reinterpret_cast<const long*>(targetList->constData());
        const qsizetype count = targetList->size() / qsizetype(sizeof(long));
        QMap<QString, Atom> wanted;
        bool hasUtf8 = false;
        for (qsizetype i = 0; i < count; ++i) {
            const Atom atom = Atom(atoms[i]);
            char* raw = atom != None ? XGetAtomName(m_display, atom) : nullptr;
            if (!raw)
                continue;
            const QByteArray name(raw);
            XFree(raw);
            if (atom == m_utf8)
                hasUtf8 = true;
            // Types as QClipboard names them: MIME types, plain text through
            // UTF8_STRING when the owner offers no "text/plain" of its own.
            if (name.contains('/') && !protocolTargets().contains(name))
                wanted.insert(QString::fromLatin1(name), atom);
        }
        if (hasUtf8 && !wanted.contains(QStringLiteral("text/plain")))
            wanted.insert(QStringLiteral("text/plain"), m_utf8);

        QMap<QString, QByteArray> formats;
        for (auto it = wanted.cbegin(); it != wanted.cend(); ++it) {
            bool refused = false;
            const std::optional<QByteArray> data = convert(it.value(), &refused);
            if (!data && !refused)
                return std::nullopt; // out of time: the clipboard as a whole is unread
            if (data && !data->isEmpty())
                formats.insert(it.key(), *data);
        }
        return formats;
    }

private:
    qint64 remainingMs() const { return m_deadlineMs - m_clock.elapsed(); }

    // The next event for our window that `accept` takes, until the deadline.
    template <typename Accept> bool waitFor(XEvent& event, Accept accept)
    {
        for (;;) {
            while (XPending(m_display) > 0) {
                XNextEvent(m_display, &event);
                if (accept(event))
                    return true;
            }
            const qint64 left = remainingMs();
            if (left <= 0)
                return false;
            pollfd fd { ConnectionNumber(m_display), POLLIN, 0 };
            if (poll(&fd, 1, int(left)) < 0 && errno != EINTR)
                return false;
        }
    }

    // The data of one target; nothing when refused (`refused` set) or late.
    std::optional<QByteArray> convert(Atom target, bool* refused = nullptr)
    {
        XDeleteProperty(m_display, m_window, m_property);
        XConvertSelection(m_display, m_clipboard, target, m_property, m_window, CurrentTime);
        XFlush(m_display);
        XEvent event;
        const bool answered = waitFor(event, [&](const XEvent& e) {
            return e.type == SelectionNotify && e.xselection.requestor == m_window
                && e.xselection.selection == m_clipboard && e.xselection.target == target;
        });
        if (!answered)
            return std::nullopt;
        if (event.xselection.property == None) {
            if (refused)
                *refused = true;
            return std::nullopt;
        }
        Atom type = None;
        QByteArray data;
        if (!takeProperty(&type, &data))
            return std::nullopt;
        if (type != m_incr)
            return data;
        // Large data comes in pieces, each announced by a new property value;
        // an empty piece ends it.
        QByteArray whole;
        for (;;) {
            const bool more = waitFor(event, [&](const XEvent& e) {
                return e.type == PropertyNotify && e.xproperty.window == m_window && e.xproperty.atom == m_property
                    && e.xproperty.state == PropertyNewValue;
            });
            if (!more)
                return std::nullopt;
            QByteArray piece;
            if (!takeProperty(&type, &piece))
                return std::nullopt;
            if (piece.isEmpty())
                return whole;
            whole += piece;
        }
    }

    // Reads and deletes our property; false when it cannot be read.
    bool takeProperty(Atom* type, QByteArray* data)
    {
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* value = nullptr;
        if (XGetWindowProperty(m_display, m_window, m_property, 0, 0x1FFFFFFF, True, AnyPropertyType, type, &format,
                &items, &after, &value)
            != Success)
            return false;
        std::unique_ptr<unsigned char, int (*)(void*)> owned(value, XFree);
        // Xlib hands format-32 items as longs and format-16 items as shorts.
        const size_t unit = format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
        if (value)
            *data = QByteArray(reinterpret_cast<const char*>(value), qsizetype(items * unit));
        return true;
    }

    Display* m_display;
    int m_deadlineMs;
    QElapsedTimer m_clock;
    Window m_window = 0;
    Atom m_clipboard = None;
    Atom m_targets = None;
    Atom m_incr = None;
    Atom m_utf8 = None;
    Atom m_property = None;
};

} // namespace

std::optional<QMap<QString, QByteArray>> X11ClipboardReader::read(int deadlineMs, const QByteArray& displayName)
{
    Display* display = XOpenDisplay(displayName.isEmpty() ? nullptr : displayName.constData());
    if (!display)
        return std::nullopt;
    trapErrors(display);
    std::optional<QMap<QString, QByteArray>> result;
    {
        Reader reader(display, deadlineMs);
        result = reader.read();
    }
    untrapErrors(display);
    XCloseDisplay(display);
    return result;
}

} // namespace corvane
