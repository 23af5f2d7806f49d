#include "app/editor/TiptapEditor.h"
#include "app/editor/WebViewPool.h"
#include "app/server/TeamsFeatureFlag.h"
#include "app/server/WorkspaceStore.h"
#include "app/ui/library/NotesLibraryScreen.h"
#include "app/ui/note/NoteDetailScreen.h"
#include "app/ui/note/NoteWebEditor.h"
#include "core/model/NoteHistoryStore.h"
#include "core/model/NoteRevision.h"
#include "tests/app/editor/FakeEditorWebView.h"
#include "tests/core/sync/SyncDevice.h"
#include "tests/support/SqliteRows.h"

#include <QJsonDocument>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTest>

namespace corvane::test {
namespace {

// The notes library and its note screen over a device's store, wired to that
// device's own sync client: the saves of the note screen ask it for a round,
// and its signals reach the library as they do in the application.
class LibrarySyncTest : public SyncDeviceTest {
protected:
    LibrarySyncTest() { NotesListView::resetLaunchCheckForTesting(); }

    std::unique_ptr<NotesListView> makeList(SyncDevice& device)
    {
        NotesListView::Dependencies deps;
        deps.context = &device.context;
        deps.workspaces = &workspaces;
        deps.teams = &teams;
        deps.defaults = &device.standard;
        deps.clock = &clock;
        deps.sync = &device.client;
        auto& s = deps.services;
        s.log.log = [](const QString&, RemoteLogger::Level, RemoteLogger::Category, const RemoteLogger::Metadata&) {};
        s.track = [](const AnalyticEvent&) {};
        s.fillNoteScreen = [this, &device](NoteScreenServices& screen) {
            screen.organisation.syncNow = [&device](ModelContext& context, const SyncTarget& target) {
                device.client.syncNow(context, target);
            };
            screen.organisation.track = [](const AnalyticEvent&) {};
            screen.editorPool = pool.get();
        };
        return std::make_unique<NotesListView>(std::move(deps), false, std::nullopt);
    }

    // A note as the editor leaves it: the Markdown body and its plain mirror.
    std::shared_ptr<Note> editedNote(SyncDevice& device, const QString& title, const QString& body)
    {
        auto note = device.note(title);
        note->setUserNotesMarkdown(body);
        note->setUserNotes(body);
        device.context.save();
        return note;
    }

    // Runs the device's rounds until `done`, moving the fake clock for their pauses.
    bool settle(SyncDevice& device, const std::function<bool()>& done)
    {
        return waitUntil([&] {
            if (device.client.isSyncing())
                clock.advance(100);
            return !device.client.isSyncing() && done();
        });
    }

    QStringList storedBodies(SyncDevice& device, const QString& title)
    {
        return sqliteFirstColumn(device.storePath,
            QStringLiteral("SELECT ZUSERNOTESMARKDOWN || '|' || ZUSERNOTES FROM ZNOTE WHERE ZTITLE = '%1'").arg(title));
    }

    // Note screens get the web editor from here on, its pages played by the test.
    void useWebEditor()
    {
        WebViewPool::Options o;
        o.clock = &clock;
        o.telemetry.log
            = [](const QString&, RemoteLogger::Level, RemoteLogger::Category, const RemoteLogger::Metadata&) {};
        o.makeWebView = [this] {
            auto view = std::make_unique<FakeEditorWebView>();
            pages.push_back(view.get());
            return view;
        };
        pool = std::make_unique<WebViewPool>(std::move(o));
        pool->prewarm();
        pages.back()->postReady();
    }

    // Runs one round of the device at once, without moving the clock (a
    // note screen's quiet period runs on it).
    int syncNow(SyncDevice& device)
    {
        return runTask(device.client.performSync(device.context, SyncTarget::personal()), 10000);
    }

    // Another device's user writes a body and that device saves it.
    void editOn(SyncDevice& device, const QUuid& id, const QString& body)
    {
        auto note = device.noteById(id);
        ASSERT_TRUE(note);
        note->setUserNotesMarkdown(body);
        note->setUserNotes(body);
        note->markModified(clock);
        device.context.save();
    }

    QString serverBody(const QUuid& id)
    {
        return server.notes().value(id).value(QStringLiteral("userNotes")).toString();
    }

    // The open note's editor, plain or web, as the user sees and types into it.
    struct OpenEditor {
        NotesLibraryScreen& screen;
        quint64 revision = 0; // the web page's user revisions

        QString shown() const
        {
            NoteDetailScreen* note = screen.noteScreen();
            if (QPlainTextEdit* plain = note->plainEditor())
                return plain->toPlainText();
            // What the page was last told to show.
            const auto* page = static_cast<FakeEditorWebView*>(note->webEditor()->editor()->webView());
            for (auto it = page->calls.rbegin(); it != page->calls.rend(); ++it)
                if (it->script.startsWith(QStringLiteral("window.editorBridge.configureSession(")))
                    return QJsonDocument::fromJson(it->script.mid(37, it->script.size() - 38).toUtf8())
                        .object()
                        .value(QStringLiteral("markdown"))
                        .toString();
            return {};
        }
        void type(const QString& text)
        {
            NoteDetailScreen* note = screen.noteScreen();
            if (QPlainTextEdit* plain = note->plainEditor()) {
                plain->moveCursor(QTextCursor::End);
                QTest::keyClicks(plain, text);
                return;
            }
            auto* page = static_cast<FakeEditorWebView*>(note->webEditor()->editor()->webView());
            const QUuid session = note->webEditor()->editor()->coordinator()->sessionID();
            page->post(QJsonObject { { "type", "userChanged" },
                { "payload",
                    QJsonObject { { "sessionId", editorSessionText(session) }, { "revision", double(++revision) },
                        { "markdown", note->view().currentNotesText() + text } } } });
        }
    };

    WorkspaceStore workspaces { nullptr, {} };
    UserDefaults teamsDefaults { home.path() + QStringLiteral("/teams.defaults") };
    TeamsFeatureFlag teams { teamsDefaults };
    std::vector<FakeEditorWebView*> pages;
    std::unique_ptr<WebViewPool> pool;
};

TEST_F(LibrarySyncTest, SwitchingNotesRightAfterTypingKeepsEveryCharacter)
{
    auto first = editedNote(a, QStringLiteral("First"), QStringLiteral("One"));
    auto second = editedNote(a, QStringLiteral("Second"), QStringLiteral("Two"));
    auto list = makeList(a);
    list->setViewMode(NotesViewMode::detail);
    NotesLibraryScreen screen(*list);
    screen.resize(1100, 700);
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));

    // Typed, then another note chosen well inside the save's quiet period:
    // closing the note saves it, and the save's sync round starts at once.
    list->selectNote(first);
    ASSERT_TRUE(screen.noteScreen());
    QPlainTextEdit* editor = screen.noteScreen()->plainEditor();
    ASSERT_TRUE(editor);
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, QStringLiteral(" and more"));
    clock.advance(500);
    list->selectNote(second);
    ASSERT_TRUE(screen.noteScreen());
    EXPECT_EQ(screen.noteScreen()->view().note()->id(), second->id());
    EXPECT_EQ(storedBodies(a, QStringLiteral("First")), QStringList { QStringLiteral("One and more|One and more") });
    ASSERT_TRUE(settle(a, [&] {
        return server.notes().value(first->id()).value(QStringLiteral("userNotes")).toString()
            == QStringLiteral("One and more");
    }));

    // And straight back.
    editor = screen.noteScreen()->plainEditor();
    ASSERT_TRUE(editor);
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, QStringLiteral("!"));
    clock.advance(500);
    list->selectNote(first);
    ASSERT_TRUE(screen.noteScreen());
    EXPECT_EQ(screen.noteScreen()->view().note()->id(), first->id());
    EXPECT_EQ(screen.noteScreen()->plainEditor()->toPlainText(), QStringLiteral("One and more"));
    EXPECT_EQ(storedBodies(a, QStringLiteral("Second")), QStringList { QStringLiteral("Two!|Two!") });
    ASSERT_TRUE(settle(a, [&] {
        return server.notes().value(second->id()).value(QStringLiteral("userNotes")).toString()
            == QStringLiteral("Two!");
    }));
}

TEST_F(LibrarySyncTest, TheLastEditClosedWithTheLibraryIsStored)
{
    auto note = editedNote(a, QStringLiteral("Only"), QStringLiteral("Text"));
    auto list = makeList(a);
    list->setViewMode(NotesViewMode::detail);
    auto screen = std::make_unique<NotesLibraryScreen>(*list);
    screen->resize(1100, 700);
    screen->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
    list->selectNote(note);
    QPlainTextEdit* editor = screen->noteScreen()->plainEditor();
    ASSERT_TRUE(editor);
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, QStringLiteral(" kept"));
    clock.advance(500);
    // The window shows another destination: the library screen goes while
    // its library, and the sync signals it follows, stay.
    screen.reset();
    EXPECT_EQ(storedBodies(a, QStringLiteral("Only")), QStringList { QStringLiteral("Text kept|Text kept") });
    ASSERT_TRUE(settle(a, [&] { return server.notes().size() == 1; }));
}

// The application's window goes with the library in it and the note open:
// the note's last edit is stored as the window's widgets are torn down, and
// the screen being torn down redraws nothing for it.
TEST_F(LibrarySyncTest, TheLastEditIsStoredWhenTheWindowGoesWithTheLibraryInIt)
{
    auto note = editedNote(a, QStringLiteral("Only"), QStringLiteral("Text"));
    auto list = makeList(a);
    list->setViewMode(NotesViewMode::detail);
    auto window = std::make_unique<QMainWindow>();
    auto* screen = new NotesLibraryScreen(*list);
    window->setCentralWidget(screen);
    window->resize(1100, 700);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    list->selectNote(note);
    QPlainTextEdit* editor = screen->noteScreen()->plainEditor();
    ASSERT_TRUE(editor);
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, QStringLiteral(" kept"));
    clock.advance(500);
    window.reset();
    EXPECT_EQ(storedBodies(a, QStringLiteral("Only")), QStringList { QStringLiteral("Text kept|Text kept") });
}

TEST_F(LibrarySyncTest, AnotherDevicesBodyEditIsShownAndBuiltOn)
{
    SyncDevice b { home, QStringLiteral("b"), server, clock, network, monitor };
    auto shared = editedNote(a, QStringLiteral("Shared"), QStringLiteral("Started on A."));
    EXPECT_GE(a.sync(), 0);
    clock.advance(1000);
    EXPECT_GE(b.sync(), 0);
    auto onB = b.noteById(shared->id());
    ASSERT_TRUE(onB);
    const QString edited = QStringLiteral("Started on A. Edited on B.");
    clock.advance(1000);
    onB->setUserNotesMarkdown(edited);
    onB->setUserNotes(edited);
    onB->markModified(clock);
    b.context.save();
    EXPECT_GE(b.sync(), 0);
    ASSERT_EQ(server.notes().value(shared->id()).value(QStringLiteral("userNotes")).toString(), edited);

    clock.advance(1000);
    EXPECT_GE(a.sync(), 1);
    EXPECT_EQ(storedBodies(a, QStringLiteral("Shared")), QStringList { edited + u'|' + edited });

    // A's list and note screen show B's text, and A's typing goes on from it.
    auto list = makeList(a);
    list->setViewMode(NotesViewMode::detail);
    NotesLibraryScreen screen(*list);
    screen.resize(1100, 700);
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    ASSERT_EQ(list->displayedNotes().size(), 1u);
    ASSERT_TRUE(list->noteAt(0));
    EXPECT_EQ(list->noteAt(0)->previewText(), edited);
    list->selectNote(list->noteAt(0));
    QPlainTextEdit* editor = screen.noteScreen()->plainEditor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->toPlainText(), edited);
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, QStringLiteral(" Then A again."));
    clock.advance(1500);
    const QString both = edited + QStringLiteral(" Then A again.");
    ASSERT_TRUE(settle(a, [&] {
        return server.notes().value(shared->id()).value(QStringLiteral("userNotes")).toString() == both;
    })) << qPrintable(server.notes().value(shared->id()).value(QStringLiteral("userNotes")).toString());
}

TEST_F(LibrarySyncTest, AnotherDevicesBodyEditReachesTheOpenEditorWithoutLosingEitherText)
{
    SyncDevice b { home, QStringLiteral("b"), server, clock, network, monitor };
    for (const bool web : { false, true }) {
        SCOPED_TRACE(web ? "web editor" : "plain editor");
        if (web)
            useWebEditor();
        const QString title = web ? QStringLiteral("Shared on the web editor") : QStringLiteral("Shared");
        auto shared = editedNote(a, title, QStringLiteral("Started on A."));
        const QUuid id = shared->id();
        EXPECT_GE(a.sync(), 0);
        EXPECT_GE(b.sync(), 1);

        auto list = makeList(a);
        list->setViewMode(NotesViewMode::detail);
        NotesLibraryScreen screen(*list);
        screen.resize(1100, 700);
        screen.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
        list->selectNote(shared);
        ASSERT_TRUE(screen.noteScreen());
        ASSERT_EQ(screen.noteScreen()->webEditor() != nullptr, web);
        OpenEditor editor { screen };
        EXPECT_EQ(editor.shown(), QStringLiteral("Started on A."));

        // Nothing unsaved on A: B's body reaches A's open editor, and what A
        // types next goes on from it.
        clock.advance(1000);
        const QString onB = QStringLiteral("Started on A. Edited on B.");
        editOn(b, id, onB);
        EXPECT_GE(b.sync(), 0);
        EXPECT_GE(syncNow(a), 1);
        ASSERT_TRUE(waitUntil([&] { return editor.shown() == onB; })) << qPrintable(editor.shown());
        editor.type(QStringLiteral(" Then A again."));
        clock.advance(1500);
        const QString both = onB + QStringLiteral(" Then A again.");
        ASSERT_TRUE(settle(a, [&] { return serverBody(id) == both; })) << qPrintable(serverBody(id));
        EXPECT_EQ(storedBodies(a, title), QStringList { both + u'|' + both });

        // A types and has not saved yet when B's next body comes: A's text
        // stays in the editor and is saved over it, and B's text is kept in
        // the note's history on A.
        EXPECT_GE(b.sync(), 1);
        clock.advance(1000);
        const QString laterOnB = both + QStringLiteral(" And B.");
        editOn(b, id, laterOnB);
        EXPECT_GE(b.sync(), 0);
        editor.type(QStringLiteral(" And A."));
        const QString mine = both + QStringLiteral(" And A.");
        EXPECT_GE(syncNow(a), 1);
        EXPECT_EQ(storedBodies(a, title), QStringList { laterOnB + u'|' + laterOnB });
        QTest::qWait(50);
        EXPECT_EQ(screen.noteScreen()->view().currentNotesText(), mine);
        EXPECT_EQ(editor.shown(), web ? onB : mine) << "the editor was not given B's body over A's typing";
        clock.advance(1500);
        ASSERT_TRUE(settle(a, [&] { return serverBody(id) == mine; })) << qPrintable(serverBody(id));
        EXPECT_EQ(storedBodies(a, title), QStringList { mine + u'|' + mine });
        bool kept = false;
        for (const auto& revision : NoteHistoryStore::revisions(id, a.context))
            kept = kept || revision->userNotes() == laterOnB;
        EXPECT_TRUE(kept) << "B's body is in A's history";
    }
}

} // namespace
} // namespace corvane::test
