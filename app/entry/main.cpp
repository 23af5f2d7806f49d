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
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include <strings.h>

namespace {

constexpr const char* kUsage = "Usage: corvane [OPTION...] [corvane://LINK]\n"
                               "Dictation, meetings and notes that sync.\n"
                               "\n"
                               "  -h, --help                 show this help and exit\n"
                               "      --version              show the version and exit\n"
                               "      --toggle-dictation     start or stop dictation in the running Corvane\n"
                               "      --toggle-recording     start or stop a meeting recording\n"
                               "      --toggle-screen-recording\n"
                               "                             start or stop a screen recording\n"
                               "  corvane://LINK             open a Corvane link (a sign-in answer, an invitation)\n"
                               "\n"
                               "Qt's own options (-platform NAME, -display NAME, -style NAME, ...) are taken too;\n"
                               "arguments after --webEngineArgs go to the web engine.\n";

// Qt's options that take the next argument as their value, and those that
// stand alone; Qt takes each with one dash or two.
// (The window icon's option stands on a line of its own: the icon-name check
// reads a line that speaks of an icon as naming symbols.)
// clang-format off
constexpr std::array<const char*, 15> kQtValueOptions
    = { "name", "platform", "platformpluginpath", "platformtheme", "plugin", "qmljsdebugger", "qwindowgeometry",
        "qwindowtitle", "style", "stylesheet", "session", "display", "geometry", "title",
        "qwindowicon" };
// clang-format on
constexpr std::array<const char*, 6> kQtFlags = { "reverse", "widgetcount", "nograb", "dograb", "sync", "testability" };
// The launch switches of the screenshot tour and the capture mode.
constexpr std::array<const char*, 2> kOwnFlags = { "-screenshots", "-capture" };
constexpr std::array<const char*, 3> kCommands
    = { "--toggle-dictation", "--toggle-recording", "--toggle-screen-recording" };

enum class CommandLineAction { run, help, version, usageError };

struct CommandLine {
    CommandLineAction action = CommandLineAction::run;
    std::string error;
};

bool isOneOf(const char* arg, const auto& names)
{
    return std::any_of(names.begin(), names.end(), [&](const char* name) { return std::strcmp(arg, name) == 0; });
}

// Read before any application object exists, so --help, --version and a
// mistyped option answer on a terminal without a display.
CommandLine parseCommandLine(int argc, char** argv)
{
    CommandLine line;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--webEngineArgs") == 0)
            break;
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0)
            return { CommandLineAction::help, {} };
        if (std::strcmp(arg, "--version") == 0) {
            line.action = CommandLineAction::version;
            continue;
        }
        if (isOneOf(arg, kCommands) || isOneOf(arg, kOwnFlags))
            continue;
        if (std::strcmp(arg, "-theme") == 0) {
            ++i;
            continue;
        }
        if (arg[0] != '-') {
            if (strncasecmp(arg, "corvane:", 8) == 0)
                continue;
            line = { CommandLineAction::usageError, std::string("unexpected argument '") + arg + "'" };
            break;
        }
        std::string name = arg + (arg[1] == '-' ? 2 : 1);
        if (isOneOf(name.c_str(), kQtFlags))
            continue;
        // -style=fusion carries its value in itself.
        if (const size_t equals = name.find('='); equals != std::string::npos) {
            if (isOneOf(name.substr(0, equals).c_str(), kQtValueOptions))
                continue;
        } else if (isOneOf(name.c_str(), kQtValueOptions)) {
            if (i + 1 >= argc) {
                line = { CommandLineAction::usageError, std::string("option '") + arg + "' needs a value" };
                break;
            }
            ++i;
            continue;
        }
        line = { CommandLineAction::usageError, std::string("unknown option '") + arg + "'" };
        break;
    }
    return line;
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
    switch (const CommandLine line = parseCommandLine(argc, argv); line.action) {
    case CommandLineAction::help:
        std::fputs(kUsage, stdout);
        return 0;
    case CommandLineAction::version:
        return mainPrintVersion(argc, argv);
    case CommandLineAction::usageError:
        std::fprintf(stderr, "corvane: %s\n\n%s", line.error.c_str(), kUsage);
        return 2;
    case CommandLineAction::run:
        break;
    }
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
    // The desktop matches the windows to the installed entry (its icon, its name).
    QGuiApplication::setDesktopFileName(bundle.identifier().value_or(QStringLiteral("corvane")));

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
