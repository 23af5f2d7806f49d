#include "app/entry/CorvaneApp.h"
#include "app/entry/QtPlatformChoice.h"
#include "app/entry/Relaunch.h"
#include "app/entry/StoreBootstrap.h"
#include "app/settings/InterfaceLanguage.h"
#include "app/ui/shell/StoreFailureWindow.h"
#include "core/store/PersistentStoreLocation.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/instance/SingleInstance.h"
#include "platform/lifecycle/GLibTypes.h"
#include "platform/lifecycle/TerminationSignals.h"
#include "platform/paths/OwnerOnlyFiles.h"
#include "platform/paths/StandardPaths.h"
#include "platform/session/SessionCapabilities.h"

#include <QApplication>
#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QTextStream>

#include <algorithm>
#include <cstring>

namespace {

bool mainWantsVersion(int argc, char** argv)
{
    return std::any_of(argv + 1, argv + argc, [](const char* arg) { return std::strcmp(arg, "--version") == 0; });
}

// Answers without a display: packagers and bug reports ask from a terminal
// or a build machine where no window system is reachable.
int mainPrintVersion(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const corvane::Bundle& bundle = corvane::Bundle::main();
    QTextStream(stdout)
        << "Corvane "
        << bundle.infoString(QStringLiteral("CFBundleShortVersionString")).value_or(QStringLiteral("unknown")) << " ("
        << bundle.identifier().value_or(QStringLiteral("unidentified-bundle")) << ")\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (mainWantsVersion(argc, argv))
        return mainPrintVersion(argc, argv);
    // Before the first file is written: notes, settings and recordings are
    // readable by their owner only.
    corvane::OwnerOnlyFiles::restrictNewFiles();

    // The editor's web views share their GL context with the windows.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Overlays place themselves only on X11: on a Wayland desktop the
    // windows stay on XWayland where it answers, else on Wayland itself.
    // Where no window can open Qt would abort; the user is told why instead.
    const corvane::QtPlatformChoice platform
        = corvane::QtPlatformChoice::decide(QProcessEnvironment::systemEnvironment());
    if (!platform.problem.isEmpty()) {
        QTextStream(stderr) << platform.problem << '\n';
        return corvane::QtPlatformChoice::noWindowExitCode;
    }
    if (!platform.platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform.platform);
    QApplication app(argc, argv);
    // Before the first worker: the keychain's thread and the updater's
    // network monitor would otherwise make them at once.
    corvane::prepareGLibTypes();
    const corvane::Bundle& bundle = corvane::Bundle::main();
    const QString version
        = bundle.infoString(QStringLiteral("CFBundleShortVersionString")).value_or(QStringLiteral("unknown"));
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    QApplication::setApplicationVersion(version);

    // A relaunch takes the place of the process that started it once that
    // one has ended.
    corvane::waitForReplacedProcess();

    // What an earlier version or another umask left open is closed again.
    corvane::OwnerOnlyFiles::tightenApplicationFiles();
    const corvane::PersistentStoreLocation stores
        = corvane::PersistentStoreLocation::resolve(bundle.identifier(), corvane::StandardPaths::applicationSupport());
    for (const QString& legacy : stores.legacyStores) {
        for (const char* suffix : { "", "-wal", "-shm" })
            corvane::OwnerOnlyFiles::tightenFile(legacy + QLatin1String(suffix));
    }

    // One application per user and data folder: a later launch (a link the
    // desktop opens) hands its arguments to the running one and ends.
    corvane::SingleInstance instance(corvane::SingleInstance::socketPath(
        corvane::StandardPaths::bundleFolderName(), corvane::StandardPaths::applicationSupport()));
    if (!instance.listen()) {
        if (instance.sendToRunning(QApplication::arguments().mid(1)))
            return 0;
        QTextStream(stderr) << "Corvane is running but did not answer; starting anyway\n";
    }

    // Before anything formats a date or a number.
    corvane::InterfaceLanguage::apply(corvane::UserDefaults::standard());

    // SIGTERM (session end, logind, a package upgrade), SIGINT and SIGHUP quit
    // in order, so the termination handler runs; the application's
    // termination delegate decides when (a screen recording winds down first).
    corvane::TerminationSignals::shared().install();

    corvane::CorvaneApp corvaneApp(corvane::CorvaneApp::Options::current());
    try {
        corvaneApp.init();
    } catch (const corvane::StoreBootstrapFatalError&) {
        // The user was shown why; an orderly end, no abort and no crash
        // report in a folder that may not be writable.
        return corvane::StoreFailureWindow::exitCode;
    }
    corvaneApp.body();
    QObject::connect(
        &instance, &corvane::SingleInstance::argumentsReceived, &corvaneApp, &corvane::CorvaneApp::handleArguments);
    corvaneApp.handleArguments(QApplication::arguments().mid(1));
    return QApplication::exec();
}
