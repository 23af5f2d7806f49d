/*
 * Runs the imports view against a real store file and checks which notes it lists, in what order,
 * and how its buttons, cards and scroll bar behave. addNote() writes each note through the
 * container's main context and saves it, and a view built from deps() gets the watcher on that
 * same context. Changes saved while a view is open reach it once events run, so tests call
 * settle() or wait before checking. Button and card clicks come back through callbacks into the
 * fixture's presented and selected.
 */
#include "app/ui/lists/YouTubeImportsView.h"
#include "app/ui/lists/YouTubeImportsViewModel.h"
#include "app/ui/shell/WorkspaceButtons.h"
#include "core/model/Note.h"
#include "core/store/CorvaneModelSchema.h"
#include "platform/persistence/LiveQuery.h"
#include "platform/persistence/ModelContainer.h"
#include "platform/persistence/ModelContext.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace corvane::test {
namespace {

// A real store file in a private home, its change watcher and a presenter
// that only counts.
class YouTubeImportsTest : public ::testing::Test {
protected:
    YouTubeImportsTest()
    {
        QDir().mkpath(home.dataHome());
        store = std::make_unique<ModelContainer>(
            CorvaneModelSchema::schema(), ModelConfiguration::file(home.dataHome() + QStringLiteral("/youtube.store")));
        watcher = std::make_unique<StoreChangeWatcher>(context(), 50);
    }

    ModelContext& context() { return store->mainContext(); }

    // minutesAgo counts back from the fixed clock, so 30 gives a creation time of 11:30. Each call
    // saves on its own, so an open view can see one store change per note.
    std::shared_ptr<Note> addNote(
        const QString& title, const std::optional<QString>& videoId, int minutesAgo, bool deleted = false)
    {
        auto note = std::make_shared<Note>(title, QString(), std::nullopt, QString(), std::nullopt, std::nullopt,
            std::nullopt, NoteScope::personal, NoteVisibility::private_, clock);
        note->setYoutubeVideoId(videoId);
        note->setCreatedAt(clock.now().addSecs(-60 * minutesAgo));
        note->setUpdatedAt(note->createdAt());
        if (deleted)
            note->setDeletedAt(clock.now());
        context().insert(note);
        context().save();
        return note;
    }

    // The watcher is lent as a raw pointer and both callbacks capture the fixture, so a view built
    // from this must be gone before the fixture is.
    YouTubeImportsViewModel::Dependencies deps()
    {
        YouTubeImportsViewModel::Dependencies d;
        d.watcher = watcher.get();
        d.presentFromClipboard = [this] { ++presented; };
        d.onSelectNote = [this](const std::shared_ptr<Note>& note) { selected << note->title(); };
        return d;
    }

    // Repeated passes let events posted by one pass run in a later one. It does not sleep, so work
    // behind a longer timer needs a real wait.
    static void settle()
    {
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

    static QStringList titles(const YouTubeImportsViewModel& model)
    {
        QStringList out;
        for (const auto& note : model.notes())
            out << note->title();
        return out;
    }

    // Declaration order matters: members are destroyed in reverse, so the watcher goes before the
    // store whose context it uses, and the store before its home directory.
    TestHome home;
    FakeClock clock { QDateTime(QDate(2026, 3, 11), QTime(12, 0), QTimeZone("Europe/Berlin")) };
    std::unique_ptr<ModelContainer> store;
    std::unique_ptr<StoreChangeWatcher> watcher;
    int presented = 0;
    QStringList selected;
};

TEST_F(YouTubeImportsTest, LiveImportsOnlyNewestCreatedFirstAndEditsKeepTheirPlace)
{
    auto older = addNote(QStringLiteral("Older talk"), QStringLiteral("abc123"), 30);
    addNote(QStringLiteral("Newer talk"), QStringLiteral("def456"), 10);
    addNote(QStringLiteral("Deleted talk"), QStringLiteral("ghi789"), 5, true);
    // This id is present but empty, while the next note has no id at all; both must stay out of
    // the list.
    addNote(QStringLiteral("Empty id"), QString(), 4);
    addNote(QStringLiteral("Plain note"), std::nullopt, 3);

    YouTubeImportsView view(deps());
    EXPECT_FALSE(view.showsEmptyState());
    EXPECT_EQ(titles(view.model()), (QStringList { "Newer talk", "Older talk" }));

    // The edit moves the update time to 12:00, past the other note's 11:50. Sorting by update time
    // would now put this one first, so the unchanged order shows that creation time decides.
    older->setTitle(QStringLiteral("Older talk, renamed"));
    older->setUpdatedAt(clock.now());
    context().save();
    settle();
    EXPECT_EQ(titles(view.model()), (QStringList { "Newer talk", "Older talk, renamed" }));
}

TEST_F(YouTubeImportsTest, BothButtonsPresentOnceAndACardClickOpensItsNote)
{
    {
        YouTubeImportsView empty(deps());
        EXPECT_TRUE(empty.showsEmptyState());
        empty.emptyImportButton()->click();
        EXPECT_EQ(presented, 1);
    }
    addNote(QStringLiteral("First"), QStringLiteral("aaa"), 20);
    addNote(QStringLiteral("Second"), QStringLiteral("bbb"), 10);
    YouTubeImportsView view(deps());
    view.resize(900, 600);
    view.show();
    settle();
    view.importButton()->click();
    // The count carries over from the empty view's click, so one more click makes two.
    EXPECT_EQ(presented, 2);

    ASSERT_FALSE(view.showsEmptyState());
    (void)view.grab();
    EXPECT_EQ(view.grid()->lastPaintedCount(), 2);
    // Newest comes first, so index 0 is "Second" (11:50) and index 1 is "First" (11:40), which is
    // why the click below selects "First".
    const QRectF second = view.grid()->cardRect(1);
    EXPECT_GT(second.left(), view.grid()->cardRect(0).right());
    QTest::mouseClick(view.grid()->viewport(), Qt::LeftButton, {}, second.center().toPoint());
    EXPECT_EQ(selected, QStringList { "First" });
    EXPECT_FALSE(context().hasChanges());
}

// The scroll bar is there only while the cards are taller than the view.
TEST_F(YouTubeImportsTest, TheScrollBarShowsOnlyWhenTheCardsOverflow)
{
    addNote(QStringLiteral("First"), QStringLiteral("aaa"), 20);
    YouTubeImportsView view(deps());
    view.resize(900, 600);
    view.show();
    // isVisible() is also false for a child of a window that is not shown, so the window must be
    // up before the hidden scroll bar means anything.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    settle();
    EXPECT_FALSE(view.grid()->verticalScrollBar()->isVisible());

    // The offsets run from 19 down to 1 and start again at i = 19, so every added note is newer
    // than "First" at 20 minutes, and some share a creation time.
    for (int i = 0; i < 24; ++i)
        addNote(QStringLiteral("Talk %1").arg(i), QStringLiteral("v%1").arg(i), 19 - i % 19);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.grid()->verticalScrollBar()->isVisible(); }, 5000));
    EXPECT_GT(view.grid()->verticalScrollBar()->maximum(), 0);
}

} // namespace
} // namespace corvane::test
