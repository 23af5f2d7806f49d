#pragma once

#include "app/entry/Relaunch.h"
#include "app/ui/dashboard/DashboardView.h"
#include "app/ui/library/NotesListView.h"
#include "app/ui/settings/SettingsEnvironment.h"
#include "app/ui/shell/MainAppSidebar.h"

class QMainWindow;
class QWidget;

namespace corvane {

class HotkeyManaging;
class MeetingHistoryManager;
class RootStore;
class SettingsModel;
class SyncClient;

// The main window's seams over the process-wide services that exist here:
// sync, the account, folders, the welcome note, bug reports and share links.
// Neighbours not built yet stay idle.
namespace MainWindowWiring {

// `rootStore` tells the store-failure handler whether a recording runs; it is
// held weakly.
MainWindowServices windowServices(bool screenshotMode, RootStore* rootStore = nullptr);
// Makes the self-healing relaunch `client`'s store-failure handler: the
// application restarts, unless `isRecording` says a recording runs or
// relaunches have not healed the store; then the client shows the
// store-failure message. A round that saves again re-arms the relaunch.
// Installing again replaces the handler.
void installStoreSelfHeal(
    SyncClient& client, std::function<bool()> isRecording, StoreAutoRecovery::Services services = {});
// The start-up sync of `client`: the phantom-delete audit, then the personal
// round, whose failure passes on.
std::function<QCoro::Task<>(ModelContext&)> launchSync(SyncClient& client);
// Opens the bug report sheet over `parent`'s window with the screenshot
// taken before: the sidebar passes its capture, the About pane none.
using BugReportOpener = std::function<void(QWidget* parent, std::optional<QByteArray> screenshot)>;
// The sheet over the process's bug report service and `store`'s state
// (reported idle without a store).
BugReportOpener bugReportOpener(RootStore* store);
SidebarServices sidebarServices(QWidget* window, RootStore* store = nullptr);
// The sidebar's recording pill and its stop over `store`, and the on-device
// model download status, with what tells of their changes.
void fillRecordingControl(SidebarServices& services, RootStore& store);
NotesLibraryServices libraryServices();
// The dictation screen over the process's history, rules and hotkey; a
// retry goes through the application's dictation once start-up made it.
std::function<QWidget*(QWidget* parent)> dictationScreen(HotkeyManaging* hotkeys);
// What the settings window's panes are given: the settings (the shared ones
// when none), the server facade, the hotkey manager and the state holder.
SettingsEnvironment settingsEnvironment(SettingsModel* settings, HotkeyManaging* hotkeys, RootStore* rootStore);
// What the home screen follows: the hotkey manager, the dictation recorder
// and history, the screen recording, the meeting history (none in
// screenshot mode) and the signed-in profile.
DashboardEnvironment dashboardEnvironment(HotkeyManaging* hotkeys, MeetingHistoryManager* history);
// Readies a window that will show the editor's web views, before it is first
// shown. They draw through OpenGL, and Qt recreates a shown window that
// meets its first such child (a new window, moved by the window manager):
// the window is made an OpenGL one from the start, and composes through
// OpenGL only once such a child is in it.
void prepareForWebViews(QMainWindow& window);

} // namespace MainWindowWiring

} // namespace corvane
