/*
 * Checks the palette's search without its widgets: which rows it lists, how hits are scored,
 * excerpted and ordered, and what it reports and calls back. A test stores notes of a given age in
 * days, makes a palette over them, sets text or filters, and reads the rows. Text takes effect
 * once the fixture's clock has passed the settle time; scope, date and recording filters act at
 * once. Palettes made over one SearchNoteList share its notes from one opening to the next. The
 * last test repeats the scoring rules in a plain search and compares the palette with it, before
 * and after edits.
 */
#include "app/ui/search/GlobalSearchView.h"
#include "app/ui/search/SearchResultRow.h"
#include "core/model/NoteRevision.h"
#include "tests/app/ui/search/SearchFixture.h"

#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using MatchType = GlobalSearchView::MatchType;

// Titles in row order, commands included, so tests that want the notes alone cut the list with
// mid().
QStringList rowTitles(const GlobalSearchView& palette)
{
    QStringList out;
    for (const auto& row : palette.computedResults())
        out << SearchResultRow::titleText(row);
    return out;
}

// The lines of the analytics client without the property every event carries.
QStringList withoutPlatform(const QStringList& lines)
{
    // The optional comma goes with the property when it stands in the middle or at the end. When
    // it stands first, {platform=x,scope=All} becomes {,scope=All}, and the replace below removes
    // the comma left behind.
    static const QRegularExpression platform(QStringLiteral(",?platform=[^,}]*"));
    QStringList out;
    for (QString line : lines)
        out << line.remove(platform).replace(QStringLiteral("{,"), QStringLiteral("{"));
    return out;
}

// The order of SearchCommand::all() is the order in which the idle list shows the commands, so
// this doubles as the expected tail of that list.
QStringList commandNames()
{
    QStringList out;
    for (const auto& c : SearchCommand::all())
        out << c.name;
    return out;
}

TEST_F(SearchPaletteTest, TheIdleListShowsUpToFiveNewestNotesThenTheCommands)
{
    // With no notes there is no recent section, and the commands' header moves up to row 0.
    auto palette = makePalette();
    EXPECT_EQ(rowTitles(*palette), commandNames());
    EXPECT_TRUE(palette->lastScoredResults().isEmpty());
    EXPECT_EQ(palette->headerAbove(0), QStringLiteral("COMMANDS"));

    addNote({ QStringLiteral("Oldest"), {}, 3 });
    addNote({ QStringLiteral("Newest"), {}, 1 });
    addNote({ QStringLiteral("Middle"), {}, 2 });
    palette = makePalette();
    EXPECT_EQ(rowTitles(*palette),
        QStringList({ QStringLiteral("Newest"), QStringLiteral("Middle"), QStringLiteral("Oldest") }) + commandNames());
    EXPECT_EQ(palette->computedResults().front().kind(), SearchResultType::Kind::recent);
    EXPECT_EQ(palette->headerAbove(0), QStringLiteral("RECENT"));
    // A header belongs to the first row of its section: three notes fill rows 0 to 2, the commands
    // start at 3, and row 1 has none.
    EXPECT_EQ(palette->headerAbove(3), QStringLiteral("COMMANDS"));
    EXPECT_EQ(palette->headerAbove(1), std::nullopt);

    for (int i = 0; i < 37; ++i)
        addNote({ QStringLiteral("Filler %1").arg(i), {}, 10.0 + i });
    palette = makePalette();
    // Forty notes are stored now, but the recent section stops at five; seven commands follow.
    ASSERT_EQ(palette->computedResults().size(), 5u + 7u);
    EXPECT_EQ(rowTitles(*palette).mid(0, 5),
        QStringList({ QStringLiteral("Newest"), QStringLiteral("Middle"), QStringLiteral("Oldest"),
            QStringLiteral("Filler 0"), QStringLiteral("Filler 1") }));
    EXPECT_EQ(palette->headerAbove(5), QStringLiteral("COMMANDS"));
}

TEST_F(SearchPaletteTest, KeptNotesCarryOverOpeningsAndCatchUpWithChangesMadeWhileClosed)
{
    addNote({ QStringLiteral("First"), QString(), 3 });
    // Has to outlive the palettes that use it; the notes it holds are what carries over from one
    // opening to the next.
    SearchNoteList kept(*watcher);
    const QLocale en(QLocale::English, QLocale::UnitedStates);
    auto palette = makePalette(en, &kept);
    ASSERT_EQ(palette->allNotes().size(), 1u);
    const auto held = palette->allNotes()[0];
    search(*palette, clock, QStringLiteral("first"));
    EXPECT_EQ(palette->lastScoredResults().size(), 1);
    palette.reset();
    // Destroying the palette closes the list, which stays usable for the next one.
    EXPECT_FALSE(kept.isOpen());

    // Saved while no palette is open: read at the next opening.
    addNote({ QStringLiteral("Second"), QString(), 1 });
    settle();
    palette = makePalette(en, &kept);
    ASSERT_EQ(palette->allNotes().size(), 2u);
    EXPECT_EQ(palette->allNotes()[0]->title(), QStringLiteral("Second"));
    // The same Note object as before, now second because the new note is younger.
    EXPECT_EQ(palette->allNotes()[1].get(), held.get());
    EXPECT_EQ(rowTitles(*palette).mid(0, 2), (QStringList { QStringLiteral("Second"), QStringLiteral("First") }));
    EXPECT_TRUE(palette->lastScoredResults().isEmpty());

    // While open, a deletion leaves the list at once.
    held->softDelete(clock);
    context().save();
    settle();
    ASSERT_EQ(palette->allNotes().size(), 1u);
    EXPECT_EQ(rowTitles(*palette).first(), QStringLiteral("Second"));

    // An unsaved note the list took in is looked for again at the next
    // change, whatever it was: a rollback drops it without a save.
    const auto second = palette->allNotes()[0];
    second->setUpdatedAt(clock.now().addSecs(-60));
    // Saved before the draft is inserted, so that the rollback below takes back the draft and not
    // this new time.
    context().save();
    auto draft = std::make_shared<Note>(QStringLiteral("Draft"), QString(), std::nullopt, QString(), std::nullopt,
        std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_, clock);
    context().insert(draft);
    settle();
    ASSERT_EQ(palette->allNotes().size(), 2u);
    context().rollback();
    // A saved revision changes no title or text of a note, yet it is enough to make the list look
    // for the draft again and drop it.
    auto revision = std::make_shared<NoteRevision>();
    revision->setNoteId(second->id());
    context().insert(revision);
    context().save();
    settle();
    ASSERT_EQ(palette->allNotes().size(), 1u);
    EXPECT_EQ(palette->allNotes()[0], second);
}

TEST_F(SearchPaletteTest, ScoresFollowTheMatchAndTheRecency)
{
    // An empty type means that the note must not be among the hits; the score is not read then.
    struct Case {
        const char* name;
        NoteSpec note;
        QString query;
        std::optional<MatchType> type;
        double score;
    };
    // A match gives 100 for the exact title, 80 for a prefix, 60 for a title that contains the
    // query, 40 for the note text and 20 for a transcript. Ten minus the age in days is added,
    // kept between zero and ten: 2.5 days give 107.5, a transcript of four days gives 26, and from
    // ten days on the base stands alone.
    const Case cases[] = {
        { "exact title in another case, changed now", { QStringLiteral("Weekly Sync"), {}, 0 },
            QStringLiteral("weekly sync"), MatchType::titleExact, 110 },
        { "exact title 2.5 days ago", { QStringLiteral("Weekly Sync"), {}, 2.5 }, QStringLiteral("weekly sync"),
            MatchType::titleExact, 107.5 },
        { "exact title 10 days ago", { QStringLiteral("Weekly Sync"), {}, 10 }, QStringLiteral("weekly sync"),
            MatchType::titleExact, 100 },
        { "exact title 30 days ago", { QStringLiteral("Weekly Sync"), {}, 30 }, QStringLiteral("weekly sync"),
            MatchType::titleExact, 100 },
        { "title prefix", { QStringLiteral("Weekly Sync"), {}, 20 }, QStringLiteral("week"), MatchType::titlePrefix,
            80 },
        { "title contains", { QStringLiteral("Weekly Sync"), {}, 20 }, QStringLiteral("sync"),
            MatchType::titleContains, 60 },
        { "note text", { QStringLiteral("Call"), QStringLiteral("Budget for Q3"), 20 }, QStringLiteral("budget"),
            MatchType::contentMatch, 40 },
        { "transcript four days ago",
            { QStringLiteral("Call"), {}, 4, { QStringLiteral("We agreed on the roadmap.") } },
            QStringLiteral("roadmap"), MatchType::transcription, 26 },
        // Another device's clock ahead of ours gives the full bonus, no more.
        { "changed in the future", { QStringLiteral("Weekly Sync"), {}, -3 }, QStringLiteral("weekly sync"),
            MatchType::titleExact, 110 },
        { "a leading space is no prefix", { QStringLiteral("word count"), {}, 20 }, QStringLiteral(" word"),
            std::nullopt, 0 },
        { "but it is contained", { QStringLiteral("a word count"), {}, 20 }, QStringLiteral(" word"),
            MatchType::titleContains, 60 },
        { "decomposed accents meet composed ones", { QStringLiteral("Cafe\u0301 plans"), {}, 20 },
            QStringLiteral("caf\u00e9"), MatchType::titlePrefix, 80 },
        { "no match", { QStringLiteral("Weekly Sync"), {}, 0 }, QStringLiteral("zebra"), std::nullopt, 0 },
    };
    // Through a palette's search over the store, one note added per case;
    // each search hits ten notes at most, so every hit gets its snippet.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Notes of earlier cases stay in the store and may be hit again, so the checks look up
        // this note's id and not the number of hits.
        const auto note = addNote(c.note);
        auto palette = makePalette();
        search(*palette, clock, c.query);
        const auto& hits = palette->lastScoredResults();
        ASSERT_EQ(hits.contains(note->id()), c.type.has_value());
        if (!c.type)
            continue;
        const auto& hit = hits[note->id()];
        EXPECT_EQ(hit.matchType, *c.type);
        // The search settles a quarter second after the note was stamped.
        EXPECT_NEAR(hit.score, c.score, 1e-5);
        const bool titleMatch = *c.type != MatchType::contentMatch && *c.type != MatchType::transcription;
        EXPECT_EQ(hit.contextSnippet.has_value(), !titleMatch);
    }
}

TEST_F(SearchPaletteTest, EqualScoresKeepTheNewestFirst)
{
    // Both are older than ten days, so neither gets a bonus and both score exactly 100. The tie is
    // then decided by age: 11 days before 12.
    addNote({ QStringLiteral("Retro"), {}, 12 });
    addNote({ QStringLiteral("Retro"), QStringLiteral("newer"), 11 });
    auto palette = makePalette();
    search(*palette, clock, QStringLiteral("retro"));
    const auto& rows = palette->computedResults();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].noteValue()->userNotes(), QStringLiteral("newer"));
    for (const auto& row : rows)
        EXPECT_DOUBLE_EQ(palette->lastScoredResults().value(row.noteValue()->id()).score, 100);

    // The sort on its own: 5, 7, 5, 9, 5 has to give the old positions 3, 1, 0, 2, 4. The three
    // fives keep their order, which an unstable sort would not guarantee.
    std::vector<GlobalSearchView::ScoredNote> hits;
    for (double score : { 5.0, 7.0, 5.0, 9.0, 5.0 })
        hits.push_back({ std::make_shared<Note>(), MatchType::contentMatch, score, std::nullopt });
    const auto before = hits;
    GlobalSearchView::sortByScore(hits);
    EXPECT_EQ(hits[0].note, before[3].note);
    EXPECT_EQ(hits[1].note, before[1].note);
    EXPECT_EQ(hits[2].note, before[0].note);
    EXPECT_EQ(hits[3].note, before[2].note);
    EXPECT_EQ(hits[4].note, before[4].note);
}

TEST_F(SearchPaletteTest, SearchRowsPutMatchingCommandsFirstThenTenNotes)
{
    for (int i = 0; i < 25; ++i)
        addNote({ QStringLiteral("Planning %1").arg(i), {}, 20.0 + i });
    auto palette = makePalette();
    search(*palette, clock, QStringLiteral("plan"));
    EXPECT_EQ(palette->computedResults().size(), 10u);
    // All 25 notes are scored and kept as hits, though ten have rows.
    EXPECT_EQ(palette->lastScoredResults().size(), 25);
    EXPECT_EQ(palette->headerAbove(0), std::nullopt);

    // A query in a command's name: the command leads.
    addNote({ QStringLiteral("Settings of the studio"), {}, 1 });
    search(*palette, clock, QStringLiteral("settings"));
    ASSERT_GE(palette->computedResults().size(), 2u);
    EXPECT_TRUE(palette->computedResults()[0].isCommand());
    EXPECT_EQ(palette->computedResults()[0].commandValue()->action, SearchCommandAction::settings);
    EXPECT_EQ(SearchResultRow::titleText(palette->computedResults()[1]), QStringLiteral("Settings of the studio"));

    // Titles only: 60 flat, however recent.
    palette->setSearchScope(SearchScope::titles);
    // The command still holds row 0, so the note is read from row 1. Under the All scope its title
    // prefix and its one day would give 80 plus 9; the Titles scope knows neither prefix nor
    // bonus.
    const auto hit = palette->lastScoredResults().value(palette->computedResults()[1].noteValue()->id());
    EXPECT_EQ(hit.matchType, MatchType::titleContains);
    EXPECT_DOUBLE_EQ(hit.score, 60);
}

TEST_F(SearchPaletteTest, TheRecordingFilterAloneListsNotesWithRecordings)
{
    addNote({ QStringLiteral("No audio"), QStringLiteral("just text"), 1 });
    // The recording is given without a transcript here and comes with one below; both count for
    // the filter.
    addNote({ QStringLiteral("Interview"), QStringLiteral("Questions for Ana"), 2, {}, 1 });
    addNote({ QStringLiteral("Standup"), {}, 3, { QStringLiteral("Yesterday I fixed the build.") } });
    auto palette = makePalette();
    // No text is set and the clock is not advanced: the filter alone replaces the idle list, at
    // once.
    palette->setHasRecordingOnly(true);
    EXPECT_EQ(rowTitles(*palette), QStringList({ QStringLiteral("Interview"), QStringLiteral("Standup") }));
    const QHash<QUuid, GlobalSearchView::ScoredNote> hits = palette->lastScoredResults();
    // With no query there is nothing to rank or excerpt, so the hits carry contentMatch, a zero
    // score and no snippet. The rows stay in order of age.
    for (const auto& hit : hits) {
        EXPECT_EQ(hit.matchType, MatchType::contentMatch);
        EXPECT_EQ(hit.score, 0);
        EXPECT_FALSE(hit.contextSnippet);
    }
    const auto& first = palette->computedResults()[0];
    const DateFormattingContext dates { clock.now(), palette->locale(), palette->timeZone() };
    EXPECT_EQ(SearchResultRow::matchBadge(first, hits), QStringLiteral("in notes"));
    // Without a snippet the subtitle falls back to the note's own text.
    EXPECT_EQ(SearchResultRow::subtitle(first, hits, dates), QStringLiteral("Questions for Ana"));
    EXPECT_EQ(palette->headerAbove(0), std::nullopt);
}

TEST_F(SearchPaletteTest, ThisWeekFollowsTheLocalesFirstWeekday)
{
    // Monday 9 March 2026, noon; the note changed on Sunday the 8th.
    clock.setNow(QDateTime(QDate(2026, 3, 9), QTime(12, 0), QTimeZone("Europe/Berlin")));
    // Ages count from the clock, which therefore has to be set first. One day back is 8 March,
    // twenty days back 17 February.
    addNote({ QStringLiteral("Sunday note"), {}, 1 });
    addNote({ QStringLiteral("Last month"), {}, 20 });
    struct Case {
        QLocale locale;
        SearchDateRange range;
        QStringList titles;
    };
    // A US week begins on Sunday the 8th and takes the note in; a German one begins on Monday the
    // 9th and leaves it out, though the month still has it.
    const Case cases[] = {
        { QLocale(QLocale::English, QLocale::UnitedStates), SearchDateRange::week, { "Sunday note" } },
        { QLocale(QLocale::German, QLocale::Germany), SearchDateRange::week, {} },
        { QLocale(QLocale::German, QLocale::Germany), SearchDateRange::month, { "Sunday note" } },
        { QLocale(QLocale::German, QLocale::Germany), SearchDateRange::today, {} },
        { QLocale(QLocale::German, QLocale::Germany), SearchDateRange::anytime, { "Sunday note", "Last month" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString() + " " + SearchFilters::rawValue(c.range).toStdString());
        auto palette = makePalette(c.locale);
        palette->setDateRange(c.range);
        QStringList notes;
        for (const auto& row : palette->computedResults())
            if (!row.isCommand())
                notes << SearchResultRow::titleText(row);
        if (c.range == SearchDateRange::anytime)
            notes = notes.mid(0, 2);
        EXPECT_EQ(notes, c.titles);
    }
}

TEST(SearchSnippet, ExcerptsCountCharactersAroundTheFirstMatch)
{
    const QString filler = QString(200, QLatin1Char('x'));
    // Writes the match over five filler letters, so the text stays 200 characters long wherever
    // the match stands.
    auto at = [&](int position) {
        QString text = filler;
        text.replace(position, 5, QStringLiteral("MATCH"));
        return text;
    };
    struct Case {
        const char* name;
        QString text;
        QString query;
        std::optional<QString> snippet;
    };
    // The excerpt takes up to 30 characters before the match and 50 after it, with an ellipsis
    // where text was cut. A match at 30 starts the excerpt at 0; one at 31 starts it at 1, so one
    // character is lost. At 190 the text ends before the 50 are used up, so no ellipsis follows.
    // In the emoji case 10 + 20 + 1 + 2 characters precede the match, 33, so three are cut and
    // seven plain letters remain; counting UTF-16 units would give 54 and cut far more.
    const Case cases[] = {
        { "at 10 of 200", at(10), QStringLiteral("match"),
            at(10).left(10 + 5 + 50) + QStringLiteral("\u2026") },
        { "at 30: from the start", at(30), QStringLiteral("match"),
            at(30).left(30 + 5 + 50) + QStringLiteral("\u2026") },
        { "at 31: one cut off", at(31), QStringLiteral("match"),
            QStringLiteral("\u2026") + at(31).mid(1, 30 + 5 + 50) + QStringLiteral("\u2026") },
        { "near the end", at(190), QStringLiteral("match"), QStringLiteral("\u2026") + at(190).mid(160) },
        { "behind a leading line feed", QStringLiteral("y\n") + QString(29, QLatin1Char('z')) + QStringLiteral("hit"),
            QStringLiteral("hit"), QStringLiteral("\u2026") + QString(29, QLatin1Char('z')) + QStringLiteral("hit") },
        { "line feeds inside become spaces", QStringLiteral("one\ntwo match\tthree"), QStringLiteral("match"),
            QStringLiteral("one two match\tthree") },
        { "after decomposed accents and an emoji",
            QString(10, QLatin1Char('e')) + QStringLiteral("e\u0301").repeated(20)
                + QStringLiteral("\U0001F600") + QStringLiteral("ab") + QStringLiteral("MATCH"),
            QStringLiteral("match"),
            QStringLiteral("\u2026") + QString(7, QLatin1Char('e')) + QStringLiteral("e\u0301").repeated(20)
                + QStringLiteral("\U0001F600") + QStringLiteral("abMATCH") },
        { "no match", at(10), QStringLiteral("zebra"), std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GlobalSearchView::makeContextSnippet(c.text, c.query), c.snippet);
    }
}

TEST_F(SearchPaletteTest, TypingSettlesAfterAQuarterSecondAndReportsOnce)
{
    addNote({ QStringLiteral("Roadmap review"), {}, 1 });
    addNote({ QStringLiteral("Budget"), {}, 2 });
    auto palette = makePalette();
    clock.advance(GlobalSearchView::settleMs); // the first settling: nothing reported
    EXPECT_TRUE(analyticsLines.isEmpty());
    // Moves away from row 0, so that the jump back on typing can be seen.
    palette->moveDown();
    palette->moveDown();
    ASSERT_EQ(palette->selectedIndex(), 2);

    palette->setSearchText(QStringLiteral("r"));
    EXPECT_EQ(palette->selectedIndex(), 0); // at once
    EXPECT_EQ(palette->computedResults().size(), 9u); // still the idle list
    // Worded from the text as typed, not from the settled text, which is still empty.
    EXPECT_EQ(palette->emptyStateText(), QStringLiteral("No results for \"r\""));
    // The second letter restarts the wait: 400 ms after the first letter but 200 after the second
    // nothing has settled, and 50 more complete the 250.
    clock.advance(200);
    palette->setSearchText(QStringLiteral("ro"));
    clock.advance(200);
    EXPECT_EQ(palette->debouncedSearchText(), QString());
    clock.advance(50);
    EXPECT_EQ(palette->debouncedSearchText(), QStringLiteral("ro"));
    EXPECT_EQ(palette->computedResults().size(), 1u);
    EXPECT_EQ(withoutPlatform(analyticsLines),
        QStringList({ QStringLiteral("track Search - Performed {query_length=2,results_count=1,scope=All}") }));

    // Another filter recomputes at once, keeps the selection, reports nothing.
    analyticsLines.clear();
    palette->setSearchScope(SearchScope::titles);
    palette->setSearchText(QStringLiteral("rev"));
    palette->setDateRange(SearchDateRange::today);
    // The rows still follow the settled ro: its note is from yesterday, so the filter for today
    // removes it before rev has settled.
    EXPECT_EQ(palette->computedResults().size(), 0u);
    EXPECT_TRUE(analyticsLines.isEmpty());
    clock.advance(GlobalSearchView::settleMs);
    EXPECT_EQ(withoutPlatform(analyticsLines),
        QStringList({ QStringLiteral("track Search - Performed {query_length=3,results_count=0,scope=Titles}") }));

    // Clearing: nothing reported, the idle list 250 ms later.
    analyticsLines.clear();
    palette->clearFilters();
    palette->setSearchText(QString());
    // The filters are gone at once but the settled text is still rev, so the idle list is not back
    // yet.
    EXPECT_FALSE(palette->computedResults().size() == 9u);
    clock.advance(GlobalSearchView::settleMs);
    EXPECT_EQ(palette->computedResults().size(), 9u);
    EXPECT_TRUE(analyticsLines.isEmpty());

    // A note added while open is listed at once.
    addNote({ QStringLiteral("Fresh"), {}, 0 });
    settle();
    // Two notes and seven commands made nine rows; the new note makes ten. The wait ends as soon
    // as the row is there and gives up after three seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return palette->computedResults().size() == 10u; }, 3000));
    EXPECT_EQ(SearchResultRow::titleText(palette->computedResults()[0]), QStringLiteral("Fresh"));
}

TEST_F(SearchPaletteTest, KeysMoveWithinTheRowsAndActivateTheChosenOne)
{
    addNote({ QStringLiteral("First"), {}, 1 });
    addNote({ QStringLiteral("Second"), {}, 2 });
    auto palette = makePalette();
    palette->moveUp();
    EXPECT_EQ(palette->selectedIndex(), 0);
    for (int i = 0; i < 20; ++i)
        palette->moveDown();
    // Two notes and seven commands fill rows 0 to 8, where the extra presses stop.
    EXPECT_EQ(palette->selectedIndex(), 8);
    palette->activateSelection();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0], SearchCommandAction::transcriptions);
    // Activating a row also dismisses the palette, so this count goes up with it.
    EXPECT_EQ(dismissed, 1);
    EXPECT_FALSE(palette->isPresented());

    // A click on the second row opens that note, whatever was highlighted.
    palette = makePalette();
    palette->moveDown();
    palette->moveDown();
    palette->selectAndActivate(1);
    // Row 2, the first command, was highlighted; the index passed in decides, not the selection.
    EXPECT_EQ(selected, QStringList({ QStringLiteral("Second") }));
    EXPECT_EQ(dismissed, 2);

    // Return with no rows does nothing; Escape calls nothing back.
    palette = makePalette();
    search(*palette, clock, QStringLiteral("nothing like this"));
    ASSERT_TRUE(palette->computedResults().empty());
    palette->activateSelection();
    EXPECT_TRUE(palette->isPresented());
    palette->dismiss();
    EXPECT_EQ(dismissed, 3);
    EXPECT_EQ(selected.size(), 1);
    EXPECT_EQ(commands.size(), 1u);
}

TEST_F(SearchPaletteTest, RowsShowTitlesSubtitlesBadgesAndMarks)
{
    const auto untitled = addNote({ QString(), QStringLiteral("Plain words here"), 0.1 });
    const auto titled = addNote({ QStringLiteral("Alpha launch"), QStringLiteral("Preview of alpha"), 1 });
    const auto spoken
        = addNote({ QStringLiteral("Call"), {}, 5, { QStringLiteral("alpha one"), QStringLiteral("b"), QStringLiteral("c") } });
    auto palette = makePalette();
    const DateFormattingContext dates { clock.now(), palette->locale(), palette->timeZone() };
    search(*palette, clock, QStringLiteral("alpha"));
    const auto& hits = palette->lastScoredResults();

    auto noteRow = [](const std::shared_ptr<Note>& n) { return SearchResultType::note(n); };
    EXPECT_EQ(SearchResultRow::titleText(noteRow(untitled)), QStringLiteral("Untitled"));
    EXPECT_EQ(SearchResultRow::titleText(noteRow(titled)), QStringLiteral("Alpha launch"));
    // A title match shows no badge, and with no excerpt its subtitle is the note text.
    EXPECT_EQ(SearchResultRow::matchBadge(noteRow(titled), hits), std::nullopt);
    EXPECT_EQ(SearchResultRow::subtitle(noteRow(titled), hits, dates), QStringLiteral("Preview of alpha"));
    EXPECT_EQ(SearchResultRow::matchBadge(noteRow(spoken), hits), QStringLiteral("in transcript"));
    // The subtitle may go on with the other transcripts, so its first nine characters are
    // compared.
    EXPECT_EQ(SearchResultRow::subtitle(noteRow(spoken), hits, dates).value_or(QString()).left(9),
        QStringLiteral("alpha one"));
    EXPECT_EQ(SearchResultRow::recordingsMark(noteRow(spoken)), 3);
    EXPECT_EQ(SearchResultRow::recordingsMark(noteRow(titled)), std::nullopt);
    search(*palette, clock, QStringLiteral("words"));
    EXPECT_EQ(SearchResultRow::matchBadge(noteRow(untitled), palette->lastScoredResults()), QStringLiteral("in notes"));
    EXPECT_EQ(SearchResultRow::subtitle(noteRow(untitled), palette->lastScoredResults(), dates),
        QStringLiteral("Plain words here"));

    // Recent rows: a time today, "Yesterday", then month and day.
    const auto yesterday = addNote({ QStringLiteral("Y"), {}, 1 });
    const auto older = addNote({ QStringLiteral("O"), {}, 40 });
    auto recent = [](const std::shared_ptr<Note>& n) { return SearchResultType::recent(n); };
    // 0.1 days is 2.4 hours back, still the same day for the fixture's clock. Recent rows are
    // given no hits, since they are not the outcome of a search.
    const QString today = *SearchResultRow::subtitle(recent(untitled), {}, dates);
    EXPECT_TRUE(today.contains(QLatin1Char(':'))) << today.toStdString();
    EXPECT_EQ(SearchResultRow::subtitle(recent(yesterday), {}, dates), QStringLiteral("Yesterday"));
    EXPECT_EQ(SearchResultRow::subtitle(recent(older), {}, dates), QStringLiteral("Jan 30"));
    EXPECT_EQ(SearchResultRow::matchBadge(recent(titled), hits), std::nullopt);

    // Commands: a cap in this desktop's notation, none for the import.
    for (const auto& command : SearchCommand::all()) {
        const auto row = SearchResultType::command(command);
        EXPECT_EQ(SearchResultRow::subtitle(row, {}, dates), std::nullopt);
        // Every command but the import must have a cap; the two below are checked letter by letter
        // as well.
        EXPECT_EQ(SearchResultRow::shortcutCap(row).has_value(), command.action != SearchCommandAction::importAudio);
        if (command.action == SearchCommandAction::youtubeImport) {
            EXPECT_EQ(SearchResultRow::shortcutCap(row), QStringLiteral("Ctrl+Shift+V"));
        }
        if (command.action == SearchCommandAction::newNote) {
            EXPECT_EQ(SearchResultRow::shortcutCap(row), QStringLiteral("Ctrl+Alt+N"));
        }
    }
}

} // namespace
} // namespace corvane::test

namespace corvane::test {
namespace {

// One search as the rules read: every text lower-cased afresh for every
// note, every hit excerpted. The palette's cached and deferred work must
// give the same hits in the same order.
struct PlainHit {
    QUuid id;
    MatchType type;
    double score;
    std::optional<QString> snippet;
};

// Expects the notes newest first, as the palette holds them, and the time at which the palette
// scored: ties keep the incoming order, and the bonus depends on that time. Filters come first,
// then the scope decides which fields are compared.
std::vector<PlainHit> plainSearch(const std::vector<std::shared_ptr<Note>>& notes, const QString& text,
    SearchScope scope, bool todayOnly, bool recordingOnly, const QDateTime& now)
{
    const QTimeZone zone("Europe/Berlin");
    const QString query = SearchLowercase::of(text);
    std::vector<PlainHit> hits;
    for (const auto& note : notes) {
        // Today means the same calendar day in the zone, not the last 24 hours.
        if (todayOnly && note->updatedAt().toTimeZone(zone).date() != now.toTimeZone(zone).date())
            continue;
        if (recordingOnly && note->recordingCount() == 0)
            continue;
        // Without text a note that passed the filters is a hit with score 0, as for the recording
        // filter alone.
        if (text.isEmpty()) {
            hits.push_back({ note->id(), MatchType::contentMatch, 0, std::nullopt });
            continue;
        }
        const QString title = SearchLowercase::of(note->title());
        const QString notesText = SearchLowercase::of(note->userNotes());
        const QString transcript = SearchLowercase::of(note->mergedText());
        // Excerpts are cut from the field as written, not from its lower-cased form, so capitals
        // survive.
        auto snippetOf = [&](const QString& field) { return GlobalSearchView::makeContextSnippet(field, text); };
        switch (scope) {
        case SearchScope::all: {
            // Age in days with fractions; a time ahead of now would be negative and counts as 0,
            // which keeps the bonus at ten.
            const double days = std::max(0.0, double(note->updatedAt().msecsTo(now)) / 86'400'000.0);
            const double bonus = std::max(0.0, 10.0 - days);
            // The first branch that fits wins, so a note gives one hit at most: a title match
            // hides a match in its text.
            if (title == query)
                hits.push_back({ note->id(), MatchType::titleExact, 100 + bonus, std::nullopt });
            else if (title.startsWith(query))
                hits.push_back({ note->id(), MatchType::titlePrefix, 80 + bonus, std::nullopt });
            else if (title.contains(query))
                hits.push_back({ note->id(), MatchType::titleContains, 60 + bonus, std::nullopt });
            else if (notesText.contains(query))
                hits.push_back({ note->id(), MatchType::contentMatch, 40 + bonus, snippetOf(note->userNotes()) });
            else if (transcript.contains(query))
                hits.push_back({ note->id(), MatchType::transcription, 20 + bonus, snippetOf(note->mergedText()) });
            break;
        }
        case SearchScope::titles:
            if (title.contains(query))
                hits.push_back({ note->id(), MatchType::titleContains, 60, std::nullopt });
            break;
        case SearchScope::notes:
            if (notesText.contains(query))
                hits.push_back({ note->id(), MatchType::contentMatch, 40, snippetOf(note->userNotes()) });
            break;
        case SearchScope::transcriptions:
            if (transcript.contains(query))
                hits.push_back({ note->id(), MatchType::transcription, 20, snippetOf(note->mergedText()) });
            break;
        }
    }
    // Strictly greater, so equal scores compare as equal and the stable sort leaves the newer note
    // first.
    std::stable_sort(hits.begin(), hits.end(), [](const PlainHit& a, const PlainHit& b) { return a.score > b.score; });
    return hits;
}

TEST_F(SearchPaletteTest, CachedFormsAndDeferredSnippetsGiveThePlainSearchsResults)
{
    // Titles with a composed and a decomposed accent, in small letters and capitals, have to meet
    // the same query.
    const auto cafe = addNote({ QStringLiteral("Caf\u00e9 Plans"), QStringLiteral("R\u00e9sum\u00e9 of the CAF\u00c9 visit"),
        0.5, { QStringLiteral("We met at the cafe\u0301 downtown") } });
    const auto noir = addNote({ QStringLiteral("CAFE\u0301 NOIR"), QStringLiteral("Stra\u00dfe and \u0130stanbul"), 3 });
    const auto launch = addNote({ QStringLiteral("Launch Plan"), QStringLiteral("the launch plan is ready"), 1 });
    const auto weekly = addNote({ QStringLiteral("Weekly"), QStringLiteral("Discussed the LAUNCH PLAN and the budget"),
        2, { QStringLiteral("Budget review on Thursday") } });
    // Long runs of one letter: the scan's wide steps and the units left
    // after them.
    addNote({ QStringLiteral("Runs"), QString(45, QLatin1Char('a')) + QStringLiteral("b"), 6,
        { QString(16, QLatin1Char('c')) + QStringLiteral("d") + QString(31, QLatin1Char('c')) } });
    std::vector<std::shared_ptr<Note>> standups;
    for (int i = 0; i < 12; ++i) {
        // Ages run from 4 to 12.25 days. From the ninth note, ten days old, the bonus is gone, so
        // the last four tie at 40 for budget and have to stay in order of age.
        standups.push_back(addNote({ QStringLiteral("Standup %1").arg(i),
            QStringLiteral("\U0001F600 line %1 of the Budget").arg(i), 4.0 + i * 0.75,
            { QStringLiteral("Thursday \u2014 standup %1\nbudget again").arg(i) }, i % 2 }));
    }

    struct Case {
        const char* name;
        QString query;
        SearchScope scope = SearchScope::all;
        bool todayOnly = false;
        bool recordingOnly = false;
    };
    const Case cases[] = {
        { "composed accent", QStringLiteral("caf\u00e9") },
        { "decomposed capitals", QStringLiteral("CAFE\u0301") },
        { "sharp s and dotted capital I", QStringLiteral("stra\u00dfe and i\u0307stanbul") },
        { "several words", QStringLiteral("launch plan") },
        { "mixed case", QStringLiteral("LaUnCh") },
        { "a leading space", QStringLiteral(" plan") },
        { "more hits than rows, ties by recency", QStringLiteral("budget") },
        { "transcripts behind an emoji and a line feed", QStringLiteral("thursday") },
        { "notes scope", QStringLiteral("budget"), SearchScope::notes },
        { "transcriptions scope", QStringLiteral("BUDGET"), SearchScope::transcriptions },
        { "titles scope", QStringLiteral("caf\u00e9"), SearchScope::titles },
        { "today", QStringLiteral("plan"), SearchScope::all, true },
        { "recordings with a query", QStringLiteral("budget"), SearchScope::all, false, true },
        { "recordings alone", QString(), SearchScope::all, false, true },
        { "no match", QStringLiteral("zebra") },
        { "at the end of a long run", QStringLiteral("aab") },
        { "inside a long run", QStringLiteral("cdc") },
        { "a single letter", QStringLiteral("d") },
        { "longer than every text", QString(80, QLatin1Char('c')) },
        // Words only the changed texts below have: a kept form or signature
        // that missed the change would miss them.
        { "only in changed notes", QStringLiteral("fe sign") },
        { "only in a changed transcript", QStringLiteral("friday") },
    };
    // One list for both passes: forms cached by the first pass are still there when the second
    // runs, so a stale one would show as a wrong hit.
    SearchNoteList kept(*watcher);
    auto runAll = [&](const char* pass) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(pass) + ": " + c.name);
            auto palette = makePalette(QLocale(QLocale::English, QLocale::UnitedStates), &kept);
            palette->setSearchScope(c.scope);
            palette->setDateRange(c.todayOnly ? SearchDateRange::today : SearchDateRange::anytime);
            palette->setHasRecordingOnly(c.recordingOnly);
            search(*palette, clock, c.query);
            // Worked out after the search, so both sides use the clock's time after the settling;
            // otherwise the bonuses would differ by more than EXPECT_DOUBLE_EQ allows.
            const auto expected
                = plainSearch(palette->allNotes(), c.query, c.scope, c.todayOnly, c.recordingOnly, clock.now());
            const auto& map = palette->lastScoredResults();
            // A failed ASSERT returns from this lambda, so it ends the pass and not the test.
            ASSERT_EQ(size_t(map.size()), expected.size());
            std::vector<QUuid> rows;
            for (const auto& row : palette->computedResults())
                if (!row.isCommand())
                    rows.push_back(row.noteValue()->id());
            ASSERT_EQ(rows.size(), std::min<size_t>(expected.size(), GlobalSearchView::noteRowLimit));
            for (size_t i = 0; i < expected.size(); ++i) {
                SCOPED_TRACE(i);
                const auto found = map.constFind(expected[i].id);
                ASSERT_NE(found, map.constEnd());
                EXPECT_EQ(found->matchType, expected[i].type);
                EXPECT_DOUBLE_EQ(found->score, expected[i].score);
                // Order and excerpt are compared for the notes that have a row; hits beyond the
                // limit need not have an excerpt yet.
                if (i < rows.size()) {
                    EXPECT_EQ(rows[i], expected[i].id);
                    EXPECT_EQ(found->contextSnippet, expected[i].snippet);
                }
            }
        }
    };
    runAll("first search");

    // Changed after every form was cached: titles, notes and a transcript.
    launch->setTitle(QStringLiteral("Plan for the launch"));
    // Takes the launch plan out of the one text of this note that had it, so a search for it must
    // lose the note.
    weekly->setUserNotes(QStringLiteral("nothing of that kind"));
    noir->setTitle(QStringLiteral("Tea"));
    cafe->setUserNotes(QStringLiteral("Ca\u0301fe sign"));
    const auto spoken = standups[3]->completedTranscriptions();
    ASSERT_EQ(spoken.size(), 1u);
    spoken.front()->setText(QStringLiteral("Friday now, no money talk"));
    // Comes after the change of text: mergedText() has to be built anew from the transcription,
    // which was edited directly and not through the note.
    standups[3]->invalidateMergedTextCache();
    context().save();
    settle();
    runAll("after the changes");

    auto palette = makePalette(QLocale(QLocale::English, QLocale::UnitedStates), &kept);
    search(*palette, clock, QStringLiteral("launch plan"));
    // The new title has both words but not the phrase, so the hit moves from the exact title to
    // the note text, which still has it.
    EXPECT_EQ(palette->lastScoredResults().value(launch->id()).matchType, MatchType::contentMatch);
    EXPECT_FALSE(palette->lastScoredResults().contains(weekly->id()));
    search(*palette, clock, QStringLiteral("thursday"));
    // Its transcript says Friday now, so a hit here could come just from the old text.
    EXPECT_FALSE(palette->lastScoredResults().contains(standups[3]->id()));
}

} // namespace
} // namespace corvane::test
