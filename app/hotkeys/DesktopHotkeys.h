#pragma once

#include "app/hotkeys/HotkeyConfig.h"
#include "platform/session/SessionCapabilities.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class GnomeShortcuts;

// Where global keys come from the desktop's own shortcuts (GNOME on
// Wayland, which lets no application grab a key): which chords the desktop
// holds already, and the custom shortcuts that run Corvane's toggles. Such
// a shortcut gives no key release, so the dictation hotkey toggles there.
// Main thread.
class DesktopHotkeys {
public:
    // `session` is asked on each question (the detection settles late);
    // `program` is the command line's first word for this executable.
    DesktopHotkeys(std::function<SessionCapabilities()> session, std::shared_ptr<GnomeShortcuts> shortcuts,
        QString program = programCommand());

    bool usesDesktopShortcut() const;
    bool canAdd() const;
    // The dictation toggle is among the desktop's shortcuts.
    bool added() const;
    // On a Wayland session: what of the desktop's takes `hotkey`'s chord
    // before any application hears it, as the user reads it.
    std::optional<QString> takenBy(const HotkeyConfig& hotkey) const;
    // Adds the desktop shortcuts for dictation, meeting recording and
    // screen recording, each as a new entry. A chord the desktop holds is
    // left unbound there, for the user to choose in the desktop's settings.
    bool add(const HotkeyConfig& dictation, const HotkeyConfig& screenRecording);

    // "corvane" when that finds this executable on PATH, else its path,
    // quoted for the desktop's command line.
    static QString programCommand();
    static QString accelerator(const HotkeyConfig& hotkey);

private:
    std::function<SessionCapabilities()> m_session;
    std::shared_ptr<GnomeShortcuts> m_shortcuts;
    QString m_program;
};

} // namespace corvane
