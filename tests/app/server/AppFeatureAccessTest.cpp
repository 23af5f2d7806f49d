/*
 * Checks which notes are shown and which folder moves are allowed around team workspaces, and how
 * the teams flag follows the stored defaults. The workspace rules are static functions fed with
 * plain values, so tables of cases run against them without any setup. The flag tests share a
 * fixture because they write to the standard defaults, and the flag recomputes its value from
 * there. A failing table row prints its index.
 */
#include "app/server/AppFeatureAccess.h"
#include "app/server/TeamsFeatureFlag.h"
#include "core/model/Note.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using Reconcile = AppFeatureAccess::FolderMoveReconcile;

const QUuid kTeam(QStringLiteral("{11111111-0000-4000-8000-000000000001}"));
const QUuid kOtherTeam(QStringLiteral("{11111111-0000-4000-8000-000000000002}"));
const QUuid kPersonalA(QStringLiteral("{22222222-0000-4000-8000-00000000000a}"));
const QUuid kPersonalB(QStringLiteral("{22222222-0000-4000-8000-00000000000b}"));

APIWorkspaceResponseDto workspace(const QUuid& id, APIWorkspaceResponseDto::Type type, bool isDefault)
{
    APIWorkspaceResponseDto w;
    w.id = id;
    w.type = type;
    w.isDefault = isDefault;
    return w;
}

std::shared_ptr<Note> note(std::optional<QUuid> workspaceId)
{
    auto n = std::make_shared<Note>();
    n->setWorkspaceId(workspaceId);
    return n;
}

TEST(AppFeatureAccess, TeamWorkspacesAndNoteVisibility)
{
    using Type = APIWorkspaceResponseDto::Type;
    // Two conditions must both hold. kOtherTeam has the team type but is a default workspace, and
    // kPersonalA is not default but personal, so only kTeam is left.
    EXPECT_EQ(AppFeatureAccess::teamWorkspaceIDs(
                  { workspace(kTeam, Type::team, false), workspace(kOtherTeam, Type::team, true),
                      workspace(kPersonalA, Type::personal, false), workspace(kPersonalB, Type::personal, true) }),
        QSet<QUuid> { kTeam });
    EXPECT_TRUE(AppFeatureAccess::teamWorkspaceIDs({}).isEmpty());

    const auto inTeam = note(kTeam);
    const auto inPersonal = note(kPersonalA);
    const auto nowhere = note(std::nullopt);
    const QSet<QUuid> teams { kTeam };
    struct Case {
        std::shared_ptr<Note> note;
        bool teamsEnabled;
        QSet<QUuid> teams;
        bool visible;
    };
    // A note is hidden only when teams are off and its workspace is in the given team set. With an
    // empty set the same team note stays visible, because nothing marks its workspace as a team
    // one, and a note without a workspace can never match the set.
    const Case cases[] = {
        { inTeam, false, teams, false },
        { inTeam, false, {}, true },
        { inTeam, true, teams, true },
        { inPersonal, false, teams, true },
        { nowhere, false, teams, true },
    };
    // The loop variable has to be a reference into the array: subtracting the array start from its
    // address gives the row index for the failure text.
    for (const Case& c : cases)
        EXPECT_EQ(AppFeatureAccess::isNoteVisible(*c.note, c.teamsEnabled, c.teams), c.visible) << &c - cases;

    const std::vector<std::shared_ptr<Note>> all { inPersonal, inTeam, nowhere };
    // Shared pointers compare by address, so this also requires the very same notes back in their
    // input order, with only inTeam dropped.
    EXPECT_EQ(AppFeatureAccess::visibleNotes(all, false, teams), (std::vector { inPersonal, nowhere }));
    EXPECT_EQ(AppFeatureAccess::visibleNotes(all, true, teams), all);
}

TEST(AppFeatureAccess, NoteInWorkspaceNeedsAWorkspaceNoteOfThatWorkspace)
{
    // Each refused call breaks one condition of the accepted one at the end: the last id is
    // missing, the flag is off, the ids differ, or the first id is missing.
    EXPECT_FALSE(AppFeatureAccess::isNoteInWorkspace(kTeam, true, std::nullopt));
    EXPECT_FALSE(AppFeatureAccess::isNoteInWorkspace(kTeam, false, kTeam));
    EXPECT_FALSE(AppFeatureAccess::isNoteInWorkspace(kTeam, true, kOtherTeam));
    EXPECT_FALSE(AppFeatureAccess::isNoteInWorkspace(std::nullopt, true, kTeam));
    EXPECT_TRUE(AppFeatureAccess::isNoteInWorkspace(kTeam, true, kTeam));
}

TEST(AppFeatureAccess, FolderMovesAdoptOneWorkspaceOrAreBlocked)
{
    const QSet<QUuid> teams { kTeam };
    struct Case {
        std::optional<QUuid> noteWorkspace;
        std::optional<QUuid> folderWorkspace;
        Reconcile expected;
    };
    // With no workspace on either side there is nothing to adopt, so the move is blocked. If one
    // personal workspace is known it is adopted, and between two personal ones the note's own
    // wins. A team workspace blocks the move even when the folder has none.
    const Case cases[] = {
        { std::nullopt, std::nullopt, Reconcile::blockCrossWorkspace() },
        { kPersonalA, std::nullopt, Reconcile::adopt(kPersonalA) },
        { std::nullopt, kPersonalA, Reconcile::adopt(kPersonalA) },
        { kPersonalA, kPersonalB, Reconcile::adopt(kPersonalA) },
        { kPersonalA, kTeam, Reconcile::blockCrossWorkspace() },
        { kTeam, std::nullopt, Reconcile::blockCrossWorkspace() },
    };
    for (const Case& c : cases)
        EXPECT_TRUE(AppFeatureAccess::reconcileFolderMove(c.noteWorkspace, c.folderWorkspace, teams) == c.expected)
            << &c - cases;
    // Proves that equality looks at the adopted id as well; otherwise the adopt rows above would
    // pass with any workspace.
    EXPECT_FALSE(Reconcile::adopt(kPersonalA) == Reconcile::adopt(kPersonalB));
}

// GoogleTest builds a new fixture object for each test, so home exists before the body touches the
// defaults and is destroyed after it.
class TeamsFeatureFlagTest : public ::testing::Test {
protected:
    UserDefaults& defaults() { return UserDefaults::standard(); }

    TestHome home;
};

TEST_F(TeamsFeatureFlagTest, TheFlagNeedsTheBetaAndTheUsersTeamsSwitch)
{
    EXPECT_FALSE(TeamsFeatureFlag(defaults()).isEnabled());
    struct Case {
        std::optional<bool> beta;
        std::optional<bool> teams;
        bool enabled;
    };
    // The two keys read differently when absent: a missing teams switch counts as on, while a
    // missing beta switch counts as off.
    const Case cases[] = {
        { true, std::nullopt, true },
        { true, false, false },
        { false, true, false },
        { std::nullopt, true, false },
        { true, true, true },
    };
    for (const Case& c : cases) {
        for (const auto& [key, value] : { std::pair { AppFeatureAccess::participatesInBetaKey, c.beta },
                 std::pair { AppFeatureAccess::teamsUserEnabledKey, c.teams } }) {
            // The store keeps what the previous row wrote, so an absent value has to be removed
            // explicitly or the row would inherit the old one.
            if (value)
                defaults().setBool(key, *value);
            else
                defaults().remove(key);
        }
        EXPECT_EQ(TeamsFeatureFlag(defaults()).isEnabled(), c.enabled) << &c - cases;
    }
}

TEST_F(TeamsFeatureFlagTest, OnlyRealChangesAreAnnouncedAndAWriteHoldsUntilTheNext)
{
    // Written before the flag is built, so the flag starts out true and the list of heard changes
    // starts empty.
    defaults().setBool(AppFeatureAccess::participatesInBetaKey, true);
    TeamsFeatureFlag flag(defaults());
    QList<bool> heard;
    QObject::connect(&flag, &TeamsFeatureFlag::isEnabledChanged, [&](bool enabled) { heard << enabled; });
    ASSERT_TRUE(flag.isEnabled());

    defaults().setString(QStringLiteral("settings.appearance.theme"), QStringLiteral("dark"));
    EXPECT_TRUE(heard.isEmpty());

    defaults().setBool(AppFeatureAccess::teamsUserEnabledKey, false);
    // No event loop turn lies between the write and this check, so the announcement has to arrive
    // during setBool itself.
    EXPECT_EQ(heard, QList { false });
    EXPECT_FALSE(flag.isEnabled());

    // The interface may switch it; the next change of the defaults decides again.
    flag.setIsEnabled(true);
    // Repeating the value already held stays silent, so the two calls add a single true.
    flag.setIsEnabled(true);
    EXPECT_EQ(heard, (QList { false, true }));
    // Even a key the flag does not depend on makes it recompute. The stored teams switch is still
    // false, so the value set by hand is dropped and false is announced.
    defaults().setInteger(QStringLiteral("unrelated"), 1);
    EXPECT_EQ(heard, (QList { false, true, false }));
}

} // namespace
} // namespace corvane::test
