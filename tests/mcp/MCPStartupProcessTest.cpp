// corvane-mcp's start-up as an assistant meets it: the real executable in a
// bundle folder laid out in a temporary folder, its store under a temporary
// XDG_DATA_HOME, and its usage events caught by a fake ingest server.
#include "McpProcess.h"

#include "core/model/Note.h"
#include "core/model/NoteFolder.h"
#include "platform/persistence/ModelContext.h"
#include "tests/support/FakeHttpServer.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <sqlite3.h>
#include <unistd.h>

#include <gtest/gtest.h>

using corvane::test::FakeHttpServer;
using corvane::test::McpHome;
using corvane::test::McpRun;
using corvane::test::runMcpIn;

namespace {

// HostApplicationRule expects usage events only from bundles with this identifier, so a test that
// reads events has to put it in its Info.plist.
const QString kDebugIdentifier = QStringLiteral("io.velbor.lumenscribe.debug");
const std::string kIngestPath = "/v1/datasets/corvane-logs/ingest";
// Compared with the whole of standard error, not with the filtered lines, so one additional line
// from the logger would also fail the case.
const QByteArray kMissingHost = "[corvane-mcp] ERROR: Failed to open database: missingHostApplication\n";

// Keeps three cases apart: no value leaves the key out, an empty string writes the key with an
// empty value, and other text becomes the identifier. The rule test needs the first two as
// separate rows.
QByteArray infoPlist(const std::optional<QString>& identifier)
{
    QByteArray entry;
    if (identifier)
        entry = "<key>CFBundleIdentifier</key><string>" + identifier->toUtf8() + "</string>";
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleName</key><string>Corvane</string>)"
        + entry + "</dict></plist>\n";
}

// A copy of the built executable at `relative` under `root`: a hard link where
// the file system allows it, else a real copy.
QString placeExecutable(const QString& root, const QString& relative)
{
    const QString target = root + u'/' + relative;
    QDir().mkpath(QFileInfo(target).absolutePath());
    // A symbolic link would not do here. The rule test shows that the server judges the place a
    // link leads to, so it would see the build folder instead of `target`. A hard link has a
    // location of its own, but link() fails across file systems, hence the copy below.
    if (::link(QFile::encodeName(corvane::test::mcpExecutable()).constData(), QFile::encodeName(target).constData())
        != 0) {
        QFile::copy(corvane::test::mcpExecutable(), target);
        // The copy must keep the execute permission to be startable. This belongs in the fallback
        // only: a hard link shares its mode with the built executable.
        QFile::setPermissions(target, QFile::permissions(corvane::test::mcpExecutable()));
    }
    return target;
}

// Returns void because ASSERT_TRUE requires it. A failed assertion leaves this function alone, and
// the calling test carries on with the failure recorded.
void writeFile(const QString& path, const QByteArray& contents)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The file is closed at the end of the function, so its contents are written out before the
    // caller starts the server.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

// The usage events that reached the fake ingest server, one list per batch.
struct UsageEvent {
    QString event;
    QJsonObject fields; // "meta" and "meta_json" merged, with the record's level and process
};

// Rebuilds the events from the raw requests at each call, so it can also be used while the server
// is still running, as the flush test does. A batch without usage records still gives an empty
// list.
QList<QList<UsageEvent>> usageBatches(const FakeHttpServer& server)
{
    QList<QList<UsageEvent>> batches;
    for (const FakeHttpServer::Request& request : server.requests()) {
        if (request.path != kIngestPath)
            continue;
        QList<UsageEvent> batch;
        for (const QJsonValue& value : QJsonDocument::fromJson(request.body).array()) {
            const QJsonObject record = value.toObject();
            // Other log records travel to the same path, and they must not count as events.
            if (record.value("message").toString() != "Feature usage")
                continue;
            QJsonObject fields = record.value("meta").toObject();
            // "meta_json" is a string that itself holds JSON, so it needs a second parse. When it
            // is absent the result is an empty object and the loop adds nothing.
            const QJsonObject other = QJsonDocument::fromJson(record.value("meta_json").toString().toUtf8()).object();
            for (auto it = other.begin(); it != other.end(); ++it)
                fields.insert(it.key(), it.value());
            // Written after the merge, so the record's own level and process win over fields of
            // the same name. Inserting an undefined value removes the key, so a record without a
            // level ends up without one here too.
            fields.insert("level", record.value("level"));
            fields.insert("process", record.value("process"));
            batch.append({ fields.value("event").toString(), fields });
        }
        batches.append(batch);
    }
    return batches;
}

// Checks that exactly the `expected` events arrived, each batch holding its
// events in the order they were recorded, and returns them in that order (an
// event recorded more than once fills its slots in arrival order). The logger
// sends each batch on its own request, so batches may overtake one another on
// the way; only the order inside a batch is the logger's.
QList<UsageEvent> expectEvents(const FakeHttpServer& server, const QStringList& expected)
{
    // Sized to `expected` from the start, so a caller may index events[1] even when that event
    // never arrived. It then reads an empty event, and its own checks fail next to the one made
    // here.
    QList<UsageEvent> byRecordOrder(expected.size());
    QList<bool> filled(expected.size(), false);
    QStringList arrived;
    for (const QList<UsageEvent>& batch : usageBatches(server)) {
        // Each search starts just after the previous match. With requested, failed expected, a
        // batch of failed, requested finds failed at 1, so next is 2; requested is then not found
        // from 2 on, and the batch is out of order.
        qsizetype next = 0; // the batch must be a subsequence of `expected`
        bool inOrder = true;
        for (const UsageEvent& e : batch) {
            arrived.append(e.event);
            const qsizetype at = expected.indexOf(e.event, next);
            // Once false this stays false. That matters because a miss gives at = -1 and sets next
            // back to 0, from where later events could match again.
            inOrder = inOrder && at >= 0;
            next = at + 1;
            // Takes the first free slot of that name, so in a list with two "mcp.tool_started"
            // entries the second arrival goes to the second slot. An event nobody expected fills
            // no slot but stays in `arrived`, where the final comparison finds it.
            for (qsizetype slot = 0; slot < expected.size(); ++slot) {
                if (!filled[slot] && expected[slot] == e.event) {
                    filled[slot] = true;
                    byRecordOrder[slot] = e;
                    break;
                }
            }
        }
        QStringList names;
        for (const UsageEvent& e : batch)
            names.append(e.event);
        EXPECT_TRUE(inOrder) << "batch out of order: " << names.join(u',').toStdString();
    }
    // Sorting copies compares the two lists without regard to order but with regard to number, so
    // a missing, surplus or doubled event shows. `arrived` itself stays unsorted for the failure
    // message.
    QStringList sortedArrived = arrived;
    QStringList sortedExpected = expected;
    sortedArrived.sort();
    sortedExpected.sort();
    EXPECT_EQ(sortedArrived.join(u','), sortedExpected.join(u',')) << "arrived: " << arrived.join(u',').toStdString();
    return byRecordOrder;
}

// A fake ingest service that takes every batch, and the environment that
// points corvane-mcp's logger at it with telemetry on.
class IngestServer {
public:
    IngestServer()
    {
        // Answers with as many ingested records as the request's array holds, so the logger sees
        // its whole batch accepted.
        m_server.on("POST", kIngestPath, [](const FakeHttpServer::Request& request) {
            const qsizetype count = QJsonDocument::fromJson(request.body).array().size();
            return FakeHttpServer::Response::json(
                200, QStringLiteral(R"({"ingested":%1,"failed":0})").arg(count).toUtf8());
        });
    }
    // Registers a handler for the same method and path as the constructor. The tests that call
    // this or hang() depend on the later handler being the one that answers.
    void refuse(int status)
    {
        m_server.on("POST", kIngestPath, [status](const FakeHttpServer::Request&) {
            return FakeHttpServer::Response::json(status, R"({"message":"refused"})");
        });
    }
    // The request is still recorded although no answer comes, which lets the flush test count
    // events while each send is stuck.
    void hang()
    {
        m_server.on("POST", kIngestPath, [](const FakeHttpServer::Request&) {
            FakeHttpServer::Response response;
            response.hang = true;
            return response;
        });
    }
    // Call this before the process starts, and before setting CORVANE_MCP_DISABLE_TELEMETRY for a
    // test, because the variable is removed here. It also reads the server's address, so a test
    // that stops the server does so afterwards.
    void attach(McpHome& home)
    {
        home.environment().remove(QStringLiteral("CORVANE_MCP_DISABLE_TELEMETRY"));
        home.environment().insert(QStringLiteral("CORVANE_AXIOM_INGEST_URL"), m_server.baseUrl().toString());
        home.environment().insert(QStringLiteral("CORVANE_AXIOM_API_TOKEN"), QStringLiteral("test-ingest-token"));
    }
    FakeHttpServer& server() { return m_server; }

private:
    FakeHttpServer m_server;
};

// corvane-mcp's own lines on standard error; the remote logger's system-log
// lines come in between when telemetry is on.
QByteArray mcpLines(const QByteArray& err)
{
    QByteArray lines;
    // The piece after the last newline is empty and fails the prefix check, so it adds nothing.
    // Each kept line gets its newline back, which lets callers compare the result with complete
    // lines.
    for (const QByteArray& line : err.split('\n')) {
        if (line.startsWith("[corvane-mcp] "))
            lines += line + '\n';
    }
    return lines;
}

// The start-up as seen from outside: the lines before serving.
QByteArray expectedDatabaseMissing(const McpHome& home, const QString& identifier = kDebugIdentifier)
{
    // The path is built from the identifier, so a match also proves which identifier the server
    // took from Info.plist.
    return "[corvane-mcp] ERROR: Database not found at " + home.storePath(identifier).toUtf8()
        + ". Open Corvane first.\n";
}

} // namespace

// No row creates a store, so each run ends with exit code 1. What tells a found host from a
// missing one is the error: a found host gets as far as the missing database.
TEST(MCPStartup, HostApplicationRule)
{
    struct Case {
        const char* name;
        const char* executable; // under the test folder
        const char* plist; // where Info.plist goes, or nullptr
        // No value means a plist without the key, or no plist at all when `plist` is null. Rows
        // with `found` set must have a value, since the check dereferences it.
        std::optional<QString> identifier;
        const char* link; // a symbolic link to the executable, started through PATH, or nullptr
        bool found;
    };
    // The upper and lower case rows differ from a layout that is found in a single path component,
    // such as "macos" for "MacOS", so they show that the names are matched exactly even where all
    // the files are in place.
    const Case cases[] = {
        { "bundle layout", "Apps/Corvane.app/Contents/MacOS/corvane-mcp", "Apps/Corvane.app/Contents/Info.plist",
            kDebugIdentifier, nullptr, true },
        { "started through a link on PATH", "Apps/Corvane.app/Contents/MacOS/corvane-mcp",
            "Apps/Corvane.app/Contents/Info.plist", kDebugIdentifier, "bin/corvane-mcp", true },
        // Found, but not the application's own bundle: the store is looked
        // up under its identifier, and no logger (so no event) is made for it.
        { "another application's bundle", "Other.app/Contents/MacOS/corvane-mcp", "Other.app/Contents/Info.plist",
            QStringLiteral("com.example.other"), nullptr, true },
        { "copy in a plain folder", "tools/corvane-mcp", nullptr, std::nullopt, nullptr, false },
        { "copy in the Resources folder", "Corvane.app/Contents/Resources/corvane-mcp",
            "Corvane.app/Contents/Info.plist", kDebugIdentifier, nullptr, false },
        { "macos in lower case", "Corvane.app/Contents/macos/corvane-mcp", "Corvane.app/Contents/Info.plist",
            kDebugIdentifier, nullptr, false },
        { "contents in lower case", "Corvane.app/contents/MacOS/corvane-mcp", "Corvane.app/contents/Info.plist",
            kDebugIdentifier, nullptr, false },
        { "bundle extension .App", "Corvane.App/Contents/MacOS/corvane-mcp", "Corvane.App/Contents/Info.plist",
            kDebugIdentifier, nullptr, false },
        { "Info.plist without identifier", "Corvane.app/Contents/MacOS/corvane-mcp", "Corvane.app/Contents/Info.plist",
            std::nullopt, nullptr, false },
        { "Info.plist with an empty identifier", "Corvane.app/Contents/MacOS/corvane-mcp",
            "Corvane.app/Contents/Info.plist", QString(), nullptr, false },
        { "no Info.plist", "Corvane.app/Contents/MacOS/corvane-mcp", nullptr, std::nullopt, nullptr, false },
        // The link sits where a bundle's executable would; what counts is the
        // plain folder it leads to.
        { "link inside a bundle to a plain copy", "tools/corvane-mcp", "Corvane.app/Contents/Info.plist",
            kDebugIdentifier, "Corvane.app/Contents/MacOS/corvane-mcp", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own home and ingest server. Shared ones would let an earlier row's
        // bundle or requests count towards the next row.
        McpHome home;
        IngestServer ingest;
        ingest.attach(home);
        const QString executable = placeExecutable(home.path(), QString::fromLatin1(c.executable));
        if (c.plist)
            writeFile(home.path() + u'/' + QString::fromLatin1(c.plist), infoPlist(c.identifier));

        McpRun run;
        if (c.link) {
            // The link's folder goes first in PATH, so the bare name resolves to this link before
            // a corvane-mcp installed in /usr/bin.
            const QString link = home.path() + u'/' + QString::fromLatin1(c.link);
            QDir().mkpath(QFileInfo(link).absolutePath());
            ASSERT_TRUE(QFile::link(executable, link));
            // An assistant configured with the bare command name.
            home.environment().insert(
                QStringLiteral("PATH"), QFileInfo(link).absolutePath() + QStringLiteral(":/usr/bin:/bin"));
            QProcess process;
            process.setProcessEnvironment(home.environment());
            // The shell looks the name up in the PATH set above. With exec the server takes the
            // shell's place, so the exit code and both streams read below are the server's own.
            process.start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), QStringLiteral("exec corvane-mcp") });
            ASSERT_TRUE(process.waitForStarted(10000));
            // Ends the input at once. A server that wrongly got as far as serving would then exit
            // and fail the checks, not sit waiting for requests.
            process.closeWriteChannel();
            ASSERT_TRUE(process.waitForFinished(20000));
            run.out = process.readAllStandardOutput();
            run.err = process.readAllStandardError();
            run.exitCode = process.exitCode();
            run.crashed = process.exitStatus() != QProcess::NormalExit;
        } else {
            run = runMcpIn(home, {}, executable);
        }

        EXPECT_FALSE(run.crashed);
        EXPECT_EQ(run.exitCode, 1);
        // Standard output belongs to the protocol, so even a failed start must leave it empty and
        // report on standard error only.
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        if (c.found) {
            // Found: it gets as far as looking for the store.
            EXPECT_EQ(mcpLines(run.err).toStdString(), expectedDatabaseMissing(home, *c.identifier).toStdString());
            if (c.identifier == kDebugIdentifier)
                expectEvents(ingest.server(), { "mcp.startup_requested", "mcp.startup_failed" });
            else
                EXPECT_EQ(ingest.server().requestCount(), 0u);
        } else {
            EXPECT_EQ(run.err.toStdString(), kMissingHost.toStdString());
            // With no host found there is no usage event either, not even "mcp.startup_requested".
            EXPECT_EQ(ingest.server().requestCount(), 0u);
        }
    }
}

TEST(MCPStartup, MissingStoreIsReportedAndNeverCreated)
{
    McpHome home;
    IngestServer ingest;
    ingest.attach(home);
    const QString executable = placeExecutable(home.path(), QStringLiteral("Corvane.app/Contents/MacOS/corvane-mcp"));
    writeFile(home.path() + QStringLiteral("/Corvane.app/Contents/Info.plist"), infoPlist(kDebugIdentifier));
    // The application's folder exists, its store does not.
    QDir().mkpath(home.dataHome() + u'/' + kDebugIdentifier);

    // A request is already waiting on the input, and the empty output below shows that it is not
    // answered when the start fails.
    const McpRun run = runMcpIn(home, "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n", executable);

    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_EQ(mcpLines(run.err).toStdString(), expectedDatabaseMissing(home).toStdString());
    EXPECT_FALSE(QFileInfo::exists(home.storePath(kDebugIdentifier)));
    // Checking the folder as well as the store's path catches side files, such as a journal, that
    // an attempt to open the database could leave behind.
    EXPECT_TRUE(QDir(home.dataHome() + u'/' + kDebugIdentifier).isEmpty());

    const QList<UsageEvent> events = expectEvents(ingest.server(), { "mcp.startup_requested", "mcp.startup_failed" });
    const QJsonObject& requested = events[0].fields;
    EXPECT_EQ(requested.value("stage").toString(), "host_resolution");
    // The first event only announces the attempt, so it must not carry an outcome yet.
    EXPECT_FALSE(requested.contains("result"));
    EXPECT_EQ(requested.value("level").toString(), "info");
    const QJsonObject& failed = events[1].fields;
    EXPECT_EQ(failed.value("stage").toString(), "store_resolution");
    EXPECT_EQ(failed.value("result").toString(), "blocked");
    EXPECT_EQ(failed.value("reason").toString(), "host_database_missing");
    EXPECT_EQ(failed.value("level").toString(), "warning");
    for (const UsageEvent& e : events) {
        EXPECT_EQ(e.fields.value("feature").toString(), "mcp");
        EXPECT_EQ(e.fields.value("source").toString(), "stdio");
        EXPECT_EQ(e.fields.value("process").toString(), "mcp");
        // The run identifier has to be an upper-case UUID without braces. The check after it ties
        // both events to the same run.
        EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                        .match(e.fields.value("usage_run_id").toString())
                        .hasMatch())
            << e.fields.value("usage_run_id").toString().toStdString();
        EXPECT_EQ(e.fields.value("usage_run_id"), events[0].fields.value("usage_run_id"));
    }
}

TEST(MCPStartup, StoreThatCannotBeOpened)
{
    struct Case {
        const char* name;
        // Creates the file at the path the server will look up, including the folders above it.
        std::function<void(const QString& path)> make;
        QByteArray line; // the exact line, or the start of it when `prefixOnly`
        bool prefixOnly;
        QString errorDomain;
    };
    // SQLite reads a file's header lazily, so 4096 bytes of 'x' fail at the first prepared
    // statement and not at the open call. That is why the expected line names "prepare
    // tableExists".
    const Case cases[] = {
        { "not a database", [](const QString& path) { writeFile(path, QByteArray(4096, 'x')); },
            "[corvane-mcp] ERROR: Failed to open database: execute(\"prepare tableExists: file is not a database\")\n",
            false, "corvane.RepairError" },
        // SQLite, but some other program's file: the store layer refuses it
        // before writing anything.
        { "another program's database",
            [](const QString& path) {
                // SQLite creates a missing file but not a missing folder.
                QDir().mkpath(QFileInfo(path).absolutePath());
                sqlite3* db = nullptr;
                sqlite3_open(QFile::encodeName(path).constData(), &db);
                sqlite3_exec(db, "CREATE TABLE recipes (name TEXT); INSERT INTO recipes VALUES ('soup');", nullptr,
                    nullptr, nullptr);
                // Closed before the test reads the file, so the bytes kept for comparison are the
                // finished database.
                sqlite3_close(db);
            },
            "[corvane-mcp] ERROR: Failed to open database: ", true, "corvane.PersistenceError" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        McpHome home;
        IngestServer ingest;
        ingest.attach(home);
        const QString executable
            = placeExecutable(home.path(), QStringLiteral("Corvane.app/Contents/MacOS/corvane-mcp"));
        writeFile(home.path() + QStringLiteral("/Corvane.app/Contents/Info.plist"), infoPlist(kDebugIdentifier));
        const QString store = home.storePath(kDebugIdentifier);
        c.make(store);
        QFile before(store);
        ASSERT_TRUE(before.open(QIODevice::ReadOnly));
        // Kept to show after the run that a refused file is left byte for byte as it was.
        const QByteArray contents = before.readAll();
        before.close();

        const McpRun run = runMcpIn(home, {}, executable);

        EXPECT_FALSE(run.crashed);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.out.isEmpty());
        const QByteArray usingStore = "[corvane-mcp] Using store: " + store.toUtf8() + '\n';
        const QByteArray lines = mcpLines(run.err);
        ASSERT_TRUE(lines.startsWith(usingStore)) << run.err.toStdString();
        const QByteArray tail = lines.mid(usingStore.size());
        if (c.prefixOnly) {
            // The exact wording is left open for this row, but it must be a single line: the tail
            // holds one newline and nothing may follow the error.
            EXPECT_TRUE(tail.startsWith(c.line) && tail.count('\n') == 1) << tail.toStdString();
        } else {
            EXPECT_EQ(tail.toStdString(), c.line.toStdString());
        }
        QFile after(store);
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        EXPECT_EQ(after.readAll(), contents);

        // Compared with a missing store, "mcp.stage_started" comes in between, because here the
        // server found a file and began to open it.
        const QList<UsageEvent> events
            = expectEvents(ingest.server(), { "mcp.startup_requested", "mcp.stage_started", "mcp.startup_failed" });
        EXPECT_EQ(events[1].fields.value("stage").toString(), "store_open");
        EXPECT_EQ(events[2].fields.value("stage").toString(), "store_open");
        EXPECT_EQ(events[2].fields.value("result").toString(), "failure");
        EXPECT_EQ(events[2].fields.value("level").toString(), "error");
        // The domain tells the two refusals apart, since they come from different parts of the
        // store code.
        EXPECT_EQ(events[2].fields.value("error_domain").toString(), c.errorDomain);
        EXPECT_TRUE(events[2].fields.contains("error_code"));
    }
}

TEST(MCPStartup, TelemetrySwitch)
{
    struct Case {
        const char* name;
        // No value leaves the variable unset, which is a different case from setting it to an
        // empty string. Both have to send.
        std::optional<QString> value;
        bool sends;
    };
    // Only the exact text "1" switches telemetry off. "true" and "1 " look like a yes but still
    // send, so a looser comparison in the server would fail these rows.
    const Case cases[] = {
        { "exactly 1", QStringLiteral("1"), false },
        { "true", QStringLiteral("true"), true },
        { "1 with a blank", QStringLiteral("1 "), true },
        { "empty", QString(), true },
        { "unset", std::nullopt, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        McpHome home;
        home.createStore();
        IngestServer ingest;
        ingest.attach(home);
        // Has to come after attach(), which removes this variable.
        if (c.value)
            home.environment().insert(QStringLiteral("CORVANE_MCP_DISABLE_TELEMETRY"), *c.value);

        // With a store in place and no input, the server starts, meets the end of input and exits
        // with 0, so one run passes through a whole session.
        const McpRun run = runMcpIn(home, {});

        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(mcpLines(run.err).toStdString(),
            (run.usingStoreLine() + "[corvane-mcp] corvane-mcp server started\n[corvane-mcp] stdin closed, exiting\n")
                .toStdString());
        if (!c.sends) {
            EXPECT_EQ(ingest.server().requestCount(), 0u);
            continue;
        }
        const QList<UsageEvent> events = expectEvents(ingest.server(),
            { "mcp.startup_requested", "mcp.stage_started", "mcp.stage_completed", "mcp.server_ready",
                "mcp.session_closed" });
        for (const UsageEvent& e : events)
            EXPECT_EQ(e.fields.value("usage_run_id"), events.value(0).fields.value("usage_run_id"));
    }
}

TEST(MCPStartup, StandardErrorCarriesOnlyPrefixedLinesWithTelemetryOn)
{
    const struct {
        const char* name;
        // The status also picks the branch below: a nonzero one makes the server refuse, zero
        // stops it. The address was handed out by attach() before the stop, so the logger still
        // has somewhere to fail to connect to.
        int status; // 0: the ingest server is gone
    } cases[] = { { "ingest refuses the token", 403 }, { "ingest is unreachable", 0 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        McpHome home;
        home.createStore();
        IngestServer ingest;
        ingest.attach(home);
        if (c.status)
            ingest.refuse(c.status);
        else
            ingest.server().stop();

        const McpRun run = runMcpIn(home,
            R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
            "\n");

        EXPECT_EQ(run.exitCode, 0);
        // The reply is compared as exact bytes, with its keys in alphabetical order as Qt writes
        // JSON objects. A failing logger must neither change it nor add to standard output.
        EXPECT_EQ(run.out,
            R"({"id":1,"jsonrpc":"2.0","result":{}})"
            "\n");
        // An assertion, because the loop below cuts off the last character and relies on its being
        // a newline.
        ASSERT_TRUE(run.err.endsWith('\n'));
        for (const QByteArray& line : run.err.chopped(1).split('\n'))
            EXPECT_TRUE(line.startsWith("[corvane-mcp] ")) << line.toStdString();
        // The logger's failure is still told, in our form.
        EXPECT_TRUE(run.err.contains("[corvane-mcp] ERROR: io.velbor.corvane.RemoteLogger: ")) << run.err.toStdString();
        EXPECT_FALSE(run.err.contains("RemoteLogger initialized")) << "info lines are dropped";
    }
}

TEST(MCPStartup, UnansweredIngestHoldsTheExitForAtMostTheFlushTime)
{
    McpHome home;
    home.createStore();
    IngestServer ingest;
    ingest.hang();
    ingest.attach(home);

    QProcess process;
    home.start(process);
    ASSERT_TRUE(process.waitForStarted(10000));
    process.write("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n");
    // Serving: the reply comes before the input ends.
    ASSERT_TRUE(process.waitForReadyRead(10000));
    // Once the start-up events have all gone out (each send hangs), the end
    // of input leaves the session's last event as the only flush to wait for.
    const auto startupEventsSent = [&] {
        qsizetype count = 0;
        for (const QList<UsageEvent>& batch : usageBatches(ingest.server()))
            count += batch.size();
        // The four are startup requested, stage started, stage completed and server ready. This
        // session never sends "initialize", so no client event is added.
        return count == 4;
    };
    // Batches can hold several events, so the number of requests isn't known beforehand. If the
    // first carries three events and the second one, the loop waits for one request, then for two,
    // and stops with four events seen.
    for (size_t requests = 1; !startupEventsSent() && requests <= 4; ++requests)
        ASSERT_TRUE(ingest.server().waitForRequests(requests, 10000));
    ASSERT_TRUE(startupEventsSent());
    QElapsedTimer sinceEnd;
    // Started before the input is closed, so the measured time covers the whole shutdown.
    sinceEnd.start();
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(10000));
    const qint64 elapsed = sinceEnd.elapsed();

    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    // The lower bound fails if the server exits without waiting for its last event, the upper one
    // if it keeps waiting for an answer that never comes. The ten seconds allowed above leave room
    // for a slow exit to be measured and reported here.
    EXPECT_GE(elapsed, 1900);
    EXPECT_LT(elapsed, 3500);
}

namespace {

// An assistant's side of a session: one request at a time, each answered
// before the next is sent, over newline framing.
class AssistantSession {
public:
    explicit AssistantSession(const McpHome& home) { home.start(m_process); }
    // Needed when a failed assertion leaves a test before finish(). Waiting after the kill makes
    // sure the process is gone before the home folder, declared earlier in each test and so
    // destroyed later, is cleared away.
    ~AssistantSession()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool started() { return m_process.waitForStarted(10000); }

    // Takes the next line as the answer without comparing ids, which holds only while one request
    // is open at a time. On a timeout or a dead server it returns an empty object, so the caller's
    // checks on the reply fail.
    QJsonObject request(int id, const QString& method, const QJsonObject& params = {})
    {
        QJsonObject message { { "jsonrpc", "2.0" }, { "id", id }, { "method", method } };
        if (!params.isEmpty())
            message.insert("params", params);
        send(message);
        // A read may end in the middle of a line or bring more than one, so bytes collect until a
        // newline is there. What follows the first line stays in the buffer for the next call.
        while (!m_buffer.contains('\n')) {
            if (!m_process.waitForReadyRead(10000))
                return {};
            m_buffer += m_process.readAllStandardOutput();
        }
        const qsizetype lf = m_buffer.indexOf('\n');
        const QByteArray line = m_buffer.left(lf);
        m_buffer.remove(0, lf + 1);
        return QJsonDocument::fromJson(line).object();
    }

    // A tool's result: its text parsed as JSON, or the text itself under "text".
    QJsonObject callTool(int id, const QString& name, const QJsonObject& arguments)
    {
        const QJsonObject reply
            = request(id, "tools/call", QJsonObject { { "name", name }, { "arguments", arguments } });
        const QJsonObject result = reply.value("result").toObject();
        // Prints the whole reply on an error and still goes on. A reply without content ends as
        // empty text under "text", so a lookup of "id" comes back empty and the caller's assertion
        // stops the test.
        EXPECT_FALSE(result.value("isError").toBool()) << QJsonDocument(reply).toJson().toStdString();
        const QString text = result.value("content").toArray().at(0).toObject().value("text").toString();
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
        return document.isObject() ? document.object() : QJsonObject { { "text", text } };
    }

    // Has no id, so the server owes no answer. Sending it through request() would wait for a line
    // that does not come.
    void notify(const QString& method) { send(QJsonObject { { "jsonrpc", "2.0" }, { "method", method } }); }

    // Ends the input and returns the exit status.
    int finish()
    {
        m_process.closeWriteChannel();
        m_process.waitForFinished(10000);
        // Collects whatever came after the last reply, so that unread() can show output nobody
        // asked for.
        m_buffer += m_process.readAllStandardOutput();
        // A crash becomes -1, so that its exit code cannot be mistaken for a normal one.
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    // Reading empties the buffer, so a second call returns only what has arrived since. Call it
    // after finish() to get the complete text.
    QByteArray err() { return m_process.readAllStandardError(); }
    QByteArray unread() const { return m_buffer; }
    qint64 processId() const { return m_process.processId(); }

private:
    void send(const QJsonObject& message)
    {
        // Compact JSON contains no line breaks, so the added newline is the only one and marks the
        // end of the message. Indented output would break the framing.
        m_process.write(QJsonDocument(message).toJson(QJsonDocument::Compact) + "\n");
    }

    QProcess m_process;
    QByteArray m_buffer;
};

} // namespace

TEST(MCPStartup, SessionOverTheApplicationsStore)
{
    McpHome home;
    home.createStore();
    // The application is running on the same file.
    corvane::ModelContainer application(
        corvane::CorvaneModelSchema::schema(), corvane::ModelConfiguration::file(home.storePath()));
    auto applicationContext = application.makeContext();
    // Makes the application read the store before the server starts, and fixes the count at zero
    // so that the one note found at the end must be the assistant's.
    EXPECT_EQ(applicationContext->fetchCount(corvane::FetchDescriptor<corvane::Note>()), 0);
    IngestServer ingest;
    ingest.attach(home);

    AssistantSession session(home);
    ASSERT_TRUE(session.started());
    const QJsonObject init = session.request(1, "initialize",
        QJsonObject { { "protocolVersion", "2024-11-05" }, { "capabilities", QJsonObject {} },
            { "clientInfo", QJsonObject { { "name", "Claude Desktop" }, { "version", "1" } } } });
    EXPECT_EQ(init.value("result").toObject().value("serverInfo").toObject().value("name").toString(), "corvane");
    session.notify("notifications/initialized");

    QStringList tools;
    for (const QJsonValue& tool : session.request(2, "tools/list").value("result").toObject().value("tools").toArray())
        tools.append(tool.toObject().value("name").toString());
    EXPECT_TRUE(tools.contains("create_note")) << tools.join(u',').toStdString();
    EXPECT_TRUE(tools.contains("create_folder")) << tools.join(u',').toStdString();

    // The folder comes first because the note refers to it by the id returned here.
    const QString folderId
        = session.callTool(3, "create_folder", QJsonObject { { "name", "Field notes" } }).value("id").toString();
    ASSERT_FALSE(folderId.isEmpty());
    const QString noteId = session
                               .callTool(4, "create_note",
                                   QJsonObject { { "title", "Standup" }, { "content", "- ship the helper" },
                                       { "folder_id", folderId }, { "tags", QJsonArray { "work" } } })
                               .value("id")
                               .toString();
    ASSERT_FALSE(noteId.isEmpty());

    EXPECT_EQ(session.finish(), 0);
    EXPECT_TRUE(session.unread().isEmpty()) << session.unread().toStdString();
    EXPECT_EQ(mcpLines(session.err()).toStdString(),
        ("[corvane-mcp] Using store: " + home.storePath().toUtf8()
            + "\n[corvane-mcp] corvane-mcp server started\n[corvane-mcp] stdin closed, exiting\n")
            .toStdString());

    // What the assistant wrote is in the application's file, for the
    // application's next look.
    auto fresh = application.makeContext();
    corvane::FetchDescriptor<corvane::Note> byId;
    // The tool returns the id as text, while the store compares it as a UUID.
    byId.predicate = corvane::Where(QStringLiteral("id")) == QUuid::fromString(noteId);
    const auto notes = fresh->fetch(byId);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0]->title(), QStringLiteral("Standup"));
    EXPECT_EQ(notes[0]->folderId(), QUuid::fromString(folderId));
    EXPECT_TRUE(notes[0]->tags().contains(QStringLiteral("work")));
    // This is the context that counted zero before the session, so an application that keeps its
    // context open sees the new note as well.
    EXPECT_EQ(applicationContext->fetchCount(corvane::FetchDescriptor<corvane::Note>()), 1);

    const QList<UsageEvent> events = expectEvents(ingest.server(),
        { "mcp.startup_requested", "mcp.stage_started", "mcp.stage_completed", "mcp.server_ready", "mcp.client_ready",
            "mcp.initialized", "mcp.tools_listed", "mcp.tool_started", "mcp.tool_completed", "mcp.tool_started",
            "mcp.tool_completed", "mcp.session_closed" });
    // Two tools were called, create_folder and create_note, which matches the two started and
    // completed pairs above. The count is sent as text; a number would read as an empty string
    // here.
    EXPECT_EQ(events.last().fields.value("tool_count").toString(), "2");
}

// The server loads what it uses: none of the desktop's GUI, audio, media,
// calendar or X11 libraries, which cost each start tens of milliseconds in
// the loader, are mapped by a session that has served a search.
TEST(MCPStartup, SessionLoadsNoneOfTheDesktopsLibraries)
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's instrumentation keeps every section alive, so the link
    // cannot drop the code that names those libraries.
    GTEST_SKIP() << "a sanitizer build links what the server never reaches";
#endif
    McpHome home;
    home.createStore();
    AssistantSession session(home);
    ASSERT_TRUE(session.started());
    session.request(1, "initialize",
        QJsonObject { { "protocolVersion", "2024-11-05" }, { "capabilities", QJsonObject {} },
            { "clientInfo", QJsonObject { { "name", "Claude Desktop" }, { "version", "1" } } } });
    session.notify("notifications/initialized");
    // The search comes before the maps are read, so a library loaded only on first use would be
    // caught too.
    session.callTool(2, "search_notes", QJsonObject { { "query", "standup" } });

    // The maps exist only while the process lives, so they are read before finish().
    QFile maps(QStringLiteral("/proc/%1/maps").arg(session.processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    // Guards the checks below, which look for things that are absent: an empty read would pass
    // them all. SQLite must be there, since the session works on a store.
    ASSERT_TRUE(mapped.contains("libsqlite3.so")) << "the maps were not read";
    // The names stop at ".so", so they match whatever version follows: "libX11.so" also finds
    // "libX11.so.6".
    for (const char* library : { "libQt6Gui.so", "libQt6Widgets.so", "libQt6Multimedia.so", "libQt6WebEngineCore.so",
             "libavcodec.so", "libavformat.so", "libpulse.so", "libpipewire-0.3.so", "libX11.so", "libxkbcommon.so",
             "libecal-2.0.so", "libatspi.so", "libopusfile.so" })
        EXPECT_FALSE(mapped.contains(library)) << library;
    EXPECT_EQ(session.finish(), 0);
}
