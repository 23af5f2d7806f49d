// The library's search over kept previews and the store's text index
// against the same search over text derived from each note, on a real store
// file: the same notes for every query, after edits and on an older file.
#include "core/store/IndexedLibrarySearch.h"
#include "core/store/NoteSearchIndex.h"
#include "core/store/StorePreviewText.h"
#include "core/store/StoreSchemaRepair.h"
#include "core/store/StoreTextIndex.h"
#include "core/store/StoreTextIndexer.h"
#include "platform/persistence/PersistenceError.h"
#include "tests/core/store/StoreFixture.h"

#include <atomic>
#include <set>
#include <thread>

namespace corvane::test {
namespace {

using Keys = std::set<qint64>;

class LibrarySearchTextTest : public StoreFixture {
protected:
    LibrarySearchTextTest()
        : container(open())
        , context(container->mainContext())
    {
    }

    std::shared_ptr<Note> addNote(const QString& title, const std::function<void(Note&)>& configure = {})
    {
        auto note = makeNote(title);
        context.insert(note);
        if (configure)
            configure(*note);
        context.save();
        return note;
    }

    // The library's rule over each live note's own derived text.
    Keys derived(const QString& lowered)
    {
        const std::unique_ptr<ModelContext> fresh = container->makeContext();
        Keys keys;
        for (const auto& note : fresh->fetch<Note>()) {
            if (note->deletedAt())
                continue;
            const auto preview = note->previewText();
            if (note->title().toLower().contains(lowered) || note->userNotes().toLower().contains(lowered)
                || (preview && preview->toLower().contains(lowered)) || note->mergedTextLowercased().contains(lowered))
                keys.insert(note->persistentModelID().primaryKey);
        }
        return keys;
    }
    // The whole library read into memory, as the list does for any query.
    Keys inMemory(const QString& lowered)
    {
        NoteSearchIndex index(context, NoteSearchIndex::OwnText::library);
        index.refresh();
        Keys keys;
        index.forEachCandidate(lowered, [&](qint64 key, bool) {
            keys.insert(key);
            return true;
        });
        // A later search finds the same whether it checks the notes the
        // store's text index names or (the index naming too many) the pass
        // above over every text, and the forced index plan answers every
        // query the index can take.
        for (const auto narrowing : { NoteSearchIndex::Narrowing::always, NoteSearchIndex::Narrowing::bySelectivity }) {
            index.setNarrowing(narrowing);
            const auto later = index.narrowedCandidateKeys(lowered);
            if (narrowing == NoteSearchIndex::Narrowing::always) {
                EXPECT_EQ(later.has_value(), StoreTextIndex::matchExpression(lowered).has_value())
                    << "the index plan: " << lowered.toStdString();
            }
            if (later) {
                EXPECT_EQ(sortedKeys(*later), keys) << "narrowed in memory: " << lowered.toStdString();
            }
        }
        return keys;
    }
    static Keys sortedKeys(const NoteKeySet& set)
    {
        const std::vector<qint64> sorted = set.sorted();
        return Keys(sorted.begin(), sorted.end());
    }
    // From the store's own tables; none where it cannot answer.
    std::optional<Keys> narrowed(const QString& lowered)
    {
        const auto found = indexed.matches(lowered);
        if (!found)
            return std::nullopt;
        const std::vector<qint64> sorted = found->sorted();
        EXPECT_EQ(sorted.size(), found->size());
        for (const qint64 key : sorted)
            EXPECT_TRUE(found->contains(key)) << key;
        return Keys(sorted.begin(), sorted.end());
    }
    // What the application's indexer does after a save.
    void keepAfterSave()
    {
        StoreTextIndexer indexer(storePath());
        indexer.wake();
        indexer.waitUntilIdle();
    }
    int keptRows() { return query(QStringLiteral("SELECT count(*) FROM Z_NOTEPREVIEW")).value(0).toInt(); }

    // Every path gives the derived notes. With kept previews (`answers`)
    // the store answers every query: through the text index where it
    // narrows it, else by one pass over the notes' text.
    void expectSameResults(const QStringList& queries, const std::string& label, bool answers = true)
    {
        for (const QString& query : queries) {
            const QString lowered = query.toLower();
            const Keys expected = derived(lowered);
            EXPECT_EQ(inMemory(lowered), expected) << label << ": " << query.toStdString();
            const std::optional<Keys> found = narrowed(lowered);
            EXPECT_EQ(found.has_value(), answers) << label << ": " << query.toStdString();
            if (found) {
                EXPECT_EQ(*found, expected) << label << ", from the store: " << query.toStdString();
            }
        }
    }

    std::unique_ptr<ModelContainer> container;
    ModelContext& context;
    IndexedLibrarySearch indexed { context };
};

const QStringList kQueries {
    "latte",
    "LATTE",
    "Café",
    "café",
    "fé",
    "é",
    "a",
    "te",
    "  ",
    "boldface",
    "bold",
    "heading one",
    "walrus",
    "quokka",
    "QUOKKA",
    "q",
    "ok",
    "ds",
    "w",
    "wal<i>rus",
    "walrus&co",
    "cleaned words",
    "raw words",
    "failed words",
    "summary only",
    "spoken only",
    "straße",
    "ss",
    "ß",
    "istanbul",
    "i\u0307",
    "kelvin k",
    "\u212A",
    "deleted",
    "<b>",
    "&amp;",
    "&",
    "a&b",
    "nothing like it",
    "gnu",
    "g",
    "yak",
    "y",
    "yk",
};

TEST_F(LibrarySearchTextTest, KeptPreviewsGiveTheDerivedResults)
{
    ASSERT_NO_THROW(StoreSchemaRepair::repair(storePath()));
    // Bodies whose preview differs from their text: markup, entities,
    // Markdown, a preview taken from the transcript or the summary.
    addNote(QStringLiteral("Html"), [](Note& n) { n.setUserNotes(QStringLiteral("<p>Caf&eacute; <b>lat</b>te</p>")); });
    addNote(QStringLiteral("Entities"),
        [](Note& n) { n.setUserNotes(QStringLiteral("<p>a&amp;b and wal<i>rus</i>&amp;co</p>")); });
    addNote(QStringLiteral("Markdown"), [](Note& n) {
        n.setUserNotes(QStringLiteral("plain"));
        n.setUserNotesMarkdown(QStringLiteral("# Heading **one**\n\n**bold**face"));
    });
    addNote(QStringLiteral("Own transcript"),
        [](Note& n) { n.setTranscriptionText(QStringLiteral("<p>Spoken <b>only</b></p>")); });
    addNote(QStringLiteral("Summary"), [](Note& n) { n.setSummary(QStringLiteral("**Summary** only")); });
    auto recorded = makeNote(QStringLiteral("Transcripts"));
    addRecording(recorded, QStringLiteral("We saw a QUOKKA today"));
    auto cleaned = addRecording(recorded, QStringLiteral("raw words"));
    cleaned->transcription()->setCleanedText(QStringLiteral("cleaned words"));
    auto failed = addRecording(recorded, QStringLiteral("failed words"));
    failed->transcription()->setStatusRaw(QStringLiteral("failed"));
    context.insert(recorded);
    context.save();
    addNote(QStringLiteral("Straße İstanbul"), [](Note& n) { n.setUserNotes(QStringLiteral("Kelvin \u212A and ß")); });
    addNote(QStringLiteral("Deleted latte"), [](Note& n) {
        n.setUserNotes(QStringLiteral("<b>deleted</b>"));
        n.setDeletedAt(QDateTime::currentDateTimeUtc());
    });
    // Transcripts of a deleted note, and of a note that its own text
    // already finds: neither may add or repeat a note.
    auto gone = makeNote(QStringLiteral("Gone"));
    addRecording(gone, QStringLiteral("a gnu and a yak"));
    gone->setDeletedAt(QDateTime::currentDateTimeUtc());
    context.insert(gone);
    auto both = makeNote(QStringLiteral("Yak herd"));
    addRecording(both, QStringLiteral("the yak herd again"));
    context.insert(both);
    context.save();

    // Before the previews are kept every one is derived; then they are read.
    expectSameResults(kQueries, "derived previews");
    keepAfterSave();
    EXPECT_EQ(keptRows(), query(QStringLiteral("SELECT count(*) FROM ZNOTE")).value(0).toInt());
    EXPECT_TRUE(narrowed(QStringLiteral("latte")).has_value());
    expectSameResults(kQueries, "kept previews");
}

// The list's first search: the store answers while the read of the
// library's text waits for it, and a refresh made while that pause still
// holds lets the read finish instead of waiting on it.
TEST_F(LibrarySearchTextTest, ARefreshDuringAPausedReadFinishesIt)
{
    ASSERT_NO_THROW(StoreSchemaRepair::repair(storePath()));
    for (int i = 0; i < 200; ++i)
        addNote(QStringLiteral("Note %1").arg(i),
            [&](Note& n) { n.setUserNotes(i % 7 ? QStringLiteral("plain") : QStringLiteral("a quokka")); });
    keepAfterSave();
    NoteSearchIndex index(context, NoteSearchIndex::OwnText::library);
    index.prepare();
    const Keys expected = derived(QStringLiteral("q"));
    ASSERT_EQ(expected.size(), 29u);
    {
        const NoteSearchIndex::PreparingPause pause(index);
        EXPECT_EQ(narrowed(QStringLiteral("q")), expected);
        index.refresh();
        EXPECT_TRUE(index.hasRead());
    }
    EXPECT_EQ(sortedKeys(index.candidateKeys(QStringLiteral("q"))), expected);
    // A pause with no read under way holds nothing up.
    const NoteSearchIndex::PreparingPause again(index);
    index.prepare();
    index.refresh();
    EXPECT_EQ(sortedKeys(index.candidateKeys(QStringLiteral("q"))), expected);
}

TEST_F(LibrarySearchTextTest, ALaterNarrowedSearchFollowsEditsBeforeAndAfterTheyAreIndexed)
{
    ASSERT_NO_THROW(StoreSchemaRepair::repair(storePath()));
    const auto note = addNote(QStringLiteral("Trip"), [](Note& n) { n.setUserNotes(QStringLiteral("plain walrus")); });
    const auto other = addNote(QStringLiteral("Other"), [](Note& n) { n.setUserNotes(QStringLiteral("plain words")); });
    const qint64 key = note->persistentModelID().primaryKey;
    keepAfterSave();
    // One index across the edits, refreshed as the list refreshes it.
    NoteSearchIndex index(context, NoteSearchIndex::OwnText::library);
    const auto later = [&](const QString& lowered) {
        index.refresh();
        const auto found = index.narrowedCandidateKeys(lowered);
        EXPECT_TRUE(found.has_value()) << lowered.toStdString();
        return found ? sortedKeys(*found) : Keys { -1 };
    };
    EXPECT_EQ(later(QStringLiteral("walrus")), Keys { key });
    // Too short, or beyond ASCII: left to the whole scan.
    index.refresh();
    for (const QString& query : { QStringLiteral("wa"), QStringLiteral("é") })
        EXPECT_FALSE(index.narrowedCandidateKeys(query).has_value()) << query.toStdString();

    const struct {
        const char* stage;
        std::function<void()> edit;
        QStringList found;
        QStringList notFound;
    } steps[] = {
        { "new words", [&] { note->setUserNotes(QStringLiteral("plain narwhal")); }, { "narwhal" }, { "walrus" } },
        // Only the preview holds these words whole: the index has the markup.
        { "Markdown", [&] { note->setUserNotesMarkdown(QStringLiteral("**nar**whal tusk")); }, { "narwhal tusk" },
            { "walrus" } },
        { "a transcript",
            [&] {
                const auto recording = addRecording(note, QStringLiteral("a quokka spoke"));
                context.insert(recording);
                context.insert(recording->transcription());
            },
            { "quokka" }, {} },
    };
    for (const auto& step : steps) {
        step.edit();
        context.save();
        for (const char* indexing : { "pending", "indexed" }) {
            for (const QString& query : step.found)
                EXPECT_EQ(later(query), Keys { key }) << step.stage << ", " << indexing << ": " << query.toStdString();
            for (const QString& query : step.notFound)
                EXPECT_EQ(later(query), Keys {}) << step.stage << ", " << indexing << ": " << query.toStdString();
            keepAfterSave();
        }
    }
    EXPECT_EQ(later(QStringLiteral("words")), Keys { other->persistentModelID().primaryKey });
    context.deleteObject(note);
    context.save();
    for (const QString& query : { QStringLiteral("quokka"), QStringLiteral("narwhal tusk") })
        EXPECT_EQ(later(query), Keys {}) << "deleted: " << query.toStdString();
}

TEST_F(LibrarySearchTextTest, SearchesReadTheKeptPreviewOnlyWhileItsNoteIsUnchanged)
{
    ASSERT_NO_THROW(StoreSchemaRepair::repair(storePath()));
    const auto note
        = addNote(QStringLiteral("Trip"), [](Note& n) { n.setUserNotes(QStringLiteral("<p>old walrus&amp;co</p>")); });
    keepAfterSave();
    EXPECT_EQ(narrowed(QStringLiteral("walrus&co")), Keys { note->persistentModelID().primaryKey });

    // The kept text is what searches read: a changed one is found...
    const QString key = QString::number(note->persistentModelID().primaryKey);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(storePath().toUtf8().constData(), &db), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(db, ("UPDATE Z_NOTEPREVIEW SET ZTEXT = 'zebrafish' WHERE Z_PK = " + key).toUtf8().constData(),
            nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);
    EXPECT_EQ(narrowed(QStringLiteral("zebrafish")), Keys { note->persistentModelID().primaryKey });
    EXPECT_EQ(inMemory(QStringLiteral("zebrafish")), Keys { note->persistentModelID().primaryKey });

    // ...until the note is saved again: then its new text counts, kept or not.
    note->setUserNotes(QStringLiteral("<p>new narwhal&amp;co</p>"));
    context.save();
    for (const char* stage : { "before keeping", "after keeping" }) {
        for (const QString& gone : { QStringLiteral("zebrafish"), QStringLiteral("walrus") }) {
            EXPECT_EQ(narrowed(gone), Keys {}) << stage;
            EXPECT_EQ(inMemory(gone), Keys {}) << stage;
        }
        EXPECT_EQ(narrowed(QStringLiteral("narwhal&co")), Keys { note->persistentModelID().primaryKey }) << stage;
        EXPECT_EQ(inMemory(QStringLiteral("narwhal&co")), Keys { note->persistentModelID().primaryKey }) << stage;
        keepAfterSave();
    }
    EXPECT_EQ(query("SELECT ZTEXT FROM Z_NOTEPREVIEW WHERE Z_PK = " + key), QStringList { "new narwhal&co" });

    // A deleted note's kept preview goes with it.
    context.deleteObject(note);
    context.save();
    keepAfterSave();
    EXPECT_EQ(keptRows(), 0);
}

TEST_F(LibrarySearchTextTest, AStoreFromBeforeOpensIsFilledAndSearchesTheSame)
{
    ASSERT_NO_THROW(StoreSchemaRepair::repair(storePath()));
    for (int i = 0; i < 30; ++i)
        addNote(QStringLiteral("Note %1").arg(i), [i](Note& n) {
            n.setUserNotes(i % 2 ? QStringLiteral("<p>Caf&eacute; <b>lat</b>te a&amp;b %1</p>").arg(i)
                                 : QStringLiteral("plain walrus %1").arg(i));
        });
    const QStringList before = query(QStringLiteral("SELECT ZID || ZTITLE || ZUSERNOTES FROM ZNOTE ORDER BY Z_PK"));
    // The file as a build before kept previews left it.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(storePath().toUtf8().constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE Z_NOTEPREVIEW", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    EXPECT_FALSE(narrowed(QStringLiteral("latte")).has_value());
    expectSameResults({ "latte", "a&b", "walrus", "a", "é" }, "without the table", false);

    EXPECT_TRUE(StoreSchemaRepair::isNeeded(storePath()));
    ASSERT_NO_THROW(StoreSchemaRepair::repair(storePath()));
    EXPECT_FALSE(StoreSchemaRepair::isNeeded(storePath()));
    EXPECT_EQ(query(QStringLiteral("SELECT ZID || ZTITLE || ZUSERNOTES FROM ZNOTE ORDER BY Z_PK")), before);
    EXPECT_EQ(keptRows(), 0);
    expectSameResults({ "latte", "a&b", "walrus", "a", "é" }, "table empty");
    keepAfterSave();
    EXPECT_EQ(keptRows(), 30);
    expectSameResults({ "latte", "a&b", "walrus", "a", "é", "5</p" }, "filled");
    // It opens as before.
    const std::unique_ptr<ModelContainer> again = open();
    EXPECT_EQ(again->makeContext()->fetch<Note>().size(), 30u);
}

// A later search reads the store's text index for rare text and passes over
// the texts in memory for text most notes hold; both find the same notes.
TEST_F(LibrarySearchTextTest, ALaterSearchChoosesItsPlanByHowManyNotesTheIndexNames)
{
    ASSERT_NO_THROW(StoreSchemaRepair::repair(storePath()));
    Keys every;
    Keys rare;
    std::vector<std::shared_ptr<Note>> notes;
    for (int i = 0; i < 160; ++i) {
        auto note = makeNote(QStringLiteral("Common entry %1").arg(i));
        note->setUserNotes(i % 40 == 0 ? QStringLiteral("a rare quokka") : QStringLiteral("plain words"));
        if (i % 2 == 0)
            addRecording(note, QStringLiteral("spoken walrus"));
        context.insert(note);
        notes.push_back(std::move(note));
    }
    context.save();
    for (size_t i = 0; i < notes.size(); ++i) {
        every.insert(notes[i]->persistentModelID().primaryKey);
        if (i % 40 == 0)
            rare.insert(notes[i]->persistentModelID().primaryKey);
    }
    keepAfterSave();
    NoteSearchIndex index(context, NoteSearchIndex::OwnText::library);
    index.refresh();
    const struct {
        const char* query;
        size_t found;
        bool indexPlan; // chosen by selectivity
    } cases[] = {
        { "quokka", 4, true },
        { "common entry", 160, false }, // in every note's own text
        { "walrus", 80, false }, // in half the transcripts
        { "nothing like it", 0, true },
    };
    for (const auto& c : cases) {
        const QString query = QString::fromUtf8(c.query);
        const NoteKeySet scanned = index.candidateKeys(query);
        EXPECT_EQ(scanned.size(), c.found) << c.query;
        index.setNarrowing(NoteSearchIndex::Narrowing::bySelectivity);
        const auto chosen = index.narrowedCandidateKeys(query);
        EXPECT_EQ(chosen.has_value(), c.indexPlan) << c.query;
        index.setNarrowing(NoteSearchIndex::Narrowing::always);
        const auto forced = index.narrowedCandidateKeys(query);
        ASSERT_TRUE(forced.has_value()) << c.query;
        EXPECT_EQ(sortedKeys(*forced), sortedKeys(scanned)) << c.query;
        if (chosen) {
            EXPECT_EQ(sortedKeys(*chosen), sortedKeys(scanned)) << c.query;
        }
    }
    EXPECT_EQ(sortedKeys(index.candidateKeys(QStringLiteral("quokka"))), rare);
    EXPECT_EQ(sortedKeys(index.candidateKeys(QStringLiteral("common entry"))), every);
}

// Notes whose only match is in their transcripts, for one-letter queries
// that the text index cannot narrow: the transcripts are read on a second
// connection alongside the notes.
class LibraryTranscriptScanTest : public LibrarySearchTextTest {
protected:
    static constexpr int kNotes = 12;

    void SetUp() override
    {
        ASSERT_NO_THROW(StoreSchemaRepair::repair(storePath()));
        for (int i = 0; i < kNotes; ++i) {
            auto note = makeNote(QStringLiteral("Note %1").arg(i));
            note->setUserNotes(QStringLiteral("plain words"));
            addRecording(note, QStringLiteral("quail call"));
            context.insert(note);
            context.save();
            all.insert(note->persistentModelID().primaryKey);
        }
        keepAfterSave();
        ASSERT_EQ(narrowed(QStringLiteral("q")), all);
    }

    // Runs `sql` on a connection of its own.
    void exec(const char* sql)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(storePath().toUtf8().constData(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }

    Keys all;
};

TEST_F(LibraryTranscriptScanTest, AnErrorReadingTheTranscriptsIsThrownNotFewerNotes)
{
    // The last transcript's text cannot be read; the notes' own can.
    exec("ALTER TABLE ZLOCALTRANSCRIPTION RENAME TO Z_READABLETRANSCRIPTION;"
         "CREATE VIEW ZLOCALTRANSCRIPTION AS SELECT Z_PK, ZSTATUSRAW, ZCLEANEDTEXT, "
         "CASE WHEN Z_PK = (SELECT MAX(Z_PK) FROM Z_READABLETRANSCRIPTION) "
         "THEN abs(-9223372036854775808) ELSE ZTEXT END AS ZTEXT FROM Z_READABLETRANSCRIPTION");
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            const auto found = indexed.matches(QStringLiteral("q"));
            ADD_FAILURE() << "answered with " << (found ? found->size() : 0) << " notes";
        } catch (const PersistenceError& error) {
            EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QStringLiteral("overflow"))) << error.what();
        }
    }
    // A query the notes' own text answers for every note needs no transcript.
    EXPECT_EQ(narrowed(QStringLiteral("w")), all);

    exec("DROP VIEW ZLOCALTRANSCRIPTION; ALTER TABLE Z_READABLETRANSCRIPTION RENAME TO ZLOCALTRANSCRIPTION");
    EXPECT_EQ(narrowed(QStringLiteral("q")), all);
}

TEST_F(LibraryTranscriptScanTest, AWriteDuringAScanNeverSplitsANoteBetweenItsTexts)
{
    // Each commit moves the query's word between every note's own text and
    // its transcript: every committed state finds every note, and so must
    // each scan, however the writes fall between its two connections.
    std::atomic<bool> stop = false;
    std::atomic<int> commits = 0;
    std::thread writer([&] {
        sqlite3* db = nullptr;
        if (sqlite3_open(storePath().toUtf8().constData(), &db) != SQLITE_OK)
            return;
        sqlite3_busy_timeout(db, 5000);
        sqlite3_exec(db, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
        for (int i = 0; i < 5000 && !stop; ++i) {
            const int rc = sqlite3_exec(db,
                "BEGIN IMMEDIATE;"
                "UPDATE ZNOTE SET ZUSERNOTES = CASE ZUSERNOTES WHEN 'plain words' THEN 'quail call' "
                "ELSE 'plain words' END, Z_OPT = Z_OPT + 1;"
                "UPDATE ZLOCALTRANSCRIPTION SET ZTEXT = CASE ZTEXT WHEN 'plain words' THEN 'quail call' "
                "ELSE 'plain words' END, Z_OPT = Z_OPT + 1;"
                "COMMIT",
                nullptr, nullptr, nullptr);
            if (rc != SQLITE_OK)
                break;
            ++commits;
        }
        sqlite3_close(db);
    });
    while (commits == 0)
        std::this_thread::yield();
    for (int scan = 0; scan < 200; ++scan) {
        const std::optional<Keys> found = narrowed(QStringLiteral("q"));
        ASSERT_EQ(found, all) << "scan " << scan << " after " << commits << " commits";
    }
    stop = true;
    writer.join();
    EXPECT_GT(commits, 1);
}

} // namespace
} // namespace corvane::test
