/*
 * Checks how the first-launch service creates, finds or rebuilds the welcome note, using a model
 * store on disk and the fixture's defaults. The launched flag settles the matter: once it is set
 * the check returns nothing and adds nothing, and a failed save leaves it unset so that the next
 * check tries again. Each test first puts notes and flags in place, then calls the service and
 * reads back the flag and the stored rows.
 */
#include "app/entry/FirstLaunchService.h"
#include "core/model/NoteHistoryStore.h"
#include "core/model/NoteRevision.h"
#include "tests/app/entry/StartupFixture.h"

namespace corvane::test {

namespace {

class FirstLaunchServiceTest : public StartupFixture {
protected:
    FirstLaunchServiceTest()
    {
        ModelConfiguration configuration = ModelConfiguration::file(storePath());
        // How long SQLite waits for another connection's lock before it gives up. A short wait
        // keeps the test with a locked store quick.
        configuration.busyTimeoutMs = 50;
        container = std::make_unique<ModelContainer>(CorvaneModelSchema::schema(), configuration);
    }

    ModelContext& context() { return container->mainContext(); }

    // Saves at once, so the note is stored before the service looks. A soft-deleted note is still
    // a row with deletedAt set, and noteCount() has no filter, so it is counted too.
    std::shared_ptr<Note> addNote(const QString& title, bool softDeleted = false)
    {
        auto note = std::make_shared<Note>(title, QStringLiteral("body"), std::nullopt, QString(), std::nullopt,
            std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_);
        if (softDeleted)
            note->setDeletedAt(at(0));
        context().insert(note);
        context().save();
        return note;
    }

    qint64 noteCount() { return context().fetchCount(FetchDescriptor<Note> {}); }
    // An absent flag reads as false here. The reset test has to tell absent from false and so uses
    // contains().
    bool launchedFlag() const { return defaults().boolValue(FirstLaunchService::hasLaunchedKey).value_or(false); }

    std::unique_ptr<ModelContainer> container;
    FirstLaunchService service { defaults() };
};

// What the store holds before the first check, and what the check gives.
struct WelcomeCase {
    // Becomes part of the test's name through the lambda that ends the table, so it must be unique
    // and made of letters, digits or underscores.
    const char* name;
    bool flagSet;
    QStringList activeTitles;
    QStringList deletedTitles;
    // Title of the note returned; empty: nothing returned.
    QString returned;
    // Kept apart from returned, because a note can be returned without being new:
    // ActiveLegacyWelcome gives back the one already stored.
    bool creates;
};

class WelcomeDecisions : public FirstLaunchServiceTest, public ::testing::WithParamInterface<WelcomeCase> { };

TEST_P(WelcomeDecisions, DecideOnceAndCreateOnlyForAnEmptyLibrary)
{
    const WelcomeCase& c = GetParam();
    if (c.flagSet)
        defaults().setBool(FirstLaunchService::hasLaunchedKey, true);
    // Insertion order counts when two titles match: FirstStoredOfTwoWelcomes expects the one that
    // was stored earlier.
    for (const QString& title : c.activeTitles)
        addNote(title);
    for (const QString& title : c.deletedTitles)
        addNote(title, true);
    const qint64 before = noteCount();

    const std::shared_ptr<Note> note = service.createWelcomeNoteIfNeeded(context());

    EXPECT_EQ(note ? note->title() : QString(), c.returned);
    EXPECT_EQ(noteCount(), before + (c.creates ? 1 : 0));
    // Holds for every row, also where nothing was returned or an old note was found: the flag
    // means decided, not created.
    EXPECT_TRUE(launchedFlag());
    if (c.creates) {
        EXPECT_EQ(note->userNotesMarkdown(), FirstLaunchService::welcomeGuideMarkdown());
        EXPECT_EQ(note->userNotes(), FirstLaunchService::welcomeGuidePlainText());
        EXPECT_EQ(note->scope(), NoteScope::personal);
        EXPECT_EQ(note->visibility(), NoteVisibility::private_);
        EXPECT_FALSE(note->deletedAt().has_value());
    }
    // Decided: a second check does nothing.
    EXPECT_EQ(service.createWelcomeNoteIfNeeded(context()), nullptr);
    EXPECT_EQ(noteCount(), before + (c.creates ? 1 : 0));
}

// A note is created only when no active note exists and no welcome note is found. A soft-deleted
// "Standup" alone still gets one, so the count goes from 1 to 2, while an active "Standup"
// prevents it. Titles must match the current or the legacy spelling in exact letter case. A
// soft-deleted welcome note is returned if nothing is active, but passed over beside active notes.
INSTANTIATE_TEST_SUITE_P(Table, WelcomeDecisions,
    ::testing::Values(WelcomeCase { "FlagSet", true, {}, {}, QString(), false },
        WelcomeCase { "EmptyStore", false, {}, {}, QStringLiteral("Welcome to Corvane!"), true },
        WelcomeCase { "ActiveNotesWithoutWelcome", false, { QStringLiteral("Standup") }, {}, QString(), false },
        WelcomeCase { "ActiveLegacyWelcome", false,
            { QStringLiteral("Standup"), QStringLiteral("Welcome to CorVane!") }, {},
            QStringLiteral("Welcome to CorVane!"), false },
        WelcomeCase { "FirstStoredOfTwoWelcomes", false,
            { QStringLiteral("Standup"), QStringLiteral("Welcome to Corvane!"), QStringLiteral("Welcome to CorVane!") },
            {}, QStringLiteral("Welcome to Corvane!"), false },
        WelcomeCase { "DeletedWelcomeBesideActiveNotes", false, { QStringLiteral("Standup") },
            { QStringLiteral("Welcome to Corvane!") }, QString(), false },
        WelcomeCase {
            "OtherLetterCaseIsNotWelcome", false, { QStringLiteral("Welcome To Corvane!") }, {}, QString(), false },
        WelcomeCase { "OnlySoftDeletedWelcome", false, {}, { QStringLiteral("Welcome to Corvane!") },
            QStringLiteral("Welcome to Corvane!"), false },
        WelcomeCase { "OnlySoftDeletedOthers", false, {}, { QStringLiteral("Standup") },
            QStringLiteral("Welcome to Corvane!"), true }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FirstLaunchServiceTest, AFailedSaveLeavesTheDecisionOpenAndNothingPending)
{
    // Another writer holds the store.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(storePath()).constData(), &other), SQLITE_OK);
    // Takes SQLite's write lock without writing anything: the service can still read the store,
    // but its save fails once the busy timeout has run out.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    EXPECT_EQ(service.createWelcomeNoteIfNeeded(context()), nullptr);
    EXPECT_FALSE(launchedFlag());
    // The unsaved note must be gone from the context too, or the next save for some other reason
    // would store it after all.
    EXPECT_FALSE(context().hasChanges());

    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    const auto note = service.createWelcomeNoteIfNeeded(context());
    ASSERT_NE(note, nullptr);
    // One note and not two: the failed attempt left nothing behind for this save to pick up.
    EXPECT_EQ(noteCount(), 1);
    EXPECT_TRUE(launchedFlag());
}

TEST_F(FirstLaunchServiceTest, RecreateReplacesEveryWelcomeNoteAndItsRevisions)
{
    const auto current = addNote(FirstLaunchService::welcomeNoteTitle);
    const auto legacy = addNote(FirstLaunchService::legacyWelcomeNoteTitle, true);
    addNote(QStringLiteral("Standup"));
    NoteHistoryStore::captureRevision(*current, NoteRevisionReason::bodySave, context());
    NoteHistoryStore::captureRevision(*legacy, NoteRevisionReason::bodySave, context());
    context().save();
    ASSERT_EQ(context().fetchCount(FetchDescriptor<NoteRevision> {}), 2);
    // With the flag set the first-launch check would return nothing; recreating must go ahead
    // regardless.
    defaults().setBool(FirstLaunchService::hasLaunchedKey, true);

    const auto fresh = service.recreateWelcomeNote(context());

    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh->id(), current->id());
    FetchDescriptor<Note> welcome;
    welcome.predicate = Where(QStringLiteral("title"))
                            .in({ FirstLaunchService::welcomeNoteTitle, FirstLaunchService::legacyWelcomeNoteTitle });
    const auto found = context().fetch(welcome);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front()->id(), fresh->id());
    // Both revisions belonged to the replaced notes, the soft-deleted legacy one included, so none
    // may remain.
    EXPECT_EQ(context().fetchCount(FetchDescriptor<NoteRevision> {}), 0);
    // Three notes less the two old welcome notes plus the fresh one leaves 2, so "Standup" was not
    // touched.
    EXPECT_EQ(noteCount(), 2);
    EXPECT_TRUE(launchedFlag());
}

TEST_F(FirstLaunchServiceTest, ResetOnboardingClearsTheFlagsAndTheHotkey)
{
    defaults().setBool(FirstLaunchService::hasLaunchedKey, true);
    defaults().setBool(FirstLaunchService::hasSeenTourKey, true);
    defaults().setBool(QStringLiteral("hasCompletedOnboarding"), true);
    defaults().setString(QStringLiteral("io.velbor.corvane.hotkey"), QStringLiteral("{}"));
    const auto welcome = addNote(FirstLaunchService::welcomeNoteTitle);

    service.resetOnboarding();

    EXPECT_FALSE(defaults().contains(FirstLaunchService::hasLaunchedKey));
    EXPECT_FALSE(defaults().contains(FirstLaunchService::hasSeenTourKey));
    // This flag is written as false and not removed like the others. An absent key would give an
    // empty optional, which does not equal false.
    EXPECT_EQ(defaults().boolValue(QStringLiteral("hasCompletedOnboarding")), false);
    EXPECT_FALSE(defaults().contains(QStringLiteral("io.velbor.corvane.hotkey")));
    // The next check finds the note still there and makes none.
    const auto again = service.createWelcomeNoteIfNeeded(context());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->id(), welcome->id());
    EXPECT_EQ(noteCount(), 1);
}

} // namespace

} // namespace corvane::test
