#include "app/entry/FirstLaunchService.h"
#include "tests/app/entry/StartupFixture.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <csignal>

namespace corvane::test {

namespace {

class LaunchProcessTest : public StartupFixture { };

// The real application, started in a private home on the offscreen
// platform, creates its store with the welcome note and quits in order on
// SIGTERM.
TEST_F(LaunchProcessTest, FirstLaunchCreatesTheWelcomeNoteAndQuitsCleanlyOnSigterm)
{
    // Already acknowledged: the launch sends no install ping anywhere.
    defaults().setBool(QStringLiteral("cv.installAttribution.pinged.v1"), true);
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.setProgram(QStringLiteral(CORVANE_TEST_BUNDLE_BIN "/corvane"));
    process.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray output;
    QObject::connect(&process, &QProcess::readyRead, [&] { output += process.readAll(); });
    process.start();
    ASSERT_TRUE(process.waitForStarted(10000));

    QElapsedTimer waited;
    waited.start();
    while (
        !output.contains("Created welcome note") && process.state() == QProcess::Running && waited.elapsed() < 30000) {
        process.waitForReadyRead(200);
    }
    ASSERT_TRUE(output.contains("Created welcome note")) << output.toStdString();

    ::kill(pid_t(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(30000)) << output.toStdString();
    output += process.readAll();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << output.toStdString();

    defaults().reload();
    EXPECT_EQ(defaults().boolValue(QStringLiteral("clean_shutdown")), true);
    EXPECT_EQ(defaults().boolValue(FirstLaunchService::hasLaunchedKey), true);
    EXPECT_EQ(titles(storePath()), QStringList { FirstLaunchService::welcomeNoteTitle });
    // Mirrored at quit, after the note was written.
    EXPECT_EQ(titles(mirrorPath()), QStringList { FirstLaunchService::welcomeNoteTitle });
    EXPECT_EQ(query(mirrorPath(), QStringLiteral("PRAGMA integrity_check")), QStringList { QStringLiteral("ok") });
}

} // namespace

} // namespace corvane::test
