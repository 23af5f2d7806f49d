/*
 * Checks how command-line switches become launch commands, first as plain parsing and then across
 * the instance socket. In the second test a sender thread plays the second process, the listening
 * SingleInstance passes what it receives to CorvaneApp::handleArguments, and the runCommand option
 * records the result instead of acting on it.
 */
#include "app/runmode/LaunchCommands.h"
#include "app/entry/CorvaneApp.h"
#include "platform/instance/SingleInstance.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace corvane {
namespace {

// An argument has to match as a whole and in case: a switch inside a link's query, in capitals or
// with "=1" added gives nothing. Several switches give several commands, in argument order.
TEST(LaunchCommands, OnlyTheExactSwitchesAreCommands)
{
    const struct {
        QStringList arguments;
        std::vector<LaunchCommand> commands;
    } cases[] = {
        { { QStringLiteral("--toggle-dictation") }, { LaunchCommand::toggleDictation } },
        { { QStringLiteral("--toggle-recording"), QStringLiteral("--toggle-screen-recording") },
            { LaunchCommand::toggleRecording, LaunchCommand::toggleScreenRecording } },
        { { QStringLiteral("corvane://workspace-invite?token=--toggle-dictation") }, {} },
        { { QStringLiteral("--Toggle-Dictation"), QStringLiteral("--toggle-dictation=1") }, {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(launchCommands(c.arguments), c.commands) << c.arguments.join(u' ').toStdString();
    // The text produced for a command must parse back to that one command, which keeps the two
    // functions in step.
    for (const LaunchCommand command :
        { LaunchCommand::toggleDictation, LaunchCommand::toggleRecording, LaunchCommand::toggleScreenRecording })
        EXPECT_EQ(launchCommands({ launchCommandArgument(command) }), std::vector { command });
}

// A desktop shortcut runs a second `corvane --toggle-…`: the running one
// takes the command over its instance socket and acts on it.
TEST(LaunchCommands, ACommandHandedOverBySecondProcessRunsInTheFirst)
{
    test::TestHome home;
    CorvaneApp::Options options;
    options.runningUnderTests = true;
    options.bundle = Bundle(
        QString(), { { QStringLiteral("CFBundleIdentifier"), QStringLiteral("io.velbor.lumenscribe.debug") } });
    options.applicationSupport = home.dataHome();
    options.observeQuit = false;
    std::vector<LaunchCommand> ran;
    options.runCommand = [&ran](LaunchCommand command) { ran.push_back(command); };
    CorvaneApp app(options);

    const QString socket = SingleInstance::socketPath(QStringLiteral("io.velbor.lumenscribe.debug"), home.dataHome());
    SingleInstance running(socket);
    ASSERT_TRUE(running.listen());
    QObject::connect(&running, &SingleInstance::argumentsReceived, &app, &CorvaneApp::handleArguments);

    for (const LaunchCommand command :
        { LaunchCommand::toggleDictation, LaunchCommand::toggleScreenRecording, LaunchCommand::toggleRecording }) {
        std::atomic<bool> handedOver = false;
        std::thread second(
            [&] { handedOver = SingleInstance(socket).sendToRunning({ launchCommandArgument(command) }); });
        const bool arrived = test::waitUntil([&] { return !ran.empty(); });
        // Joined before an ASSERT can leave the function: destroying a joinable std::thread
        // terminates the process, and its lambda refers to locals of this pass.
        second.join();
        EXPECT_TRUE(handedOver);
        ASSERT_TRUE(arrived);
        EXPECT_EQ(ran, std::vector { command });
        // Emptied so that the next wait cannot be satisfied by this pass's command.
        ran.clear();
    }
}

} // namespace
} // namespace corvane
