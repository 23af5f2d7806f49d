#include "app/entry/ScreenshotTour.h"

#include "app/server/TeamsFeatureFlag.h"
#include "app/server/WorkspaceStore.h"
#include "app/ui/MainAppWindowContent.h"
#include "app/ui/NoteContextMenu.h"
#include "app/ui/NoteDetailScreen.h"
#include "app/ui/NoteHeaderWidgets.h"
#include "app/ui/NotesListView.h"
#include "core/calendar/CalendarStore.h"
#include "core/model/Note.h"
#include "platform/persistence/ModelContext.h"

#include <QCoreApplication>
#include <QDir>
#include <QMainWindow>
#include <QMenu>
#include <QTimer>

#include <memory>

namespace corvane {

void runScreenshotTour(
    QMainWindow& window, MainAppView& view, MainAppWindowContent& content, const QString& folder, const QString& suffix)
{
    QDir().mkpath(folder);
    using Step = std::pair<QString, std::function<void()>>;
    auto library = [&content] { return content.library(); };
    auto steps = std::make_shared<std::vector<Step>>(std::vector<Step> {
        { QStringLiteral("dashboard"), [] {} },
        { QStringLiteral("meeting-page"),
            [&view] {
                MeetingItem meeting;
                meeting.id = QUuid::createUuid();
                meeting.title = QStringLiteral("Launch planning");
                meeting.date = QDateTime::currentDateTime().addDays(-1);
                meeting.duration = 1860;
                meeting.participantCount = 5;
                meeting.summary = QStringLiteral("## Decisions\n- The beta moves to **March 3**\n"
                                                 "- Marketing copy is due *Friday*\n\n1. Draft the announcement\n"
                                                 "2. Review it with legal");
                meeting.actionItems = { { QUuid::createUuid(), QStringLiteral("Send the beta invites"),
                                            QStringLiteral("Ana"), QDateTime::currentDateTime().addDays(1), false },
                    { QUuid::createUuid(), QStringLiteral("Book the review"), QString(), std::nullopt, true } };
                view.setSelectedMeeting(meeting);
            } },
        { QStringLiteral("notes-grid"),
            [&view, library] {
                view.setSelectedMeeting(std::nullopt);
                view.setSelectedNav(NavigationItem::notes);
                library()->setViewMode(NotesViewMode::grid);
                library()->clearSelection();
            } },
        { QStringLiteral("notes-list"), [library] { library()->setViewMode(NotesViewMode::list); } },
        { QStringLiteral("notes-detail"),
            [library] {
                library()->setViewMode(NotesViewMode::detail);
                if (!library()->displayedNotes().empty())
                    library()->selectNote(library()->displayedNotes().front());
            } },
        { QStringLiteral("note-open-over-grid"),
            [library] {
                library()->setViewMode(NotesViewMode::grid);
                if (!library()->displayedNotes().empty())
                    library()->selectNote(library()->displayedNotes()[1 % library()->displayedNotes().size()]);
            } },
        { QStringLiteral("note-header"),
            [&content] {
                // A calendar note: its attendees card open.
                NoteDetailScreen* screen = content.libraryScreen() ? content.libraryScreen()->noteScreen() : nullptr;
                if (!screen)
                    return;
                screen->view().note()->setCalendarEventId(QStringLiteral("demo-weekly-sync"));
                CalendarStore::shared().setEvents({ { QStringLiteral("demo-weekly-sync"), QStringLiteral("Weekly Sync"),
                    QStringLiteral("https://meet.example.com/weekly-sync"),
                    { QStringLiteral("Ada Lovelace"), QStringLiteral("Grace Hopper"),
                        QStringLiteral("North West Office") } } });
                screen->header()->attendeesCard().toggleExpanded();
            } },
        { QStringLiteral("note-transcription"),
            [&content] {
                if (NoteDetailScreen* screen = content.libraryScreen()->noteScreen())
                    screen->view().switchContentMode(NoteContentMode::transcription);
            } },
        { QStringLiteral("note-summary"),
            [&content] {
                if (NoteDetailScreen* screen = content.libraryScreen()->noteScreen())
                    screen->view().switchContentMode(NoteContentMode::summary);
            } },
        { QStringLiteral("note-search"),
            [&content] {
                if (NoteDetailScreen* screen = content.libraryScreen()->noteScreen()) {
                    screen->view().switchContentMode(NoteContentMode::notes);
                    screen->view().openSearch();
                    screen->view().setSearchText(QStringLiteral("the"));
                }
            } },
        { QStringLiteral("note-dropzone"),
            [&content] {
                if (NoteDetailScreen* screen = content.libraryScreen()->noteScreen()) {
                    screen->view().finishSearch();
                    screen->view().setDraggingAudio(true);
                }
            } },
        { QStringLiteral("note-history"),
            [&content, library, folder, suffix] {
                NoteDetailScreen* screen = content.libraryScreen()->noteScreen();
                if (!screen)
                    return;
                screen->view().setDraggingAudio(false);
                screen->view().openHistory();
                QTimer::singleShot(600, screen, [screen, library, folder, suffix] {
                    if (QWidget* sheet = screen->historyDialog())
                        sheet->grab().save(
                            folder + QStringLiteral("/note-history-sheet-") + suffix + QStringLiteral(".png"));
                    // The note's menu, drawn on its own.
                    QMenu menu;
                    fillMenu(menu, noteContextMenu(*library(), screen->view().note(), {}));
                    menu.adjustSize();
                    menu.grab().save(folder + QStringLiteral("/note-menu-") + suffix + QStringLiteral(".png"));
                    screen->view().setHistoryPresented(false);
                });
            } },
        { QStringLiteral("template-picker"),
            [&view] {
                MainAppView::Overlays overlays = view.overlays();
                overlays.templatePicker = true;
                view.setOverlays(overlays);
            } },
        { QStringLiteral("workspace-header"),
            [&view, library] {
                MainAppView::Overlays overlays = view.overlays();
                overlays.templatePicker = false;
                view.setOverlays(overlays);
                APIWorkspaceResponseDto team;
                team.id = QUuid::createUuid();
                team.name = QStringLiteral("Design Team");
                team.type = APIWorkspaceResponseDto::Type::team;
                view.workspaceStore().setWorkspaces({ team });
                TeamsFeatureFlag::shared().setIsEnabled(true);
                library()->setViewMode(NotesViewMode::detail);
                view.setNotesScope(NotesScopeMode::workspace);
            } },
        { QStringLiteral("welcome"),
            [&view, library] {
                view.setNotesScope(NotesScopeMode::personal);
                TeamsFeatureFlag::shared().setIsEnabled(false);
                // The demo store lives in memory only: emptying it loses nothing.
                for (const auto& note : library()->notes())
                    note->softDelete();
                view.context().save();
                library()->setViewMode(NotesViewMode::grid);
            } },
    });
    auto index = std::make_shared<size_t>(0);
    auto next = std::make_shared<std::function<void()>>();
    *next = [&window, steps, index, next, folder, suffix] {
        if (*index >= steps->size()) {
            QCoreApplication::quit();
            return;
        }
        (*steps)[*index].second();
        // Let the store's change notice and layouts settle before the grab.
        QTimer::singleShot(900, &window, [&window, steps, index, next, folder, suffix] {
            window.grab().save(folder + QLatin1Char('/') + (*steps)[*index].first + QLatin1Char('-') + suffix
                + QStringLiteral(".png"));
            ++*index;
            (*next)();
        });
    };
    QTimer::singleShot(1500, &window, [next] { (*next)(); });
}

} // namespace corvane
