// The fake sync server in a process of its own, so that a benchmark's
// resident figures are the client's alone. Fills the personal space with the
// notes of the "changes" of the JSON file given as the argument, if any,
// prints its base URL, then answers commands on standard input, one a line:
// "requests" prints how many requests it has had, "notes" how many live
// notes it holds, "cpu" the microseconds of processor time it has used.
// Ends when its input closes.
#include "tests/support/FakeSyncServer.h"
#include "tests/support/ProcessCpuTime.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>

using namespace corvane;

int main(int argc, char** argv)
{
    test::FakeSyncServer server;
    // Its log of request bodies would only grow.
    server.http().setKeepsBodies(false);
    if (argc > 1) {
        QFile file(QString::fromLocal8Bit(argv[1]));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", argv[1]);
            return 2;
        }
        const QJsonArray changes
            = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("changes")).toArray();
        for (const QJsonValue& change : changes)
            server.putNote(change.toObject());
    }
    std::printf("%s\n", qPrintable(server.baseUrl()));
    std::fflush(stdout);
    std::string command;
    while (std::getline(std::cin, command)) {
        if (command == "requests")
            std::printf("%zu\n", server.requestCount());
        else if (command == "notes")
            std::printf("%lld\n", static_cast<long long>(server.liveNoteCount()));
        else if (command == "cpu")
            std::printf("%lld\n", std::llround(test::processCpuSeconds() * 1e6));
        else
            std::printf("?\n");
        std::fflush(stdout);
    }
    return 0;
}
