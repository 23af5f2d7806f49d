// search_notes through the store file's own text index against the scan of
// every note: the same notes in the same order, every change of another
// connection seen by the next search, and a file whose index is missing or
// damaged still answered right and mended by the schema repair.
#include "core/store/StoreTextIndex.h"
#include "core/store/StoreSchemaRepair.h"
#include "core/store/StoreTextIndexer.h"
#include "mcp/SearchNotesTool.h"
#include "mcp/StoreTextSearch.h"
#include "tests/mcp/ToolFixture.h"

namespace corvane::test {
namespace {

// Every search here can be answered in three ways, and the helpers give each as a list of note
// ids: a scan of all notes, the index alone, and the search_notes tool. The scan is the reference
// the other two are held to. The remaining helpers open their own SQLite connections to damage the
// file, count pending rows or read the schema version, so they see only what the application has
// committed.
class StoreTextIndexTest : public ToolFixture {
protected:
    // The base class is constructed before the members, so mcp must already be set by
    // ToolFixture's constructor when it is dereferenced here.
    StoreTextIndexTest()
        : textSearch(*mcp)
    {
    }

    void repair() { StoreSchemaRepair::repair(storePath()); }

    // Keeps the order of the notes, so comparing two of these lists checks the sorting as well as
    // the matches.
    static QStringList idsOf(const std::vector<std::shared_ptr<Note>>& notes)
    {
        QStringList ids;
        for (const auto& note : notes)
            ids << idText(note->id());
        return ids;
    }
    // The query is lower-cased here just as in indexed(), so both paths get the same input. A test
    // with more than 100 matches must pass a higher limit to both.
    QStringList scanned(const QString& query, qint64 limit = 100)
    {
        return idsOf(SearchNotesTool::scan(*mcp, query.toLower(), limit));
    }
    // None when the index cannot take the query.
    std::optional<QStringList> indexed(const QString& query, qint64 limit = 100)
    {
        // Three outcomes must be kept apart: no value means the query was refused, an empty list
        // means the index was used and nothing matched, and a file without its index makes this
        // call throw.
        const auto found = SearchNotesTool::textIndexSearch(*mcp, textSearch, query.toLower(), limit);
        return found ? std::optional(idsOf(*found)) : std::nullopt;
    }
    // What the tool answers, by id.
    QStringList searched(const QString& query)
    {
        QStringList ids;
        const JSONValue found = result("search_notes", args({ { "query", query }, { "limit", 100 } }));
        for (const JSONValue& note : found.toArray())
            ids << note.find("id")->toString();
        return ids;
    }

    // Returns void because the ASSERT macros need it; a failed one leaves this helper but does not
    // by itself stop the calling test. The message is copied before the close, since SQLite's
    // error text belongs to the connection, and the close comes before the check so that a failing
    // statement does not keep the file open.
    void exec(const char* sql)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(storePath().toUtf8().constData(), &db), SQLITE_OK);
        const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        const std::string message = sqlite3_errmsg(db);
        sqlite3_close(db);
        ASSERT_EQ(rc, SQLITE_OK) << sql << ": " << message;
    }
    qint64 one(const char* sql)
    {
        sqlite3* db = nullptr;
        sqlite3_open(storePath().toUtf8().constData(), &db);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
        // Gives -1 when there is no row. A statement that failed to prepare ends there too,
        // because stepping a null statement returns an error code and finalizing it does nothing.
        const qint64 value = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return value;
    }
    // Rows whose text the index does not hold yet, or still holds though
    // the rows changed or went.
    qint64 pendingRows()
    {
        // One new note with one recording adds 2 to this sum, one row for the note and one for its
        // transcription. The tests' expected numbers rely on that.
        return one("SELECT (SELECT COUNT(*) FROM Z_PENDINGNOTESEARCH) + "
                   "(SELECT COUNT(*) FROM Z_PENDINGTRANSCRIPTIONSEARCH) + "
                   "(SELECT COUNT(*) FROM Z_FORGOTTENNOTESEARCH) + "
                   "(SELECT COUNT(*) FROM Z_FORGOTTENTRANSCRIPTIONSEARCH)");
    }
    // Takes every pending row in, a few at a time, as the server does after saves.
    void indexPending()
    {
        // The count is only meaningful after waitUntilIdle; read straight after wake it could
        // still include rows the indexer has yet to take.
        StoreTextIndexer indexer(storePath(), 3);
        indexer.wake();
        indexer.waitUntilIdle();
        EXPECT_EQ(pendingRows(), 0);
    }
    // SQLite raises this number whenever a table or trigger is created or dropped. Equal readings
    // before and after a repair therefore show that it did not even drop a trigger and create the
    // same one again.
    qint64 schemaVersion()
    {
        sqlite3* db = nullptr;
        sqlite3_open(storePath().toUtf8().constData(), &db);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA schema_version", -1, &stmt, nullptr);
        sqlite3_step(stmt);
        const qint64 version = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return version;
    }

    StoreTextSearch textSearch;
};

TEST_F(StoreTextIndexTest, TakesOnlyQueriesItCannotMiss)
{
    // The expression asks for every run of three characters: "budget" has 6 characters and so 6 -
    // 3 + 1 = 4 runs. A quote inside a run is doubled, as FTS5 strings require. "taxi" loses its
    // last letter and keeps one run, but "abi" shrinks to "ab", which is too short to look up.
    // Queries with other than ASCII characters or with a line break get no expression and are left
    // to the scan.
    const struct {
        const char* lowered;
        std::optional<QString> expression;
    } cases[] = {
        { "budget", QStringLiteral("\"bud\" AND \"udg\" AND \"dge\" AND \"get\"") },
        { "a\"b\"", QStringLiteral("\"a\"\"b\" AND \"\"\"b\"\"\"") },
        { "100%_x", QStringLiteral("\"100\" AND \"00%\" AND \"0%_\" AND \"%_x\"") },
        // A trigram the query repeats is asked for once.
        { "    ", QStringLiteral("\"   \"") },
        { "abcabc", QStringLiteral("\"abc\" AND \"bca\" AND \"cab\"") },
        // A last "i" may be the start of a lower-cased "İ".
        { "taxi", QStringLiteral("\"tax\"") },
        { "abi", std::nullopt },
        { "ab", std::nullopt },
        { "école", std::nullopt },
        { "straße", std::nullopt },
        { "two\nlines", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(StoreTextIndex::matchExpression(QString::fromUtf8(c.lowered)), c.expression) << c.lowered;
}

TEST_F(StoreTextIndexTest, GivesTheScansNotesInTheScansOrder)
{
    // Chosen for letters whose case forms do not map one to one: ß against SS, the dotted and
    // dotless Turkish i, the Kelvin sign that lower-cases to k, and the long s that folds to s.
    // The % and _ must be found as plain characters, not as SQL wildcards.
    const QString texts[] = {
        QStringLiteral("Straße und STRASSE"),
        QStringLiteral("ÉCOLE d'été à Genève"),
        QStringLiteral("İstanbul TAXİ ıSPARTA"),
        QStringLiteral("Kelvin \u212A and long \u017Fong"),
        QStringLiteral("100% done_with it"),
        QStringLiteral("plain ascii Budget roadmap"),
    };
    // Each text in each place a search looks, with ties in `updatedAt`,
    // transcripts of several recordings, and texts that must not count.
    int n = 0;
    for (const QString& text : texts) {
        addNote(QStringLiteral("Title %1 ").arg(n) + text);
        addNote(QStringLiteral("Notes %1").arg(n), [&](Note& note) { note.setUserNotes(text); });
        addNote(QStringLiteral("Markdown %1").arg(n),
            [&](Note& note) { note.setUserNotesMarkdown(QStringLiteral("# ") + text); });
        addNote(QStringLiteral("Own transcript %1").arg(n), [&](Note& note) { note.setTranscriptionText(text); });
        // The recordings are added out of order and cut the text in two. "plain ascii Budget
        // roadmap" has 26 characters, so the halves are "plain ascii B" and "udget roadmap", and
        // neither transcription holds the word "budget" by itself. What such a note should answer
        // is taken from the scan.
        addNote(QStringLiteral("Recordings %1").arg(n), [&](Note& note) {
            addRecording(note, 20, 5, QStringLiteral("second part"));
            addRecording(note, 10, 5, text.left(text.size() / 2));
            addRecording(note, 30, 5, text.mid(text.size() / 2));
        });
        addNote(QStringLiteral("Cleaned %1").arg(n), [&](Note& note) {
            auto recording = addRecording(note, 0, 5, QStringLiteral("raw words"), TranscriptionStatus::enhanced);
            recording->transcription()->setCleanedText(text);
        });
        addNote(QStringLiteral("Failed %1").arg(n), [&](Note& note) {
            addRecording(note, 0, 5, text, TranscriptionStatus::failed);
            addRecording(note, 5, 5, text, TranscriptionStatus::pending);
        });
        addNote(QStringLiteral("Deleted %1 ").arg(n) + text, [&](Note& note) { note.setDeletedAt(clock.now()); });
        // The clock moves after texts 0, 2 and 4 only, so the notes of texts 1 and 2 share one
        // time and those of 3 and 4 another. Both search paths must then break ties alike.
        if (n % 2 == 0)
            clock.advance(60000);
        ++n;
    }
    // An existing store gets its index from the repair.
    repair();

    // The flag is false for queries under three characters, for those still holding a non-ASCII
    // character once lower-cased, and for the one with line breaks. "STRASSE" is plain ASCII and
    // is taken, although "Straße" is not.
    const struct {
        const char* query;
        bool takenByIndex;
    } queries[] = {
        { "budget", true },
        { "BUDGET ROAD", true },
        { "bUdGeT", true },
        { "ascii budget", true },
        { "Straße", false },
        { "STRASSE", true },
        { "ss", false },
        { "ß", false },
        { "école", false },
        { "ECOLE", true },
        { "e", false },
        { "é", false },
        { "istanbul", true },
        { "İstanbul", false },
        { "TAXI", true },
        { "sparta", true },
        { "kelvin k", true },
        { "LONG SONG", true },
        { "%", false },
        { "_", false },
        { "0% done", true },
        { "e_w", true },
        { "Deleted", true },
        { "part\n\nsecond", false },
        { "Title 1", true },
        { "nothing like this", true },
    };
    for (const auto& q : queries) {
        const QString query = QString::fromUtf8(q.query);
        // The eight notes per text make 48, so a limit of 100 cuts nothing off. With 2, the index
        // path must return the first two in the scan's order, not the first two candidates it
        // meets.
        for (const qint64 limit : { qint64(100), qint64(2) }) {
            const auto viaIndex = indexed(query, limit);
            EXPECT_EQ(viaIndex.has_value(), q.takenByIndex) << q.query;
            if (viaIndex) {
                EXPECT_EQ(*viaIndex, scanned(query, limit)) << q.query << " limit " << limit;
            }
        }
        // Runs for refused queries too, which shows that the tool falls back to the scan when the
        // index gives no answer.
        EXPECT_EQ(searched(query), scanned(query)) << q.query;
    }
    // The word stands only in titles of deleted notes. The expected value is an empty list and not
    // a missing one: the index took the query, and the deleted notes were filtered out.
    EXPECT_EQ(indexed("Deleted"), QStringList {});
    // Found only through "İ" lower-cased in a transcript.
    EXPECT_FALSE(scanned("taxi").isEmpty());
}

// Every character Qt's case-insensitive comparison or lower-casing matches
// with an ASCII one is matched by the index too (the one it cannot match,
// "İ", is why a query's last "i" is dropped).
TEST_F(StoreTextIndexTest, FindsEveryCharacterQtMatchesWithAnAsciiOne)
{
    repair();
    int seen = 0;
    for (char32_t c = 0x80; c < 0x110000; ++c) {
        if (QChar::isSurrogate(c))
            continue;
        const QString character = QString::fromUcs4(&c, 1);
        const QString lowered = character.toLower();
        // Two routes lead to an ASCII letter. Case folding covers the long s and the Kelvin sign.
        // "İ" lower-cases to an "i" followed by a combining dot, so only the first character of
        // the lowered text shows its match. Characters that reach ASCII by neither route are
        // skipped.
        const char32_t folded = QChar::toCaseFolded(c);
        QString ascii;
        if (folded < 0x80)
            ascii = QChar(char16_t(folded));
        else if (!lowered.isEmpty() && lowered.front().unicode() < 0x80)
            ascii = lowered.front();
        else
            continue;
        ++seen;
        addNote(QStringLiteral("mark") + character + QStringLiteral("mark"),
            [&](Note& note) { addRecording(note, 0, 5, QStringLiteral("word") + character + QStringLiteral("word")); });
        // Must come before the queries. A pending row is a candidate for any query, so without
        // this step a character the index fails to match would go unnoticed.
        indexPending();
        // "mark" is searched in the title and "word" in the transcription, so both index tables
        // are exercised. The last two queries end in the character itself, which for "i" tests the
        // rule of dropping it: "arki" is looked up as "ark".
        for (const QString& query : { QStringLiteral("mark") + ascii + QStringLiteral("mark"),
                 QStringLiteral("word") + ascii + QStringLiteral("word"), QStringLiteral("ark") + ascii,
                 QStringLiteral("ord") + ascii }) {
            const auto viaIndex = indexed(query);
            ASSERT_TRUE(viaIndex.has_value()) << query.toStdString();
            EXPECT_EQ(*viaIndex, scanned(query)) << query.toStdString() << " U+" << std::hex << unsigned(c);
        }
    }
    EXPECT_GE(seen, 3); // ſ, K (Kelvin) and İ at least
}

// A save leaves its rows' text to the indexer: until then a search takes
// them all as candidates, after it only those the index finds.
TEST_F(StoreTextIndexTest, SavedRowsAreCandidatesUntilIndexed)
{
    repair();
    // Notes 0 and 2 hold "omega" in their user notes and note 4 in its recording; 1, 3 and 5 do
    // not hold it. Six notes with one recording each leave 6 + 6 = 12 pending rows.
    for (int i = 0; i < 6; ++i) {
        const bool holds = i % 2 == 0;
        addNote(QStringLiteral("Note %1").arg(i), [&](Note& note) {
            addRecording(note, 0, 5, holds && i == 4 ? QStringLiteral("omega words") : QStringLiteral("words"));
            if (holds && i != 4)
                note.setUserNotes(QStringLiteral("the omega point"));
        });
    }
    // Counts what is offered before the text itself is checked. The expression is dereferenced
    // unchecked, so pass only queries the index takes; returning true asks for the next candidate.
    auto candidates = [&](const char* query) {
        qint64 count = 0;
        textSearch.forEachCandidate(*StoreTextIndex::matchExpression(QString::fromUtf8(query)), [&](qint64) {
            ++count;
            return true;
        });
        return count;
    };
    EXPECT_EQ(pendingRows(), 12);
    // Six and not twelve: a note is offered once even though its own row and its transcription's
    // row are both pending. The next line shows the text check bringing the six down to three.
    EXPECT_EQ(candidates("omega"), 6);
    EXPECT_EQ(indexed("omega")->size(), 3);
    EXPECT_EQ(indexed("omega"), scanned("omega"));

    indexPending();
    // Now the index alone chooses, and a word found nowhere yields no candidate, so no row is
    // still being offered for being pending.
    EXPECT_EQ(candidates("omega"), 3);
    EXPECT_EQ(candidates("nowhere"), 0);
    EXPECT_EQ(indexed("omega"), scanned("omega"));
}

// One save of more rows than one statement writes, into tables that
// triggers watch: every row is marked pending, also one whose key was left
// pending already. A save of many rows marks them as a set, except where the
// file has an insert trigger of another definition: then every trigger
// still fires for every row.
TEST_F(StoreTextIndexTest, ALargeSaveMarksEveryRowPending)
{
    repair();
    exec("CREATE TABLE counted (k INTEGER)");
    struct Case {
        int notes;
        const char* fileChange; // made before the save, taken back after it
        const char* undo;
        bool counts; // the change is a trigger that counts new notes
    };
    // The cases run on one store and add up. The third adds a trigger beside the index's own, and
    // its count shows whether it fired for each note. The fourth replaces the index's insert
    // trigger by another that marks the same rows; it has no undo because the repair after the
    // save puts the definition right.
    const Case cases[] = {
        { 40, nullptr, nullptr, false },
        { 200, nullptr, nullptr, false },
        { 200, "CREATE TRIGGER counted_insert AFTER INSERT ON ZNOTE BEGIN INSERT INTO counted VALUES (new.Z_PK); END",
            "DROP TRIGGER counted_insert", true },
        { 200,
            "DROP TRIGGER Z_NOTESEARCH_INSERT; "
            "CREATE TRIGGER Z_NOTESEARCH_INSERT AFTER INSERT ON ZNOTE BEGIN "
            "INSERT OR IGNORE INTO Z_PENDINGNOTESEARCH(Z_PK) SELECT new.Z_PK "
            "WHERE NOT EXISTS (SELECT 1 FROM Z_PENDINGNOTESEARCH WHERE Z_PK = new.Z_PK); END",
            nullptr, false },
    };
    int saved = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.notes << " notes, " << (c.fileChange ? c.fileChange : "as made"));
        if (c.fileChange)
            exec(c.fileChange);
        const qint64 counted = one("SELECT COUNT(*) FROM counted");
        // This is the key the first note of the coming save will get. Marking it pending
        // beforehand makes the save meet an existing entry: for 40 notes, one of the 40 keys is
        // already there, and the table must end with 40 rows, neither failing on the duplicate nor
        // holding 41.
        const qint64 nextKey = one("SELECT Z_MAX FROM Z_PRIMARYKEY WHERE Z_NAME = 'Note'") + 1;
        exec(QByteArray("INSERT INTO Z_PENDINGNOTESEARCH (Z_PK) VALUES (" + QByteArray::number(nextKey) + ")")
                .constData());
        for (int i = 0; i < c.notes; ++i) {
            // The notes are inserted directly and saved once after the loop, because the case
            // depends on all of them being written by a single save.
            auto note = std::make_shared<Note>(QStringLiteral("Bulk %1").arg(saved + i), QString(), std::nullopt,
                QString(), std::nullopt, std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_,
                clock);
            app->insert(note);
            addRecording(*note, i, 5, QStringLiteral("bulk words %1").arg(saved + i));
        }
        app->save();
        saved += c.notes;
        EXPECT_EQ(one("SELECT COUNT(*) FROM Z_PENDINGNOTESEARCH"), c.notes);
        EXPECT_EQ(one("SELECT COUNT(*) FROM Z_PENDINGTRANSCRIPTIONSEARCH"), c.notes);
        // The table is not emptied between cases, so only the growth since the reading before the
        // save is compared.
        EXPECT_EQ(one("SELECT COUNT(*) FROM counted") - counted, c.counts ? c.notes : 0);
        if (c.undo)
            exec(c.undo);
        if (c.fileChange)
            repair();
        // Above the 40 + 3 * 200 = 640 notes saved by the last case; the default limit of 100
        // would cut the lists short.
        const qint64 all = 1000;
        EXPECT_EQ(indexed("bulk words", all)->size(), saved);
        EXPECT_EQ(indexed("bulk words", all), scanned("bulk words", all));
        indexPending();
        EXPECT_EQ(indexed("bulk words", all)->size(), saved);
        EXPECT_EQ(indexed("bulk words", all), scanned("bulk words", all));
    }
}

// Each change is searched at once, while its rows are pending, and again
// once indexed after every change, every second one, or only at the end:
// later changes meet rows the index holds, rows it holds old values of, and
// rows it does not hold.
class StoreTextIndexChangesTest : public StoreTextIndexTest, public ::testing::WithParamInterface<int> { };

TEST_P(StoreTextIndexChangesTest, NextSearchSeesWhatAnotherConnectionCommitted)
{
    const int indexEvery = GetParam();
    repair();
    std::shared_ptr<NoteRecording> recording;
    const auto first = addNote("First", [&](Note& note) { recording = addRecording(note, 0, 5, "alpha words"); });
    clock.advance(10000);
    const auto second = addNote("Second");

    // Steps build on the ones before them and cannot be reordered. Expected titles are listed most
    // recently modified first, which is why "Second alpha" moves to the top once it is edited and
    // marked modified.
    struct Step {
        const char* what;
        std::function<void()> change;
        const char* query;
        QStringList expected;
    };
    const Step steps[] = {
        { "new note", [&] { addNote("Third alpha"); }, "alpha", { "Third alpha", "First" } },
        { "title edited",
            [&] {
                clock.advance(10000);
                second->setTitle("Second alpha");
                second->markModified(clock);
                app->save();
            },
            "alpha", { "Second alpha", "Third alpha", "First" } },
        { "notes written",
            [&] {
                second->setUserNotesMarkdown("**zeta** notes");
                app->save();
            },
            "zeta", { "Second alpha" } },
        { "transcript rewritten",
            [&] {
                recording->transcription()->setText("beta words");
                app->save();
            },
            "alpha", { "Second alpha", "Third alpha" } },
        { "cleaned text set",
            [&] {
                recording->transcription()->setCleanedText("kappa words");
                app->save();
            },
            "beta", {} },
        { "recording added",
            [&] {
                addRecording(*second, 10, 5, "gamma words");
                app->save();
            },
            "gamma", { "Second alpha" } },
        { "transcription completed later",
            [&] {
                // The first save stores the text while it must not count yet; the second changes
                // the status alone. The search must therefore look at the current status, as no
                // change of text announces it.
                auto pending = addRecording(*first, 20, 5, "delta words", TranscriptionStatus::pending);
                app->save();
                pending->transcription()->setStatus(TranscriptionStatus::completed);
                app->save();
            },
            "delta", { "First" } },
        { "soft-deleted",
            [&] {
                second->softDelete(clock);
                app->save();
            },
            "alpha", { "Third alpha" } },
        { "restored",
            [&] {
                second->undoSoftDelete(clock);
                app->save();
            },
            "gamma", { "Second alpha" } },
        { "recording removed",
            [&] {
                app->deleteObject(recording);
                app->save();
            },
            "kappa", {} },
        { "note removed",
            [&] {
                app->deleteObject(second);
                app->save();
            },
            "gamma", {} },
    };
    const char* const queries[] = { "alpha", "beta", "gamma", "delta", "zeta", "kappa", "words", "second" };
    // Also repeats the queries of earlier steps, so an old value left behind in the index, such as
    // "beta" after the cleaned text replaced it, shows up later.
    auto allAsScanned = [&](const char* what) {
        for (const char* query : queries)
            EXPECT_EQ(indexed(query), scanned(query)) << what << ": " << query;
    };
    int done = 0;
    for (const Step& step : steps) {
        step.change();
        QStringList titles;
        const JSONValue found = result("search_notes", args({ { "query", step.query } }));
        for (const JSONValue& note : found.toArray())
            titles << note.find("title")->toString();
        EXPECT_EQ(titles, step.expected) << step.what;
        EXPECT_EQ(indexed(step.query), scanned(step.query)) << step.what;
        // With 2, the eleven steps are indexed after steps 2, 4, 6, 8 and 10, and the last is left
        // to the call after the loop. With 0 the first condition is false, which also keeps the
        // remainder from dividing by zero.
        if (indexEvery > 0 && ++done % indexEvery == 0) {
            indexPending();
            allAsScanned(step.what);
        }
    }
    indexPending();
    allAsScanned("at the end");
    // The tools' own writes too.
    result("create_note", args({ { "title", "Made by a tool" }, { "content", "epsilon" } }));
    EXPECT_EQ(indexed("epsilon")->size(), 1);
    indexPending();
    EXPECT_EQ(indexed("epsilon")->size(), 1);
}

// The generated names become part of the test names, so they must differ and contain no spaces:
// Every1Changes, Every2Changes and AtTheEnd.
INSTANTIATE_TEST_SUITE_P(Indexing, StoreTextIndexChangesTest, ::testing::Values(1, 2, 0),
    [](const ::testing::TestParamInfo<int>& info) {
        return info.param == 0 ? std::string("AtTheEnd") : "Every" + std::to_string(info.param) + "Changes";
    });

TEST_F(StoreTextIndexTest, AFileWithoutItsIndexOrWithADamagedOneAnswersRightAndRepairMendsIt)
{
    // Saved before any repair, so there is no trigger yet to mark its rows. Finding "first"
    // through the index afterwards shows that the repair takes in rows that already exist.
    addNote("Omega", [&](Note& note) { addRecording(note, 0, 5, "first words"); });
    // An older file: no index until the repair, the tool answers meanwhile.
    EXPECT_THROW(indexed("first"), std::exception);
    EXPECT_EQ(searched("first").size(), 1);
    repair();
    EXPECT_EQ(indexed("first")->size(), 1);

    // In order: the repair leaves the file's schema alone.
    const qint64 version = schemaVersion();
    repair();
    EXPECT_EQ(schemaVersion(), version);

    // Rows written while an insert trigger is missing, or while one of the same name does nothing,
    // are never marked pending, so the repair has to find them itself. The "older definition" case
    // also shows that checking for the trigger's name is not enough. The last case empties the
    // table in which FTS5 keeps its index data, leaving the index declared but unreadable. Damage
    // and repair follow each other on one file, and "first" must survive all four.
    const struct {
        const char* what;
        const char* damage;
        const char* written; // by the application
        bool writtenBeforeRepair; // a damaged index stops the writes it is kept by
    } cases[] = {
        { "index removed",
            "DROP TRIGGER Z_TRANSCRIPTIONSEARCH_INSERT; DROP TRIGGER Z_TRANSCRIPTIONSEARCH_DELETE; "
            "DROP TRIGGER Z_TRANSCRIPTIONSEARCH_UPDATE; DROP TABLE Z_TRANSCRIPTIONSEARCH",
            "second", true },
        { "trigger dropped", "DROP TRIGGER Z_TRANSCRIPTIONSEARCH_INSERT", "third", true },
        { "older definition",
            "DROP TRIGGER Z_NOTESEARCH_INSERT; CREATE TRIGGER Z_NOTESEARCH_INSERT AFTER INSERT ON ZNOTE BEGIN "
            "SELECT 1; END",
            "fourth", true },
        { "index pages lost", "DELETE FROM Z_TRANSCRIPTIONSEARCH_data", "fifth", false },
    };
    for (const auto& c : cases) {
        exec(c.damage);
        const QString written = QString::fromUtf8(c.written);
        const auto write = [&] {
            addNote(written, [&](Note& note) { addRecording(note, 0, 5, written + QStringLiteral(" words")); });
        };
        if (c.writtenBeforeRepair)
            write();
        for (const QString& query : { QStringLiteral("words"), QStringLiteral("first"), written })
            EXPECT_EQ(searched(query), scanned(query)) << c.what << " " << query.toStdString();
        repair();
        if (!c.writtenBeforeRepair)
            write();
        for (const QString& query : { QStringLiteral("words"), QStringLiteral("first"), written }) {
            const auto viaIndex = indexed(query);
            ASSERT_TRUE(viaIndex.has_value()) << c.what;
            EXPECT_EQ(*viaIndex, scanned(query)) << c.what << " " << query.toStdString();
            // Two empty lists would be equal, so this makes sure the comparison above really found
            // something.
            EXPECT_FALSE(viaIndex->isEmpty()) << c.what << " " << query.toStdString();
        }
    }
}

// A file of a build that indexed each row inside its save has an exact
// index: the repair keeps it (a row put in by hand stays) and changes only
// the triggers.
TEST_F(StoreTextIndexTest, AFileIndexingInsideItsSavesKeepsItsIndex)
{
    repair();
    addNote("Kept", [&](Note& note) { addRecording(note, 0, 5, "kept words"); });
    indexPending();
    // Turns the file into one whose triggers write the index directly and which has no pending or
    // forgotten tables. The 'delete' rows are FTS5's command for taking an entry out, and need the
    // same values that were put in, hence the old columns. Row 999999 is put into the index with
    // no note behind it: an index rebuilt from the notes would lose it, which makes it the marker
    // for whether the repair kept the index.
    exec("DROP TRIGGER Z_NOTESEARCH_INSERT; DROP TRIGGER Z_NOTESEARCH_DELETE; DROP TRIGGER Z_NOTESEARCH_UPDATE; "
         "DROP TRIGGER Z_TRANSCRIPTIONSEARCH_INSERT; DROP TRIGGER Z_TRANSCRIPTIONSEARCH_DELETE; "
         "DROP TRIGGER Z_TRANSCRIPTIONSEARCH_UPDATE; DROP TABLE Z_PENDINGNOTESEARCH; "
         "DROP TABLE Z_PENDINGTRANSCRIPTIONSEARCH; DROP TABLE Z_FORGOTTENNOTESEARCH; "
         "DROP TABLE Z_FORGOTTENTRANSCRIPTIONSEARCH; "
         "CREATE TRIGGER Z_NOTESEARCH_INSERT AFTER INSERT ON ZNOTE BEGIN "
         "INSERT INTO Z_NOTESEARCH(rowid, title, notes, markdown, transcript) "
         "VALUES (new.Z_PK, new.ZTITLE, new.ZUSERNOTES, new.ZUSERNOTESMARKDOWN, new.ZTRANSCRIPTIONTEXT); END;"
         "CREATE TRIGGER Z_NOTESEARCH_DELETE AFTER DELETE ON ZNOTE BEGIN "
         "INSERT INTO Z_NOTESEARCH(Z_NOTESEARCH, rowid, title, notes, markdown, transcript) "
         "VALUES ('delete', old.Z_PK, old.ZTITLE, old.ZUSERNOTES, old.ZUSERNOTESMARKDOWN, old.ZTRANSCRIPTIONTEXT); "
         "END;"
         "CREATE TRIGGER Z_NOTESEARCH_UPDATE AFTER UPDATE OF ZTITLE, ZUSERNOTES, ZUSERNOTESMARKDOWN, "
         "ZTRANSCRIPTIONTEXT ON ZNOTE WHEN old.ZTITLE IS NOT new.ZTITLE OR old.ZUSERNOTES IS NOT new.ZUSERNOTES "
         "OR old.ZUSERNOTESMARKDOWN IS NOT new.ZUSERNOTESMARKDOWN "
         "OR old.ZTRANSCRIPTIONTEXT IS NOT new.ZTRANSCRIPTIONTEXT BEGIN "
         "INSERT INTO Z_NOTESEARCH(Z_NOTESEARCH, rowid, title, notes, markdown, transcript) "
         "VALUES ('delete', old.Z_PK, old.ZTITLE, old.ZUSERNOTES, old.ZUSERNOTESMARKDOWN, old.ZTRANSCRIPTIONTEXT); "
         "INSERT INTO Z_NOTESEARCH(rowid, title, notes, markdown, transcript) "
         "VALUES (new.Z_PK, new.ZTITLE, new.ZUSERNOTES, new.ZUSERNOTESMARKDOWN, new.ZTRANSCRIPTIONTEXT); END;"
         "CREATE TRIGGER Z_TRANSCRIPTIONSEARCH_INSERT AFTER INSERT ON ZLOCALTRANSCRIPTION BEGIN "
         "INSERT INTO Z_TRANSCRIPTIONSEARCH(rowid, text) VALUES (new.Z_PK, coalesce(new.ZCLEANEDTEXT, new.ZTEXT)); "
         "END;"
         "CREATE TRIGGER Z_TRANSCRIPTIONSEARCH_DELETE AFTER DELETE ON ZLOCALTRANSCRIPTION BEGIN "
         "INSERT INTO Z_TRANSCRIPTIONSEARCH(Z_TRANSCRIPTIONSEARCH, rowid, text) "
         "VALUES ('delete', old.Z_PK, coalesce(old.ZCLEANEDTEXT, old.ZTEXT)); END;"
         "CREATE TRIGGER Z_TRANSCRIPTIONSEARCH_UPDATE AFTER UPDATE OF ZTEXT, ZCLEANEDTEXT ON ZLOCALTRANSCRIPTION "
         "WHEN coalesce(old.ZCLEANEDTEXT, old.ZTEXT) IS NOT coalesce(new.ZCLEANEDTEXT, new.ZTEXT) BEGIN "
         "INSERT INTO Z_TRANSCRIPTIONSEARCH(Z_TRANSCRIPTIONSEARCH, rowid, text) "
         "VALUES ('delete', old.Z_PK, coalesce(old.ZCLEANEDTEXT, old.ZTEXT)); "
         "INSERT INTO Z_TRANSCRIPTIONSEARCH(rowid, text) VALUES (new.Z_PK, coalesce(new.ZCLEANEDTEXT, new.ZTEXT)); "
         "END;"
         "INSERT INTO Z_NOTESEARCH(rowid, title) VALUES (999999, 'zqx');");
    addNote("Indexed in its save", [&](Note& note) { addRecording(note, 0, 5, "saved words"); });

    repair();
    // Still finding the marker shows that the index was not rebuilt. The next statement removes it
    // with the same text it was inserted with, so that the searches below meet only real notes.
    EXPECT_EQ(one("SELECT rowid FROM Z_NOTESEARCH WHERE Z_NOTESEARCH MATCH 'zqx'"), 999999);
    exec("INSERT INTO Z_NOTESEARCH(Z_NOTESEARCH, rowid, title) VALUES ('delete', 999999, 'zqx')");
    // The note added under the replaced triggers was indexed in its own save, so the repair must
    // not queue it, or any other row, again.
    EXPECT_EQ(pendingRows(), 0);
    const qint64 version = schemaVersion();
    repair();
    EXPECT_EQ(schemaVersion(), version);

    addNote("Pending", [&](Note& note) { addRecording(note, 0, 5, "pending words"); });
    EXPECT_EQ(pendingRows(), 2);
    for (const char* query : { "words", "kept", "saved", "pending", "indexed in" }) {
        EXPECT_EQ(indexed(query), scanned(query)) << query;
        EXPECT_FALSE(indexed(query)->isEmpty()) << query;
    }
    indexPending();
    // One note each from before the triggers were replaced, while they were in place, and after
    // the repair.
    EXPECT_EQ(indexed("words")->size(), 3);
}

// A file of the build before, whose insert triggers marked rows pending as
// these do: the repair keeps its index (a row put in by hand stays, pending
// rows stay pending) and changes only those triggers.
TEST_F(StoreTextIndexTest, AFileWithTheEarlierInsertTriggersKeepsItsIndex)
{
    repair();
    addNote("Kept", [&](Note& note) { addRecording(note, 0, 5, "kept words"); });
    indexPending();
    // Only the two insert triggers are replaced; the pending and forgotten tables stay, unlike in
    // the test above. The marker row again has no note behind it.
    exec("DROP TRIGGER Z_NOTESEARCH_INSERT; DROP TRIGGER Z_TRANSCRIPTIONSEARCH_INSERT; "
         "CREATE TRIGGER Z_NOTESEARCH_INSERT AFTER INSERT ON ZNOTE BEGIN "
         "INSERT OR IGNORE INTO Z_PENDINGNOTESEARCH(Z_PK) SELECT new.Z_PK "
         "WHERE NOT EXISTS (SELECT 1 FROM Z_PENDINGNOTESEARCH WHERE Z_PK = new.Z_PK); END;"
         "CREATE TRIGGER Z_TRANSCRIPTIONSEARCH_INSERT AFTER INSERT ON ZLOCALTRANSCRIPTION BEGIN "
         "INSERT OR IGNORE INTO Z_PENDINGTRANSCRIPTIONSEARCH(Z_PK) SELECT new.Z_PK "
         "WHERE NOT EXISTS (SELECT 1 FROM Z_PENDINGTRANSCRIPTIONSEARCH WHERE Z_PK = new.Z_PK); END;"
         "INSERT INTO Z_NOTESEARCH(rowid, title) VALUES (999999, 'zqx');");
    addNote("Pending", [&](Note& note) { addRecording(note, 0, 5, "pending words"); });
    EXPECT_EQ(pendingRows(), 2);

    repair();
    EXPECT_EQ(one("SELECT rowid FROM Z_NOTESEARCH WHERE Z_NOTESEARCH MATCH 'zqx'"), 999999);
    // The two rows marked by the replaced triggers are still waiting: the repair neither indexed
    // them nor dropped them from the queue.
    EXPECT_EQ(pendingRows(), 2);
    exec("INSERT INTO Z_NOTESEARCH(Z_NOTESEARCH, rowid, title) VALUES ('delete', 999999, 'zqx')");
    const qint64 version = schemaVersion();
    repair();
    EXPECT_EQ(schemaVersion(), version);

    addNote("Later", [&](Note& note) { addRecording(note, 0, 5, "later words"); });
    // The 2 rows still waiting plus 2 from this note, which shows that the insert triggers left by
    // the repair mark rows as well.
    EXPECT_EQ(pendingRows(), 4);
    for (const char* query : { "words", "kept", "pending", "later" }) {
        EXPECT_EQ(indexed(query), scanned(query)) << query;
        EXPECT_FALSE(indexed(query)->isEmpty()) << query;
    }
    indexPending();
    EXPECT_EQ(indexed("words")->size(), 3);
}

} // namespace
} // namespace corvane::test
