#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace corvane {

// What the application asks of the global dictation hotkey manager: its
// input-monitoring grant, a check that the chosen hotkey can really be
// listened to, and (re)starting the listener. The X11 manager implements it;
// start-up, the root content and the hotkey check talk only to this.
// Main thread only.
class HotkeyManaging : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~HotkeyManaging() override = default;

    // Re-reads the grants behind `hasAccessibilityPermission`.
    virtual void refreshPermissionStatus() = 0;
    // The grant to listen to key events of every application.
    virtual bool hasAccessibilityPermission() const = 0;
    // True when the grant is missing (nothing to test), when the listener
    // already runs, or when a test listener for key-down events can be set
    // up and torn down again; false only when that test fails.
    virtual bool validateCurrentHotkey() = 0;
    // Refreshes the grants and (re)starts the listener when it is missing,
    // invalid or disabled; `reason` is logged.
    virtual void ensureListening(const QString& reason) = 0;
    // Raised when the listener will not run although the grant is present:
    // the user has to remove and grant the permission again.
    virtual bool needsPermissionReset() const = 0;
    virtual void setNeedsPermissionReset(bool value) = 0;
    // Asks for the missing grant and opens where the user can give it.
    virtual void openPermissionSettings() = 0;
    // The dictation hotkey as the user reads it ("Ctrl+Alt+Space").
    virtual QString currentHotkeyDisplayString() const = 0;

    // Called when the read-aloud hotkey is pressed.
    std::function<void()> onTTSToggle;

Q_SIGNALS:
    void hasAccessibilityPermissionChanged(bool granted);
    void needsPermissionResetChanged(bool needed);
    // The listener had to start without its key grabs although the grant is
    // present: another program (often the window manager) holds the hotkey's
    // keys and acts on them too. Once per refusal, not per retry.
    void hotkeyGrabRefused();
};

} // namespace corvane
