// The main window as a screen reader meets it: the window runs in a child on
// a private desktop, and this test reads it over AT-SPI and types on the
// desktop's keyboard, as Orca and its user would.
#include "app/diagnostics/DevLogService.h"
#include "app/editor/EditorWebView.h"
#include "app/editor/TiptapEditor.h"
#include "app/editor/WebViewPool.h"
#include "app/look/Theme.h"
#include "app/ui/chat/ChatPanelView.h"
#include "app/ui/chat/ChatSidePanelSlot.h"
#include "app/ui/chat/FloatingChatView.h"
#include "app/ui/library/NotesLibraryScreen.h"
#include "app/ui/note/NoteDetailScreen.h"
#include "app/ui/note/NoteWebEditor.h"
#include "app/ui/shell/MainAppView.h"
#include "app/ui/shell/MainAppWindowContent.h"
#include "core/account/AuthClient.h"
#include "core/ai/CoreAIService.h"
#include "core/model/NoteRecording.h"
#include "core/util/RelativeDate.h"
#include "tests/app/ui/shell/QuietWindowFixture.h"
#include "tests/support/AtspiNode.h"
#include "tests/support/DesktopChild.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/JsonChild.h"
#include "tests/support/RunTask.h"
#include "tests/support/TabWalk.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QNetworkAccessManager>
#include <QTest>

#include <X11/keysym.h>

namespace corvane::test {
namespace {

const char* childVariable = "CORVANE_SCREEN_READER_CHILD";

// The notes the window shows, and when they were made.
const QDateTime created = QDateTime(QDate(2024, 1, 5), QTime(12, 0));

class ScreenReaderWindowChild : public QuietWindowFixture {
protected:
    std::shared_ptr<Note> note(const QString& title, qint64 minutesAgo)
    {
        auto n = addNote(title, std::nullopt, std::nullopt, minutesAgo);
        n->setCreatedAt(created);
        return n;
    }
};

// The child: the window with three notes for a signed-in user, then one
// command per line from the test ("mode grid", "nav Dashboard", "theme dark",
// "state", "quit"); each answered with one line.
TEST_F(ScreenReaderWindowChild, Run)
{
    if (qEnvironmentVariable(childVariable).isEmpty())
        GTEST_SKIP() << "runs as a child process only";
    NotesListView::resetLaunchCheckForTesting();
    auto favorite = note(QStringLiteral("Budget review"), 30);
    favorite->setIsFavorite(true);
    favorite->setSyncStatus(SyncStatus::synced);
    auto recorded = note(QStringLiteral("Team standup"), 20);
    for (int i = 0; i < 2; ++i) {
        auto recording = std::make_shared<NoteRecording>(30, qint64(i), std::nullopt, clock);
        recorded->addToRecordings(recording);
        context().insert(recording);
    }
    recorded->setSyncStatus(SyncStatus::synced);
    auto draft = note(QStringLiteral("Draft ideas"), 10);
    draft->setUserNotesMarkdown(QStringLiteral("First point"));
    draft->setUserNotes(QStringLiteral("First point"));
    context().save();

    auto view = makeWindow();
    view->setSelectedNav(NavigationItem::notes);
    QMainWindow window;
    SidebarServices sidebar;
    sidebar.account = [] {
        return SidebarServices::Account { true,
            MainAppView::Profile {
                QStringLiteral("Ada"), QStringLiteral("Lovelace"), QStringLiteral("ada@example.com") },
            std::nullopt };
    };
    // The note screen's chat asks a fake AI server, as a signed-in user's
    // does; the web editor is lent by a real pool once asked for.
    FakeHttpServer server;
    const std::string notePath = "/notes/" + draft->id().toString(QUuid::WithoutBraces).toStdString();
    server.on("GET", notePath + "/ai/conversations",
        [](const FakeHttpServer::Request&) { return FakeHttpServer::Response::json(200, "[]"); });
    QNetworkAccessManager network;
    QNetworkAccessManager streamNetwork;
    AuthClient::Options authOptions;
    authOptions.baseURL = [&server] { return server.baseUrl().toString(); };
    authOptions.network = &network;
    AuthClient tokenHolder(authOptions);
    CoreAIService::Options aiOptions;
    aiOptions.network = &network;
    aiOptions.streamNetwork = &streamNetwork;
    aiOptions.tokenHolder = &tokenHolder;
    CoreAIService ai(aiOptions);
    ai.baseURLProvider = [&server] { return server.baseUrl().toString(); };
    ai.accessTokenProvider = [] { return std::optional<QString>(QStringLiteral("token")); };
    ai.tokenRefresher = []() -> QCoro::Task<> { co_return; };
    DevLogService devLog(UserDefaults::standard(), clock);
    std::unique_ptr<WebViewPool> pool;
    NotesLibraryServices libraryServices;
    libraryServices.fillNoteScreen = [&](NoteScreenServices& s) {
        s.editorPool = pool.get();
        s.isAuthenticated = [] { return true; };
        s.chat.ai = &ai;
        s.chat.devLog = &devLog;
        s.chat.syncForAI = [](std::shared_ptr<Note> n, ModelContext&, double, double) -> QCoro::Task<bool> {
            co_return n->isReadyForAIRequest();
        };
    };
    auto* content = new MainAppWindowContent(*view, sidebar, libraryServices);
    window.setCentralWidget(content);
    window.resize(1000, 700);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(content->library());
    content->library()->setViewMode(NotesViewMode::grid);

    serveCommands([&](const QByteArray& line) {
        if (line.startsWith("nav "))
            view->setSelectedNav(
                fromRaw<NavigationItem>(QString::fromUtf8(line.mid(4))).value_or(NavigationItem::notes));
        if (line.startsWith("theme ")) {
            Theme::shared().setPreference(line.mid(6) == "dark" ? AppTheme::dark : AppTheme::light);
            QCoreApplication::processEvents();
        }
        // "overlay Search", "overlay Templates", "overlay none": a sheet over
        // the window, opened from the keyboard's place, or none.
        if (line.startsWith("overlay ")) {
            MainAppView::Overlays o;
            o.globalSearch = line.mid(8) == "Search";
            o.templatePicker = line.mid(8) == "Templates";
            view->setOverlays(o);
            QCoreApplication::processEvents();
        }
        // "note": the draft's note screen, its editor and all; "note web"
        // the same on the web editor, once its page is ready.
        if (line == "note" || line == "note web") {
            if (line == "note web" && !pool) {
                pool = std::make_unique<WebViewPool>(WebViewPool::Options {});
                pool->prewarm();
            }
            view->openNote(draft);
            QCoreApplication::processEvents();
        }
        NotesListView* library = content->library();
        NoteDetailScreen* noteScreen = content->libraryScreen() ? content->libraryScreen()->noteScreen() : nullptr;
        // "chat bar": the draft, known to the server now, on its note screen
        // with the floating chat bar; "chat expand" opens the bar's panel,
        // "chat side" moves the chat to the side panel.
        if (line == "chat bar") {
            draft->setServerId(draft->id());
            draft->setSyncStatus(SyncStatus::synced);
            context().save();
            view->openNote(draft);
            QCoreApplication::processEvents();
        }
        if (line == "chat expand" && noteScreen)
            noteScreen->view().setChatExpanded(true);
        if (line == "chat side" && library)
            library->setShowChatPanel(true);
        if (line.startsWith("chat "))
            QCoreApplication::processEvents();
        if (line.startsWith("mode ") && library) {
            const QByteArray mode = line.mid(5);
            library->setViewMode(mode == "grid" ? NotesViewMode::grid
                    : mode == "list"            ? NotesViewMode::list
                                                : NotesViewMode::detail);
        }
        QJsonObject state;
        state["nav"] = toRaw(view->selectedNav());
        state["page"] = content->libraryScreen() ? content->libraryScreen()->currentPageName() : QString();
        const auto selected = library ? library->selectedNote() : nullptr;
        state["selected"] = selected ? selected->title() : QString();
        state["showingDetail"] = library && library->showingDetail();
        state["dark"] = Theme::shared().isDark();
        state["overlay"] = content->openOverlay();
        // Where the keyboard is: the focused widget's object name, whether
        // it is in the note's editor, and what the editor is.
        QWidget* focus = QApplication::focusWidget();
        state["focus"] = focus ? focus->objectName() : QString();
        QWidget* editor = noteScreen ? noteScreen->editorWidget() : nullptr;
        state["inEditor"] = focus && editor && (focus == editor || editor->isAncestorOf(focus));
        // On the web editor the typing goes to its page's own widget.
        EditorWebView* web
            = noteScreen && noteScreen->webEditor() ? noteScreen->webEditor()->editor()->webView() : nullptr;
        state["inPage"] = focus && web && web->widget()->isAncestorOf(focus);
        state["editor"] = !noteScreen ? QString()
            : noteScreen->webEditor() ? (noteScreen->webEditor()->isContentShown() ? "web" : "web loading")
                                      : "plain";
        ChatSidePanelSlot* sidePanel = content->libraryScreen() ? content->libraryScreen()->chatPanelSlot() : nullptr;
        state["inSidePanel"] = focus && sidePanel && sidePanel->isAncestorOf(focus);
        FloatingChatView* bar = noteScreen ? noteScreen->floatingChatBar() : nullptr;
        state["chat"] = !noteScreen ? QString()
            : content->libraryScreen()->chatPanelSlot() && content->libraryScreen()->chatPanelSlot()->panel() ? "side"
            : !bar                                         ? QString()
            : bar->expansion() == 1 && !bar->isAnimating() ? "expanded"
            : bar->expansion() == 0 && !bar->isAnimating() ? "bar"
                                                           : "moving";
        printJsonLine({ { "state", state } });
    });
}

class ScreenReaderDesktop : public ::testing::Test {
protected:
    static bool isList(const AtspiNode& n) { return n.roleName() == QStringLiteral("list"); }
    static bool isRow(const AtspiNode& n) { return n.roleName() == QStringLiteral("list item"); }

    // The one list of notes on screen.
    AtspiNode notesList(const AtspiNode& app)
    {
        AtspiNode found;
        waitUntil([&] {
            const QList<AtspiNode> lists
                = app.findAll([](const AtspiNode& n) { return isList(n) && n.childCount() > 0 && isRow(n.child(0)); });
            found = lists.size() == 1 ? lists.first() : AtspiNode();
            return !found.isNull();
        });
        return found;
    }

    static QStringList names(const QList<AtspiNode>& nodes)
    {
        QStringList out;
        for (const AtspiNode& n : nodes)
            out << n.name();
        return out;
    }

    // The titles of the selected rows.
    static QStringList selected(const AtspiNode& list)
    {
        QStringList out;
        for (const AtspiNode& row : list.children())
            if (row.isSelected())
                out << row.name().section(QStringLiteral(", "), 0, 0);
        return out;
    }

    // A sidebar row: a button that can be the selection (no other button can).
    static AtspiNode sidebarRow(const AtspiNode& app, const QString& title)
    {
        return app.find([&](const AtspiNode& n) {
            return n.roleName() == QStringLiteral("push button") && n.name() == title && n.isSelectable();
        });
    }

    QJsonObject state(JsonChild& child, const QByteArray& command = "state")
    {
        child.send(command);
        return child.next(QStringLiteral("state")).value("state").toObject();
    }

    static QString seen(const QList<TabStop>& stops)
    {
        QStringList out;
        for (const TabStop& stop : stops)
            out << stop.describe();
        return out.join(QStringLiteral(" | "));
    }

    // Tab round a screen whose editor keeps Tab: into the editor, out with
    // Ctrl+Tab, round the rest back to it. Every stop but the editor's.
    QList<TabStop> walkRoundTheEditor(DesktopSession& session, const AtspiNode& app, const QString& prefix)
    {
        QList<TabStop> stops = walkTabStops(session, app, prefix + QStringLiteral("-a"), 80);
        EXPECT_FALSE(stops.isEmpty());
        EXPECT_TRUE(!stops.isEmpty() && stops.last().node.isNull())
            << "the editor let Tab go: " << seen(stops).toStdString();
        if (stops.isEmpty() || !stops.last().node.isNull())
            return stops;
        const AtspiNode editor = focusedNode(app);
        EXPECT_FALSE(editor.isNull());
        EXPECT_EQ(editor.roleName(), QStringLiteral("text"));
        session.chord({ XK_Control_L, XK_Tab });
        EXPECT_TRUE(waitUntil([&] { return !(focusedNode(app) == editor); })) << "Ctrl+Tab did not leave the editor";
        const QList<TabStop> rest = walkTabStops(session, app, prefix + QStringLiteral("-b"), 80);
        EXPECT_FALSE(rest.isEmpty());
        EXPECT_TRUE(!rest.isEmpty() && rest.last().node.isNull())
            << "the walk did not come back to the editor: " << seen(rest).toStdString();
        stops.removeLast();
        return stops + rest.mid(0, rest.size() - 1);
    }

    // A chat page's widget takes the focus, and the page's document, in the
    // reader's tree while the page has the keyboard, is focused inside it:
    // one stop, ringed round the widget. (Qt 6.4's web engine gives a page's
    // root no name.)
    static QList<TabStop> withoutPageDocument(const QList<TabStop>& stops)
    {
        QList<TabStop> out;
        for (const TabStop& stop : stops)
            if (!(stop.role == QStringLiteral("document web") && !out.isEmpty()
                    && out.last().name == QStringLiteral("Conversation")))
                out << stop;
        return out;
    }

    // Every stop shows, has a name and draws its ring.
    static void expectNamedAndRinged(const QList<TabStop>& stops)
    {
        for (const TabStop& stop : stops) {
            SCOPED_TRACE(stop.describe().toStdString() + " " + stop.file.toStdString());
            EXPECT_FALSE(stop.node.isNull());
            EXPECT_TRUE(stop.showing);
            EXPECT_FALSE(stop.name.isEmpty());
        }
        EXPECT_EQ(stopsWithoutMark(stops).join(QStringLiteral("\n")).toStdString(), "");
    }
};

TEST_F(ScreenReaderDesktop, NotesSidebarAndKeyboardOverAtspi)
{
    DesktopSession session;
    if (!session.skipReason().isEmpty())
        GTEST_SKIP() << qPrintable(session.skipReason());
    session.enterInProcess();
    DesktopChild window(session, childVariable, QStringLiteral("ScreenReaderWindowChild.Run"));
    ASSERT_GT(window.pid, 0);
    JsonChild& child = window.json();
    const AtspiNode app = window.app;
    ASSERT_FALSE(app.isNull());

    // Every view names its rows with its own label, newest change first.
    const QString date = relativeString(created, RelativeDateStyle::weekdayRelative);
    struct Case {
        QByteArray mode;
        QStringList names;
    };
    const QList<Case> cases {
        { "list", { "Draft ideas", "Team standup, 2 recordings", "Budget review, Favorite" } },
        { "detail",
            { "Draft ideas, " + date + ", Not synced, local only",
                "Team standup, 2 recordings, " + date + ", Synced with cloud",
                "Budget review, " + date + ", Synced with cloud" } },
        { "grid",
            { "Draft ideas, Not synced, local only", "Team standup, 2 recordings, Synced with cloud",
                "Budget review, Favorite, Synced with cloud" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode.constData());
        state(child, "mode " + c.mode);
        AtspiNode list;
        EXPECT_TRUE(waitUntil([&] {
            list = notesList(app);
            return names(list.children()) == c.names;
        })) << names(list.children()).join(QStringLiteral(" | ")).toStdString();
    }

    // The grid's star buttons say what pressing them does, and do it.
    AtspiNode grid = notesList(app);
    ASSERT_EQ(grid.childCount(), 3);
    auto star = [&](const QString& title) {
        for (const AtspiNode& card : grid.children())
            if (card.name().startsWith(title + QStringLiteral(", ")) && card.childCount() == 1)
                return card.child(0);
        return AtspiNode();
    };
    EXPECT_EQ(star(QStringLiteral("Budget review")).name(), "Remove from favorites");
    AtspiNode draftStar = star(QStringLiteral("Draft ideas"));
    EXPECT_EQ(draftStar.roleName(), "push button");
    EXPECT_EQ(draftStar.name(), "Add to favorites");
    ASSERT_TRUE(draftStar.doAction(QStringLiteral("Press")));
    EXPECT_TRUE(waitUntil([&] { return star(QStringLiteral("Draft ideas")).name() == "Remove from favorites"; }));
    ASSERT_TRUE(star(QStringLiteral("Draft ideas")).doAction(QStringLiteral("Press")));
    EXPECT_TRUE(waitUntil([&] { return star(QStringLiteral("Draft ideas")).name() == "Add to favorites"; }));
    EXPECT_EQ(selected(grid), QStringList());

    // Keyboard only: Tab reaches the grid, Down selects, Return opens.
    bool reached = false;
    for (int i = 0; i < 60 && !reached; ++i) {
        session.tap(XK_Tab);
        reached = waitUntil([&] { return grid.isFocused(); }, 300);
    }
    ASSERT_TRUE(reached) << "Tab never reached the notes grid";
    session.tap(XK_Down);
    EXPECT_TRUE(waitUntil([&] { return selected(grid) == QStringList { "Draft ideas" }; }));
    session.tap(XK_Down);
    EXPECT_TRUE(waitUntil([&] { return selected(grid) == QStringList { "Team standup" }; }));
    EXPECT_TRUE(grid.child(1).isFocused());
    EXPECT_FALSE(grid.child(0).isSelected());
    EXPECT_FALSE(state(child)["showingDetail"].toBool());
    session.tap(XK_Return);
    EXPECT_TRUE(waitUntil([&] { return state(child)["page"].toString() == "note"; }));
    EXPECT_EQ(state(child)["selected"].toString(), "Team standup");

    // The sidebar: each row is named by its title, and the selected state
    // moves with the page shown. The notes page is the notes section's
    // "All Notes" row; the other destinations are navigation rows with a hint.
    AtspiNode allNotes = sidebarRow(app, QStringLiteral("All Notes"));
    AtspiNode favorites = sidebarRow(app, QStringLiteral("Favorites"));
    ASSERT_FALSE(allNotes.isNull());
    ASSERT_FALSE(favorites.isNull());
    EXPECT_TRUE(allNotes.isSelected());
    EXPECT_FALSE(favorites.isSelected());
    EXPECT_FALSE(favorites.description().contains(QStringLiteral("tap"))) << favorites.description().toStdString();
    ASSERT_TRUE(favorites.doAction(QStringLiteral("Press")));
    EXPECT_TRUE(waitUntil([&] { return state(child)["nav"].toString() == "Favorites"; }));
    EXPECT_TRUE(waitUntil([&] { return favorites.isSelected() && !allNotes.isSelected(); }));
    EXPECT_EQ(favorites.description(), "Currently selected");
    state(child, "mode grid");
    EXPECT_TRUE(waitUntil([&] {
        return names(notesList(app).children()) == QStringList { "Budget review, Favorite, Synced with cloud" };
    }));
    // And back; the section may have rebuilt its rows meanwhile.
    allNotes = sidebarRow(app, QStringLiteral("All Notes"));
    ASSERT_TRUE(allNotes.doAction(QStringLiteral("Press")));
    EXPECT_TRUE(waitUntil([&] { return state(child)["nav"].toString() == "Notes"; }));
    EXPECT_TRUE(waitUntil([&] {
        allNotes = sidebarRow(app, QStringLiteral("All Notes"));
        favorites = sidebarRow(app, QStringLiteral("Favorites"));
        return allNotes.isSelected() && !favorites.isSelected();
    })) << allNotes.isSelected()
        << favorites.isSelected();
    EXPECT_FALSE(favorites.description().contains(QStringLiteral("tap"))) << favorites.description().toStdString();
    child.send("quit");
}

// Keyboard alone from the dashboard, in both themes: every Tab lands on a
// named control that shows, and every stop draws a ring that stands out by
// 3:1 (the screenshots are in the gallery folder, "tab-main-NN.png").
TEST_F(ScreenReaderDesktop, EveryTabStopOfTheMainWindowIsANamedControlWithARing)
{
    DesktopSession session("1280x800x24");
    if (!session.skipReason().isEmpty())
        GTEST_SKIP() << qPrintable(session.skipReason());
    session.enterInProcess();
    DesktopChild window(session, childVariable, QStringLiteral("ScreenReaderWindowChild.Run"));
    ASSERT_GT(window.pid, 0);
    JsonChild& child = window.json();
    const AtspiNode app = window.app;
    ASSERT_FALSE(app.isNull());
    EXPECT_EQ(state(child, "nav Dashboard")["nav"].toString(), "Dashboard");
    ASSERT_TRUE(waitUntil([&] { return sidebarRow(app, QStringLiteral("Dashboard")).isSelected(); }));

    for (const char* theme : { "light", "dark" }) {
        SCOPED_TRACE(theme);
        EXPECT_EQ(state(child, QByteArray("theme ") + theme)["dark"].toBool(), theme == std::string("dark"));
        const QList<TabStop> stops = walkTabStops(session, app, QStringLiteral("tab-main-") + QLatin1String(theme), 80);
        QStringList seen;
        for (const TabStop& stop : stops)
            seen << stop.describe();
        ASSERT_FALSE(stops.isEmpty());
        EXPECT_FALSE(stops.last().node.isNull()) << seen.join(QStringLiteral(" | ")).toStdString();
        for (const TabStop& stop : stops) {
            if (stop.node.isNull())
                continue;
            SCOPED_TRACE(stop.describe().toStdString() + " " + stop.file.toStdString());
            EXPECT_TRUE(stop.showing);
            EXPECT_FALSE(stop.name.isEmpty());
        }
        EXPECT_EQ(stopsWithoutMark(stops).join(QStringLiteral("\n")).toStdString(), "");
        // Reading order: the sidebar from the top, its footer, then the page
        // (a desktop without a calendar store offers to connect Google there,
        // in the Coming up card above the recent notes).
        EXPECT_EQ(cycleFrom(stops, QStringLiteral("push button 'Dashboard'")).toStdString(),
            "push button 'Dashboard' | push button 'Favorites' | push button 'Dictations' | "
            "push button 'Transcriptions' | push button 'YouTube' | push button 'Notes' | "
            "push button 'New Folder' | push button 'All Notes' | push button 'Record Meeting' | "
            "push button 'Ada Lovelace' | push button 'Sync Status' | push button 'Report a bug' | "
            "push button 'Settings' | push button 'Add files' | push button 'Search all notes' | "
            "push button 'Add' | push button 'Refresh' | push button 'Connect' | push button 'Show all' | "
            "push button 'Create'");
    }
    child.send("quit");
}

// The search palette and the New Note sheet from the keyboard, in both
// themes: Tab goes round the sheet's own controls only, each named and with
// its ring, and Escape from any of them closes the sheet and gives the focus
// back to the window (the gallery's "tab-sheet-*.png").
TEST_F(ScreenReaderDesktop, TabStaysInTheSheetsAndEveryStopHasARing)
{
    DesktopSession session("1280x800x24");
    if (!session.skipReason().isEmpty())
        GTEST_SKIP() << qPrintable(session.skipReason());
    session.enterInProcess();
    DesktopChild window(session, childVariable, QStringLiteral("ScreenReaderWindowChild.Run"));
    ASSERT_GT(window.pid, 0);
    JsonChild& child = window.json();
    const AtspiNode app = window.app;
    ASSERT_FALSE(app.isNull());
    EXPECT_EQ(state(child, "nav Dashboard")["nav"].toString(), "Dashboard");

    const struct {
        const char* overlay;
        const char* cycle; // from its first stop
        const char* first;
    } sheets[] = {
        { "Search",
            "text 'Search notes, transcriptions, commands...' | push button 'Search In: All' | "
            "push button 'Date Range: Any time' | check box 'Only Notes With a Recording'",
            "text 'Search notes, transcriptions, commands...'" },
        { "Templates",
            "push button 'Close' | push button 'Blank' | push button 'Meeting Notes' | push button '1:1 Notes' | "
            "push button 'Brainstorm' | push button 'Weekly Review' | push button 'Action Items'",
            "push button 'Close'" },
    };
    for (const char* theme : { "light", "dark" }) {
        SCOPED_TRACE(theme);
        state(child, QByteArray("theme ") + theme);
        for (const auto& sheet : sheets) {
            SCOPED_TRACE(sheet.overlay);
            EXPECT_EQ(state(child, QByteArray("overlay ") + sheet.overlay)["overlay"].toString(),
                QLatin1String(sheet.overlay));
            const QList<TabStop> stops = walkTabStops(session, app,
                QStringLiteral("tab-sheet-%1-%2").arg(QLatin1String(sheet.overlay), QLatin1String(theme)), 20);
            QStringList seen;
            for (const TabStop& stop : stops)
                seen << stop.describe();
            ASSERT_FALSE(stops.isEmpty());
            EXPECT_FALSE(stops.last().node.isNull()) << seen.join(QStringLiteral(" | ")).toStdString();
            // Round the sheet and nothing else: no stop of the page behind.
            EXPECT_EQ(cycleFrom(stops, QLatin1String(sheet.first)).toStdString(), sheet.cycle);
            for (const TabStop& stop : stops) {
                SCOPED_TRACE(stop.describe().toStdString() + " " + stop.file.toStdString());
                EXPECT_TRUE(stop.showing);
                EXPECT_FALSE(stop.name.isEmpty());
            }
            EXPECT_EQ(stopsWithoutMark(stops).join(QStringLiteral("\n")).toStdString(), "");
            // Escape from the stop Tab is on now closes it.
            session.tap(XK_Escape);
            EXPECT_TRUE(waitUntil([&] { return state(child)["overlay"].toString().isEmpty(); }));
            EXPECT_TRUE(waitUntil([&] {
                const AtspiNode focused = focusedNode(app);
                return !focused.isNull() && focused.name() != QStringLiteral("New Note");
            })) << "the focus was not given back to the window";
        }
    }
    child.send("quit");
}

// A note's screen from the keyboard, in both themes: the editor keeps Tab,
// so the walk stops there; Ctrl+Tab leaves it and the walk goes on round the
// rest (the note's tools, the recording bar, the sidebar) back to it. Every
// stop is named and ringed ("tab-note-*.png").
TEST_F(ScreenReaderDesktop, TheNoteScreenIsWalkedRoundItsEditor)
{
    DesktopSession session("1280x800x24");
    if (!session.skipReason().isEmpty())
        GTEST_SKIP() << qPrintable(session.skipReason());
    session.enterInProcess();
    DesktopChild window(session, childVariable, QStringLiteral("ScreenReaderWindowChild.Run"));
    ASSERT_GT(window.pid, 0);
    JsonChild& child = window.json();
    const AtspiNode app = window.app;
    ASSERT_FALSE(app.isNull());
    EXPECT_EQ(state(child, "note")["page"].toString(), "note");
    for (const char* theme : { "light", "dark" }) {
        SCOPED_TRACE(theme);
        state(child, QByteArray("theme ") + theme);
        const QList<TabStop> all = walkRoundTheEditor(session, app, QStringLiteral("tab-note-") + QLatin1String(theme));
        EXPECT_GE(all.size(), 6) << seen(all).toStdString();
        expectNamedAndRinged(all);
    }
    child.send("quit");
}

// The chat of a note from the keyboard, in both themes: the floating bar
// walked round with the note's screen, its expanded panel on its own; every
// stop named and ringed ("tab-chat-*.png"). F6 reaches the side panel as a
// region of its own.
TEST_F(ScreenReaderDesktop, TheChatIsWalkedInEachOfItsForms)
{
    DesktopSession session("1280x800x24");
    if (!session.skipReason().isEmpty())
        GTEST_SKIP() << qPrintable(session.skipReason());
    session.enterInProcess();
    DesktopChild window(session, childVariable, QStringLiteral("ScreenReaderWindowChild.Run"));
    ASSERT_GT(window.pid, 0);
    JsonChild& child = window.json();
    const AtspiNode app = window.app;
    ASSERT_FALSE(app.isNull());
    EXPECT_TRUE(waitUntil([&] { return state(child, "chat bar")["chat"].toString() == "bar"; }));
    const auto chatStops = [](const QList<TabStop>& stops) {
        QStringList out;
        for (const TabStop& stop : stops)
            if (stop.name.contains(QStringLiteral("chat"), Qt::CaseInsensitive)
                || stop.name.contains(QStringLiteral("Ask "), Qt::CaseInsensitive)
                || stop.name.contains(QStringLiteral("message"), Qt::CaseInsensitive)
                || stop.name.contains(QStringLiteral("conversation"), Qt::CaseInsensitive))
                out << stop.describe();
        return out.join(QStringLiteral(" | "));
    };
    for (const char* theme : { "light", "dark" }) {
        SCOPED_TRACE(theme);
        state(child, QByteArray("theme ") + theme);
        // The bar lies over the note: it is walked with the rest.
        const QList<TabStop> withBar
            = walkRoundTheEditor(session, app, QStringLiteral("tab-chat-bar-") + QLatin1String(theme));
        EXPECT_TRUE(chatStops(withBar).contains(QStringLiteral("text 'Ask anything...'")))
            << seen(withBar).toStdString();
        expectNamedAndRinged(withBar);
    }
    // Expanded, the panel over the dimmed note keeps the keyboard: Tab goes
    // round its own controls only, and Escape collapses it.
    for (const char* theme : { "light", "dark" }) {
        SCOPED_TRACE(theme);
        state(child, QByteArray("theme ") + theme);
        EXPECT_TRUE(waitUntil([&] { return state(child, "chat expand")["chat"].toString() == "expanded"; }));
        EXPECT_TRUE(waitUntil([&] { return state(child)["focus"].toString() != QString(); }));
        QList<TabStop> panel = walkTabStops(session, app, QStringLiteral("tab-chat-panel-") + QLatin1String(theme), 30);
        ASSERT_FALSE(panel.isEmpty());
        EXPECT_FALSE(panel.last().node.isNull()) << seen(panel).toStdString();
        panel = withoutPageDocument(panel);
        EXPECT_EQ(chatStops(panel).toStdString(), seen(panel).toStdString()) << "Tab left the chat panel";
        expectNamedAndRinged(panel);
        session.tap(XK_Escape);
        EXPECT_TRUE(waitUntil([&] { return state(child)["chat"].toString() == "bar"; }));
    }
    // The side panel beside the note: a region of its own.
    EXPECT_TRUE(waitUntil([&] { return state(child, "chat side")["chat"].toString() == "side"; }));
    bool reached = false;
    for (int i = 0; i < 8 && !reached; ++i) {
        session.tap(XK_F6);
        reached = waitUntil(
            [&] {
                const QString focus = state(child)["focus"].toString();
                return focus.startsWith(QStringLiteral("chat.")) && !focus.startsWith(QStringLiteral("chat.floating"));
            },
            1000);
    }
    EXPECT_TRUE(reached) << "F6 never reached the side panel: " << state(child)["focus"].toString().toStdString();
    child.send("quit");
}

// The side panel beside the note, in both themes, while the note waits for
// the server and once it is there: from the panel's first control Tab goes
// round every control of it (the waiting field says why it waits), each
// named and ringed, and the page's document is in the reader's tree only
// while the page has the keyboard, so it claims no focus after it
// ("tab-chat-side-*.png").
TEST_F(ScreenReaderDesktop, TheSidePanelIsWalkedWhileItWaitsAndOnceReady)
{
    DesktopSession session("1280x800x24");
    if (!session.skipReason().isEmpty())
        GTEST_SKIP() << qPrintable(session.skipReason());
    session.enterInProcess();
    DesktopChild window(session, childVariable, QStringLiteral("ScreenReaderWindowChild.Run"));
    ASSERT_GT(window.pid, 0);
    JsonChild& child = window.json();
    const AtspiNode app = window.app;
    ASSERT_FALSE(app.isNull());
    EXPECT_EQ(state(child, "note")["page"].toString(), "note");
    EXPECT_TRUE(waitUntil([&] { return state(child, "chat side")["chat"].toString() == "side"; }));
    const auto field = [&] {
        return app.find([](const AtspiNode& n) {
            return n.roleName() == QStringLiteral("text") && n.name() == QStringLiteral("Ask a question...");
        });
    };
    const auto inPanel = [&] { return state(child)["inSidePanel"].toBool(); };
    const QString waiting = QStringLiteral("Syncing note to enable AI Chat\u2026");
    for (const char* form : { "waiting", "ready" }) {
        SCOPED_TRACE(form);
        if (form == std::string("ready")) {
            // The note reaches the server: the panel takes its input.
            state(child, "chat bar");
            EXPECT_TRUE(waitUntil([&] { return state(child, "chat side")["chat"].toString() == "side"; }));
            // (Qt reads an empty description as the placeholder.)
            EXPECT_TRUE(waitUntil([&] { return field().description() != waiting; }))
                << field().description().toStdString();
        } else {
            EXPECT_EQ(field().description(), waiting);
            const AtspiNode send = app.find([](const AtspiNode& n) {
                return n.roleName() == QStringLiteral("push button") && n.name() == QStringLiteral("Send message");
            });
            EXPECT_FALSE(send.isEnabled());
            EXPECT_EQ(send.description(), waiting);
        }
        for (const char* theme : { "light", "dark" }) {
            SCOPED_TRACE(theme);
            state(child, QByteArray("theme ") + theme);
            // F6 to the panel's region, then back one stop: the walk starts
            // at its first control.
            bool reached = false;
            for (int i = 0; i < 8 && !reached; ++i) {
                session.tap(XK_F6);
                reached = waitUntil(inPanel, 1000);
            }
            ASSERT_TRUE(reached) << "F6 never reached the side panel";
            // Each key lands before the next is sent: one sent while the last
            // is still on its way goes a stop too far, and on two crowded
            // cores a focus move took more than 3 s.
            for (int i = 0; i < 8 && inPanel(); ++i) {
                const AtspiNode before = focusedNode(app);
                session.chord({ XK_Shift_L, XK_Tab });
                waitUntil(
                    [&] {
                        const AtspiNode now = focusedNode(app);
                        return !now.isNull() && !(now == before);
                    },
                    10000);
            }
            ASSERT_FALSE(inPanel()) << "Shift+Tab never left the side panel";
            const QList<TabStop> stops = walkTabStops(
                session, app, QStringLiteral("tab-chat-side-%1-%2").arg(QLatin1String(form), QLatin1String(theme)), 8);
            // The panel's own, in order (the page's stop is its web view,
            // ringed round; an error banner over the page adds its button),
            // then the window's next control.
            QStringList panel;
            for (const TabStop& stop : stops) {
                if (stop.name != QStringLiteral("Dismiss"))
                    panel << stop.describe();
                if (stop.name == QStringLiteral("Ask a question..."))
                    break;
            }
            EXPECT_EQ(panel.join(QStringLiteral(" | ")).toStdString(),
                "push button 'New conversation' | push button 'Chat layout' | push button 'Close chat' | "
                "filler 'Conversation' | text 'Ask a question...'")
                << seen(stops).toStdString();
            EXPECT_FALSE(stops.last().node.isNull()) << seen(stops).toStdString();
            expectNamedAndRinged(stops);
            // Away from the page its document claims no focus; back on it,
            // it is in the tree again, focused, inside the named page. (Its
            // own name stays empty: the web engine of Qt 6.4 gives the root
            // of a page no name, neither from its title nor from a label.)
            EXPECT_TRUE(app.find([](const AtspiNode& n) {
                               return n.roleName() == QStringLiteral("document web") && n.isFocused();
                           })
                            .isNull());
            const AtspiNode page = stops.at(3).node;
            AtspiNode document;
            for (int i = 0; i < 10 && document.isNull(); ++i) {
                session.chord({ XK_Shift_L, XK_Tab });
                waitUntil(
                    [&] {
                        document = page.find(
                            [](const AtspiNode& n) { return n.roleName() == QStringLiteral("document web"); });
                        return !document.isNull();
                    },
                    3000);
            }
            ASSERT_FALSE(document.isNull()) << "the page's document never came into the tree";
            EXPECT_TRUE(document.isFocused());
            EXPECT_EQ(page.name(), QStringLiteral("Conversation"));
        }
    }
    child.send("quit");
}

// The way out of the note's editor, on the plain editor and on the web one:
// Tab stays in it, Ctrl+Tab and Ctrl+Shift+Tab leave it forwards and
// backwards, F6 goes to the next region and Shift+F6 back to the editor's.
// One desktop per test: the reader's bus is joined once per process.
class ScreenReaderEditorExit : public ScreenReaderDesktop, public ::testing::WithParamInterface<const char*> { };

TEST_P(ScreenReaderEditorExit, CtrlTabAndF6LeaveTheEditor)
{
    const std::string editor = GetParam();
    DesktopSession session("1280x800x24");
    if (!session.skipReason().isEmpty())
        GTEST_SKIP() << qPrintable(session.skipReason());
    session.enterInProcess();
    DesktopChild window(session, childVariable, QStringLiteral("ScreenReaderWindowChild.Run"));
    ASSERT_GT(window.pid, 0);
    JsonChild& child = window.json();
    ASSERT_FALSE(window.app.isNull());
    const QByteArray open = editor == "web" ? "note web" : "note";
    EXPECT_EQ(state(child, open)["page"].toString(), "note");
    // The web page starts in its own process: a loaded machine takes a while.
    ASSERT_TRUE(waitUntil([&] { return state(child)["editor"].toString() == QString::fromStdString(editor); }, 60000))
        << state(child)["editor"].toString().toStdString();
    const auto inEditor = [&] { return state(child)["inEditor"].toBool(); };
    const auto focus = [&] { return state(child)["focus"].toString(); };
    bool reached = false;
    for (int i = 0; i < 60 && !reached; ++i) {
        session.tap(XK_Tab);
        reached = waitUntil(inEditor, 300);
    }
    ASSERT_TRUE(reached) << "Tab never reached the editor";
    if (editor == "web") {
        EXPECT_TRUE(waitUntil([&] { return state(child)["inPage"].toBool(); }))
            << "the editor's frame kept the keyboard: " << focus().toStdString();
    }
    // Tab indents there.
    session.tap(XK_Tab);
    QTest::qWait(300);
    EXPECT_TRUE(inEditor()) << "Tab left the editor";
    session.chord({ XK_Control_L, XK_Tab });
    EXPECT_TRUE(waitUntil([&] { return !inEditor(); })) << "Ctrl+Tab did not leave the editor";
    const QString after = focus();
    session.chord({ XK_Shift_L, XK_Tab });
    EXPECT_TRUE(waitUntil(inEditor)) << "Shift+Tab from " << after.toStdString() << " did not come back";
    session.chord({ XK_Control_L, XK_Shift_L, XK_Tab });
    EXPECT_TRUE(waitUntil([&] { return !inEditor(); })) << "Ctrl+Shift+Tab did not leave the editor";
    EXPECT_NE(focus(), after) << "Ctrl+Shift+Tab went forwards";
    session.tap(XK_Tab);
    EXPECT_TRUE(waitUntil(inEditor)) << "Tab from before the editor did not come back";
    session.tap(XK_F6);
    EXPECT_TRUE(waitUntil([&] { return !inEditor(); })) << "F6 did not leave the editor: " << focus().toStdString();
    session.chord({ XK_Shift_L, XK_F6 });
    EXPECT_TRUE(waitUntil(inEditor)) << "Shift+F6 did not come back to the editor's region";
    child.send("quit");
}

INSTANTIATE_TEST_SUITE_P(Editors, ScreenReaderEditorExit, ::testing::Values("plain", "web"));

} // namespace
} // namespace corvane::test
