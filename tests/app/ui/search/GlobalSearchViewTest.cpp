#include "app/ui/search/GlobalSearchView.h"
#include "app/ui/search/SearchResultRow.h"
#include "tests/app/ui/search/SearchFixture.h"

#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using MatchType = GlobalSearchView::MatchType;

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
    static const QRegularExpression platform(QStringLiteral(",?platform=[^,}]*"));
    QStringList out;
    for (QString line : lines)
        out << line.remove(platform).replace(QStringLiteral("{,"), QStringLiteral("{"));
    return out;
}

QStringList commandNames()
{
    QStringList out;
    for (const auto& c : SearchCommand::all())
        out << c.name;
    return out;
}

TEST_F(SearchPaletteTest, TheIdleListShowsUpToFiveNewestNotesThenTheCommands)
{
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
    EXPECT_EQ(palette->headerAbove(3), QStringLiteral("COMMANDS"));
    EXPECT_EQ(palette->headerAbove(1), std::nullopt);

    for (int i = 0; i < 37; ++i)
        addNote({ QStringLiteral("Filler %1").arg(i), {}, 10.0 + i });
    palette = makePalette();
    ASSERT_EQ(palette->computedResults().size(), 5u + 7u);
    EXPECT_EQ(rowTitles(*palette).mid(0, 5),
        QStringList({ QStringLiteral("Newest"), QStringLiteral("Middle"), QStringLiteral("Oldest"),
            QStringLiteral("Filler 0"), QStringLiteral("Filler 1") }));
    EXPECT_EQ(palette->headerAbove(5), QStringLiteral("COMMANDS"));
}

TEST_F(SearchPaletteTest, KeptNotesCarryOverOpeningsAndCatchUpWithChangesMadeWhileClosed)
{
    addNote({ QStringLiteral("First"), QString(), 3 });
    SearchNoteList kept(*watcher);
    const QLocale en(QLocale::English, QLocale::UnitedStates);
    auto palette = makePalette(en, &kept);
    ASSERT_EQ(palette->allNotes().size(), 1u);
    const auto held = palette->allNotes()[0];
    search(*palette, clock, QStringLiteral("first"));
    EXPECT_EQ(palette->lastScoredResults().size(), 1);
    palette.reset();
    EXPECT_FALSE(kept.isOpen());

    // Saved while no palette is open: read at the next opening.
    addNote({ QStringLiteral("Second"), QString(), 1 });
    settle();
    palette = makePalette(en, &kept);
    ASSERT_EQ(palette->allNotes().size(), 2u);
    EXPECT_EQ(palette->allNotes()[0]->title(), QStringLiteral("Second"));
    EXPECT_EQ(palette->allNotes()[1].get(), held.get());
    EXPECT_EQ(rowTitles(*palette).mid(0, 2), (QStringList { QStringLiteral("Second"), QStringLiteral("First") }));
    EXPECT_TRUE(palette->lastScoredResults().isEmpty());

    // While open, a deletion leaves the list at once.
    held->softDelete(clock);
    context().save();
    settle();
    ASSERT_EQ(palette->allNotes().size(), 1u);
    EXPECT_EQ(rowTitles(*palette).first(), QStringLiteral("Second"));
}

TEST_F(SearchPaletteTest, ScoresFollowTheMatchAndTheRecency)
{
    struct Case {
        const char* name;
        NoteSpec note;
        QString query;
        std::optional<MatchType> type;
        double score;
    };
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto note = addNote(c.note);
        const auto hit = GlobalSearchView::scoreNote(note, SearchLowercase::of(c.query), clock.now());
        ASSERT_EQ(hit.has_value(), c.type.has_value());
        if (!hit)
            continue;
        EXPECT_EQ(hit->matchType, *c.type);
        EXPECT_DOUBLE_EQ(hit->score, c.score);
        const bool titleMatch = *c.type != MatchType::contentMatch && *c.type != MatchType::transcription;
        EXPECT_EQ(hit->contextSnippet.has_value(), !titleMatch);
    }
}

TEST_F(SearchPaletteTest, EqualScoresKeepTheNewestFirst)
{
    addNote({ QStringLiteral("Retro"), {}, 12 });
    addNote({ QStringLiteral("Retro"), QStringLiteral("newer"), 11 });
    auto palette = makePalette();
    search(*palette, clock, QStringLiteral("retro"));
    const auto& rows = palette->computedResults();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].noteValue()->userNotes(), QStringLiteral("newer"));
    for (const auto& row : rows)
        EXPECT_DOUBLE_EQ(palette->lastScoredResults().value(row.noteValue()->id()).score, 100);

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
    const auto hit = palette->lastScoredResults().value(palette->computedResults()[1].noteValue()->id());
    EXPECT_EQ(hit.matchType, MatchType::titleContains);
    EXPECT_DOUBLE_EQ(hit.score, 60);
}

TEST_F(SearchPaletteTest, TheRecordingFilterAloneListsNotesWithRecordings)
{
    addNote({ QStringLiteral("No audio"), QStringLiteral("just text"), 1 });
    addNote({ QStringLiteral("Interview"), QStringLiteral("Questions for Ana"), 2, {}, 1 });
    addNote({ QStringLiteral("Standup"), {}, 3, { QStringLiteral("Yesterday I fixed the build.") } });
    auto palette = makePalette();
    palette->setHasRecordingOnly(true);
    EXPECT_EQ(rowTitles(*palette), QStringList({ QStringLiteral("Interview"), QStringLiteral("Standup") }));
    const QHash<QUuid, GlobalSearchView::ScoredNote> hits = palette->lastScoredResults();
    for (const auto& hit : hits) {
        EXPECT_EQ(hit.matchType, MatchType::contentMatch);
        EXPECT_EQ(hit.score, 0);
        EXPECT_FALSE(hit.contextSnippet);
    }
    const auto& first = palette->computedResults()[0];
    const DateFormattingContext dates { clock.now(), palette->locale(), palette->timeZone() };
    EXPECT_EQ(SearchResultRow::matchBadge(first, hits), QStringLiteral("in notes"));
    EXPECT_EQ(SearchResultRow::subtitle(first, hits, dates), QStringLiteral("Questions for Ana"));
    EXPECT_EQ(palette->headerAbove(0), std::nullopt);
}

TEST_F(SearchPaletteTest, ThisWeekFollowsTheLocalesFirstWeekday)
{
    // Monday 9 March 2026, noon; the note changed on Sunday the 8th.
    clock.setNow(QDateTime(QDate(2026, 3, 9), QTime(12, 0), QTimeZone("Europe/Berlin")));
    addNote({ QStringLiteral("Sunday note"), {}, 1 });
    addNote({ QStringLiteral("Last month"), {}, 20 });
    struct Case {
        QLocale locale;
        SearchDateRange range;
        QStringList titles;
    };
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
    palette->moveDown();
    palette->moveDown();
    ASSERT_EQ(palette->selectedIndex(), 2);

    palette->setSearchText(QStringLiteral("r"));
    EXPECT_EQ(palette->selectedIndex(), 0); // at once
    EXPECT_EQ(palette->computedResults().size(), 9u); // still the idle list
    EXPECT_EQ(palette->emptyStateText(), QStringLiteral("No results for \"r\""));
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
    EXPECT_EQ(palette->computedResults().size(), 0u);
    EXPECT_TRUE(analyticsLines.isEmpty());
    clock.advance(GlobalSearchView::settleMs);
    EXPECT_EQ(withoutPlatform(analyticsLines),
        QStringList({ QStringLiteral("track Search - Performed {query_length=3,results_count=0,scope=Titles}") }));

    // Clearing: nothing reported, the idle list 250 ms later.
    analyticsLines.clear();
    palette->clearFilters();
    palette->setSearchText(QString());
    EXPECT_FALSE(palette->computedResults().size() == 9u);
    clock.advance(GlobalSearchView::settleMs);
    EXPECT_EQ(palette->computedResults().size(), 9u);
    EXPECT_TRUE(analyticsLines.isEmpty());

    // A note added while open is listed at once.
    addNote({ QStringLiteral("Fresh"), {}, 0 });
    settle();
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
    EXPECT_EQ(palette->selectedIndex(), 8);
    palette->activateSelection();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0], SearchCommandAction::transcriptions);
    EXPECT_EQ(dismissed, 1);
    EXPECT_FALSE(palette->isPresented());

    // A click on the second row opens that note, whatever was highlighted.
    palette = makePalette();
    palette->moveDown();
    palette->moveDown();
    palette->selectAndActivate(1);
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
    EXPECT_EQ(SearchResultRow::matchBadge(noteRow(titled), hits), std::nullopt);
    EXPECT_EQ(SearchResultRow::subtitle(noteRow(titled), hits, dates), QStringLiteral("Preview of alpha"));
    EXPECT_EQ(SearchResultRow::matchBadge(noteRow(spoken), hits), QStringLiteral("in transcript"));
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
    const QString today = *SearchResultRow::subtitle(recent(untitled), {}, dates);
    EXPECT_TRUE(today.contains(QLatin1Char(':'))) << today.toStdString();
    EXPECT_EQ(SearchResultRow::subtitle(recent(yesterday), {}, dates), QStringLiteral("Yesterday"));
    EXPECT_EQ(SearchResultRow::subtitle(recent(older), {}, dates), QStringLiteral("Jan 30"));
    EXPECT_EQ(SearchResultRow::matchBadge(recent(titled), hits), std::nullopt);

    // Commands: a cap in this desktop's notation, none for the import.
    for (const auto& command : SearchCommand::all()) {
        const auto row = SearchResultType::command(command);
        EXPECT_EQ(SearchResultRow::subtitle(row, {}, dates), std::nullopt);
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
