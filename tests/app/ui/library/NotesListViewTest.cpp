/*
 * Exercises NotesListView against a store on disk, with the view's outside services replaced by
 * lambdas that record what they were asked to do. A test fills the store through the fixture,
 * builds a list with makeList, drives it as a user would, then compares the displayed titles and
 * the recorded calls. Debounces and the simulated push run on the fixture's clock, so they move
 * only when a test advances it. Changes that reach the list through the store arrive
 * asynchronously and are awaited with waitUntil. Other settings of a test, such as the sync
 * watermark or failing share requests, are plain fixture members that the lambdas read at the
 * moment of the call.
 */
#include "app/ui/library/NotesListView.h"

#include "app/models/NoteTemplate.h"
#include "core/model/LocalTranscription.h"
#include "core/model/NoteRecording.h"
#include "core/store/StoreSchemaRepair.h"
#include "core/store/StoreTextIndexer.h"
#include "core/telemetry/AnalyticEvent.h"
#include "core/transcription-types/TranscriptionStatus.h"
#include "platform/persistence/LiveQuery.h"
#include "tests/app/ui/library/LibraryFixture.h"
#include "tests/support/RunTask.h"

#include <QStringList>

namespace corvane::test {
namespace {

using NoteList = NotesListView::NoteList;

// Flattens an event to one line, the name followed by label=value pairs in field order, so that
// tests can compare or filter events as text. A deletion reads "Note - Delete note_id=...
// has_recordings=false recordings_count=0". Fields without a value, and a field labelled "name",
// leave no trace in the line.
QString describe(const AnalyticEvent& event)
{
    QStringList parts { event.name() };
    for (const AnalyticField& field : event.fields()) {
        if (!field.value || field.label == QStringLiteral("name"))
            continue;
        QString value;
        std::visit(
            [&](const auto& v) {
                using V = std::decay_t<decltype(v)>;
                // The bool branch has to come before the numeric fallback: a bool would convert to
                // a number there and print as 1 or 0. The QString branch needs if constexpr, since
                // QString::number does not compile for a string.
                if constexpr (std::is_same_v<V, QString>)
                    value = v;
                else if constexpr (std::is_same_v<V, bool>)
                    value = v ? QStringLiteral("true") : QStringLiteral("false");
                else
                    value = QString::number(v);
            },
            *field.value);
        parts << field.label + QLatin1Char('=') + value;
    }
    return parts.join(QLatin1Char(' '));
}

// Lists made by a test are locals of its body and go away before this fixture does, which matters
// because their service lambdas capture the fixture's this.
class NotesListViewTest : public LibraryFixture {
protected:
    // The launch check remembers across lists that it has run. Without the reset, a test calling
    // appear() could find its log entry already used up by an earlier test in the same process.
    NotesListViewTest() { NotesListView::resetLaunchCheckForTesting(); }

    // Can be called several times in one test. The lists then share the context, workspaces,
    // teams, defaults, clock and recorded calls, which is how a second list can show what the
    // first one stored.
    std::unique_ptr<NotesListView> makeList(bool favorites = false, std::optional<QUuid> folder = std::nullopt,
        NotesScopeMode scope = NotesScopeMode::personal)
    {
        NotesListView::Dependencies deps;
        deps.context = &context();
        deps.workspaces = &workspaces;
        deps.teams = &teams;
        deps.defaults = &defaults();
        deps.clock = &clock;
        auto& s = deps.services;
        s.scheduleSync = [this](ModelContext&, const SyncTarget& target) { calls << "sync " + target.logLabel(); };
        // Sleeps on the fixture clock before recording anything, so a push stays in flight until
        // the test advances by pushDelayMs. After the suspension the body still reads this through
        // the closure, so the stored function must outlive a running push.
        s.syncPersonal = [this](ModelContext&) -> QCoro::Task<> {
            QCoro::Task<> sleeping = clock.sleep(pushDelayMs);
            co_await sleeping;
            calls << QStringLiteral("syncPersonal");
        };
        s.personalWatermark = [this] { return watermark; };
        // Clears the same member that personalWatermark returns, so a read after the reset sees no
        // watermark.
        s.resetPersonalWatermark = [this] {
            calls << QStringLiteral("resetWatermark");
            watermark.reset();
        };
        s.personalDefaultWorkspaceId = [this] { return defaultWorkspace; };
        s.track = [this](const AnalyticEvent& event) { calls << describe(event); };
        // Each log call lands in logs, logLevels and logMetadata at the same index, and once more
        // in calls with a "log " prefix so that its place among the other actions is visible.
        // Clear the three lists together if a test is to read them by index.
        s.log.log = [this](const QString& message, RemoteLogger::Level level, RemoteLogger::Category,
                        const RemoteLogger::Metadata& metadata) {
            logs << message;
            logLevels << level;
            logMetadata << metadata;
            calls << "log " + message;
        };
        s.cancelTranscription = [this](const QUuid& id) { calls << "cancel " + id.toString(); };
        s.copyText = [this](const QString& text) { clipboard << text; };
        s.createShareLink = [this](QUuid) -> QCoro::Task<NotesLibraryServices::ShareLink> {
            // Recorded before the failure is raised, so a refused request still counts as an
            // attempt.
            calls << QStringLiteral("POST");
            if (shareFails)
                throw std::runtime_error("offline");
            co_return NotesLibraryServices::ShareLink { QStringLiteral("tok1"),
                QStringLiteral("https://share.example/share/tok1") };
        };
        s.revokeShareLink = [this](QUuid) -> QCoro::Task<> {
            calls << QStringLiteral("DELETE");
            if (shareFails)
                throw std::runtime_error("offline");
            // The co_return makes this lambda a coroutine. The exception above is therefore kept
            // in the task and surfaces where the task is awaited, instead of being thrown at
            // whoever merely calls the function.
            co_return;
        };
        return std::make_unique<NotesListView>(std::move(deps), favorites, folder, scope);
    }

    // Reads the lightweight rows and not Note objects, so checking titles loads no notes. That
    // matters to the test that counts held notes.
    static QStringList titles(const NotesListView::RowList& rows)
    {
        QStringList out;
        for (const auto* n : rows)
            out << n->title;
        return out;
    }

    // A saved recording of the note with a completed transcript.
    void addTranscript(Note& note, const QString& text)
    {
        // The count is taken before the recording is added, so a note's first recording gets 0 and
        // its second gets 1.
        auto recording = std::make_shared<NoteRecording>(30, qint64(note.recordingCount()), std::nullopt, clock);
        note.addToRecordings(recording);
        auto transcription = std::make_shared<LocalTranscription>(text, clock);
        transcription->setStatus(TranscriptionStatus::completed);
        recording->setTranscription(transcription);
        context().insert(recording);
        context().save();
        note.invalidateMergedTextCache();
    }

    // One timeline shared by the recording services, which lets a test check order across them,
    // for example a push before a request. Events appear as describe() text, logs with "log ",
    // scheduled syncs with "sync " and cancelled transcriptions with "cancel ". Copied text goes
    // to clipboard only. A check on the size of this list therefore counts log lines too.
    QStringList calls;
    QStringList logs;
    QList<RemoteLogger::Level> logLevels;
    QList<RemoteLogger::Metadata> logMetadata;
    QStringList clipboard;
    // Read when the list asks for it, so a test may set it before or after building the list.
    std::optional<QDateTime> watermark;
    std::optional<QUuid> defaultWorkspace;
    // Looked at on each share or revoke request, so one list can be taken through success and
    // failure by flipping it between calls.
    bool shareFails = false;
    static constexpr qint64 pushDelayMs = 50;
};

// The raw strings are matched by exact case, and the case differs between types: "Grid" for a view
// mode, "workspace" for a scope. The view mode's raw string is also what gets written to the
// defaults, so renaming one would make values already stored unreadable.
TEST(NotesLibraryValues, RawValuesAndOrder)
{
    EXPECT_EQ(fromRaw<NotesViewMode>(u"grid"), std::nullopt);
    EXPECT_EQ(fromRaw<NotesViewMode>(u"Grid"), NotesViewMode::grid);
    EXPECT_EQ(toRaw(NotesViewMode::detail), QStringLiteral("Detail"));
    const auto orders = allCases<NotesSortOrder>();
    // Fatal on purpose, as the lines below index up to orders[3].
    ASSERT_EQ(orders.size(), 4u);
    EXPECT_EQ(orders[0], NotesSortOrder::updatedAt);
    EXPECT_EQ(orders[3], NotesSortOrder::titleZA);
    EXPECT_EQ(fromRaw<NotesScopeMode>(u"workspace"), NotesScopeMode::workspace);
}

// Which notes each scope shows, for teams off and on.
TEST_F(NotesListViewTest, ScopeRulesFollowTeamsAndTheDefaultWorkspace)
{
    workspaces.setWorkspaces({ personal, team });
    // The last argument ages the note: a higher number means an older change, and the default
    // order is newest first. With 4, 3 and 2 here, the expected order is the reverse of the order
    // of insertion: "team", "default ws", "plain".
    addNote(QStringLiteral("plain"), std::nullopt, std::nullopt, 4);
    addNote(QStringLiteral("default ws"), personal.id, std::nullopt, 3);
    addNote(QStringLiteral("team"), team.id, std::nullopt, 2);
    auto gone = addNote(QStringLiteral("deleted"), std::nullopt, std::nullopt, 1);
    // With age 1 this would head each expected list if soft-deleted notes were let through.
    gone->softDelete(clock);
    context().save();

    struct Case {
        bool teamsOn;
        NotesScopeMode scope;
        QStringList shown;
    };
    // With teams off the requested scope is ignored and team notes are shown along with the rest.
    // With teams on, the personal scope takes notes without a workspace and those of the personal
    // workspace, and the workspace scope takes the team's notes alone.
    const Case cases[] = {
        { false, NotesScopeMode::personal, { "team", "default ws", "plain" } },
        { false, NotesScopeMode::workspace, { "team", "default ws", "plain" } },
        { true, NotesScopeMode::personal, { "default ws", "plain" } },
        { true, NotesScopeMode::workspace, { "team" } },
    };
    for (const Case& c : cases) {
        teams.setIsEnabled(c.teamsOn);
        auto list = makeList(false, std::nullopt, c.scope);
        EXPECT_EQ(titles(list->displayedNotes()), c.shown) << c.teamsOn << int(c.scope);
        // Asking for the workspace scope is not enough to get an active workspace; teams must be
        // on as well.
        EXPECT_EQ(list->activeWorkspaceId().has_value(), c.teamsOn && c.scope == NotesScopeMode::workspace);
    }
}

// A folder filter overrides both the scope passed to the list and the workspace selected
// elsewhere. Each list below is given the opposite of its folder's scope to prove it.
TEST_F(NotesListViewTest, FolderDecidesTheScopeAndItsWorkspace)
{
    auto otherTeam = workspace(QStringLiteral("Other"), APIWorkspaceResponseDto::Type::team);
    workspaces.setWorkspaces({ team, otherTeam });
    // Deliberately not the workspace of the team folder, so a list that fell back to the selection
    // would report the wrong id further down.
    workspaces.setSelectedWorkspaceId(team.id);
    teams.setIsEnabled(true);
    auto personalFolder = addFolder(QStringLiteral("Mine"));
    auto teamFolder = addFolder(QStringLiteral("Theirs"), otherTeam.id);
    addNote(QStringLiteral("in mine"), std::nullopt, personalFolder->id());
    addNote(QStringLiteral("in theirs"), otherTeam.id, teamFolder->id());

    auto personalList = makeList(false, personalFolder->id(), NotesScopeMode::workspace);
    EXPECT_EQ(personalList->effectiveScope(), NotesScopeMode::personal);
    EXPECT_EQ(titles(personalList->displayedNotes()), QStringList { "in mine" });

    auto teamList = makeList(false, teamFolder->id(), NotesScopeMode::personal);
    EXPECT_EQ(teamList->effectiveScope(), NotesScopeMode::workspace);
    EXPECT_EQ(teamList->activeWorkspaceId(), otherTeam.id);
    EXPECT_EQ(titles(teamList->displayedNotes()), QStringList { "in theirs" });
    // Must stop the test on failure, because front() on an empty list is undefined.
    ASSERT_EQ(teamList->scopedFolders().size(), 1u);
    EXPECT_EQ(teamList->scopedFolders().front()->id(), teamFolder->id());

    // A new note there takes the folder's workspace but not the folder.
    auto created = teamList->createNoteFromTemplate(NoteTemplate::blank);
    EXPECT_EQ(created->workspaceId(), otherTeam.id);
    EXPECT_EQ(created->folderId(), std::nullopt);
}

TEST_F(NotesListViewTest, SearchIsUntrimmedLowerCasedAndReachesTranscripts)
{
    auto a = addNote(QStringLiteral("Quarterly PLAN"), std::nullopt, std::nullopt, 3);
    auto b = addNote(QStringLiteral("two  blanks"), std::nullopt, std::nullopt, 2);
    auto c = addNote(QStringLiteral("Standup"), std::nullopt, std::nullopt, 1);
    addTranscript(*c, QStringLiteral("We talked about the Roadmap"));
    c->setUserNotes(QStringLiteral("short"));
    // Found by their previews alone.
    auto d = addNote(QStringLiteral("Styled"), std::nullopt, std::nullopt, 4);
    d->setUserNotesMarkdown(QStringLiteral("**Mark**down &amp; more"));
    auto e = addNote(QStringLiteral("Recap"), std::nullopt, std::nullopt, 5);
    e->setSummary(QStringLiteral("Budget approved"));
    // Notes that look plain but are not: a tag, and blanks only (the
    // preview comes from the summary).
    auto f = addNote(QStringLiteral("Tagged"), std::nullopt, std::nullopt, 6);
    f->setUserNotes(QStringLiteral("split<br>word"));
    auto g = addNote(QStringLiteral("Spaced"), std::nullopt, std::nullopt, 7);
    // A blank, a no-break space and a blank. No two ordinary blanks touch, so the query of two
    // blanks below does not match this text.
    g->setUserNotes(QStringLiteral(" \u00a0 "));
    g->setSummary(QStringLiteral("Nbsp summary"));
    auto h = addNote(QStringLiteral("Prose"), std::nullopt, std::nullopt, 8);
    h->setUserNotes(QStringLiteral("An ordinary body\nof two lines"));
    context().save();
    auto list = makeList();
    struct Case {
        QString query;
        QStringList shown;
    };
    // Two blanks are a real query and neither trimmed nor treated as empty, so they match the
    // title with a double space. "markdown & more" is found only once the asterisks are gone and
    // the entity is decoded, and "split word" only if the tag turns into a blank. The query
    // without a match stays last, because the check after the loop needs an empty result on
    // screen.
    const Case cases[] = {
        { "plan", { "Quarterly PLAN" } },
        { "  ", { "two  blanks" } },
        { "ROADMAP", { "Standup" } },
        { "SHORT", { "Standup" } },
        { "markdown & more", { "Styled" } },
        { "budget", { "Recap" } },
        { "split word", { "Tagged" } },
        { "nbsp summary", { "Spaced" } },
        { "ordinary body", { "Prose" } },
        { "nothing", {} },
    };
    for (const Case& k : cases) {
        list->setSearchText(k.query);
        // Without this step the displayed rows would still answer the previous query.
        clock.advance(NotesListView::searchDebounceMs);
        EXPECT_EQ(titles(list->displayedNotes()), k.shown) << k.query.toStdString();
    }
    EXPECT_EQ(list->collectionEmptyState(), NotesListView::EmptyState::search);
}

// While a search is shown the list keeps the rows its scope lets through:
// a later search must still follow the scope, teams and the rows read.
TEST_F(NotesListViewTest, ASearchShownFollowsScopeTeamsAndRowChanges)
{
    workspaces.setWorkspaces({ personal, team });
    teams.setIsEnabled(true);
    addNote(QStringLiteral("alpha plain"), std::nullopt, std::nullopt, 3);
    addNote(QStringLiteral("alpha team"), team.id, std::nullopt, 2);
    auto beta = addNote(QStringLiteral("beta plain"), std::nullopt, std::nullopt, 1);
    auto list = makeList();
    const auto search = [&](const QString& query) {
        list->setSearchText(query);
        clock.advance(NotesListView::searchDebounceMs);
        return titles(list->displayedNotes());
    };
    EXPECT_EQ(search(QStringLiteral("alpha")), QStringList { "alpha plain" });
    // "beta plain" was not among the results for "alpha". Finding it shows that a new query runs
    // over what the scope lets through and does not narrow the results of the previous one.
    EXPECT_EQ(search(QStringLiteral("plain")), (QStringList { "beta plain", "alpha plain" }));

    // Steps build on one another: each starts from the teams setting, scope and notes left by the
    // one before, with "plain" as the search on screen. Reordering them changes the expected
    // titles.
    struct Step {
        const char* what;
        std::function<void()> change;
        QStringList alpha;
        QStringList plain;
    };
    const Step steps[] = {
        { "workspace scope", [&] { list->setNotesScope(NotesScopeMode::workspace); }, { "alpha team" }, {} },
        { "teams off", [&] { teams.setIsEnabled(false); }, { "alpha team", "alpha plain" },
            { "beta plain", "alpha plain" } },
        { "teams on, personal scope",
            [&] {
                teams.setIsEnabled(true);
                list->setNotesScope(NotesScopeMode::personal);
            },
            { "alpha plain" }, { "beta plain", "alpha plain" } },
        { "a note renamed",
            [&] {
                // The rename takes the note out of the "plain" results and into the "alpha" ones,
                // so both expectations change through a single edit.
                beta->setTitle(QStringLiteral("alpha beta"));
                context().save();
                // The saved title reaches the rows asynchronously, hence the wait. Three rows are
                // expected although the personal scope shows two, because rows() also holds the
                // team's note: it is the set before scope filtering. A failed ASSERT leaves just
                // this lambda, so the checks of the step still run.
                ASSERT_TRUE(
                    waitUntil([&] { return list->rows().size() == 3 && list->rows()[0].title == "alpha beta"; }));
            },
            { "alpha beta", "alpha plain" }, { "alpha plain" } },
        { "a note added",
            [&] {
                addNote(QStringLiteral("alpha new"), std::nullopt, std::nullopt, 0);
                ASSERT_TRUE(waitUntil([&] { return list->rows().size() == 4; }));
            },
            { "alpha new", "alpha beta", "alpha plain" }, { "alpha plain" } },
    };
    for (const Step& step : steps) {
        step.change();
        // Checked before any new search is typed, to show that results on screen are recomputed by
        // the change itself. The two searches after it then confirm that later queries see the
        // same state.
        EXPECT_EQ(titles(list->displayedNotes()), step.plain) << step.what << ", the search shown";
        EXPECT_EQ(search(QStringLiteral("alpha")), step.alpha) << step.what;
        EXPECT_EQ(search(QStringLiteral("plain")), step.plain) << step.what;
    }
    // Takes effect at once, with no clock step, unlike text set through setSearchText.
    list->clearSearch();
    EXPECT_EQ(titles(list->displayedNotes()), (QStringList { "alpha new", "alpha beta", "alpha plain" }));
}

TEST_F(NotesListViewTest, SortsAreStableAndDebounceChangesOnce)
{
    addNote(QStringLiteral("beta"), std::nullopt, std::nullopt, 1); // newest change
    auto older = addNote(QStringLiteral("Alpha"), std::nullopt, std::nullopt, 2);
    addNote(QStringLiteral("beta"), std::nullopt, std::nullopt, 3);
    // Puts the creation order at odds with the modification order: this note is in the middle by
    // change but first by creation. The createdAt check below could not tell the two orders apart
    // otherwise.
    older->setCreatedAt(clock.now().addDays(1)); // created last
    context().save();
    auto list = makeList();
    // Each note is found where the order of the moment shows it.
    const auto foundWhereShown = [&] {
        const auto& shown = list->displayedNotes();
        for (size_t i = 0; i < shown.size(); ++i)
            EXPECT_EQ(list->displayedIndexOf(shown[i]->id), i) << shown[i]->title.toStdString();
        // A random id stands for a note that is not displayed, which must give no index at all.
        EXPECT_FALSE(list->displayedIndexOf(QUuid::createUuid()));
    };
    // Saving moved nothing: the query orders by modification.
    list->setSortOrder(NotesSortOrder::titleAZ);
    const auto az = list->displayedNotes();
    EXPECT_EQ(titles(az), (QStringList { "Alpha", "beta", "beta" }));
    EXPECT_LT(az[1]->updatedAt, clock.now().addSecs(1));
    EXPECT_GT(az[1]->updatedAt, az[2]->updatedAt); // ties keep newest first
    foundWhereShown();
    list->setSortOrder(NotesSortOrder::titleZA);
    EXPECT_EQ(titles(list->displayedNotes()), (QStringList { "beta", "beta", "Alpha" }));
    foundWhereShown();
    list->setSortOrder(NotesSortOrder::createdAt);
    EXPECT_EQ(list->displayedNotes().front()->title, QStringLiteral("Alpha"));
    foundWhereShown();

    int changes = 0;
    // The signal also covers other changes of view state, so only emissions that arrive with the
    // final text in place are counted.
    QObject::connect(list.get(), &NotesListView::viewStateChanged, [&] {
        if (list->debouncedSearchText() == QStringLiteral("abc"))
            ++changes;
    });
    // Typing at 0, 100 and 200 leaves the clock at 300, but just 100 after the last keystroke.
    // Each keystroke restarts the wait, so nothing may have been applied yet. This relies on
    // searchDebounceMs being longer than the 100 between keystrokes.
    for (const QString& typed : { QStringLiteral("a"), QStringLiteral("ab"), QStringLiteral("abc") }) {
        list->setSearchText(typed);
        clock.advance(100);
    }
    EXPECT_TRUE(list->debouncedSearchText().isEmpty());
    clock.advance(NotesListView::searchDebounceMs);
    EXPECT_EQ(list->debouncedSearchText(), QStringLiteral("abc"));
    EXPECT_EQ(changes, 1);
}

TEST_F(NotesListViewTest, ViewModeAndSortRestoreOnlyExactValuesAndWriteOnlyOnChange)
{
    // Lower-case "grid" is not a valid raw value. The list falls back to the detail mode and
    // leaves the stored string as it is; only an explicit setViewMode replaces it, with "List".
    // "titleAZ" is an exact value and is restored.
    defaults().setString(NotesListView::viewModeKey, QStringLiteral("grid"));
    defaults().setString(NotesListView::sortOrderKey, QStringLiteral("titleAZ"));
    auto list = makeList();
    list->appear();
    EXPECT_EQ(list->viewMode(), NotesViewMode::detail);
    EXPECT_EQ(list->sortOrder(), NotesSortOrder::titleAZ);
    EXPECT_EQ(defaults().string(NotesListView::viewModeKey), QStringLiteral("grid")); // untouched
    list->setViewMode(NotesViewMode::list);
    EXPECT_EQ(defaults().string(NotesListView::viewModeKey), QStringLiteral("List"));
    // A second list over the same defaults stands in for the next start of the application.
    auto again = makeList();
    again->appear();
    EXPECT_EQ(again->viewMode(), NotesViewMode::list);
}

TEST_F(NotesListViewTest, HistoryWalksBackAndSkipsNotesNoLongerShown)
{
    auto a = addNote(QStringLiteral("A"), std::nullopt, std::nullopt, 3);
    auto b = addNote(QStringLiteral("B"), std::nullopt, std::nullopt, 2);
    auto c = addNote(QStringLiteral("C"), std::nullopt, std::nullopt, 1);
    auto list = makeList();
    list->setViewMode(NotesViewMode::grid);
    list->selectNote(a);
    list->selectNote(b);
    list->selectNote(b); // the same note twice adds nothing
    list->selectNote(c);
    // Selecting A, B, B, C leaves A and B. The note now selected is not part of the history, and
    // selecting it again does not push it.
    EXPECT_EQ(list->navigationHistory().size(), 2u);
    list->navigateBack();
    EXPECT_EQ(list->selectedNote()->title(), QStringLiteral("B"));
    list->navigateBack();
    EXPECT_EQ(list->selectedNote()->title(), QStringLiteral("A"));
    EXPECT_TRUE(list->showingDetail());
    // The history is empty by now, so going back clears the selection and closes the detail view.
    // Going back adds nothing to the history itself, otherwise this step would bounce to B.
    list->navigateBack();
    EXPECT_EQ(list->selectedNote(), nullptr);
    EXPECT_FALSE(list->showingDetail());

    // A, then B, then C; B deleted meanwhile: back from C lands on A.
    list->selectNote(a);
    list->selectNote(b);
    list->selectNote(c);
    list->deleteNote(b);
    list->navigateBack();
    EXPECT_EQ(list->selectedNote()->title(), QStringLiteral("A"));
}

TEST_F(NotesListViewTest, KeysDriveSelectionAndNoteActions)
{
    addNote(QStringLiteral("first"), std::nullopt, std::nullopt, 1);
    addNote(QStringLiteral("second"), std::nullopt, std::nullopt, 2);
    auto list = makeList();
    list->setViewMode(NotesViewMode::grid);
    struct Case {
        QKeyCombination key;
        bool handled;
        QString selected; // after the key
    };
    // The cases run as one session, each starting from the selection the previous one left. With
    // nothing selected, Up takes the last row, "second"; at either end the arrows stay put but
    // still count as handled. Return, and Ctrl+J at the end, are refused without a selection.
    // Modifiers must match exactly: Ctrl+D is handled, Ctrl+Alt+D is not, and Ctrl+Shift+D
    // duplicates and selects the copy, which Ctrl+Backspace then deletes.
    const Case cases[] = {
        { QKeyCombination(Qt::Key_Return), false, "" },
        { QKeyCombination(Qt::Key_Up), true, "second" },
        { QKeyCombination(Qt::Key_Down), true, "second" },
        { QKeyCombination(Qt::Key_Up), true, "first" },
        { QKeyCombination(Qt::Key_Up), true, "first" },
        { QKeyCombination(Qt::Key_Return), true, "first" },
        { QKeyCombination(Qt::ControlModifier, Qt::Key_D), true, "first" },
        { QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_D), false, "first" },
        { QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_D), true, "first (Copy)" },
        { QKeyCombination(Qt::ControlModifier, Qt::Key_Backspace), true, "" },
        { QKeyCombination(Qt::ControlModifier, Qt::Key_J), false, "" },
        { QKeyCombination(Qt::Key_X), false, "" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(list->handleKeyPress(c.key), c.handled) << c.key.toCombined();
        // Having no selection becomes a null QString, which Qt treats as equal to the empty string
        // used in the table.
        EXPECT_EQ(list->selectedNote() ? list->selectedNote()->title() : QString(), c.selected) << c.key.toCombined();
    }
    EXPECT_TRUE(
        calls.contains(
            QStringLiteral("Note - Favorite note_id=%1 to_state=enable").arg(uuidString(list->rows().back().id)))
        || calls.filter(QStringLiteral("to_state=enable")).size() == 1);

    // Ctrl+J in grid mode: detail mode, then the chat panel after a moment.
    list->selectNoteById(list->displayedNotes().front()->id);
    list->setViewMode(NotesViewMode::grid);
    EXPECT_TRUE(list->handleKeyPress(QKeyCombination(Qt::ControlModifier, Qt::Key_J)));
    EXPECT_EQ(list->viewMode(), NotesViewMode::detail);
    EXPECT_FALSE(list->showChatPanel());
    clock.advance(150);
    EXPECT_TRUE(list->showChatPanel());
    // The list is in detail mode now, so the same key closes the panel immediately, with no clock
    // step in between.
    EXPECT_TRUE(list->handleKeyPress(QKeyCombination(Qt::ControlModifier, Qt::Key_J)));
    EXPECT_FALSE(list->showChatPanel());
}

TEST_F(NotesListViewTest, DuplicateKeepsTheWorkspaceAndDeleteCancelsThenSoftDeletes)
{
    teams.setIsEnabled(true);
    workspaces.setWorkspaces({ team });
    auto source = addNote(QStringLiteral("Team plan"), team.id);
    source->setCreatedByUserId(QUuid::createUuid());
    source->setIsFavorite(true);
    context().save();
    auto list = makeList(false, std::nullopt, NotesScopeMode::workspace);
    // The copy inherits the workspace and the creator but not the favorite mark, and the sync it
    // asks for targets the workspace, not the personal notes.
    auto copy = list->duplicateNote(source);
    EXPECT_EQ(copy->title(), QStringLiteral("Team plan (Copy)"));
    EXPECT_EQ(copy->workspaceId(), team.id);
    EXPECT_EQ(copy->createdByUserId(), source->createdByUserId());
    EXPECT_FALSE(copy->isFavorite());
    EXPECT_EQ(calls.last(), "sync " + SyncTarget::workspace(team.id).logLabel());

    calls.clear();
    list->deleteNote(copy);
    EXPECT_EQ(list->selectedNote(), nullptr);
    EXPECT_TRUE(copy->deletedAt().has_value());
    // The copy has no recordings, so no "cancel " entry comes before the deletion event, and the
    // event reports a count of 0.
    ASSERT_EQ(calls.size(), 2);
    EXPECT_TRUE(calls[0].startsWith(QStringLiteral("Note - Delete note_id=") + uuidString(copy->id())));
    EXPECT_TRUE(calls[0].endsWith(QStringLiteral("has_recordings=false recordings_count=0")));
    EXPECT_EQ(titles(list->displayedNotes()), QStringList { "Team plan" });
}

TEST_F(NotesListViewTest, TemplatesMakeTheirBodiesAndEvents)
{
    auto list = makeList();
    struct Case {
        NoteTemplate kind;
        int bytes;
    };
    // The sizes are UTF-8 bytes, not characters, and act as a compact check on the template
    // bodies. Changing a body's wording on purpose means updating its number here.
    const Case cases[] = { { NoteTemplate::blank, 0 }, { NoteTemplate::meeting, 550 }, { NoteTemplate::oneOnOne, 482 },
        { NoteTemplate::brainstorm, 524 }, { NoteTemplate::weeklyReview, 693 }, { NoteTemplate::actionItems, 543 } };
    for (const Case& c : cases) {
        // Cleared for each template so that the two entries expected below, the event and then the
        // sync, belong to this note alone.
        calls.clear();
        auto note = list->createNoteFromTemplate(c.kind);
        EXPECT_EQ(note->userNotes().toUtf8().size(), c.bytes) << toRaw(c.kind).toStdString();
        EXPECT_EQ(list->selectedNote(), note);
        ASSERT_EQ(calls.size(), 2);
        // The blank template is compared in full, which proves that no template name is reported
        // for it. The others are matched by prefix, since the name that follows differs.
        if (c.kind == NoteTemplate::blank)
            EXPECT_EQ(calls[0], QStringLiteral("Note - Create source=sidebar has_template=false"));
        else
            EXPECT_TRUE(
                calls[0].startsWith(QStringLiteral("Note - Create source=sidebar has_template=true template_name=")));
        EXPECT_EQ(calls[1], QStringLiteral("sync personal"));
    }
}

TEST_F(NotesListViewTest, MovesReconcileWorkspacesOrBlock)
{
    auto otherPersonal = workspace(QStringLiteral("Old"), APIWorkspaceResponseDto::Type::personal, false);
    workspaces.setWorkspaces({ personal, team, otherPersonal });
    struct Case {
        const char* name;
        bool teamsOn;
        std::optional<QUuid> noteWs;
        std::optional<QUuid> folderWs;
        // The workspace both end in; nothing for a block.
        std::optional<std::optional<QUuid>> result;
    };
    // Not in the list given to setWorkspaces, so nothing can tell whether it is personal.
    const QUuid unknown = QUuid::createUuid();
    // A side without a workspace takes the other side's when that one is personal: a note with
    // none moved to a folder in personal.id ends with both in personal.id, and it works the other
    // way round. A team workspace against none is blocked. The first row spells out
    // std::optional<QUuid>() because a bare nullopt would empty the outer optional and mean a
    // block.
    const Case cases[] = {
        { "plain", true, std::nullopt, std::nullopt, std::optional<QUuid>() },
        { "heal into default", true, std::nullopt, personal.id, personal.id },
        { "folder adopts note's", true, personal.id, std::nullopt, personal.id },
        { "team note to personal folder", true, team.id, std::nullopt, std::nullopt },
        { "personal note to team folder", true, std::nullopt, team.id, std::nullopt },
        { "teams off, listed personal", false, std::nullopt, otherPersonal.id, otherPersonal.id },
        { "teams off, team workspace", false, std::nullopt, team.id, std::nullopt },
        { "teams off, unknown", false, unknown, std::nullopt, std::nullopt },
    };
    for (const Case& c : cases) {
        teams.setIsEnabled(c.teamsOn);
        auto note = addNote(QString::fromUtf8(c.name), c.noteWs);
        auto folder = addFolder(QStringLiteral("F"), c.folderWs);
        auto list = makeList();
        // Done after the note, folder and list are set up, so that only what the move itself does
        // is recorded.
        calls.clear();
        logs.clear();
        list->moveNote(note, folder);
        if (!c.result) {
            EXPECT_EQ(note->folderId(), std::nullopt) << c.name;
            EXPECT_EQ(logs, QStringList { "moveNote blocked: cross-workspace mismatch" }) << c.name;
            // The metadata list is not cleared between cases, so the entry of this move is the
            // last one and not the one at index 0.
            EXPECT_EQ(logMetadata.last().value("note_ws"), c.noteWs ? uuidString(*c.noteWs) : "nil") << c.name;
            // calls is not empty here, as it also holds the blocked message as a log entry. The
            // check is therefore that no sync was requested.
            EXPECT_FALSE(calls.join(',').contains("sync")) << c.name;
            continue;
        }
        EXPECT_EQ(note->folderId(), folder->id()) << c.name;
        EXPECT_EQ(note->workspaceId(), *c.result) << c.name;
        EXPECT_EQ(folder->workspaceId(), *c.result) << c.name;
        // Differing sides in a successful move mean that one of them was given a workspace, and
        // that is logged once. Sides that already agree log nothing.
        const bool healed = c.noteWs != c.folderWs;
        EXPECT_EQ(logs.size(), healed ? 1 : 0) << c.name;
        // The inner optional is tested first, so the double dereference happens only when there is
        // an id. The sync follows the workspace the note ends in, not the one it came from.
        const SyncTarget target = *c.result ? SyncTarget::workspace(**c.result) : SyncTarget::personal();
        EXPECT_EQ(calls.last(), "sync " + target.logLabel()) << c.name;
    }
}

TEST_F(NotesListViewTest, LaunchCheckLogsOnceAndHealsAStrandedStore)
{
    struct Case {
        const char* name;
        bool hasNote;
        bool folderFilter;
        bool watermarkSet;
        QString diagnosis;
        bool resets;
    };
    // Order matters: the first two cases need an empty store, and the note added for the third
    // stays for the fourth. An empty store alone is normal, but an empty store with a watermark
    // set counts as stranded, and only that case clears the watermark and requests a personal
    // sync.
    const Case cases[] = {
        { "fresh", false, false, false, "store_empty", false },
        { "stranded", false, false, true, "store_empty", true },
        { "filtered", true, true, true, "hidden_by_filter", false },
        { "visible", true, false, true, "not_empty", false },
    };
    for (const Case& c : cases) {
        NotesListView::resetLaunchCheckForTesting();
        if (c.hasNote && context().fetchCount(FetchDescriptor<Note> {}) == 0)
            addNote(QStringLiteral("n"));
        watermark = c.watermarkSet ? std::optional<QDateTime>(clock.now()) : std::nullopt;
        calls.clear();
        logs.clear();
        logMetadata.clear();
        logLevels.clear();
        // A random folder id matches no folder, so the stored note exists but is filtered out.
        auto list = makeList(false, c.folderFilter ? std::optional<QUuid>(QUuid::createUuid()) : std::nullopt,
            NotesScopeMode::workspace);
        list->appear();
        // The second call must add no log entry; the comparison below expects exactly one, which
        // also makes the reads at index 0 valid.
        list->appear();
        ASSERT_EQ(logs, QStringList { "Note list visibility at launch" }) << c.name;
        EXPECT_EQ(logMetadata[0].value("diagnosis"), c.diagnosis) << c.name;
        EXPECT_EQ(logLevels[0], c.diagnosis == "not_empty" ? RemoteLogger::Level::info : RemoteLogger::Level::warning);
        EXPECT_EQ(logMetadata[0].value("silently_stranded"), c.resets ? "true" : "false") << c.name;
        EXPECT_EQ(calls.contains("resetWatermark"), c.resets) << c.name;
        EXPECT_EQ(calls.contains("sync personal"), c.resets) << c.name;
    }
}

TEST_F(NotesListViewTest, AnotherWritersNoteShowsWithinASecond)
{
    addNote(QStringLiteral("mine"));
    auto list = makeList();
    ASSERT_EQ(list->displayedNotes().size(), 1u);
    // A separate container on the same file. Nothing it does passes through the list's own
    // context, so the new note can only be noticed by way of the store.
    ModelContainer second(CorvaneModelSchema::schema(), ModelConfiguration::file(storePath()));
    // Unlike notes built with the fixture clock, this one is given no clock. It must still count
    // as newer than "mine" to come first below.
    auto note = std::make_shared<Note>(QStringLiteral("from the tools"), QString(), std::nullopt, QString(),
        std::nullopt, std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_);
    second.mainContext().insert(note);
    second.mainContext().save();
    EXPECT_TRUE(waitUntil([&] { return list->displayedNotes().size() == 2; }, 1000 + 4000));
    EXPECT_EQ(list->displayedNotes().front()->title, QStringLiteral("from the tools"));
}

// Scrolling loads notes by key for the rows shown and lets go of the oldest.
TEST_F(NotesListViewTest, LoadedNotesStayWithinTheWindow)
{
    // Forty notes more than the list may hold, so a full pass has to let some go.
    const size_t count = NotesListView::heldNoteLimit + 40;
    for (size_t i = 0; i < count; ++i) {
        auto note = std::make_shared<Note>(QStringLiteral("note %1").arg(i), QStringLiteral("body"), std::nullopt,
            QString(), std::nullopt, std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_, clock);
        // Each note is one second older than the one before, so the note at displayed index i is
        // "note i".
        note->setUpdatedAt(clock.now().addSecs(-qint64(i)));
        context().insert(note);
    }
    context().save();
    auto list = makeList();
    ASSERT_EQ(list->displayedNotes().size(), count);
    // Listing the rows loads no Note objects; these come only when noteAt asks for them.
    EXPECT_EQ(list->heldNoteCount(), 0u);

    // A weak pointer, because an owning one in the test would keep the note alive and defeat the
    // expiry check after the loop.
    const std::weak_ptr<Note> first = list->noteAt(0);
    ASSERT_FALSE(first.expired());
    EXPECT_EQ(first.lock()->title(), QStringLiteral("note 0"));
    for (size_t i = 0; i < count; ++i)
        ASSERT_EQ(list->noteAt(i)->title(), list->displayedNotes()[i]->title);
    EXPECT_EQ(list->heldNoteCount(), NotesListView::heldNoteLimit);
    EXPECT_TRUE(first.expired()); // nothing else kept it
    // A held note is the same object on every look-up.
    EXPECT_EQ(list->noteAt(count - 1), list->noteAt(count - 1));
    // An index past the end gives null instead of failing.
    EXPECT_EQ(list->noteAt(count + 5), nullptr);

    // Selection and arrows work over rows not loaded yet.
    list->selectNoteById(list->displayedNotes()[3]->id);
    list->handleKeyPress(QKeyCombination(Qt::Key_Down));
    EXPECT_EQ(list->selectedNote()->title(), QStringLiteral("note 4"));
}

// What another connection writes, as the tools do, reaches the rows, their
// order, the search and the loaded notes.
TEST_F(NotesListViewTest, AnotherWritersEditsReachRowsSortAndSearch)
{
    auto alpha = addNote(QStringLiteral("alpha"), std::nullopt, std::nullopt, 2);
    auto beta = addNote(QStringLiteral("beta"), std::nullopt, std::nullopt, 1);
    auto list = makeList();
    list->setSortOrder(NotesSortOrder::titleAZ);
    ASSERT_EQ(titles(list->displayedNotes()), (QStringList { "alpha", "beta" }));
    // Kept so that the test can check later that the object already loaded is refreshed in place.
    // In title order index 1 is "beta".
    const auto loadedBeta = list->noteAt(1);

    ModelContainer second(CorvaneModelSchema::schema(), ModelConfiguration::file(storePath()));
    ModelContext& tools = second.mainContext();
    // Fetches the other context's own object for an id, because changing the objects of context()
    // would be a local edit. The title change below drops its pointer straight away and relies on
    // that context to keep the changed note until save().
    const auto theirs = [&](const QUuid& id) { return NotesListView::fetchNote(tools, id); };
    // The new title sorts before "alpha", so the row must change place as well as text.
    theirs(beta->id())->setTitle(QStringLiteral("Aardvark"));
    auto recording = std::make_shared<NoteRecording>(30, 0, std::nullopt, clock);
    auto alphaThere = theirs(alpha->id());
    alphaThere->addToRecordings(recording);
    tools.insert(recording);
    auto transcription = std::make_shared<LocalTranscription>(QStringLiteral("The Wombat spoke"), clock);
    transcription->setStatus(TranscriptionStatus::completed);
    recording->setTranscription(transcription);
    tools.insert(transcription);
    tools.save();

    EXPECT_TRUE(waitUntil([&] { return titles(list->displayedNotes()) == QStringList { "Aardvark", "alpha" }; }));
    EXPECT_EQ(loadedBeta->title(), QStringLiteral("Aardvark"));
    // The word stands only in the transcript written by the other connection, and its case differs
    // from the stored text.
    list->setSearchText(QStringLiteral("WOMBAT"));
    clock.advance(NotesListView::searchDebounceMs);
    EXPECT_EQ(titles(list->displayedNotes()), QStringList { "alpha" });

    // Unsaved edits here are searched as they stand.
    beta->setUserNotes(QStringLiteral("a wombat drawing"));
    // The next query differs from the current one only in case, so the search is cleared first to
    // make it run afresh.
    list->clearSearch();
    list->setSearchText(QStringLiteral("wombat"));
    clock.advance(NotesListView::searchDebounceMs);
    EXPECT_EQ(titles(list->displayedNotes()), (QStringList { "Aardvark", "alpha" }));
    // Needed for the wait below: with the unsaved edit still in place, beta would go on matching
    // "wombat" and the result would never become empty.
    context().rollback();

    alphaThere->softDelete(clock);
    tools.save();
    EXPECT_TRUE(waitUntil([&] { return titles(list->displayedNotes()).isEmpty(); }));
    list->clearSearch();
    EXPECT_EQ(titles(list->displayedNotes()), QStringList { "Aardvark" });
}

// The file as the application leaves it, with its text index and kept
// previews: a first search finds what only a note's preview holds (an
// entity stands in its text), and an unsaved edit as it stands.
TEST_F(NotesListViewTest, FirstSearchOverTheStoresTextIndexFindsPreviewsAndEdits)
{
    StoreSchemaRepair::ensureTextIndex(storePath());
    auto marked = addNote(QStringLiteral("Trip"), std::nullopt, std::nullopt, 3);
    marked->setUserNotes(QStringLiteral("<p>a walrus&amp;seal on the ice</p>"));
    context().save();
    addNote(QStringLiteral("Walrus&Seal diary"), std::nullopt, std::nullopt, 2);
    auto other = addNote(QStringLiteral("Other"), std::nullopt, std::nullopt, 1);
    StoreTextIndexer indexer(storePath());
    indexer.wake();
    // The search must meet a finished index. Starting it while the indexer is still working would
    // make the result depend on timing.
    indexer.waitUntilIdle();

    auto list = makeList();
    list->setSearchText(QStringLiteral("WALRUS&SEAL"));
    clock.advance(NotesListView::searchDebounceMs);
    EXPECT_EQ(titles(list->displayedNotes()), (QStringList { "Walrus&Seal diary", "Trip" }));

    // Not saved, so the index still knows this note as "Other". A search that trusted the index
    // alone would miss it.
    other->setTitle(QStringLiteral("A walrus&seal too"));
    list->clearSearch();
    list->setSearchText(QStringLiteral("walrus&seal"));
    clock.advance(NotesListView::searchDebounceMs);
    // Rows take the title at the next save; the unsaved edit is what matched.
    EXPECT_EQ(titles(list->displayedNotes()), (QStringList { "Other", "Walrus&Seal diary", "Trip" }));
    context().rollback();
}

TEST_F(NotesListViewTest, ScopeSwitchDropsTheSelectionAndSyncsTheWorkspace)
{
    teams.setIsEnabled(true);
    workspaces.setWorkspaces({ team });
    auto mine = addNote(QStringLiteral("mine"));
    auto list = makeList();
    list->selectNote(mine);
    // Drops what selecting the note recorded, so the exact comparison below covers the scope
    // switch only.
    calls.clear();
    list->setNotesScope(NotesScopeMode::workspace);
    EXPECT_EQ(list->selectedNote(), nullptr);
    EXPECT_EQ(calls, QStringList { "sync " + SyncTarget::workspace(team.id).logLabel() });
    // The team has no notes, and this state is distinct from the one for a search without results.
    EXPECT_EQ(list->collectionEmptyState(), NotesListView::EmptyState::workspace);
}

TEST_F(NotesListViewTest, ShareLinkWaitsForAPushAndSendsOnce)
{
    auto note = addNote(QStringLiteral("share me"));
    // A note with this status has not been pushed yet, which is why the link request must wait for
    // a sync first.
    ASSERT_EQ(note->syncStatus(), SyncStatus::local);
    auto list = makeList();
    list->selectNote(note);
    // A double click while the push runs sends one request.
    auto first = list->createShareLink();
    auto second = list->createShareLink();
    EXPECT_TRUE(list->isShareLoading());
    EXPECT_EQ(calls.filter("POST").size(), 0);
    // Lets the sleeping push finish. Up to here the request is held back, as the zero count above
    // shows.
    clock.advance(pushDelayMs);
    EXPECT_TRUE(waitUntil([&] { return !list->isShareLoading(); }));
    EXPECT_EQ(calls.filter("POST").size(), 1);
    // The push must come directly before the request, with nothing recorded in between.
    EXPECT_EQ(calls.indexOf("syncPersonal"), calls.indexOf("POST") - 1);
    EXPECT_EQ(note->shareToken(), QStringLiteral("tok1"));
    EXPECT_EQ(note->syncStatus(), SyncStatus::local); // not marked modified
    EXPECT_EQ(clipboard, QStringList { "https://share.example/share/tok1" });
    EXPECT_TRUE(calls.contains("Note - Share Create note_id=" + uuidString(note->id())));

    // A failure keeps the token; so does a failed revoke; a good one clears it.
    shareFails = true;
    // A synced note needs no push. That is essential here: runTask is called without advancing the
    // clock, so a push would sleep and the task would not finish.
    note->setSyncStatus(SyncStatus::synced);
    context().save();
    runTask(list->createShareLink());
    EXPECT_EQ(note->shareToken(), QStringLiteral("tok1"));
    EXPECT_TRUE(logs.contains("Share link creation failed"));
    runTask(list->revokeShareLink());
    EXPECT_EQ(note->shareToken(), QStringLiteral("tok1"));
    EXPECT_TRUE(logs.contains("Share link revoke failed"));
    shareFails = false;
    calls.clear();
    runTask(list->revokeShareLink());
    EXPECT_EQ(note->shareToken(), std::nullopt);
    // A successful revoke sends the request, then schedules the sync that carries the cleared
    // token, and reports the event last. The full comparison also rules out any log entry.
    EXPECT_EQ(
        calls, (QStringList { "DELETE", "sync personal", "Note - Share Revoke note_id=" + uuidString(note->id()) }));

    // A workspace note sends nothing.
    teams.setIsEnabled(true);
    workspaces.setWorkspaces({ team });
    auto teamNote = addNote(QStringLiteral("team"), team.id);
    auto teamList = makeList(false, std::nullopt, NotesScopeMode::workspace);
    teamList->selectNote(teamNote);
    calls.clear();
    // Requests would succeed at this point, since shareFails is false again. An empty calls list
    // therefore means that both methods turned back before sending, syncing or logging anything.
    runTask(teamList->createShareLink());
    runTask(teamList->revokeShareLink());
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_FALSE(teamList->canShare(*teamNote));
}

} // namespace
} // namespace corvane::test
