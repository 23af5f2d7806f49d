#pragma once

#include <functional>

class QMenuBar;

namespace corvane {

class ScreenAreaRecordingCoordinator;
class SceneServices;
class SoftwareUpdater;

// The application's menu commands: the update, go, recording and help groups,
// then in the File menu "Search…" (Ctrl+K) and "Import YouTube Transcript..."
// (Ctrl+Shift+V), and Quit.
void installAppMenus(QMenuBar& bar, SceneServices& scene, std::function<void()> quit);

// The command groups the scene's hooks install. This desktop has no
// application menu: the bar reads File, Go, Recording, Help, and the update
// check leads the Help menu. Each group finds or makes its menu, so they
// may come in any order; Go and Recording always stand before Help.

// "Check for Updates…", enabled while the updater can check; none: disabled.
void addUpdateCommands(QMenuBar& bar, SoftwareUpdater* updater);
// The main destinations on Ctrl+1 to Ctrl+5, through the navigation bus.
void addGoCommands(QMenuBar& bar);
// The meeting toggle on Ctrl+R, then the screen recording's toggle and copy
// again, titled and enabled by the coordinator's state.
void addRecordingCommands(QMenuBar& bar, ScreenAreaRecordingCoordinator& recording);
// "Keyboard Shortcuts" on Ctrl+/, which opens the main window's sheet.
void addHelpCommands(QMenuBar& bar);

} // namespace corvane
