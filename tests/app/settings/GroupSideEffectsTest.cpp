/*
 * Checks what settings do beyond storing a value: carrying over old keys, writing the language
 * list, driving the login item, posting a notification and copying recording segments. Tests seed
 * the defaults store, build a model over it where one is needed, act, and then look at the store,
 * the login item, the file system or the captured log. The store and the fakes outlive any single
 * model, so the table-driven tests reset them before each row. LogCapture replaces the
 * process-wide Qt message handler, so it has to exist before the action whose messages are
 * compared.
 */
#include "tests/app/settings/SettingsFixture.h"

#include "app/diagnostics/AppLogs.h"
#include "app/settings/AppNotifications.h"
#include "platform/paths/StandardPaths.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

namespace corvane::test {
namespace {

const QString kTheme = QStringLiteral("settings.appearance.theme");
const QString kAccent = QStringLiteral("settings.appearance.accentColor");
const QString kLaunchAtLogin = QStringLiteral("settings.launchAtLogin");

// Old values are matched exactly, as current ones are: in the second row "dark" and "purple" match
// no raw value, so both settings keep their defaults. In the last row the current "Orange" wins
// over the old "Green".
TEST_F(SettingsTest, LegacyAppearanceKeysAreCarriedOver)
{
    struct Case {
        std::optional<QString> legacyTheme, legacyAccent, theme, accent;
        AppTheme expectedTheme;
        AppAccentColor expectedAccent;
    };
    const QList<Case> cases = {
        { "Dark", std::nullopt, std::nullopt, std::nullopt, AppTheme::dark, AppAccentColor::blue },
        { "dark", "purple", std::nullopt, std::nullopt, AppTheme::system, AppAccentColor::blue },
        // A current theme blocks only the theme's migration.
        { "Dark", "Pink", "Light", std::nullopt, AppTheme::light, AppAccentColor::pink },
        { std::nullopt, "Green", std::nullopt, "Orange", AppTheme::system, AppAccentColor::orange },
    };
    for (const Case& c : cases) {
        // The migration of the previous row has written current keys, and those would block the
        // migration in this row.
        for (const QString& key : defaults().keys())
            defaults().remove(key);
        // An absent value leaves the key out of the store altogether, which is the state that lets
        // a migration run.
        auto put = [this](const char* key, const std::optional<QString>& value) {
            if (value)
                defaults().setString(QString::fromLatin1(key), *value);
        };
        put("settings.theme", c.legacyTheme);
        put("settings.accentColor", c.legacyAccent);
        put("settings.appearance.theme", c.theme);
        put("settings.appearance.accentColor", c.accent);
        SettingsModel& m = start();
        EXPECT_EQ(m.appearance().theme.value(), c.expectedTheme);
        EXPECT_EQ(m.appearance().accentColor.value(), c.expectedAccent);
        // Migration copies and does not move: the old key still holds its text afterwards, or is
        // still absent if the row had none.
        EXPECT_EQ(defaults().string(QStringLiteral("settings.theme")), c.legacyTheme);
    }
    // The migrated value is stored under the current key.
    for (const QString& key : defaults().keys())
        defaults().remove(key);
    defaults().setString(QStringLiteral("settings.theme"), QStringLiteral("Dark"));
    start();
    EXPECT_EQ(defaults().string(kTheme), QStringLiteral("Dark"));
    // Only a key with an old value is carried over, so the accent colour's default is not written.
    EXPECT_FALSE(defaults().contains(kAccent));
}

TEST_F(SettingsTest, InterfaceLanguageSetsThePerApplicationLanguageList)
{
    SettingsModel& m = start();
    m.appearance().language.set(AppLanguage::german);
    EXPECT_EQ(defaults().string(QStringLiteral("settings.appLanguage")), QStringLiteral("de"));
    // One assignment writes two keys: the setting's own raw value and a list with that one
    // language.
    EXPECT_EQ(defaults().array(QStringLiteral("AppleLanguages")), QVariantList { QStringLiteral("de") });
    m.appearance().language.set(AppLanguage::system);
    EXPECT_EQ(defaults().string(QStringLiteral("settings.appLanguage")), QStringLiteral("system"));
    // The automatic choice is stored as "system" under the setting's own key, but the list is
    // removed, so no language override stays behind.
    EXPECT_FALSE(defaults().contains(QStringLiteral("AppleLanguages")));
}

// Only the enabled status counts as on. The setting is assigned only where it differs from the
// system, and that assignment is what calls the service. In the fifth row the absent key reads as
// false while the system says enabled, so the setting becomes true, "register" is called and true
// is stored. In the first row both sides are off, so nothing is called or written.
TEST_F(SettingsTest, LaunchAtLoginFollowsTheSystemOnceAtStart)
{
    using Status = LoginItemService::Status;
    struct Case {
        std::optional<bool> stored;
        Status system;
        bool expected;
        QStringList calls;
    };
    const QList<Case> cases = {
        { std::nullopt, Status::notRegistered, false, {} },
        { true, Status::enabled, true, {} },
        { true, Status::requiresApproval, false, { "unregister" } },
        { true, Status::notFound, false, { "unregister" } },
        { std::nullopt, Status::enabled, true, { "register" } },
        { false, Status::enabled, true, { "register" } },
    };
    for (const Case& c : cases) {
        defaults().remove(kLaunchAtLogin);
        if (c.stored)
            defaults().setBool(kLaunchAtLogin, *c.stored);
        loginItem.state = c.system;
        // The fake is shared by all rows, so calls from the row before would otherwise be counted
        // here.
        loginItem.calls.clear();
        SettingsModel& m = start();
        m.ui().syncLaunchAtLoginWithSystem();
        EXPECT_EQ(m.ui().launchAtLogin.value(), c.expected);
        EXPECT_EQ(loginItem.calls, c.calls);
        // No call means no assignment, so the key keeps what it held, and an absent key stays
        // absent. Otherwise the new value has been stored.
        const std::optional<bool> expectedStored = c.calls.isEmpty() ? c.stored : std::optional<bool>(c.expected);
        EXPECT_EQ(defaults().boolValue(kLaunchAtLogin), expectedStored);
    }
}

// Collects the messages of one log category while alive.
class LogCapture {
public:
    // Qt's handler is a plain function pointer without user data, so the category and the lines
    // are static. Only one capture can be in use at a time, since a second one would clear the
    // lines of the first. The category name is kept as a pointer and must stay valid while the
    // capture lives.
    explicit LogCapture(const QLoggingCategory& category)
    {
        s_category = category.categoryName();
        s_lines.clear();
        // The category and the empty list are set before this call because messages can reach the
        // handler as soon as it is installed.
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    QStringList lines() const { return s_lines; }

private:
    // Messages of other categories are dropped, not passed on to the previous handler. Everything
    // that is not critical is labelled "info", warnings included.
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (context.category && qstrcmp(context.category, s_category) == 0)
            s_lines << QStringLiteral("%1 %2").arg(type == QtCriticalMsg ? "error" : "info", message);
    }
    static inline const char* s_category = nullptr;
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

TEST_F(SettingsTest, LoginItemOutcomesAreLogged)
{
    SettingsModel& m = start();
    // The capture begins after start(), so messages from building the model do not appear in the
    // expected lines.
    LogCapture log(AppLogs::settings());
    m.ui().launchAtLogin.set(true);
    m.ui().launchAtLogin.set(false);
    // The fake records the call before it returns the failure, which is why a third entry,
    // "register", is expected below.
    loginItem.failure = QStringLiteral("no autostart folder");
    m.ui().launchAtLogin.set(true);
    // A failure keeps the setting and its key.
    EXPECT_TRUE(m.ui().launchAtLogin.value());
    EXPECT_EQ(defaults().boolValue(kLaunchAtLogin), true);
    EXPECT_EQ(loginItem.calls, QStringList({ "register", "unregister", "register" }));
    EXPECT_EQ(log.lines(),
        QStringList({ "info Launch at Login: enabled", "info Launch at Login: disabled",
            "error Launch at Login failed: no autostart folder" }));
}

// Uses the real autostart service on a file in the private home. The file decides and the stored
// value gives way: in the third row true is stored without an entry, so the setting turns false
// and no entry is created.
TEST_F(SettingsTest, LaunchAtLoginKeepsTheAutostartEntryInStep)
{
    const QString program = home.path() + QStringLiteral("/Corvane.app/Contents/MacOS/corvane");
    XdgAutostartService autostart(QStringLiteral("io.velbor.test"), QStringLiteral("Corvane"), program);
    const QString entry = home.configHome() + QStringLiteral("/autostart/io.velbor.test.desktop");
    // The rest of the test removes and looks for this path directly, so a different path would
    // make those checks meaningless.
    ASSERT_EQ(autostart.entryPath(), entry);
    struct Case {
        bool entryPresent;
        std::optional<bool> stored;
        bool expectedSetting;
        bool expectedEntry;
    };
    const QList<Case> cases = {
        { false, std::nullopt, false, false },
        { false, false, false, false },
        { false, true, false, false },
        { true, std::nullopt, true, true },
        { true, false, true, true },
        { true, true, true, true },
    };
    for (const Case& c : cases) {
        QFile::remove(entry);
        if (c.entryPresent) {
            // The result holds an error text on failure, so no value means the entry was written.
            ASSERT_FALSE(autostart.registerItem().has_value());
        }
        defaults().remove(kLaunchAtLogin);
        if (c.stored)
            defaults().setBool(kLaunchAtLogin, *c.stored);
        UserDefaults::resetForTesting();
        // The model is built by hand because start() would pass the fake login item. The store is
        // reset first so that its file is read anew, and the model is local so that it is gone
        // before the next row resets the store.
        SettingsModel m({ UserDefaults::standard(), autostart, catalog, analytics });
        m.ui().syncLaunchAtLoginWithSystem();
        EXPECT_EQ(m.ui().launchAtLogin.value(), c.expectedSetting);
        EXPECT_EQ(QFile::exists(entry), c.expectedEntry);

        // Then the user switches it the other way and back.
        m.ui().launchAtLogin.set(!c.expectedSetting);
        EXPECT_EQ(QFile::exists(entry), !c.expectedEntry);
        m.ui().launchAtLogin.set(c.expectedSetting);
        EXPECT_EQ(QFile::exists(entry), c.expectedEntry);
    }
}

TEST_F(SettingsTest, ApiEnvironmentIsWrittenBeforeItsNotification)
{
    SettingsModel& m = start();
    QList<std::pair<APIEnvironment, APIEnvironment>> heard; // posted, stored at that moment
    QObject receiver;
    // The receiver is declared after the list and destroyed before it, which ends the connection
    // before the captured list goes away.
    QObject::connect(
        &AppNotifications::shared(), &AppNotifications::apiEnvironmentDidChange, &receiver, [&](APIEnvironment env) {
            // Reads the store while the notification is being delivered. If the write came later,
            // the first pair would be localhost with production, the default of an absent key.
            heard.append({ env, DeveloperSettings::storedApiEnvironment(defaults()) });
        });
    m.developer().apiEnvironment.set(APIEnvironment::localhost);
    // Assigning the same value again still posts, hence two equal pairs in the expected list.
    m.developer().apiEnvironment.set(APIEnvironment::localhost);
    m.developer().apiEnvironment.set(APIEnvironment::production);
    const QList<std::pair<APIEnvironment, APIEnvironment>> expected {
        { APIEnvironment::localhost, APIEnvironment::localhost },
        { APIEnvironment::localhost, APIEnvironment::localhost },
        { APIEnvironment::production, APIEnvironment::production },
    };
    EXPECT_EQ(heard, expected);
}

// These static readers work on the store without a model, so they have to apply the same defaults
// and type rules themselves. The text "no" is not a Boolean and therefore reads as the default,
// true.
TEST_F(SettingsTest, DirectReadersApplyTheSettingsDefaults)
{
    EXPECT_TRUE(AudioSettings::storedDuckingEnabled(defaults()));
    EXPECT_DOUBLE_EQ(AudioSettings::storedDuckingLevel(defaults()), 0.15);
    EXPECT_EQ(DeveloperSettings::storedApiEnvironment(defaults()), APIEnvironment::production);
    defaults().setString(QStringLiteral("settings.duckingEnabled"), QStringLiteral("no"));
    defaults().setDouble(QStringLiteral("settings.duckingLevel"), 0.3);
    defaults().setString(QStringLiteral("settings.dev.apiEnvironment"), QStringLiteral("Localhost"));
    EXPECT_TRUE(AudioSettings::storedDuckingEnabled(defaults()));
    EXPECT_DOUBLE_EQ(AudioSettings::storedDuckingLevel(defaults()), 0.3);
    EXPECT_EQ(DeveloperSettings::storedApiEnvironment(defaults()), APIEnvironment::localhost);
}

class PreserveSegmentsTest : public SettingsTest {
protected:
    // Writes a file whose content is its own name, so a copy can be traced to its source. The
    // failure check is an EXPECT because gtest's ASSERT macros need a function returning void. The
    // local file object closes on return, so the bytes are written out before the caller uses the
    // path.
    QString segment(const QString& name)
    {
        const QString path = home.path() + QStringLiteral("/segments/") + name;
        QDir().mkpath(home.path() + QStringLiteral("/segments"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(name.toUtf8());
        return path;
    }
    QString sessionFolder() const { return home.dataHome() + QStringLiteral("/Corvane/PreservedRecordings/session-1"); }
};

TEST_F(PreserveSegmentsTest, SwitchedOffTouchesNoFile)
{
    DeveloperSettings::preserveSourceSegments(
        { segment(QStringLiteral("corvane_sys_0001.aac")) }, QStringLiteral("session-1"));
    // Looks at the parent folder, so even an empty recordings folder would fail the test.
    EXPECT_FALSE(QDir(home.dataHome() + QStringLiteral("/Corvane")).exists());
}

TEST_F(PreserveSegmentsTest, CopiesOnlyTheSourceSegments)
{
    defaults().setBool(QStringLiteral("settings.dev.preserveIntermediateRecordingFiles"), true);
    ASSERT_EQ(DeveloperSettings::preservedRecordingsFolder(),
        home.dataHome() + QStringLiteral("/Corvane/PreservedRecordings"));
    // A stale copy of the same name is replaced.
    QDir().mkpath(sessionFolder());
    QFile stale(sessionFolder() + QStringLiteral("/corvane_mic_0001.aac"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("old");
    // Closing writes out the buffered "old", so a complete stale file is in place before the copy.
    stale.close();

    const QStringList files { segment(QStringLiteral("corvane_sys_0001.aac")),
        segment(QStringLiteral("corvane_mic_0001.aac")), segment(QStringLiteral("corvane_mixed_0001.m4a")) };
    LogCapture log(AppLogs::audio());
    DeveloperSettings::preserveSourceSegments(files, QStringLiteral("session-1"));
    // The count covers copied files only: three are passed in, the mixed one is skipped, and 2 is
    // logged.
    EXPECT_EQ(log.lines(),
        QStringList { QStringLiteral("info Developer: preserved 2 source segment(s) for session session-1 at %1")
                          .arg(sessionFolder()) });
    QStringList names = QDir(sessionFolder()).entryList(QDir::Files);
    names.sort();
    EXPECT_EQ(names, QStringList({ "corvane_mic_0001.aac", "corvane_sys_0001.aac" }));
    QFile copied(sessionFolder() + QStringLiteral("/corvane_mic_0001.aac"));
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    // The content would still be "old" if the existing file had been kept.
    EXPECT_EQ(copied.readAll(), QByteArray("corvane_mic_0001.aac"));
}

// The session folder is created before it is known whether anything qualifies, and with nothing
// copied no line is logged. The file notes.aac has the extension of a source segment and is still
// skipped, so the extension alone is not enough.
TEST_F(PreserveSegmentsTest, OtherFilesStillCreateTheSessionFolder)
{
    defaults().setBool(QStringLiteral("settings.dev.preserveIntermediateRecordingFiles"), true);
    const QStringList files { segment(QStringLiteral("corvane_mixed_0001.m4a")), segment(QStringLiteral("notes.aac")) };
    LogCapture log(AppLogs::audio());
    DeveloperSettings::preserveSourceSegments(files, QStringLiteral("session-1"));
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_TRUE(QDir(sessionFolder()).exists());
    EXPECT_TRUE(QDir(sessionFolder()).entryList(QDir::Files).isEmpty());
}

} // namespace
} // namespace corvane::test
