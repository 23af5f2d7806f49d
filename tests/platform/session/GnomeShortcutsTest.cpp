/*
 * Checks GnomeShortcuts against copies of the desktop's schemas and an in-memory settings backend,
 * so the user's real settings are not touched. The fixture compiles the schemas into a temporary
 * folder, looks up the two it needs itself and clears what an earlier test left. The tests then
 * write shortcuts as the desktop would and compare what GnomeShortcuts finds or adds. Both sides
 * meet only in the shared backend, which is why its state has to be reset before each test.
 */
#include "platform/session/GnomeShortcuts.h"

#include "tests/support/GnomeSchemas.h"

#include <gio/gio.h>

#include <QFile>
#include <QTemporaryDir>

#include <xkbcommon/xkbcommon-keysyms.h>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

class GnomeShortcutsTest : public ::testing::Test {
protected:
    // The backend is chosen before the first settings object is made, since GIO picks its default
    // one once per process.
    void SetUp() override
    {
        // Every GSettings object of the process shares this backend.
        qputenv("GSETTINGS_BACKEND", "memory");
        ASSERT_TRUE(writeShortcutSchemas(m_schemas.path())) << "glib-compile-schemas is needed";
        // With no parent source, lookups see only the schemas in this folder and not those
        // installed on the machine.
        GSettingsSchemaSource* source = g_settings_schema_source_new_from_directory(
            QFile::encodeName(m_schemas.path()).constData(), nullptr, FALSE, nullptr);
        ASSERT_NE(source, nullptr);
        m_media = g_settings_schema_source_lookup(source, "org.gnome.settings-daemon.plugins.media-keys", FALSE);
        m_custom = g_settings_schema_source_lookup(
            source, "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding", FALSE);
        // Each schema found holds its own reference, so the source can go now; TearDown drops the
        // schemas.
        g_settings_schema_source_unref(source);
        ASSERT_NE(m_media, nullptr);
        ASSERT_NE(m_custom, nullptr);
        // The memory backend outlives each test: start from the defaults.
        GSettings* media = g_settings_new_full(m_media, nullptr, nullptr);
        // The entries are reset before the list that names them, because their paths are known
        // only from that list. The custom schema has no fixed path, so each object needs one
        // given.
        for (const QString& path : list(media)) {
            GSettings* custom = g_settings_new_full(m_custom, nullptr, path.toUtf8().constData());
            for (const char* key : { "name", "command", "binding" })
                g_settings_reset(custom, key);
            g_object_unref(custom);
        }
        g_settings_reset(media, "custom-keybindings");
        g_object_unref(media);
    }
    // This also runs when SetUp stopped at a failed assertion, so either schema may still be null.
    void TearDown() override
    {
        if (m_media)
            g_settings_schema_unref(m_media);
        if (m_custom)
            g_settings_schema_unref(m_custom);
    }

    // The returned array is a copy that ends with a null pointer. It is freed as a whole once its
    // strings are converted.
    static QStringList list(GSettings* media)
    {
        QStringList paths;
        gchar** values = g_settings_get_strv(media, "custom-keybindings");
        for (gchar** v = values; *v; ++v)
            paths << QString::fromUtf8(*v);
        g_strfreev(values);
        return paths;
    }
    QStringList customPaths() const
    {
        GSettings* media = g_settings_new_full(m_media, nullptr, nullptr);
        const QStringList paths = list(media);
        g_object_unref(media);
        return paths;
    }
    // The desktop's Settings adds a shortcut of the user's.
    void userAdds(const char* path, const char* name, const char* command, const char* binding)
    {
        // The entry's keys are written first and its path is listed afterwards, so a listed entry
        // is already complete.
        GSettings* custom = g_settings_new_full(m_custom, nullptr, path);
        g_settings_set_string(custom, "name", name);
        g_settings_set_string(custom, "command", command);
        g_settings_set_string(custom, "binding", binding);
        g_object_unref(custom);
        // The whole list is written back, so the paths already there are read first and the new
        // one goes at the end.
        QStringList paths = customPaths();
        paths << QString::fromUtf8(path);
        QList<QByteArray> bytes;
        std::vector<const gchar*> values;
        for (const QString& p : paths)
            bytes << p.toUtf8();
        // The pointers refer to the text held in bytes, which must stay alive and unchanged until
        // the list is set. A separate loop takes them once all the text is there.
        for (const QByteArray& b : bytes)
            values.push_back(b.constData());
        // GIO finds the end of the list by this null pointer.
        values.push_back(nullptr);
        GSettings* media = g_settings_new_full(m_media, nullptr, nullptr);
        g_settings_set_strv(media, "custom-keybindings", values.data());
        g_object_unref(media);
    }

    QTemporaryDir m_schemas;
    GSettingsSchema* m_media = nullptr;
    GSettingsSchema* m_custom = nullptr;
};

TEST_F(GnomeShortcutsTest, AChordTheDesktopHoldsIsNamedWithItsOwner)
{
    // Made before the user's shortcut is added, so ownerOf must also find an entry written later.
    const GnomeShortcuts shortcuts(m_schemas.path());
    userAdds("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/", "Terminal", "gnome-terminal",
        "<Primary><Alt>t");
    // Spelling does not matter: Mod1 counts as Alt, Space as space, and Alt with Control matches
    // the stored Primary with Alt. The modifiers must match exactly, so adding Control to Alt and
    // space finds no owner. A chord without a key has none either.
    const struct {
        QString accelerator;
        std::optional<QString> owner;
    } cases[] = {
        { QStringLiteral("<Alt>space"), QStringLiteral("org.gnome.desktop.wm.keybindings activate-window-menu") },
        { QStringLiteral("<Mod1>Space"), QStringLiteral("org.gnome.desktop.wm.keybindings activate-window-menu") },
        { QStringLiteral("<Alt>Tab"), QStringLiteral("org.gnome.desktop.wm.keybindings switch-applications") },
        { QStringLiteral("<Super>l"), QStringLiteral("org.gnome.settings-daemon.plugins.media-keys screensaver") },
        { QStringLiteral("<Alt><Control>t"),
            QStringLiteral("org.gnome.settings-daemon.plugins.media-keys.custom-keybinding Terminal") },
        { QStringLiteral("<Control><Alt>space"), std::nullopt },
        { QStringLiteral("<Alt>"), std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(shortcuts.ownerOf(c.accelerator), c.owner) << c.accelerator.toStdString();

    // The flags after the key stand for Control, Alt, Shift and Super, in that order, and the text
    // lists them in the same order.
    EXPECT_EQ(GnomeShortcuts::accelerator(XKB_KEY_space, false, true, false, false), QStringLiteral("<Alt>space"));
    EXPECT_EQ(
        GnomeShortcuts::accelerator(XKB_KEY_F5, true, false, true, true), QStringLiteral("<Control><Shift><Super>F5"));
    // Without a key the result is empty, even with a modifier set.
    EXPECT_EQ(GnomeShortcuts::accelerator(0, true, false, false, false), QString());
}

TEST_F(GnomeShortcutsTest, AddingACustomShortcutKeepsTheUsersOthersAndUpdatesItsOwnEntry)
{
    GnomeShortcuts shortcuts(m_schemas.path());
    ASSERT_TRUE(shortcuts.canAddCustom());
    // The user's own entry, under the name our first one would take too.
    const char* mine = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/corvane0/";
    userAdds(mine, "Browser", "firefox", "<Super>b");

    const GnomeShortcuts::Custom dictation { QStringLiteral("Corvane dictation"),
        QStringLiteral("corvane --toggle-dictation"), QStringLiteral("<Control><Alt>space") };
    ASSERT_TRUE(shortcuts.addCustom(dictation));
    ASSERT_TRUE(shortcuts.addCustom(dictation)); // again: nothing more
    const QStringList paths = customPaths();
    // Two entries after two calls: the user's and ours. As corvane0 is taken by the user's entry,
    // ours goes to corvane1 and is listed after it.
    ASSERT_EQ(paths.size(), 2);
    EXPECT_EQ(paths.at(0), QString::fromLatin1(mine));
    EXPECT_EQ(
        paths.at(1), QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/corvane1/"));

    // Entries are looked up by their command, so the user's own can be found as well; an unknown
    // command gives no value.
    const auto found = shortcuts.customRunning(QStringLiteral("corvane --toggle-dictation"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->binding, QStringLiteral("<Control><Alt>space"));
    const auto firefox = shortcuts.customRunning(QStringLiteral("firefox"));
    ASSERT_TRUE(firefox);
    EXPECT_EQ(firefox->binding, QStringLiteral("<Super>b"));
    EXPECT_FALSE(shortcuts.customRunning(QStringLiteral("corvane --toggle-recording")));

    // Asked again with another chord (changed in Corvane since), the same
    // entry takes it: no second entry, and the user's own stays as it was.
    ASSERT_TRUE(shortcuts.addCustom({ dictation.name, dictation.command, QStringLiteral("<Alt><Shift>k") }));
    // The same command finds the entry again, so only its binding changes and the list of paths
    // stays equal.
    EXPECT_EQ(customPaths(), paths);
    EXPECT_EQ(shortcuts.customRunning(dictation.command)->binding, QStringLiteral("<Alt><Shift>k"));
    EXPECT_EQ(shortcuts.customRunning(QStringLiteral("firefox"))->binding, QStringLiteral("<Super>b"));

    // Without the desktop's schemas nothing is written, and nothing ends.
    QTemporaryDir empty;
    GnomeShortcuts none(empty.path());
    EXPECT_FALSE(none.canAddCustom());
    EXPECT_FALSE(none.addCustom(dictation));
    // The same chord has an owner in the first test; without schemas there is nothing to look it
    // up in.
    EXPECT_FALSE(none.ownerOf(QStringLiteral("<Alt>space")));
}

} // namespace
} // namespace corvane::test
