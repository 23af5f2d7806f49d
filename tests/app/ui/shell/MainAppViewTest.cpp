/*
 * Drives the main window's state object, its sidebar and the widgets around them, and checks where
 * each request lands. The base fixture builds a MainAppView on a test store and clock, with the
 * application's services replaced by lambdas that log to a shared list; the derived fixtures add a
 * sidebar model or give window and selection tests their own suite names. Requests mostly enter as
 * signals of the one shared NavigationCoordinator, change the view's state, and show in the
 * widgets that follow it, at once or after some event processing, which is why many checks wait.
 * Replacement functions must be assigned before makeWindow, which copies them.
 */
#include "app/ui/shell/MainAppView.h"

#include "app/editor/EditorBridge.h"
#include "app/editor/EditorWebEngineView.h"
#include "app/editor/TiptapEditor.h"
#include "app/editor/WebViewPool.h"
#include "app/entry/AppMenus.h"
#include "app/entry/FirstLaunchService.h"
#include "app/entry/MainWindowWiring.h"
#include "app/entry/SceneServices.h"
#include "app/meetings/MeetingEditStore.h"
#include "app/models/DroppedAudioFiles.h"
#include "app/models/NavigationCoordinator.h"
#include "app/models/NoteTemplate.h"
#include "app/screen-recording/ScreenAreaRecordingCoordinator.h"
#include "app/server/TeamsFeatureFlag.h"
#include "app/transcription/NoteCreation.h"
#include "app/ui/chat/FloatingChatView.h"
#include "app/ui/dictation/DictationView.h"
#include "app/ui/library/TemplatePickerPanel.h"
#include "app/ui/note/MeetingDetailView.h"
#include "app/ui/note/NoteDetailScreen.h"
#include "app/ui/note/NoteDetailView.h"
#include "app/ui/note/NoteWebEditor.h"
#include "app/ui/note/TagViews.h"
#include "app/ui/search/GlobalSearchPanel.h"
#include "app/ui/shell/KeyboardShortcutsView.h"
#include "app/ui/shell/MainAppSidebar.h"
#include "app/ui/shell/MainAppWindowContent.h"
#include "app/ui/shell/OverlayBackdrop.h"
#include "app/ui/shell/SidebarNavItem.h"
#include "app/ui/youtube/YouTubeImportLayer.h"
#include "app/ui/youtube/YouTubeImportOverlayController.h"
#include "app/ui/youtube/YouTubeURLInputSheet.h"
#include "core/async/Clock.h"
#include "core/model/FolderStore.h"
#include "core/model/OrganizationStore.h"
#include "core/telemetry/AnalyticsService.h"
#include "realtime/stream/RealtimeStreamPreview.h"
#include "realtime/ui/RealtimePresentation.h"
#include "realtime/ui/RealtimeStatusHeader.h"
#include "realtime/ui/RealtimeTranscriptPanel.h"
#include "realtime/ui/RealtimeTranscriptViewport.h"
#include "tests/app/ui/library/LibraryFixture.h"
#include "tests/support/DesktopSession.h"
#include "tests/support/FileDialogDriver.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/RecordingAnalytics.h"
#include "tests/support/RunTask.h"
#include "tests/support/SqliteRows.h"

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QNetworkAccessManager>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTest>
#include <QToolButton>

namespace corvane::test {
namespace {

// The store, the workspaces, the teams flag and the clock come from LibraryFixture. The service
// lambdas capture this fixture, so a window must not outlive it; the tests keep their windows as
// locals.
class MainAppViewTest : public LibraryFixture {
protected:
    // The function members and youtubeImport are copied here, so assigning them later does not
    // reach a window already made. The lambdas read signedIn and firstSyncFails through this, so
    // those two can change while a window lives.
    std::unique_ptr<MainAppView> makeWindow(bool screenshot = false)
    {
        MainAppView::Dependencies deps;
        deps.context = &context();
        deps.workspaces = &workspaces;
        deps.teams = &teams;
        deps.clock = &clock;
        deps.organization = &organization;
        deps.meetingEdits = &meetingEdits;
        deps.screenshotMode = screenshot;
        deps.youtubeImport = youtubeImport;
        auto& s = deps.services;
        s.scheduleSync = [this](ModelContext&, const SyncTarget& t) { calls << "schedule " + t.logLabel(); };
        s.syncNow = [this](ModelContext&, const SyncTarget& t) { calls << "syncNow " + t.logLabel(); };
        s.refreshPendingCount = [this](ModelContext&) { calls << QStringLiteral("refreshPendingCount"); };
        // The interval becomes part of the log entry; QString::number writes 120.0 as "120", so
        // the startup test looks for "periodic 120".
        s.startPeriodicSync
            = [this](ModelContext&, double seconds) { calls << "periodic " + QString::number(seconds); };
        s.syncPersonal = [this](ModelContext&) -> QCoro::Task<> {
            // Logged before the throw, so a failing sync still shows as attempted. The exception
            // is raised inside the coroutine and reaches the caller where it awaits the task.
            calls << QStringLiteral("syncPersonal");
            if (firstSyncFails)
                throw std::runtime_error("server unreachable");
            co_return;
        };
        s.installProviders = [this](ModelContext&) { calls << QStringLiteral("installProviders"); };
        s.prepareRootStore = [this]() -> QCoro::Task<> {
            calls << QStringLiteral("prepareRootStore");
            co_return;
        };
        s.loadHistory = [this]() -> QCoro::Task<> {
            calls << QStringLiteral("loadHistory");
            co_return;
        };
        s.repairRecordingPaths = [this](ModelContext&) { calls << QStringLiteral("repairRecordingPaths"); };
        s.recoverServerSubmissions = [this](ModelContext&) -> QCoro::Task<> {
            calls << QStringLiteral("recoverServerSubmissions");
            co_return;
        };
        // The real first-launch service runs behind the log entry, on the fixture's defaults. The
        // entry tells that it was asked, not that it made a note.
        s.createWelcomeNoteIfNeeded = [this](ModelContext& c) {
            calls << QStringLiteral("welcome");
            return firstLaunch.createWelcomeNoteIfNeeded(c);
        };
        s.hasAccessToken = [this] { return signedIn; };
        s.fillEditorPool = [this] { calls << QStringLiteral("fillEditorPool"); };
        s.createNoteFromYouTubeTranscript = youTubeNote;
        s.startYouTubeTranscription = [this](const QString& id) { calls << QStringLiteral("youtube start ") + id; };
        s.cancelYouTubeTranscription = [this] { calls << QStringLiteral("youtube cancel"); };
        s.startOrStopRecordingNote = recordNote;
        s.importAudioFiles = importAudio;
        return std::make_unique<MainAppView>(std::move(deps));
    }

    // Each call makes a new id under the same title, so two calls give two different meetings. A
    // test that comes back to a meeting must keep the value.
    MeetingItem meeting()
    {
        MeetingItem m;
        m.id = QUuid::createUuid();
        m.title = QStringLiteral("Standup");
        return m;
    }

    // The log of service calls in the order they happen. Tests that compare it whole clear it
    // after building their window, so that the entries of the construction do not count.
    QStringList calls;
    std::function<std::shared_ptr<Note>(const TranscriptData&, ModelContext&)> youTubeNote;
    std::function<QCoro::Task<std::shared_ptr<Note>>(ModelContext&, std::optional<QUuid>)> recordNote;
    std::function<QCoro::Task<std::shared_ptr<Note>>(QList<QUrl>, ModelContext&)> importAudio;
    bool firstSyncFails = false;
    bool signedIn = false;
    YouTubeImportOverlayController* youtubeImport = nullptr; // the shared prompt when null
    // This and the two stores below are built from the defaults of the base fixture, which exist
    // before the members of a derived class and outlive them.
    FirstLaunchService firstLaunch { defaults() };
    OrganizationStore organization { defaults(), clock };
    MeetingEditStore meetingEdits { defaults() };
};

// Each row of the table sends one request on the shared bus. With the teams flag off, a request
// for teams lands on the dashboard and drops the selected meeting, just as a dashboard request
// does; a request for notes, or for teams with the flag on, keeps it.
TEST_F(MainAppViewTest, NavigationRequestsFollowTheTeamsFlag)
{
    struct Case {
        NavigationItem request;
        bool teamsOn;
        NavigationItem lands;
        bool keepsMeeting;
    };
    const Case cases[] = {
        { NavigationItem::teams, false, NavigationItem::dashboard, false },
        { NavigationItem::teams, true, NavigationItem::teams, true },
        { NavigationItem::dashboard, true, NavigationItem::dashboard, false },
        { NavigationItem::notes, false, NavigationItem::notes, true },
    };
    for (const Case& c : cases) {
        // Set before the window exists. A live window reacts to the flag by itself, and that would
        // mix with the effect of the request.
        teams.setIsEnabled(c.teamsOn);
        auto window = makeWindow();
        // No row lands on search, so a request that was ignored would show as a wrong destination.
        window->setSelectedNav(NavigationItem::search);
        window->setSelectedMeeting(meeting());
        Q_EMIT NavigationCoordinator::shared().navigationRequested(c.request);
        EXPECT_EQ(window->selectedNav(), c.lands) << toRaw(c.request).toStdString();
        EXPECT_EQ(window->selectedMeeting().has_value(), c.keepsMeeting) << toRaw(c.request).toStdString();
    }
    auto window = makeWindow();
    Q_EMIT NavigationCoordinator::shared().keyboardShortcutsRequested();
    Q_EMIT NavigationCoordinator::shared().globalSearchRequested();
    EXPECT_TRUE(window->overlays().keyboardShortcuts);
    EXPECT_TRUE(window->overlays().globalSearch);
    EXPECT_TRUE(calls.contains("fillEditorPool"));
}

// Behind the sign-in and onboarding screens the view stays alive but its
// handlers act on nothing: Ctrl+R and the menu command start no recording,
// and no request moves what the hidden view would show.
TEST_F(MainAppViewTest, BehindTheSignInScreenTheHandlersActOnNothing)
{
    // Counts the runs of the replacement, which hands back no note, so a recording leaves the
    // window nothing to open.
    int recordings = 0;
    recordNote = [&](ModelContext&, std::optional<QUuid>) -> QCoro::Task<std::shared_ptr<Note>> {
        ++recordings;
        co_return std::shared_ptr<Note>();
    };
    // This one would create a note if it were called, so the null noteToSelect below shows that
    // the hidden window did not act on the transcript.
    youTubeNote = [&](const TranscriptData&, ModelContext&) { return addNote(QStringLiteral("Transcript")); };
    auto window = makeWindow();
    window->setShown(false);
    auto& nav = NavigationCoordinator::shared();
    Q_EMIT nav.toggleRecordingRequested();
    Q_EMIT nav.navigationRequested(NavigationItem::transcriptions);
    Q_EMIT nav.keyboardShortcutsRequested();
    Q_EMIT nav.globalSearchRequested();
    Q_EMIT nav.youTubeNoteRequested(TranscriptData {});
    // Gives queued work its chance to run, so the zeros below are not just checks made too early.
    QCoreApplication::processEvents();
    EXPECT_EQ(recordings, 0);
    EXPECT_EQ(window->selectedNav(), NavigationItem::dashboard);
    EXPECT_EQ(window->overlays(), MainAppView::Overlays {});
    EXPECT_EQ(window->noteToSelect(), nullptr);

    // Shown (signed in and onboarded), the same requests act.
    window->setShown(true);
    // The same window gets the same signals again, so being shown is the one difference. The count
    // ends at 1 and not 2: the earlier request was dropped, not kept for later.
    Q_EMIT nav.toggleRecordingRequested();
    Q_EMIT nav.navigationRequested(NavigationItem::transcriptions);
    Q_EMIT nav.keyboardShortcutsRequested();
    QCoreApplication::processEvents();
    EXPECT_EQ(recordings, 1);
    EXPECT_EQ(window->selectedNav(), NavigationItem::transcriptions);
    EXPECT_TRUE(window->overlays().keyboardShortcuts);
}

// The table pairs a destination with the flag and a selected meeting. A meeting takes over the
// column for live recording, and for teams while the flag is off, but not for dictation, favorites
// or transcriptions. Without one, search and switched-off teams fall back to the dashboard.
TEST_F(MainAppViewTest, DetailColumnChoosesOneScreen)
{
    using S = MainAppView::DetailScreen;
    struct Case {
        NavigationItem nav;
        bool teamsOn;
        bool meetingSelected;
        S screen;
    };
    const Case cases[] = {
        { NavigationItem::dictation, false, true, S::dictation },
        { NavigationItem::teams, true, false, S::teamManagement },
        { NavigationItem::teams, false, false, S::dashboard },
        { NavigationItem::teams, false, true, S::meetingDetail },
        { NavigationItem::favorites, false, true, S::notesLibrary },
        { NavigationItem::tasks, false, false, S::tasks },
        { NavigationItem::transcriptions, false, true, S::transcriptions },
        { NavigationItem::youtube, false, false, S::youtube },
        { NavigationItem::search, false, false, S::dashboard },
        { NavigationItem::liveRecording, false, true, S::meetingDetail },
    };
    auto window = makeWindow();
    for (const Case& c : cases) {
        // One window serves all rows, so each row sets all three inputs. The flag goes first:
        // turning it off sends a window that is on teams to the dashboard, which would overwrite a
        // destination set before it.
        teams.setIsEnabled(c.teamsOn);
        window->setSelectedMeeting(c.meetingSelected ? std::optional<MeetingItem>(meeting()) : std::nullopt);
        window->setSelectedNav(c.nav);
        EXPECT_EQ(window->detailScreen(), c.screen) << toRaw(c.nav).toStdString();
    }
    window->setSelectedNav(NavigationItem::notes);
    // The key joins the destination with the folder filter: "notes-root" when no folder is
    // selected, "favorites-" and the folder's id further down. The window content rebuilds its
    // library when this key changes.
    EXPECT_EQ(window->libraryKey(), QStringLiteral("notes-root"));
    auto folder = addFolder(QStringLiteral("F"));
    window->setSelectedFolderId(folder->id());
    window->setSelectedNav(NavigationItem::favorites);
    EXPECT_EQ(window->libraryKey(), "favorites-" + uuidString(folder->id()));
}

// One window goes through three changes, each of which must clear a folder filter that no longer
// fits: the folder is deleted, the scope is switched, and teams are turned off. The steps build on
// each other, so their order matters.
TEST_F(MainAppViewTest, ChangeHandlersKeepTheFolderFilterInScope)
{
    teams.setIsEnabled(true);
    workspaces.setWorkspaces({ team });
    auto personalFolder = addFolder(QStringLiteral("Mine"));
    auto teamFolder = addFolder(QStringLiteral("Team"), team.id);
    auto window = makeWindow();

    // The selected folder is deleted elsewhere.
    window->setSelectedFolderId(personalFolder->id());
    // Deleted through the shared folder store and not through the window, which learns of it
    // later; hence the wait.
    FolderStore::shared().deleteFolder(*personalFolder, context(), clock);
    EXPECT_TRUE(waitUntil([&] { return !window->selectedFolderId(); }));

    // A scope switch drops a folder of the other scope.
    auto other = addFolder(QStringLiteral("Other"));
    // This folder belongs to no workspace, so the switch to the workspace scope must drop it, and
    // does so before setNotesScope returns.
    window->setSelectedFolderId(other->id());
    window->setNotesScope(NotesScopeMode::workspace);
    EXPECT_EQ(window->selectedFolderId(), std::nullopt);
    window->setSelectedFolderId(teamFolder->id());
    // Only the team's folder is listed: "Other" is out of scope here and "Mine" was deleted above.
    ASSERT_EQ(window->sidebarFolders().size(), 1u);

    // Teams off: dashboard, personal scope, no folder, overlays closed.
    window->setSelectedNav(NavigationItem::teams);
    // Both overlays are opened while teams are on, so the check at the end sees them being closed
    // and not merely never opened.
    MainAppView::Overlays o;
    o.accountPopover = true;
    o.inviteModal = true;
    window->setOverlays(o);
    teams.setIsEnabled(false);
    EXPECT_EQ(window->selectedNav(), NavigationItem::dashboard);
    EXPECT_EQ(window->notesScope(), NotesScopeMode::personal);
    EXPECT_EQ(window->selectedFolderId(), std::nullopt);
    EXPECT_FALSE(window->overlays().accountPopover || window->overlays().inviteModal);
}

// Opening a note has to bring the window into the note's own scope, or the library would filter
// the note out. The second half feeds navigateToNote with ids that are missing, malformed, unknown
// and real.
TEST_F(MainAppViewTest, OpenNoteSwitchesScopeAndPendingRequestsAlwaysLand)
{
    teams.setIsEnabled(true);
    auto second = workspace(QStringLiteral("Second"), APIWorkspaceResponseDto::Type::team);
    workspaces.setWorkspaces({ team, second });
    // The selection starts on the other workspace, so opening the first note has to change it.
    workspaces.setSelectedWorkspaceId(team.id);
    auto teamNote = addNote(QStringLiteral("team note"), second.id);
    // This note carries the personal workspace's id, not an empty one, so having a workspace id
    // must not be enough to count as a team note.
    auto mine = addNote(QStringLiteral("mine"), personal.id);
    auto window = makeWindow();
    // A folder filter is set so that opening a note from elsewhere has something to clear.
    window->setSelectedFolderId(addFolder(QStringLiteral("F"))->id());

    window->openNote(teamNote);
    EXPECT_EQ(workspaces.selectedWorkspaceId(), second.id);
    EXPECT_EQ(window->notesScope(), NotesScopeMode::workspace);
    EXPECT_EQ(window->selectedFolderId(), std::nullopt);
    EXPECT_EQ(window->noteToSelect(), teamNote);
    EXPECT_EQ(window->selectedNav(), NavigationItem::notes);

    window->openNote(mine);
    EXPECT_EQ(window->notesScope(), NotesScopeMode::personal);
    EXPECT_EQ(workspaces.selectedWorkspaceId(), second.id); // left as it was

    struct Case {
        std::optional<QString> id;
        std::shared_ptr<Note> opens;
    };
    const Case cases[] = {
        { std::nullopt, nullptr },
        { QStringLiteral("not a uuid"), nullptr },
        { uuidString(QUuid::createUuid()), nullptr },
        { uuidString(teamNote->id()), teamNote },
    };
    // The destination and the note are reset for each row, so no row passes on what the one before
    // left. All four end in the notes library; only the last one has a note to select.
    for (const Case& c : cases) {
        window->setSelectedNav(NavigationItem::dashboard);
        window->setNoteToSelect(nullptr);
        window->navigateToNote(c.id);
        EXPECT_EQ(window->selectedNav(), NavigationItem::notes);
        EXPECT_EQ(window->noteToSelect(), c.opens);
    }
    window->setSelectedNav(NavigationItem::dashboard);
    // Unlike navigateToNote, the overlay's version stays where it is when it is given no id.
    window->navigateToNoteFromOverlay(std::nullopt);
    EXPECT_EQ(window->selectedNav(), NavigationItem::dashboard);
}

// Compares the whole call log, so a step added, lost or moved at startup fails here. The first run
// has a failing sync, the second a working one, and the third is in screenshot mode.
TEST_F(MainAppViewTest, StartupRunsInOrderAndTheWelcomeNoteSurvivesAFailedSync)
{
    teams.setIsEnabled(false);
    firstSyncFails = true;
    auto window = makeWindow();
    calls.clear();
    runTask(window->runStartupTask());
    // The sync throws, yet the two steps after it still run. The welcome step comes last, so the
    // note is made whether or not the server could be reached.
    EXPECT_EQ(calls,
        (QStringList { "prepareRootStore", "loadHistory", "installProviders", "repairRecordingPaths",
            "refreshPendingCount", "periodic 120", "syncPersonal", "recoverServerSubmissions", "welcome" }));
    ASSERT_TRUE(window->noteToSelect());
    EXPECT_EQ(window->noteToSelect()->title(), FirstLaunchService::welcomeNoteTitle);

    // A second run makes no second welcome note.
    window->setNoteToSelect(nullptr);
    firstSyncFails = false;
    runTask(window->runStartupTask());
    EXPECT_EQ(window->noteToSelect(), nullptr);
    // The store is the one from the first run, so a count of 1 means that the welcome note is
    // still there and was not doubled.
    EXPECT_EQ(context().fetchCount(FetchDescriptor<Note> {}), 1);

    // Screenshot mode: no sync, no workspace load.
    auto shot = makeWindow(true);
    calls.clear();
    runTask(shot->runStartupTask());
    // Against the first list, the pending count, the periodic sync, the personal sync and the
    // recovery of submissions are gone; the local steps keep their order.
    EXPECT_EQ(calls,
        (QStringList { "prepareRootStore", "loadHistory", "installProviders", "repairRecordingPaths", "welcome" }));
}

// A new folder belongs to the workspace of the scope. In the personal scope that is the personal
// workspace if it is listed; if it is not, the folder has no workspace and no sync is asked for.
TEST_F(MainAppViewTest, FoldersAreCreatedInTheRightWorkspace)
{
    struct Case {
        const char* name;
        bool teamsOn;
        bool defaultListed;
        NotesScopeMode scope;
        std::optional<QUuid> workspace;
        QString sync;
    };
    const Case cases[] = {
        { "personal, no default", false, false, NotesScopeMode::personal, std::nullopt, "" },
        { "personal with default", false, true, NotesScopeMode::personal, personal.id,
            "schedule " + SyncTarget::workspace(personal.id).logLabel() },
        { "team scope", true, true, NotesScopeMode::workspace, team.id,
            "schedule " + SyncTarget::workspace(team.id).logLabel() },
    };
    for (const Case& c : cases) {
        teams.setIsEnabled(c.teamsOn);
        // The personal workspace is left out of the list in the first row only. With teams off,
        // the team's presence in the list must not draw the folder to it.
        workspaces.setWorkspaces(c.defaultListed ? QList<APIWorkspaceResponseDto> { personal, team }
                                                 : QList<APIWorkspaceResponseDto> { team });
        auto window = makeWindow();
        window->setNotesScope(c.scope);
        calls.clear();
        auto folder = window->createFolder(QStringLiteral("Projects"));
        ASSERT_TRUE(folder) << c.name;
        EXPECT_EQ(folder->workspaceId(), c.workspace) << c.name;
        EXPECT_EQ(folder->icon(), QStringLiteral("folder.fill"));
        EXPECT_EQ(folder->colorHex(), QStringLiteral("A680FF"));
        // The folder counts as a workspace folder as soon as it has a workspace id, even that of
        // the personal workspace.
        EXPECT_EQ(folder->isWorkspaceFolder(), c.workspace.has_value()) << c.name;
        // An empty log joins to an empty string, which is what the first row expects. A second
        // sync request would add a comma and fail.
        EXPECT_EQ(calls.join(','), c.sync) << c.name;
    }
}

// Sends two transcripts through the real note creation, one with no words and one with some.
// Counting notes, syncs and events after both shows that the empty one left no trace.
TEST_F(MainAppViewTest, AFetchedYouTubeTranscriptOpensAsASavedNote)
{
    QStringList events;
    const auto analytics = makeRecordingAnalytics(events);
    NoteCreationServices creation;
    creation.analytics = analytics.get();
    creation.clock = &clock;
    int syncs = 0;
    creation.syncNow = [&syncs](ModelContext&) { ++syncs; };
    // Holds the creation services by reference, so they are declared before the window that will
    // call this. It has to be assigned before makeWindow.
    youTubeNote = [&creation](const TranscriptData& transcript, ModelContext& context) {
        return createYouTubeNote(transcript, context, creation);
    };
    auto window = makeWindow();
    const int before = context().fetchCount(FetchDescriptor<Note> {});

    // Only markers: nothing to keep, nothing opens.
    Q_EMIT NavigationCoordinator::shared().youTubeNoteRequested(
        TranscriptData { QStringLiteral("Empty"), QStringLiteral(" >> >> "), QStringLiteral("v1"), {}, 5.0 });
    // The text is nothing but markers and spaces, so no note is made and there is nothing to
    // select. Had one been made from the title alone, it would show here and in the count.
    EXPECT_FALSE(window->noteToSelect());
    EXPECT_EQ(context().fetchCount(FetchDescriptor<Note> {}), before);

    Q_EMIT NavigationCoordinator::shared().youTubeNoteRequested(TranscriptData {
        QStringLiteral("Talk"), QStringLiteral("Hello >> there"), QStringLiteral("abcdefghijk"), {}, 61.0 });
    const auto note = window->noteToSelect();
    ASSERT_TRUE(note);
    EXPECT_EQ(note->title(), QStringLiteral("Talk"));
    EXPECT_EQ(note->youtubeVideoId(), QStringLiteral("abcdefghijk"));
    EXPECT_EQ(window->selectedNav(), NavigationItem::notes);
    EXPECT_EQ(context().fetchCount(FetchDescriptor<Note> {}), before + 1);
    // No pending changes means that the note was saved and not just inserted.
    EXPECT_FALSE(context().hasChanges());
    // One sync for both requests together, so the empty transcript did not trigger its own.
    EXPECT_EQ(syncs, 1);
    EXPECT_EQ(events.filter(QStringLiteral("source=youtube")).size(), 1);
}

// Places notes in the scopes, and also two that belong in neither list, then checks the order, the
// limit and the membership rule. The last argument of addNote orders them by age: a larger number
// is an older note.
TEST_F(MainAppViewTest, ScopedNotesAreTheScopesLiveNotesNewestFirst)
{
    teams.setIsEnabled(true);
    auto second = workspace(QStringLiteral("Second"), APIWorkspaceResponseDto::Type::team);
    workspaces.setWorkspaces({ personal, team, second });
    auto old = addNote(QStringLiteral("old"), std::nullopt, std::nullopt, 30);
    auto inDefault = addNote(QStringLiteral("default"), personal.id, std::nullopt, 20);
    auto teamOld = addNote(QStringLiteral("team old"), team.id, std::nullopt, 15);
    auto teamNew = addNote(QStringLiteral("team new"), team.id, std::nullopt, 5);
    auto secondNote = addNote(QStringLiteral("second"), second.id, std::nullopt, 1);
    // Filed under the team's id without being the team's own note.
    auto stray = addNote(QStringLiteral("stray"), std::nullopt, std::nullopt, 2);
    // The team's id is set without making the note a workspace note. At age 2 it is newer than
    // "team new" at 5, so a filter that looked at the id alone would list it first.
    stray->setWorkspaceId(team.id);
    auto gone = addNote(QStringLiteral("gone"), std::nullopt, std::nullopt, 0);
    // A deleted note of age 0 would head the personal list if deletion were not checked.
    gone->softDelete(clock);
    context().save();
    auto window = makeWindow();
    // Without an argument it lists the whole scope; with one, at most that many notes.
    const auto titles = [&](std::optional<qint64> limit = std::nullopt) {
        QStringList out;
        for (const auto& n : window->scopedNotes(limit))
            out << n->title();
        return out;
    };

    struct Case {
        NotesScopeMode scope;
        std::optional<QUuid> selected;
        QStringList shown;
    };
    const Case cases[] = {
        { NotesScopeMode::personal, std::nullopt, { "default", "old" } },
        { NotesScopeMode::workspace, team.id, { "team new", "team old" } },
        { NotesScopeMode::workspace, second.id, { "second" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown.join(',').toStdString());
        workspaces.setSelectedWorkspaceId(c.selected);
        window->setNotesScope(c.scope);
        EXPECT_EQ(titles(), c.shown);
        // The limit has to count after filtering. In the team scope the newest notes of the store
        // belong elsewhere, so cutting the store to one note first would leave nothing of the
        // team.
        EXPECT_EQ(titles(1), QStringList { c.shown.front() });
        // The same selection as the scope's own rule.
        const ScopeMembership scope = window->membership();
        // Walks every note in the store and holds the list against the membership rule with the
        // deletion check added. If one of the two is changed alone, they part here.
        for (const auto& n : context().fetch(FetchDescriptor<Note> {}))
            EXPECT_EQ(
                c.shown.contains(n->title()), !n->isDeleted() && scope.contains(n->workspaceId(), n->isWorkspaceNote()))
                << n->title().toStdString();
    }

    // "Start recording" from the palette opens the scope's newest note.
    workspaces.setSelectedWorkspaceId(team.id);
    window->setNotesScope(NotesScopeMode::workspace);
    // The newest note of the team scope is "team new"; the stray at 2 and the second workspace's
    // note at 1 are newer but must be passed over.
    window->handleSearchCommand(MainAppView::SearchCommand::startRecording);
    EXPECT_EQ(window->noteToSelect(), teamNew);
    EXPECT_EQ(window->notesScope(), NotesScopeMode::workspace);
}

// The sidebar model asks for the recording and the account through lambdas that return the members
// below. A test changes a member and the next question to the model gives the new answer, with no
// model to rebuild.
class SidebarTest : public MainAppViewTest {
protected:
    std::unique_ptr<MainAppSidebarModel> makeSidebar(MainAppView& window)
    {
        SidebarServices s;
        s.recording = [this] { return recording; };
        s.account = [this] { return account; };
        return std::make_unique<MainAppSidebarModel>(window, std::move(s));
    }
    SidebarServices::Recording recording;
    SidebarServices::Account account;
};

// Four notes share one folder: two personal, one of the team, one deleted. Counting, moving and
// deleting in the personal scope may touch the first two only. The team's note in the same folder
// would be lost from it if the folder were cleared without regard to scope.
TEST_F(SidebarTest, ScopeFolderDeleteAndDropsStayInScope)
{
    teams.setIsEnabled(true);
    workspaces.setWorkspaces({ personal, team });
    auto folder = addFolder(QStringLiteral("Shared name"));
    auto other = addFolder(QStringLiteral("Other"));
    auto mine = addNote(QStringLiteral("mine"), std::nullopt, folder->id());
    auto inDefault = addNote(QStringLiteral("default"), personal.id, folder->id());
    auto teamNote = addNote(QStringLiteral("team"), team.id, folder->id());
    auto gone = addNote(QStringLiteral("gone"), std::nullopt, folder->id());
    gone->softDelete(clock);
    // Three of the notes are favorites, but one is the team's and one is deleted, which leaves a
    // count of 1.
    inDefault->setIsFavorite(true);
    teamNote->setIsFavorite(true);
    gone->setIsFavorite(true);
    context().save();
    auto window = makeWindow();
    auto sidebar = makeSidebar(*window);
    const auto shownIds = [&] {
        QSet<QUuid> ids;
        for (const auto& n : sidebar->scopedNotes())
            ids.insert(n.id);
        return ids;
    };
    EXPECT_EQ(shownIds(), (QSet<QUuid> { mine->id(), inDefault->id() }));
    EXPECT_EQ(sidebar->favoritesCount(), 1);

    // The team's scope shows its note only.
    window->openNote(teamNote);
    // Opening the note moved the window to the team's scope, and the sidebar's rows follow the
    // window's scope.
    EXPECT_EQ(shownIds(), QSet<QUuid> { teamNote->id() });
    window->openNote(mine);
    EXPECT_EQ(shownIds(), (QSet<QUuid> { mine->id(), inDefault->id() }));

    // A drop of a note outside the scope, or of a deleted one, is ignored.
    EXPECT_FALSE(sidebar->moveNote(teamNote->id(), std::nullopt));
    // A refused drop returns false and also leaves the note in its folder.
    EXPECT_EQ(teamNote->folderId(), folder->id());
    EXPECT_FALSE(sidebar->moveNote(gone->id(), std::nullopt));
    EXPECT_EQ(gone->folderId(), folder->id());

    // Deleting the folder unfiles only the scoped notes; the rows stay in the file.
    window->setSelectedFolderId(folder->id());
    sidebar->deleteFolder(folder);
    EXPECT_EQ(window->selectedFolderId(), std::nullopt);
    // Reads the store's SQLite file directly, so a change that is only in memory does not count.
    // The id is stored as raw bytes; SQLite's hex() gives capital letters, so the search text is
    // put in capitals too.
    const auto filedIn = [&](const QUuid& id) {
        const QString hex = QString::fromLatin1(id.toRfc4122().toHex()).toUpper();
        return sqliteFirstColumn(storePath(),
            QStringLiteral("SELECT ZTITLE FROM ZNOTE WHERE hex(ZFOLDERID) = '%1' ORDER BY ZTITLE").arg(hex));
    };
    // The two personal notes have left the folder. The deleted note and the team's note still
    // carry its id, listed by title.
    EXPECT_EQ(filedIn(folder->id()), (QStringList { "gone", "team" }));

    // A scoped note moves and is saved at once.
    EXPECT_TRUE(sidebar->moveNote(mine->id(), other->id()));
    EXPECT_EQ(filedIn(other->id()), QStringList { "mine" });
    // The file is right at once, but the sidebar's rows are refreshed later, so this check waits.
    EXPECT_TRUE(waitUntil([&] {
        const auto& rows = sidebar->scopedNotes();
        return std::any_of(
            rows.begin(), rows.end(), [&](const SidebarNoteRow& r) { return r.folderId == other->id(); });
    }));
}

// The sidebar offers a record button when nothing runs, a pill while a recording runs elsewhere,
// and neither while the recorded note itself is open, where the note has the controls.
TEST_F(SidebarTest, RecordingControlAndAccountTexts)
{
    auto note = addNote(QStringLiteral("Weekly sync"));
    auto window = makeWindow();
    auto sidebar = makeSidebar(*window);
    using C = MainAppSidebarModel::RecordingControl;
    EXPECT_EQ(sidebar->recordingControl(), C::recordButton);
    // In order: running, seconds, the note's id, its title.
    recording = { true, 0, note->id(), note->title() };
    EXPECT_EQ(sidebar->recordingControl(), C::pill);
    EXPECT_EQ(sidebar->pillTitle(), QStringLiteral("Weekly sync"));
    window->setSelectedNav(NavigationItem::notes);
    // The pill gives way only when the open note is the one being recorded; the destination is set
    // to notes as well.
    window->setCurrentlyOpenNote(note);
    EXPECT_EQ(sidebar->recordingControl(), C::none);
    // The hour appears at 3600 seconds. 3599 is 59 minutes and 59 seconds and still has two parts;
    // one second more gives "1:00:00", with the minutes padded to two digits.
    for (auto [seconds, text] : { std::pair { 0.0, "0:00" }, { 3599.0, "59:59" }, { 3600.0, "1:00:00" } }) {
        recording.durationSeconds = seconds;
        EXPECT_EQ(sidebar->pillDuration(), QString::fromLatin1(text));
    }

    // Without a profile, the texts depend on being signed in: "?" or "U". With one, the initials
    // come from the names, in capitals: "ada" alone gives "A" while the shown name stays "ada".
    struct Case {
        std::optional<MainAppView::Profile> profile;
        bool authenticated;
        QString initials;
        QString name;
    };
    const Case cases[] = {
        { std::nullopt, false, "?", "Not logged in" },
        { std::nullopt, true, "U", "User" },
        { MainAppView::Profile { "ada", "", "a@x" }, true, "A", "ada" },
        { MainAppView::Profile { "Ada", "Lovelace", "a@x" }, true, "AL", "Ada Lovelace" },
    };
    for (const Case& c : cases) {
        account = { c.authenticated, c.profile, std::nullopt };
        EXPECT_EQ(sidebar->userInitials(), c.initials);
        EXPECT_EQ(sidebar->userDisplayName(), c.name);
    }
}

// A second container on the same file stands for another writer. The first container's sidebar
// must pick up the saved note without being asked to reload.
TEST_F(SidebarTest, ANoteFromASecondContainerShowsUnasked)
{
    auto window = makeWindow();
    auto sidebar = makeSidebar(*window);
    // The list has to start empty, so that a size of 1 later can only come from the other
    // container.
    EXPECT_TRUE(sidebar->scopedNotes().empty());
    ModelContainer second(CorvaneModelSchema::schema(), ModelConfiguration::file(storePath()));
    auto note = std::make_shared<Note>(QStringLiteral("from the tools"), QString(), std::nullopt, QString(),
        std::nullopt, std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_);
    second.mainContext().insert(note);
    // Until this save the note exists only in the second container; the file is all that the two
    // share.
    second.mainContext().save();
    EXPECT_TRUE(waitUntil([&] { return sidebar->scopedNotes().size() == 1; }));
}

} // namespace
} // namespace corvane::test

namespace corvane::test {
namespace {

// Adds nothing to its base but the suite name. The caret test starts the program again with this
// name in its filter, so a new name must be changed there too.
class WindowContentTest : public MainAppViewTest { };

// The bus carries just the note's id. The window turns it into a destination at once, while the
// library opens the note some events later.
TEST_F(WindowContentTest, ANoteSelectionOnTheBusOpensTheNoteInTheNotesDestination)
{
    auto window = makeWindow();
    // The content refers to the view, so it is declared after it and is destroyed before it.
    MainAppWindowContent content(*window, SidebarServices {}, NotesLibraryServices {});
    window->setSelectedNav(NavigationItem::dashboard);
    auto wanted = std::make_shared<Note>(QStringLiteral("Wanted"), QString(), std::nullopt, QString(), std::nullopt,
        std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_);
    context().insert(wanted);
    context().save();

    Q_EMIT NavigationCoordinator::shared().noteSelectionRequested(wanted->id());
    EXPECT_EQ(window->selectedNav(), NavigationItem::notes);
    // The library and its selection may both still be null while polling, so they are tested in
    // that order before the id is read.
    EXPECT_TRUE(waitUntil([&] {
        return content.library() && content.library()->selectedNote()
            && content.library()->selectedNote()->id() == wanted->id();
    }));
}

// Edits a meeting page by its buttons, then looks for the edits in three places: the defaults
// file, another meeting, which must not have them, and the page made anew for the first meeting.
TEST_F(WindowContentTest, MeetingPageStoresItsEditsAndShowsThemWhenReopened)
{
    auto window = makeWindow();
    MainAppWindowContent content(*window, SidebarServices {}, NotesLibraryServices {});
    content.resize(1200, 800);
    content.show();
    window->setSelectedNav(NavigationItem::dashboard);
    // The tag has to exist in the organization store first: the meeting keeps only its id, and the
    // chip checked at the end shows its name.
    const MeetingTag design = organization.createTag(QStringLiteral("Design"), TagColor::purple, std::nullopt);
    // Kept unedited through the whole test as the server's copy. Whatever differs from it later
    // must come from the stored edits.
    MeetingItem first = meeting();
    first.summary = QStringLiteral("From the server");
    window->setSelectedMeeting(first);
    EXPECT_EQ(content.detailName(), QStringLiteral("MeetingDetail"));
    // A QPointer becomes null when its object is deleted, which is how the test sees the page go
    // when another meeting is chosen.
    QPointer<MeetingDetailView> page = content.findChild<MeetingDetailView*>();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->meeting().id, first.id);
    // The page's Share and Ask AI stand at its top right; the window gives
    // them nothing to do.
    ASSERT_TRUE(page->shareButton() && page->askAIButton());
    EXPECT_TRUE(page->shareButton()->isVisible() && page->askAIButton()->isVisible());
    ASSERT_TRUE(page->editButton() && page->addTagButton());
    ASSERT_TRUE(page->starButton()->isEnabled());

    page->addTagButton()->click();
    ASSERT_TRUE(page->tagPopover() && page->tagPicker());
    EXPECT_TRUE(page->tagPopover()->isVisible());
    EXPECT_EQ(page->tagPopover()->size(), QSize(300, 350));
    // Two columns of chips at the popover's width.
    QCoreApplication::processEvents();
    EXPECT_EQ(page->tagPicker()->columns(), 2);
    page->tagPicker()->model().toggleTag(design.id);
    page->tagPopover()->hide();
    page->starButton()->click();
    // The same button opens the editor on this click and closes it on the next, which keeps the
    // text typed in between.
    page->editButton()->click();
    ASSERT_TRUE(page->editor());
    page->editor()->setPlainText(QStringLiteral("# Edited\n- kept"));
    page->editButton()->click();

    // Stored at once, in the defaults file itself.
    UserDefaults reread(defaults().filePath());
    const MeetingItem stored = MeetingEditStore(reread).applied(first);
    EXPECT_EQ(stored.tagIds, QSet<QUuid>({ design.id }));
    EXPECT_TRUE(stored.isFavorite);
    EXPECT_EQ(stored.summary, QStringLiteral("# Edited\n- kept"));
    // A meeting with another id gets no summary, so the edits are kept per meeting.
    EXPECT_EQ(MeetingEditStore(reread).applied(meeting()).summary, std::nullopt);

    // Another meeting, then the first again from the server's unedited value.
    window->setSelectedMeeting(meeting());
    EXPECT_TRUE(page.isNull());
    ASSERT_TRUE(content.findChild<MeetingDetailView*>());
    // Passes the server's copy again; its summary is still "From the server", and the page must
    // show the edited text over it.
    window->setSelectedMeeting(first);
    page = content.findChild<MeetingDetailView*>();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->localTagIds(), QSet<QUuid>({ design.id }));
    EXPECT_TRUE(page->localIsFavorite());
    EXPECT_EQ(page->editableContent(), QStringLiteral("# Edited\n- kept"));
    // Exactly one chip: the stored tag is neither lost nor added a second time when the page is
    // rebuilt.
    ASSERT_EQ(page->tagsRow()->findChildren<TagChip*>().size(), 1);
    EXPECT_EQ(page->tagsRow()->findChildren<TagChip*>().front()->tag().name, QStringLiteral("Design"));

    window->setSelectedMeeting(std::nullopt);
    EXPECT_EQ(content.findChild<MeetingDetailView*>(), nullptr);
}

// Qt runs neither of two actions bound to the same keys, so every key
// sequence that the window, its screens and its menus install belongs to one
// action, and Ctrl+Shift+V reaches the YouTube import.
TEST_F(WindowContentTest, EveryKeySequenceOfTheWindowAndItsMenusHasOneAction)
{
    // Stands in for the application's scene. The menu commands are the real ones, since their keys
    // are what is being compared, and the YouTube command is counted instead of run.
    class Scene final : public SceneServices {
    public:
        void presentYouTubeImportFromClipboard() override { ++youTubeImports; }
        // The application's own command groups.
        void addUpdateCommands(QMenuBar* bar) override { corvane::addUpdateCommands(*bar, nullptr); }
        // The free function needs its namespace here, because the member of the same name hides
        // it; without the prefix the call would mean the member itself.
        void addGoCommands(QMenuBar* bar) override { corvane::addGoCommands(*bar); }
        void addRecordingCommands(QMenuBar* bar) override
        {
            corvane::addRecordingCommands(*bar, ScreenAreaRecordingCoordinator::shared());
        }
        void addHelpCommands(QMenuBar* bar) override { corvane::addHelpCommands(*bar); }
        int youTubeImports = 0;
    } scene;
    // Declared before the main window, which owns the content that refers to this view, so the
    // content is gone before the view is.
    auto view = makeWindow();
    QMainWindow window;
    auto* content = new MainAppWindowContent(*view, SidebarServices {}, NotesLibraryServices {});
    window.setCentralWidget(content);
    installAppMenus(*window.menuBar(), scene, [] {});
    window.resize(1200, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Each screen adds its own actions when first shown.
    for (NavigationItem item : { NavigationItem::dashboard, NavigationItem::notes, NavigationItem::favorites,
             NavigationItem::dictation, NavigationItem::transcriptions, NavigationItem::youtube })
        view->setSelectedNav(item);

    // A set, because the same action can be both a child object and attached to one or more
    // widgets. Counted twice, it would look like two rivals for one key.
    QSet<QAction*> actions;
    for (QAction* action : window.findChildren<QAction*>())
        actions.insert(action);
    // An action can be attached to a widget without being its child, so the widgets' own lists are
    // searched too.
    for (QWidget* widget : window.findChildren<QWidget*>())
        for (QAction* action : widget->actions())
            actions.insert(action);
    QMap<QString, QStringList> bound;
    // An action may have several key sequences, and each is entered by itself. The text of the
    // action is stored so that a failure can name the rivals.
    for (QAction* action : std::as_const(actions))
        for (const QKeySequence& keys : action->shortcuts())
            if (!keys.isEmpty())
                bound[keys.toString(QKeySequence::PortableText)] << action->text();
    EXPECT_TRUE(bound.contains(QStringLiteral("Ctrl+Shift+V")));
    for (auto it = bound.cbegin(); it != bound.cend(); ++it)
        EXPECT_EQ(it.value().size(), 1) << it.key().toStdString() << ": " << it.value().join(" | ").toStdString();

    // Sent as a real key press, so it goes through Qt's shortcut handling and would reach neither
    // action if two claimed the keys.
    QTest::keyClick(&window, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(scene.youTubeImports, 1);
}

// Records the window's commands whose keys arrive, and keeps them from
// running.
class ShortcutCatcher final : public QObject {
public:
    // Filters the actions and shortcuts that exist when it is made; ones added to the window later
    // are not watched. It must therefore be made once the window's screens are in place.
    explicit ShortcutCatcher(QWidget& window)
    {
        for (QAction* action : window.findChildren<QAction*>())
            action->installEventFilter(this);
        for (QShortcut* shortcut : window.findChildren<QShortcut*>())
            shortcut->installEventFilter(this);
    }
    // Qt sends a shortcut event to the action or shortcut that owns the keys. Returning true ends
    // it there, so the command does not run; other events pass through untouched.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::Shortcut)
            return false;
        // The type check above makes this cast valid. The portable form is the same on each
        // platform, so it can be compared with texts such as "Ctrl+K".
        caught << static_cast<QShortcutEvent*>(event)->key().toString(QKeySequence::PortableText);
        return true;
    }
    QStringList caught;
};

// With the caret in the note's text (the real editor page in the real
// window), every key of the menus and of the window's screens reaches its
// command, Ctrl+K opening the search palette, while typing and the editor's
// own editing keys stay in the page. Run on the private X desktop: there
// Qt's keyboard scheme makes Ctrl+K "delete to the end of the line", which
// the web view claims.
TEST_F(WindowContentTest, TheWindowsKeysWorkWithTheCaretInTheNoteEditor)
{
    // The test runs in two processes. The first run, without the variable, opens a private desktop
    // and starts this program again for this one test; the second run finds the variable set and
    // skips to the real checks.
    if (!qEnvironmentVariableIsSet("CORVANE_WINDOW_KEYS_CHILD")) {
        DesktopSession desktop;
        if (!desktop.skipReason().isEmpty())
            GTEST_SKIP() << desktop.skipReason().toStdString();
        QProcess child;
        QProcessEnvironment env = desktop.environment();
        env.insert(QStringLiteral("CORVANE_WINDOW_KEYS_CHILD"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        // Both output streams are joined, so the failure text of the child is shown whole in the
        // parent.
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--gtest_filter=WindowContentTest.TheWindowsKeysWorkWithTheCaretInTheNoteEditor"),
                QStringLiteral("-platform"), QStringLiteral("xcb") });
        ASSERT_TRUE(child.waitForFinished(120000));
        const QString output = QString::fromUtf8(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        // The exit code is not enough: a run whose filter matches nothing, or whose test is
        // skipped, also ends with 0. This line asks for one test that passed.
        EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test."))) << output.toStdString();
        return;
    }
    ASSERT_TRUE(QKeySequence::keyBindings(QKeySequence::DeleteEndOfLine)
                    .contains(QKeySequence(Qt::ControlModifier | Qt::Key_K)))
        << "this desktop's keys do not show the fault";
    // The search request is passed to the bus here, since this test needs the palette to open when
    // Ctrl+K arrives.
    class Scene final : public SceneServices {
    public:
        void addUpdateCommands(QMenuBar* bar) override { corvane::addUpdateCommands(*bar, nullptr); }
        void addGoCommands(QMenuBar* bar) override { corvane::addGoCommands(*bar); }
        void addRecordingCommands(QMenuBar* bar) override
        {
            corvane::addRecordingCommands(*bar, ScreenAreaRecordingCoordinator::shared());
        }
        void addHelpCommands(QMenuBar* bar) override { corvane::addHelpCommands(*bar); }
        // As the application's scene does.
        void requestGlobalSearch() override { Q_EMIT NavigationCoordinator::shared().globalSearchRequested(); }
    } scene;
    auto note = addNote(QStringLiteral("Agenda"), std::nullopt, std::nullopt, 1);
    // The same text is set as Markdown and as plain notes. It is a single paragraph, which keeps
    // the caret positions below simple.
    note->setUserNotesMarkdown(QStringLiteral("First point"));
    note->setUserNotes(QStringLiteral("First point"));
    context().save();
    WebViewPool::Options poolOptions;
    poolOptions.clock = &clock;
    poolOptions.telemetry.log
        = [](const QString&, RemoteLogger::Level, RemoteLogger::Category, const RemoteLogger::Metadata&) {};
    // Lent to the library by address, so it is declared before the view and the window and
    // outlives the editors they show.
    WebViewPool pool(poolOptions);
    NotesLibraryServices library;
    library.editorPool = &pool;
    auto view = makeWindow();
    QMainWindow window;
    auto* content = new MainAppWindowContent(*view, SidebarServices {}, library);
    window.setCentralWidget(content);
    installAppMenus(*window.menuBar(), scene, [] {});
    window.resize(1100, 750);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    Q_EMIT NavigationCoordinator::shared().noteSelectionRequested(note->id());
    NoteDetailScreen* screen = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            // Looked up anew on each poll, because neither the library nor its note screen need
            // exist yet. The long limit leaves time for the web page to load.
            screen = content->libraryScreen() ? content->libraryScreen()->noteScreen() : nullptr;
            return screen && screen->webEditor() && screen->webEditor()->isContentShown();
        },
        30000))
        << "the editor page never showed the note";
    auto* page = dynamic_cast<EditorWebEngineView*>(screen->webEditor()->editor()->webView());
    ASSERT_TRUE(page);
    // Answers may come after a wait gave up: they write into shared state.
    const auto markdown = [&] {
        auto text = std::make_shared<std::optional<QString>>();
        // A script that fails or gives no value yields "?", and a wait that runs out yields an
        // empty text, so a failure message tells the two apart.
        page->evaluate(EditorBridge::checkpointScript(), [text](const EditorEvaluation& r) {
            *text = r.ok() && r.value ? r.value->toObject().value("markdown").toString() : QStringLiteral("?");
        });
        waitUntil([&] { return text->has_value(); }, 10000);
        return text->value_or(QString());
    };
    // The caret at the start or the end of the text, and the keyboard in the page.
    const auto caretInText = [&](bool atStart = false) {
        page->focus();
        auto placed = std::make_shared<bool>(false);
        // Selects the contents of the first paragraph and collapses the range to one end: true
        // gives the start, false the end. The editor is focused before the range is set, so the
        // caret is placed last.
        page->evaluate(QStringLiteral("(() => { const p = document.querySelector('#editor p'); const r = "
                                      "document.createRange(); r.selectNodeContents(p); r.collapse(%1); "
                                      "document.getElementById('editor').focus(); getSelection().removeAllRanges(); "
                                      "getSelection().addRange(r); return true; })()")
                           .arg(atStart ? QStringLiteral("true") : QStringLiteral("false")),
            [placed](const EditorEvaluation& r) { *placed = r.ok(); });
        // The web view passes its keyboard focus to a proxy widget. Both the script's answer and
        // that focus are awaited, since a key sent earlier could miss the page.
        return waitUntil([&] { return *placed && page->focusProxy() && page->focusProxy()->hasFocus(); }, 10000);
    };
    ASSERT_TRUE(caretInText());
    // Key events have to go to the widget that holds the focus, which is this one and not the web
    // view around it.
    QWidget* proxy = page->focusProxy();
    QTest::keyClicks(proxy, QStringLiteral(" typed"));
    ASSERT_TRUE(waitUntil([&] { return markdown() == QStringLiteral("First point typed"); }, 10000))
        << markdown().toStdString();
    // Stored, so the screen has nothing left to write when it goes.
    ASSERT_TRUE(waitUntil([&] {
        // Delays measured on the test clock do not run out by themselves, so each poll moves it on
        // until the typed text is written to the note.
        clock.advance(500);
        return note->userNotesMarkdown() == QStringLiteral("First point typed");
    }));

    // Ctrl+K: the search palette over the window, and nothing deleted (the
    // web view reads it as "delete to the end of the line").
    ASSERT_TRUE(caretInText(true));
    // The caret stands at the start of the line, where deleting to its end would take the whole
    // text. At the end of the line nothing would be lost and the check below would prove nothing.
    QTest::keyClick(proxy, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(content->openOverlay(), QStringLiteral("Search"));
    EXPECT_EQ(markdown(), QStringLiteral("First point typed"));
    auto* layer = content->findChild<OverlayBackdrop*>(QStringLiteral("overlay.Search"));
    ASSERT_TRUE(layer && layer->findChild<GlobalSearchPanel*>());
    QTest::keyClick(layer->findChild<GlobalSearchPanel*>()->searchField(), Qt::Key_Escape);
    // The palette has to be closed before the next keys, since it would otherwise hold the
    // keyboard instead of the page.
    EXPECT_TRUE(waitUntil([&] { return content->openOverlay().isEmpty(); }));

    // The rest reach their commands, which the test keeps from running.
    ShortcutCatcher catcher(window);
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* command; // empty: the editor's own
    } keys[] = {
        { Qt::Key_K, Qt::ControlModifier, "Ctrl+K" },
        { Qt::Key_N, Qt::ControlModifier, "Ctrl+N" },
        { Qt::Key_R, Qt::ControlModifier, "Ctrl+R" },
        { Qt::Key_Comma, Qt::ControlModifier, "Ctrl+," },
        { Qt::Key_1, Qt::ControlModifier, "Ctrl+1" },
        { Qt::Key_5, Qt::ControlModifier, "Ctrl+5" },
        { Qt::Key_Slash, Qt::ControlModifier, "Ctrl+/" },
        { Qt::Key_N, Qt::ControlModifier | Qt::AltModifier, "Ctrl+Alt+N" },
        { Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier, "Ctrl+Shift+R" },
        { Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier, "Ctrl+Shift+V" },
        { Qt::Key_Q, Qt::ControlModifier, "Ctrl+Q" },
        { Qt::Key_A, Qt::ControlModifier, "" },
        { Qt::Key_C, Qt::ControlModifier, "" },
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(QKeySequence(k.key | k.modifiers).toString().toStdString());
        // The caret is placed again for each key, so a key that moves the focus or the selection
        // cannot affect the next one.
        ASSERT_TRUE(caretInText());
        catcher.caught.clear();
        QTest::keyClick(proxy, k.key, k.modifiers);
        // An empty command text means that nothing may be caught: select-all and copy stay with
        // the page. Otherwise exactly one command must have received the keys.
        EXPECT_EQ(catcher.caught, *k.command ? QStringList { QString::fromLatin1(k.command) } : QStringList());
    }
    // Ctrl+1 and Ctrl+5 among the keys would have moved the window if the catcher had let them
    // through.
    EXPECT_EQ(view->selectedNav(), NavigationItem::notes) << "no command ran";
}

// During a live meeting at the window's default size, the Live Transcript
// card below the note keeps its compact height above the "Ask anything"
// bar's clearance, its status line and its transcript lines whole; the
// note's content gives up the room. With CORVANE_GALLERY_DIR set the window
// is saved there (run with -platform xcb under xvfb-run to see it drawn).
TEST_F(WindowContentTest, TheLiveTranscriptCardKeepsItsHeightAtTheDefaultWindowSize)
{
    auto note = addNote(QStringLiteral("Weekly sync"), std::nullopt, std::nullopt, 1);
    note->setServerId(QUuid::createUuid());
    note->setUserNotesMarkdown(QStringLiteral("Agenda\n\n- Share sheet\n- Importer crashes"));
    note->setUserNotes(*note->userNotesMarkdown());
    context().save();
    // Held by address in the note screen's services, so it is declared before the window and
    // outlives it.
    RealtimePresentation live;
    NotesLibraryServices library;
    // Fills in the services of a note screen when one is made. The note's id is copied into the
    // lambda, so that the screen takes this note for the one being recorded.
    library.fillNoteScreen = [&live, id = note->id()](NoteScreenServices& s) {
        s.realtimePresentation = &live;
        s.isLivePresentationVisible = nullptr; // the presentation decides
        s.isRecording = [] { return true; };
        s.recordingNoteId = [id] { return std::optional<QUuid>(id); };
    };
    class Scene final : public SceneServices {
    public:
        void addGoCommands(QMenuBar* bar) override { corvane::addGoCommands(*bar); }
        void addHelpCommands(QMenuBar* bar) override { corvane::addHelpCommands(*bar); }
    } scene;
    auto view = makeWindow();
    QMainWindow window;
    auto* content = new MainAppWindowContent(*view, SidebarServices {}, library);
    window.setCentralWidget(content);
    installAppMenus(*window.menuBar(), scene, [] {});
    window.resize(1100, 750);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    Q_EMIT NavigationCoordinator::shared().noteSelectionRequested(note->id());
    NoteDetailScreen* screen = nullptr;
    // The floating bar is awaited too, because the card's position is measured against it further
    // down.
    ASSERT_TRUE(waitUntil([&] {
        screen = content->libraryScreen() ? content->libraryScreen()->noteScreen() : nullptr;
        return screen && screen->isVisible() && screen->floatingChatBar() && screen->floatingChatBar()->isVisible();
    }));

    QList<RealtimeTranscriptSegment> words;
    const QStringList text = QStringLiteral(
        "Okay, let's get started. The main thing today is the share sheet and whether it makes Friday. Design is "
        "done. I moved the contrast fixes into the same branch, so review covers both. QA found two crashes on "
        "the old importer.")
                                 .split(u' ');
    // Each word after the first brings its own leading space. The times step by 380 and leave a
    // gap of 60: word 0 runs from 1200 to 1520, word 1 from 1580 to 1900. The last field goes up
    // by one every 17 words.
    for (qsizetype i = 0; i < text.size(); ++i)
        words.append({ (i ? QStringLiteral(" ") : QString()) + text.at(i), 1200 + i * 380, 1520 + i * 380, i / 17 });
    live.begin(QUuid::createUuid());
    live.apply(
        RealtimeStreamPreview(RealtimeStreamPhase::streaming, QString(), words, words.size(), 0, std::nullopt, 1),
        std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return screen->livePanelHolder()->isVisible(); }));
    // Lets the layout settle after the card appears; heights read before that would be those of
    // the old layout.
    QCoreApplication::processEvents();

    RealtimeTranscriptPanel* card = screen->liveTranscriptPanel();
    QWidget* list = card->viewport()->textView();
    // The visible region is cut where a parent ends, so it equals the widget's own rectangle only
    // if no edge is clipped.
    const auto wholeOnScreen = [](QWidget* widget) { return widget->visibleRegion().boundingRect() == widget->rect(); };
    EXPECT_GE(list->height(), RealtimeTranscriptViewport::compactHeight(1.0)) << "the compact height, 132 points";
    // Equal to its maximum, the list was given all the height it may have and was not squeezed.
    EXPECT_EQ(list->height(), list->maximumHeight());
    EXPECT_TRUE(wholeOnScreen(list)) << "no line cut by the card";
    EXPECT_GE(list->height(), 5 * list->fontMetrics().lineSpacing());
    QWidget* status = card->header()->statusLine();
    EXPECT_TRUE(wholeOnScreen(status)) << "\"Listening\" whole";
    EXPECT_GE(status->height(), status->sizeHint().height());
    EXPECT_GE(card->height(), card->sizeHint().height());
    // Above the bar, and the content keeps some room of its own.
    FloatingChatView* bar = screen->floatingChatBar();
    // The bottom of the card and the top of the bar's surface are both mapped to the note screen,
    // since the two widgets have different origins. The card may touch the bar but not pass under
    // it.
    EXPECT_LE(card->mapTo(screen, QPoint(0, card->height())).y(), bar->mapTo(screen, bar->surfaceRect().topLeft()).y());
    QWidget* notes = screen->findChild<QWidget*>(QStringLiteral("note.content"));
    ASSERT_TRUE(notes);
    // The room for the card comes from the note's content, which must not be squeezed to nothing.
    EXPECT_GT(notes->height(), 0);
    if (const QString folder = qEnvironmentVariable("CORVANE_GALLERY_DIR"); !folder.isEmpty()) {
        QDir().mkpath(folder);
        EXPECT_TRUE(window.grab().save(QDir(folder).filePath(QStringLiteral("live-card-1100x750.png"))));
    }
    // Leaves the live phase while the window and the presentation both still exist.
    live.apply(RealtimeStreamPreview(RealtimeStreamPhase::cancelled, {}, {}, 0, 0, std::nullopt, 2), std::nullopt);
}

// The create menu, the search palette's command and the menu bar's
// Ctrl+Shift+V all read the clipboard through the window's YouTube prompt,
// and the prompt's transcribe and close reach the import coordination.
TEST_F(WindowContentTest, EveryYouTubeEntryReadsTheClipboardThroughThePrompt)
{
    // Its own network: a reply must not outlive the test's clock in the
    // application's manager.
    QNetworkAccessManager network;
    YouTubeImportOverlayController::Dependencies promptDeps;
    promptDeps.clock = &clock;
    promptDeps.network = &network;
    // Nothing answers: the card stays loading.
    promptDeps.sites.oEmbedBase = QUrl(QStringLiteral("http://127.0.0.1:9"));
    // The window and the scene below both get this one prompt by address, so it is declared before
    // them. The member is set before makeWindow, which copies the pointer.
    YouTubeImportOverlayController prompt(promptDeps);
    youtubeImport = &prompt;
    auto view = makeWindow();
    calls.clear();
    SceneServices scene;
    // The menu bar reaches the prompt through the scene, while the create menu and the palette
    // reach it through the view. Giving both the same object is what lets one check serve all
    // three entries.
    scene.setYouTubeOverlay(&prompt);
    QMainWindow window;
    auto* content = new MainAppWindowContent(*view, SidebarServices {}, NotesLibraryServices {});
    window.setCentralWidget(content);
    installAppMenus(*window.menuBar(), scene, [] {});
    window.resize(1200, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Three ways into the same prompt, each as a function, so that the loop can put them through
    // the same two clipboard contents.
    const QList<std::pair<const char*, std::function<void()>>> entries {
        { "create menu",
            [&] {
                // Matched by the start of its text, so neither the position in the menu nor what
                // follows those words matters.
                for (QAction* action : content->createMenu()->actions())
                    if (action->text().startsWith(QStringLiteral("Transcribe YouTube")))
                        action->trigger();
            } },
        { "search command", [&] { view->handleSearchCommand(MainAppView::SearchCommand::youtubeImport); } },
        { "menu bar keys", [&] { QTest::keyClick(&window, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier); } },
    };
    for (const auto& [name, open] : entries) {
        // A link on the clipboard goes straight to the card with the id taken from it. The click
        // at the corner misses the card, closes the prompt and cancels once.
        QGuiApplication::clipboard()->setText(QStringLiteral("https://youtu.be/dQw4w9WgXcQ"));
        open();
        EXPECT_EQ(prompt.videoId(), QStringLiteral("dQw4w9WgXcQ")) << name;
        ASSERT_TRUE(content->youTubeLayer()->backdrop()) << name;
        QTest::mouseClick(content->youTubeLayer()->backdrop(), Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_FALSE(prompt.videoId()) << name;

        // Text that is no video link opens the sheet that asks for one instead. Rejecting the
        // sheet closes it without a cancel.
        QGuiApplication::clipboard()->setText(QStringLiteral("grocery list"));
        open();
        EXPECT_TRUE(prompt.showURLInput()) << name;
        ASSERT_TRUE(content->youTubeLayer()->sheet()) << name;
        content->youTubeLayer()->sheet()->reject();
        EXPECT_FALSE(prompt.showURLInput()) << name;
    }
    // The window coming to the front asks for a personal sync of its own.
    calls.removeAll(QStringLiteral("schedule personal"));
    // One cancel for each of the three entries, from closing the card. A cancel on rejecting the
    // sheet would make six.
    EXPECT_EQ(calls, QStringList({ "youtube cancel", "youtube cancel", "youtube cancel" }));
    // The clipboard belongs to the whole process and would carry its text into later tests.
    QGuiApplication::clipboard()->clear();
}

// The import panel opens showing every file an import takes, not the first
// type of a list.
TEST_F(WindowContentTest, TheImportPanelOpensOnEverySupportedType)
{
    auto window = makeWindow();
    MainAppWindowContent content(*window, SidebarServices {}, NotesLibraryServices {});
    content.resize(1200, 800);
    content.show();
    // Relies on the file import being the last entry of the create menu.
    QAction* addFiles = content.createMenu()->actions().last();
    addFiles->trigger();
    // The trigger returns while the dialog is open, so the dialog can be found among the content's
    // children and inspected.
    auto* panel = content.findChild<QFileDialog*>();
    ASSERT_TRUE(panel);
    const QStringList filters = panel->nameFilters();
    ASSERT_EQ(filters.size(), 2);
    EXPECT_EQ(panel->selectedNameFilter(), filters.first());
    // The extension must be followed by a space or the closing bracket, so that a shorter one is
    // not found inside a longer one, as "*.m4" would be in "*.m4a".
    for (const QString& extension : supportedAudioFileExtensions())
        EXPECT_TRUE(filters.first().contains(QStringLiteral("*.") + extension + u' ')
            || filters.first().contains(QStringLiteral("*.") + extension + u')'))
            << extension.toStdString();
    EXPECT_EQ(filters.last(), QStringLiteral("All files (*)"));
    panel->reject();

    // The file chosen in Qt's own dialog goes to the import.
    QList<QUrl> asked;
    // The window above was made without an import function and does not see this one, so a second
    // window is made after the assignment.
    importAudio = [&](QList<QUrl> urls, ModelContext&) -> QCoro::Task<std::shared_ptr<Note>> {
        asked = urls;
        co_return std::shared_ptr<Note>();
    };
    auto importing = makeWindow();
    MainAppWindowContent withImport(*importing, SidebarServices {}, NotesLibraryServices {});
    withImport.resize(1200, 800);
    withImport.show();
    const QString path = home.path() + QStringLiteral("/standup.wav");
    // A real file is written, because the dialog has to find the path that is typed into it.
    writeToneWav(path, 16000, 1, 0.2, 440);
    withImport.createMenu()->actions().last()->trigger();
    typeIntoFileDialogAndAccept(withImport.findChild<QFileDialog*>(), path);
    EXPECT_TRUE(waitUntil([&] { return !asked.isEmpty(); }));
    EXPECT_EQ(asked, QList<QUrl> { QUrl::fromLocalFile(path) });
}

// Walks one content through the create menu, the life of the library, the dictation screen, the
// column limits and an overlay. The parts follow on from one another: each starts at the
// destination the last one left.
TEST_F(WindowContentTest, CreateMenuKeysLibraryIdentityAndOverlays)
{
    auto window = makeWindow();
    MainAppWindowContent content(*window, SidebarServices {}, NotesLibraryServices {});
    content.resize(1200, 800);
    EXPECT_EQ(content.createButton()->objectName(), QStringLiteral("workspace.create"));
    // The keys each item shows: its own binding, or the menu bar's for the
    // YouTube import (which owns Ctrl+Shift+V).
    QStringList keys;
    // An item with its own shortcut is read from there. One whose keys belong to the menu bar
    // shows them as text after a tab, so that the same keys are not bound twice.
    for (QAction* action : content.createMenu()->actions()) {
        if (!action->shortcut().isEmpty())
            keys << action->shortcut().toString(QKeySequence::PortableText);
        else if (action->text().contains(u'\t'))
            keys << action->text().section(u'\t', 1);
    }
    EXPECT_EQ(keys, (QStringList { "Ctrl+Alt+N", "Ctrl+Shift+R", "Ctrl+N", "Ctrl+Shift+V" }));
    EXPECT_EQ(keys.count("Ctrl+Shift+V"), 1);

    // New note: opens in the library and syncs now.
    calls.clear();
    content.createMenu()->actions().first()->trigger();
    EXPECT_EQ(window->selectedNav(), NavigationItem::notes);
    ASSERT_TRUE(content.library());
    EXPECT_TRUE(waitUntil([&] { return content.library()->selectedNote() != nullptr; }));
    // Exactly one entry: a new note asks for an immediate sync, not a scheduled one.
    EXPECT_EQ(calls, QStringList { "syncNow personal" });

    // The library is made anew only when its key changes.
    window->setSelectedNav(NavigationItem::notes);
    EXPECT_NE(content.library()->selectedNote(), nullptr); // state kept
    window->setSelectedNav(NavigationItem::favorites);
    EXPECT_TRUE(content.library()->filterFavorites());
    EXPECT_EQ(content.library()->selectedNote(), nullptr); // a fresh library
    window->setSelectedNav(NavigationItem::tasks);
    EXPECT_EQ(content.detailName(), QStringLiteral("tasks.screen"));

    // The dictation destination shows the dictation screen, made once.
    window->setSelectedNav(NavigationItem::dictation);
    // Without a dictation screen set, the content shows a placeholder for this destination.
    EXPECT_EQ(content.detailName(), QStringLiteral("placeholder.Dictation"));
    MainAppWindowContent withScreen(*window, SidebarServices {}, NotesLibraryServices {});
    withScreen.setDictationScreen(MainWindowWiring::dictationScreen(nullptr));
    // The window is already on dictation, so it is moved away and back to make the second content
    // show its screen.
    window->setSelectedNav(NavigationItem::notes);
    window->setSelectedNav(NavigationItem::dictation);
    EXPECT_EQ(withScreen.detailName(), QStringLiteral("dictation.screen"));
    DictationView* dictation = withScreen.findChild<DictationView*>();
    ASSERT_TRUE(dictation);
    window->setSelectedNav(NavigationItem::notes);
    window->setSelectedNav(NavigationItem::dictation);
    // The same object after leaving and returning, so the screen keeps its state across visits.
    EXPECT_EQ(withScreen.findChild<DictationView*>(), dictation);

    // Sidebar column limits.
    QWidget* column = content.splitter()->widget(0);
    EXPECT_EQ(column->minimumWidth(), MainAppWindowContent::sidebarMinimum);
    EXPECT_EQ(column->maximumWidth(), MainAppWindowContent::sidebarMaximum);

    // A click on the dimmed backdrop closes the panel.
    Q_EMIT NavigationCoordinator::shared().keyboardShortcutsRequested();
    EXPECT_EQ(content.openOverlay(), QStringLiteral("Keyboard Shortcuts"));
    QWidget* backdrop = content.findChild<QWidget*>(QStringLiteral("overlay.Keyboard Shortcuts"));
    ASSERT_TRUE(backdrop);
    QTest::mouseClick(backdrop, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(window->overlays().keyboardShortcuts);
    EXPECT_TRUE(content.openOverlay().isEmpty());
}

// Record Meeting from wherever the user is: the window shows the running
// recording at once, the recording's note open in the library (its timer
// and Stop), or else the sidebar's pill; never the list with neither.
TEST_F(WindowContentTest, RecordMeetingShowsTheRunningRecordingAtOnce)
{
    // Each row gives the starting destination, the library's view mode and which control starts
    // the recording.
    struct Case {
        const char* name;
        NavigationItem from;
        NotesViewMode mode;
        bool sidebarButton;
    };
    const Case cases[] = {
        { "library grid, create menu", NavigationItem::notes, NotesViewMode::grid, false },
        { "library list, sidebar button", NavigationItem::notes, NotesViewMode::list, true },
        { "library detail, create menu", NavigationItem::notes, NotesViewMode::detail, false },
        { "favorites grid, sidebar button", NavigationItem::favorites, NotesViewMode::grid, true },
        { "dashboard, sidebar button", NavigationItem::dashboard, NotesViewMode::grid, true },
    };
    // Gives the library an older note, so that merely having some note on screen is not the same
    // as showing the recording.
    addNote(QStringLiteral("Older note"), std::nullopt, std::nullopt, 30);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new state for each round. The lambdas below refer to it, and the window and content
        // that use them are destroyed at the end of the same round.
        SidebarServices::Recording recording;
        // As the note factory does: a saved note, returned once the
        // recording runs.
        recordNote = [&](ModelContext& context, std::optional<QUuid>) -> QCoro::Task<std::shared_ptr<Note>> {
            auto note = std::make_shared<Note>(QStringLiteral("Recording now"), QString(), std::nullopt, QString(),
                std::nullopt, std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_, clock);
            context.insert(note);
            context.save();
            // A short real pause, so the note is already in the store while the recording is not
            // yet running. The window has to cope with that order.
            co_await Clock::system().sleep(20);
            // Set before the note is returned, so the window finds the recording running when it
            // receives the note.
            recording = { true, 3, note->id(), note->title() };
            co_return note;
        };
        auto window = makeWindow();
        SidebarServices sidebarServices;
        sidebarServices.recording = [&] { return recording; };
        MainAppWindowContent content(*window, std::move(sidebarServices), NotesLibraryServices {});
        content.resize(1200, 800);
        content.show();
        window->setSelectedNav(c.from);
        // The dashboard row has no library yet, so its view mode is not applied.
        if (content.library()) {
            content.library()->setViewMode(c.mode);
            QCoreApplication::processEvents();
        }

        if (c.sidebarButton) {
            auto* record = content.sidebar()->findChild<QAbstractButton*>(QStringLiteral("sidebar.record"));
            ASSERT_TRUE(record && record->isVisible());
            record->click();
        } else {
            const QList<QAction*> actions = content.createMenu()->actions();
            // Found by its keys, not by its place in the menu.
            auto it = std::find_if(actions.begin(), actions.end(),
                [](QAction* a) { return a->shortcut() == QKeySequence(Qt::ControlModifier | Qt::Key_N); });
            ASSERT_NE(it, actions.end());
            (*it)->trigger();
        }
        ASSERT_TRUE(waitUntil([&] { return recording.isRecording; }));
        QWidget* pill = content.sidebar()->findChild<QWidget*>(QStringLiteral("sidebar.recordingPill"));
        ASSERT_TRUE(pill);
        // The note screen of the recording, shown, or the pill.
        auto shown = [&] {
            NotesLibraryScreen* library = content.libraryScreen();
            NoteDetailScreen* screen = library ? library->noteScreen() : nullptr;
            const bool noteShown = window->detailScreen() == MainAppView::DetailScreen::notesLibrary && screen
                && screen->isVisible() && screen->view().note()->id() == *recording.noteId;
            return noteShown || pill->isVisible();
        };
        EXPECT_TRUE(waitUntil(shown));
        // Real time passes before the second look, so a refresh that comes late and takes the
        // recording off the screen is caught.
        QTest::qWait(300); // and it stays so
        EXPECT_TRUE(shown());
        EXPECT_EQ(window->selectedNav(), NavigationItem::notes);
        ASSERT_TRUE(content.library());
        EXPECT_NE(content.library()->selectedNote(), nullptr);
    }
}

// The shortcut reference over the window: opened by the bus, kept open by a
// second request and by a click inside it, closed by the scrim and Escape.
TEST_F(WindowContentTest, TheShortcutSheetOpensOverTheWindowAndClosesByScrimOrEscape)
{
    auto view = makeWindow();
    QMainWindow window;
    auto* content = new MainAppWindowContent(*view, SidebarServices {}, NotesLibraryServices {});
    window.setCentralWidget(content);
    window.resize(1200, 800);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // Sends the request and returns the sheet found in its layer, or null. It serves for opening
    // and also for the second request while the sheet is open.
    auto open = [&]() -> KeyboardShortcutsView* {
        Q_EMIT NavigationCoordinator::shared().keyboardShortcutsRequested();
        QWidget* layer = content->findChild<QWidget*>(QStringLiteral("overlay.Keyboard Shortcuts"));
        return layer ? layer->findChild<KeyboardShortcutsView*>() : nullptr;
    };
    QPointer<KeyboardShortcutsView> sheet = open();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(content->openOverlay(), QStringLiteral("Keyboard Shortcuts"));
    auto* backdrop = qobject_cast<OverlayBackdrop*>(sheet->parentWidget());
    ASSERT_TRUE(backdrop);
    // An alpha of 77 out of 255 is about 30 percent black.
    EXPECT_EQ(backdrop->color(), QColor(0, 0, 0, 77));
    EXPECT_EQ(backdrop->geometry(), content->rect());
    // Centred, at its own size.
    EXPECT_EQ(sheet->size(), QSize(520, 400));
    // The fade is a graphics effect that is removed when it ends, so its absence tells that the
    // layer has settled.
    EXPECT_TRUE(waitUntil([&] { return backdrop->graphicsEffect() == nullptr; }));
    EXPECT_EQ(sheet->geometry().center(), backdrop->rect().center());

    // The same object comes back, so a second request neither closes the sheet nor builds another.
    EXPECT_EQ(open(), sheet.data());
    QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(100, 200));
    EXPECT_TRUE(view->overlays().keyboardShortcuts);
    EXPECT_EQ(content->openOverlay(), QStringLiteral("Keyboard Shortcuts"));

    // The sheet is centred, so in a 1200 by 800 window it starts at 340, 200; the point 5, 5 is on
    // the scrim.
    QTest::mouseClick(backdrop, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(view->overlays().keyboardShortcuts);
    EXPECT_TRUE(content->openOverlay().isEmpty());
    // The state changes with the click, while the widget is deleted later. The wait also keeps the
    // next lookup from finding the old sheet.
    EXPECT_TRUE(waitUntil([&] { return sheet.isNull(); }));

    sheet = open();
    ASSERT_TRUE(sheet);
    // Sent to the window, so Escape works without the sheet being the target.
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(view->overlays().keyboardShortcuts);
    EXPECT_TRUE(waitUntil([&] { return sheet.isNull(); }));

    // For review: the sheet over the window.
    sheet = open();
    ASSERT_TRUE(sheet);
    // Waits for the fade to end, so the picture does not show a half-transparent sheet.
    EXPECT_TRUE(waitUntil([&] { return sheet->parentWidget()->graphicsEffect() == nullptr; }));
    const QString folder = qEnvironmentVariable("CORVANE_GALLERY_DIR", QDir::temp().filePath("corvane-gallery"));
    QDir().mkpath(folder);
    EXPECT_TRUE(window.grab().toImage().save(QDir(folder).filePath(QStringLiteral("keyboard-shortcuts.png"))));
    QTest::keyClick(&window, Qt::Key_Escape);
}

TEST_F(WindowContentTest, TheTemplatePickerOverlayMakesTheChosenNote)
{
    teams.setIsEnabled(true);
    // Listed already: with teams on, a library with no workspaces loads them,
    // and this store has no service to load from.
    workspaces.setWorkspaces({ personal, team });
    auto window = makeWindow();
    MainAppWindowContent content(*window, SidebarServices {}, NotesLibraryServices {});
    content.resize(1200, 800);
    content.show();
    // The template picker: a choice makes the note in the library.
    MainAppView::Overlays overlays;
    // The overlay is opened by changing the window's state directly; the content has to build the
    // layer from that alone.
    overlays.templatePicker = true;
    window->setOverlays(overlays);
    QPointer<QWidget> layer = content.findChild<QWidget*>(QStringLiteral("overlay.Templates"));
    ASSERT_TRUE(layer);
    auto* panel = layer->findChild<TemplatePickerPanel*>();
    ASSERT_TRUE(panel);
    // Copied before the click, because the panel goes away with its layer and the text is compared
    // afterwards.
    const NoteTemplate chosen = panel->cards().at(1)->noteTemplate();
    const int before = context().fetchCount(FetchDescriptor<Note> {});
    panel->cards().at(1)->click();
    // Closing the overlay and making the note are awaited together; either may come last.
    EXPECT_TRUE(waitUntil([&] {
        return !window->overlays().templatePicker && context().fetchCount(FetchDescriptor<Note> {}) == before + 1;
    }));
    const auto made = context().fetch(FetchDescriptor<Note> {});
    // Looks through all notes for the template's body, so the check does not depend on the order
    // of the fetch.
    EXPECT_TRUE(std::any_of(
        made.begin(), made.end(), [&](const auto& note) { return note->userNotes() == NoteTemplates::body(chosen); }));
    EXPECT_TRUE(waitUntil([&] { return layer.isNull(); }));
    EXPECT_EQ(window->selectedNav(), NavigationItem::notes);
}

// Opens the palette four times: left with Escape, then a note chosen, then a command chosen, then
// closed by a click on the backdrop. The layer is looked up again for each, as it is rebuilt after
// it fades out.
TEST_F(WindowContentTest, TheSearchPaletteOpensOverTheWindowAndHandsBackItsChoice)
{
    addNote(QStringLiteral("Older"), std::nullopt, std::nullopt, 30);
    addNote(QStringLiteral("Quarterly review"), std::nullopt, std::nullopt, 5);
    auto window = makeWindow();
    window->setSelectedNav(NavigationItem::dashboard);
    MainAppWindowContent content(*window, SidebarServices {}, NotesLibraryServices {});
    content.resize(1200, 800);
    content.show();

    // Escape closes it without a choice; it fades out, then goes.
    Q_EMIT NavigationCoordinator::shared().globalSearchRequested();
    EXPECT_EQ(content.openOverlay(), QStringLiteral("Search"));
    QPointer<OverlayBackdrop> layer = content.findChild<OverlayBackdrop*>(QStringLiteral("overlay.Search"));
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->color().alpha(), 77);
    EXPECT_EQ(layer->geometry(), content.rect());
    auto* panel = layer->findChild<GlobalSearchPanel*>();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->size(), QSize(560, 420));
    EXPECT_TRUE(waitUntil([&] { return panel->searchField()->hasFocus(); }));
    // The two notes made above and seven more rows.
    ASSERT_EQ(panel->rows().size(), 2u + 7u);
    QTest::keyClick(panel->searchField(), Qt::Key_Escape);
    EXPECT_FALSE(window->overlays().globalSearch);
    // Leaving without a choice does not move the window.
    EXPECT_EQ(window->selectedNav(), NavigationItem::dashboard);
    EXPECT_TRUE(waitUntil([&] { return layer.isNull(); }));

    // Return on the first row opens the newest note in the library.
    Q_EMIT NavigationCoordinator::shared().globalSearchRequested();
    layer = content.findChild<OverlayBackdrop*>(QStringLiteral("overlay.Search"));
    ASSERT_TRUE(layer);
    panel = layer->findChild<GlobalSearchPanel*>();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->searchField()->text().isEmpty());
    // Return is pressed with nothing typed, so the first row is taken: the note of age 5, not the
    // one of age 30.
    QTest::keyClick(panel->searchField(), Qt::Key_Return);
    EXPECT_FALSE(window->overlays().globalSearch);
    EXPECT_EQ(window->selectedNav(), NavigationItem::notes);
    EXPECT_TRUE(waitUntil([&] {
        return content.library() && content.library()->selectedNote()
            && content.library()->selectedNote()->title() == QStringLiteral("Quarterly review");
    }));

    // The "go to transcriptions" command moves there; a backdrop click closes.
    Q_EMIT NavigationCoordinator::shared().globalSearchRequested();
    layer = content.findChild<OverlayBackdrop*>(QStringLiteral("overlay.Search"));
    ASSERT_TRUE(layer);
    panel = layer->findChild<GlobalSearchPanel*>();
    ASSERT_TRUE(panel);
    QTest::keyClick(panel->searchField(), Qt::Key_End);
    // Ten steps are more than the nine rows, so the selection has to stop on the last one, the
    // command for transcriptions. If it wrapped round, it would end on a note.
    for (int i = 0; i < 10; ++i)
        QTest::keyClick(panel->searchField(), Qt::Key_Down);
    QTest::keyClick(panel->searchField(), Qt::Key_Return);
    EXPECT_EQ(window->selectedNav(), NavigationItem::transcriptions);
    Q_EMIT NavigationCoordinator::shared().globalSearchRequested();
    layer = content.findChild<OverlayBackdrop*>(QStringLiteral("overlay.Search"));
    ASSERT_TRUE(layer);
    QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(window->overlays().globalSearch);
    EXPECT_TRUE(waitUntil([&] { return layer.isNull(); }));
}

TEST_F(WindowContentTest, TheLibraryFollowsTheWindowsTeamsFlag)
{
    // The window's own flag is on while the process-wide one is off.
    teams.setIsEnabled(true);
    // The two flags must differ for this test to mean something: with both on, a library that read
    // the shared flag would pass as well.
    ASSERT_FALSE(TeamsFeatureFlag::shared().isEnabled());
    workspaces.setWorkspaces({ personal, team });
    auto mine = addNote(QStringLiteral("mine"));
    auto teamNote = addNote(QStringLiteral("team"), team.id);
    auto window = makeWindow();
    MainAppWindowContent content(*window, SidebarServices {}, NotesLibraryServices {});
    content.resize(1200, 800);
    content.show();
    // The team's note comes twice, so the library is taken into the team's scope, out of it and
    // back again.
    for (const auto& note : { teamNote, mine, teamNote }) {
        SCOPED_TRACE(note->title().toStdString());
        window->openNote(note);
        ASSERT_TRUE(waitUntil([&] {
            return content.library() && content.library()->selectedNote()
                && content.library()->selectedNote()->id() == note->id();
        }));
        EXPECT_EQ(window->notesScope(), note == teamNote ? NotesScopeMode::workspace : NotesScopeMode::personal);
    }
}

TEST_F(WindowContentTest, DropsNeedItemsAndImportLocalFiles)
{
    auto window = makeWindow();
    // A drop with nothing in it is refused.
    EXPECT_FALSE(window->dropFiles({}));
    // A list that is not empty is accepted even if it holds just a web address, but this does not
    // move the window from the dashboard.
    EXPECT_TRUE(window->dropFiles({ QUrl(QStringLiteral("https://example.com/a.mp3")) }));
    EXPECT_EQ(window->selectedNav(), NavigationItem::dashboard);
}

// A drop on the window imports its audio and video files, in drop order, and
// passes over everything else.
TEST_F(WindowContentTest, ADropOnTheWindowImportsOnlyItsAudioFiles)
{
    // One inner list for each call of the import, so a call with no files would be visible too.
    QList<QList<QUrl>> imported;
    importAudio = [&](QList<QUrl> urls, ModelContext&) -> QCoro::Task<std::shared_ptr<Note>> {
        imported << urls;
        co_return std::shared_ptr<Note>();
    };
    auto window = makeWindow();
    MainAppWindowContent content(*window, SidebarServices {}, NotesLibraryServices {});
    // Sends the enter and the drop events straight to the content. The payload is a local that
    // both events point to, and sendEvent returns only when the event has been handled.
    const auto drop = [&](const QList<QUrl>& urls) {
        QMimeData payload;
        payload.setUrls(urls);
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &payload, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&content, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent event(QPointF(20, 20), Qt::CopyAction, &payload, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&content, &event);
        return event.isAccepted();
    };
    // The capital letters check that the extension is compared without regard to case.
    const QUrl memo = QUrl::fromLocalFile(QStringLiteral("/home/u/memo.M4A"));
    const QUrl clip = QUrl::fromLocalFile(QStringLiteral("/home/u/clip.mov"));
    EXPECT_TRUE(drop({ QUrl::fromLocalFile(QStringLiteral("/home/u/notes.txt")), memo, clip }));
    // A drop with no audio is still accepted as a drop, but it must not reach the import.
    EXPECT_TRUE(drop({ QUrl::fromLocalFile(QStringLiteral("/home/u/notes.txt")) }));
    ASSERT_TRUE(waitUntil([&] { return !imported.isEmpty(); }));
    // One call with the two media files in drop order: the text file was left out, and the second
    // drop added no entry.
    EXPECT_EQ(imported, (QList<QList<QUrl>> { { memo, clip } }));
}

} // namespace
} // namespace corvane::test

namespace corvane::test {
namespace {

class SidebarSelectionTest : public MainAppViewTest { };

// After every request that moves the window, exactly the row of the page
// shown is selected: the destination row, or the notes tree's row.
TEST_F(SidebarSelectionTest, TheSelectedRowFollowsEveryNavigationRequest)
{
    auto folder = addFolder(QStringLiteral("Work"));
    auto note = addNote(QStringLiteral("Weekly sync"), std::nullopt, folder->id());
    auto window = makeWindow();
    MainAppWindowContent content(*window, SidebarServices {}, NotesLibraryServices {});
    content.resize(1200, 800);
    content.show();
    MainAppSidebar& sidebar = *content.sidebar();
    // Gathers the selected rows from the destinations, the "All Notes" row and the folders.
    // Comparing the whole list with one name proves both that the right row is selected and that
    // no other is.
    const auto selection = [&] {
        QCoreApplication::processEvents();
        QStringList selected;
        // The destinations depend on the teams flag, and an item without a row is passed over.
        for (NavigationItem item : NavigationItems::sidebarItems(window->teamsEnabled()))
            if (SidebarNavItem* row = sidebar.navRow(item); row && row->isSelected())
                selected << toRaw(item);
        if (sidebar.notesSection()->allNotesRow()->isSelected())
            selected << QStringLiteral("All Notes");
        for (auto* row : sidebar.notesSection()->folderRows())
            if (row->isSelected())
                selected << QStringLiteral("folder");
        return selected;
    };
    // Returns a function that keeps the item by value, so the signal goes out when the step runs
    // and not when the table is built.
    auto request = [](NavigationItem item) {
        return [item] { Q_EMIT NavigationCoordinator::shared().navigationRequested(item); };
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        QStringList selected;
    };
    // The steps run on one window and each starts where the last one ended: the meeting is picked
    // on the dashboard that the refused teams request led to. The note opened near the end is
    // filed in the folder, yet "All Notes" is selected, since opening it clears the folder filter.
    const Step steps[] = {
        { "at launch", [] {}, { "Dashboard" } },
        { "transcriptions", request(NavigationItem::transcriptions), { "Transcriptions" } },
        { "dictation", request(NavigationItem::dictation), { "Dictation" } },
        { "favorites", request(NavigationItem::favorites), { "Favorites" } },
        { "youtube", request(NavigationItem::youtube), { "YouTube" } },
        { "notes", request(NavigationItem::notes), { "All Notes" } },
        { "teams while off", request(NavigationItem::teams), { "Dashboard" } },
        // A meeting picked on the dashboard stands in for it.
        { "a meeting", [&] { window->setSelectedMeeting(meeting()); }, { "Dashboard" } },
        { "transcriptions over a meeting", request(NavigationItem::transcriptions), { "Transcriptions" } },
        { "dashboard", request(NavigationItem::dashboard), { "Dashboard" } },
        { "a folder", [&] { sidebar.model().selectFolder(folder->id()); }, { "folder" } },
        { "a destination row", [&] { sidebar.model().selectNav(NavigationItem::dictation); }, { "Dictation" } },
        { "a note opened from the search palette", [&] { window->openNote(note); }, { "All Notes" } },
        { "the dashboard by its row", [&] { sidebar.model().selectNav(NavigationItem::dashboard); }, { "Dashboard" } },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(selection(), step.selected);
    }
}

} // namespace
} // namespace corvane::test
