// A live property query, and an object query told to, fetch again only for
// changes that may touch what they read, and always for changes they cannot
// see into.
#include "tests/core/store/StoreFixture.h"
#include "tests/support/RunTask.h"

#include "platform/persistence/LiveQuery.h"

#include <QCoreApplication>

namespace corvane::test {
namespace {

class LivePropertyQueryTest : public StoreFixture {
protected:
    // Folder ids of the live notes, oldest first.
    QStringList shown() const
    {
        QStringList out;
        for (const auto& row : rows->results()) {
            const auto* folder = std::get_if<QUuid>(&row.values[0]);
            out << (folder ? folder->toString(QUuid::WithoutBraces).left(4) : QStringLiteral("-"));
        }
        return out;
    }

    std::unique_ptr<ModelContainer> container = open();
    ModelContext& context = container->mainContext();
    StoreChangeWatcher watcher { context, 60'000 };
    std::unique_ptr<LivePropertyQuery<Note>> rows;
    int changes = 0;
};

TEST_F(LivePropertyQueryTest, FetchesAgainOnlyForChangesItMaySee)
{
    auto a = makeNote(QStringLiteral("a"));
    auto b = makeNote(QStringLiteral("b"));
    context.insert(a);
    context.insert(b);
    context.save();
    QCoreApplication::processEvents(); // the news of these inserts goes before the query
    FetchDescriptor<Note> live;
    live.predicate = Where(QStringLiteral("deletedAt")).isNull();
    live.sortBy = { { QStringLiteral("createdAt"), SortOrder::Forward }, { QStringLiteral("title"), SortOrder::Forward } };
    rows = std::make_unique<LivePropertyQuery<Note>>(
        watcher, live, QStringList { QStringLiteral("folderId") }, &context, [this] { ++changes; });
    const QUuid folder = QUuid::createUuid();
    const QString f = folder.toString(QUuid::WithoutBraces).left(4);
    auto second = open(); // another writer on the file
    std::shared_ptr<Note> c;

    struct Step {
        const char* name;
        std::function<void()> act;
        bool fetches;
        QStringList shown;
    };
    const Step steps[] = {
        { "a body edit", [&] { a->setUserNotes(QStringLiteral("text")); }, false, { "-", "-" } },
        { "a filed note", [&] { a->setFolderId(folder); }, true, { f, "-" } },
        { "a sort key", [&] { b->setTitle(QStringLiteral("0")); }, true, { "-", f } },
        { "a new note",
            [&] {
                c = makeNote(QStringLiteral("c"));
                context.insert(c);
            },
            true, { "-", f, "-" } },
        { "a predicate key", [&] { c->setDeletedAt(QDateTime::currentDateTimeUtc()); }, true, { "-", f } },
        { "another writer's change",
            [&] {
                auto theirs = second->mainContext().fetch(FetchDescriptor<Note> {});
                for (const auto& n : theirs)
                    if (n->id() == b->id())
                        n->setFolderId(folder);
                second->mainContext().save();
                watcher.poll();
            },
            true, { f, f } },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const quint64 before = rows->generation();
        const int changesBefore = changes;
        step.act();
        if (context.hasChanges())
            context.save();
        ASSERT_TRUE(waitUntil([&] { return changes > changesBefore; }));
        EXPECT_EQ(rows->generation() != before, step.fetches);
        EXPECT_EQ(shown(), step.shown);
    }

    // Results that took in an unsaved value are fetched again at the next
    // change, whatever it was: the value may have been dropped since.
    b->setFolderId(std::nullopt);
    rows->refetch();
    EXPECT_EQ(shown(), (QStringList { "-", f }));
    context.rollback();
    a->setUserNotes(QStringLiteral("more text"));
    context.save();
    const int changesBefore = changes;
    ASSERT_TRUE(waitUntil([&] { return changes > changesBefore; }));
    EXPECT_EQ(shown(), (QStringList { f, f }));
}

class LiveObjectQueryTest : public StoreFixture {
protected:
    QStringList titles() const
    {
        QStringList out;
        for (const auto& note : newest->results())
            out << note->title();
        return out;
    }

    std::unique_ptr<ModelContainer> container = open();
    ModelContext& context = container->mainContext();
    StoreChangeWatcher watcher { context, 60'000 };
    std::unique_ptr<LiveQuery<Note>> newest;
    int changes = 0;
};

// The two newest live notes by creation: an edit of a listed note is seen
// in place, only changes that may add, drop or move one fetch again.
TEST_F(LiveObjectQueryTest, FetchesAgainOnlyWhenItsRowsMayChange)
{
    auto note = [&](const QString& title, qint64 minute) {
        auto n = makeNote(title);
        n->setCreatedAt(QDateTime::fromMSecsSinceEpoch(1700000000000 + minute * 60'000, Qt::UTC));
        context.insert(n);
        return n;
    };
    auto a = note(QStringLiteral("a"), 1);
    auto b = note(QStringLiteral("b"), 2);
    context.save();
    QCoreApplication::processEvents();
    FetchDescriptor<Note> live;
    live.predicate = Where(QStringLiteral("deletedAt")).isNull();
    live.sortBy = { { QStringLiteral("createdAt"), SortOrder::Reverse } };
    live.fetchLimit = 2;
    newest = std::make_unique<LiveQuery<Note>>(
        watcher, live, &context, [this] { ++changes; }, LiveRefetch::whenRowsMayChange);
    EXPECT_EQ(titles(), (QStringList { "b", "a" }));
    auto second = open();
    std::shared_ptr<Note> c;

    struct Step {
        const char* name;
        std::function<void()> act;
        bool fetches;
        QStringList shown;
    };
    const Step steps[] = {
        { "a title edit", [&] { a->setTitle(QStringLiteral("a2")); }, false, { "b", "a2" } },
        { "a revision",
            [&] {
                auto revision = std::make_shared<NoteRevision>();
                revision->setNoteId(a->id());
                context.insert(revision);
            },
            false, { "b", "a2" } },
        { "a new note", [&] { c = note(QStringLiteral("c"), 3); }, true, { "c", "b" } },
        { "a sort key", [&] { a->setCreatedAt(c->createdAt().addSecs(60)); }, true, { "a2", "c" } },
        { "a predicate key", [&] { a->setDeletedAt(QDateTime::currentDateTimeUtc()); }, true, { "c", "b" } },
        { "another writer's change",
            [&] {
                auto theirs = second->mainContext().fetch(FetchDescriptor<Note> {});
                for (const auto& n : theirs)
                    if (n->id() == b->id())
                        n->setCreatedAt(c->createdAt().addSecs(60));
                second->mainContext().save();
                watcher.poll();
            },
            true, { "b", "c" } },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const quint64 before = newest->generation();
        const int changesBefore = changes;
        step.act();
        if (context.hasChanges())
            context.save();
        ASSERT_TRUE(waitUntil([&] { return changes > changesBefore; }));
        EXPECT_EQ(newest->generation() != before, step.fetches);
        EXPECT_EQ(titles(), step.shown);
    }

    // An unsaved new note in the results is looked for again at the next
    // change, whatever it was: it may have been dropped since.
    note(QStringLiteral("draft"), 9);
    newest->refetch();
    EXPECT_EQ(titles(), (QStringList { "draft", "b" }));
    context.rollback();
    c->setUserNotes(QStringLiteral("text"));
    context.save();
    const int changesBefore = changes;
    ASSERT_TRUE(waitUntil([&] { return changes > changesBefore; }));
    EXPECT_EQ(titles(), (QStringList { "b", "c" }));
}


class WatcherReportTest : public StoreFixture {
protected:
    // What the last `changed` said may have changed.
    struct Seen {
        bool noteRows = false, noteTitle = false, noteKeys = false, recordings = false, transcriptions = false;
        bool operator==(const Seen&) const = default;
    };

    void SetUp() override
    {
        QObject::connect(&watcher, &StoreChangeWatcher::changed, &context, [this] {
            const auto bit = [](int property) { return std::uint64_t(1) << property; };
            const auto& note = Note::entityDescription();
            seen = { watcher.mayHaveChanged(note, 0), watcher.mayHaveChanged(note, bit(Note::Title)),
                watcher.mayHaveChanged(note, bit(Note::DeletedAt) | bit(Note::CreatedAt)),
                watcher.mayHaveChanged(NoteRecording::entityDescription(), ~std::uint64_t(0)),
                watcher.mayHaveChanged(LocalTranscription::entityDescription(), ~std::uint64_t(0)) };
            ++deliveries;
        });
    }

    std::shared_ptr<Note> theirNote(const QUuid& id)
    {
        FetchDescriptor<Note> byId;
        byId.predicate = Where(QStringLiteral("id")) == id;
        return second->mainContext().fetch(byId).front();
    }

    // Saves what another writer changed and waits for the watcher's report.
    ::testing::AssertionResult theySave()
    {
        second->mainContext().save();
        const int before = deliveries;
        watcher.poll();
        if (!waitUntil([&] { return deliveries > before; }))
            return ::testing::AssertionFailure() << "no report of another writer's commit";
        return ::testing::AssertionSuccess();
    }

    // Commits to the file without touching a table of the model.
    void commitElsewhere()
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(storePath().toUtf8().constData(), &db), SQLITE_OK);
        EXPECT_EQ(
            sqlite3_exec(db, "UPDATE Z_METADATA SET Z_VERSION = Z_VERSION", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }

    std::unique_ptr<ModelContainer> container = open();
    ModelContext& context = container->mainContext();
    StoreChangeWatcher watcher { context, 60'000 };
    std::unique_ptr<ModelContainer> second = open(); // another writer on the file
    Seen seen;
    int deliveries = 0;
};

// Another writer's commit, as the watcher reports it: tables it left alone
// are untouched, and for rows this context holds only the properties it set;
// of rows it does not hold, nothing is known.
TEST_F(WatcherReportTest, AnotherWritersCommitReportsWhatItChanged)
{
    auto held = makeNote(QStringLiteral("held"));
    const auto recording = addRecording(held, QStringLiteral("spoken"));
    const auto transcription = recording->transcription();
    context.insert(held);
    auto unheld = makeNote(QStringLiteral("unheld"));
    context.insert(unheld);
    context.save();
    const QUuid unheldId = unheld->id();
    unheld.reset();
    QCoreApplication::processEvents();
    ModelContext& theirs = second->mainContext();

    struct Step {
        const char* name;
        std::function<void()> theyWrite;
        Seen expected;
    };
    const Step steps[] = {
        { "a held note renamed", [&] { theirNote(held->id())->setTitle(QStringLiteral("renamed")); },
            { false, true, false, false, false } },
        { "after a save of ours, renamed again",
            [&] {
                held->setUserNotes(QStringLiteral("ours"));
                context.save();
                const int before = deliveries;
                ASSERT_TRUE(waitUntil([&] { return deliveries > before; }));
                theirNote(held->id())->setTitle(QStringLiteral("again"));
            },
            { false, true, false, false, false } },
        { "a note not held renamed", [&] { theirNote(unheldId)->setTitle(QStringLiteral("elsewhere")); },
            { false, true, true, false, false } },
        { "a note added", [&] { theirs.insert(makeNote(QStringLiteral("theirs"))); },
            { true, true, true, false, false } },
        { "a held transcript rewritten",
            [&] {
                FetchDescriptor<LocalTranscription> all;
                for (const auto& t : theirs.fetch(all))
                    t->setText(QStringLiteral("rewritten"));
            },
            { false, false, false, false, true } },
        { "a held note deleted with its recording", [&] { theirs.deleteObject(theirNote(held->id())); },
            { true, true, true, true, true } },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.theyWrite();
        ASSERT_TRUE(theySave());
        EXPECT_EQ(seen, step.expected);
    }
    EXPECT_EQ(transcription->text(), QStringLiteral("rewritten"));
    EXPECT_TRUE(held->PersistentModel::isDeleted());

    // A commit that leaves the model's tables alone reports nothing.
    const qint64 version = context.storeDataVersion();
    commitElsewhere();
    ASSERT_NE(context.storeDataVersion(), version);
    const int before = deliveries;
    watcher.poll();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(deliveries, before);
}

// However many notes the context holds (looked at row by row when few, in
// one scan of the table when many), another writer's rename of one is that
// rename alone, also when the row was read by key before the look, and a
// deletion rows gone.
TEST_F(WatcherReportTest, ReportsAsPreciselyWhateverNumberOfRowsIsHeld)
{
    std::vector<std::shared_ptr<Note>> held;
    ModelContext& theirs = second->mainContext();
    for (const size_t count : { size_t(5), size_t(250) }) {
        SCOPED_TRACE(count);
        while (held.size() < count) {
            held.push_back(makeNote(QStringLiteral("held %1").arg(held.size())));
            context.insert(held.back());
        }
        const int before = deliveries;
        context.save();
        ASSERT_TRUE(waitUntil([&] { return deliveries > before; }));

        // A list reading the row by key before the next look sees the
        // rename at once, and the look still reports it alone.
        const auto& renamed = held[count - 1];
        for (const bool readByKeyFirst : { false, true }) {
            SCOPED_TRACE(readByKeyFirst ? "read by key first" : "looked at first");
            const QString title = QStringLiteral("renamed %1").arg(int(readByKeyFirst));
            theirNote(renamed->id())->setTitle(title);
            if (readByKeyFirst) {
                theirs.save();
                EXPECT_EQ(context.model(renamed->persistentModelID()), renamed);
                EXPECT_EQ(renamed->title(), title);
            }
            ASSERT_TRUE(theySave());
            EXPECT_EQ(seen, (Seen { false, true, false, false, false }));
            EXPECT_EQ(renamed->title(), title);
        }

        const auto& deleted = held[count - 2];
        theirs.deleteObject(theirNote(deleted->id()));
        ASSERT_TRUE(theySave());
        EXPECT_EQ(seen, (Seen { true, true, true, false, false }));
        EXPECT_TRUE(deleted->PersistentModel::isDeleted());
    }
}

// Each save of this context's own leaves what it knows of the tables as a
// fresh read finds them: a commit elsewhere in the file is no news, and
// another writer's rename of a held note is that rename alone, not rows
// come or gone nor every property.
TEST_F(WatcherReportTest, OwnSavesLeaveOnlyAnotherWritersChangeToReport)
{
    auto held = makeNote(QStringLiteral("held"));
    context.insert(held);
    context.save();
    QCoreApplication::processEvents();
    std::vector<std::shared_ptr<Note>> ours;
    auto addNote = [&](const QString& title) {
        auto note = makeNote(title);
        addRecording(note, title);
        context.insert(note);
        ours.push_back(note);
    };
    auto deleteWhere = [&](const QString& title) {
        for (const auto& note : ours)
            if (note->title() == title)
                context.deleteObject(note);
    };

    struct Step {
        const char* name;
        std::function<void()> weWrite;
    };
    const Step steps[] = {
        { "notes with recordings inserted",
            [&] {
                for (const char* title : { "a", "b", "c", "d" })
                    addNote(QString::fromLatin1(title));
            } },
        { "notes edited",
            [&] {
                ours[0]->setUserNotes(QStringLiteral("ours"));
                ours[1]->setTitle(QStringLiteral("b2"));
            } },
        { "the newest note deleted with its recording", [&] { deleteWhere(QStringLiteral("d")); } },
        { "a note deleted and another inserted",
            [&] {
                deleteWhere(QStringLiteral("a"));
                addNote(QStringLiteral("e"));
            } },
        { "transcriptions unlinked from their recordings",
            [&] { context.deleteAll<LocalTranscription>(Where(QStringLiteral("text")) == QStringLiteral("c")); } },
        { "a recording unlinked from its note",
            [&] { context.deleteAll<NoteRecording>(Where(QStringLiteral("duration")) > 0.0); } },
        { "many revisions inserted",
            [&] {
                for (int i = 0; i < 80; ++i) {
                    auto revision = std::make_shared<NoteRevision>();
                    revision->setNoteId(held->id());
                    context.insert(revision);
                }
            } },
        { "every revision deleted", [&] { context.deleteAll<NoteRevision>(); } },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.weWrite();
        const int before = deliveries;
        context.save();
        ASSERT_TRUE(waitUntil([&] { return deliveries > before; }));

        const int afterOurs = deliveries;
        commitElsewhere();
        watcher.poll();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(deliveries, afterOurs);

        theirNote(held->id())->setTitle(QString::fromLatin1(step.name));
        ASSERT_TRUE(theySave());
        EXPECT_EQ(seen, (Seen { false, true, false, false, false }));
        EXPECT_EQ(held->title(), QString::fromLatin1(step.name));
    }
    EXPECT_EQ(query(QStringLiteral("SELECT COUNT(*) FROM ZNOTEREVISION")), QStringList { QStringLiteral("0") });
    EXPECT_EQ(query(QStringLiteral("SELECT COUNT(*) FROM ZNOTERECORDING")), QStringList { QStringLiteral("0") });
}

} // namespace
} // namespace corvane::test
