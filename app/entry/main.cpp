#include "app/entry/CorvaneApp.h"
#include "platform/bundle/Bundle.h"
#include "platform/lifecycle/TerminationSignals.h"

#include <QApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const corvane::Bundle& bundle = corvane::Bundle::main();
    const QString version
        = bundle.infoString(QStringLiteral("CFBundleShortVersionString")).value_or(QStringLiteral("unknown"));
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    QApplication::setApplicationVersion(version);
    if (QApplication::arguments().contains(QStringLiteral("--version"))) {
        QTextStream(stdout) << "Corvane " << version << " ("
                            << bundle.identifier().value_or(QStringLiteral("unidentified-bundle")) << ")\n";
        return 0;
    }

    // SIGTERM (session end, logind, a package upgrade), SIGINT and SIGHUP quit
    // in order, so the termination handler runs.
    corvane::TerminationSignals& signals = corvane::TerminationSignals::shared();
    signals.install();
    QObject::connect(&signals, &corvane::TerminationSignals::terminationRequested, &app, &QApplication::quit);

    corvane::CorvaneApp corvaneApp(corvane::CorvaneApp::Options::current());
    corvaneApp.init();
    corvaneApp.body();
    return QApplication::exec();
}
