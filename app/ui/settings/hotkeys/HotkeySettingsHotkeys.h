#pragma once

#include "app/hotkeys/HotkeyConfig.h"

#include <QObject>
#include <QString>

namespace corvane {

// The dictation and read-aloud hotkeys as the Keyboard Shortcuts pane uses
// them.
class HotkeySettingsHotkeys : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual HotkeyConfig currentHotkey() const = 0;
    virtual void setCurrentHotkey(const HotkeyConfig& hotkey) = 0;
    virtual HotkeyConfig ttsHotkey() const = 0;
    virtual void setTtsHotkey(const HotkeyConfig& hotkey) = 0;
    virtual bool isRecordingHotkey() const = 0;
    // Each also copies the flag into the key callback's copy under its lock.
    virtual void setIsRecordingHotkey(bool value) = 0;
    virtual bool isRecordingTtsHotkey() const = 0;
    virtual void setIsRecordingTtsHotkey(bool value) = 0;
    virtual void clearPendingModifierHotkey() = 0;
    virtual void beginHotkeyRecording() = 0;
    virtual bool hasAccessibilityPermission() const = 0;
    virtual bool isTapHealthy() const = 0;
    virtual void openPermissionSettings() = 0;
    virtual void restartListening() = 0;
    // A keyboard whose Fn key can be read is there.
    virtual bool hasFunctionKeyDevice() = 0;
Q_SIGNALS:
    void changed();
};

} // namespace corvane
