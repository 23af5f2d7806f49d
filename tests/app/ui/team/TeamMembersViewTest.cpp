/*
 * Drives the whole team pane through its widgets: the tests type, click and trigger menu actions,
 * then read labels, rows and visibility. The view is given only the store and the clock, and its
 * member rows follow what the fake server returns. show() lists the workspace, opens the view and
 * waits until loading is over, so each test calls it before it touches a widget. Member row
 * indexes follow the order of memberList.
 */
#include "app/ui/settings/SettingsLabel.h"
#include "app/ui/settings/WorkspaceControlButton.h"
#include "app/ui/settings/WorkspaceMenuLabel.h"
#include "app/ui/team/InlineFeedback.h"
#include "app/ui/team/PendingInviteSettingsRow.h"
#include "app/ui/team/TeamBusyButton.h"
#include "app/ui/team/TeamCountBadge.h"
#include "app/ui/team/TeamLineLabel.h"
#include "app/ui/team/TeamManagementView.h"
#include "app/ui/team/TeamMemberSettingsRow.h"
#include "tests/app/ui/team/TeamFixture.h"
#include "tests/support/FakeClock.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QStackedWidget>

namespace corvane::test {
namespace {

QByteArray teamViewMember(const char* id, const char* email, const char* role, const char* status)
{
    return QByteArray(R"({"id": ")") + id + R"(", "userId": "0b7f1c3e-0000-4000-8000-00000000abcd", "email": ")"
        + email + R"(", "role": ")" + role + R"(", "status": ")" + status + R"(", "createdAt": "2025-03-01T09:30:12Z"})";
}

class TeamMembersViewTest : public TeamServerTest {
protected:
    TeamMembersViewTest()
    {
        membersPath = "/workspaces/" + teamMgmtUpper(kTeamMgmtA) + "/members";
        server.on("GET", membersPath, [this](auto&) {
            // The list and the delay are read under one lock, so a test that changes both while
            // the server is running has them take effect together.
            std::lock_guard lock(mutex);
            FakeHttpServer::Response answer
                = FakeHttpServer::Response::json(200, "{\"items\": [" + memberList.join(',') + "]}");
            answer.delayMs = memberDelayMs;
            return answer;
        });
        memberList = { teamViewMember("a0000000-0000-4000-8000-000000000001", "ann@acme.test", "owner", "active"),
            teamViewMember("a0000000-0000-4000-8000-000000000002", "bo@beta.io", "admin", "active"),
            teamViewMember("a0000000-0000-4000-8000-000000000003", "cy@acme.test", "member", "invited") };
    }

    // The workspace is listed first because showing the view is what starts the load; nothing here
    // calls the model to do it.
    void show(const char* role = "owner")
    {
        list({ teamMgmtWorkspace(kTeamMgmtA, "Acme", "team", false, role) });
        view.resize(760, 1100);
        view.show();
        waitIdle();
    }
    void waitIdle()
    {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto& m = view.model();
                return !store.isLoading() && !store.isLoadingMembers() && !m.isInviting()
                    && m.updatingMemberIds().isEmpty() && m.removingMemberIds().isEmpty();
            },
            5000));
    }

    std::string membersPath;
    QList<QByteArray> memberList;
    int memberDelayMs = 0;
    FakeClock clock;
    TeamManagementView view { { .store = &store, .clock = &clock } };
};

TEST_F(TeamMembersViewTest, MembersShowAsRowsWithTheCountTheSearchAndTheEmptyTexts)
{
    show();
    ASSERT_EQ(view.mainArea()->currentWidget(), view.teamPage());
    EXPECT_EQ(view.memberCount()->text(), QStringLiteral("3"));
    ASSERT_EQ(view.memberRows().size(), 3);
    EXPECT_EQ(view.memberRows()[0]->nameLabel()->text(), QStringLiteral("ann"));
    // ann is the owner, so her row has the owner text, while bo's menu is enabled because the
    // current user is an owner too.
    EXPECT_EQ(view.memberRows()[0]->ownerText()->isVisible(), true);
    EXPECT_TRUE(view.memberRows()[1]->menuButton()->isEnabled());
    EXPECT_TRUE(view.exportButton()->isEnabled());
    EXPECT_EQ(view.exportButton()->toolTip(), QStringLiteral("Export CSV"));
    EXPECT_EQ(view.refreshButton()->accessibleName(), QStringLiteral("Refresh members"));
    EXPECT_FALSE(view.membersEmptyRow()->isVisible());
    EXPECT_FALSE(view.pendingInvitesGroup()->isVisible());

    // Case does not matter here, and the match is on the address: ann and cy stay, bo does not.
    // The count badge still gives all three.
    QTest::keyClicks(view.memberSearchField(), QStringLiteral("ACME"));
    ASSERT_EQ(view.memberRows().size(), 2);
    EXPECT_EQ(view.memberCount()->text(), QStringLiteral("3"));
    view.memberSearchField()->clear();
    QTest::keyClicks(view.memberSearchField(), QStringLiteral("zzz"));
    EXPECT_TRUE(view.memberRows().isEmpty());
    EXPECT_TRUE(view.membersEmptyRow()->isVisible());
    EXPECT_EQ(view.membersEmptyText()->text(), QStringLiteral("No members match this search"));

    // The refresh shows the loading row while the list is fetched.
    {
        std::lock_guard lock(mutex);
        memberList.clear();
        memberDelayMs = 300;
    }
    view.refreshButton()->click();
    // Loading outranks the empty text: the search still matches nobody, yet while the answer is
    // held back for 300 ms the loading row shows instead.
    EXPECT_TRUE(view.membersLoadingRow()->isVisible());
    EXPECT_FALSE(view.membersEmptyRow()->isVisible());
    waitIdle();
    // The search field still contains "zzz", but with no members at all the text says none are
    // loaded rather than that none match.
    EXPECT_EQ(view.membersEmptyText()->text(), QStringLiteral("No members loaded"));
    EXPECT_FALSE(view.exportButton()->isEnabled());
    EXPECT_EQ(view.memberCount()->text(), QStringLiteral("0"));
}

TEST_F(TeamMembersViewTest, AnInvitationAddsThePendingGroupWhoseLinkCopies)
{
    const std::string invitesPath = "/workspaces/" + teamMgmtUpper(kTeamMgmtA) + "/invites";
    // The answer is fixed and ignores the request, so the Admin badge and the link in the new row
    // come from this reply.
    server.on("POST", invitesPath, [](auto&) {
        return FakeHttpServer::Response::json(201,
            R"({"id": "b0000000-0000-4000-8000-000000000001", "email": "dee@acme.test", "role": "admin",
                "status": "pending", "inviteUrl": "https://corvane.app/workspace-invites/tok-1"})");
    });
    show();
    EXPECT_FALSE(view.inviteButton()->button()->isEnabled());
    // isHidden() looks at the widget's own state rather than its parents'. The menu and the plain
    // text are alternatives, and someone who may choose a role gets the menu.
    EXPECT_FALSE(view.inviteRoleMenuLabel()->isHidden());
    EXPECT_TRUE(view.inviteRoleText()->isHidden());
    EXPECT_EQ(view.inviteRoleMenuLabel()->text(), QStringLiteral("Member"));
    const QList<QAction*> roles = view.inviteRoleMenu()->actions();
    ASSERT_EQ(roles.size(), 2);
    // The icon marks the chosen role, which starts as Member.
    EXPECT_FALSE(roles[0]->icon().isNull());
    roles[1]->trigger();
    EXPECT_EQ(view.inviteRoleMenuLabel()->text(), QStringLiteral("Admin"));
    // The actions are read again after the choice, so that the test does not rely on the old
    // objects surviving it. The later comparison with this list is by pointer, so it also fails if
    // typing rebuilds the menu with equal titles.
    const QList<QAction*> chosen = view.inviteRoleMenu()->actions();
    ASSERT_EQ(chosen.size(), 2);
    EXPECT_TRUE(chosen[0]->icon().isNull());
    EXPECT_FALSE(chosen[1]->icon().isNull());

    QTest::keyClicks(view.inviteField(), QStringLiteral(" dee@acme.test "));
    EXPECT_TRUE(view.inviteButton()->button()->isEnabled());
    // Typing leaves the menu as it was.
    EXPECT_EQ(view.inviteRoleMenu()->actions(), chosen);
    QTest::keyClick(view.inviteField(), Qt::Key_Return);
    waitIdle();
    EXPECT_EQ(view.inviteField()->text(), QString());
    EXPECT_TRUE(view.feedback()->isHidden());
    ASSERT_TRUE(view.pendingInvitesGroup()->isVisible());
    ASSERT_EQ(view.inviteRows().size(), 1);
    // The pointer is kept through the copy and the clock advance, so the row has to be updated in
    // place; a rebuilt row would leave it dangling.
    PendingInviteSettingsRow* row = view.inviteRows().front();
    EXPECT_EQ(row->roleBadge()->text(), QStringLiteral("Admin"));
    EXPECT_EQ(row->copyButton()->text(), QStringLiteral("Copy link"));
    row->copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://corvane.app/workspace-invites/tok-1"));
    EXPECT_EQ(row->copyButton()->text(), QStringLiteral("Copied"));
    clock.advance(2000);
    EXPECT_EQ(row->copyButton()->text(), QStringLiteral("Copy link"));

    view.exportButton()->click();
    EXPECT_FALSE(view.feedback()->isHidden());
    EXPECT_EQ(view.feedback()->message(), QStringLiteral("Members CSV copied to clipboard."));
}

TEST_F(TeamMembersViewTest, AMemberSeesPlainRoleTextAndDisabledMenus)
{
    show("member");
    EXPECT_TRUE(view.inviteRoleMenuLabel()->isHidden());
    EXPECT_FALSE(view.inviteRoleText()->isHidden());
    EXPECT_EQ(view.inviteRoleText()->text(), QStringLiteral("Member"));
    ASSERT_EQ(view.memberRows().size(), 3);
    // The menu button stays in place for a user who cannot manage members, but disabled.
    EXPECT_FALSE(view.memberRows()[1]->menuButton()->isEnabled());
}

TEST_F(TeamMembersViewTest, ARowShowsItsSpinnerWhileItsRoleChanges)
{
    const std::string bo = membersPath + "/A0000000-0000-4000-8000-000000000002";
    server.on("PATCH", bo, [](auto&) {
        FakeHttpServer::Response answer = FakeHttpServer::Response::json(
            200, teamViewMember("a0000000-0000-4000-8000-000000000002", "bo@beta.io", "member", "active"));
        answer.delayMs = 300;
        return answer;
    });
    show();
    TeamMemberSettingsRow* row = view.memberRows()[1];
    const QList<QAction*> items = row->menu()->actions();
    items[0]->trigger();
    // The row is fetched from the view again instead of using the pointer from before the trigger,
    // so the check holds even if the rows were rebuilt.
    EXPECT_EQ(TeamMemberSettingsRow::trailingFor(view.memberRows()[1]->inputs()), TeamMemberSettingsRow::Trailing::progress);
    waitIdle();
    ASSERT_EQ(view.memberRows().size(), 3);
    // The served list still has bo as an admin, so the new badge comes from the PATCH reply.
    EXPECT_EQ(view.memberRows()[1]->roleBadge()->text(), QStringLiteral("Member"));
    EXPECT_EQ(TeamMemberSettingsRow::trailingFor(view.memberRows()[1]->inputs()), TeamMemberSettingsRow::Trailing::menu);
}

} // namespace
} // namespace corvane::test
