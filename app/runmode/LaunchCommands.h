#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace corvane {

// What `corvane --toggle-…` asks of the running instance: the hotkeys'
// actions for a desktop's own shortcut to run where the app cannot register
// global keys itself.
enum class LaunchCommand { toggleDictation, toggleRecording, toggleScreenRecording };

// The argument that asks for `command`, as a desktop shortcut runs it.
QString launchCommandArgument(LaunchCommand command);
// The commands among `arguments` (program path excluded), in order.
std::vector<LaunchCommand> launchCommands(const QStringList& arguments);

} // namespace corvane
