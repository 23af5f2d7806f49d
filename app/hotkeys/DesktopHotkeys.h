#pragma once

#include "app/hotkeys/HotkeyConfig.h"
#include "platform/session/SessionCapabilities.h"

#include <QList>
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
    struct Added {
        bool written = false;
        // The chord the desktop starts dictation with: `dictation` when it
        // was free, else the first free one of `dictationAlternatives`; none
        // when no chord was free (the entry is then unbound).
        std::optional<HotkeyConfig> dictation;
    };
    // Adds the desktop shortcuts for dictation, meeting recording and
    // screen recording, each as an entry of its own, or gives the entries
    // added before the chords asked for now. A chord the desktop holds is
    // never written: dictation gets a free one instead, screen recording is
    // left unbound for the user to choose in the desktop's settings.
    Added add(const HotkeyConfig& dictation, const HotkeyConfig& screenRecording);
    // What dictation is offered when the desktop holds its chord (Alt+Space
    // is GNOME's window menu), in this order.
    static QList<HotkeyConfig> dictationAlternatives(DictationHotkeyMode mode);

    // "corvane" when that finds this executable on PATH, else its path,
    // quoted for the desktop's command line.
    static QString programCommand();
    static QString accelerator(const HotkeyConfig& hotkey);

private:
    // Free for the entry called `name`: nothing of the desktop's holds it,
    // or that entry does already.
    bool isFree(const QString& chord, const QString& name) const;

    std::function<SessionCapabilities()> m_session;
    std::shared_ptr<GnomeShortcuts> m_shortcuts;
    QString m_program;
};

} // namespace corvane
