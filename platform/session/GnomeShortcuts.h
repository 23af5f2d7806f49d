#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// The GNOME desktop's own keyboard shortcuts, read and written through
// GSettings: the window manager's and shell's bindings a chord may already
// belong to, and the custom shortcuts of Settings → Keyboard, which run a
// command. Main thread.
class GnomeShortcuts {
public:
    // `schemaFolder` empty: the schemas installed on this machine.
    explicit GnomeShortcuts(QString schemaFolder = {});

    // The desktop's custom shortcuts can be written here.
    bool canAddCustom() const;

    // The desktop action bound to `accelerator` ("<Alt>space"), as
    // "schema key" ("org.gnome.desktop.wm.keybindings activate-window-menu"),
    // or nothing when the desktop leaves it free.
    std::optional<QString> ownerOf(const QString& accelerator) const;

    struct Custom {
        QString name;
        QString command;
        QString binding;
    };
    // The custom shortcut that runs `command`, if there is one.
    std::optional<Custom> customRunning(const QString& command) const;
    // Adds a custom shortcut as a new entry of its own, beside the user's
    // others, which are never changed; an entry that already runs the same
    // command takes the new name and binding instead. False when it could
    // not be written.
    bool addCustom(const Custom& shortcut);

    // The GTK accelerator of an X keysym with modifiers, "<Control><Alt>space".
    static QString accelerator(unsigned long keysym, bool control, bool alt, bool shift, bool super);

private:
    QString m_schemaFolder;
};

} // namespace corvane
