// search_notes through the in-memory index against the scan of every note
// it replaces: the same notes in the same order, and every change another
// connection commits seen by the next search.
#include "core/store/NoteSearchIndex.h"
#include "mcp/SearchNotesTool.h"
#include "tests/mcp/ToolFixture.h"

namespace corvane::test {
namespace {

// Holds an index over the tools' context, so a test can put the same query to the scan, to this
// index and to the whole tool. The base class is constructed first, which is why mcp can be used
// to build the index, and the index is destroyed before the base.
class SearchIndexTest : public ToolFixture {
protected:
    SearchIndexTest()
        : index(*mcp)
    {
    }

    // Comparing these lists checks order as well as membership, and ids tell apart notes whose
    // titles are alike.
    static QStringList idsOf(const std::vector<std::shared_ptr<Note>>& notes)
    {
        QStringList ids;
        for (const auto& note : notes)
            ids << idText(note->id());
        return ids;
    }
    // The reference answer. The query is lowered here and in indexed() alike, since both are
    // called below the level of the tool.
    QStringList scanned(const QString& query, qint64 limit = 100)
    {
        return idsOf(SearchNotesTool::scan(*mcp, query.toLower(), limit));
    }
    QStringList indexed(const QString& query, qint64 limit = 100)
    {
        return idsOf(SearchNotesTool::indexedSearch(*mcp, index, query.toLower(), limit));
    }
    // Runs the search_notes tool itself, so its argument handling and its choice between index and
    // scan are covered too. It passes no limit.
    QStringList titles(const QString& query)
    {
        QStringList out;
        const JSONValue found = result("search_notes", args({ { "query", query } }));
        for (const JSONValue& note : found.toArray())
            out << note.find("title")->toString();
        return out;
    }

    NoteSearchIndex index;
};

// Texts whose letters are awkward to compare without case: sharp s, dotted and dotless i, final
// sigma, the Kelvin and Angstrom signs, long s, and letters beyond the 16-bit range. "%" and "_"
// are here because they are wildcards in SQL LIKE but must match literally. A later test picks
// entries with i % 10, so the array needs at least ten.
const QString kText[] = {
    QStringLiteral("Straße und STRASSE"),
    QStringLiteral("Große Pläne ẞIG"),
    QStringLiteral("ÉCOLE d'été à Genève"),
    QStringLiteral("İstanbul ıSPARTA"),
    QStringLiteral("ΣΊΣΥΦΟΣ σοφός"),
    QStringLiteral("Kelvin \u212A and long \u017Fong"),
    QStringLiteral("100% done_with it"),
    QStringLiteral("Deseret \U00010400\U00010428 text"),
    QStringLiteral("Ærøskøbing ÅNGSTRÖM \u212Bngstrom"),
    QStringLiteral("plain ascii budget roadmap"),
};

TEST_F(SearchIndexTest, GivesTheScansNotesInTheScansOrder)
{
    // Each text in each place a search looks, with ties in `updatedAt`,
    // transcripts of several recordings, and texts that must not count.
    int n = 0;
    for (const QString& text : kText) {
        addNote(QStringLiteral("Title %1 ").arg(n) + text);
        addNote(QStringLiteral("Notes %1").arg(n), [&](Note& note) { note.setUserNotes(text); });
        addNote(QStringLiteral("Markdown %1").arg(n),
            [&](Note& note) { note.setUserNotesMarkdown(QStringLiteral("# ") + text); });
        addNote(QStringLiteral("Own transcript %1").arg(n), [&](Note& note) { note.setTranscriptionText(text); });
        // The recordings are added as 20, 10, 30, so the order of adding differs from the order of
        // these values. The two halves of the text end up in separate transcripts, and the query
        // "part\n\nsecond" probes the border between joined ones.
        addNote(QStringLiteral("Recordings %1").arg(n), [&](Note& note) {
            addRecording(note, 20, 5, QStringLiteral("second part"));
            addRecording(note, 10, 5, text.left(text.size() / 2));
            addRecording(note, 30, 5, text.mid(text.size() / 2));
        });
        // The raw and the cleaned text differ, so a search that reads the wrong one of the two
        // gives other notes.
        addNote(QStringLiteral("Cleaned %1").arg(n), [&](Note& note) {
            auto recording = addRecording(note, 0, 5, QStringLiteral("raw words"), TranscriptionStatus::enhanced);
            recording->transcription()->setCleanedText(text);
        });
        addNote(QStringLiteral("Failed %1").arg(n), [&](Note& note) {
            addRecording(note, 0, 5, text, TranscriptionStatus::failed);
            addRecording(note, 5, 5, text, TranscriptionStatus::pending);
        });
        addNote(QStringLiteral("Deleted %1 ").arg(n) + text, [&](Note& note) { note.setDeletedAt(clock.now()); });
        // Time moves only after n = 0, 3, 6 and 9, so the notes of n = 1, 2 and 3 share one
        // updatedAt: 24 notes whose order has to come from something other than time.
        if (n % 3 == 0)
            clock.advance(60000);
        ++n;
    }

    const QString queries[] = {
        "budget",
        "BUDGET",
        "BuDgEt RoAd",
        "straße",
        "STRASSE",
        "ss",
        "ß",
        "ẞ",
        "école",
        "ÉCOLE",
        "e",
        "é",
        "istanbul",
        "İstanbul",
        "i\u0307",
        "ısparta",
        "σίσυφος",
        "ΣΟΦΌΣ",
        "ς",
        "kelvin \u212A",
        "k",
        "s",
        "\u017F",
        "%",
        "_",
        "0%",
        "e_w",
        "\U00010428",
        "\U00010400",
        "Å",
        "ångström",
        "part\n\nsecond",
        "Deleted",
        "  ",
        "Title 1",
        "nothing like this",
    };
    for (const QString& query : queries) {
        // Ten texts with eight notes each make 80 notes, so a limit of 100 cuts nothing off. A
        // limit of 3 can cut through a group of equal times, where a different order would also
        // return different notes.
        for (const qint64 limit : { qint64(100), qint64(3) }) {
            const QStringList expected = scanned(query, limit);
            EXPECT_EQ(indexed(query, limit), expected) << query.toStdString() << " limit " << limit;
        }
    }
    // The tool takes the same path.
    EXPECT_EQ(titles("Deleted"), QStringList {});
    EXPECT_EQ(titles(QStringLiteral("ΣΟΦΌΣ")).size(), scanned(QStringLiteral("ΣΟΦΌΣ")).size());
}

// Qt's case-insensitive comparison folds each code point; the index
// compares folded bytes, which must agree for every pair.
TEST_F(SearchIndexTest, FoldedBytesAgreeWithCaseInsensitiveComparison)
{
    // Each sample serves both as text and as query, so 28 samples give 784 pairs, including
    // letters of one family that must not match each other.
    QStringList samples { "A", "a", "ß", "ẞ", "SS", "K", "k", "\u212A", "s", "\u017F", "İ", "i", "ı", "I", "Σ", "σ",
        "ς", "\U00010400", "\U00010428", "Å", "å", "\u212B", "ǅ", "ǆ", "Ǆ", "ﬀ", "ff", "\u1E9E" };
    for (const QString& text : std::as_const(samples)) {
        for (const QString& query : std::as_const(samples)) {
            // Lowered before folding, as in the searches above. This can lengthen a query: U+0130
            // becomes "i" followed by U+0307.
            const QString lowered = query.toLower();
            const bool qt = text.contains(lowered, Qt::CaseInsensitive);
            // Searching bytes cannot match from the middle of a character, because UTF-8 lead
            // bytes and continuation bytes never have the same values.
            const bool bytes = NoteSearchIndex::foldedUtf8(text).contains(NoteSearchIndex::foldedUtf8(lowered));
            EXPECT_EQ(bytes, qt) << text.toStdString() << " / " << query.toStdString();
        }
    }
}

TEST_F(SearchIndexTest, NextSearchSeesWhatAnotherConnectionCommitted)
{
    // Kept outside the callback because later steps rewrite this recording's text and then delete
    // it.
    std::shared_ptr<NoteRecording> recording;
    const auto first = addNote("First", [&](Note& note) { recording = addRecording(note, 0, 5, "alpha words"); });
    clock.advance(10000);
    const auto second = addNote("Second");
    // Searching before the first change means the steps below test updates to what was already
    // read, not a first read.
    EXPECT_EQ(titles("alpha"), QStringList { "First" });

    struct Step {
        const char* what;
        std::function<void()> change;
        const char* query;
        QStringList expected;
    };
    // The steps are cumulative and their order matters: "restored" needs the soft delete before
    // it, and "beta" exists only since the transcript was rewritten. Expected titles run from the
    // newest updatedAt to the oldest.
    const Step steps[] = {
        { "new note", [&] { addNote("Third alpha"); }, "alpha", { "Third alpha", "First" } },
        { "title edited",
            [&] {
                clock.advance(10000);
                second->setTitle("Second alpha");
                // The later time puts this note ahead of "Third alpha" in the expected list.
                second->markModified(clock);
                app->save();
            },
            "alpha", { "Second alpha", "Third alpha", "First" } },
        { "transcript rewritten",
            [&] {
                // Only the transcription is edited here, not the note, so the index has to notice
                // changes to transcriptions on their own.
                recording->transcription()->setText("beta words");
                app->save();
            },
            "alpha", { "Second alpha", "Third alpha" } },
        { "recording added",
            [&] {
                addRecording(*second, 10, 5, "gamma words");
                app->save();
            },
            "gamma", { "Second alpha" } },
        { "transcription completed later",
            [&] {
                // Saved twice so that the text is first committed as pending, which does not
                // count. The second save changes just the status, and that alone must make "delta"
                // findable.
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
                // "gamma" occurs only in this note's recording, so the restored note must get its
                // transcript back as well as its title.
                second->undoSoftDelete(clock);
                app->save();
            },
            "gamma", { "Second alpha" } },
        { "recording removed",
            [&] {
                app->deleteObject(recording);
                app->save();
            },
            "beta", {} },
        { "note removed",
            [&] {
                app->deleteObject(second);
                app->save();
            },
            "gamma", {} },
    };
    for (const Step& step : steps) {
        step.change();
        EXPECT_EQ(titles(step.query), step.expected) << step.what;
        EXPECT_EQ(indexed(step.query), scanned(step.query)) << step.what;
        // Asked again with nothing changed, it answers from its last marks.
        EXPECT_EQ(indexed(step.query), scanned(step.query)) << step.what << ", asked again";
    }
    // The tools' own writes too.
    const auto third = titles("Third");
    ASSERT_EQ(third.size(), 1);
    result("create_note", args({ { "title", "Made by a tool" }, { "content", "epsilon" } }));
    EXPECT_EQ(titles("epsilon"), QStringList { "Made by a tool" });
}

// A first read splits the transcriptions between threads; a text that
// stops counting, wherever it stood, is no longer found, and texts written
// later join the last part.
TEST_F(SearchIndexTest, TranscriptsThatStopCountingAreNoLongerFound)
{
    std::vector<std::shared_ptr<NoteRecording>> recordings;
    for (int i = 0; i < 12; ++i) {
        addNote(QStringLiteral("Note %1").arg(i),
            [&](Note& note) { recordings.push_back(addRecording(note, 0, 5, QStringLiteral("chi %1 words").arg(i))); });
        clock.advance(1000);
    }
    EXPECT_EQ(indexed("chi").size(), 12);
    // The first and the last text of each part, and one in between.
    for (const int i : { 0, 4, 5, 6, 11 }) {
        const auto transcription = recordings[size_t(i)]->transcription();
        // Even numbers become pending and odd ones failed, so both ways of not counting are
        // covered.
        transcription->setStatus(i % 2 ? TranscriptionStatus::failed : TranscriptionStatus::pending);
        app->save();
        // The blank at the end keeps "chi 1 " from matching "chi 11 words".
        const QString query = QStringLiteral("chi %1 ").arg(i);
        EXPECT_EQ(indexed(query), QStringList {}) << i;
        EXPECT_EQ(indexed("chi"), scanned("chi")) << i;
    }
    // A text that had stopped counting comes back with other words, and must be found by them
    // exactly once.
    recordings[0]->transcription()->setStatus(TranscriptionStatus::completed);
    recordings[0]->transcription()->setText("psi words");
    app->save();
    EXPECT_EQ(indexed("psi"), scanned("psi"));
    EXPECT_EQ(indexed("psi").size(), 1);
}

TEST_F(SearchIndexTest, AnIndexPreparedInTheBackgroundAnswersAsTheScanAndSeesLaterSaves)
{
    for (int i = 0; i < 40; ++i)
        addNote(QStringLiteral("Note %1").arg(i), [&](Note& note) { addRecording(note, 0, 5, kText[i % 10]); });
    index.prepare();
    // Saves of this process's context while the index is read are not lost.
    result("create_note", args({ { "title", "Written meanwhile budget" } }));
    // There is no wait for the background read, so these queries may arrive while it is still
    // running. "z" occurs in none of the texts, so it covers an empty result.
    for (const QString query : { "budget", "straße", "é", "z" })
        EXPECT_EQ(indexed(query), scanned(query)) << query.toStdString();
    EXPECT_EQ(indexed("meanwhile").size(), 1);

    // Destroyed while still reading: it waits for its thread.
    NoteSearchIndex other(*mcp);
    other.prepare();
}

TEST_F(SearchIndexTest, UnsavedChangesAndUnsearchableQueriesTakeTheScan)
{
    addNote("Saved kappa");
    EXPECT_EQ(titles("kappa"), QStringList { "Saved kappa" });
    // A query holding U+0000 cannot be told apart from the index's borders.
    EXPECT_FALSE(NoteSearchIndex::canSearch(QStringLiteral("a") + QChar(u'\0')));
    EXPECT_EQ(titles(QStringLiteral("kap") + QChar(u'\0')), QStringList {});
    // The tools' context holds an unsaved insert: only the scan sees it.
    auto pending = std::make_shared<Note>(QStringLiteral("Pending kappa"), QString(), std::nullopt, QString(),
        std::nullopt, std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_, clock);
    // Five seconds later than the saved note, which fixes the expected order of the two.
    clock.advance(5000);
    pending->setUpdatedAt(clock.now());
    mcp->insert(pending);
    EXPECT_EQ(titles("kappa"), (QStringList { "Pending kappa", "Saved kappa" }));
    mcp->rollback();
}

TEST_F(SearchIndexTest, TheScanAnswersWhileTheIndexCannotReadAndTheIndexRecovers)
{
    addNote("Lambda");
    // Fills the index first, so the failure below hits one that has already answered.
    EXPECT_EQ(indexed("lambda").size(), 1);
    {
        // The application's file loses its transcription table for a while.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(storePath().toUtf8().constData(), &db), SQLITE_OK);
        ASSERT_EQ(
            sqlite3_exec(db, "ALTER TABLE ZLOCALTRANSCRIPTION RENAME TO ZSPARE", nullptr, nullptr, nullptr), SQLITE_OK);
        // Asked directly, the index passes its failure on as an exception. The tool must not: its
        // next answer is still right.
        EXPECT_THROW(indexed("lambda"), std::exception);
        EXPECT_EQ(titles("lambda"), QStringList { "Lambda" });
        ASSERT_EQ(
            sqlite3_exec(db, "ALTER TABLE ZSPARE RENAME TO ZLOCALTRANSCRIPTION", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    // The same index object answers again once the table has its name back, so one failed read
    // does not disable it for good.
    EXPECT_EQ(indexed("lambda").size(), 1);
    EXPECT_EQ(titles("lambda"), QStringList { "Lambda" });
}

// Rewritten texts leave dead space that is given back once it outweighs
// the live text; every note is still found afterwards.
TEST_F(SearchIndexTest, RewrittenTextsAreCompactedAway)
{
    std::shared_ptr<NoteRecording> recording;
    const QString bulk = QStringLiteral("filler words ").repeated(100000); // 1.3 MB
    addNote("Big", [&](Note& note) { recording = addRecording(note, 0, 5, bulk + "omicron"); });
    clock.advance(1000);
    addNote("Small", [&](Note& note) {
        note.setUserNotes("pi notes");
        addRecording(note, 0, 5, "rho words");
    });
    // Each pass searches before it rewrites, so every version is really read into the index.
    // Without that search the rewrites would reach it as a single change. Three replaced texts of
    // 1.3 MB then stand against one live text of that size.
    for (const char* word : { "sigma", "tau", "upsilon" }) {
        EXPECT_EQ(indexed("filler").size(), 1);
        recording->transcription()->setText(bulk + word);
        app->save();
    }
    // "omicron" and "sigma" belong to replaced texts and must be gone, while "pi" and "rho" check
    // that the small note, which was never rewritten, survives the compaction.
    for (const char* query : { "omicron", "sigma", "upsilon", "pi", "rho", "filler", "words" })
        EXPECT_EQ(indexed(query), scanned(query)) << query;
    EXPECT_EQ(indexed("upsilon").size(), 1);
}

// The row versions' indexes only spare reading whole rows: a file without
// them (an older build's, or damaged) gives the same results, and the next
// open of the store brings them back.
TEST_F(SearchIndexTest, AStoreWithoutTheVersionIndexesAnswersAlikeAndOpeningRestoresThem)
{
    std::shared_ptr<NoteRecording> recording;
    addNote("Mu", [&](Note& note) { recording = addRecording(note, 0, 5, "first words"); });
    // Counts the indexes over a connection of its own, apart from the contexts under test. The
    // open is checked with EXPECT because ASSERT returns without a value, which a lambda returning
    // int does not allow.
    const auto versionIndexes = [&] {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(storePath().toUtf8().constData(), &db), SQLITE_OK);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(
            db, "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name LIKE '%_Z_OPT'", -1, &stmt, nullptr);
        sqlite3_step(stmt);
        const int count = sqlite3_column_int(stmt, 0);
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return count;
    };
    const int expected = versionIndexes();
    // At least the three dropped below must be there, or the DROP statements would fail.
    EXPECT_GE(expected, 3);
    EXPECT_EQ(titles("first"), QStringList { "Mu" });

    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(storePath().toUtf8().constData(), &db), SQLITE_OK);
        for (const char* sql : { "DROP INDEX Z_ZNOTE_Z_OPT", "DROP INDEX Z_ZNOTERECORDING_Z_OPT",
                 "DROP INDEX Z_ZLOCALTRANSCRIPTION_Z_OPT" })
            ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
        sqlite3_close(db);
    }
    // Written after the indexes are gone, so this change has to be noticed without them.
    recording->transcription()->setText("second words");
    app->save();
    // Puts "Nu second" after "Mu" in time, hence first in the results.
    clock.advance(1000);
    addNote("Nu second");
    EXPECT_EQ(titles("second"), (QStringList { "Nu second", "Mu" }));
    EXPECT_EQ(titles("first"), QStringList {});
    EXPECT_EQ(indexed("second"), scanned("second"));

    // Opening the store again must bring back the same number of indexes as at the start, with the
    // search results unchanged.
    open();
    EXPECT_EQ(versionIndexes(), expected);
    EXPECT_EQ(titles("second"), (QStringList { "Nu second", "Mu" }));
}

} // namespace
} // namespace corvane::test
