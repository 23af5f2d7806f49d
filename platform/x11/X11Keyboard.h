#pragma once

#include "platform/x11/KeyboardTap.h"

#include <QByteArray>

#include <array>
#include <atomic>
#include <bitset>
#include <mutex>
#include <thread>

struct _XDisplay;

namespace corvane {

// The tap on X11: a thread with its own connection reading XInput2 raw key
// events, which every client gets whatever window has the focus. Raw events
// carry no modifiers and no repeat flag, so the tap tracks the modifier
// keys itself and reads a second press without a release as a repeat.
// Swallowing is a passive grab (XGrabKey) of each combination; while one is
// active the keys come through the grab instead of raw.
class X11KeyboardTap final : public KeyboardTap {
public:
    // `displayName` empty: $DISPLAY.
    explicit X11KeyboardTap(QByteArray displayName = {});
    ~X11KeyboardTap() override;

    bool start(const QList<KeyboardGrab>& grabs, Handler handler) override;
    void stop() override;
    bool isValid() const override;
    bool isEnabled() const override { return m_enabled; }
    void setEnabled(bool enabled) override { m_enabled = enabled; }
    void setGrabs(const QList<KeyboardGrab>& grabs) override;
    QString failure() const override;

private:
    void run();
    void handleKey(int keycode, bool pressed, bool fromGrab);
    // Takes `grabs`; the refused ones are left out and named in the result.
    QStringList grab(const QList<KeyboardGrab>& grabs);
    void ungrabOne(const KeyboardGrab& g);
    void ungrabAll();
    void readKeyboardMap();
    void readKeysDown();
    void closeDisplay();

    QByteArray m_displayName;
    _XDisplay* m_display = nullptr;
    int m_xiOpcode = 0;
    int m_wakeFd = -1;
    std::thread m_thread;
    std::atomic<bool> m_stopping { false };
    std::atomic<bool> m_enabled { true };
    std::atomic<bool> m_connectionLost { false };
    Handler m_handler;

    mutable std::mutex m_mutex;
    QString m_failure;
    std::optional<QList<KeyboardGrab>> m_pendingGrabs;

    // Listener thread only.
    QList<KeyboardGrab> m_grabs;
    std::array<unsigned long, 256> m_keysyms {};
    std::array<unsigned, 256> m_modifierMasks {};
    std::bitset<256> m_down;
    unsigned m_held = 0;

    friend void onConnectionLost(_XDisplay*, void*);
};

// The keyboard queries over one shared connection of their own.
class X11KeyboardSystem final : public KeyboardSystem {
public:
    explicit X11KeyboardSystem(QByteArray displayName = {});
    ~X11KeyboardSystem() override;

    bool canListenToAllKeys() override;
    bool isAccessibilityEnabled() override;
    std::optional<double> idleSeconds() override;
    unsigned heldModifiers() override;
    bool isKeyDown(unsigned long keysym) override;
    void beep() override;
    std::unique_ptr<KeyboardTap> createTap() override;

private:
    // Opened on first use; nothing without a display. Under `m_mutex`.
    _XDisplay* display();

    QByteArray m_displayName;
    std::mutex m_mutex;
    _XDisplay* m_display = nullptr;
    bool m_triedOpen = false;
};

} // namespace corvane
