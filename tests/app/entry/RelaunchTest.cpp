/*
 * Drives the self-healing relaunch with a fake clock and a counting stub, starts a stub executable
 * through the real relaunch call, and runs the install location guard over a table of paths. The
 * healing tests share the fixture's clock, defaults and counter, so each call to attempt builds on
 * what earlier calls stored, and their order matters. Outcomes are read back from captured log
 * lines, which have to match word for word.
 */
#include "app/entry/Relaunch.h"
#include "app/update/InstallLocationGuard.h"
#include "platform/bundle/Bundle.h"
#include "tests/app/entry/StartupFixture.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RunTask.h"

#include <QCoreApplication>

namespace corvane::test {
namespace {

class RelaunchTest : public StartupFixture {
protected:
    // One call of the self-healing relaunch at `seconds` after the start.
    QString attempt(qint64 seconds, bool recording = false)
    {
        // The time is counted from start, not from the previous call, so attempt(200) after
        // attempt(100) is 100 s later.
        clock.setNow(start.addSecs(seconds));
        LogCapture lines(".Sync");
        StoreAutoRecovery::Services services;
        services.defaults = &defaults();
        services.clock = &clock;
        // Stands in for starting a process: it only counts and reports success, so relunches
        // counts the times the recovery really went ahead.
        services.relaunch = [this](const Bundle&) {
            ++relaunches;
            return true;
        };
        const bool started = StoreAutoRecovery::relaunchIfNeeded(recording, Bundle(), services);
        // value(0) gives an empty string when nothing was logged, so a silent refusal fails the
        // comparison instead of reading out of range.
        return started ? QStringLiteral("relaunched") : lines.lines().value(0);
    }

    // Has to stay declared above clock, which is initialised from it.
    const QDateTime start { QDate(2026, 3, 1), QTime(9, 0), Qt::UTC };
    FakeClock clock { start };
    int relaunches = 0;
};

TEST_F(RelaunchTest, SelfHealingRelaunchesAreSpacedAndStopWhenTheyDoNotHeal)
{
    const QString skippedAt0 = QStringLiteral(
        "StoreAutoRecovery: skipped self-heal relaunch (recording=%1, lastRelaunch=2026-03-01 09:00:00 +0000)");
    const QString exhausted
        = QStringLiteral("StoreAutoRecovery: 3 relaunches did not heal the store; no more until it saves again");
    EXPECT_EQ(attempt(0), QStringLiteral("relaunched"));
    EXPECT_EQ(attempt(100), skippedAt0.arg(0));
    // A recording alone refuses this one: the next call, at the same 200 s without a recording,
    // goes ahead. The text still names 09:00:00, so the refusal at 100 s did not move the stored
    // time.
    EXPECT_EQ(attempt(200, true), skippedAt0.arg(1));
    EXPECT_EQ(attempt(200), QStringLiteral("relaunched"));
    EXPECT_EQ(attempt(400), QStringLiteral("relaunched"));
    // A store failure that survives relaunches: no fourth, however long after.
    EXPECT_EQ(attempt(600), exhausted);
    EXPECT_EQ(attempt(400 + 1800), exhausted);
    EXPECT_EQ(attempt(400 + 7 * 86400), exhausted);
    EXPECT_EQ(relaunches, 3);
    // Still the third relaunch's time, 400 s: the refused attempts after it left the date alone.
    EXPECT_EQ(defaults().date(StoreAutoRecovery::lastRelaunchAtKey), start.addSecs(400));

    // Once the store has saved, the next failure may relaunch again.
    StoreAutoRecovery::Services services;
    services.defaults = &defaults();
    StoreAutoRecovery::storeSaved(services);
    EXPECT_EQ(attempt(400 + 7 * 86400 + 10), QStringLiteral("relaunched"));
    EXPECT_EQ(relaunches, 4);
}

TEST_F(RelaunchTest, ARecordingBeforeAnyRelaunchSaysNever)
{
    EXPECT_EQ(attempt(0, true),
        QStringLiteral("StoreAutoRecovery: skipped self-heal relaunch (recording=1, lastRelaunch=never)"));
    EXPECT_EQ(relaunches, 0);
}

// The bundle folder's name carries blanks, quotes and a dollar sign; the
// stub writes what it was started with.
TEST_F(RelaunchTest, TheRelaunchStartsTheBundlesExecutableWithItsPathIntact)
{
    const QString bundlePath = home.path() + QStringLiteral("/My \"Odd\" $HOME 'App'.app");
    const QString executable = bundlePath + QStringLiteral("/Contents/MacOS/corvane");
    const QString record = home.path() + QStringLiteral("/started.txt");
    // The stub prints two lines, its own path as started and the value of the variable named by
    // kRelaunchReplacesPidVariable. A blank that split the path or an expanded $HOME would show in
    // the first.
    const QByteArray stub = QByteArray("#!/bin/sh\nprintf '%s\\n%s\\n' \"$0\" \"$") + kRelaunchReplacesPidVariable
        + "\" > '" + record.toUtf8() + "'\n";
    writeBytes(executable, stub);
    ASSERT_TRUE(QFile::setPermissions(executable, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    EXPECT_TRUE(relaunchApplication(Bundle(bundlePath, {})));
    // Waits for both newlines, not for the file, because the shell creates it before printf has
    // written anything.
    ASSERT_TRUE(waitUntil([&] { return readBytes(record).count('\n') == 2; }, 5000));
    EXPECT_EQ(QString::fromUtf8(readBytes(record)),
        executable + u'\n' + QString::number(QCoreApplication::applicationPid()) + u'\n');
}

TEST(InstallLocationGuard, OnlyATranslocatedOrReadOnlyBundleTriggersIt)
{
    struct Case {
        const char* path;
        // Empty means the mount could not be read, which the guard treats as not read-only.
        std::optional<bool> readOnly;
        bool screenshots;
        const char* kind; // nullptr: not triggered
    };
    // The last case is both translocated and read-only, yet the screenshots flag keeps the guard
    // quiet.
    const Case cases[] = {
        { "/private/var/folders/x/AppTranslocation/ABC/d/Corvane.app", false, false, "translocated" },
        { "/media/cdrom/Corvane.app", true, false, "read_only_volume" },
        { "/opt/corvane/Corvane.app", false, false, nullptr },
        { "/opt/corvane/Corvane.app", std::nullopt, false, nullptr },
        { "/x/AppTranslocation/y/Corvane.app", true, true, nullptr },
    };
    for (const Case& c : cases) {
        RecordingLog log;
        InstallLocationGuard::Services services;
        services.log = log.sink();
        services.readOnlyMount = [&](const QString&) { return c.readOnly; };
        InstallLocationGuard guard(services);
        LogCapture lines(".Update");
        EXPECT_EQ(guard.check(QString::fromLatin1(c.path), c.screenshots), c.kind != nullptr) << c.path;
        if (!c.kind) {
            EXPECT_TRUE(log.records.isEmpty()) << c.path;
            EXPECT_TRUE(lines.lines().isEmpty()) << c.path;
            continue;
        }
        // Asserted, not expected, since the lines below index the first record.
        ASSERT_EQ(log.records.size(), 1);
        EXPECT_EQ(log.records[0].message, QStringLiteral("Install guard triggered"));
        EXPECT_EQ(log.records[0].level, RemoteLogger::Level::warning);
        EXPECT_EQ(log.records[0].category, RemoteLogger::Category::app);
        EXPECT_EQ(log.records[0].metadata.value(QStringLiteral("bundle_path_kind")), QString::fromLatin1(c.kind));
        EXPECT_EQ(lines.lines(), QStringList { QStringLiteral("Running from non-installed location: ") + c.path });
    }
    // A real mount: the test's temporary folder is writable.
    EXPECT_EQ(InstallLocationGuard::statvfsReadOnly(QDir::tempPath()), false);
    EXPECT_EQ(InstallLocationGuard::statvfsReadOnly(QStringLiteral("/no/such/folder")), std::nullopt);
}

} // namespace
} // namespace corvane::test
