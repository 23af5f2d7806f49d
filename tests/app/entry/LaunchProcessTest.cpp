#include "app/entry/CorvaneApp.h"
#include "app/entry/FirstLaunchService.h"
#include "app/entry/Relaunch.h"
#include "app/ui/shell/StoreFailureWindow.h"
#include "core/account/KeychainHelper.h"
#include "platform/instance/SingleInstance.h"
#include "tests/app/entry/StartupFixture.h"
#include "tests/support/PrivateSecretService.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <csignal>

#include <sys/stat.h>

namespace corvane::test {

namespace {

// A running `corvane` in the test's home, its output collected.
class CorvaneProcess {
public:
    explicit CorvaneProcess(const QStringList& arguments = {}, const QMap<QString, QString>& extra = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        for (auto it = extra.begin(); it != extra.end(); ++it)
            environment.insert(it.key(), it.value());
        m_process.setProcessEnvironment(environment);
        m_process.setProgram(QStringLiteral(CORVANE_TEST_BUNDLE_BIN "/corvane"));
        m_process.setArguments(arguments);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&m_process, &QProcess::readyRead, [this] { m_output += m_process.readAll(); });
        m_process.start();
        m_process.waitForStarted(10000);
    }
    ~CorvaneProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool waitForOutput(const QByteArray& text, int timeoutMs = 30000)
    {
        QElapsedTimer waited;
        waited.start();
        while (!m_output.contains(text) && m_process.state() == QProcess::Running && waited.elapsed() < timeoutMs)
            m_process.waitForReadyRead(200);
        m_output += m_process.readAll();
        return m_output.contains(text);
    }
    // Quits as the session's end would, and waits for the process to end.
    bool terminate()
    {
        ::kill(pid_t(m_process.processId()), SIGTERM);
        const bool ended = m_process.waitForFinished(30000);
        m_output += m_process.readAll();
        return ended;
    }
    bool waitForFinished(int timeoutMs = 30000)
    {
        const bool ended = m_process.waitForFinished(timeoutMs);
        m_output += m_process.readAll();
        return ended;
    }

    QProcess& process() { return m_process; }
    std::string output() const { return m_output.toStdString(); }

private:
    QProcess m_process;
    QByteArray m_output;
};

class LaunchProcessTest : public StartupFixture { };

// Stores a token pair through the real keychain in a process of its own:
// the keyring library keeps its bus for the life of a process.
TEST(LaunchProcessChild, StoreTokens)
{
    if (qEnvironmentVariableIsEmpty("CORVANE_STORE_TOKENS_CHILD"))
        GTEST_SKIP() << "runs as a child process only";
    KeychainStatus written = KeychainStatus::otherError;
    auto store = KeychainHelper::store();
    waitUntil([&] {
        written = store->write(KeychainHelper::serviceName(), KeychainHelper::accessTokenAccount, "test-access");
        return written == KeychainStatus::ok;
    });
    ASSERT_EQ(written, KeychainStatus::ok);
    KeychainHelper::save(QStringLiteral("test-refresh"), KeychainHelper::refreshTokenAccount);
    EXPECT_EQ(KeychainHelper::load(KeychainHelper::refreshTokenAccount), QStringLiteral("test-refresh"));
}

// The real application, started in a private home for a signed-in,
// onboarded user, shows its main view, runs the launch tasks, creates the
// welcome note and quits in order on SIGTERM.
TEST_F(LaunchProcessTest, ASignedInLaunchShowsTheMainViewAndQuitsCleanlyOnSigterm)
{
    PrivateSecretService secrets(home.path());
    if (!secrets.isReady())
        GTEST_SKIP() << "dbus-daemon, dbus-send and gnome-keyring-daemon are needed";
    runChildTest(QStringLiteral("LaunchProcessChild.StoreTokens"), QStringLiteral("CORVANE_STORE_TOKENS_CHILD"));
    if (HasFatalFailure() || HasNonfatalFailure())
        return;
    // Already acknowledged: the launch sends no install ping anywhere.
    defaults().setBool(QStringLiteral("cv.installAttribution.pinged.v1"), true);
    defaults().setBool(CorvaneApp::hasCompletedOnboardingKey, true);
    defaults().setBool(FirstLaunchService::hasSeenTourKey, true);

    CorvaneProcess corvane;
    ASSERT_TRUE(corvane.waitForOutput("Created welcome note")) << corvane.output();
    ASSERT_TRUE(corvane.waitForOutput("App launch logged to Axiom")) << corvane.output();
    ASSERT_TRUE(corvane.terminate()) << corvane.output();
    EXPECT_EQ(corvane.process().exitStatus(), QProcess::NormalExit) << corvane.output();
    EXPECT_EQ(corvane.process().exitCode(), 0) << corvane.output();

    defaults().reload();
    EXPECT_EQ(defaults().boolValue(QStringLiteral("clean_shutdown")), true);
    EXPECT_EQ(defaults().boolValue(QStringLiteral("has_launched_before")), true);
    EXPECT_TRUE(defaults().doubleValue(QStringLiteral("last_launch_timestamp")).value_or(0) > 0);
    EXPECT_EQ(defaults().boolValue(FirstLaunchService::hasLaunchedKey), true);
    EXPECT_EQ(titles(storePath()), QStringList { FirstLaunchService::welcomeNoteTitle });
    // Mirrored at quit, after the note was written.
    EXPECT_EQ(titles(mirrorPath()), QStringList { FirstLaunchService::welcomeNoteTitle });
    EXPECT_EQ(query(mirrorPath(), QStringLiteral("PRAGMA integrity_check")), QStringList { QStringLiteral("ok") });
}

namespace {

// Every folder and file under `folder` (links left out) whose group or
// other bits are set, with its mode.
QStringList openEntries(const QString& folder)
{
    QStringList open;
    QDirIterator it(
        folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    QStringList paths { folder };
    while (it.hasNext())
        paths << it.next();
    for (const QString& path : paths) {
        struct stat info { };
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || S_ISLNK(info.st_mode))
            continue;
        if ((info.st_mode & 077) != 0)
            open << QStringLiteral("%1 %2").arg(path).arg(info.st_mode & 07777, 0, 8);
    }
    return open;
}

// Gives a whole tree the modes an umask of 022 would have.
void loosen(const QString& folder)
{
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        if (!info.isSymLink())
            ::chmod(QFile::encodeName(path).constData(), info.isDir() ? 0755 : 0644);
    }
}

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

// Started by a session whose umask lets everyone read, the application still
// keeps its store (with its WAL, shared memory and mirror), settings, caches
// and recordings to its owner; and what a looser earlier run left is closed
// at the next launch.
TEST_F(LaunchProcessTest, EverythingTheApplicationWritesIsOwnerOnlyUnderAPermissiveUmask)
{
    PrivateSecretService secrets(home.path());
    if (!secrets.isReady())
        GTEST_SKIP() << "dbus-daemon, dbus-send and gnome-keyring-daemon are needed";
    runChildTest(QStringLiteral("LaunchProcessChild.StoreTokens"), QStringLiteral("CORVANE_STORE_TOKENS_CHILD"));
    if (HasFatalFailure() || HasNonfatalFailure())
        return;
    defaults().setBool(QStringLiteral("cv.installAttribution.pinged.v1"), true);
    defaults().setBool(CorvaneApp::hasCompletedOnboardingKey, true);
    defaults().setBool(FirstLaunchService::hasSeenTourKey, true);
    const QString config = home.configHome() + QStringLiteral("/io.velbor.lumenscribe.debug");
    const QString recordings = home.documents() + QStringLiteral("/recordings");
    // The test's own writes above were made under the test's umask: start
    // from what a 022 session leaves.
    loosen(config);
    writeBytes(recordings + QStringLiteral("/notes.txt"), "kept");
    loosen(recordings);
    const UmaskScope permissive(022);

    const QStringList folders { storeFolder(), config,
        home.path() + QStringLiteral("/cache/io.velbor.lumenscribe.debug"), support() + QStringLiteral("/Corvane"),
        recordings };
    {
        CorvaneProcess corvane;
        ASSERT_TRUE(corvane.waitForOutput("Created welcome note")) << corvane.output();
        // The store is open and written: its WAL and shared memory exist.
        ASSERT_TRUE(QFileInfo::exists(storePath() + QStringLiteral("-wal"))) << corvane.output();
        ASSERT_TRUE(QFileInfo::exists(storePath() + QStringLiteral("-shm"))) << corvane.output();
        for (const QString& folder : folders)
            EXPECT_EQ(openEntries(folder), QStringList()) << folder.toStdString();
        ASSERT_TRUE(corvane.terminate()) << corvane.output();
    }
    ASSERT_TRUE(QFileInfo::exists(mirrorPath()));
    for (const QString& folder : folders)
        EXPECT_EQ(openEntries(folder), QStringList()) << folder.toStdString();

    // An earlier version's files, readable by everyone, are closed at launch.
    for (const QString& folder : folders)
        loosen(folder);
    ASSERT_FALSE(openEntries(storeFolder()).isEmpty());
    {
        CorvaneProcess corvane;
        ASSERT_TRUE(corvane.waitForOutput("Store container initialised")) << corvane.output();
        for (const QString& folder : folders)
            EXPECT_EQ(openEntries(folder), QStringList()) << folder.toStdString();
        ASSERT_TRUE(corvane.terminate()) << corvane.output();
    }
    // A file the application does not know stays, closed as well.
    EXPECT_TRUE(QFileInfo::exists(recordings + QStringLiteral("/notes.txt")));
}

// A keyring that never answers (one waiting on a prompt nobody answers) holds
// no part of the launch: the window is painted long before the keychain's
// time limit, for a signed-in user whose tokens cannot be read yet.
TEST_F(LaunchProcessTest, AKeyringThatNeverAnswersDoesNotHoldTheFirstWindow)
{
    PrivateSecretService secrets(home.path());
    if (!secrets.isReady())
        GTEST_SKIP() << "dbus-daemon, dbus-send and gnome-keyring-daemon are needed";
    runChildTest(QStringLiteral("LaunchProcessChild.StoreTokens"), QStringLiteral("CORVANE_STORE_TOKENS_CHILD"));
    if (HasFatalFailure() || HasNonfatalFailure())
        return;
    defaults().setBool(QStringLiteral("cv.installAttribution.pinged.v1"), true);
    defaults().setBool(CorvaneApp::hasCompletedOnboardingKey, true);
    defaults().setBool(FirstLaunchService::hasSeenTourKey, true);
    secrets.freeze();

    QElapsedTimer started;
    started.start();
    CorvaneProcess corvane;
    // The keychain's own limit is a minute per call.
    ASSERT_TRUE(corvane.waitForOutput("First window painted", 15000)) << corvane.output();
    EXPECT_LT(started.elapsed(), 15000);
    EXPECT_EQ(corvane.process().state(), QProcess::Running) << corvane.output();
}

// A link the desktop opens in a second process reaches the first one, and
// the second ends at once without opening the store.
TEST_F(LaunchProcessTest, ALinkGivenToASecondProcessIsHandledByTheFirst)
{
    defaults().setBool(QStringLiteral("cv.installAttribution.pinged.v1"), true);
    const QString socket = SingleInstance::socketPath(QStringLiteral(CORVANE_BUNDLE_IDENTIFIER), support());
    CorvaneProcess first;
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(socket); }, 30000)) << first.output();

    CorvaneProcess second({ QStringLiteral("corvane://workspace-invite?token=abc") });
    ASSERT_TRUE(second.waitForFinished()) << second.output();
    EXPECT_EQ(second.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process().exitCode(), 0) << second.output();
    // The teams beta is off in this home: the first process read the link and
    // declined it.
    EXPECT_TRUE(first.waitForOutput("Workspace invite deeplink ignored: Teams beta feature disabled"))
        << first.output();
    EXPECT_EQ(second.output().find("deeplink"), std::string::npos) << second.output();
    EXPECT_TRUE(first.terminate()) << first.output();
}

// A desktop shortcut's `corvane --toggle-dictation` reaches the running
// process, and the second one ends at once.
TEST_F(LaunchProcessTest, AToggleFromTheCommandLineIsHandledByTheRunningProcess)
{
    defaults().setBool(QStringLiteral("cv.installAttribution.pinged.v1"), true);
    const QString socket = SingleInstance::socketPath(QStringLiteral(CORVANE_BUNDLE_IDENTIFIER), support());
    CorvaneProcess first;
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(socket); }, 30000)) << first.output();

    CorvaneProcess second({ QStringLiteral("--toggle-dictation") });
    ASSERT_TRUE(second.waitForFinished()) << second.output();
    EXPECT_EQ(second.process().exitCode(), 0) << second.output();
    EXPECT_TRUE(first.waitForOutput("Command-line request: --toggle-dictation")) << first.output();
    EXPECT_TRUE(first.terminate()) << first.output();
}

// No store can be opened and nothing can be moved aside (a file stands where
// the store's folder belongs): the application shows why in a window that
// waits for the user, and ends with a failure code, not an abort.
TEST_F(LaunchProcessTest, NoStoreAtAllShowsAMessageAndEndsWithAFailureCode)
{
    defaults().setBool(QStringLiteral("cv.installAttribution.pinged.v1"), true);
    const QString folder = support() + QStringLiteral("/" CORVANE_BUNDLE_IDENTIFIER);
    writeBytes(folder, QByteArray("not a folder"));

    CorvaneProcess app;
    ASSERT_TRUE(app.waitForOutput("The original is at " + (folder + QStringLiteral("/default.store.")).toUtf8()))
        << app.output();
    // The message waits in its window for the user.
    EXPECT_FALSE(app.process().waitForFinished(500)) << app.output();
    ASSERT_TRUE(app.terminate()) << app.output();
    EXPECT_EQ(app.process().exitStatus(), QProcess::NormalExit) << app.output();
    EXPECT_EQ(app.process().exitCode(), StoreFailureWindow::exitCode) << app.output();
    EXPECT_EQ(app.output().find("qFatal"), std::string::npos);
}

// A relaunched application waits for the one it replaces to end instead of
// handing itself over to it.
TEST_F(LaunchProcessTest, ARelaunchWaitsForTheProcessItReplaces)
{
    defaults().setBool(QStringLiteral("cv.installAttribution.pinged.v1"), true);
    const QString socket = SingleInstance::socketPath(QStringLiteral(CORVANE_BUNDLE_IDENTIFIER), support());
    CorvaneProcess old;
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(socket); }, 30000)) << old.output();

    CorvaneProcess relaunched(
        {}, { { QString::fromLatin1(kRelaunchReplacesPidVariable), QString::number(old.process().processId()) } });
    EXPECT_FALSE(relaunched.waitForOutput("Store container initialised", 1000)) << relaunched.output();
    ASSERT_TRUE(old.terminate()) << old.output();
    EXPECT_TRUE(relaunched.waitForOutput("Store container initialised")) << relaunched.output();
    EXPECT_EQ(relaunched.process().state(), QProcess::Running) << relaunched.output();
    EXPECT_TRUE(relaunched.terminate()) << relaunched.output();
    EXPECT_EQ(relaunched.process().exitCode(), 0) << relaunched.output();
}

} // namespace

} // namespace corvane::test
