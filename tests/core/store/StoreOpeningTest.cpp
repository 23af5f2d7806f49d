#include "core/store/PersistentStoreLocation.h"
#include "core/store/StoreRelocation.h"
#include "core/store/StoreSchemaProbe.h"
#include "core/store/StoreSchemaRepair.h"

#include "tests/core/store/StoreFileFixtures.h"
#include "tests/core/store/StoreFixture.h"

#include <QDir>
#include <QFileInfo>

namespace corvane::test {
namespace {

// Start-up's order on a release machine: relocate the old store, repair its
// columns, then open it with the store layer.
class StoreOpeningTest : public StoreFixture { };

TEST_F(StoreOpeningTest, AnOldStoreAtALegacyPlaceIsRelocatedRepairedAndOpened)
{
    const auto location = PersistentStoreLocation::resolve(QStringLiteral("io.velbor.lumenscribe"), home.dataHome());
    ASSERT_EQ(location.legacyStores.size(), 2);
    const QString legacy = location.legacyStores[1];
    QDir().mkpath(QFileInfo(legacy).absolutePath());

    // An older build's store: today's tables without the later columns.
    {
        ModelContainer container(CorvaneModelSchema::schema(), ModelConfiguration::file(legacy));
        container.mainContext().insert(makeNote("kept through the move"));
        container.mainContext().save();
    }
    {
        TestDatabase db(legacy);
        // Nor the index over some of them.
        for (const char* index : { "Z_ZNOTE_LISTROWS", "Z_ZNOTE_SYNCSTATUS" })
            db.exec(QStringLiteral("DROP INDEX %1").arg(QLatin1String(index)));
        for (const char* column : { "ZWORKSPACEID", "ZCREATEDBYUSERID", "ZSCOPERAW", "ZVISIBILITYRAW" })
            db.exec(QStringLiteral("ALTER TABLE ZNOTE DROP COLUMN %1").arg(QLatin1String(column)));
        for (const char* column : { "ZWORKSPACEID", "ZCREATEDBYUSERID", "ZSCOPERAW" })
            db.exec(QStringLiteral("ALTER TABLE ZNOTEFOLDER DROP COLUMN %1").arg(QLatin1String(column)));
    }

    const auto result = StoreRelocation::relocate(location.store, location.legacyStores);
    ASSERT_EQ(result.outcome, StoreRelocation::Outcome::copied) << result.failure.value_or("").toStdString();
    EXPECT_EQ(result.logMetadata().value("relocation_source"), "legacy_mirror");
    EXPECT_EQ(result.logMetadata().value("legacy_store"), "missing");
    const QString storeToOpen = result.storeURLToOpen(location.store);
    EXPECT_EQ(storeToOpen, location.store);

    ASSERT_NO_THROW(StoreSchemaRepair::repair(storeToOpen));
    const QUuid workspace = QUuid::createUuid();
    {
        ModelContainer container(CorvaneModelSchema::schema(), ModelConfiguration::file(storeToOpen));
        const auto notes = container.mainContext().fetch(FetchDescriptor<Note> {});
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0]->title(), "kept through the move");
        EXPECT_EQ(notes[0]->scopeRaw(), std::nullopt);
        EXPECT_EQ(notes[0]->workspaceId(), std::nullopt);
        // The repaired columns take the new attributes.
        notes[0]->setScopeRaw(QStringLiteral("workspace"));
        notes[0]->setWorkspaceId(workspace);
        container.mainContext().save();
    }
    // With their columns back, the indexes over them are made too.
    EXPECT_EQ(TestDatabase(storeToOpen)
                  .scalar(QStringLiteral(
                      "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('Z_ZNOTE_LISTROWS', 'Z_ZNOTE_SYNCSTATUS')")),
        QStringLiteral("2"));
    ModelContainer container(CorvaneModelSchema::schema(), ModelConfiguration::file(storeToOpen));
    const auto notes = container.mainContext().fetch(FetchDescriptor<Note> {});
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0]->scopeRaw(), QStringLiteral("workspace"));
    EXPECT_EQ(notes[0]->workspaceId(), workspace);

    // The open store is what the schema sentinel watches from here on.
    const auto baseline = StoreSchemaProbe::snapshot(storeToOpen);
    EXPECT_TRUE(baseline.missingTables.isEmpty());
    EXPECT_EQ(StoreSchemaProbe::verdict(baseline, StoreSchemaProbe::snapshot(storeToOpen)),
        StoreSchemaProbe::Verdict::healthy);
}

} // namespace
} // namespace corvane::test
