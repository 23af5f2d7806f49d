/*
 * Checks the list of Markdown tasks from the stored note to the drawn row, over a real store file.
 * Notes are saved with task lines in their bodies, a watcher passes on each change of the store,
 * the view model parses the bodies into one group per note, and the view shows those groups as
 * cards with rows. Edits come either through the fixture's own context or through a second
 * container on the same file, and the tests let the event loop run before they look. Besides what
 * is shown, they count parses and store reads and compare widget pointers, so that a needless
 * reparse, reread or rebuilt card fails as well.
 */
#include "app/ui/lists/AllTasksView.h"
#include "app/ui/lists/AllTasksViewModel.h"
#include "app/ui/lists/TaskGroupCard.h"
#include "app/ui/lists/TaskRowView.h"
#include "core/model/Note.h"
#include "core/store/CorvaneModelSchema.h"
#include "platform/persistence/LiveQuery.h"
#include "platform/persistence/ModelContainer.h"
#include "platform/persistence/ModelContext.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace corvane::test {
namespace {

// A real store file in a private home and its change watcher.
class AllTasksTest : public ::testing::Test {
protected:
    // The folder is made first because the store file lies directly in it. The watcher is built on
    // the store's main context and so has to come second.
    AllTasksTest()
    {
        QDir().mkpath(home.dataHome());
        store = std::make_unique<ModelContainer>(CorvaneModelSchema::schema(), ModelConfiguration::file(storePath()));
        watcher = std::make_unique<StoreChangeWatcher>(context(), 50);
    }

    // Also used to open second containers, which have to name the very same file to act as another
    // writer.
    QString storePath() const { return home.dataHome() + QStringLiteral("/tasks.store"); }
    ModelContext& context() { return store->mainContext(); }

    // `minutesAgo` orders the notes: the smallest is the newest change.
    std::shared_ptr<Note> addNote(
        const QString& title, const std::optional<QString>& markdown, int minutesAgo, bool deleted = false)
    {
        auto note = std::make_shared<Note>(title, QString(), std::nullopt, QString(), std::nullopt, std::nullopt,
            std::nullopt, NoteScope::personal, NoteVisibility::private_, clock);
        note->setUserNotesMarkdown(markdown);
        // With the clock at 12:00, 5 gives 11:55 and 0 gives noon itself.
        note->setUpdatedAt(clock.now().addSecs(-60 * minutesAgo));
        // A deleted note is still a stored row that carries a deletion time, so the list has to
        // filter it out by itself.
        if (deleted)
            note->setDeletedAt(clock.now());
        context().insert(note);
        // Each note is a save of its own, so a test that adds six notes causes six separate
        // changes for the watcher.
        context().save();
        return note;
    }

    // Without `withSelect` the callback stays empty. Callers read the groups straight after this
    // call, with no turn of the event loop, so the first read has to be done by then.
    std::unique_ptr<AllTasksViewModel> makeModel(bool withSelect = true)
    {
        AllTasksViewModel::Dependencies deps;
        deps.watcher = watcher.get();
        if (withSelect)
            deps.onSelectNote = [this](const std::shared_ptr<Note>& note) { selected << note->title(); };
        return std::make_unique<AllTasksViewModel>(std::move(deps));
    }

    // Handles what is due now, over several rounds so that work queued by one handler gets its
    // turn too. It does not wait for time to pass: a timer that is not yet due stays pending,
    // which is why some tests add a qWait.
    static void settle()
    {
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

    // Titles in list order. Goes through group(i) and follows its note pointer, so each listed
    // group must have its note at hand by then.
    static QStringList titles(AllTasksViewModel& model)
    {
        QStringList out;
        for (qsizetype i = 0; i < model.groups().size(); ++i)
            out << model.group(i).note->title();
        return out;
    }

    // Declared before the store, so that it is destroyed after it and the folder outlasts the open
    // file.
    TestHome home;
    // A fixed noon in a named zone: notes changed some minutes or an hour ago still fall on the
    // same day, whatever the real date is.
    FakeClock clock { QDateTime(QDate(2026, 3, 11), QTime(12, 0), QTimeZone("Europe/Berlin")) };
    std::unique_ptr<ModelContainer> store;
    // Destroyed before the store, whose main context it was given.
    std::unique_ptr<StoreChangeWatcher> watcher;
    // Titles of the notes handed to onSelectNote, in the order of the clicks. A test that clicks
    // in several rounds clears it in between.
    QStringList selected;
};

// Joins a table of lines into one body and expects just the marked ones back, in their order. That
// makes 8 tasks, of which 3 are ticked and 5 open.
TEST_F(AllTasksTest, OnlyTaskLinesOfTheMarkdownBodyBecomeTasks)
{
    struct Case {
        const char* line;
        std::optional<const char*> text; // none: no task
        bool completed = false;
    };
    // The text starts after the blanks behind the box but keeps those at its end, so "- [ ]
    // spaced out   " gives "spaced out   ", while the carriage return of a Windows line is
    // dropped. A code fence does not hide the task lines inside it.
    const Case cases[] = {
        { "- [x] small x", "small x", true },
        { "- [X] capital X", "capital X", true },
        { "   - [ ] indented", "indented" },
        { "* [ ] star", std::nullopt },
        { "1. [ ] number", std::nullopt },
        { "-[ ] tight", std::nullopt },
        { "- [y] other box", std::nullopt },
        { "> - [ ] quoted", std::nullopt },
        { "- [ ]    spaced out   ", "spaced out   " },
        { "- [ ]", std::nullopt }, // a bare box: the next line stays whole
        { "- [ ] after the bare box", "after the bare box" },
        { "```", std::nullopt },
        { "- [ ] in a fence", "in a fence" },
        { "```", std::nullopt },
        { "- [ ] windows\r", "windows" },
        { "- [x] last", "last", true },
    };
    QString body;
    QList<std::pair<QString, bool>> expected;
    for (const Case& c : cases) {
        // The newline makes "windows\r" a full Windows line end, and it puts the bare box directly
        // before a real task, which must not be swallowed as the text of that box.
        body += QString::fromUtf8(c.line) + u'\n';
        if (c.text)
            expected.push_back({ QString::fromUtf8(*c.text), c.completed });
    }
    addNote(QStringLiteral("Table"), body, 1);
    auto model = makeModel();
    // Ticked tasks are left out by default; without this, 3 of the 8 expected ones would be
    // missing.
    model->setShowCompleted(true);
    ASSERT_EQ(model->groups().size(), 1);
    QList<std::pair<QString, bool>> got;
    for (const ParsedTask& task : model->groups().front().tasks)
        got.push_back({ task.text, task.isCompleted });
    EXPECT_EQ(got, expected);
    // The screen draws each text as written, in at most two lines.
    AllTasksView view(AllTasksViewModel::Dependencies { watcher.get(), {}, false }, &clock);
    // The lines a row draws depend on its width, so the view gets a size and is shown before they
    // are read.
    view.resize(700, 600);
    view.show();
    settle();
    ASSERT_EQ(view.cards().size(), 1);
    const auto rows = view.cards().front()->rows();
    ASSERT_EQ(rows.size(), 5); // the open ones
    // The first two lines of the table are ticked and therefore hidden here, which makes the third
    // one the first row.
    EXPECT_EQ(rows.front()->shownLines(), QStringList { QStringLiteral("indented") });
}

// The notes are added out of order and must come back by time of change, newest first. The trashed
// note is the newest of all and has an open task, yet it must appear in neither mode; the notes
// without tasks get no group.
TEST_F(AllTasksTest, GroupsAndCountsFollowTheModeAndTheQueryOrder)
{
    addNote(QStringLiteral("Two of five"), QStringLiteral("- [x] a\n- [ ] b\n- [X] c\n- [ ] d\n- [ ] e\n"), 5);
    addNote(QStringLiteral("All done"), QStringLiteral("- [x] done\n- [x] too\n"), 3);
    addNote(QStringLiteral("Deleted"), QStringLiteral("- [ ] gone\n"), 1, true);
    addNote(QStringLiteral("No body"), std::nullopt, 2);
    addNote(QStringLiteral("Empty body"), QString(), 2);
    addNote(QStringLiteral("Prose"), QStringLiteral("Just words\n- a list item\n"), 2);
    addNote(QString(), QStringLiteral("- [ ] untitled task"), 4);

    AllTasksView view(AllTasksViewModel::Dependencies { watcher.get(), {}, false }, &clock);
    AllTasksViewModel& model = view.model();
    EXPECT_FALSE(model.showCompleted());
    EXPECT_EQ(titles(model), (QStringList { QString(), QStringLiteral("Two of five") }));
    // The total covers the listed groups only: 3 + 1 open tasks of 5 + 1. "All done" has nothing
    // open, so its two tasks join the total once all are shown, which gives 8 below.
    EXPECT_EQ(model.countLine(), QStringLiteral("4 open of 6 total"));
    EXPECT_EQ(view.countLabel()->text(), QStringLiteral("4 open of 6 total"));
    EXPECT_EQ(view.filterButton()->text(), QStringLiteral("Open"));
    ASSERT_EQ(view.cards().size(), 2);
    // The model keeps the empty title, as the titles above show; the card puts the substitute in
    // its place.
    EXPECT_EQ(view.cards()[0]->titleLabel()->text(), QStringLiteral("Untitled"));
    // Progress counts the whole note, also while its two ticked tasks have no row: "2 of 5" stands
    // over three rows.
    EXPECT_EQ(view.cards()[1]->progressLabel()->text(), QStringLiteral("2 of 5"));
    EXPECT_EQ(view.cards()[1]->rows().size(), 3);
    // Reckoned from the fixture's clock, which the view was given: the note changed at 11:55 on
    // the day that clock shows.
    EXPECT_TRUE(view.cards()[1]->dateLabel()->text().startsWith(QStringLiteral("Today, ")))
        << view.cards()[1]->dateLabel()->text().toStdString();

    // No event loop runs between this click and the checks, so model, labels and cards must all
    // have followed when the click returns.
    QTest::mouseClick(view.filterButton(), Qt::LeftButton);
    EXPECT_TRUE(model.showCompleted());
    EXPECT_EQ(view.filterButton()->text(), QStringLiteral("All"));
    EXPECT_EQ(titles(model), (QStringList { QStringLiteral("All done"), QString(), QStringLiteral("Two of five") }));
    EXPECT_EQ(model.countLine(), QStringLiteral("4 open of 8 total"));
    ASSERT_EQ(view.cards().size(), 3);
    EXPECT_EQ(view.cards()[2]->progressLabel()->text(), QStringLiteral("2 of 5"));
    EXPECT_EQ(view.cards()[2]->rows().size(), 5);
    // Switching parses nothing again.
    const qint64 parsed = model.parsedBodyCount();
    model.toggleShowCompleted();
    EXPECT_EQ(model.parsedBodyCount(), parsed);
}

// A note with only ticked tasks has no group in the default mode, so even the total is 0 at first
// and becomes 2 after the switch.
TEST_F(AllTasksTest, EveryTaskDoneShowsTheEmptyStateUntilAllAreShown)
{
    addNote(QStringLiteral("Finished"), QStringLiteral("- [x] one\n- [x] two\n"), 1);
    AllTasksView view(AllTasksViewModel::Dependencies { watcher.get(), {}, false }, &clock);
    EXPECT_TRUE(view.showsEmptyState());
    EXPECT_EQ(view.countLabel()->text(), QStringLiteral("0 open of 0 total"));
    view.filterButton()->click();
    EXPECT_FALSE(view.showsEmptyState());
    EXPECT_EQ(view.countLabel()->text(), QStringLiteral("0 open of 2 total"));
    ASSERT_EQ(view.cards().size(), 1);
    // A fresh screen starts on the open tasks again.
    AllTasksView again(AllTasksViewModel::Dependencies { watcher.get(), {}, false }, &clock);
    // The first view still shows all tasks at this point, so the mode must belong to one screen's
    // model and not be shared between them.
    EXPECT_FALSE(again.model().showCompleted());
    EXPECT_TRUE(again.showsEmptyState());
}

// The scroll bar is there only while the cards are taller than the view.
TEST_F(AllTasksTest, TheScrollBarShowsOnlyWhenTheCardsOverflow)
{
    addNote(QStringLiteral("Short"), QStringLiteral("- [ ] one\n"), 1);
    AllTasksView view(AllTasksViewModel::Dependencies { watcher.get(), {}, false }, &clock);
    view.resize(900, 600);
    view.show();
    // A child of a hidden window reports itself as not visible, so the check below means something
    // only once the view is on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    settle();
    ASSERT_EQ(view.cards().size(), 1);
    EXPECT_FALSE(view.scrollArea()->verticalScrollBar()->isVisible());

    // Twelve cards of three rows each, all older than "Short", so they line up below it and
    // outgrow the 600 pixels of height.
    for (int i = 0; i < 12; ++i)
        addNote(QStringLiteral("Long %1").arg(i), QStringLiteral("- [ ] a\n- [ ] b\n- [ ] c\n"), 2 + i);
    // The new notes reach the view through the watcher, and the layout follows after that, so this
    // polls instead of checking once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.scrollArea()->verticalScrollBar()->isVisible(); }, 5000));
}

TEST_F(AllTasksTest, HeaderAndRowClicksOpenTheNoteAndChangeNothing)
{
    // Windows line ends and the two blanks after "Ana" are there because a body that was parsed
    // and written back could easily lose them.
    const QString markdown = QStringLiteral("# Plan\r\n- [ ] call Ana  \n- [x] book room\n");
    auto note = addNote(QStringLiteral("Plan"), markdown, 1);
    // The second pass leaves the callback empty: the same clicks must then do nothing at all.
    for (bool withSelect : { true, false }) {
        SCOPED_TRACE(withSelect);
        selected.clear();
        AllTasksViewModel::Dependencies deps { watcher.get(), {}, false };
        if (withSelect)
            deps.onSelectNote = [this](const std::shared_ptr<Note>& n) { selected << n->title(); };
        AllTasksView view(std::move(deps), &clock);
        view.resize(600, 400);
        view.show();
        settle();
        ASSERT_EQ(view.cards().size(), 1);
        QTest::mouseClick(view.cards().front()->header(), Qt::LeftButton);
        QTest::mouseClick(view.cards().front()->rows().front(), Qt::LeftButton);
        const QStringList expected = withSelect ? QStringList { "Plan", "Plan" } : QStringList {};
        EXPECT_EQ(selected, expected);
        // A click must not even leave an unsaved change behind, since a later save of this context
        // would write it out.
        EXPECT_FALSE(context().hasChanges());
    }
    // Byte for byte, as a second reader of the file sees it.
    ModelContainer second(CorvaneModelSchema::schema(), ModelConfiguration::file(storePath()));
    FetchDescriptor<Note> byId;
    byId.predicate = Where("id") == note->id();
    auto found = second.mainContext().fetch(byId);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front()->userNotesMarkdown(), markdown);
}

TEST_F(AllTasksTest, NotesWrittenElsewhereAreReadForTheirCardsAndFollowARename)
{
    // All written by a second container: this context holds none of them.
    std::vector<QUuid> ids;
    {
        ModelContainer second(CorvaneModelSchema::schema(), ModelConfiguration::file(storePath()));
        // Note i was changed i minutes ago, so ids[i] is also the id expected at place i of the
        // list. The container closes at the end of this block, before the view opens.
        for (int i = 0; i < 30; ++i) {
            auto note = std::make_shared<Note>(QStringLiteral("Note %1").arg(i), QString(), std::nullopt, QString(),
                std::nullopt, std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_, clock);
            note->setUserNotesMarkdown(QStringLiteral("- [ ] a\n- [ ] b\n- [ ] c\n"));
            note->setUpdatedAt(clock.now().addSecs(-60 * i));
            second.mainContext().insert(note);
            ids.push_back(note->id());
        }
        second.mainContext().save();
    }
    AllTasksView view(AllTasksViewModel::Dependencies { watcher.get(),
                          [this](const std::shared_ptr<Note>& n) { selected << n->title(); }, false },
        &clock);
    view.resize(600, 400);
    view.show();
    settle();
    AllTasksViewModel& model = view.model();
    ASSERT_EQ(model.groups().size(), 30);
    // The model lists all 30 groups, but the view makes cards for just a part of them: enough to
    // reach index 3, used below, and fewer than 30.
    ASSERT_GE(view.cards().size(), 4);
    ASSERT_LT(view.cards().size(), 30);
    // The first group has a card and the last one lies far below the visible part, yet both must
    // deliver their note when asked.
    for (qsizetype i : { qsizetype(0), qsizetype(29) }) {
        EXPECT_EQ(model.group(i).id, ids[size_t(i)]);
        ASSERT_TRUE(model.group(i).note);
        EXPECT_EQ(model.group(i).note->title(), QStringLiteral("Note %1").arg(i));
    }
    EXPECT_EQ(view.cards()[3]->titleLabel()->text(), QStringLiteral("Note 3"));
    QTest::mouseClick(view.cards()[3]->rows().front(), Qt::LeftButton);
    EXPECT_EQ(selected, QStringList { QStringLiteral("Note 3") });

    // Renamed elsewhere, body untouched: the card shows the new title.
    {
        ModelContainer second(CorvaneModelSchema::schema(), ModelConfiguration::file(storePath()));
        FetchDescriptor<Note> byId;
        byId.predicate = Where("id") == ids[0];
        auto found = second.mainContext().fetch(byId);
        ASSERT_EQ(found.size(), 1u);
        found.front()->setTitle(QStringLiteral("Renamed"));
        second.mainContext().save();
    }
    QElapsedTimer waited;
    waited.start();
    // Polls for a second at most, as the news has to travel through the file. The check after the
    // loop repeats the condition, so a timeout ends as a failure that prints the title.
    while (view.cards()[0]->titleLabel()->text() != QStringLiteral("Renamed") && waited.elapsed() < 1000)
        QTest::qWait(20);
    EXPECT_EQ(view.cards()[0]->titleLabel()->text(), QStringLiteral("Renamed"));
    EXPECT_EQ(model.group(0).note->title(), QStringLiteral("Renamed"));
    // Still one parse for each of the 30 bodies: a new title alone gives no reason to parse again.
    EXPECT_EQ(model.parsedBodyCount(), 30);
}

TEST_F(AllTasksTest, AnotherWritersEditShowsAndOnlyThatNoteIsParsedAgain)
{
    for (int i = 0; i < 5; ++i)
        addNote(QStringLiteral("Note %1").arg(i), QStringLiteral("- [ ] task %1\n").arg(i), 10 + i);
    // The oldest of the six, so it starts in last place and its later jump to the first can be
    // told apart.
    auto edited = addNote(QStringLiteral("Edited"), QStringLiteral("- [ ] first\n"), 20);
    auto model = makeModel();
    ASSERT_EQ(model->groups().size(), 6);
    EXPECT_EQ(model->parsedBodyCount(), 6);
    EXPECT_EQ(titles(*model).last(), QStringLiteral("Edited"));

    {
        // A second container stands in for corvane-mcp.
        ModelContainer second(CorvaneModelSchema::schema(), ModelConfiguration::file(storePath()));
        FetchDescriptor<Note> byId;
        byId.predicate = Where("id") == edited->id();
        auto found = second.mainContext().fetch(byId);
        ASSERT_EQ(found.size(), 1u);
        found.front()->setUserNotesMarkdown(QStringLiteral("- [ ] first\n- [ ] second\n"));
        // The new time is what moves the note to the top; the body alone only adds a task.
        found.front()->setUpdatedAt(clock.now());
        second.mainContext().save();
    }
    QElapsedTimer waited;
    waited.start();
    // Six notes with one task each give 6, and the second task of the edited one makes 7.
    while (model->totalCount() < 7 && waited.elapsed() < 1000)
        QTest::qWait(20);
    EXPECT_EQ(model->totalCount(), 7);
    EXPECT_EQ(titles(*model).first(), QStringLiteral("Edited"));
    EXPECT_EQ(model->groups().first().tasks.size(), 2);
    // Six parses for the first read and one for the changed body; the five other notes must not be
    // parsed again although the change came from outside.
    EXPECT_EQ(model->parsedBodyCount(), 7);

    // A deletion of our own drops its card and parses nothing.
    edited->setDeletedAt(clock.now());
    context().save();
    settle();
    // The extra wait gives late news from the store time to arrive, so that a parse caused by it
    // would still be counted below.
    QTest::qWait(80);
    EXPECT_EQ(model->groups().size(), 5);
    EXPECT_EQ(model->parsedBodyCount(), 7);
}

TEST_F(AllTasksTest, AnEditRetellsOnlyTheCardOfTheEditedNote)
{
    auto first = addNote(QStringLiteral("First"), QStringLiteral("- [ ] one\n- [x] two\n"), 1);
    addNote(QStringLiteral("Second"), QStringLiteral("- [ ] three\n"), 2);
    addNote(QStringLiteral("Third"), QStringLiteral("- [ ] four\n"), 3);
    AllTasksView view(AllTasksViewModel::Dependencies { watcher.get(), {}, false }, &clock);
    view.resize(600, 400);
    view.show();
    settle();
    ASSERT_EQ(view.cards().size(), 3);
    // Guarded pointers turn null when their card is deleted. With plain ones, a rebuilt card that
    // happened to land at the old address would pass for the kept one.
    const QPointer<TaskGroupCard> edited = view.cards()[0];
    const QPointer<TaskGroupCard> second = view.cards()[1];
    const QPointer<TaskGroupCard> third = view.cards()[2];

    // Moved below the others by an older change: the other cards stay as made.
    first->setUserNotesMarkdown(QStringLiteral("- [ ] one\n- [ ] two\n"));
    // Ten minutes ago is older than the 2 and 3 minutes of the others, so the card has to move
    // from the first place to the last.
    first->setUpdatedAt(clock.now().addSecs(-60 * 10));
    context().save();
    QElapsedTimer waited;
    waited.start();
    // Three tasks are open at first; unticking "two" makes it four.
    while (view.model().openCount() < 4 && waited.elapsed() < 1000)
        QTest::qWait(10);
    ASSERT_EQ(view.cards().size(), 3);
    EXPECT_EQ(view.cards()[0], second.data());
    EXPECT_EQ(view.cards()[1], third.data());
    // The edited note's card moved with it and shows its new rows.
    EXPECT_EQ(view.cards()[2], edited.data());
    EXPECT_EQ(view.cards()[2]->titleLabel()->text(), QStringLiteral("First"));
    ASSERT_EQ(view.cards()[2]->rows().size(), 2);
    // This task was ticked before and had no row, so the kept card had to add one.
    EXPECT_EQ(view.cards()[2]->rows()[1]->task().text, QStringLiteral("two"));
    EXPECT_FALSE(view.cards()[2]->rows()[1]->task().isCompleted);
    EXPECT_EQ(view.cards()[2]->progressLabel()->text(), QStringLiteral("0 of 2"));
    settle();
    // In Qt a child added to a parent that is already visible stays hidden until it is shown, so a
    // new row could be in the list and still not be drawn.
    for (TaskRowView* row : view.cards()[2]->rows())
        EXPECT_TRUE(row->isVisible());

    // The switch keeps every card.
    view.filterButton()->click();
    ASSERT_EQ(view.cards().size(), 3);
    EXPECT_EQ(view.cards()[0], second.data());
    // Nothing is ticked any more, so the switch changes neither the cards nor the total.
    EXPECT_EQ(view.countLabel()->text(), QStringLiteral("4 open of 4 total"));
}

TEST_F(AllTasksTest, ARowDrawsItsCurrentTextAfterEditsAndWidthChanges)
{
    // One row told each step in turn, beside a row made afresh for the same
    // task at the same size: what it keeps of an earlier text or width
    // must never show.
    struct Step {
        const char* what;
        QString text;
        bool completed;
        int width;
    };
    const QString longText = QStringLiteral("Ask the venue whether the deposit covers the sound check, the late "
                                            "finish and the second room, and get it in writing this time");
    // The order matters, as each step starts from what the one before left behind: first the text
    // changes alone, then the width, then the tick, and at the end a long text gives way to a
    // short one.
    const Step steps[] = {
        { "first text", QStringLiteral("Call the venue about the deposit"), false, 420 },
        { "text edited at the same width", QStringLiteral("Call the caterer about the menu"), false, 420 },
        { "narrower: two lines", QStringLiteral("Call the caterer about the menu"), false, 150 },
        { "wider again: one line", QStringLiteral("Call the caterer about the menu"), false, 420 },
        { "ticked: struck through", QStringLiteral("Call the caterer about the menu"), true, 420 },
        { "blanks at its end", QStringLiteral("Call the caterer   "), true, 420 },
        { "long text cut after two lines", longText, true, 220 },
        { "short text at that width", QStringLiteral("Done"), false, 220 },
    };
    // The hosts are declared before the rows, so each row is destroyed first and detaches itself;
    // a host that went first would try to delete a row that lives on the stack.
    QWidget host;
    QWidget freshHost;
    TaskRowView row(ParsedTask {}, &host);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        ParsedTask task;
        task.text = step.text;
        task.isCompleted = step.completed;
        // Painted at the last step's text and width before being told.
        (void)row.grab();
        // The task comes before the size, since heightForWidth has to measure the new text. The
        // other way round, the row would keep the height of the previous one.
        row.setTask(task);
        row.resize(step.width, row.heightForWidth(step.width));
        TaskRowView fresh(task, &freshHost);
        // Takes the size over from the reused row: images of different sizes would differ whatever
        // was drawn.
        fresh.resize(row.size());
        EXPECT_EQ(row.shownLines(), fresh.shownLines());
        // Compares the pixels too, because the line texts alone would not show a missing or
        // leftover strike-through.
        EXPECT_EQ(row.grab().toImage(), fresh.grab().toImage());
    }
    EXPECT_EQ(row.shownLines(), QStringList { QStringLiteral("Done") });
}

TEST_F(AllTasksTest, TheSwitchKeepsTheRowsOfOpenTasksAndAddsOnlyTheDoneOnes)
{
    addNote(QStringLiteral("Mixed"), QStringLiteral("- [ ] a\n- [x] b\n- [ ] c\n- [x] d\n"), 1);
    AllTasksView view(AllTasksViewModel::Dependencies { watcher.get(), {}, false }, &clock);
    view.resize(600, 400);
    view.show();
    settle();
    ASSERT_EQ(view.cards().size(), 1);
    TaskGroupCard* card = view.cards().front();
    // The rows of "a" and "c", at places 0 and 1 while the ticked tasks are hidden. Once "b" and
    // "d" are in, "c" has to be the same widget at place 2.
    const QList<QPointer<TaskRowView>> open { card->rows()[0], card->rows()[1] };
    view.filterButton()->click();
    ASSERT_EQ(view.cards().front(), card);
    ASSERT_EQ(card->rows().size(), 4);
    QStringList texts;
    for (TaskRowView* row : card->rows())
        texts << row->task().text;
    EXPECT_EQ(texts, (QStringList { "a", "b", "c", "d" }));
    EXPECT_EQ(card->rows()[0], open[0].data());
    EXPECT_EQ(card->rows()[2], open[1].data());
    // Back to the open tasks: the done rows go, the open ones stay.
    const QPointer<TaskRowView> done = card->rows()[1];
    view.filterButton()->click();
    ASSERT_EQ(card->rows().size(), 2);
    EXPECT_EQ(card->rows()[0], open[0].data());
    EXPECT_EQ(card->rows()[1], open[1].data());
    // No event loop has run since the click, so the row must be destroyed during the switch
    // itself; a deletion put off until later would still leave it alive here.
    EXPECT_TRUE(done.isNull());
    // A click on a kept row still opens the note.
    selected.clear();
    // The first view was made without a callback, so the click needs a second view that has one.
    AllTasksView withSelect(AllTasksViewModel::Dependencies { watcher.get(),
                                [this](const std::shared_ptr<Note>& n) { selected << n->title(); }, false },
        &clock);
    withSelect.resize(600, 400);
    withSelect.show();
    settle();
    // Two clicks go to all tasks and back, so the last row, "c", has been through both switches
    // when it is clicked.
    withSelect.filterButton()->click();
    withSelect.filterButton()->click();
    settle();
    QTest::mouseClick(withSelect.cards().front()->rows().back(), Qt::LeftButton);
    EXPECT_EQ(selected, QStringList { "Mixed" });
}

// What a model shows, to hold a followed list against one read afresh.
QStringList allTasksShown(AllTasksViewModel& model)
{
    // The count line comes first, then one line per group. Note A with a1 open and a2 ticked reads
    // "<id> A: a1 / 2" among the open tasks and "<id> A: a1 a2(x) / 2" among all, so a lost hidden
    // task shows up in either mode.
    QStringList out { model.countLine() };
    for (qsizetype i = 0; i < model.groups().size(); ++i) {
        const NoteTaskGroup& group = model.group(i);
        QString line = group.id.toString() + QLatin1Char(' ') + group.note->title() + QLatin1Char(':');
        for (const ParsedTask& task : group.tasks)
            line += QLatin1Char(' ') + task.text + (task.isCompleted ? QStringLiteral("(x)") : QString());
        line += QStringLiteral(" / %1").arg(group.allTasks.size());
        out << line;
    }
    return out;
}

// One model lives through all the edits, and after each it is held against a model that has just
// read the store. Following the saved notes must give the same list as reading everything again.
TEST_F(AllTasksTest, OwnSavesAreFollowedFromTheNotesTheyWroteAndEqualAFreshRead)
{
    auto a = addNote(QStringLiteral("A"), QStringLiteral("- [ ] a1\n- [x] a2\n"), 1);
    auto b = addNote(QStringLiteral("B"), QStringLiteral("- [ ] b1\n"), 2);
    auto c = addNote(QStringLiteral("C"), QStringLiteral("- [x] c1\n- [ ] c2\n- [ ] c3\n"), 3);
    auto prose = addNote(QStringLiteral("Prose"), QStringLiteral("no boxes here"), 4);
    auto twin = addNote(QStringLiteral("Twin"), QStringLiteral("- [ ] twin\n"), 5);
    const QDateTime now = clock.now();
    struct Case {
        const char* name;
        std::function<void()> edit;
        bool readsStore; // a tie or a new row: the list is read again
    };
    // The cases build on each other and cannot be reordered freely: "renamed" empties the title of
    // the note that gained its task one step earlier, and "two notes at once" takes A back out of
    // the trash.
    const Case cases[] = {
        { "a task added", [&] { b->setUserNotesMarkdown(QStringLiteral("- [ ] b1\n- [ ] b2\n")); }, false },
        { "moved to the top", [&] { c->setUpdatedAt(now.addSecs(30)); }, false },
        { "moved to the end", [&] { a->setUpdatedAt(now.addSecs(-3600)); }, false },
        { "every task ticked in the text", [&] { b->setUserNotesMarkdown(QStringLiteral("- [x] b1\n- [X] b2\n")); },
            false },
        { "tasks gone", [&] { c->setUserNotesMarkdown(QStringLiteral("plain again")); }, false },
        { "a note without tasks gains some", [&] { prose->setUserNotesMarkdown(QStringLiteral("- [ ] now one\n")); },
            false },
        { "renamed", [&] { prose->setTitle(QString()); }, false },
        { "moved to trash", [&] { a->setDeletedAt(now); }, false },
        { "a tie in time", [&] { twin->setUpdatedAt(prose->updatedAt()); }, true },
        { "two notes at once",
            [&] {
                a->setDeletedAt(std::nullopt);
                b->setUserNotesMarkdown(QStringLiteral("- [ ] b again\n"));
                b->setUpdatedAt(now.addSecs(120));
            },
            false },
        { "a new note", [&] { addNote(QStringLiteral("New"), QStringLiteral("- [ ] fresh\n"), 0); }, true },
    };
    auto model = makeModel();
    // The news of the notes' inserts, which the first read already holds.
    settle();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The counters run on over all cases, so each case is measured by the difference.
        const qint64 reads = model->storeReadCount();
        const qint64 parsed = model->parsedBodyCount();
        int signals = 0;
        const auto counted = QObject::connect(model.get(), &AllTasksViewModel::groupsChanged, [&] { ++signals; });
        test.edit();
        // The case of the new note has already saved inside addNote, so nothing is left to write
        // here, and the model must still signal just once.
        context().save();
        settle();
        // The slot refers to this round's `signals`. Left connected, it would write to a variable
        // that is gone in the next round.
        QObject::disconnect(counted);
        // One signal per case, also where two notes change in a single save.
        EXPECT_EQ(signals, 1);
        EXPECT_EQ(model->storeReadCount() - reads, test.readsStore ? 1 : 0);
        // At most two notes change in one case. The limit holds for the cases that read the store
        // again too, so bodies already parsed must be reused there.
        EXPECT_LE(model->parsedBodyCount() - parsed, 2);
        const auto fresh = makeModel();
        EXPECT_EQ(allTasksShown(*model), allTasksShown(*fresh));
        // Compared in both modes, since a note with nothing but ticked tasks is missing from the
        // open list and an error in it would go unseen. The model then goes back to the mode the
        // next case starts from.
        model->setShowCompleted(true);
        fresh->setShowCompleted(true);
        EXPECT_EQ(allTasksShown(*model), allTasksShown(*fresh));
        model->setShowCompleted(false);
    }
}

// Twenty bodies without a box and two with one give 2 parses, not 22. The link in the prose shows
// that a bracket alone is not enough to have a body parsed.
TEST_F(AllTasksTest, OneEditParsesOnlyThatNoteAndBodiesWithoutBoxesAreNeverParsed)
{
    for (int i = 0; i < 20; ++i)
        addNote(
            QStringLiteral("Prose %1").arg(i), QStringLiteral("Notes without a single box, [links](x) too"), 30 + i);
    auto edited = addNote(QStringLiteral("Edited"), QStringLiteral("- [ ] one\n"), 5);
    addNote(QStringLiteral("Other"), QStringLiteral("- [ ] other\n"), 6);
    auto model = makeModel();
    settle();
    EXPECT_EQ(model->parsedBodyCount(), 2);
    const qint64 reads = model->storeReadCount();
    edited->setUserNotesMarkdown(QStringLiteral("- [ ] one\n- [x] two\n"));
    context().save();
    settle();
    EXPECT_EQ(model->parsedBodyCount(), 3);
    EXPECT_EQ(model->storeReadCount(), reads);
    // "one" and "other" are open and "two" is ticked. The total includes "two" because its note is
    // listed for the sake of "one".
    EXPECT_EQ(model->countLine(), QStringLiteral("2 open of 3 total"));
    ASSERT_EQ(model->groups().size(), 2);
    EXPECT_EQ(model->groups().first().allTasks.size(), 2);
    EXPECT_EQ(AllTasksViewModel::progressText(model->groups().first()), QStringLiteral("1 of 2"));
}

// The quick look that decides whether a body is parsed. It may say yes too often, as for "[ ]"
// without a dash, which costs no more than a parse; a wrong no would lose the tasks of that note.
TEST_F(AllTasksTest, BoxesDecideWhetherABodyIsParsed)
{
    const struct {
        const char* text;
        bool mayHold;
    } cases[] = {
        { "- [ ] a", true },
        { "- [x] a", true },
        { "- [X] a", true },
        { "[ ]", true },
        { "- [y] a", false },
        { "- [] a", false },
        { "", false },
        { "[link](url)", false },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(AllTasksViewModel::mayHoldTasks(QString::fromUtf8(test.text)), test.mayHold);
    }
}

} // namespace
} // namespace corvane::test
