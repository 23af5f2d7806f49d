// The store file as SQLite sees it, and what opening does to files that are
// not (yet) a complete store.
#include "tests/core/store/StoreFileFixtures.h"
#include "tests/core/store/StoreFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace corvane::test {
namespace {

// Adds views of the raw file and its folder to the fixture, so tests can compare what is on disk
// before and after an open.
class StoreFileLayout : public StoreFixture {
protected:
    // A file that cannot be opened reads as empty, the same as a file of no bytes.
    QByteArray fileBytes() const
    {
        QFile f(storePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QStringList filesBesideStore() const
    {
        return QDir(QFileInfo(storePath()).absolutePath()).entryList(QDir::Files, QDir::Name);
    }
};

// Upper case, because SQLite's hex() writes upper case and the results are compared as strings.
QString hex(const QUuid& id) { return QString::fromLatin1(id.toRfc4122().toHex().toUpper()); }

// The first block ends by destroying its container, so the values checked afterwards come from the
// file and not from objects still in memory.
TEST_F(StoreFileLayout, EveryAttributeKindSurvivesSaveCloseAndReopen)
{
    // All sixteen bytes differ, so an id whose bytes were reordered on the way would not compare
    // equal.
    const QUuid noteId = QUuid::fromString(QStringLiteral("{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}"));
    const QUuid workspace = QUuid::createUuid();
    // Before and after the reference date, with milliseconds.
    const QDateTime created = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    // 365 days before 1970 plus 7 ms, which is 1969-01-01 00:00:00.007 UTC. The odd milliseconds
    // show whether a negative time is rounded.
    const QDateTime old = QDateTime::fromMSecsSinceEpoch(-86400000LL * 365 + 7, Qt::UTC);
    const QStringList tags { QStringLiteral("work"), QString(), QStringLiteral("naïve \"quoted\" ✓") };
    // The explicit length carries the array past the embedded zero byte. Without it the literal
    // would end after 7 bytes and the test would not cover binary content.
    const QByteArray rtf("{\\rtf1 \0 binary}", 16);
    {
        auto container = open();
        ModelContext& context = container->mainContext();
        auto full = makeNote(QStringLiteral("Ünïcödé 📝 title"));
        full->setId(noteId);
        full->setCalendarEventId(QString()); // present and empty
        full->setUserNotesRTF(rtf);
        full->setTranscriptionTextRTF(QByteArray("")); // present and empty
        full->setCreatedAt(created);
        full->setDeletedAt(old);
        full->setIsFavorite(true);
        full->setTags(tags);
        full->setWorkspaceId(workspace);
        context.insert(full);

        auto bare = makeNote(QStringLiteral("bare"));
        bare->setTags({});
        bare->setUserNotes(QStringLiteral("lone ") + QChar(0xD800) + QStringLiteral(" surrogate"));
        context.insert(bare);

        auto recording = addRecording(full, QString());
        // -0.1 has no exact binary form, so the exact comparison after reopening fails if the
        // number takes a detour through shortened text.
        recording->setDuration(-0.1);
        recording->setSortOrder(std::numeric_limits<qint64>::min());
        // The shift binds before the or, giving 2^53 + 1 = 9007199254740993. A double cannot hold
        // that value, so passing it through one would turn it into 9007199254740992.
        recording->setSourceRecordingPartIndex(qint64(1) << 53 | 1);
        recording->transcription()->setAudioDuration(1e300);
        recording->transcription()->setIsRetryable(false);
        recording->transcription()->setRetryCount(std::numeric_limits<qint64>::max());
        // A null byte array is set here, and the check after reopening expects an empty value, not
        // an absent one.
        recording->transcription()->setSegmentsData(QByteArray());
        context.save();
    }

    auto container = open();
    ModelContext& context = container->mainContext();
    FetchDescriptor<Note> byTitle;
    // "bare" sorts before the title starting with "Ü", which fixes the two positions used below.
    // The SQL at the end of the test relies on the same order.
    byTitle.sortBy = { { QStringLiteral("title"), SortOrder::Forward } };
    const auto notes = context.fetch(byTitle);
    ASSERT_EQ(notes.size(), 2u);
    const auto& bare = notes[0];
    const auto& full = notes[1];

    EXPECT_EQ(full->id(), noteId);
    EXPECT_EQ(full->title(), QStringLiteral("Ünïcödé 📝 title"));
    EXPECT_EQ(full->calendarEventId(), QString());
    EXPECT_EQ(bare->calendarEventId(), std::nullopt);
    EXPECT_EQ(full->userNotes(), QString());
    // Text that is not valid UTF-16 is written as Qt's UTF-8 encoder writes it.
    const QString lone = QStringLiteral("lone ") + QChar(0xD800) + QStringLiteral(" surrogate");
    // The expected text is computed with Qt's own conversion, so the test does not spell out which
    // replacement the encoder picks.
    EXPECT_EQ(bare->userNotes(), QString::fromUtf8(lone.toUtf8()));
    EXPECT_EQ(full->userNotesRTF(), rtf);
    EXPECT_EQ(full->transcriptionTextRTF(), QByteArray(""));
    EXPECT_EQ(bare->transcriptionTextRTF(), std::nullopt);
    EXPECT_EQ(full->createdAt(), created);
    EXPECT_EQ(full->deletedAt(), old);
    EXPECT_EQ(bare->deletedAt(), std::nullopt);
    EXPECT_TRUE(full->isFavorite());
    EXPECT_FALSE(bare->isFavorite());
    EXPECT_EQ(full->tags(), tags);
    EXPECT_EQ(bare->tags(), QStringList());
    EXPECT_EQ(full->workspaceId(), workspace);
    EXPECT_EQ(bare->workspaceId(), std::nullopt);

    const auto recordings = full->recordings();
    ASSERT_EQ(recordings.size(), 1u);
    const auto& recording = recordings[0];
    EXPECT_EQ(recording->duration(), -0.1);
    EXPECT_EQ(recording->sortOrder(), std::numeric_limits<qint64>::min());
    EXPECT_EQ(recording->sourceRecordingPartIndex(), qint64(1) << 53 | 1);
    // Compares object identity: following the relationship back must reach the very note that was
    // fetched, not a second copy of the same row.
    EXPECT_EQ(recording->note(), full);
    const auto transcription = recording->transcription();
    ASSERT_TRUE(transcription);
    EXPECT_EQ(transcription->text(), QString());
    EXPECT_EQ(transcription->audioDuration(), 1e300);
    EXPECT_FALSE(transcription->isRetryable());
    EXPECT_EQ(transcription->retryCount(), std::numeric_limits<qint64>::max());
    EXPECT_EQ(transcription->segmentsData(), QByteArray(""));
    EXPECT_EQ(transcription->cleanedText(), std::nullopt);
    EXPECT_EQ(transcription->recording(), recording);

    // Absent is NULL, empty is a zero-length value.
    EXPECT_EQ(query(QStringLiteral("SELECT quote(ZCALENDAREVENTID) || ',' || quote(ZTRANSCRIPTIONTEXTRTF) FROM ZNOTE "
                                   "ORDER BY ZTITLE")),
        (QStringList { QStringLiteral("NULL,NULL"), QStringLiteral("'',X''") }));
}

// Texts and lists keep the bytes they always had in the file, whichever way
// a row's values are encoded on the way there.
TEST_F(StoreFileLayout, TextsAndListsAreWrittenInTheirUsualBytes)
{
    // One note to write: name becomes the title and labels failures, while text and tags are the
    // values whose stored bytes are checked.
    struct Row {
        const char* name;
        QString text;
        QStringList tags;
    };
    // The texts cover a valid surrogate pair, a high surrogate before ordinary text, one at the
    // very end with no unit after it, and a low surrogate with nothing before it. The tags cover
    // characters that JSON escapes (quote, backslash, tab, newline), the unescaped 0x7F, non-ASCII
    // text and an empty entry.
    const Row rows[] = {
        { "plain", QStringLiteral("plain text"), { QStringLiteral("work"), QStringLiteral("a/b c-d") } },
        { "pair", QStringLiteral("emoji 📝 pair"), { QStringLiteral("📝"), QStringLiteral("naïve") } },
        { "lone high", QStringLiteral("lone ") + QChar(0xD800) + QStringLiteral(" high"),
            { QStringLiteral("say \"hi\""), QStringLiteral("back\\slash") } },
        { "lone high at the end", QStringLiteral("ends ") + QChar(0xDBFF),
            { QStringLiteral("tab\there"), QString(QChar(0x7F)) } },
        { "lone low", QString(QChar(0xDC00)) + QStringLiteral(" low"), { QString(), QStringLiteral("line\nbreak") } },
    };
    {
        auto container = open();
        ModelContext& context = container->mainContext();
        for (const Row& row : rows) {
            auto note = makeNote(QString::fromLatin1(row.name));
            note->setUserNotes(row.text);
            note->setTags(row.tags);
            context.insert(note);
        }
        context.save();
    }
    // Ordering by Z_PK assumes keys follow insertion order, so that stored[i] belongs to rows[i].
    const QStringList stored
        = query(QStringLiteral("SELECT hex(ZUSERNOTES) || ' ' || hex(ZTAGS) FROM ZNOTE ORDER BY Z_PK"));
    // Fatal, because the loop below indexes stored by the positions of rows.
    ASSERT_EQ(stored.size(), qsizetype(std::size(rows)));
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        // A list is stored as a compact JSON array in UTF-8, so the first row's tags are the bytes
        // of ["work","a/b c-d"].
        const QByteArray tags = QJsonDocument(QJsonArray::fromStringList(rows[i].tags)).toJson(QJsonDocument::Compact);
        // The separating space matches the one in the SQL. "plain text" gives 706C61696E2074657874
        // before it.
        EXPECT_EQ(stored[qsizetype(i)],
            QString::fromLatin1(rows[i].text.toUtf8().toHex().toUpper() + ' ' + tags.toHex().toUpper()));
    }
}

// Pins the on-disk format: table and column names, value encodings, keys and indexes. A change
// that breaks an expectation here also changes how existing files must be read.
TEST_F(StoreFileLayout, TheFileReadWithPlainSql)
{
    auto container = open();
    ModelContext& context = container->mainContext();
    auto note = makeNote(QStringLiteral("layout"));
    const QUuid workspace = QUuid::fromString(QStringLiteral("{00112233-4455-6677-8899-aabbccddeeff}"));
    note->setWorkspaceId(workspace);
    note->setScopeRaw(QStringLiteral("workspace"));
    context.insert(note);
    addRecording(note, QStringLiteral("one"));
    addRecording(note, QStringLiteral("two"));
    context.save();

    // SQLite orders names by byte value, and '_' sorts after the capital letters, so the two Z_
    // tables come last.
    EXPECT_EQ(query(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")),
        (QStringList { "ZLOCALTRANSCRIPTION", "ZNOTE", "ZNOTEFOLDER", "ZNOTERECORDING", "ZNOTEREVISION", "Z_METADATA",
            "Z_PRIMARYKEY" }));

    // Bookkeeping columns first, then "Z" + attribute, then to-one keys.
    const QStringList noteColumns = query(QStringLiteral("SELECT name FROM pragma_table_info('ZNOTE')"));
    ASSERT_GE(noteColumns.size(), 4);
    EXPECT_EQ(noteColumns.mid(0, 4), (QStringList { "Z_PK", "Z_ENT", "Z_OPT", "ZID" }));
    for (const char* column : { "ZTITLE", "ZUSERNOTESRTF", "ZTAGS", "ZDELETEDAT", "ZSHARETOKEN" })
        EXPECT_TRUE(noteColumns.contains(QLatin1String(column))) << column;
    EXPECT_FALSE(noteColumns.contains("ZRECORDINGS")); // the to-many lives on the other side
    // Checks declared types as well as names. ORDER BY cid makes the order of the columns in the
    // table part of the expectation.
    EXPECT_EQ(query(QStringLiteral("SELECT name || ' ' || type FROM pragma_table_info('ZNOTE') WHERE name IN "
                                   "('ZWORKSPACEID', 'ZCREATEDBYUSERID', 'ZSCOPERAW', 'ZVISIBILITYRAW') ORDER BY cid")),
        (QStringList { "ZWORKSPACEID BLOB", "ZCREATEDBYUSERID BLOB", "ZSCOPERAW VARCHAR", "ZVISIBILITYRAW VARCHAR" }));
    EXPECT_EQ(query(QStringLiteral("SELECT name || ' ' || type FROM pragma_table_info('ZNOTEFOLDER') WHERE name IN "
                                   "('ZWORKSPACEID', 'ZCREATEDBYUSERID', 'ZSCOPERAW') ORDER BY cid")),
        (QStringList { "ZWORKSPACEID BLOB", "ZCREATEDBYUSERID BLOB", "ZSCOPERAW VARCHAR" }));
    const QStringList recordingColumns = query(QStringLiteral("SELECT name FROM pragma_table_info('ZNOTERECORDING')"));
    // The last two columns are the to-one keys, so they must follow every attribute column.
    EXPECT_EQ(recordingColumns.mid(recordingColumns.size() - 2), (QStringList { "ZNOTE", "ZTRANSCRIPTION" }));
    EXPECT_EQ(query(QStringLiteral("SELECT name FROM pragma_table_info('ZLOCALTRANSCRIPTION') ORDER BY cid DESC "
                                   "LIMIT 1")),
        QStringList { "ZRECORDING" });

    // One key row per model, Z_MAX the highest key handed out.
    EXPECT_EQ(query(QStringLiteral("SELECT Z_NAME || ' ' || Z_MAX FROM Z_PRIMARYKEY ORDER BY Z_ENT")),
        (QStringList { "Note 1", "NoteRecording 2", "LocalTranscription 2", "NoteFolder 0", "NoteRevision 0" }));
    // Z_ENT in a row has to be the number that the key table gives to its model. The join finds
    // the one note only if the two agree.
    EXPECT_EQ(query(QStringLiteral("SELECT COUNT(*) FROM ZNOTE n JOIN Z_PRIMARYKEY k ON k.Z_ENT = n.Z_ENT "
                                   "WHERE k.Z_NAME = 'Note'")),
        QStringList { "1" });

    // UUIDs are 16 bytes in RFC 4122 order; related rows point by Z_PK.
    EXPECT_EQ(query(QStringLiteral("SELECT typeof(ZID) || length(ZID) || ' ' || hex(ZID) FROM ZNOTE")),
        QStringList { "blob16 " + hex(note->id()) });
    EXPECT_EQ(query(QStringLiteral("SELECT hex(ZWORKSPACEID) FROM ZNOTE")),
        QStringList { "00112233445566778899AABBCCDDEEFF" });
    // The link between a recording and its transcription is stored on both sides, and a pair
    // counts only if both keys agree. The single note has key 1, and both of its recordings must
    // match.
    EXPECT_EQ(query(QStringLiteral("SELECT COUNT(*) FROM ZNOTERECORDING r JOIN ZLOCALTRANSCRIPTION t "
                                   "ON t.ZRECORDING = r.Z_PK AND r.ZTRANSCRIPTION = t.Z_PK WHERE r.ZNOTE = 1")),
        QStringList { "2" });
    // Dates are seconds since 2001-01-01.
    EXPECT_EQ(query(QStringLiteral("SELECT ZCREATEDAT = %1 FROM ZNOTE").arg((1700000000000 - 978307200000) / 1000)),
        QStringList { "1" });

    // Unique identifiers, indexed relationship columns.
    const QStringList indexes = query(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index'"));
    for (const char* index : { "Z_ZNOTE_UNIQUE_ZID", "Z_ZNOTERECORDING_UNIQUE_ZID", "Z_ZLOCALTRANSCRIPTION_UNIQUE_ZID",
             "Z_ZNOTEFOLDER_UNIQUE_ZID", "Z_ZNOTEREVISION_UNIQUE_ZID", "Z_ZNOTERECORDING_ZNOTE" })
        EXPECT_TRUE(indexes.contains(QLatin1String(index))) << index;

    // The metadata row names the schema version and the columns.
    const QStringList plist = query(QStringLiteral("SELECT CAST(Z_PLIST AS TEXT) FROM Z_METADATA"));
    ASSERT_EQ(plist.size(), 1);
    // Z_PLIST is parsed as JSON, whatever the column's name suggests.
    EXPECT_EQ(QJsonDocument::fromJson(plist[0].toUtf8()).object().value("schemaVersion").toString(), "1.0.0");

    // WAL mode is recorded in the database file itself, so it persists across connections.
    EXPECT_EQ(query(QStringLiteral("PRAGMA journal_mode")), QStringList { "wal" });

    // Z_OPT rises on every save of the row, and only of that row.
    EXPECT_EQ(query(QStringLiteral("SELECT Z_OPT FROM ZNOTE")), QStringList { "1" });
    note->setTitle(QStringLiteral("second"));
    context.save();
    EXPECT_EQ(query(QStringLiteral("SELECT Z_OPT FROM ZNOTE")), QStringList { "2" });
    note->setIsFavorite(true);
    context.save();
    EXPECT_EQ(query(QStringLiteral("SELECT Z_OPT FROM ZNOTE")), QStringList { "3" });
    // DISTINCT folds both recordings into one row, so a single "1" means that neither was
    // rewritten by the two saves of the note.
    EXPECT_EQ(query(QStringLiteral("SELECT DISTINCT Z_OPT FROM ZNOTERECORDING")), QStringList { "1" });

    // The container is released first, so the listing shows what a closed store leaves behind. The
    // WAL companions are allowed but not required.
    container.reset();
    for (const QString& file : filesBesideStore())
        EXPECT_TRUE(file == "default.store" || file == "default.store-wal" || file == "default.store-shm")
            << file.toStdString();
}

// Each refusal must leave the bytes and the folder listing as they were. The listing matters as
// well because merely opening a database can create companion files next to it.
TEST_F(StoreFileLayout, FilesThatAreNotOurStoreAreRefusedUntouched)
{
    struct Case {
        const char* name;
        std::function<void(const QString&)> write;
    };
    const Case cases[] = {
        { "text file", [](const QString& path) { writeBytes(path, "these are notes, not a database\n"); } },
        { "short file", [](const QString& path) { writeBytes(path, "SQLite"); } },
        { "another application's database",
            [](const QString& path) {
                // This database has a Z_PRIMARYKEY table too, but without rows for the store's
                // models, so the presence of that table is not enough to accept a file.
                TestDatabase db(path);
                db.exec("CREATE TABLE Z_PRIMARYKEY (Z_ENT INTEGER PRIMARY KEY, Z_NAME VARCHAR)");
                db.exec("CREATE TABLE ZRECIPE (Z_PK INTEGER PRIMARY KEY, ZNAME VARCHAR)");
                db.exec("INSERT INTO ZRECIPE VALUES (1, 'bread')");
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder has to be there before a case can write its file, since no store has been
        // opened yet to create it.
        QDir().mkpath(QFileInfo(storePath()).absolutePath());
        c.write(storePath());
        const QByteArray before = fileBytes();
        const QStringList filesBefore = filesBesideStore();
        // Reaching ADD_FAILURE means nothing was thrown. It is not fatal, so the untouched checks
        // and the remaining cases still run.
        try {
            open();
            ADD_FAILURE() << "opened";
        } catch (const PersistenceError& error) {
            EXPECT_TRUE(error.reason().contains(storePath())) << error.what();
            EXPECT_EQ(error.userInfo().value(PersistenceError::storePathKey).toString(), storePath());
        }
        EXPECT_EQ(fileBytes(), before);
        EXPECT_EQ(filesBesideStore(), filesBefore);
        // The next case needs a clean path: TestDatabase opens whatever file is there and would
        // otherwise get the previous case's bytes. The folder created after the loop needs the
        // name to be free as well.
        QFile::remove(storePath());
    }

    // A folder where the file should be.
    QDir().mkpath(storePath());
    EXPECT_THROW(open(), PersistenceError);
}

TEST_F(StoreFileLayout, AStoreThatMayNotBeCreatedIsNeverMade)
{
    ModelConfiguration config = ModelConfiguration::file(storePath());
    // The container is built directly from this configuration because the fixture's open() creates
    // a missing store.
    config.createIfMissing = false;
    try {
        ModelContainer container(CorvaneModelSchema::schema(), config);
        ADD_FAILURE() << "opened a store that was not there";
    } catch (const PersistenceError& error) {
        EXPECT_EQ(error.userInfo().value(PersistenceError::storePathKey).toString(), storePath());
    }
    EXPECT_FALSE(QFileInfo::exists(storePath()));
    // The parent folder must not appear either, so the refusal has to come before any directory is
    // made.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(storePath()).absolutePath()));

    // One that is there opens as usual.
    open();
    // The container returned by open() is destroyed at the end of that statement, leaving a
    // complete but empty store. The same configuration that was refused above now succeeds and
    // counts 0 notes.
    ModelContainer container(CorvaneModelSchema::schema(), config);
    EXPECT_EQ(container.mainContext().fetchCount(FetchDescriptor<Note>()), 0);
}

TEST_F(StoreFileLayout, MissingTablesAreCreatedAndMissingColumnsReadAsAbsent)
{
    // An older build's file: no revision table, and notes without the later columns.
    QDir().mkpath(QFileInfo(storePath()).absolutePath());
    // The default layout includes the folder table and adds no later note columns, so ZNOTE has no
    // ZWORKSPACEID or ZSCOPERAW.
    writeOldStore(storePath(), 2);
    {
        // The inner scope closes this connection before the store opens the file.
        TestDatabase db(storePath());
        db.exec("DROP TABLE IF EXISTS ZNOTEREVISION");
    }
    {
        auto container = open();
        ModelContext& context = container->mainContext();
        auto notes = context.fetch(FetchDescriptor<Note> {});
        ASSERT_EQ(notes.size(), 2u);
        EXPECT_EQ(notes[0]->workspaceId(), std::nullopt);
        EXPECT_EQ(notes[0]->scopeRaw(), std::nullopt);
        // Edits to the columns it has are saved; those it lacks wait for the repair.
        notes[0]->setTitle(QStringLiteral("edited"));
        notes[0]->setScopeRaw(QStringLiteral("workspace"));
        auto fresh = makeNote(QStringLiteral("new"));
        fresh->setWorkspaceId(QUuid::createUuid());
        context.insert(fresh);
        // The save covers both an updated row and an inserted one, each with a value for a column
        // the table lacks. Those values must be left out of the SQL, or SQLite would reject the
        // statement for naming an unknown column.
        EXPECT_NO_THROW(context.save());

        // Storing a revision proves that the table dropped above was created again in a usable
        // form.
        auto revision = std::make_shared<NoteRevision>();
        revision->setNoteId(fresh->id());
        context.insert(revision);
        EXPECT_NO_THROW(context.save());
    }
    TestDatabase db(storePath());
    EXPECT_TRUE(db.tables().contains("ZNOTEREVISION"));
    // Neither opening nor saving may add the column. Case is ignored because column names in
    // SQLite are case-insensitive and a file may spell them differently.
    EXPECT_FALSE(db.columns("ZNOTE").contains("ZSCOPERAW", Qt::CaseInsensitive));
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM ZNOTE WHERE ZTITLE = 'edited'"), "1");
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM ZNOTE"), "3");
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM ZNOTEREVISION"), "1");
    // writeOldStore left Z_MAX at 0 with keys 1 and 2 in use. The new note must get 3, so the next
    // key cannot be taken from Z_MAX alone; that would give 1 and collide.
    EXPECT_EQ(db.scalar("SELECT Z_MAX FROM Z_PRIMARYKEY WHERE Z_NAME = 'Note'"), "3");
}

TEST_F(StoreFileLayout, AnInMemoryStoreIsSharedByItsContextsOnly)
{
    // Both containers have the path ":memory:", yet each must keep its own data. The second one's
    // count of 0 below shows that the shared path does not join them.
    ModelContainer first(CorvaneModelSchema::schema(), ModelConfiguration::inMemory());
    ModelContainer second(CorvaneModelSchema::schema(), ModelConfiguration::inMemory());
    first.mainContext().insert(makeNote(QStringLiteral("in memory")));
    first.mainContext().save();
    // A second context of the same container sees the note because it was saved; an unsaved insert
    // would exist in the first context only.
    auto other = first.makeContext();
    EXPECT_EQ(other->fetchCount(FetchDescriptor<Note> {}), 1);
    EXPECT_EQ(second.mainContext().fetchCount(FetchDescriptor<Note> {}), 0);
    EXPECT_EQ(first.storePath(), QStringLiteral(":memory:"));
    EXPECT_FALSE(QFileInfo::exists(storePath()));
}

// The notes list, the sidebar and sync's pending count read every live
// note's columns from indexes, never the rows (whose texts fill most of the
// file); a file without the list's index gets it at the next open.
TEST_F(StoreFileLayout, TheListRowsAreReadFromAnIndexOfTheirOwn)
{
    // The order is kept, because the comparison with the index's columns further down is by
    // position.
    QStringList columns;
    for (const QString& property : Note::listRowIndex())
        columns << QStringLiteral("Z") + property.toUpper();
    // An index can answer a query alone only if it holds every column the query names. deletedAt
    // is added since the list filters on it without showing it.
    for (const QString& attribute : Note::listRowAttributes() + QStringList { QStringLiteral("deletedAt") })
        EXPECT_TRUE(columns.contains(QStringLiteral("Z") + attribute.toUpper())) << attribute.toStdString();
    const QString indexColumns
        = QStringLiteral("SELECT name FROM pragma_index_info('Z_ZNOTE_LISTROWS') ORDER BY seqno");
    // SQLite's plan for a query, each step's text.
    const auto plan = [&](const QByteArray& sql) {
        // Opens its own read-only connection to the file, so the plan reflects the indexes stored
        // there. Both cleanup calls accept null, which covers a failed open or prepare.
        QStringList steps;
        sqlite3* db = nullptr;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_open_v2(storePath().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK
            && sqlite3_prepare_v2(db, (QByteArray("EXPLAIN QUERY PLAN ") + sql).constData(), -1, &stmt, nullptr)
                == SQLITE_OK) {
            // Column 3 of EXPLAIN QUERY PLAN is the readable detail; the first three are numbers.
            while (sqlite3_step(stmt) == SQLITE_ROW)
                steps << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3)));
        }
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return steps.join(QStringLiteral(" / ")).toStdString();
    };
    QStringList read;
    for (const QString& attribute : Note::listRowAttributes())
        read << QStringLiteral("Z") + attribute.toUpper();
    const QByteArray listRows = "SELECT Z_PK, " + read.join(", ").toUtf8()
        + ", ZUPDATEDAT FROM ZNOTE WHERE ZDELETEDAT IS NULL ORDER BY ZUPDATEDAT DESC, Z_PK";
    // A fetch of whole live notes reads the table in key order, sorting nothing.
    const QByteArray liveNotes = "SELECT * FROM ZNOTE WHERE ZDELETEDAT IS NULL ORDER BY Z_PK";
    // The sidebar's rows: no order asked of SQL.
    const QByteArray sidebarRows
        = "SELECT Z_PK, ZID, ZWORKSPACEID, ZSCOPERAW, ZFOLDERID, ZISFAVORITE FROM ZNOTE WHERE ZDELETEDAT IS NULL";
    // Sync's count of personal notes waiting to be pushed.
    const QByteArray pendingCount = "SELECT COUNT(*) FROM ZNOTE WHERE ZSYNCSTATUSRAW IN ('local', 'failed')"
                                    " AND (ZWORKSPACEID IS NULL OR ZWORKSPACEID = x'00')";

    // Creates the store with its indexes and closes it again at once.
    open().reset();
    EXPECT_EQ(query(indexColumns), columns);
    // SQLite writes COVERING only when the table itself is never read, so the word is part of what
    // is checked.
    EXPECT_NE(plan(listRows).find("COVERING INDEX Z_ZNOTE_LISTROWS"), std::string::npos) << plan(listRows);
    // A temporary B-tree in the plan means SQLite sorts the rows itself instead of reading them in
    // order.
    EXPECT_EQ(plan(liveNotes).find("TEMP B-TREE"), std::string::npos) << plan(liveNotes);
    EXPECT_NE(plan(sidebarRows).find("COVERING INDEX Z_ZNOTE_LISTROWS"), std::string::npos) << plan(sidebarRows);
    EXPECT_NE(plan(pendingCount).find("COVERING INDEX Z_ZNOTE_SYNCSTATUS"), std::string::npos) << plan(pendingCount);
    // Sync's count of deletions without an intent, once a session.
    const QByteArray phantomCount
        = "SELECT COUNT(*) FROM ZNOTE WHERE ZDELETEDAT IS NOT NULL AND ZDELETEREQUESTEDAT IS NULL";
    EXPECT_NE(plan(phantomCount).find("COVERING INDEX Z_ZNOTE_SYNCSTATUS"), std::string::npos) << plan(phantomCount);
    // The newest live notes by creation (the home page's): the index gives
    // them in order and SQL stops after the slice; only ties are sorted.
    const QByteArray newestCreated = "SELECT Z_PK, Z_OPT FROM ZNOTE WHERE ZDELETEDAT IS NULL"
                                     " ORDER BY ZCREATEDAT DESC, Z_PK LIMIT 24 OFFSET 0";
    // Plain USING INDEX here, not COVERING: the query also selects Z_OPT, which the index lacks,
    // so the table is read for the rows in the slice.
    EXPECT_NE(plan(newestCreated).find("USING INDEX Z_ZNOTE_RECENTROWS"), std::string::npos) << plan(newestCreated);
    // The full phrase matters. Sorting ties by Z_PK may still show a temporary B-tree for the last
    // part of the ORDER BY, which is worded differently and is acceptable.
    EXPECT_EQ(plan(newestCreated).find("TEMP B-TREE FOR ORDER BY"), std::string::npos) << plan(newestCreated);

    const QString recentColumns
        = QStringLiteral("SELECT name FROM pragma_index_info('Z_ZNOTE_RECENTROWS') ORDER BY seqno");
    EXPECT_EQ(query(recentColumns), (QStringList { "ZCREATEDAT", "ZDELETEDAT" }));
    for (const char* index : { "Z_ZNOTE_LISTROWS", "Z_ZNOTE_RECENTROWS" })
        ASSERT_EQ(sqliteExec(storePath(), QStringLiteral("DROP INDEX %1").arg(QLatin1String(index))), QString());
    EXPECT_EQ(query(indexColumns), QStringList());
    open().reset();
    EXPECT_EQ(query(indexColumns), columns);
    EXPECT_EQ(query(recentColumns), (QStringList { "ZCREATEDAT", "ZDELETEDAT" }));
}

// An index may name only properties that have a column.
TEST(EntityIndexes, AnIndexOfPropertiesWithoutAColumnIsRefused)
{
    // Builds an entity with one attribute that has a column and one to-many relationship that has
    // none, so that only the indexes vary between calls.
    const auto entity = [](std::vector<IndexDescription> indexes) {
        return EntityDescription::make<Note>(QStringLiteral("Indexed"),
            { attribute(QStringLiteral("title"), AttributeType::String),
                toManyRelationship(
                    QStringLiteral("recordings"), &NoteRecording::entityDescription, QStringLiteral("note")) },
            std::move(indexes));
    };
    EXPECT_NO_THROW(entity({ { QStringLiteral("byTitle"), { QStringLiteral("title") } } }));
    // In order: a property the entity does not declare, listed next to a valid one; a to-many,
    // whose key lives in the other table; an index without a name; and an index without
    // properties.
    const std::vector<IndexDescription> refused[] = {
        { { QStringLiteral("unknown"), { QStringLiteral("title"), QStringLiteral("subtitle") } } },
        { { QStringLiteral("toMany"), { QStringLiteral("recordings") } } },
        { { QString(), { QStringLiteral("title") } } },
        { { QStringLiteral("empty"), {} } },
    };
    for (const auto& indexes : refused)
        EXPECT_THROW(entity(indexes), PersistenceError) << indexes[0].name.toStdString();
}

} // namespace
} // namespace corvane::test
