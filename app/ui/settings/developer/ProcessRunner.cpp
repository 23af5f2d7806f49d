/*
 * Runs a program through a heap-allocated QProcess and turns its signals into a single Outcome.
 * Either a failed start or the end of the process calls the callback, after which the process
 * deletes itself.
 */
#include "app/ui/settings/developer/ProcessRunner.h"

#include <QCoreApplication>
#include <QProcess>

namespace corvane {

namespace {

class QtProcessRunner final : public ProcessRunner {
public:
    void run(const QString& program, const QStringList& arguments, std::function<void(Outcome)> done) override
    {
        // The process lives until it reports, whoever started it.
        auto* process = new QProcess(QCoreApplication::instance());
        process->setProgram(program);
        process->setArguments(arguments);
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        process->setStandardInputFile(QProcess::nullDevice());
        // Both handlers share one callback through this pointer. Whichever runs first empties it
        // with `std::exchange`, so the other finds nothing to call.
        auto report = std::make_shared<std::function<void(Outcome)>>(std::move(done));
        // Only a failed start is reported here, because QProcess does not emit `finished` for it.
        // Other errors, such as a crash, are left to the `finished` handler.
        QObject::connect(process, &QProcess::errorOccurred, process, [process, report](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart || !*report)
                return;
            const auto finish = std::exchange(*report, {});
            finish({ false, 0, process->errorString() });
            process->deleteLater();
        });
        QObject::connect(process, &QProcess::finished, process, [process, report](int code, QProcess::ExitStatus) {
            if (!*report)
                return;
            const auto finish = std::exchange(*report, {});
            finish({ true, code, QString() });
            // Deferred, because the process is still emitting this signal.
            process->deleteLater();
        });
        process->start();
    }
};

} // namespace

std::unique_ptr<ProcessRunner> ProcessRunner::system() { return std::make_unique<QtProcessRunner>(); }

} // namespace corvane
