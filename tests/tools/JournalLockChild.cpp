// A second user of a finalization journal, for lock contention tests.
//   hold <root> <account>: takes the account's lock, says "locked", and
//     keeps it until a line (or the end) arrives on standard input.
//   register <root> <account> <recording> <attempt>: registers the attempt
//     and prints the record's phase, or the refusal's case.
#include "realtime/journal/FileRealtimeFinalizationStore.h"
#include "realtime/journal/RealtimeFinalizationCoordinator.h"
#include "realtime/journal/RealtimeFinalizationError.h"

#include <QCoreApplication>
#include <QUrl>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <cstdio>
#include <memory>

using namespace corvane;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4)
        return 2;
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QUrl root = QUrl::fromLocalFile(QString::fromLocal8Bit(argv[2]));
    const QUuid account = QUuid::fromString(QString::fromLocal8Bit(argv[3]));
    auto store = std::make_shared<FileRealtimeFinalizationStore>(root);
    if (mode == QStringLiteral("hold")) {
        store->withRecordLock({ account, QUuid::createUuid() }, [](const QString&) {
            std::printf("locked\n");
            std::fflush(stdout);
            char line[64];
            (void)std::fgets(line, sizeof line, stdin);
        });
        return 0;
    }
    if (mode == QStringLiteral("register") && argc >= 6) {
        const RealtimeAttemptKey key { { account, QUuid::fromString(QString::fromLocal8Bit(argv[4])) },
            QUuid::fromString(QString::fromLocal8Bit(argv[5])) };
        RealtimeFinalizationCoordinator coordinator { store };
        // Failures end as text inside the task: a task that throws would
        // leave QCoro::waitFor waiting.
        auto answer = [](RealtimeFinalizationCoordinator& c, RealtimeAttemptKey k) -> QCoro::Task<QString> {
            try {
                const RealtimeFinalizationRecord record = co_await c.registerAttempt(k);
                co_return record.phase.kind == RealtimeFinalizationPhase::Case::pending ? QStringLiteral("pending")
                                                                                        : QStringLiteral("other");
            } catch (const RealtimeFinalizationError& error) {
                co_return error.rawValue();
            } catch (const std::exception& error) {
                co_return QStringLiteral("failed ") + QString::fromLocal8Bit(error.what());
            }
        }(coordinator, key);
        std::printf("%s\n", qPrintable(QCoro::waitFor(answer)));
        std::fflush(stdout);
        return 0;
    }
    return 2;
}
