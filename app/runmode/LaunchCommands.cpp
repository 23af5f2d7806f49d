/*
 * Translates launch commands to their arguments and back through one shared table, which keeps
 * both directions in step.
 */
#include "app/runmode/LaunchCommands.h"

#include <array>
#include <utility>

namespace corvane {

namespace {

// A new command needs a row here and a larger array size.
constexpr std::array<std::pair<LaunchCommand, const char*>, 3> kCommands { {
    { LaunchCommand::toggleDictation, "--toggle-dictation" },
    { LaunchCommand::toggleRecording, "--toggle-recording" },
    { LaunchCommand::toggleScreenRecording, "--toggle-screen-recording" },
} };

} // namespace

QString launchCommandArgument(LaunchCommand command)
{
    for (const auto& [known, argument] : kCommands) {
        if (known == command)
            return QString::fromLatin1(argument);
    }
    // A command without a row gives a null string.
    return {};
}

std::vector<LaunchCommand> launchCommands(const QStringList& arguments)
{
    std::vector<LaunchCommand> found;
    for (const QString& argument : arguments) {
        for (const auto& [command, name] : kCommands) {
            // Matching is exact; unknown arguments are skipped, and a repeated one is reported
            // again.
            if (argument == QLatin1String(name))
                found.push_back(command);
        }
    }
    return found;
}

} // namespace corvane
