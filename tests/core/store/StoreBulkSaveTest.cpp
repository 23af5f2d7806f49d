// Saves of many rows at once: one transaction whatever their size, and a
// failure part way leaves the file as it was and the changes pending.
#include "tests/core/store/StoreFixture.h"

namespace corvane::test {
namespace {

class StoreBulkSave : public StoreFixture {
protected:
    void SetUp() override
    {
        container = open();
        context = &container->mainContext();
    }

    QString rowCounts() const
    {
        return query(
            QStringLiteral("SELECT (SELECT COUNT(*) FROM ZNOTE) || '/' || (SELECT COUNT(*) FROM ZNOTERECORDING) "
                           "|| '/' || (SELECT COUNT(*) FROM ZLOCALTRANSCRIPTION) || '/' || (SELECT COUNT(*) "
                           "FROM ZNOTEREVISION) || '/' || (SELECT COUNT(*) FROM ZNOTEFOLDER)"))
            .value(0);
    }

    std::unique_ptr<ModelContainer> container;
    ModelContext* context = nullptr;
};

// Enough text that the save's pages outgrow SQLite's default page cache.
QString bulkSaveBody(int i)
{
    return QStringLiteral("%1 Discussed the roadmap and the launch plan. ").arg(i).repeated(40);
}

TEST_F(StoreBulkSave, ALargeSaveThatFailsHalfWayWritesNothingAndKeepsEveryChange)
{
    auto edited = makeNote(QStringLiteral("edited"));
    auto removed = makeNote(QStringLiteral("removed"));
    addRecording(removed, QStringLiteral("words"));
    context->insert(edited);
    context->insert(removed);
    context->save();
    const QStringList before = query(QStringLiteral("SELECT Z_ENT || ':' || Z_MAX FROM Z_PRIMARYKEY ORDER BY Z_ENT"));
    ASSERT_EQ(rowCounts(), "2/1/1/0/0");

    edited->setTitle(QStringLiteral("edited again"));
    context->deleteObject(removed);
    std::shared_ptr<Note> clash;
    for (int i = 0; i < 3000; ++i) {
        auto note = makeNote(QStringLiteral("bulk %1").arg(i));
        note->setUserNotes(bulkSaveBody(i));
        if (i == 1500) {
            note->setId(edited->id()); // the unique index refuses this row
            clash = note;
        }
        context->insert(note);
    }

    EXPECT_THROW(context->save(), PersistenceError);
    EXPECT_EQ(rowCounts(), "2/1/1/0/0");
    EXPECT_EQ(query(QStringLiteral("SELECT ZTITLE FROM ZNOTE ORDER BY ZTITLE")), (QStringList { "edited", "removed" }));
    EXPECT_EQ(query(QStringLiteral("SELECT Z_ENT || ':' || Z_MAX FROM Z_PRIMARYKEY ORDER BY Z_ENT")), before);
    EXPECT_TRUE(context->hasChanges());
    EXPECT_EQ(context->insertedModels().size(), 3000u);
    EXPECT_EQ(edited->title(), QStringLiteral("edited again"));
    EXPECT_TRUE(removed->PersistentModel::isDeleted());

    // Mended, the same pending changes save in full.
    clash->setId(QUuid::createUuid());
    context->save();
    EXPECT_FALSE(context->hasChanges());
    EXPECT_EQ(rowCounts(), "3001/0/0/0/0");
    EXPECT_EQ(
        query(QStringLiteral("SELECT ZTITLE FROM ZNOTE WHERE Z_PK = %1").arg(edited->persistentModelID().primaryKey)),
        QStringList { "edited again" });
    EXPECT_EQ(
        query(QStringLiteral("SELECT COUNT(*) FROM ZNOTE WHERE length(ZUSERNOTES) > 1000")), QStringList { "3000" });
    container.reset();
    EXPECT_EQ(query(QStringLiteral("PRAGMA integrity_check")), QStringList { "ok" });
}

} // namespace
} // namespace corvane::test
