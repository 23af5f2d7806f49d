/*
 * Finds out which chords the desktop holds and writes the custom shortcuts that start this program
 * with a toggle argument. Questions about the route ask the session anew; those about chords go to
 * the shared GnomeShortcuts, which may be null. Entries are recognised in two ways: by their
 * command when asking whether dictation is set up, and by their name when asking whether a chord
 * may be reused.
 */
#include "app/hotkeys/DesktopHotkeys.h"

#include "core/util/Localized.h"
#include "platform/session/GnomeShortcuts.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace corvane {

namespace {

// Both are compared with what ownerOf returns: a schema, one space, then the key or, for a custom
// shortcut, the entry's name. The trailing space in the prefix matters, since the name is cut off
// right behind it.
const QString kWindowMenu = QStringLiteral("org.gnome.desktop.wm.keybindings activate-window-menu");
const QString kCustomPrefix = QStringLiteral("org.gnome.settings-daemon.plugins.media-keys.custom-keybinding ");

} // namespace

DesktopHotkeys::DesktopHotkeys(
    std::function<SessionCapabilities()> session, std::shared_ptr<GnomeShortcuts> shortcuts, QString program)
    : m_session(std::move(session))
    , m_shortcuts(std::move(shortcuts))
    , m_program(std::move(program))
{
}

bool DesktopHotkeys::usesDesktopShortcut() const
{
    return m_session().route(SessionCapability::globalHotkeys) == CapabilityRoute::desktopShortcut;
}

bool DesktopHotkeys::canAdd() const { return usesDesktopShortcut() && m_shortcuts && m_shortcuts->canAddCustom(); }

// Matches the whole command, so the argument must stay the same text that add() writes. The
// session is not consulted.
bool DesktopHotkeys::added() const
{
    return m_shortcuts && m_shortcuts->customRunning(m_program + QStringLiteral(" --toggle-dictation"));
}

// Empty for a modifier-only hotkey. takenBy reads an empty chord as no conflict, while isFree
// reads it as not usable.
QString DesktopHotkeys::accelerator(const HotkeyConfig& hotkey)
{
    if (hotkey.isModifierOnly())
        return {};
    return GnomeShortcuts::accelerator(HotkeyConfig::x11Keysym(hotkey.keyCode),
        hotkey.modifiers & HotkeyConfig::control, hotkey.modifiers & HotkeyConfig::option,
        hotkey.modifiers & HotkeyConfig::shift, hotkey.modifiers & HotkeyConfig::command);
}

std::optional<QString> DesktopHotkeys::takenBy(const HotkeyConfig& hotkey) const
{
    // On X11 a refused grab tells the same, and the desktop's binding may
    // be one the app's grab wins.
    if (!m_shortcuts || m_session().kind() != SessionCapabilities::Kind::wayland)
        return std::nullopt;
    const QString chord = accelerator(hotkey);
    if (chord.isEmpty())
        return std::nullopt;
    const std::optional<QString> owner = m_shortcuts->ownerOf(chord);
    if (!owner)
        return std::nullopt;
    if (owner->startsWith(kCustomPrefix)) {
        // Our own toggle holding the chord it was given is no conflict.
        const auto ours = m_shortcuts->customRunning(m_program + QStringLiteral(" --toggle-dictation"));
        if (ours && ours->binding == chord)
            return std::nullopt;
    }
    if (*owner == kWindowMenu)
        return localized("hotkey.taken_window_menu", "the desktop's window menu");
    if (owner->startsWith(kCustomPrefix))
        return localized("hotkey.taken_custom", "your desktop shortcut \u201c%1\u201d")
            .arg(owner->mid(kCustomPrefix.size()));
    // Drops the schema and shows the key alone: "org.gnome.desktop.wm.keybindings close" becomes
    // "close".
    return localized("hotkey.taken_desktop", "a desktop shortcut (%1)").arg(owner->section(u' ', 1));
}

// Needs a non-null m_shortcuts, which add() ensures through canAdd(). The name must be the one the
// entry is written under, or its own chord would count as taken.
bool DesktopHotkeys::isFree(const QString& chord, const QString& name) const
{
    if (chord.isEmpty())
        return false;
    const std::optional<QString> owner = m_shortcuts->ownerOf(chord);
    return !owner || *owner == kCustomPrefix + name;
}

QList<HotkeyConfig> DesktopHotkeys::dictationAlternatives(DictationHotkeyMode mode)
{
    // Space and D (Mac key codes 49 and 2), with modifiers GNOME leaves free.
    using C = HotkeyConfig;
    return { { 49, C::control | C::option, mode }, { 49, C::control | C::command, mode },
        { 49, C::option | C::shift, mode }, { 2, C::control | C::option, mode } };
}

DesktopHotkeys::Added DesktopHotkeys::add(const HotkeyConfig& dictation, const HotkeyConfig& screenRecording)
{
    Added added;
    if (!canAdd())
        return added;
    const QString dictationName = localized("hotkey.desktop_dictation", "Corvane: Start or Stop Dictation");
    const QString screenName = localized("hotkey.desktop_screen_recording", "Corvane: Start or Stop Screen Recording");
    QList<HotkeyConfig> choices { dictation };
    // A modifier-only hotkey has no chord and gets no substitutes, so its entry is written
    // unbound.
    if (!dictation.isModifierOnly())
        choices += dictationAlternatives(dictation.mode);
    QString dictationChord;
    for (const HotkeyConfig& choice : choices)
        if (isFree(accelerator(choice), dictationName)) {
            added.dictation = choice;
            dictationChord = accelerator(choice);
            break;
        }
    QString screenChord = accelerator(screenRecording);
    // Nothing has been written yet, so the desktop cannot know the chord just picked for
    // dictation. Without the second test both entries could get the same one.
    if (!isFree(screenChord, screenName) || screenChord == dictationChord)
        screenChord.clear();
    const GnomeShortcuts::Custom shortcuts[] = {
        { dictationName, m_program + QStringLiteral(" --toggle-dictation"), dictationChord },
        { localized("hotkey.desktop_recording", "Corvane: Start or Stop Recording"),
            m_program + QStringLiteral(" --toggle-recording"), QString() },
        { screenName, m_program + QStringLiteral(" --toggle-screen-recording"), screenChord },
    };
    bool all = true;
    // addCustom stands before "&& all" so that it runs for each entry: if the first fails, the
    // other two are still written and the result stays false.
    for (const GnomeShortcuts::Custom& shortcut : shortcuts)
        all = m_shortcuts->addCustom(shortcut) && all;
    added.written = all;
    return added;
}

QString DesktopHotkeys::programCommand()
{
    // Canonical paths resolve symbolic links, so a link on PATH that leads to this executable
    // counts as the same program. The path is empty when the file no longer exists, and the bare
    // name is then the fallback.
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("corvane"));
    if (!onPath.isEmpty() && QFileInfo(onPath).canonicalFilePath() == self)
        return QStringLiteral("corvane");
    if (self.isEmpty())
        return QStringLiteral("corvane");
    // The desktop splits the command as a shell would.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./+-]+$"));
    if (plain.match(self).hasMatch())
        return self;
    // Inside single quotes only the quote itself needs care: it closes the string, adds an escaped
    // quote and opens it again. /opt/it's/corvane becomes '/opt/it'\''s/corvane'.
    QString quoted = self;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace corvane
