/*
 * Runs the test binary again as a child process that dies from a bad write or an uncaught
 * exception, then once more to see what the reporter sends at its next start. One environment
 * variable picks the child's mode, and another names the JSON file into which the delivering child
 * writes its records. The parent checks how each child ended, which files are left in the report
 * folder, and that file's content. The last test starts no child and hands diagnostics straight to
 * the shared reporter.
 */
#include "core/telemetry/CrashDiagnosticsReporter.h"

#include "platform/defaults/UserDefaults.h"
#include "tests/support/TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <stdexcept>

#include <sys/resource.h>

using corvane::CrashDiagnosticsReporter;
using corvane::CrashReportFormatter;
using corvane::RemoteLogger;
using corvane::UserDefaults;

namespace {

// Level and category are stored as their raw text and the metadata as a nested object, so records
// from a child and records caught in this process are checked with the same lookups.
QJsonObject recordJson(const QString& message, RemoteLogger::Level level, RemoteLogger::Category category,
    const RemoteLogger::Metadata& metadata)
{
    QJsonObject meta;
    for (auto it = metadata.begin(); it != metadata.end(); ++it)
        meta.insert(it.key(), it.value());
    return { { "message", message }, { "level", RemoteLogger::toRaw(level) },
        { "category", RemoteLogger::toRaw(category) }, { "metadata", meta } };
}

// Kept out of line so that the faulting write has a stack frame of its own in this binary.
[[gnu::noinline]] void crashWithBadWrite()
{
    // Volatile stops the compiler from reasoning about a constant bad address and dropping the
    // write. Address 8 lies in the unmapped first page, so the store raises SIGSEGV, and the
    // parent expects the termination text to end with "address 0x8".
    volatile uintptr_t address = 8;
    *reinterpret_cast<volatile int*>(address) = 1;
}

[[gnu::noinline]] void throwUncaught() { throw std::runtime_error("child gave up"); }

// The child side of the tests below. "crash" and "throw" start the reporter
// and die; "deliver" is the next start, writing what it sends to a file.
TEST(CrashDiagnosticsChild, Run)
{
    // In a normal run of the suite the variable is unset and this test skips itself. A skipped
    // child also exits with 0, which is why the parent searches the output for "SKIPPED".
    const QString mode = qEnvironmentVariable("CORVANE_CRASH_CHILD");
    if (mode.isEmpty())
        GTEST_SKIP() << "runs as a child process only";
    CrashDiagnosticsReporter& reporter = CrashDiagnosticsReporter::shared();
    if (mode == "deliver") {
        QJsonArray records;
        // The sink has to be in place before start(), since the stored reports are expected to
        // have reached it by the time both calls return.
        reporter.setLogSink([&records](const QString& message, RemoteLogger::Level level,
                                RemoteLogger::Category category, const RemoteLogger::Metadata& metadata) {
            records.append(recordJson(message, level, category, metadata));
        });
        reporter.start();
        // The second call must not send anything again: the parent expects a single record for a
        // single crash.
        reporter.start();
        // The file is written even when nothing was sent, as an empty array, so "no records"
        // differs from a child that failed early.
        QFile out(qEnvironmentVariable("CORVANE_CRASH_RECORDS"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QJsonDocument(records).toJson());
        return;
    }
    // A core size limit of zero keeps the deliberate crashes from leaving core files.
    const rlimit noCore { 0, 0 };
    setrlimit(RLIMIT_CORE, &noCore);
    // Modes other than "deliver" drop whatever start() sends.
    reporter.setLogSink([](auto&&...) {});
    if (mode == "exit") {
        reporter.start();
        // Armed, yet nothing that reads as a report.
        EXPECT_TRUE(QDir(CrashDiagnosticsReporter::reportFolder()).entryList({ "report-*.json" }).isEmpty());
        // start() makes one pending file while nothing has gone wrong. It outlives a normal exit,
        // and the parent checks that the next start removes it.
        EXPECT_EQ(QDir(CrashDiagnosticsReporter::reportFolder()).entryList({ "pending-*" }).size(), 1);
        return;
    }
    // Twice, as a careless caller might: the handlers must not chain to themselves.
    reporter.start();
    reporter.start();
    if (mode == "crash")
        crashWithBadWrite();
    else if (mode == "throw")
        throwUncaught();
    // Reached if the mode is unknown or the crash did not end the process. The child then exits
    // normally, which fails the parent's CrashExit check.
    FAIL() << "the child should have died";
}

class CrashDiagnostics : public ::testing::Test {
protected:
    // exitCode has a meaning only when status is NormalExit, so the tests look at status first.
    struct ChildRun {
        QProcess::ExitStatus status = QProcess::NormalExit;
        int exitCode = -1;
        QByteArray output;
    };

    // Starts this same executable, narrowed to the child test, and blocks until it ends.
    ChildRun runChild(const QString& mode) const
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The mode goes into a copy of the environment. The parent's own stays unset, so the child
        // test still skips there.
        env.insert("CORVANE_CRASH_CHILD", mode);
        env.insert("CORVANE_CRASH_RECORDS", recordsPath());
        // Under the address sanitizer the crash must reach our own handlers.
        const QString asan = env.value("ASAN_OPTIONS");
        // An existing value is kept and extended: "a=1" becomes "a=1:handle_segv=0:...", while an
        // empty one gets no leading colon.
        env.insert("ASAN_OPTIONS",
            (asan.isEmpty() ? QString() : asan + ':') + "handle_segv=0:handle_sigbus=0:allow_user_segv_handler=1");
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // With its default setting GoogleTest would catch the thrown exception and report a failed
        // test. The process would then exit normally and never reach std::terminate.
        child.start(QCoreApplication::applicationFilePath(),
            { "--gtest_filter=CrashDiagnosticsChild.Run", "--gtest_catch_exceptions=0" });
        // An EXPECT, because GoogleTest's ASSERT macros cannot be used in a function that returns
        // a value.
        EXPECT_TRUE(child.waitForFinished(30000));
        return { child.exitStatus(), child.exitCode(), child.readAll() };
    }

    // What the next start sends.
    QJsonArray nextStartRecords() const
    {
        // Without this, a child that died before writing would leave the records of an earlier
        // call to be read as new ones.
        QFile::remove(recordsPath());
        const ChildRun run = runChild("deliver");
        EXPECT_EQ(run.status, QProcess::NormalExit) << run.output.toStdString();
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
        EXPECT_FALSE(run.output.contains("SKIPPED"));
        QFile in(recordsPath());
        // An unopened file gives an empty array, the same as "nothing sent". The status, exit code
        // and skip checks above tell the two apart.
        if (!in.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(in.readAll()).array();
    }

    QString recordsPath() const { return home.path() + "/records.json"; }

    // One home per test: its runs share the stored reports, and the next test starts with a new
    // one.
    corvane::test::TestHome home;
};

TEST_F(CrashDiagnostics, CrashIsReportedOnceAtTheNextStart)
{
    const ChildRun crash = runChild("crash");
    ASSERT_EQ(crash.status, QProcess::CrashExit) << crash.output.toStdString();
    const QDir folder(CrashDiagnosticsReporter::reportFolder());
    const QStringList reports = folder.entryList({ "report-*.json" }, QDir::Files);
    ASSERT_EQ(reports.size(), 1);
    // Complete under its name: the whole object, never an empty file.
    QFile report(folder.filePath(reports[0]));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QJsonDocument::fromJson(report.readAll()).isObject());
    // After a crash only the report remains, whereas a normal exit leaves the pending file.
    EXPECT_TRUE(folder.entryList({ "pending-*" }, QDir::Files).isEmpty());

    const QJsonArray records = nextStartRecords();
    ASSERT_EQ(records.size(), 1) << QJsonDocument(records).toJson().toStdString();
    const QJsonObject record = records[0].toObject();
    const QJsonObject meta = record["metadata"].toObject();
    EXPECT_EQ(record["level"].toString(), "error");
    EXPECT_EQ(record["category"].toString(), "app");
    EXPECT_EQ(meta["crash_kind"].toString(), "crash");
    // Metadata values are all text, so the signal number is compared as a string.
    EXPECT_EQ(meta["crash_signal"].toString(), QString::number(SIGSEGV));
    EXPECT_TRUE(meta["crash_termination"].toString().startsWith("SIGSEGV, code "))
        << meta["crash_termination"].toString().toStdString();
    EXPECT_TRUE(meta["crash_termination"].toString().endsWith("address 0x8"));
    EXPECT_EQ(meta["crash_stack_attributed"].toString(), "true");
    EXPECT_FALSE(meta["crash_os_version"].toString().isEmpty());
    EXPECT_FALSE(meta["crash_device_type"].toString().isEmpty());
    // The site is the faulting frame in this program, not the handler.
    const QString site = meta["crash_site"].toString();
    // A site reads as binary name, space, plus sign and offset, so this check depends on the test
    // executable being called test_core.
    EXPECT_TRUE(site.startsWith("test_core +")) << site.toStdString();
    EXPECT_EQ(record["message"].toString(), "MetricKit crash: " + site);
    const QStringList frames = meta["crash_frames"].toString().split('\n');
    EXPECT_GT(frames.size(), 3);
    // Frames are listed root first, which puts the innermost one last.
    EXPECT_EQ(frames.last(), site);
    EXPECT_TRUE(meta["crash_binaries"].toString().contains(QRegularExpression("(^|\n)test_core=[0-9a-f]{16,}")))
        << meta["crash_binaries"].toString().toStdString();

    // The first delivery used the report up.
    EXPECT_TRUE(nextStartRecords().isEmpty());
}

TEST_F(CrashDiagnostics, ARunWithoutACrashLeavesNoReportFile)
{
    const ChildRun run = runChild("exit");
    ASSERT_EQ(run.status, QProcess::NormalExit) << run.output.toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_FALSE(run.output.contains("SKIPPED"));
    const QDir folder(CrashDiagnosticsReporter::reportFolder());
    EXPECT_TRUE(folder.entryList({ "report-*.json" }, QDir::Files).isEmpty());
    const QStringList pending = folder.entryList({ "pending-*" }, QDir::Files);
    ASSERT_EQ(pending.size(), 1);

    // The next start clears the ended process's file and sends nothing.
    EXPECT_TRUE(nextStartRecords().isEmpty());
    EXPECT_FALSE(folder.exists(pending[0]));
    EXPECT_TRUE(folder.entryList({ "report-*.json" }, QDir::Files).isEmpty());
}

TEST_F(CrashDiagnostics, UncaughtExceptionIsReportedWithTheAbortItCauses)
{
    const ChildRun crash = runChild("throw");
    ASSERT_EQ(crash.status, QProcess::CrashExit) << crash.output.toStdString();

    const QJsonArray records = nextStartRecords();
    // One throw gives two records: the exception itself, then the SIGABRT crash that
    // std::terminate leads to. The order matters to the lookups below.
    ASSERT_EQ(records.size(), 2) << QJsonDocument(records).toJson().toStdString();
    const QJsonObject exception = records[0].toObject();
    const QJsonObject meta = exception["metadata"].toObject();
    EXPECT_EQ(exception["message"].toString(), "Uncaught NSException: std::runtime_error");
    EXPECT_EQ(exception["level"].toString(), "error");
    EXPECT_EQ(exception["category"].toString(), "app");
    EXPECT_EQ(meta["diag_kind"].toString(), "uncaught_nsexception");
    EXPECT_EQ(meta["exception_name"].toString(), "std::runtime_error");
    EXPECT_EQ(meta["exception_reason"].toString(), "child gave up");
    // The throwing code comes first, not the runtime's terminate machinery.
    EXPECT_TRUE(meta["exception_frames"].toString().startsWith(QCoreApplication::applicationFilePath()))
        << meta["exception_frames"].toString().toStdString();

    const QJsonObject abort = records[1].toObject()["metadata"].toObject();
    EXPECT_EQ(abort["crash_signal"].toString(), QString::number(SIGABRT));

    // The key was last changed by child processes, so the stored values are read again before
    // looking.
    UserDefaults::standard().reload();
    EXPECT_FALSE(UserDefaults::standard().contains(CrashDiagnosticsReporter::pendingExceptionKey));
    EXPECT_TRUE(nextStartRecords().isEmpty());
}

TEST_F(CrashDiagnostics, PendingRecordThatIsNotAllTextIsLeftInPlace)
{
    // A single number among the values is enough to make the record unfit for sending, even though
    // the name is valid text.
    UserDefaults::standard().setDictionary(CrashDiagnosticsReporter::pendingExceptionKey,
        { { "exception_name", QStringLiteral("E") }, { "exception_frames", qint64(5) } });

    EXPECT_TRUE(nextStartRecords().isEmpty());
    UserDefaults::standard().reload();
    EXPECT_TRUE(UserDefaults::standard().contains(CrashDiagnosticsReporter::pendingExceptionKey));
}

TEST(CrashDiagnosticsDelivery, CrashesAreErrorsAndHangsWarnings)
{
    using Kind = CrashReportFormatter::Kind;
    CrashDiagnosticsReporter& reporter = CrashDiagnosticsReporter::shared();
    QList<QJsonObject> records;
    reporter.setLogSink([&records](const QString& message, RemoteLogger::Level level, RemoteLogger::Category category,
                            const RemoteLogger::Metadata& metadata) {
        records.append(recordJson(message, level, category, metadata));
    });
    reporter.deliver({ { .kind = Kind::crash, .signal = 11 }, { .kind = Kind::cpuException, .cpuSeconds = 90.25 },
        { .kind = Kind::hang, .hangSeconds = 3 } });
    // The sink refers to a local list while the shared reporter outlives this test. Clearing it
    // ahead of the ASSERT means that an early return cannot leave it behind.
    reporter.setLogSink({});

    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(records[0]["level"].toString(), "error");
    EXPECT_EQ(records[1]["level"].toString(), "warning");
    // 90.25 is exact in binary, so this is a true tie, and the expected text keeps the even digit
    // 2.
    EXPECT_EQ(records[1]["metadata"].toObject()["crash_cpu_seconds"].toString(), "90.2");
    EXPECT_EQ(records[2]["level"].toString(), "warning");
    EXPECT_EQ(records[2]["message"].toString(), "MetricKit hang: unknown");
    for (const auto& record : records)
        EXPECT_EQ(record["category"].toString(), "app");
}

} // namespace
