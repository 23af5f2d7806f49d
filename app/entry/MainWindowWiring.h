#pragma once

#include "app/ui/library/NotesListView.h"
#include "app/ui/shell/MainAppSidebar.h"

class QWidget;

namespace corvane {

class HotkeyManaging;
class SyncClient;

// The main window's seams over the process-wide services that exist here:
// sync, the account, folders, the welcome note, bug reports and share links.
// Neighbours not built yet stay idle.
namespace MainWindowWiring {

MainWindowServices windowServices(bool screenshotMode);
// The start-up sync of `client`: the phantom-delete audit, then the personal
// round, whose failure passes on.
std::function<QCoro::Task<>(ModelContext&)> launchSync(SyncClient& client);
SidebarServices sidebarServices(QWidget* window);
NotesLibraryServices libraryServices();
// The dictation screen over the process's history, rules and hotkey; a
// retry goes through the application's dictation once start-up made it.
std::function<QWidget*(QWidget* parent)> dictationScreen(HotkeyManaging* hotkeys);

} // namespace MainWindowWiring

} // namespace corvane
