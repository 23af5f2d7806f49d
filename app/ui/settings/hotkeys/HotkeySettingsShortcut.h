#pragma once

#include "app/hotkeys/HotkeyConfig.h"

#include <QObject>
#include <QString>

#include <optional>

namespace corvane {

// The screen-recording shortcut as the Keyboard Shortcuts pane uses it.
class HotkeySettingsShortcut : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual HotkeyConfig shortcut() const = 0;
    virtual bool isCapturingShortcut() const = 0;
    virtual std::optional<QString> registrationError() const = 0;
    virtual void beginShortcutCapture() = 0;
    virtual void endShortcutCapture() = 0;
    virtual void resetShortcut() = 0;
Q_SIGNALS:
    void changed();
};

} // namespace corvane
