// A live property query fetches again only for changes that may touch what
// it reads, and always for changes it cannot see into.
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

} // namespace
} // namespace corvane::test
