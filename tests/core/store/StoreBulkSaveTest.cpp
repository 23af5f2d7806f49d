// Saves of many rows at once: one transaction whatever their size, a failure
// part way leaves the file as it was and the changes pending, and deletions
// in bulk write what deleting object by object writes.
#include "tests/core/store/StoreFixture.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <functional>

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

// A sync answer can delete a note and bring it back under the same id in one
// save: the old row must be gone before the new one meets the unique index.
TEST_F(StoreBulkSave, ANoteDeletedAndBroughtBackUnderItsIdSaves)
{
    auto first = makeNote(QStringLiteral("before"));
    addRecording(first, QStringLiteral("old words"));
    context->insert(first);
    context->save();
    ASSERT_EQ(rowCounts(), "1/1/1/0/0");

    // Alone, then beside another new note.
    context->deleteObject(first);
    auto back = makeNote(QStringLiteral("back"));
    back->setId(first->id());
    context->insert(back);
    ASSERT_NO_THROW(context->save());
    EXPECT_EQ(query(QStringLiteral("SELECT ZTITLE FROM ZNOTE")), QStringList { "back" });
    EXPECT_EQ(rowCounts(), "1/0/0/0/0"); // the old note's recording went with it

    context->deleteObject(back);
    auto again = makeNote(QStringLiteral("back again"));
    again->setId(back->id());
    context->insert(again);
    context->insert(makeNote(QStringLiteral("another")));
    ASSERT_NO_THROW(context->save());
    EXPECT_EQ(query(QStringLiteral("SELECT ZTITLE FROM ZNOTE ORDER BY ZTITLE")), (QStringList { "another", "back again" }));
    EXPECT_FALSE(context->hasChanges());
}

// New rows go several to a statement: every row, however many a save
// writes, holds its own values and key, and rows linking to new rows in the
// same save find their keys.
TEST_F(StoreBulkSave, EveryInsertedRowHoldsItsOwnValuesWhateverTheCount)
{
    int made = 0;
    for (const int count : { 1, 15, 16, 17, 40 }) {
        SCOPED_TRACE(count);
        std::vector<std::shared_ptr<Note>> notes;
        for (int i = 0; i < count; ++i) {
            auto note = makeNote(QStringLiteral("n%1").arg(made + i));
            note->setUserNotes(i % 2 ? bulkSaveBody(i) : QString()); // empty stays present
            if (i % 3 == 0)
                note->setTags({ QStringLiteral("t%1").arg(i) });
            if (i % 4 == 0)
                note->setDeletedAt(QDateTime::fromSecsSinceEpoch(1700000000 + i, Qt::UTC));
            if (i % 5 == 0)
                addRecording(note, QStringLiteral("words of n%1").arg(made + i));
            context->insert(note);
            notes.push_back(note);
        }
        made += count;
        context->save();
        EXPECT_FALSE(context->hasChanges());
        for (int i = 0; i < count; ++i) {
            const auto& note = notes[size_t(i)];
            const qint64 key = note->persistentModelID().primaryKey;
            EXPECT_EQ(query(QStringLiteral("SELECT ZTITLE || '|' || length(ZUSERNOTES) || '|' || "
                                           "ifnull(CAST(ZTAGS AS TEXT), 'none') || '|' || ifnull(CAST(ZDELETEDAT AS INTEGER), 'live') "
                                           "|| '|' || hex(ZID) FROM ZNOTE WHERE Z_PK = %1")
                          .arg(key)),
                QStringList { QStringLiteral("%1|%2|%3|%4|%5")
                        .arg(note->title())
                        .arg(note->userNotes().size())
                        .arg(i % 3 == 0 ? QStringLiteral("[\"t%1\"]").arg(i) : QStringLiteral("[]"))
                        .arg(i % 4 == 0 ? QString::number(1700000000 + i - 978307200) : QStringLiteral("live"))
                        .arg(QString::fromLatin1(note->id().toRfc4122().toHex().toUpper())) });
            if (i % 5 == 0) {
                EXPECT_EQ(query(QStringLiteral("SELECT t.ZTEXT FROM ZNOTERECORDING r JOIN ZLOCALTRANSCRIPTION t ON "
                                               "t.Z_PK = r.ZTRANSCRIPTION WHERE r.ZNOTE = %1")
                                  .arg(key)),
                    QStringList { QStringLiteral("words of %1").arg(note->title()) });
            }
        }
    }
    EXPECT_EQ(query(QStringLiteral("SELECT COUNT(*) || ':' || MIN(Z_PK) || ':' || MAX(Z_PK) FROM ZNOTE")),
        QStringList { QStringLiteral("%1:1:%1").arg(made) });
    EXPECT_EQ(query(QStringLiteral("SELECT Z_MAX FROM Z_PRIMARYKEY WHERE Z_NAME = 'Note'")),
        QStringList { QString::number(made) });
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
    for (const auto& inserted : context->insertedModels())
        ASSERT_EQ(inserted->persistentModelID().primaryKey, 0); // no key of the rolled back rows kept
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

// A save that changes thousands of stored rows in place writes most of its
// pages to the log before it commits rather than holding them all; failing
// part way, it still leaves the file as it was, after a restart too, and its
// changes pending.
TEST_F(StoreBulkSave, ASaveOfManyChangedRowsStaysOneTransaction)
{
    std::vector<std::shared_ptr<Note>> notes;
    for (int i = 0; i < 2100; ++i) {
        auto note = makeNote(QStringLiteral("bulk %1").arg(i));
        context->insert(note);
        notes.push_back(note);
    }
    context->save();
    const QString log = storePath() + QStringLiteral("-wal");
    const qint64 logBefore = QFileInfo(log).size();

    // Every row changes, as a push marks its notes, and grows: about 45 MB,
    // more than such a save keeps in memory. A late one clashes.
    for (int i = 0; i < int(notes.size()); ++i) {
        notes[size_t(i)]->setSyncStatus(SyncStatus::synced);
        notes[size_t(i)]->setUserNotes(bulkSaveBody(i).repeated(12));
    }
    notes[2050]->setId(notes[10]->id());
    EXPECT_THROW(context->save(), PersistenceError);
    // Pages went to the log before the failure.
    EXPECT_GT(QFileInfo(log).size(), logBefore + 4 * 1024 * 1024);
    EXPECT_EQ(query(QStringLiteral("SELECT COUNT(*) FROM ZNOTE WHERE ZSYNCSTATUSRAW = 'synced'")), QStringList { "0" });
    EXPECT_EQ(query(QStringLiteral("SELECT MAX(length(ZUSERNOTES)) FROM ZNOTE")), QStringList { "0" });
    EXPECT_EQ(context->changedModels().size(), notes.size());

    notes[2050]->setId(QUuid::createUuid());
    context->save();
    EXPECT_FALSE(context->hasChanges());
    container.reset();
    EXPECT_EQ(
        query(QStringLiteral("SELECT COUNT(*) FROM ZNOTE WHERE ZSYNCSTATUSRAW = 'synced'")), QStringList { "2100" });
    EXPECT_EQ(query(QStringLiteral("SELECT COUNT(*) FROM ZNOTE WHERE length(ZUSERNOTES) > 20000")), QStringList { "2100" });
    EXPECT_EQ(query(QStringLiteral("PRAGMA integrity_check")), QStringList { "ok" });
}

// Every row of the store's tables but the row versions, which the two ways
// of deleting raise a different number of times.
QStringList bulkSaveDump(const QString& path)
{
    QStringList out;
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    for (const char* table : { "ZNOTE", "ZNOTERECORDING", "ZLOCALTRANSCRIPTION", "ZNOTEFOLDER", "ZNOTEREVISION" }) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, QByteArray("SELECT * FROM ").append(table).append(" ORDER BY Z_PK").constData(), -1,
            &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            QString row = QString::fromLatin1(table);
            for (int c = 0; c < sqlite3_column_count(statement); ++c) {
                if (qstrcmp(sqlite3_column_name(statement, c), "Z_OPT") == 0)
                    continue;
                const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, c));
                row += u'|'
                    + (sqlite3_column_type(statement, c) == SQLITE_NULL
                            ? QStringLiteral("NULL")
                            : QString::fromLatin1(QByteArray(bytes, sqlite3_column_bytes(statement, c)).toHex()));
            }
            out << row;
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return out;
}

// Deletes the objects of `T` that `predicate` matches, in bulk or one by one.
template <class T> void bulkSaveRemove(ModelContext& context, bool bulk, const Predicate& predicate = {})
{
    if (bulk) {
        context.deleteAll<T>(predicate);
        return;
    }
    FetchDescriptor<T> descriptor;
    descriptor.predicate = predicate;
    for (const auto& object : context.fetch(descriptor))
        context.deleteObject(object);
}

template <class T> std::shared_ptr<T> bulkSaveFirst(ModelContext& context, const Predicate& predicate)
{
    FetchDescriptor<T> descriptor;
    descriptor.predicate = predicate;
    return context.fetch(descriptor).at(0);
}

class StoreBulkDelete : public StoreBulkSave {
protected:
    // Notes "a" (two recordings), "b" (one) and "c" (none), a recording of
    // no note, each recording transcribed; 73 revisions (enough that deleting
    // them all drops the table's pages whole), two folders.
    void SetUp() override
    {
        StoreBulkSave::SetUp();
        auto a = makeNote(QStringLiteral("a"));
        auto b = makeNote(QStringLiteral("b"));
        auto c = makeNote(QStringLiteral("c"));
        for (const auto& note : { a, b, c })
            context->insert(note);
        addRecording(a, QStringLiteral("a one"))->setDuration(10);
        addRecording(a, QStringLiteral("a two"))->setDuration(30);
        addRecording(b, QStringLiteral("b one"))->setDuration(40);
        auto alone = std::make_shared<NoteRecording>();
        alone->setDuration(50);
        alone->setTranscription(std::make_shared<LocalTranscription>(QStringLiteral("alone")));
        context->insert(alone);
        for (const auto& [note, count] : { std::pair { a, 2 }, std::pair { b, 1 }, std::pair { c, 70 } }) {
            for (int r = 0; r < count; ++r) {
                auto revision = std::make_shared<NoteRevision>();
                revision->setId(QUuid::createUuid());
                revision->setNoteId(note->id());
                revision->setTitle(note->title());
                revision->setUserNotes(QStringLiteral("version %1").arg(r));
                revision->setCreatedAt(QDateTime::fromSecsSinceEpoch(1700000000 + r, Qt::UTC));
                revision->setReason(NoteRevisionReason::bodySave);
                context->insert(revision);
            }
        }
        for (int f = 0; f < 2; ++f)
            context->insert(std::make_shared<NoteFolder>(QStringLiteral("folder %1").arg(f), QStringLiteral("folder"),
                QStringLiteral("A680FF"), f, std::nullopt, std::nullopt, NoteScope::personal));
        context->save();
        ASSERT_EQ(rowCounts(), "3/4/4/73/2");
    }

    static Predicate titled(const char* title) { return Where(QStringLiteral("title")) == QString::fromLatin1(title); }
};

TEST_F(StoreBulkDelete, SavesTheSameRowsAsDeletingObjectByObject)
{
    struct Case {
        const char* name;
        std::function<void(ModelContext&, bool bulk)> change;
        const char* counts; // notes/recordings/transcriptions/revisions/folders after the save
    };
    const Case cases[] = {
        { "every note, beside an insert and an edit",
            [](ModelContext& c, bool bulk) {
                bulkSaveRemove<Note>(c, bulk);
                auto d = makeNote(QStringLiteral("d"));
                d->setId(QUuid(QStringLiteral("{6f1c1c3e-9a51-4d1e-8d3c-2b7f4a1e0d11}")));
                c.insert(d);
                bulkSaveFirst<NoteFolder>(c, {})->setName(QStringLiteral("renamed"));
            },
            "1/1/1/73/2" },
        { "notes by title, a survivor edited",
            [](ModelContext& c, bool bulk) {
                bulkSaveFirst<Note>(c, titled("a"))->setUserNotes(QStringLiteral("edited"));
                bulkSaveRemove<Note>(
                    c, bulk, Where(QStringLiteral("title")).in({ QStringLiteral("b"), QStringLiteral("c") }));
            },
            "1/3/3/73/2" },
        { "recordings, their notes stay",
            [](ModelContext& c, bool bulk) {
                bulkSaveRemove<NoteRecording>(c, bulk, Where(QStringLiteral("duration")) > 20.0);
            },
            "3/1/1/73/2" },
        { "every transcription, recordings forget theirs",
            [](ModelContext& c, bool bulk) { bulkSaveRemove<LocalTranscription>(c, bulk); }, "3/4/0/73/2" },
        { "revisions and folders by type",
            [](ModelContext& c, bool bulk) {
                bulkSaveRemove<NoteRevision>(c, bulk);
                bulkSaveRemove<NoteFolder>(c, bulk);
            },
            "3/4/4/0/0" },
        { "an unsaved insert that matches is never written",
            [](ModelContext& c, bool bulk) {
                c.insert(makeNote(QStringLiteral("b")));
                bulkSaveRemove<Note>(c, bulk, titled("b"));
            },
            "2/3/3/73/2" },
        { "unsaved edits decide what matches",
            [](ModelContext& c, bool bulk) {
                bulkSaveFirst<Note>(c, titled("b"))->setTitle(QStringLiteral("z"));
                bulkSaveFirst<Note>(c, titled("a"))->setTitle(QStringLiteral("b"));
                bulkSaveRemove<Note>(c, bulk, titled("b"));
            },
            "2/2/2/73/2" },
        { "a loaded note, its recordings and a new recording of it",
            [](ModelContext& c, bool bulk) {
                auto a = bulkSaveFirst<Note>(c, titled("a"));
                ASSERT_EQ(a->recordings().size(), 2u);
                auto added = std::make_shared<NoteRecording>();
                added->setNote(a);
                c.insert(added);
                bulkSaveRemove<Note>(c, bulk, titled("a"));
                EXPECT_TRUE(a->PersistentModel::isDeleted());
                EXPECT_EQ(added->modelContext(), nullptr);
            },
            "2/2/2/73/2" },
    };
    container.reset();
    const QString seeded = storePath() + QStringLiteral(".seed");
    ASSERT_TRUE(QFile::copy(storePath(), seeded));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList dumps[2];
        for (const bool bulk : { false, true }) {
            QFile::remove(storePath());
            ASSERT_TRUE(QFile::copy(seeded, storePath()));
            container = open();
            context = &container->mainContext();
            c.change(*context, bulk);
            context->save();
            EXPECT_FALSE(context->hasChanges());
            EXPECT_EQ(rowCounts(), c.counts) << (bulk ? "in bulk" : "one by one");
            container.reset();
            dumps[bulk] = bulkSaveDump(storePath());
        }
        EXPECT_EQ(dumps[1], dumps[0]);
    }
}

TEST_F(StoreBulkDelete, ObjectsInMemoryFollowAndARollbackUndoesIt)
{
    auto a = bulkSaveFirst<Note>(*context, titled("a"));
    const auto recordings = a->recordings();
    ASSERT_EQ(recordings.size(), 2u);
    const auto transcription = recordings[1]->transcription();
    ASSERT_NE(transcription, nullptr);
    auto b = bulkSaveFirst<Note>(*context, titled("b"));
    std::vector<int> heard;
    auto token = a->observeAll([&](int property) { heard.push_back(property); });

    EXPECT_EQ(context->deleteAll<Note>(Where(QStringLiteral("title")) != QStringLiteral("c")), 2);
    EXPECT_TRUE(a->PersistentModel::isDeleted());
    EXPECT_TRUE(recordings[0]->isDeleted());
    EXPECT_TRUE(transcription->isDeleted());
    EXPECT_EQ(heard, std::vector<int> { PersistentModel::objectDeletedProperty });
    // Not found before the save, whether loaded or not.
    EXPECT_EQ(context->fetchCount<Note>(), 1);
    EXPECT_EQ(context->fetchCount<NoteRecording>(), 1); // the recording of no note
    EXPECT_EQ(context->fetchCount<LocalTranscription>(), 1);
    EXPECT_EQ(context->model(b->persistentModelID()), nullptr);
    EXPECT_EQ(context->fetchProperties(FetchDescriptor<NoteRecording> {}, { QStringLiteral("duration") }).size(), 1u);
    EXPECT_TRUE(context->hasChanges());
    EXPECT_EQ(rowCounts(), "3/4/4/73/2");

    context->rollback();
    EXPECT_FALSE(context->hasChanges());
    EXPECT_FALSE(a->PersistentModel::isDeleted());
    EXPECT_FALSE(transcription->isDeleted());
    EXPECT_EQ(recordings[1]->transcription(), transcription);
    EXPECT_EQ(context->fetchCount<Note>(), 3);
    EXPECT_EQ(context->fetchCount<LocalTranscription>(), 4);
    context->save();
    EXPECT_EQ(rowCounts(), "3/4/4/73/2");

    // Deleting transcriptions in bulk: a loaded recording forgets its own.
    auto kept = recordings[0];
    context->deleteAll<LocalTranscription>();
    EXPECT_EQ(kept->transcription(), nullptr);
    context->save();
    EXPECT_EQ(rowCounts(), "3/4/0/73/2");
    EXPECT_EQ(query(QStringLiteral("SELECT COUNT(*) FROM ZNOTERECORDING WHERE ZTRANSCRIPTION IS NOT NULL")),
        QStringList { "0" });
}

TEST_F(StoreBulkDelete, AFailureAmongTheDeletionsWritesNothingAndKeepsThemPending)
{
    const QStringList before = bulkSaveDump(storePath());
    // The revisions are deleted last: the notes, recordings and
    // transcriptions are already gone inside the transaction when it fails.
    ASSERT_EQ(sqliteExec(storePath(),
                  QStringLiteral("CREATE TRIGGER bulk_refuse BEFORE DELETE ON ZNOTEREVISION WHEN old.ZTITLE = 'b' "
                                 "BEGIN SELECT RAISE(ABORT, 'refused'); END")),
        QString());
    context->deleteAll<Note>();
    context->deleteAll<NoteRevision>();
    context->deleteAll<NoteFolder>();
    context->insert(makeNote(QStringLiteral("new")));

    EXPECT_THROW(context->save(), PersistenceError);
    EXPECT_EQ(bulkSaveDump(storePath()), before);
    EXPECT_TRUE(context->hasChanges());
    EXPECT_EQ(context->fetchCount<Note>(), 1); // the unsaved one
    EXPECT_EQ(context->fetchCount<NoteRevision>(), 0);

    ASSERT_EQ(sqliteExec(storePath(), QStringLiteral("DROP TRIGGER bulk_refuse")), QString());
    context->save();
    EXPECT_EQ(rowCounts(), "1/1/1/0/0");
    EXPECT_EQ(query(QStringLiteral("SELECT ZTITLE FROM ZNOTE")), QStringList { "new" });
}

// Setting one property on many rows in one statement, as a push marks the
// notes it is about to send: stored rows are written and committed at once
// without being loaded, held objects follow, and objects with unsaved
// changes are judged and set in memory, whether few or many of them are
// pending (the long list of rows to leave alone is then looked through row
// by row).
class StoreBulkUpdate : public StoreBulkSave {
protected:
    QStringList statuses() const
    {
        return query(
            QStringLiteral("SELECT ZTITLE || '=' || ZSYNCSTATUSRAW FROM ZNOTE WHERE ZTITLE NOT LIKE 'edited %' "
                           "ORDER BY ZTITLE"));
    }
    // `count` more notes, saved and then edited but not saved again: all
    // pending in the context, local in the file.
    std::vector<std::shared_ptr<Note>> editedNotes(int count)
    {
        std::vector<std::shared_ptr<Note>> notes;
        for (int i = 0; i < count; ++i) {
            notes.push_back(makeNote(QStringLiteral("edited %1").arg(i)));
            context->insert(notes.back());
        }
        context->save();
        for (const auto& note : notes)
            note->setUserNotes(QStringLiteral("typed"));
        return notes;
    }
    static Predicate isLocal() { return Where(QStringLiteral("syncStatusRaw")) == QStringLiteral("local"); }
    const QString status = QStringLiteral("syncStatusRaw");
    const QString syncing = QStringLiteral("syncing");
};

TEST_F(StoreBulkUpdate, WritesStoredRowsAtOnceAndSetsPendingObjectsForTheNextSave)
{
    for (const int edited : { 2, 300 }) {
        SCOPED_TRACE(edited);
        container.reset();
        QFile::remove(storePath());
        container = open();
        context = &container->mainContext();
        for (const char* title : { "held", "let go", "synced", "unsaved edit", "now synced" })
            context->insert(makeNote(QString::fromLatin1(title)));
        context->save();
        context->rollback();
        const auto byTitle = [&](const char* title) {
            return bulkSaveFirst<Note>(*context, Where(QStringLiteral("title")) == QString::fromLatin1(title));
        };
        byTitle("synced")->setSyncStatusRaw(QStringLiteral("synced"));
        context->save();
        const auto held = byTitle("held");
        const auto unsavedEdit = byTitle("unsaved edit");
        const auto nowSynced = byTitle("now synced");
        const auto edits = editedNotes(edited);
        unsavedEdit->setTitle(QStringLiteral("unsaved edit!"));
        nowSynced->setSyncStatusRaw(QStringLiteral("synced"));
        auto inserted = makeNote(QStringLiteral("inserted"));
        context->insert(inserted);
        std::vector<int> heard;
        auto token = held->observeAll([&](int property) { heard.push_back(property); });
        QSignalSpy saved(context, &ModelContext::didSave);
        std::vector<ModelContext::SaveSummary> summaries;
        QObject::connect(context, &ModelContext::didSaveChanges,
            [&](const ModelContext::SaveSummary& summary) { summaries.push_back(summary); });
        const auto other = open();

        // held, let go; unsaved edit, inserted and the edited ones in memory.
        EXPECT_EQ(context->updateAll<Note>(isLocal(), status, syncing), 4 + edited);
        EXPECT_EQ(statuses(),
            (QStringList {
                "held=syncing", "let go=syncing", "now synced=local", "synced=synced", "unsaved edit=local" }));
        EXPECT_EQ(held->syncStatusRaw(), syncing);
        EXPECT_EQ(heard, std::vector<int> { Note::entityDescription().propertyIndex(status) });
        EXPECT_EQ(unsavedEdit->syncStatusRaw(), syncing);
        EXPECT_EQ(inserted->syncStatusRaw(), syncing);
        EXPECT_EQ(nowSynced->syncStatusRaw(), QStringLiteral("synced"));
        for (const auto& note : edits)
            EXPECT_EQ(note->syncStatusRaw(), syncing);
        EXPECT_EQ(saved.count(), 0); // the edits are still to be saved
        ASSERT_EQ(summaries.size(), 1u);
        const auto& noteChange = summaries.front().entities.at(&Note::entityDescription());
        EXPECT_EQ(noteChange.properties, std::uint64_t(1) << Note::entityDescription().propertyIndex(status));
        ASSERT_TRUE(noteChange.savedKeys);
        EXPECT_EQ(noteChange.savedKeys->size(), 2u);
        // Another context reads the rows written; this one merges as before.
        FetchDescriptor<Note> syncingNotes;
        syncingNotes.predicate = Where(status) == syncing;
        EXPECT_EQ(other->mainContext().fetchCount(syncingNotes), 2);
        EXPECT_EQ(context->fetchCount(syncingNotes), 4 + edited);
        EXPECT_EQ(context->fetch(FetchDescriptor<Note> {}).size(), size_t(6 + edited));

        // The held row's new version is its own: saving it again is no clash.
        held->setTitle(QStringLiteral("held again"));
        context->save();
        EXPECT_FALSE(context->hasChanges());
        EXPECT_EQ(statuses(),
            (QStringList { "held again=syncing", "inserted=syncing", "let go=syncing", "now synced=synced",
                "synced=synced", "unsaved edit!=syncing" }));
        EXPECT_EQ(query(QStringLiteral("SELECT COUNT(*) FROM ZNOTE WHERE ZTITLE LIKE 'edited %' AND ZSYNCSTATUSRAW = "
                                       "'syncing' AND ZUSERNOTES = 'typed'")),
            QStringList { QString::number(edited) });
        // Nothing matches now: nothing is written or told.
        EXPECT_EQ(context->updateAll<Note>(isLocal(), status, syncing), 0);
        EXPECT_EQ(summaries.size(), 2u); // the save's own
    }
}

TEST_F(StoreBulkUpdate, AFailureWritesAndSetsNothing)
{
    for (const char* title : { "first", "refuses", "last" })
        context->insert(makeNote(QString::fromLatin1(title)));
    context->save();
    const auto first = bulkSaveFirst<Note>(*context, Where(QStringLiteral("title")) == QStringLiteral("first"));
    const auto edits = editedNotes(3);
    const QStringList before = bulkSaveDump(storePath());
    ASSERT_EQ(
        sqliteExec(storePath(),
            QStringLiteral("CREATE TRIGGER bulk_refuse BEFORE UPDATE OF ZSYNCSTATUSRAW ON ZNOTE WHEN old.ZTITLE = "
                           "'refuses' BEGIN SELECT RAISE(ABORT, 'refused'); END")),
        QString());

    // "first" is written before the refused row: the whole statement goes.
    EXPECT_THROW(context->updateAll<Note>(isLocal(), status, syncing), PersistenceError);
    EXPECT_EQ(bulkSaveDump(storePath()), before);
    EXPECT_EQ(first->syncStatusRaw(), QStringLiteral("local"));
    for (const auto& note : edits)
        EXPECT_EQ(note->syncStatusRaw(), QStringLiteral("local"));
    EXPECT_EQ(context->changedModels().size(), edits.size());
    // Misuse is refused before anything is written.
    EXPECT_THROW(context->updateAll<Note>(isLocal(), QStringLiteral("noSuchProperty"), syncing), PersistenceError);
    EXPECT_THROW(context->updateAll<Note>(isLocal(), status, qint64(3)), PersistenceError);
    EXPECT_THROW(context->updateAll<Note>(isLocal(), QStringLiteral("recordings"), syncing), PersistenceError);

    ASSERT_EQ(sqliteExec(storePath(), QStringLiteral("DROP TRIGGER bulk_refuse")), QString());
    EXPECT_EQ(context->updateAll<Note>(isLocal(), status, syncing), 6);
    EXPECT_EQ(first->syncStatusRaw(), syncing);
    EXPECT_EQ(statuses(), (QStringList { "first=syncing", "last=syncing", "refuses=syncing" }));
}

} // namespace
} // namespace corvane::test
