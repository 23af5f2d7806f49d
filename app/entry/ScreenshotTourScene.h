#pragma once

// What the screenshot tour's step files share: the window and models the
// tour walks, the state its steps hand on, and the steps of each file.

#include <QPointer>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QMainWindow;
class QWidget;

namespace corvane {

class BugReportSheet;
class MainAppView;
class MainAppWindowContent;
class NotesListView;
class WorkspaceStore;
struct DictationDemo;

// One shot: its name in the file name, and what sets its screen up.
using TourStep = std::pair<QString, std::function<void()>>;
using TourSteps = std::vector<TourStep>;

struct TourScene {
    QMainWindow& window;
    MainAppView& view;
    MainAppWindowContent& content;
    QString folder;
    QString suffix;
    std::function<NotesListView*()> library;
    // A screen the main window does not hold (sign-in, the tour, the tray's
    // panel, a toast), made for its shot and drawn on its own.
    std::shared_ptr<QPointer<QWidget>> standalone;
    // What a step's screen still waits for before its shot (a file being
    // read, a load to end); none for most.
    std::shared_ptr<std::function<bool()>> ready;
    std::shared_ptr<QPointer<BugReportSheet>> bugReport;
    std::shared_ptr<DictationDemo> dictation;
    // Shows `screen` as the standalone screen, at `size` or its own.
    std::function<void(QWidget* screen, QSize size)> showAlone;
};

std::shared_ptr<DictationDemo> makeDictationDemo();
// Stages the demo team in `store`; false when the store has no such team.
bool stageDemoTeam(WorkspaceStore& store);
// Whether a team screen may be shot (stages the team once the load left none).
bool demoTeamShown(WorkspaceStore& store);

// The steps in the tour's order, each group from its own file.
void addDashboardSteps(TourSteps& steps, const TourScene& tour);
void addListSteps(TourSteps& steps, const TourScene& tour);
void addDictationSteps(TourSteps& steps, const TourScene& tour);
void addMeetingSteps(TourSteps& steps, const TourScene& tour);
void addLibrarySteps(TourSteps& steps, const TourScene& tour);
void addNoteSteps(TourSteps& steps, const TourScene& tour);
void addChatSteps(TourSteps& steps, const TourScene& tour);
void addNoteHistorySteps(TourSteps& steps, const TourScene& tour);
void addSearchSteps(TourSteps& steps, const TourScene& tour);
void addWorkspaceSteps(TourSteps& steps, const TourScene& tour);
void addAlertSteps(TourSteps& steps, const TourScene& tour);
void addEmptyLibrarySteps(TourSteps& steps, const TourScene& tour);
void addSignInSteps(TourSteps& steps, const TourScene& tour);
void addFloatingWindowSteps(TourSteps& steps, const TourScene& tour);
void addScreenRecordingSteps(TourSteps& steps, const TourScene& tour);
void addSettingsSteps(TourSteps& steps, const TourScene& tour);

} // namespace corvane
