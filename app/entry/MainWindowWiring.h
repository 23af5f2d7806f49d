#pragma once

#include "app/ui/MainAppSidebar.h"
#include "app/ui/NotesListView.h"

class QWidget;

namespace corvane {

// The main window's seams over the process-wide services that exist here:
// sync, the account, folders, the welcome note, bug reports and share links.
// Neighbours not built yet stay idle.
namespace MainWindowWiring {

MainWindowServices windowServices(bool screenshotMode);
SidebarServices sidebarServices(QWidget* window);
NotesLibraryServices libraryServices();

} // namespace MainWindowWiring

} // namespace corvane
