/*
 * Reads and writes the desktop's keybindings through GSettings, keeping nothing between calls but
 * the schema folder, so each call sees the settings as they are then. Access follows one path:
 * `lookup` finds a schema or gives null, `hasKey` confirms a key and its type, and only then do
 * `strings` and `text` read it. Chords are compared in the form `normalised` gives them, commands
 * with outer blanks trimmed. Custom shortcuts take two steps, since media-keys holds a list of
 * paths and each path holds an entry, which `customAt` opens.
 */
#include "platform/session/GnomeShortcuts.h"

// Before Qt: GIO's headers name a field "signals".
#include <gio/gio.h>

#include <QFile>
#include <QSet>

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <memory>

namespace corvane {

namespace {

constexpr const char* kMediaKeys = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char* kCustomKeybinding = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
constexpr const char* kCustomList = "custom-keybindings";
const QString kCustomFolder = QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/");

// Where the desktop binds chords of its own.
constexpr const char* kBindingSchemas[] = {
    "org.gnome.desktop.wm.keybindings",
    "org.gnome.shell.keybindings",
    "org.gnome.mutter.keybindings",
    "org.gnome.mutter.wayland.keybindings",
    kMediaKeys,
};

// A GSettingsSchema is reference counted but is not a GObject, so it needs its own unref;
// GSettings is one and takes `ObjectUnref`.
struct SchemaUnref {
    void operator()(GSettingsSchema* schema) const { g_settings_schema_unref(schema); }
};
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using GSchemaPtr = std::unique_ptr<GSettingsSchema, SchemaUnref>;
using GSettingsPtr = std::unique_ptr<GSettings, ObjectUnref>;

// Asking for a schema that is not installed would end the process: each is
// looked up first.
GSchemaPtr lookup(const QString& folder, const char* id)
{
    GSettingsSchemaSource* source = nullptr;
    if (folder.isEmpty()) {
        source = g_settings_schema_source_get_default();
        // The default source is only borrowed. Taking a reference here lets both branches end in
        // the same unref below.
        if (source)
            g_settings_schema_source_ref(source);
    } else {
        // With no parent source, a given folder is searched alone and the installed schemas do not
        // show through. A folder that cannot be read gives null, which ends as "no schema".
        source = g_settings_schema_source_new_from_directory(
            QFile::encodeName(folder).constData(), nullptr, FALSE, nullptr);
    }
    if (!source)
        return nullptr;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, id, TRUE);
    // The schema found holds its own reference to the source, so the source can go first.
    g_settings_schema_source_unref(source);
    return GSchemaPtr(schema);
}

// True only when the key exists with exactly this GVariant type: "s" does not match a key of type
// "as". The typed getters below rely on it, since GLib treats an unknown key as a programming
// error and not as a failure to report.
bool hasKey(GSettingsSchema* schema, const char* key, const char* type)
{
    if (!g_settings_schema_has_key(schema, key))
        return false;
    GSettingsSchemaKey* k = g_settings_schema_get_key(schema, key);
    const bool matches = g_variant_type_equal(g_settings_schema_key_get_value_type(k), G_VARIANT_TYPE(type));
    g_settings_schema_key_unref(k);
    return matches;
}

QStringList strings(GSettings* settings, const char* key)
{
    QStringList list;
    // The array and its strings belong to the caller and end with a null pointer; `g_strfreev`
    // releases both.
    gchar** values = g_settings_get_strv(settings, key);
    for (gchar** value = values; value && *value; ++value)
        list << QString::fromUtf8(*value);
    g_strfreev(values);
    return list;
}

QString text(GSettings* settings, const char* key)
{
    gchar* value = g_settings_get_string(settings, key);
    const QString result = QString::fromUtf8(value);
    g_free(value);
    return result;
}

// One spelling for one chord: modifiers sorted and named one way, the key
// in lower case ("<Primary><Alt>Space" and "<Alt><Control>space" agree).
QString normalised(const QString& accelerator)
{
    // "<Primary><Alt>Space" gives the modifiers control and alt and the rest "Space", and so
    // "alt+control|space". A bare "F5" gives "|f5".
    QStringList modifiers;
    QString rest = accelerator.trimmed();
    while (rest.startsWith(QLatin1Char('<'))) {
        const qsizetype end = rest.indexOf(QLatin1Char('>'));
        // A "<" that is never closed ends the modifiers; what remains is taken as the key.
        if (end < 0)
            break;
        // For "<Alt>space" the ">" is at 4, so the name is the 3 characters from 1, and the rest
        // starts at 5.
        QString name = rest.mid(1, end - 1).toLower();
        if (name == QLatin1String("primary") || name == QLatin1String("ctrl") || name == QLatin1String("ctl"))
            name = QStringLiteral("control");
        else if (name == QLatin1String("mod1"))
            name = QStringLiteral("alt");
        else if (name == QLatin1String("mod4"))
            name = QStringLiteral("super");
        modifiers << name;
        rest = rest.mid(end + 1);
    }
    // Modifiers without a key, or no text, make no chord. An unset binding thus becomes empty and
    // never equals a wanted chord, which `ownerOf` has checked not to be empty.
    if (rest.isEmpty())
        return {};
    modifiers.sort();
    // Aliases can name one modifier twice, as in "<Ctrl><Primary>a"; it counts once.
    modifiers.removeDuplicates();
    return modifiers.join(QLatin1Char('+')) + QLatin1Char('|') + rest.toLower();
}

// Opens one custom entry. Its schema has no fixed path, so the same schema serves every entry and
// the path chooses which. The three keys are checked here so that callers can read and write them
// without checking again; null means the entry cannot be used.
GSettingsPtr customAt(const QString& folder, const QString& path)
{
    GSchemaPtr schema = lookup(folder, kCustomKeybinding);
    if (!schema || !hasKey(schema.get(), "command", "s") || !hasKey(schema.get(), "binding", "s")
        || !hasKey(schema.get(), "name", "s"))
        return nullptr;
    return GSettingsPtr(g_settings_new_full(schema.get(), nullptr, path.toUtf8().constData()));
}

} // namespace

GnomeShortcuts::GnomeShortcuts(QString schemaFolder)
    : m_schemaFolder(std::move(schemaFolder))
{
}

bool GnomeShortcuts::canAddCustom() const
{
    const GSchemaPtr media = lookup(m_schemaFolder, kMediaKeys);
    return media && hasKey(media.get(), kCustomList, "as") && lookup(m_schemaFolder, kCustomKeybinding);
}

std::optional<QString> GnomeShortcuts::ownerOf(const QString& accelerator) const
{
    const QString wanted = normalised(accelerator);
    if (wanted.isEmpty())
        return std::nullopt;
    for (const char* id : kBindingSchemas) {
        const GSchemaPtr schema = lookup(m_schemaFolder, id);
        if (!schema)
            continue;
        // A null path means the schema's own fixed path.
        const GSettingsPtr settings(g_settings_new_full(schema.get(), nullptr, nullptr));
        gchar** keys = g_settings_schema_list_keys(schema.get());
        // A match is kept here and ends the loop through its condition, not by a return, so that
        // `keys` is still freed.
        std::optional<QString> owner;
        for (gchar** key = keys; key && *key && !owner; ++key) {
            // This key holds paths, not chords; the entries behind them are searched after the
            // loop.
            if (qstrcmp(*key, kCustomList) == 0)
                continue;
            // Some keys hold several chords, some a single one. A key of another type, such as a
            // number, leaves the list empty and matches nothing.
            QStringList bound;
            if (hasKey(schema.get(), *key, "as"))
                bound = strings(settings.get(), *key);
            else if (hasKey(schema.get(), *key, "s"))
                bound << text(settings.get(), *key);
            if (std::any_of(bound.cbegin(), bound.cend(), [&](const QString& b) { return normalised(b) == wanted; }))
                owner = QStringLiteral("%1 %2").arg(QString::fromLatin1(id), QString::fromUtf8(*key));
        }
        g_strfreev(keys);
        if (owner)
            return owner;
    }
    // The user's own custom shortcuts hold chords too.
    const GSchemaPtr media = lookup(m_schemaFolder, kMediaKeys);
    if (media && hasKey(media.get(), kCustomList, "as")) {
        const GSettingsPtr settings(g_settings_new_full(media.get(), nullptr, nullptr));
        for (const QString& path : strings(settings.get(), kCustomList)) {
            const GSettingsPtr custom = customAt(m_schemaFolder, path);
            // Here the second part is the name the entry shows, not a key, so it may contain
            // spaces.
            if (custom && normalised(text(custom.get(), "binding")) == wanted)
                return QStringLiteral("%1 %2").arg(QString::fromLatin1(kCustomKeybinding), text(custom.get(), "name"));
        }
    }
    return std::nullopt;
}

// The first match in list order wins. The fields come back as stored, so the command may carry
// blanks the comparison ignored.
std::optional<GnomeShortcuts::Custom> GnomeShortcuts::customRunning(const QString& command) const
{
    const GSchemaPtr media = lookup(m_schemaFolder, kMediaKeys);
    if (!media || !hasKey(media.get(), kCustomList, "as"))
        return std::nullopt;
    const GSettingsPtr settings(g_settings_new_full(media.get(), nullptr, nullptr));
    for (const QString& path : strings(settings.get(), kCustomList)) {
        const GSettingsPtr custom = customAt(m_schemaFolder, path);
        if (custom && text(custom.get(), "command").trimmed() == command.trimmed())
            return Custom { text(custom.get(), "name"), text(custom.get(), "command"), text(custom.get(), "binding") };
    }
    return std::nullopt;
}

// Looks first for an entry with the same command and updates it; otherwise fills a new entry and
// only then puts it in the list. In that order the list never names an entry that is still half
// written.
bool GnomeShortcuts::addCustom(const Custom& shortcut)
{
    if (!canAddCustom())
        return false;
    const GSchemaPtr media = lookup(m_schemaFolder, kMediaKeys);
    const GSettingsPtr settings(g_settings_new_full(media.get(), nullptr, nullptr));
    QStringList paths = strings(settings.get(), kCustomList);
    // Ours from before: it follows the chord chosen since.
    for (const QString& existingPath : paths) {
        const GSettingsPtr existing = customAt(m_schemaFolder, existingPath);
        if (!existing || text(existing.get(), "command").trimmed() != shortcut.command.trimmed())
            continue;
        // A value that is already right is not written, so an unchanged key counts as done even
        // where it is locked against writing.
        const auto update = [&](const char* key, const QString& value) {
            return text(existing.get(), key) == value
                || g_settings_set_string(existing.get(), key, value.toUtf8().constData());
        };
        if (!update("name", shortcut.name) || !update("binding", shortcut.binding))
            return false;
        // GSettings writes in the background; this waits until they are out, so they are not lost
        // if the process ends soon after.
        g_settings_sync();
        return true;
    }
    // A folder no entry uses, also none the list has lost track of.
    QString path;
    // Takes the lowest free number. With corvane0 in the list and corvane1 unlisted but still
    // holding a command, the new entry is corvane2. If the entry's schema cannot be opened, the
    // first unlisted candidate ends the loop and the check after it returns false.
    for (int n = 0; path.isEmpty(); ++n) {
        const QString candidate = kCustomFolder + QStringLiteral("corvane%1/").arg(n);
        if (paths.contains(candidate))
            continue;
        const GSettingsPtr existing = customAt(m_schemaFolder, candidate);
        if (existing && !text(existing.get(), "command").isEmpty())
            continue;
        path = candidate;
    }
    const GSettingsPtr custom = customAt(m_schemaFolder, path);
    if (!custom)
        return false;
    // Stops at the first write that fails. The list has not been touched by then, so the desktop
    // is not pointed at the partial entry.
    const bool written = g_settings_set_string(custom.get(), "name", shortcut.name.toUtf8().constData())
        && g_settings_set_string(custom.get(), "command", shortcut.command.toUtf8().constData())
        && g_settings_set_string(custom.get(), "binding", shortcut.binding.toUtf8().constData());
    if (!written)
        return false;
    paths << path;
    // `list` holds bare pointers into these byte arrays, so they must live until the list has been
    // written.
    QList<QByteArray> encoded;
    for (const QString& p : paths)
        encoded << p.toUtf8();
    std::vector<const gchar*> list;
    for (const QByteArray& p : encoded)
        list.push_back(p.constData());
    list.push_back(nullptr);
    // This replaces the whole list, which is why the user's paths are written back with the new
    // one at the end.
    if (!g_settings_set_strv(settings.get(), kCustomList, list.data()))
        return false;
    g_settings_sync();
    return true;
}

QString GnomeShortcuts::accelerator(unsigned long keysym, bool control, bool alt, bool shift, bool super)
{
    char name[64] = {};
    // Keysym 0 is tested by itself because xkbcommon has a name for it too, "NoSymbol". A keysym
    // it cannot name gives a negative length and so an empty result.
    if (keysym == 0 || xkb_keysym_get_name(xkb_keysym_t(keysym), name, sizeof name) <= 0)
        return {};
    QString result;
    if (control)
        result += QStringLiteral("<Control>");
    if (alt)
        result += QStringLiteral("<Alt>");
    if (shift)
        result += QStringLiteral("<Shift>");
    if (super)
        result += QStringLiteral("<Super>");
    return result + QString::fromLatin1(name);
}

} // namespace corvane
