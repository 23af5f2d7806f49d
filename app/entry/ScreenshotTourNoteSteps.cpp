/*
 * Appends the steps for the notes library, an open note, its history and the search palette.
 * Closures change the live view models in the order they were added, and many start from what an
 * earlier one left: the note picked in the library is the one the later steps open, stream a
 * summary into and search. What a step opens is often closed by the next one, so moving or
 * dropping a step can leave a sheet, drag state or overlay in later pictures. The demo note's
 * summary is taken away for a while and kept in a holder that two closures share. The history
 * sheet and the note's menu are drawn into files of their own by a timer.
 */
#include "app/entry/ScreenshotTourScene.h"

#include "app/ai/SummaryStyleCatalog.h"
#include "app/calendar/CalendarManager.h"
#include "app/models/NavigationCoordinator.h"
#include "app/ui/library/NoteContextMenu.h"
#include "app/ui/library/NotesListView.h"
#include "app/ui/note/NoteDetailScreen.h"
#include "app/ui/note/NoteHeaderWidgets.h"
#include "app/ui/note/SummaryTabView.h"
#include "app/ui/search/GlobalSearchPanel.h"
#include "app/ui/search/GlobalSearchView.h"
#include "app/ui/shell/MainAppWindowContent.h"
#include "app/ui/transcriptions/TranscriptionListView.h"
#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteRecording.h"
#include "core/model/NoteRevision.h"
#include "platform/persistence/ModelContext.h"

#include <QMenu>
#include <QTimer>
#include <memory>

namespace corvane {

namespace {

// The transcripts of a note whose recording has speakers, in one version.
void showTranscript(MainAppWindowContent& content, TranscriptTextVersion version)
{
    NotesListView* library = content.library();
    if (!library)
        return;
    // Looks for the first displayed note with a recording whose transcript has segments. Rows
    // without a note and recordings without a transcript are passed over.
    for (const auto* row : library->displayedNotes()) {
        const auto note = library->note(*row);
        if (!note)
            continue;
        bool speakers = false;
        for (const auto& recording : note->recordings())
            if (const auto transcription = recording->transcription())
                speakers = speakers || !transcription->segments().isEmpty();
        if (speakers) {
            // The three transcript steps share this helper, so the note is selected only if it
            // isn't already.
            if (library->selectedNote() != note)
                library->selectNote(note);
            // The first match wins. If no note qualifies, the selection stays as it was and the
            // version is set on the note already open.
            break;
        }
    }
    // Looked up after the selection, so the screen is the one in place for the chosen note.
    NoteDetailScreen* screen = content.libraryScreen() ? content.libraryScreen()->noteScreen() : nullptr;
    if (!screen)
        return;
    screen->view().switchContentMode(NoteContentMode::transcription);
    // A list that has just appeared picks its own default version once it
    // has read the transcripts: the choice comes after that.
    if (TranscriptionListView* list = screen->transcriptList())
        QTimer::singleShot(400, list, [list, version] { list->model().setTextVersion(version); });
}

// Earlier versions of the note, so the history sheet shows its list: made
// from the note's own texts, as the demo content is localized.
void addDemoVersions(Note& note)
{
    // Versions are stored through the note's own context; a note that belongs to none gets no
    // history.
    ModelContext* context = note.modelContext();
    if (!context)
        return;
    // The Markdown form is preferred, and the plain notes are used when there is none.
    const QString body = note.userNotesMarkdown().value_or(note.userNotes());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    struct Draft {
        NoteRevisionReason reason;
        QString title;
        QString body;
        int minutesAgo;
    };
    // From newest to oldest, each shorter than the note or titled differently, so the versions can
    // be told apart. A note "Offline editor plan" with 400 characters gives the title "Offline",
    // then bodies of 200 and 100 characters, then the first line alone, dated 26 hours back.
    const Draft drafts[] = {
        { NoteRevisionReason::titleSave, note.title().section(QLatin1Char(' '), 0, 0), body, 4 },
        { NoteRevisionReason::bodySave, note.title(), body.left(body.size() / 2), 35 },
        { NoteRevisionReason::restore, QString(), body.left(body.size() / 4), 120 },
        { NoteRevisionReason::bodySave, note.title(), body.section(QLatin1Char('\n'), 0, 0), 60 * 26 },
    };
    // The note's id ties a version to its note, and the age in minutes becomes a time before the
    // shared clock reading.
    for (const Draft& d : drafts)
        context->insert(std::make_shared<NoteRevision>(QUuid::createUuid(), note.id(), d.title, QString(), std::nullopt,
            d.body, now.addSecs(-60 * d.minutesAgo), d.reason));
    // A failed save is swallowed, so it does not stop the tour; the versions are already inserted
    // by then.
    try {
        context->save();
    } catch (const std::exception&) {
        // Unsaved versions are listed all the same.
    }
}

} // namespace

// The notes library in each of its views.
void addLibrarySteps(TourSteps& steps, const TourScene& tour)
{
    MainAppView& view = tour.view;
    const auto& library = tour.library;
    steps.insert(steps.end(),
        {
            { QStringLiteral("notes-grid"),
                [&view, library] {
                    // A meeting's page may still be selected from an earlier step, so that is
                    // cleared before the notes are chosen.
                    view.setSelectedMeeting(std::nullopt);
                    view.setSelectedNav(NavigationItem::notes);
                    library()->setViewMode(NotesViewMode::grid);
                    library()->clearSelection();
                } },
            { QStringLiteral("notes-list"), [library] { library()->setViewMode(NotesViewMode::list); } },
            // The detail view before a note is picked: its shortcut hint.
            { QStringLiteral("notes-detail-no-selection"),
                [library] {
                    library()->setViewMode(NotesViewMode::detail);
                    library()->clearSelection();
                } },
            { QStringLiteral("notes-detail"),
                [library] {
                    library()->setViewMode(NotesViewMode::detail);
                    // In an empty library nothing is selected, and the view stays as it is without
                    // a selection.
                    if (!library()->displayedNotes().empty())
                        library()->selectNote(library()->noteAt(0));
                } },
            { QStringLiteral("note-open-over-grid"),
                [library] {
                    library()->setViewMode(NotesViewMode::grid);
                    // Picks the second note: 1 % 5 is 1. With a single note 1 % 1 is 0, so the
                    // first is taken. The test for an empty list also keeps the remainder from
                    // dividing by zero.
                    if (!library()->displayedNotes().empty())
                        library()->selectNote(library()->noteAt(1 % library()->displayedNotes().size()));
                } },
        });
}

// An open note: its header, transcripts, summary states and search.
void addNoteSteps(TourSteps& steps, const TourScene& tour)
{
    MainAppWindowContent& content = tour.content;
    // The demo note's summary while the tour shows the tab without one.
    auto removedSummary = std::make_shared<std::optional<QString>>();
    // The holder is a shared pointer because the closures run after this function has returned:
    // the empty-summary step fills it and the search step empties it.
    steps.insert(steps.end(),
        {
            { QStringLiteral("note-header"),
                [&content] {
                    // A calendar note: its attendees card open.
                    NoteDetailScreen* screen
                        = content.libraryScreen() ? content.libraryScreen()->noteScreen() : nullptr;
                    if (!screen)
                        return;
                    // The calendar's sample events, the note linked to the first.
                    CalendarManager& calendars = CalendarManager::shared();
                    // Switched on before the refresh, so that the refresh works in screenshot
                    // mode.
                    calendars.setScreenshotMode(true);
                    // A QCoro task starts at once and runs up to its first suspension. The events
                    // are read right after, without waiting, so only what is loaded by then
                    // counts; with none, the note stays unlinked.
                    QCoro::Task<> samples = calendars.refreshEvents();
                    if (!calendars.events().empty())
                        screen->view().note()->setCalendarEventId(calendars.events().front().id);
                    // A toggle, not a setter: it opens the card only if the card was closed
                    // before.
                    screen->header()->attendeesCard().toggleExpanded();
                } },
            { QStringLiteral("note-transcription"),
                [&content] {
                    if (NoteDetailScreen* screen = content.libraryScreen()->noteScreen())
                        screen->view().switchContentMode(NoteContentMode::transcription);
                } },
            { QStringLiteral("transcript-enhanced"),
                [&content] { showTranscript(content, TranscriptTextVersion::improved); } },
            { QStringLiteral("transcript-raw"), [&content] { showTranscript(content, TranscriptTextVersion::raw); } },
            { QStringLiteral("transcript-speakers"),
                [&content] { showTranscript(content, TranscriptTextVersion::speakers); } },
            { QStringLiteral("note-summary"),
                [&content] {
                    if (NoteDetailScreen* screen = content.libraryScreen()->noteScreen())
                        screen->view().switchContentMode(NoteContentMode::summary);
                } },
            { QStringLiteral("note-summary-streaming"),
                [&content] {
                    NoteDetailScreen* screen = content.libraryScreen()->noteScreen();
                    if (!screen || !screen->summaryTab())
                        return;
                    SummaryGenerationLogic& generation = screen->summaryTab()->model().generation();
                    // The stream is fed by hand, so no summary is requested. No closing event
                    // follows, which keeps the partial text in its generating state for the
                    // picture.
                    generation.setIsGenerating(true);
                    generation.yield(SummaryStreamEvent::catchup(
                        QStringLiteral("## Decisions\n\n- The offline editor ships in the **March** release\n"
                                       "- Tom reviews the remaining crash")));
                } },
            { QStringLiteral("note-summary-error"),
                [&content] {
                    NoteDetailScreen* screen = content.libraryScreen()->noteScreen();
                    if (!screen || !screen->summaryTab())
                        return;
                    SummaryGenerationLogic& generation = screen->summaryTab()->model().generation();
                    // Ends the state the streaming step left on; otherwise the error would be set
                    // while a summary still counts as being generated.
                    generation.setIsGenerating(false);
                    generation.setErrorMessage(
                        QStringLiteral("The summary service is busy right now. Please try again in a moment."));
                    // Reads the message back from the property set just above, so the event and
                    // the property carry the same text.
                    generation.yield(SummaryStreamEvent::error(generation.errorMessage().value_or(QString())));
                } },
            { QStringLiteral("note-summary-empty"),
                [&content, removedSummary] {
                    NoteDetailScreen* screen = content.libraryScreen()->noteScreen();
                    if (!screen || !screen->summaryTab())
                        return;
                    // Clears the error from the step before, so that the tab shows the missing
                    // summary instead.
                    screen->summaryTab()->model().generation().setErrorMessage(std::nullopt);
                    // Only in memory: the next steps put it back.
                    *removedSummary = screen->view().note()->summary();
                    // Must follow the copy into the holder. Running this step twice before the
                    // summary is put back would store the missing value over the kept one.
                    screen->view().note()->setSummary(std::nullopt);
                } },
            { QStringLiteral("note-summary-banner"),
                [&content] {
                    // Only changes the tab. The summary is still missing here, which is the state
                    // this step pictures from the notes side.
                    if (NoteDetailScreen* screen = content.libraryScreen()->noteScreen())
                        screen->view().switchContentMode(NoteContentMode::notes);
                } },
            { QStringLiteral("note-summary-plain"),
                [&content] {
                    NoteDetailScreen* screen = content.libraryScreen()->noteScreen();
                    if (!screen || !screen->summaryTab())
                        return;
                    // The server's styles, and a plain style's result kept from earlier.
                    SummaryStyle detailed;
                    // The chat steps select this slug too, when they show the bubble over the
                    // summary.
                    detailed.slug = QStringLiteral("note-summary");
                    detailed.name = QStringLiteral("Detailed");
                    detailed.format = SummaryStyleFormat::markdown;
                    SummaryStyle tldr;
                    tldr.slug = QStringLiteral("note-tldr");
                    tldr.name = QStringLiteral("TL;DR");
                    tldr.sortOrder = 1;
                    SummaryTabModel& model = screen->summaryTab()->model();
                    model.catalog().setStyles({ detailed, tldr });
                    // Kept under the note's id together with the slug, so both must match for the
                    // text to be found. It goes in before the style is selected below, so the text
                    // is already there at that point.
                    model.catalog().setPlainResult(screen->view().note()->id(), tldr.slug,
                        QStringLiteral("The offline editor ships in the March release. Tom reviews the remaining crash "
                                       "before the beta, and Priya sends the pricing draft by Friday."));
                    screen->view().switchContentMode(NoteContentMode::summary);
                    model.selectStyle(tldr.slug);
                } },
            { QStringLiteral("note-search"),
                [&content, removedSummary] {
                    if (NoteDetailScreen* screen = content.libraryScreen()->noteScreen()) {
                        // The exchange returns the kept summary and empties the holder, so running
                        // the step again does not overwrite a newer summary. If the note had none
                        // to begin with, the holder is empty and nothing is set.
                        if (*removedSummary)
                            screen->view().note()->setSummary(std::exchange(*removedSummary, std::nullopt));
                        screen->view().switchContentMode(NoteContentMode::notes);
                        screen->view().openSearch();
                        // A common word, so that the search is likely to have several hits to
                        // show.
                        screen->view().setSearchText(QStringLiteral("the"));
                    }
                } },
        });
}

// An audio file dragged over a note, and the note's history sheet and menu.
void addNoteHistorySteps(TourSteps& steps, const TourScene& tour)
{
    MainAppWindowContent& content = tour.content;
    const QString& folder = tour.folder;
    const QString& suffix = tour.suffix;
    const auto& library = tour.library;
    steps.insert(steps.end(),
        {
            { QStringLiteral("note-dropzone"),
                [&content] {
                    if (NoteDetailScreen* screen = content.libraryScreen()->noteScreen()) {
                        // Ends the search that the search step left open with its text.
                        screen->view().finishSearch();
                        screen->view().setDraggingAudio(true);
                    }
                } },
            { QStringLiteral("note-history"),
                [&content, library, folder, suffix] {
                    NoteDetailScreen* screen = content.libraryScreen()->noteScreen();
                    if (!screen)
                        return;
                    // The drag would not end by itself, since no real file is being dragged.
                    screen->view().setDraggingAudio(false);
                    // The versions have to be there before the history opens just below.
                    if (const auto note = screen->view().note())
                        addDemoVersions(*note);
                    screen->view().openHistory();
                    QTimer::singleShot(600, screen, [screen, library, folder, suffix] {
                        // The sheet is looked up after the delay and skipped if it isn't there,
                        // while the menu is drawn either way. The closure holds its own copies of
                        // the folder, the suffix and the library accessor, as the step has long
                        // returned by then.
                        if (QWidget* sheet = screen->historyDialog())
                            sheet->grab().save(
                                folder + QStringLiteral("/note-history-sheet-") + suffix + QStringLiteral(".png"));
                        // The note's menu, drawn on its own.
                        QMenu menu;
                        fillMenu(menu, noteContextMenu(*library(), screen->view().note(), {}));
                        // The menu is never opened, so it has to be given its size here before it
                        // can be drawn. It lives on the stack and is gone when the timer's closure
                        // ends.
                        menu.adjustSize();
                        menu.grab().save(folder + QStringLiteral("/note-menu-") + suffix + QStringLiteral(".png"));
                    });
                } },
        });
}

// The search palette: idle, a query with badges and snippets, the
// Notes scope, and a query that finds nothing; then the template pickers
// and a library search that matches no note.
void addSearchSteps(TourSteps& steps, const TourScene& tour)
{
    MainAppView& view = tour.view;
    MainAppWindowContent& content = tour.content;
    const auto& library = tour.library;
    steps.insert(steps.end(),
        {
            // The search palette: idle, a query with badges and snippets, the
            // Notes scope, and a query that finds nothing.
            { QStringLiteral("search-palette"),
                [&content] {
                    // Closes the history sheet first, so that it doesn't stay in front of the
                    // palette.
                    if (NoteDetailScreen* screen = content.libraryScreen()->noteScreen())
                        screen->view().setHistoryPresented(false);
                    Q_EMIT NavigationCoordinator::shared().globalSearchRequested();
                } },
            { QStringLiteral("search-results"),
                [&content] {
                    // The panel is searched for at run time, so the palette step must have opened
                    // it; without it this step and the next two change nothing.
                    if (auto* panel = content.findChild<GlobalSearchPanel*>())
                        panel->model().setSearchText(QStringLiteral("review"));
                } },
            { QStringLiteral("search-notes-scope"),
                [&content] {
                    // The query "review" from the step before stays in place and only the scope
                    // narrows, so the two pictures can be compared.
                    if (auto* panel = content.findChild<GlobalSearchPanel*>())
                        panel->model().setSearchScope(SearchScope::notes);
                } },
            { QStringLiteral("search-no-results"),
                [&content] {
                    if (auto* panel = content.findChild<GlobalSearchPanel*>()) {
                        // The scope goes back to everything first, so the empty result comes from
                        // the query and not from the narrower scope.
                        panel->model().setSearchScope(SearchScope::all);
                        panel->model().setSearchText(QStringLiteral("zebra crossing"));
                    }
                } },
            { QStringLiteral("template-picker"),
                [&view, &content] {
                    // The history sheet stayed open for the window's shot.
                    if (NoteDetailScreen* screen = content.libraryScreen()->noteScreen())
                        screen->view().setHistoryPresented(false);
                    // The flags are read as one value, changed and written back, so overlays not
                    // named here keep their state. Closing the palette and opening the picker thus
                    // arrive in a single update.
                    MainAppView::Overlays overlays = view.overlays();
                    overlays.globalSearch = false;
                    overlays.templatePicker = true;
                    view.setOverlays(overlays);
                } },
            { QStringLiteral("notes-template-picker"),
                [&view, library] {
                    MainAppView::Overlays overlays = view.overlays();
                    // The window's own picker is closed before the library opens its one, so the
                    // two don't overlap in the picture.
                    overlays.templatePicker = false;
                    view.setOverlays(overlays);
                    library()->setShowTemplatePicker(true);
                } },
            // A search that matches no note: the no-match state, not the welcome.
            { QStringLiteral("notes-no-match"),
                [library] {
                    // Undoes the step before and drops the selection, so neither the picker nor an
                    // open note covers the grid.
                    library()->setShowTemplatePicker(false);
                    library()->clearSelection();
                    library()->setViewMode(NotesViewMode::grid);
                    library()->setSearchText(QStringLiteral("zebra crossing"));
                } },
        });
}

} // namespace corvane
