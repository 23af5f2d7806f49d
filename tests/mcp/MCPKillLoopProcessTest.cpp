// Every create_note that corvane-mcp acknowledged is in the store after the
// process is killed with SIGKILL in the middle of a stream of creates, round
// after round on busy cores. A long run, outside the test runs:
//
//   CORVANE_KILL_ROUNDS=100 build/tests/test_mcp --gtest_filter='MCPKillLoop.*'
//       --gtest_also_run_disabled_tests
//
// (one command line; CORVANE_KILL_ROUNDS defaults to 100). It prints the rounds, the
// acknowledged creates and any that are missing.
#include "McpLoad.h"
#include "McpProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <csignal>
#include <sys/types.h>

namespace corvane::test {
namespace {

QByteArray createRequest(int id)
{
    const QJsonObject arguments { { "title", QStringLiteral("Kill round note %1").arg(id) },
        { "content", QStringLiteral("Written before a kill, number %1").arg(id) } };
    const QJsonObject request { { "jsonrpc", "2.0" }, { "id", id }, { "method", "tools/call" },
        { "params", QJsonObject { { "name", "create_note" }, { "arguments", arguments } } } };
    return QJsonDocument(request).toJson(QJsonDocument::Compact) + "\n";
}

// The ids of the live notes in the store file.
QSet<QString> storedNoteIds(const QString& storePath)
{
    QSet<QString> ids;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(storePath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT hex(ZID) FROM ZNOTE", -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW)
                ids.insert(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return ids;
}

QString hexId(const QString& uuid) { return QString(uuid).remove(u'-').toUpper(); }

TEST(MCPKillLoop, DISABLED_EveryAcknowledgedCreateSurvivesSigkill)
{
    const int rounds
        = qEnvironmentVariableIsSet("CORVANE_KILL_ROUNDS") ? qEnvironmentVariableIntValue("CORVANE_KILL_ROUNDS") : 100;
    McpHome home;
    home.createStore();
    const CpuLoad load;
    QRandomGenerator random(20261230);
    QStringList acknowledged;
    int nextId = 1;
    int errors = 0;
    for (int round = 0; round < rounds; ++round) {
        QProcess process;
        home.start(process);
        ASSERT_TRUE(process.waitForStarted(10000));
        // A few creates in flight at any time, as a busy assistant sends them.
        for (int i = 0; i < 4; ++i)
            process.write(createRequest(nextId++));
        QByteArray buffer;
        // The kill falls anywhere in the stream once it is flowing.
        const int acknowledgedBeforeKill = 1 + int(random.bounded(40));
        int roundAcknowledged = 0;
        while (roundAcknowledged < acknowledgedBeforeKill) {
            const QList<QByteArray> lines = readReplyLines(process, buffer, 1);
            if (lines.isEmpty())
                break;
            const QJsonObject reply = QJsonDocument::fromJson(lines.front()).object();
            const QJsonObject result = reply.value("result").toObject();
            if (result.value("isError").toBool(true)) {
                ++errors;
            } else {
                const QJsonObject note = QJsonDocument::fromJson(
                    result.value("content").toArray().at(0).toObject().value("text").toString().toUtf8())
                                             .object();
                acknowledged.append(note.value("id").toString());
                ++roundAcknowledged;
            }
            process.write(createRequest(nextId++));
        }
        // Replies already written count too: the client has them.
        ::kill(pid_t(process.processId()), SIGKILL);
        process.waitForFinished(10000);
        buffer += process.readAllStandardOutput();
        for (const QByteArray& line : buffer.split('\n')) {
            const QJsonObject result = QJsonDocument::fromJson(line).object().value("result").toObject();
            if (!line.isEmpty() && !result.value("isError").toBool(true)) {
                acknowledged.append(QJsonDocument::fromJson(
                    result.value("content").toArray().at(0).toObject().value("text").toString().toUtf8())
                                        .object()
                                        .value("id")
                                        .toString());
            }
        }
    }
    const QSet<QString> stored = storedNoteIds(home.storePath());
    QStringList missing;
    for (const QString& id : acknowledged) {
        if (!stored.contains(hexId(id)))
            missing.append(id);
    }
    std::printf("%d kill rounds: %lld acknowledged creates, %d error replies, %lld missing\n", rounds,
        qlonglong(acknowledged.size()), errors, qlonglong(missing.size()));
    EXPECT_GE(acknowledged.size(), rounds);
    EXPECT_TRUE(missing.isEmpty()) << missing.join(u' ').toStdString();
}

} // namespace
} // namespace corvane::test
