#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

// One keyboard event as the desktop saw it, in X terms: the key's keysym
// (unshifted), the Shift/Control/Alt/Super mask held with it (X masks) and
// whether it is a repeat of a key already down.
struct KeyboardTapEvent {
    // The two `disabled` kinds never come from X11, which does not switch a
    // listener off; other taps may.
    enum class Type { keyDown, keyUp, modifierChanged, disabledByTimeout, disabledByUserInput };
    Type type = Type::keyDown;
    unsigned long keysym = 0;
    unsigned modifiers = 0; // after the change, for `modifierChanged`
    bool isRepeat = false;
};

// A key combination whose presses other applications must not see.
struct KeyboardGrab {
    unsigned long keysym = 0;
    unsigned modifiers = 0; // X mask; Lock and NumLock variants are added
    friend bool operator==(const KeyboardGrab&, const KeyboardGrab&) = default;
};

// A listener to every key event of the desktop. With grabs it also keeps the
// grabbed combinations from the focused application; without them it only
// listens. Events arrive on the tap's own thread.
class KeyboardTap {
public:
    using Handler = std::function<void(const KeyboardTapEvent&)>;

    virtual ~KeyboardTap() = default;

    // Starts listening and takes `grabs`. False, with nothing left running,
    // when there is no display, no raw key events, or a grab is refused
    // (another client holds the combination); `failure` says which.
    virtual bool start(const QList<KeyboardGrab>& grabs, Handler handler) = 0;
    virtual void stop() = 0;
    // Started, and its connection still alive.
    virtual bool isValid() const = 0;
    virtual bool isEnabled() const = 0;
    virtual void setEnabled(bool enabled) = 0;
    // Replaces the grabs of a running tap; a refused one is logged and left out.
    virtual void setGrabs(const QList<KeyboardGrab>& grabs) = 0;
    virtual QString failure() const = 0;
};

// What the hotkeys ask of the desktop's keyboard besides the tap. Any thread.
class KeyboardSystem {
public:
    virtual ~KeyboardSystem() = default;

    // Raw key events of every application can be had (XInput2 on the display).
    virtual bool canListenToAllKeys() = 0;
    // The accessibility bus is on (AT-SPI), so other applications' text can be read.
    virtual bool isAccessibilityEnabled() = 0;
    // Seconds since the user last touched keyboard or mouse; nothing when unknown.
    virtual std::optional<double> idleSeconds() = 0;
    // The X mask of Shift/Control/Alt/Super held now.
    virtual unsigned heldModifiers() = 0;
    virtual bool isKeyDown(unsigned long keysym) = 0;
    // The display's bell.
    virtual void beep() = 0;
    virtual std::unique_ptr<KeyboardTap> createTap() = 0;
};

} // namespace corvane
