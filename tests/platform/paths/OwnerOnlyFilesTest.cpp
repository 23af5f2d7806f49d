#include "platform/paths/OwnerOnlyFiles.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/paths/StandardPaths.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace corvane::test {

namespace {

mode_t modeOf(const QString& path)
{
    struct stat info { };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

void write(const QString& path, mode_t mode)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();
    ::chmod(QFile::encodeName(path).constData(), mode);
}

// Runs with the session's usual umask and puts the process's back after.
class UmaskScope {
public:
    explicit UmaskScope(mode_t mask)
        : m_saved(::umask(mask))
    {
    }
    ~UmaskScope() { ::umask(m_saved); }

private:
    mode_t m_saved;
};

} // namespace

// Folders become 0700 and files 0600 however deep; the owner's own bits stay
// (a read-only file is not made writable); a link is not followed, so what it
// points to outside keeps its mode.
TEST(OwnerOnlyFiles, TighteningClosesEveryFolderAndFileButFollowsNoLink)
{
    QTemporaryDir root;
    const QString app = root.filePath(QStringLiteral("app"));
    const QString outside = root.filePath(QStringLiteral("outside.txt"));
    write(app + QStringLiteral("/default.store"), 0644);
    write(app + QStringLiteral("/default.store-wal"), 0664);
    write(app + QStringLiteral("/StoreBackup/default.store"), 0666);
    write(app + QStringLiteral("/readonly.json"), 0444);
    write(outside, 0644);
    ::chmod(QFile::encodeName(app).constData(), 0755);
    ::chmod(QFile::encodeName(app + QStringLiteral("/StoreBackup")).constData(), 0775);
    ASSERT_TRUE(QFile::link(outside, app + QStringLiteral("/link")));

    OwnerOnlyFiles::tighten(app);

    const struct {
        const char* path;
        mode_t mode;
    } cases[] = {
        { "", 0700 },
        { "/default.store", 0600 },
        { "/default.store-wal", 0600 },
        { "/StoreBackup", 0700 },
        { "/StoreBackup/default.store", 0600 },
        { "/readonly.json", 0400 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(modeOf(app + QString::fromLatin1(c.path)), c.mode) << c.path;
    EXPECT_EQ(modeOf(outside), mode_t(0644));

    // A missing folder or file is no error.
    OwnerOnlyFiles::tighten(root.filePath(QStringLiteral("missing")));
    OwnerOnlyFiles::tightenFile(root.filePath(QStringLiteral("missing.store")));
}

// The application's folders are its own ones only: the documents folder
// itself and the data home are the user's, not the application's.
TEST(OwnerOnlyFiles, TheApplicationFoldersAreItsOwn)
{
    TestHome home;
    const QStringList folders = OwnerOnlyFiles::applicationFolders();
    EXPECT_TRUE(folders.contains(home.dataHome() + QLatin1Char('/') + StandardPaths::bundleFolderName()));
    EXPECT_TRUE(folders.contains(home.dataHome() + QStringLiteral("/Corvane")));
    EXPECT_TRUE(folders.contains(StandardPaths::configFolder()));
    EXPECT_TRUE(folders.contains(StandardPaths::caches()));
    EXPECT_TRUE(folders.contains(home.documents() + QStringLiteral("/recordings")));
    EXPECT_FALSE(folders.contains(home.documents()));
    EXPECT_FALSE(folders.contains(home.dataHome()));
}

// Once restricted, new files and folders are owner-only under a permissive
// umask, settings written through the defaults included; an export asked for
// with the user's mode gets the umask the process started with.
TEST(OwnerOnlyFiles, NewFilesAreOwnerOnlyAndAnExportGetsTheUsersMode)
{
    TestHome home;
    const UmaskScope permissive(022);
    OwnerOnlyFiles::restrictNewFiles();

    UserDefaults defaults(StandardPaths::configFolder() + QStringLiteral("/defaults.json"));
    defaults.setString(QStringLiteral("email"), QStringLiteral("someone@example.com"));
    EXPECT_EQ(modeOf(StandardPaths::configFolder()), mode_t(0700));
    EXPECT_EQ(modeOf(StandardPaths::configFolder() + QStringLiteral("/defaults.json")), mode_t(0600));

    const QString exported = home.documents() + QStringLiteral("/note.md");
    write(exported, 0600);
    ::chmod(QFile::encodeName(exported).constData(), 0600);
    OwnerOnlyFiles::applyUserMode(exported);
    EXPECT_EQ(modeOf(exported), mode_t(0644));
}

// A program the application starts (the browser, a volume control, itself
// again) gets the session's umask, not the application's owner-only one.
TEST(OwnerOnlyFiles, AStartedProgramGetsTheSessionsUmask)
{
    const UmaskScope permissive(022);
    OwnerOnlyFiles::restrictNewFiles();
    const auto childUmask = [] {
        QProcess shell;
        shell.start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), QStringLiteral("umask") });
        shell.waitForFinished(10000);
        return QString::fromLatin1(shell.readAllStandardOutput()).trimmed();
    };
    {
        const OwnerOnlyFiles::UserUmaskScope userUmask;
        EXPECT_EQ(childUmask(), QStringLiteral("0022"));
    }
    EXPECT_EQ(childUmask(), QStringLiteral("0077"));
}

} // namespace corvane::test
