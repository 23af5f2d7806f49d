// The service's server on this machine, for measuring the real window against
// it: with "settings.dev.apiEnvironment" set to "Localhost" a signed-in
// Corvane talks to http://localhost:3000. Serves a library of notes with
// bodies and recorded transcripts on the sync path, the signed-in user and
// its workspaces; anything else it is asked is answered 404 and named on
// standard error, so a new call of the window shows up.
//
//   corvane_bench_local_service [--notes N] [--port P] [--token T]
//       prints "ready <base URL>" once the library is seeded; then answers
//       "requests" (how many it has had) on standard input until it closes.
//   corvane_bench_local_service --store-tokens SERVICE
//       writes the token pair (T, "bench-refresh") into the Secret Service
//       of the session bus under SERVICE ("<bundle id>.api") and exits.
#include "core/account/KeychainHelper.h"
#include "tests/support/FakeSyncServer.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QThread>
#include <QUuid>

#include <cstdio>
#include <iostream>
#include <string>

using namespace corvane;

namespace {

const QString kRefreshToken = QStringLiteral("bench-refresh");
const QUuid kPersonalWorkspace = QUuid::fromString(QStringLiteral("{5B3C6E0A-2D7F-4C1B-9A8E-3F4D5C6B7A81}"));

QString words(int count, int seed)
{
    static const char* vocabulary[] = { "meeting", "budget", "roadmap", "customer", "release", "design", "review",
        "follow-up", "deadline", "hiring", "quarter", "estimate", "the", "and", "we", "agreed", "next", "week" };
    QString text;
    text.reserve(count * 8);
    for (int i = 0; i < count; ++i) {
        text += QLatin1String(vocabulary[(i * 7 + seed) % 18]);
        text += (i % 14 == 13) ? QStringLiteral(". ") : QStringLiteral(" ");
    }
    return text;
}

QString uuidText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

// One note as another device pushed it: a body of about 1 KB in three
// paragraphs, a recording with a transcript of about 1 KB in 10 segments.
QJsonObject seededNote(int i)
{
    QJsonArray segments;
    for (int s = 0; s < 10; ++s)
        segments.append(QJsonObject { { QStringLiteral("id"), s }, { QStringLiteral("start"), s * 6.5 },
            { QStringLiteral("end"), s * 6.5 + 6 }, { QStringLiteral("text"), words(12, i + s) },
            { QStringLiteral("speaker"), QStringLiteral("Speaker %1").arg(s % 2 + 1) } });
    const QUuid recordingId = QUuid::createUuid();
    const QJsonObject transcription { { QStringLiteral("id"), uuidText(QUuid::createUuid()) },
        { QStringLiteral("recordingId"), uuidText(recordingId) }, { QStringLiteral("text"), words(120, i) },
        { QStringLiteral("provider"), QStringLiteral("server") }, { QStringLiteral("duration"), 65.0 },
        { QStringLiteral("createdAt"), QStringLiteral("2024-03-05T14:07:09.123Z") },
        { QStringLiteral("segments"), segments } };
    const QJsonObject recording { { QStringLiteral("id"), uuidText(recordingId) },
        { QStringLiteral("filename"), QStringLiteral("Standup %1.m4a").arg(i) }, { QStringLiteral("duration"), 65.0 },
        { QStringLiteral("fileSize"), 1048576 },
        { QStringLiteral("createdAt"), QStringLiteral("2024-03-05T14:07:09Z") } };
    const QString body
        = words(45, i) + QStringLiteral("\n\n") + words(40, i + 3) + QStringLiteral("\n\n- ") + words(20, i + 5);
    const QDateTime modified = QDateTime(QDate(2025, 1, 1), QTime(9, 0), Qt::UTC).addSecs(qint64(i) * 60);
    return QJsonObject { { QStringLiteral("id"), uuidText(QUuid::createUuid()) },
        { QStringLiteral("title"), QStringLiteral("Weekly sync %1").arg(i) }, { QStringLiteral("userNotes"), body },
        { QStringLiteral("transcriptionText"), words(60, i + 1) }, { QStringLiteral("isFavorite"), i % 5 == 0 },
        { QStringLiteral("tags"), QJsonArray { QStringLiteral("work"), QStringLiteral("weekly") } },
        { QStringLiteral("createdAt"), modified.addSecs(-3600).toString(Qt::ISODateWithMs) },
        { QStringLiteral("modifiedAt"), modified.toString(Qt::ISODateWithMs) },
        { QStringLiteral("scope"), QStringLiteral("personal") },
        { QStringLiteral("recordings"), QJsonArray { recording } },
        { QStringLiteral("transcriptions"), QJsonArray { transcription } } };
}

QByteArray userRecord()
{
    return R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","email":"bench@example.com","firstName":"Bench",)"
           R"("lastName":"User","authProvider":"local","isActive":true,"createdAt":"2025-01-01T09:00:00Z",)"
           R"("updatedAt":"2025-01-01T09:00:00Z"})";
}

QByteArray workspaceList()
{
    return R"({"items":[{"id":")" + uuidText(kPersonalWorkspace).toLatin1()
        + R"(","name":"Personal","type":"personal","isDefault":true,"defaultNoteScope":"personal",)"
          R"("role":"owner","memberCount":1,"createdAt":"2025-01-01T09:00:00Z","updatedAt":"2025-01-01T09:00:00Z"}]})";
}

int storeTokens(const QString& service, const QString& token)
{
    auto store = KeychainHelper::store();
    // The keyring may still be starting on a new bus.
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (store->write(service, KeychainHelper::accessTokenAccount, token.toUtf8()) == KeychainStatus::ok
            && store->write(service, KeychainHelper::refreshTokenAccount, kRefreshToken.toUtf8()) == KeychainStatus::ok)
            return 0;
        QThread::msleep(200);
    }
    std::fprintf(stderr, "the Secret Service did not take the tokens\n");
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int notes = 50000;
    int port = 3000;
    QString token = QStringLiteral("bench-access");
    QString tokenService;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QStringLiteral("--notes"))
            notes = args[i + 1].toInt();
        else if (args[i] == QStringLiteral("--port"))
            port = args[i + 1].toInt();
        else if (args[i] == QStringLiteral("--token"))
            token = args[i + 1];
        else if (args[i] == QStringLiteral("--store-tokens"))
            tokenService = args[i + 1];
        else {
            std::fprintf(stderr, "unknown argument %s\n", qPrintable(args[i]));
            return 2;
        }
    }
    if (!tokenService.isEmpty())
        return storeTokens(tokenService, token);

    test::FakeSyncServer server(token, port);
    if (server.http().port() <= 0) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", port);
        return 2;
    }
    server.http().setKeepsBodies(false);
    server.setPersonalScope(kPersonalWorkspace);
    server.setUncompressedAnswers(true);
    server.http().on(
        "GET", "/users/me", [](const auto&) { return test::FakeHttpServer::Response::json(200, userRecord()); });
    server.http().on(
        "GET", "/workspaces", [](const auto&) { return test::FakeHttpServer::Response::json(200, workspaceList()); });
    server.http().on("GET", "/transcription", [](const auto&) {
        return test::FakeHttpServer::Response::json(200, R"({"items":[],"total":0,"page":1,"pages":0})");
    });
    server.http().on("GET", "/transcription/jobs/active",
        [](const auto&) { return test::FakeHttpServer::Response::json(200, "[]"); });
    // The user's event stream stays open, quiet, as the service's does.
    server.http().on("GET", "/transcription/user-events", [](const auto&) {
        test::FakeHttpServer::Response stream;
        stream.contentType = "text/event-stream";
        stream.chunks = { ": connected\n\n" };
        stream.chunkDelayMs = 24 * 3600 * 1000;
        return stream;
    });
    server.http().otherwise([](const test::FakeHttpServer::Request& request) {
        std::fprintf(stderr, "unanswered: %s %s\n", request.method.c_str(), request.target.c_str());
        return test::FakeHttpServer::Response::json(404, R"({"message":"not found"})");
    });
    for (int i = 0; i < notes; ++i)
        server.putNote(seededNote(i));
    std::printf("ready %s\n", qPrintable(server.baseUrl()));
    std::fflush(stdout);
    std::string command;
    while (std::getline(std::cin, command)) {
        if (command == "requests")
            std::printf("%zu\n", server.requestCount());
        else
            std::printf("?\n");
        std::fflush(stdout);
    }
    return 0;
}
