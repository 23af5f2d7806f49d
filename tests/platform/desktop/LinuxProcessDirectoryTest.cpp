/*
 * Builds a small process tree and a folder of desktop entries in a temporary directory and checks
 * how processes are matched to applications. Two tests feed text straight to the parsers for stat
 * and cgroup contents. The third writes whole processes through ProcFixture, hands its two folders
 * to a LinuxProcessDirectory and compares identifiers, names, icons and parents. It goes on
 * changing the files after that object exists, so the lookups must notice new and reused pids.
 */
#include "platform/desktop/LinuxProcessDirectory.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// A /proc of a few processes and an applications folder beside it.
class ProcFixture {
public:
    // The vendor folder is made here because desktopEntry creates no folders, and an entry such as
    // vendor/zoom.desktop could not be opened without it.
    ProcFixture()
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("proc"));
        QDir(m_dir.path()).mkpath(QStringLiteral("applications/vendor"));
    }
    QString proc() const { return m_dir.filePath(QStringLiteral("proc")); }
    QString applications() const { return m_dir.filePath(QStringLiteral("applications")); }

    // A second call with the same pid rewrites the process, which is how a reused pid is played; a
    // different startTime then tells the two apart. The default cgroup is a plain login session
    // that names no application.
    void process(qint64 pid, const QByteArray& comm, qint64 parent, const QString& exe = {},
        const QByteArray& cgroup = "0::/user.slice/user-1000.slice/session-2.scope\n", int startTime = 500)
    {
        const QString folder = QStringLiteral("%1/%2").arg(proc()).arg(pid);
        QDir().mkpath(folder);
        QByteArray stat = QByteArray::number(pid) + " (" + comm + ") S " + QByteArray::number(parent);
        // In stat the pid is field 1, the name 2, the state 3 and the parent 4. The loop fills 5
        // to 21 with zeros so that the start time lands in field 22, where Linux puts it.
        for (int field = 5; field <= 21; ++field)
            stat += " 0";
        stat += " " + QByteArray::number(startTime) + " 0 0\n";
        write(folder + QStringLiteral("/stat"), stat);
        write(folder + QStringLiteral("/cgroup"), cgroup);
        write(folder + QStringLiteral("/comm"), comm + "\n");
        // QFile::link does not replace an existing file, so the old link goes first. With an empty
        // exe none is left. The target need not exist, as a symbolic link may dangle.
        QFile::remove(folder + QStringLiteral("/exe"));
        if (!exe.isEmpty())
            QFile::link(exe, folder + QStringLiteral("/exe"));
    }
    // The file lies below the process's own root link in proc, which is where a sandboxed
    // process's view of the file system is reached from outside.
    void flatpakInfo(qint64 pid, const QByteArray& name)
    {
        const QString root = QStringLiteral("%1/%2/root").arg(proc()).arg(pid);
        QDir().mkpath(root);
        write(root + QStringLiteral("/.flatpak-info"), "[Application]\nname=" + name + "\nruntime=runtime/x\n");
    }
    void desktopEntry(const QString& relative, const QByteArray& body)
    {
        write(applications() + QLatin1Char('/') + relative, "[Desktop Entry]\nType=Application\n" + body);
    }

private:
    // Truncating keeps a shorter second version from ending in remains of the first. A failed open
    // is reported but ends only this function.
    static void write(const QString& path, const QByteArray& data)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(data);
    }
    QTemporaryDir m_dir;
};

TEST(LinuxProcessDirectory, StatFieldsAreReadAfterTheLastBracketOfTheName)
{
    // The name may itself hold spaces and brackets, so only the last closing bracket ends it.
    // Index 0 is therefore the state, field 3 of the line, and index 1 the parent, here 17.
    const QList<QByteArray> fields = LinuxProcessDirectory::statFields("42 (Web Content (x) ) ) S 17 42 42 0 -1\n");
    ASSERT_GE(fields.size(), 2);
    EXPECT_EQ(fields[0], "S");
    EXPECT_EQ(fields[1], "17");
    EXPECT_TRUE(LinuxProcessDirectory::statFields("garbage").isEmpty());
}

TEST(LinuxProcessDirectory, CgroupPathsNameFlatpakSnapAndDesktopApplications)
{
    struct Case {
        QByteArray cgroup;
        std::optional<QString> id;
    };
    // The identifier is what remains without the prefix, the optional launcher and the trailing
    // number or instance. Hyphens separate these parts, so one inside a name is escaped:
    // app-gnome-google\x2dchrome-9876.scope loses app-gnome- and -9876.scope, and \x2d turns back
    // into a hyphen, giving google-chrome. Session scopes, system services and empty text name no
    // application.
    const Case cases[] = {
        { "0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-flatpak-org.mozilla.firefox-4242.scope\n",
            QStringLiteral("org.mozilla.firefox") },
        { "0::/user.slice/user-1000.slice/user@1000.service/app.slice/snap.firefox.firefox-3f2a.scope\n",
            QStringLiteral("firefox") },
        { "0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-google\\x2dchrome-9876.scope\n",
            QStringLiteral("google-chrome") },
        { "0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-org.gnome.Terminal-12.scope\n",
            QStringLiteral("org.gnome.Terminal") },
        { "0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-kde-zoom@a1b2.service\n",
            QStringLiteral("zoom") },
        { "12:cpu:/\n0::/user.slice/user-1000.slice/session-2.scope\n", std::nullopt },
        { "0::/system.slice/pulseaudio.service\n", std::nullopt },
        { "", std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(LinuxProcessDirectory::applicationIdFromCgroup(c.cgroup), c.id) << c.cgroup.constData();
}

TEST(LinuxProcessDirectory, ApplicationIdsComeInOrderAndNamesAndIconsFromTheDesktopEntry)
{
    ProcFixture fixture;
    fixture.desktopEntry(QStringLiteral("org.mozilla.firefox.desktop"), "Name=Firefox\nIcon=org.mozilla.firefox\n");
    fixture.desktopEntry(QStringLiteral("google-chrome.desktop"),
        "Name=Google Chrome\nIcon=google-chrome\nExec=/usr/bin/google-chrome-stable %U\n");
    fixture.desktopEntry(
        QStringLiteral("vendor/zoom.desktop"), "Name=Zoom Workplace\nIcon=Zoom\nExec=env A=1 zoom %U\n");
    fixture.desktopEntry(
        QStringLiteral("signal.desktop"), "Name=Signal\nExec=signal-launcher\nStartupWMClass=Signal\n");
    // A Flatpak's sandbox names it, whatever its cgroup says.
    fixture.process(10, "firefox", 1, QStringLiteral("/app/lib/firefox/firefox"),
        "0::/user.slice/app-gnome-google\\x2dchrome-1.scope\n");
    fixture.flatpakInfo(10, "org.mozilla.firefox");
    fixture.process(11, "chrome", 1, QStringLiteral("/opt/google/chrome/chrome"),
        "0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-google\\x2dchrome-77.scope\n");
    // The cgroup says nothing here, so the match has to come from the desktop entries, where zoom
    // stands behind env and a variable in Exec.
    fixture.process(12, "zoom", 1, QStringLiteral("/opt/zoom/zoom"));
    fixture.process(13, "signal", 1, QStringLiteral("/opt/Signal/signal"));
    // A child of signal that is still reported under its own program name: application does not
    // climb to the parent, which is asked for separately.
    fixture.process(14, "pacat", 13, QStringLiteral("/usr/bin/pacat"));
    fixture.process(15, "pw-cat", 13); // another user's: no readable program file
    LinuxProcessDirectory directory(fixture.proc(), { fixture.applications() });

    // The assertion leaves only this lambda, so the remaining pids are still checked when one has
    // no application.
    const auto check = [&](qint64 pid, const QString& id, const QString& name, const QString& icon) {
        const std::optional<ProcessApplication> app = directory.application(pid);
        ASSERT_TRUE(app) << pid;
        EXPECT_EQ(app->pid, pid);
        EXPECT_EQ(app->bundleIdentifier, id) << pid;
        EXPECT_EQ(app->localizedName, name) << pid;
        EXPECT_EQ(app->iconName, icon) << pid;
    };
    check(10, "org.mozilla.firefox", "Firefox", "org.mozilla.firefox");
    check(11, "google-chrome", "Google Chrome", "google-chrome");
    // An entry in a subfolder gets an identifier with a hyphen for the slash, so
    // vendor/zoom.desktop becomes vendor-zoom.
    check(12, "vendor-zoom", "Zoom Workplace", "Zoom");
    // The entry has no Icon line, so the icon stays empty while the name is still found.
    check(13, "signal", "Signal", "");
    check(14, "exe:pacat", "pacat", "");
    check(15, "exe:pw-cat", "pw-cat", "");
    EXPECT_FALSE(directory.application(99));
    EXPECT_EQ(directory.parentProcessID(14), 13);
    EXPECT_FALSE(directory.parentProcessID(99));

    // The lowest pid of an application; a reused pid is looked at afresh.
    fixture.process(9, "chrome", 1, QStringLiteral("/opt/google/chrome/chrome"),
        "0::/user.slice/app-gnome-google\\x2dchrome-5.scope\n");
    // Pid 9 was written after the directory object was made and is found all the same. It wins
    // over 11, the other process of this application.
    EXPECT_EQ(directory.applicationWithIdentifier(QStringLiteral("google-chrome"))->pid, 9);
    // Same pid, but with start time 900 instead of 500 and another program. An answer remembered
    // by pid alone would still call it google-chrome.
    fixture.process(9, "pacat", 1, QStringLiteral("/usr/bin/pacat"), "0::/user.slice/session-2.scope\n", 900);
    EXPECT_EQ(directory.applicationWithIdentifier(QStringLiteral("google-chrome"))->pid, 11);
    EXPECT_EQ(directory.application(9)->bundleIdentifier, "exe:pacat");
    EXPECT_FALSE(directory.applicationWithIdentifier(QStringLiteral("us.zoom.xos")));
}

} // namespace
} // namespace corvane::test
