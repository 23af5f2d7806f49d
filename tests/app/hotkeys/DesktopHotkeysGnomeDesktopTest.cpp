// The desktop shortcuts and the session's permission rows on GNOME's own
// Wayland desktop: a headless GNOME 43 session whose settings dconf keeps, as
// a user's are kept. A child in that session adds the shortcuts and shows the
// Permissions pane; this test reads back what the desktop has in dconf.
#include "app/hotkeys/DesktopHotkeys.h"
#include "app/ui/settings/SettingsLabel.h"
#include "app/ui/settings/WorkspaceControlButton.h"
#include "app/ui/settings/permissions/PermissionsSettingsView.h"
#include "app/ui/settings/permissions/SettingsPermissionRow.h"
#include "platform/session/GnomeShortcuts.h"
#include "platform/session/SessionCapabilities.h"
#include "tests/support/DesktopChild.h"
#include "tests/support/HeadlessGnomeSession.h"
#include "tests/support/JsonChild.h"
#include "tests/support/RunTask.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

const char* childVariable = "CORVANE_GNOME_SETTINGS_CHILD";

// Alt+Shift+K; S with Control and Shift for screen recording.
const HotkeyConfig altShiftK { 40, HotkeyConfig::option | HotkeyConfig::shift, DictationHotkeyMode::tapOrHold };
const HotkeyConfig screenRecording { 1, HotkeyConfig::control | HotkeyConfig::shift, DictationHotkeyMode::tapOrHold };

// The child: "add", "change" (dictation on Alt+Shift+K), "rows"; each
// answered with one line.
TEST(GnomeSettingsChild, Run)
{
    if (qEnvironmentVariable(childVariable).isEmpty())
        GTEST_SKIP() << "runs as a child process only";
    SessionDetector& detector = SessionDetector::shared();
    ASSERT_TRUE(waitUntil([&] { return detector.settled(); }, 20000));
    DesktopHotkeys desktop(
        [&] { return detector.capabilities(); }, std::make_shared<GnomeShortcuts>(), QStringLiteral("corvane"));
    serveCommands([&](const QByteArray& line) {
        QJsonObject out;
        if (line == "add" || line == "change") {
            const DesktopHotkeys::Added added
                = desktop.add(line == "add" ? HotkeyConfig::defaultDictation() : altShiftK, screenRecording);
            out["usesDesktopShortcut"] = desktop.usesDesktopShortcut();
            out["written"] = added.written;
            out["dictation"] = added.dictation ? DesktopHotkeys::accelerator(*added.dictation) : QString();
        }
        if (line == "rows") {
            SettingsUI::PermissionsSettingsView view;
            QSignalSpy refreshed(&view, &SettingsUI::PermissionsSettingsView::refreshed);
            view.show();
            const bool done = refreshed.count() > 0 || refreshed.wait(15000);
            QJsonArray rows;
            for (SettingsUI::SettingsPermissionRow* row : view.sessionRows())
                rows.append(QJsonObject { { "title", row->titleLabel()->text() },
                    { "text", row->subtitleLabel()->text() }, { "button", row->allowButton()->isVisibleTo(&view) } });
            out["refreshed"] = done;
            out["rows"] = rows;
        }
        printJsonLine({ { "answer", out } });
    });
}

class GnomeSettingsDesktop : public ::testing::Test {
protected:
    // What `gsettings` of the session reads: dconf's value, else the schema's default.
    static QString read(const HeadlessGnomeSession& session, const QString& schema, const QString& key)
    {
        QProcess gsettings;
        gsettings.setProcessEnvironment(session.environment());
        gsettings.start(QStringLiteral("gsettings"), { QStringLiteral("get"), schema, key });
        if (!gsettings.waitForFinished(10000))
            return QStringLiteral("(gsettings did not answer)");
        return QString::fromUtf8(gsettings.readAllStandardOutput()).trimmed();
    }
    static bool write(
        const HeadlessGnomeSession& session, const QString& schema, const QString& key, const QString& value)
    {
        QProcess gsettings;
        gsettings.setProcessEnvironment(session.environment());
        gsettings.start(QStringLiteral("gsettings"), { QStringLiteral("set"), schema, key, value });
        return gsettings.waitForFinished(10000) && gsettings.exitCode() == 0;
    }
    static QStringList strings(const QString& gvariant)
    {
        static const QRegularExpression quoted(QStringLiteral("'([^']*)'"));
        QStringList out;
        for (auto it = quoted.globalMatch(gvariant); it.hasNext();)
            out << it.next().captured(1);
        return out;
    }
    // The desktop's custom shortcut running `command`, as "name|binding".
    static QString customRunning(const HeadlessGnomeSession& session, const QString& command)
    {
        const QString media = QStringLiteral("org.gnome.settings-daemon.plugins.media-keys");
        for (const QString& path : strings(read(session, media, QStringLiteral("custom-keybindings")))) {
            const QString entry = media + QStringLiteral(".custom-keybinding:") + path;
            if (strings(read(session, entry, QStringLiteral("command"))) == QStringList { command })
                return strings(read(session, entry, QStringLiteral("name"))).value(0) + u'|'
                    + strings(read(session, entry, QStringLiteral("binding"))).value(0);
        }
        return {};
    }
    static QJsonObject ask(JsonChild& child, const QByteArray& command)
    {
        child.send(command);
        return child.next(QStringLiteral("answer"), 30000).value("answer").toObject();
    }
};

// "Add Desktop Shortcuts" on GNOME: the desktop's window menu holds Alt+Space
// and the test gave Control+Alt+Space to the desktop too, so dictation gets
// the next free chord, written into the session's dconf where the desktop
// reads it; a chord changed later updates the same entry. The session rows
// say what this desktop does: its keyboard portal (version 1) asks at each
// start, and no row offers a button that would ask nothing.
TEST_F(GnomeSettingsDesktop, DesktopShortcutsGoIntoDconfWithAFreeChordAndTheRowsSayWhatTheDesktopDoes)
{
    CORVANE_REQUIRE_HEADLESS_GNOME_WITH(session, true);
    const QString wm = QStringLiteral("org.gnome.desktop.wm.keybindings");
    // The desktop's own: the window menu's default, and one the user gave.
    EXPECT_EQ(strings(read(session, wm, QStringLiteral("activate-window-menu"))),
        QStringList { QStringLiteral("<Alt>space") });
    ASSERT_TRUE(write(session, wm, QStringLiteral("minimize"), QStringLiteral("['<Control><Alt>space']")));
    ASSERT_EQ(
        strings(read(session, wm, QStringLiteral("minimize"))), QStringList { QStringLiteral("<Control><Alt>space") });

    QProcessEnvironment environment = session.environment();
    environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    JsonChild child(environment, QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_filter=GnomeSettingsChild.Run") });
    ASSERT_FALSE(child.next(QStringLiteral("ready"), 30000).isEmpty());

    const QJsonObject added = ask(child, "add");
    EXPECT_TRUE(added.value("usesDesktopShortcut").toBool()) << "the child does not see a GNOME Wayland session";
    EXPECT_TRUE(added.value("written").toBool());
    const QString chord = added.value("dictation").toString();
    EXPECT_FALSE(chord.isEmpty()) << "no free chord was found";
    EXPECT_NE(chord, QStringLiteral("<Alt>space"));
    EXPECT_NE(chord, QStringLiteral("<Control><Alt>space"));
    const QString dictation = customRunning(session, QStringLiteral("corvane --toggle-dictation"));
    EXPECT_TRUE(dictation.endsWith(u'|' + chord))
        << dictation.toStdString() << " in dconf, " << chord.toStdString() << " told";
    EXPECT_FALSE(customRunning(session, QStringLiteral("corvane --toggle-recording")).isEmpty());
    EXPECT_TRUE(customRunning(session, QStringLiteral("corvane --toggle-screen-recording"))
                    .endsWith(QStringLiteral("|<Control><Shift>s")));
    // The desktop's own bindings are left as they were.
    EXPECT_EQ(strings(read(session, wm, QStringLiteral("activate-window-menu"))),
        QStringList { QStringLiteral("<Alt>space") });

    const QJsonObject changed = ask(child, "change");
    EXPECT_EQ(changed.value("dictation").toString(), QStringLiteral("<Alt><Shift>k"));
    EXPECT_TRUE(customRunning(session, QStringLiteral("corvane --toggle-dictation"))
                    .endsWith(QStringLiteral("|<Alt><Shift>k")));
    // One entry for it, changed in place.
    int entries = 0;
    const QString media = QStringLiteral("org.gnome.settings-daemon.plugins.media-keys");
    for (const QString& path : strings(read(session, media, QStringLiteral("custom-keybindings"))))
        entries
            += strings(read(session, media + QStringLiteral(".custom-keybinding:") + path, QStringLiteral("command")))
            == QStringList { QStringLiteral("corvane --toggle-dictation") };
    EXPECT_EQ(entries, 1);

    const QJsonObject rows = ask(child, "rows");
    EXPECT_TRUE(rows.value("refreshed").toBool());
    const QJsonArray list = rows.value("rows").toArray();
    ASSERT_EQ(list.size(), 4);
    QStringList heard;
    static const QRegularExpression sentenceEnd(QStringLiteral("[.!?](\\s|$)"));
    for (const QJsonValue& v : list) {
        const QJsonObject row = v.toObject();
        const QString text = row.value("text").toString();
        heard << row.value("title").toString() + QStringLiteral(": ") + text;
        SCOPED_TRACE(heard.last().toStdString());
        EXPECT_FALSE(text.isEmpty());
        EXPECT_LE(text.count(sentenceEnd), 2);
        EXPECT_FALSE(row.value("button").toBool());
        EXPECT_FALSE(text.contains(QStringLiteral("Works in this X11 session"))) << "a Wayland session read as X11";
    }
    const auto row = [&](int i) { return list[i].toObject().value("text").toString(); };
    EXPECT_TRUE(row(0).contains(QStringLiteral("desktop shortcuts"))) << heard.join(u'\n').toStdString();
    // GNOME 43's keyboard portal is version 1: it asks at every start.
    EXPECT_TRUE(row(1).contains(QStringLiteral("each time Corvane starts"))) << heard.join(u'\n').toStdString();
    EXPECT_FALSE(row(1).contains(QStringLiteral("asks once"))) << heard.join(u'\n').toStdString();
    EXPECT_TRUE(row(3).contains(QStringLiteral("asks once for your permission"))) << heard.join(u'\n').toStdString();
    child.send("quit");
}

} // namespace
} // namespace corvane::test
