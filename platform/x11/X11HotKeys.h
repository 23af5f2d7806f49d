#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>

#include <cstdint>
#include <functional>

class QSocketNotifier;
struct _XDisplay;

namespace corvane {

void onHotKeysConnectionLost(_XDisplay*, void*);

// System-wide hot keys on X11: key combinations grabbed on the root window
// of a connection of our own, whose presses come back on the main thread.
// A registration carries an identity (a four-character signature and a
// number) so that one handler can tell its own hot keys from others.
// Main thread only.
class X11HotKeys final : public QObject {
    Q_OBJECT
public:
    // What failing calls report as their error domain.
    static constexpr const char* errorDomain = "X11";
    // X's BadAccess: another client holds the key; it may let go later.
    static constexpr int keyTakenError = 10;

    struct Identity {
        std::uint32_t signature = 0;
        std::uint32_t id = 0;
        friend bool operator==(const Identity&, const Identity&) = default;
    };
    // True when the press was the handler's own.
    using Handler = std::function<bool(const Identity&)>;
    using Ref = std::uint64_t;

    static constexpr std::uint32_t fourCharCode(const char (&code)[5])
    {
        return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16)
            | (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
    }

    // `displayName` empty: $DISPLAY.
    explicit X11HotKeys(QByteArray displayName = {}, QObject* parent = nullptr);
    ~X11HotKeys() override;

    // Opens the connection and starts reading its key presses. False, with
    // nothing installed, when there is no display to connect to.
    bool installEventHandler(Handler handler);
    bool hasEventHandler() const { return m_display != nullptr; }

    // Grabs the key of `keysym` with the X modifier mask `modifiers`, in
    // every Caps Lock and Num Lock state. Returns 0 and sets `ref`, or the
    // X error (BadAccess, 10, when another client holds the combination;
    // BadValue, 2, when the keyboard has no such key), with nothing grabbed.
    int registerHotKey(unsigned long keysym, unsigned modifiers, Identity identity, Ref& ref);
    void unregisterHotKey(Ref ref);

    // Reads what the server has sent; normally driven by the connection.
    void processEvents();

private:
    friend void onHotKeysConnectionLost(_XDisplay*, void*);
    struct Registration {
        Ref ref = 0;
        unsigned keycode = 0;
        unsigned modifiers = 0;
        Identity identity;
    };
    void ungrab(const Registration& registration);

    QByteArray m_displayName;
    _XDisplay* m_display = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    bool m_connectionLost = false;
    Handler m_handler;
    QList<Registration> m_registrations;
    Ref m_nextRef = 1;
};

} // namespace corvane
