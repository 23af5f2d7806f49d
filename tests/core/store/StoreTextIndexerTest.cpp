#include "core/store/StoreTextIndexer.h"
#include "core/store/StoreSchemaRepair.h"
#include "platform/memory/FreedMemory.h"
#include "tests/core/store/StoreFixture.h"

#include <QTest>

namespace corvane::test {
namespace {

class StoreTextIndexerTest : public StoreFixture {
protected:
    void addNotes(int count)
    {
        for (int i = 0; i < count; ++i)
            context.insert(makeNote(QStringLiteral("Pulled note %1").arg(i)));
        context.save();
    }
    int count(const char* table)
    {
        return query(QStringLiteral("SELECT count(*) FROM ") + QLatin1String(table)).value(0).toInt();
    }
    // The indexer has done its job: every note is in the index, none waits;
    // then its freed memory goes back once, when no save asks for more.
    void expectIndexedAndGivenBack(StoreTextIndexer& indexer, int notes, quint64 releasesBefore)
    {
        indexer.waitUntilIdle();
        EXPECT_EQ(count("Z_NOTESEARCH"), notes);
        EXPECT_EQ(count("Z_PENDINGNOTESEARCH"), 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return FreedMemory::releaseCount() > releasesBefore; }, 10000));
        EXPECT_EQ(FreedMemory::releaseCount(), releasesBefore + 1);

        // A small save afterwards is no bulk job.
        context.insert(makeNote(QStringLiteral("Typed later")));
        context.save();
        indexer.wake();
        indexer.waitUntilIdle();
        EXPECT_EQ(count("Z_PENDINGNOTESEARCH"), 0);
        EXPECT_EQ(FreedMemory::releaseCount(), releasesBefore + 1);
    }

    std::unique_ptr<ModelContainer> container = open();
    ModelContext& context = container->mainContext();
};

// A pulled library's rows, left pending by the saves, taken in.
TEST_F(StoreTextIndexerTest, ACatchUpAfterALargeSaveGivesItsMemoryBackOnceQuiet)
{
    StoreSchemaRepair::ensureTextIndex(storePath());
    addNotes(1200);
    ASSERT_EQ(count("Z_PENDINGNOTESEARCH"), 1200);
    const quint64 before = FreedMemory::releaseCount();
    StoreTextIndexer indexer(storePath());
    indexer.wake();
    expectIndexedAndGivenBack(indexer, 1200, before);
}

// A store opened without its index: the whole index built after launch.
TEST_F(StoreTextIndexerTest, BuildingTheIndexGivesItsMemoryBackOnceQuiet)
{
    addNotes(200);
    const quint64 before = FreedMemory::releaseCount();
    StoreTextIndexer indexer(storePath());
    indexer.ensureIndex();
    expectIndexedAndGivenBack(indexer, 200, before);
}

} // namespace
} // namespace corvane::test
