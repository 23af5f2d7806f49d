/*
 * Feeds hand-made member, invite and badge data straight into the row widgets and reads back what
 * they show, with no store, server or clock involved. A row takes one inputs value, which
 * setInputs can replace later, and reports choices through the callbacks given to its constructor;
 * the tests catch those in local variables. Where behaviour depends on a combination of inputs, a
 * table lists the cases with their expected results and a loop runs through them.
 */
#include "app/ui/common/ActivitySpinner.h"
#include "app/ui/settings/WorkspaceControlButton.h"
#include "app/ui/settings/WorkspaceMenuLabel.h"
#include "app/ui/team/InlineFeedback.h"
#include "app/ui/team/PendingInviteSettingsRow.h"
#include "app/ui/team/RoleBadge.h"
#include "app/ui/team/TeamLineLabel.h"
#include "app/ui/team/TeamMemberAvatar.h"
#include "app/ui/team/TeamMemberSettingsRow.h"

#include <QAction>
#include <QLabel>
#include <QMenu>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using TeamRowRole = APIMemberResponseDto::Role;
using TeamRowStatus = APIMemberResponseDto::Status;
using TeamRowTrailing = TeamMemberSettingsRow::Trailing;

// An address of std::nullopt means the member has none, which the row treats differently from a
// present but empty string. The default suits tests that do not look at the second line.
APIMemberResponseDto teamRowMember(TeamRowRole role, TeamRowStatus status, std::optional<QString> email = QStringLiteral("ann@acme.test"))
{
    APIMemberResponseDto member;
    // The two ids differ so that a row showing the member id in place of the user id would fail
    // the comparison in the second-line test.
    member.id = QUuid(QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7"));
    member.userID = QUuid(QStringLiteral("16fd2706-8baf-433b-82eb-8c7fada847da"));
    member.email = std::move(email);
    member.role = role;
    member.status = status;
    return member;
}

TEST(TeamMemberRowInitials, FirstLettersOfTwoWordsElseTheFirstTwoCharacters)
{
    // Only the first two pieces between spaces count, so "a b c" gives "AB", and a single word
    // gives one letter: "alpha" becomes "A", not "AL". Leading spaces make no empty piece. A name
    // of three spaces has no piece at all and falls back to its own first two characters, which
    // are two spaces.
    const struct {
        const char* name;
        const char* initials;
    } cases[] = {
        { "Alpha Beta", "AB" },
        { "alpha beta gamma", "AB" },
        { "  alpha", "A" },
        { "alpha", "A" },
        { "a b c", "AB" },
        { "   ", "  " },
        { "", "" },
        { "ann", "A" },
        { "émile zola", "ÉZ" },
        { "tab\tseparated", "T" }, // only the space splits
        { "\xF0\x9F\x99\x82 smile", "\xF0\x9F\x99\x82S" }, // a character beyond the basic plane stays whole
        { "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7 team", "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7T" }, // a flag is one character
        { "e\xCC\x81mile zola", "E\xCC\x81Z" }, // and so is a letter with its combining accent
    };
    for (const auto& c : cases)
        EXPECT_EQ(TeamMemberSettingsRow::initials(QString::fromUtf8(c.name)), QString::fromUtf8(c.initials))
            << '"' << c.name << '"';
}

TEST(TeamMemberRow, BadgesAvatarAndTrailingControlFollowTheInputs)
{
    // The first six fields are the trace label and the inputs, the rest what the row must show. An
    // update or removal in progress outranks the owner text, and the owner text outranks the menu:
    // "owner updating" expects progress, "owner, manager" expects ownerText. menuEnabled is
    // compared only in cases that expect the menu.
    const struct {
        const char* label;
        TeamRowRole role;
        TeamRowStatus status;
        bool canManage, isUpdating, isRemoving;
        const char* roleText;
        RoleBadge::Tone roleTone;
        const char* statusText;
        RoleBadge::Tone statusTone;
        qreal fill;
        TeamRowTrailing trailing;
        bool menuEnabled;
    } cases[] = {
        { "active admin", TeamRowRole::admin, TeamRowStatus::active, true, false, false, "Admin", RoleBadge::Tone::accent,
            "Active", RoleBadge::Tone::success, 0.10, TeamRowTrailing::menu, true },
        { "invited member", TeamRowRole::member, TeamRowStatus::invited, true, false, false, "Member",
            RoleBadge::Tone::neutral, "Invited", RoleBadge::Tone::warning, 0.08, TeamRowTrailing::menu, true },
        { "removed member", TeamRowRole::member, TeamRowStatus::removed, true, false, false, "Member",
            RoleBadge::Tone::neutral, "Removed", RoleBadge::Tone::warning, 0.08, TeamRowTrailing::menu, true },
        { "owner, manager", TeamRowRole::owner, TeamRowStatus::active, true, false, false, "Owner",
            RoleBadge::Tone::success, "Active", RoleBadge::Tone::success, 0.10, TeamRowTrailing::ownerText, true },
        { "owner, not manager", TeamRowRole::owner, TeamRowStatus::active, false, false, false, "Owner",
            RoleBadge::Tone::success, "Active", RoleBadge::Tone::success, 0.10, TeamRowTrailing::ownerText, false },
        { "owner updating", TeamRowRole::owner, TeamRowStatus::active, true, true, false, "Owner",
            RoleBadge::Tone::success, "Active", RoleBadge::Tone::success, 0.10, TeamRowTrailing::progress, true },
        { "owner removing", TeamRowRole::owner, TeamRowStatus::active, true, false, true, "Owner",
            RoleBadge::Tone::success, "Active", RoleBadge::Tone::success, 0.10, TeamRowTrailing::progress, true },
        { "member, not manager", TeamRowRole::member, TeamRowStatus::active, false, false, false, "Member",
            RoleBadge::Tone::neutral, "Active", RoleBadge::Tone::success, 0.10, TeamRowTrailing::menu, false },
        { "both flags", TeamRowRole::admin, TeamRowStatus::active, true, true, true, "Admin", RoleBadge::Tone::accent,
            "Active", RoleBadge::Tone::success, 0.10, TeamRowTrailing::progress, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TeamMemberSettingsRow row({ teamRowMember(c.role, c.status), QStringLiteral("Ann Lee"), c.canManage,
                                      c.isUpdating, c.isRemoving },
            {}, {});
        row.resize(560, 48);
        // A child of a window that was never shown reports isVisible() as false, so without this
        // the trailing control checks could not succeed.
        row.show();
        EXPECT_EQ(row.roleBadge()->text(), QString::fromUtf8(c.roleText));
        EXPECT_EQ(row.roleBadge()->tone(), c.roleTone);
        EXPECT_EQ(row.statusBadge()->text(), QString::fromUtf8(c.statusText));
        EXPECT_EQ(row.statusBadge()->tone(), c.statusTone);
        // The avatar's fill follows the status, not the role: 0.10 for active members, 0.08 for
        // invited and removed ones.
        EXPECT_DOUBLE_EQ(row.avatar()->fillOpacity(), c.fill);
        EXPECT_EQ(row.avatar()->initials(), QStringLiteral("AL"));
        // trailingFor decides from the inputs alone. Checking it apart from the widgets tells a
        // wrong decision from a right one that is badly displayed.
        EXPECT_EQ(TeamMemberSettingsRow::trailingFor(row.inputs()), c.trailing);
        // Exactly one trailing control shows.
        EXPECT_EQ(row.spinner()->isVisible(), c.trailing == TeamRowTrailing::progress);
        EXPECT_EQ(row.ownerText()->isVisible(), c.trailing == TeamRowTrailing::ownerText);
        EXPECT_EQ(row.menuButton()->isVisible(), c.trailing == TeamRowTrailing::menu);
        EXPECT_EQ(row.findChildren<ActivitySpinner*>().size(), 1);
        if (c.trailing == TeamRowTrailing::menu) {
            EXPECT_EQ(row.menuButton()->isEnabled(), c.menuEnabled);
            EXPECT_EQ(row.menuButton()->toolTip(), QStringLiteral("Member actions"));
        }
        if (c.trailing == TeamRowTrailing::ownerText) {
            EXPECT_EQ(row.ownerText()->text(), QStringLiteral("Owner"));
        }
    }
}

TEST(TeamMemberRow, TheSecondLineIsTheAddressOrTheUpperCaseIdentifier)
{
    // With no address the second line falls back to the user id in upper case. The name carries
    // markup on purpose: plain text format has to show the tags as typed instead of making the
    // name bold.
    TeamMemberSettingsRow row({ teamRowMember(TeamRowRole::member, TeamRowStatus::active, std::nullopt),
                                  QStringLiteral("<b>16FD</b>"), true, false, false },
        {}, {});
    EXPECT_EQ(row.detailLabel()->text(), QStringLiteral("16FD2706-8BAF-433B-82EB-8C7FADA847DA"));
    EXPECT_EQ(row.nameLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(row.nameLabel()->text(), QStringLiteral("<b>16FD</b>"));

    // An address that is present but empty stays empty; only std::nullopt brings the id. Reusing
    // the row also checks that setInputs replaces the id text left from before.
    row.setInputs({ teamRowMember(TeamRowRole::member, TeamRowStatus::active, QString()), QStringLiteral("x"), true,
        false, false });
    EXPECT_EQ(row.detailLabel()->text(), QString());

    // A long address is cut to one line, never widening the row.
    const QString longAddress = QStringLiteral("someone.with.a.very.long.name@an-even-longer-domain.example.test");
    row.setInputs({ teamRowMember(TeamRowRole::member, TeamRowStatus::active, longAddress), QStringLiteral("x"), true,
        false, false });
    // The width is narrow enough that the address has to be cut, and the row is shown so that the
    // label has been laid out before shownText is read.
    row.resize(360, 48);
    row.show();
    EXPECT_LE(row.sizeHint().width(), 900);
    EXPECT_TRUE(row.detailLabel()->shownText().endsWith(QStringLiteral("…")));
}

TEST(TeamMemberRow, TheMenuReportsEachChoiceOnceAndNeverOwner)
{
    // Both variables are captured by reference in the row's callbacks, so they are declared before
    // the row and outlive it.
    std::vector<APIUpdateMemberDto::Role> roles;
    int removals = 0;
    TeamMemberSettingsRow row({ teamRowMember(TeamRowRole::admin, TeamRowStatus::active), QStringLiteral("Ann"), true,
                                  false, false },
        [&](APIUpdateMemberDto::Role role) { roles.push_back(role); }, [&] { ++removals; });
    // A separator is written as a dash so that its place is compared along with the titles. It
    // takes index 2, which puts "Remove" at index 3.
    QStringList titles;
    for (QAction* action : row.menu()->actions())
        titles << (action->isSeparator() ? QStringLiteral("—") : action->text());
    EXPECT_EQ(titles, (QStringList { "Member", "Admin", "—", "Remove" }));
    const QList<QAction*> actions = row.menu()->actions();
    actions[1]->trigger(); // "Admin" for an admin still reports it
    actions[0]->trigger();
    actions[3]->trigger();
    // The roles arrive in the order of the triggers, admin then member. "Remove" goes to the other
    // callback and adds no role.
    EXPECT_EQ(roles, (std::vector { APIUpdateMemberDto::Role::admin, APIUpdateMemberDto::Role::member }));
    EXPECT_EQ(removals, 1);
    EXPECT_TRUE(actions[3]->property("destructive").toBool());
}

TEST(TeamInviteRow, StatusIsAlwaysAWarningAndTheCopyButtonSaysWhetherItWasCopied)
{
    int copies = 0;
    APIInviteResponseDto invite;
    invite.id = QUuid::createUuid();
    invite.email = QStringLiteral("bo@acme.test");
    invite.role = APIInviteResponseDto::Role::admin;
    invite.inviteURL = QStringLiteral("https://corvane.app/workspace-invites/t1");
    // The role title is passed in as text, and the badge stays neutral even for an admin, unlike a
    // member row, where admin has the accent tone.
    PendingInviteSettingsRow row({ invite, false, QStringLiteral("Admin") }, [&] { ++copies; });
    EXPECT_EQ(row.emailLabel()->text(), QStringLiteral("bo@acme.test"));
    EXPECT_EQ(row.roleBadge()->text(), QStringLiteral("Admin"));
    EXPECT_EQ(row.roleBadge()->tone(), RoleBadge::Tone::neutral);
    EXPECT_EQ(row.copyButton()->text(), QStringLiteral("Copy link"));
    EXPECT_EQ(row.copyButton()->symbol(), QStringLiteral("link"));
    const struct {
        APIInviteResponseDto::Status status;
        const char* text;
    } statuses[] = { { APIInviteResponseDto::Status::pending, "Pending" },
        { APIInviteResponseDto::Status::accepted, "Accepted" }, { APIInviteResponseDto::Status::revoked, "Revoked" },
        { APIInviteResponseDto::Status::expired, "Expired" } };
    // Each pass sets the copied flag to true, so the button text after the loop has changed from
    // "Copy link" to "Copied" on the same row.
    for (const auto& s : statuses) {
        invite.status = s.status;
        row.setInputs({ invite, true, QStringLiteral("Admin") });
        EXPECT_EQ(row.statusBadge()->text(), QString::fromUtf8(s.text));
        EXPECT_EQ(row.statusBadge()->tone(), RoleBadge::Tone::warning);
    }
    EXPECT_EQ(row.copyButton()->text(), QStringLiteral("Copied"));
    row.copyButton()->click();
    EXPECT_EQ(copies, 1);
}

TEST(TeamInlineFeedback, SymbolPerKindAndAMessageThatWraps)
{
    InlineFeedback feedback;
    feedback.set(InlineFeedback::Kind::success, QStringLiteral("Joined"));
    EXPECT_EQ(feedback.symbol(), QStringLiteral("checkmark.circle.fill"));
    feedback.set(InlineFeedback::Kind::error, QStringLiteral("<i>not</i> markup ") + QString(40, QLatin1Char('w')));
    EXPECT_EQ(feedback.symbol(), QStringLiteral("exclamationmark.triangle.fill"));
    // The label is looked up by object name, so renaming it in the widget makes this null and the
    // ASSERT stops the test before the pointer is used.
    auto* message = feedback.findChild<QLabel*>(QStringLiteral("team.feedback.message"));
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->wordWrap());
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    EXPECT_DOUBLE_EQ(feedback.cornerRadius(), 12);
}

TEST(TeamRoleBadgeLook, TextAndFillAreThePrimaryLabelColour)
{
    // Between these two tones only the strength of the fill differs. The fill is the text colour
    // with its alpha scaled, by 0.10 for warning and 0.08 for accent: a text alpha of 0.85 would
    // give 0.085 and 0.068, further apart than the 0.005 tolerance.
    RoleBadge warning(QStringLiteral("Pending"), RoleBadge::Tone::warning);
    RoleBadge accent(QStringLiteral("Admin"), RoleBadge::Tone::accent);
    EXPECT_EQ(warning.foreground(), accent.foreground());
    EXPECT_NEAR(warning.fill().alphaF(), warning.foreground().alphaF() * 0.10, 0.005);
    EXPECT_NEAR(accent.fill().alphaF(), accent.foreground().alphaF() * 0.08, 0.005);
    // rgb() leaves the alpha out, so this compares the colour itself after the alpha checks.
    EXPECT_EQ(warning.fill().rgb(), warning.foreground().rgb());
}

} // namespace
} // namespace corvane::test
