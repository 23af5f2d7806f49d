/*
 * Runs TeamManagementViewModel with a real store against a fake HTTP server and checks both the
 * requests sent and the state left behind. The fixture's server answers member loads from
 * memberList, so a test sets the list, calls appear() to load it, acts on the model and calls
 * settle() before reading results. Answers delayed in real time let a test look at the state while
 * a request is under way, whereas the copied mark runs on the fake clock. Display names and CSV
 * quoting are static functions and are tested without the fixture.
 */
#include "app/ui/team/TeamManagementViewModel.h"
#include "tests/app/ui/team/TeamFixture.h"
#include "tests/support/FakeClock.h"

#include <QClipboard>
#include <QGuiApplication>

namespace corvane::test {
namespace {

using TeamInviteRole = APIInviteMemberDto::Role;

inline const char* const kTeamMemberAnn = "a0000000-0000-4000-8000-000000000001";
inline const char* const kTeamMemberBo = "a0000000-0000-4000-8000-000000000002";
inline const char* const kTeamMemberAnon = "a0000000-0000-4000-8000-000000000003";
inline const char* const kTeamMemberGone = "a0000000-0000-4000-8000-000000000004";
inline const char* const kTeamUserAnon = "16fd2706-8baf-433b-82eb-8c7fada847da";

// The arguments are pasted in without JSON escaping, so a quote inside an address has to arrive
// already escaped, as in the export test. A null email becomes JSON null, while "" becomes an
// empty string.
QByteArray teamMemberJson(const char* id, const char* email, const char* role, const char* status,
    const char* userId = "0b7f1c3e-0000-4000-8000-00000000abcd")
{
    const QByteArray mail = email ? QByteArray("\"") + email + "\"" : QByteArray("null");
    return QByteArray(R"({"id": ")") + id + R"(", "userId": ")" + userId + R"(", "email": )" + mail
        + R"(, "role": ")" + role + R"(", "status": ")" + status + R"(", "createdAt": "2025-03-01T09:30:12Z"})";
}

APIMemberResponseDto teamMemberRecord(const QByteArray& json) { return APIMemberResponseDto::decode(*parseJSON(json)); }

// The real store against members, invitations and member changes on the fake
// server, with a fake clock for the copied mark.
class TeamMembersTest : public TeamServerTest {
protected:
    TeamMembersTest()
    {
        membersPath = "/workspaces/" + teamMgmtUpper(kTeamMgmtA) + "/members";
        // The list is read at each request, under the lock that setMembers also takes, so a new
        // list is served from the next load on.
        server.on("GET", membersPath, [this](auto&) {
            std::lock_guard lock(mutex);
            return FakeHttpServer::Response::json(200, "{\"items\": [" + memberList.join(',') + "]}");
        });
        // The list covers an invited member, one without an address and a removed one. The removed
        // one is not visible, so tests see three members, with ann at index 0 and bo at 1.
        setMembers({ teamMemberJson(kTeamMemberAnn, "ann@acme.test", "admin", "active"),
            teamMemberJson(kTeamMemberBo, "bo@beta.io", "member", "invited"),
            teamMemberJson(kTeamMemberAnon, nullptr, "member", "active", kTeamUserAnon),
            teamMemberJson(kTeamMemberGone, "carl@acme.test", "admin", "removed") });
    }

    void setMembers(QList<QByteArray> members)
    {
        std::lock_guard lock(mutex);
        memberList = std::move(members);
    }

    void appear(const char* role = "owner")
    {
        list({ teamMgmtWorkspace(kTeamMgmtA, "Acme", "team", false, role) });
        runTask(model->loadOnAppear());
        settle();
    }
    // Waits until no invite, role change, removal or member load is under way; qWaitFor keeps the
    // event loop running so that replies can arrive. On a timeout the ASSERT leaves only this
    // function, and the test goes on with its failure recorded.
    void settle()
    {
        TeamServerTest::settle(*model);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return !model->isInviting() && model->updatingMemberIds().isEmpty()
                    && model->removingMemberIds().isEmpty() && !store.isLoadingMembers();
            },
            5000));
    }
    // The delay holds the answer back long enough for a test to check the in-progress state first.
    static FakeHttpServer::Response slow(FakeHttpServer::Response response, int ms = 300)
    {
        response.delayMs = ms;
        return response;
    }
    // These are display names, not full addresses: "ann", or the upper-case user id when there is
    // no address.
    QStringList filteredEmails() const
    {
        QStringList names;
        for (const APIMemberResponseDto& member : model->filteredMembers())
            names << TeamManagementViewModel::memberDisplayName(member);
        return names;
    }
    static QByteArray inviteJson(const char* id, const char* email, const char* role, const char* url)
    {
        return QByteArray(R"({"id": ")") + id + R"(", "email": ")" + email + R"(", "role": ")" + role
            + R"(", "status": "pending", "inviteUrl": ")" + url + R"("})";
    }

    std::string membersPath;
    QList<QByteArray> memberList;
    FakeClock clock;
    std::shared_ptr<TeamManagementViewModel> model = TeamManagementViewModel::make(&store, &clock);
};

TEST_F(TeamMembersTest, InvitingChecksItsGuardsTrimsTheAddressAndSendsTheAllowedRole)
{
    const std::string invitesPath = "/workspaces/" + teamMgmtUpper(kTeamMgmtA) + "/invites";
    // The reply repeats the address and role of the request, so what lands in pendingInvites shows
    // what was really sent.
    server.on("POST", invitesPath, [](const FakeHttpServer::Request& request) {
        const JSONObject body = parseJSON(request.body)->toObject();
        const QByteArray email = body.at(QStringLiteral("email")).toString().toUtf8();
        return slow(FakeHttpServer::Response::json(201,
            inviteJson("b0000000-0000-4000-8000-000000000001", email.constData(),
                body.at(QStringLiteral("role")).toString().toUtf8().constData(), "https://corvane.app/i/1")));
    });
    appear();
    const size_t memberLoadsBefore = requestsTo("GET", membersPath).size();

    // Blank: disabled, and Return sends nothing.
    model->setInviteEmail(QStringLiteral("  \t "));
    EXPECT_FALSE(model->canInvite());
    model->sendInvite();
    EXPECT_TRUE(requestsTo("POST", invitesPath).empty());

    model->setInviteRole(TeamInviteRole::admin);
    model->setInviteEmail(QStringLiteral("  ann@acme.test "));
    model->sendInvite();
    // The flag is set before sendInvite returns, without a turn of the event loop; that is what
    // makes the second call below find an invite in progress and send nothing.
    EXPECT_TRUE(model->isInviting());
    EXPECT_FALSE(model->canInvite());
    model->sendInvite(); // a second Return while it is sent
    settle();
    const auto sent = requestsTo("POST", invitesPath);
    ASSERT_EQ(sent.size(), 1u);
    const JSONObject body = parseJSON(sent.front().body)->toObject();
    EXPECT_EQ(body.at(QStringLiteral("email")).toString(), QStringLiteral("ann@acme.test"));
    EXPECT_EQ(body.at(QStringLiteral("role")).toString(), QStringLiteral("admin"));
    EXPECT_EQ(model->inviteEmail(), QString());
    ASSERT_EQ(store.pendingInvites().size(), 1);
    EXPECT_EQ(store.pendingInvites().front().email, QStringLiteral("ann@acme.test"));
    // A successful invite also reloads the members, so more GET requests are counted than before
    // it.
    EXPECT_GT(requestsTo("GET", membersPath).size(), memberLoadsBefore);
    EXPECT_FALSE(model->feedback());

    // A member invites members, whatever was chosen before.
    appear("member");
    // The choice itself is left at admin. The limit is applied on sending: inviteRole() still says
    // admin while the request carries member.
    EXPECT_EQ(model->inviteRole(), TeamInviteRole::admin);
    model->setInviteEmail(QStringLiteral("bo@beta.io"));
    model->sendInvite();
    settle();
    const auto second = requestsTo("POST", invitesPath);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(parseJSON(second.back().body)->toObject().at(QStringLiteral("role")).toString(),
        QStringLiteral("member"));

    // A refusal keeps the address and shows the server's text.
    server.on("POST", invitesPath,
        [](auto&) { return FakeHttpServer::Response::json(409, R"({"message": "Already invited"})"); });
    model->setInviteEmail(QStringLiteral("bo@beta.io"));
    model->sendInvite();
    settle();
    EXPECT_EQ(model->inviteEmail(), QStringLiteral("bo@beta.io"));
    ASSERT_TRUE(model->actionError());
    // The REST client reports a refused status by its code.
    EXPECT_EQ(model->actionError(), QStringLiteral("Response status code was unacceptable: 409."));
    EXPECT_EQ(model->feedback()->kind, TeamManagementViewModel::Feedback::Kind::error);
}

TEST_F(TeamMembersTest, SearchNarrowsTheVisibleMembersAndRemovedOnesNeverShow)
{
    appear();
    EXPECT_EQ(model->visibleMembers().size(), 3);
    // The query is trimmed, compared without regard to case and looked for anywhere in the
    // address, role, status or user id. "beta.i" finds bo through the domain, which the display
    // name leaves out, and " 8baf-433b " matches the middle of the upper-case id. "removed" finds
    // nothing because the search covers visible members only.
    const struct {
        const char* query;
        QStringList shown;
    } cases[] = {
        { "", { "ann", "bo", "16FD2706-8BAF-433B-82EB-8C7FADA847DA" } },
        { "  \n", { "ann", "bo", "16FD2706-8BAF-433B-82EB-8C7FADA847DA" } },
        { "ADMIN", { "ann" } }, // carl is an admin too, but removed
        { "active", { "ann", "16FD2706-8BAF-433B-82EB-8C7FADA847DA" } },
        { "invited", { "bo" } },
        { "acme", { "ann" } },
        { "beta.i", { "bo" } },
        { " 8baf-433b ", { "16FD2706-8BAF-433B-82EB-8C7FADA847DA" } },
        { "removed", {} },
        { "carl", {} },
        { "nobody", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        model->setMemberSearch(QString::fromUtf8(c.query));
        EXPECT_EQ(filteredEmails(), c.shown);
        EXPECT_EQ(model->visibleMembers().size(), 3); // the count ignores the search
    }
}

TEST(TeamMemberDisplayName, TheFirstPieceOfTheAddressElseTheUpperCaseId)
{
    // The address is split at '@' and the first piece that is not empty is the name: "@x@y" has
    // "x" first. "@@" has none, so like an empty or missing address it gives the upper-case user
    // id; the member id is a different value here and must not appear.
    const struct {
        const char* email; // nullptr: none
        const char* name;
    } cases[] = {
        { "ann@acme.test", "ann" },
        { "@x@y", "x" },
        { "@@", "16FD2706-8BAF-433B-82EB-8C7FADA847DA" },
        { "", "16FD2706-8BAF-433B-82EB-8C7FADA847DA" },
        { nullptr, "16FD2706-8BAF-433B-82EB-8C7FADA847DA" },
        { "plain", "plain" },
    };
    for (const auto& c : cases) {
        const APIMemberResponseDto member
            = teamMemberRecord(teamMemberJson(kTeamMemberAnn, c.email, "member", "active", kTeamUserAnon));
        EXPECT_EQ(TeamManagementViewModel::memberDisplayName(member), QString::fromUtf8(c.name))
            << (c.email ? c.email : "(none)");
    }
}

TEST(TeamMembersCsv, FieldsAreQuotedOnlyWhenTheyNeedIt)
{
    // A comma, a quote or a line feed makes a field quoted, and quotes inside it are doubled: a"b
    // becomes "a""b". A carriage return alone does not, and an empty field is written as nothing
    // before its comma.
    const struct {
        QStringList fields;
        const char* line;
    } cases[] = {
        { { "Name", "Email", "Role", "Status" }, "Name,Email,Role,Status" },
        { { "a,b" }, "\"a,b\"" },
        { { "a\"b" }, "\"a\"\"b\"" },
        { { "one\ntwo" }, "\"one\ntwo\"" },
        { { "one\rtwo" }, "one\rtwo" },
        { { "", "x" }, ",x" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(TeamManagementViewModel::csvLine(c.fields), QString::fromUtf8(c.line)) << c.line;
}

TEST_F(TeamMembersTest, ExportCopiesEveryVisibleMemberWhateverTheSearch)
{
    // The backslashes are JSON escapes, so the decoded address contains a comma and two plain
    // quotes. Both the name and the address therefore need quoting in the CSV.
    setMembers({ teamMemberJson(kTeamMemberAnn, "ann, \\\"the boss\\\"@acme.test", "owner", "active"),
        teamMemberJson(kTeamMemberAnon, nullptr, "member", "invited", kTeamUserAnon),
        teamMemberJson(kTeamMemberGone, "carl@acme.test", "admin", "removed") });
    appear();
    model->setMemberSearch(QStringLiteral("no such member"));
    ASSERT_TRUE(model->filteredMembers().isEmpty());
    model->copyMembersCSV();
    // The lines are joined without a final line feed. The quoted name ends in three quotes: two
    // for the doubled inner one and one that closes the field. A member without an address has the
    // user id in both the name and the email column.
    const QString expected = QStringLiteral("Name,Email,Role,Status\n"
                                            "\"ann, \"\"the boss\"\"\",\"ann, \"\"the boss\"\"@acme.test\",Owner,Active\n"
                                            "16FD2706-8BAF-433B-82EB-8C7FADA847DA,16FD2706-8BAF-433B-82EB-8C7FADA847DA,"
                                            "Member,Invited");
    EXPECT_EQ(model->membersCSV(), expected);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);
    EXPECT_EQ(model->acceptedInviteMessage(), QStringLiteral("Members CSV copied to clipboard."));
    EXPECT_FALSE(model->actionError());
    EXPECT_EQ(model->feedback()->kind, TeamManagementViewModel::Feedback::Kind::success);
}

TEST_F(TeamMembersTest, ACopiedLinkStaysMarkedTwoSecondsUnlessANewerCopyTookOver)
{
    appear();
    // The link holds a query and %20 to show that it reaches the clipboard character for
    // character, neither decoded nor encoded again.
    APIInviteResponseDto a = APIInviteResponseDto::decode(*parseJSON(
        inviteJson("b0000000-0000-4000-8000-00000000000a", "a@acme.test", "member", "https://corvane.app/i/A?x=1&y=%20")));
    APIInviteResponseDto b = APIInviteResponseDto::decode(
        *parseJSON(inviteJson("b0000000-0000-4000-8000-00000000000b", "b@acme.test", "admin", "https://corvane.app/i/B")));
    model->setInviteEmail(QStringLiteral("kept"));
    model->copyInviteLink(a);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://corvane.app/i/A?x=1&y=%20"));
    EXPECT_EQ(model->copiedInviteId(), a.id);
    // Counting from the first copy, A's reset is due at 2000 ms and B's at 3000. The reset at 2000
    // finds B marked and leaves it; B is still marked at 2999 and cleared at 3000.
    clock.advance(1000);
    model->copyInviteLink(b);
    EXPECT_EQ(model->copiedInviteId(), b.id);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://corvane.app/i/B"));
    clock.advance(1000); // A's time is up, B's mark stays
    EXPECT_EQ(model->copiedInviteId(), b.id);
    clock.advance(999);
    EXPECT_EQ(model->copiedInviteId(), b.id);
    clock.advance(1);
    EXPECT_EQ(model->copiedInviteId(), std::nullopt);
    EXPECT_FALSE(model->feedback()); // messages are left alone

    // Copying A again after 1 s does not lengthen A's mark.
    model->copyInviteLink(a);
    // The second copy comes 1000 ms after the first. The first reset, 2000 ms after its copy,
    // finds A still marked and clears it, only 1000 ms after the newer copy; the second reset then
    // finds nothing to clear.
    clock.advance(1000);
    model->copyInviteLink(a);
    clock.advance(1000);
    EXPECT_EQ(model->copiedInviteId(), std::nullopt);
    clock.advance(1000);
    EXPECT_EQ(model->copiedInviteId(), std::nullopt);

    // A pane that closed drops its pending reset.
    {
        auto gone = TeamManagementViewModel::make(&store, &clock);
        // The block ends the test's only reference while a reset is still due. The advance after
        // it passes that moment, when nothing may touch the destroyed model.
        gone->copyInviteLink(a);
    }
    clock.advance(2000);
}

TEST_F(TeamMembersTest, RoleChangesAndRemovalsMarkTheMemberWhileTheyRun)
{
    const std::string bo = membersPath + "/" + teamMgmtUpper(kTeamMemberBo);
    // The answer says active although the served list still has bo as an invited member, so the
    // role and status checked below come from this reply, not from a reload.
    server.on("PATCH", bo, [](const FakeHttpServer::Request& request) {
        const QString role = parseJSON(request.body)->toObject().at(QStringLiteral("role")).toString();
        return slow(FakeHttpServer::Response::json(
            200, teamMemberJson(kTeamMemberBo, "bo@beta.io", role.toUtf8().constData(), "active")));
    });
    appear();
    const APIMemberResponseDto member = model->visibleMembers().at(1);

    model->changeMemberRole(member, APIUpdateMemberDto::Role::admin);
    EXPECT_TRUE(model->updatingMemberIds().contains(member.id));
    settle();
    EXPECT_TRUE(model->updatingMemberIds().isEmpty());
    EXPECT_EQ(model->visibleMembers().at(1).role, APIMemberResponseDto::Role::admin);
    EXPECT_EQ(model->visibleMembers().at(1).status, APIMemberResponseDto::Status::active);
    // The same role again is still sent.
    model->changeMemberRole(model->visibleMembers().at(1), APIUpdateMemberDto::Role::admin);
    settle();
    EXPECT_EQ(requestsTo("PATCH", bo).size(), 2u);

    server.on("PATCH", bo, [](auto&) { return FakeHttpServer::Response::json(403, R"({"message": "Owners only"})"); });
    model->changeMemberRole(member, APIUpdateMemberDto::Role::member);
    settle();
    EXPECT_EQ(model->visibleMembers().at(1).role, APIMemberResponseDto::Role::admin);
    ASSERT_TRUE(model->actionError());
    EXPECT_EQ(model->actionError(), QStringLiteral("Response status code was unacceptable: 403."));

    // The delay leaves time to see the old error cleared and the removal mark set before the new
    // failure arrives.
    server.on("DELETE", bo, [](auto&) { return slow(FakeHttpServer::Response::json(500, R"({"message": "Try later"})")); });
    model->removeMember(member);
    EXPECT_FALSE(model->actionError()); // cleared as it starts
    EXPECT_TRUE(model->removingMemberIds().contains(member.id));
    settle();
    EXPECT_EQ(model->visibleMembers().size(), 3);
    EXPECT_TRUE(model->actionError());

    server.on("DELETE", bo, [](auto&) { return FakeHttpServer::Response::json(204, ""); });
    model->removeMember(member);
    settle();
    EXPECT_FALSE(model->actionError());
    // The server's list still contains bo, so the count drops because the member is taken out
    // locally after the 204.
    EXPECT_EQ(model->visibleMembers().size(), 2);
    EXPECT_TRUE(model->removingMemberIds().isEmpty());

    // Without a selection the store refuses before sending.
    store.selectWorkspace(std::nullopt);
    model->removeMember(member);
    settle();
    EXPECT_EQ(model->actionError(), QStringLiteral("Invalid parameters: No workspace selected"));
}

TEST_F(TeamMembersTest, AnUnknownRoleFailsTheListAndAnUnchangedSelectionLoadsNothing)
{
    // One record that cannot be decoded fails the whole load instead of being skipped, and the
    // error is kept in the store.
    setMembers({ teamMemberJson(kTeamMemberAnn, "ann@acme.test", "superuser", "active") });
    appear();
    EXPECT_TRUE(model->visibleMembers().isEmpty());
    EXPECT_TRUE(store.errorMessage());
    EXPECT_FALSE(model->feedback()); // teams are listed: not the pane's line

    // Setting the id that is already selected must not start a load; settle() gives an unwanted
    // request time to go out before the count is compared.
    const size_t loads = requestsTo("GET", membersPath).size();
    store.setSelectedWorkspaceId(store.selectedWorkspaceId());
    settle();
    EXPECT_EQ(requestsTo("GET", membersPath).size(), loads);
}

} // namespace
} // namespace corvane::test
