/*
 * Exercises the card that creates a workspace or invites teammates, from typed keys and clicks to
 * the requests sent and the state left in the store. The fixture's server handlers read flags and
 * delays that a test may change at any time, even between two attempts. A test loads the store
 * first, then opens the card, acts on it and waits until both the model and the member list are
 * idle. The dismiss callback closes nothing; it counts the call and notes the state of the store
 * at that moment.
 */
#include "app/ui/team/WorkspaceInviteModal.h"
#include "app/ui/common/ActivitySpinner.h"
#include "app/ui/settings/WorkspaceControlButton.h"
#include "app/ui/settings/WorkspaceMenuLabel.h"
#include "tests/app/ui/team/TeamFixture.h"
#include "tests/support/FakeClock.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>

#include <atomic>

namespace corvane::test {
namespace {

using InviteMode = WorkspaceInviteModalModel::Mode;

// The real store over the fake server: creations answer with the sent name,
// invitations with the sent address and role; each can be slowed or failed.
class WorkspaceInviteModalTest : public TeamServerTest {
protected:
    // The handlers look at the failure flags and delays when a request arrives, not when they are
    // registered here, so a test can let one attempt fail and the next succeed.
    WorkspaceInviteModalTest()
    {
        server.on("POST", "/workspaces", [this](const FakeHttpServer::Request& request) {
            const auto body = parseJSON(request.body);
            // The name in the answer is the one that was sent, so a title shown later also proves
            // what the card put in its request. A body that is not JSON gives an empty name.
            const QString name = body ? body->toObject().at(QStringLiteral("name")).toString() : QString();
            auto answer = createFails ? FakeHttpServer::Response::json(409, R"({"message": "Name already taken"})")
                                      : FakeHttpServer::Response::json(201, teamMgmtWorkspace(kTeamMgmtCreated, name));
            answer.delayMs = createDelayMs;
            return answer;
        });
        for (const char* id : { kTeamMgmtA, kTeamMgmtCreated })
            server.on("POST", "/workspaces/" + teamMgmtUpper(id) + "/invites",
                [this](const FakeHttpServer::Request& request) {
                    const JSONObject body = parseJSON(request.body)->toObject();
                    // writeJSON adds the quotes and escapes the address, which is why %2 stands
                    // without quotes while the other marks have them. The counter moves only on
                    // success, so the first invite that works gets tok-1 however many failed
                    // before it. All four values go in together, so a percent sign in an address
                    // is left alone.
                    auto answer = inviteFails
                        ? FakeHttpServer::Response::json(422, R"({"message": "That address cannot be invited"})")
                        : FakeHttpServer::Response::json(201,
                            QStringLiteral(R"({"id": "%1", "email": %2, "role": "%3", "status": "pending",
                                "inviteUrl": "https://corvane.app/workspace-invites/tok-%4"})")
                                .arg(QUuid::createUuid().toString(QUuid::WithoutBraces),
                                    QString::fromUtf8(writeJSON(body.at(QStringLiteral("email")))),
                                    body.at(QStringLiteral("role")).toString(), QString::number(++inviteCount))
                                .toUtf8());
                    answer.delayMs = inviteDelayMs;
                    return answer;
                });
        // The new workspace's members come slowly: the card must wait for them.
        server.on("GET", "/workspaces/" + teamMgmtUpper(kTeamMgmtCreated) + "/members", [](auto&) {
            auto answer = FakeHttpServer::Response::json(200, R"({"items": []})");
            answer.delayMs = 150;
            return answer;
        });
    }

    // The role is the user's own in the team, not that of an invitee. It decides whether the card
    // offers a role menu or a fixed chip.
    void loadTeam(const char* role)
    {
        list({ teamMgmtWorkspace(kTeamMgmtPersonal, "Me", "personal", true),
            teamMgmtWorkspace(kTeamMgmtA, "Acme", "team", false, role) });
        runTask(store.loadWorkspaces());
        store.selectWorkspace(QUuid(QString::fromLatin1(kTeamMgmtA)));
    }

    // With no team in the list, an invite card has to start with its create form.
    void loadPersonalOnly()
    {
        list({ teamMgmtWorkspace(kTeamMgmtPersonal, "Me", "personal", true) });
        runTask(store.loadWorkspaces());
    }

    // The returned reference holds until the next call or until the card is reset, since each call
    // replaces both model and card. The card is shown at once because the tests check isVisible()
    // on its children.
    WorkspaceInviteModal& open(InviteMode mode)
    {
        model = WorkspaceInviteModalModel::make(
            store, mode,
            [this] {
                ++dismissals;
                // Taken during the callback, because by the time a test looks, the member list
                // would have finished loading even if the card had closed too early.
                membersLoadingAtDismiss = store.isLoadingMembers();
                membersAskedAtDismiss
                    = requestsTo("GET", "/workspaces/" + teamMgmtUpper(kTeamMgmtCreated) + "/members").size();
            },
            &clock);
        card = std::make_unique<WorkspaceInviteModal>(model);
        card->show();
        return *card;
    }

    // An idle model is not enough: selecting a new workspace also loads its members, and that
    // answer takes 150 ms. The result is returned so that the caller can stop its own test with
    // ASSERT_TRUE.
    bool settle()
    {
        return waitUntil([&] { return !model->isBusy() && !store.isLoadingMembers(); });
    }

    std::vector<FakeHttpServer::Request> invitesTo(const char* id) const
    {
        return requestsTo("POST", "/workspaces/" + teamMgmtUpper(id) + "/invites");
    }

    static QString sentRole(const FakeHttpServer::Request& request)
    {
        return parseJSON(request.body)->toObject().at(QStringLiteral("role")).toString();
    }

    // The model is given a pointer to this clock, so the clock is declared first. Members are
    // destroyed in reverse order: the card goes, then the model reference, then the clock.
    FakeClock clock;
    std::shared_ptr<WorkspaceInviteModalModel> model;
    std::unique_ptr<WorkspaceInviteModal> card;
    int dismissals = 0;
    // This and the next field start at values the tests would reject, so a dismissal that never
    // happened cannot pass for a correct one.
    bool membersLoadingAtDismiss = true;
    size_t membersAskedAtDismiss = 0;
    std::atomic<bool> createFails { false };
    std::atomic<bool> inviteFails { false };
    std::atomic<int> createDelayMs { 0 };
    std::atomic<int> inviteDelayMs { 0 };
    std::atomic<int> inviteCount { 0 };
};

TEST_F(WorkspaceInviteModalTest, TheLayoutFollowsTheModeAndTheActiveWorkspace)
{
    struct Case {
        InviteMode mode;
        bool team;
        bool createLayout;
        QString title;
        QString symbol;
        QString hint;
        QString primary;
    };
    const QString inviteHint = QStringLiteral("Create the shared space first, then invite teammates into it.");
    const QString createHint = QStringLiteral("After creation, this workspace becomes the active team space.");
    // The create form appears in three of the four cases; only invite mode with a team shows the
    // invite form. The hint follows the mode alone, so it stays the same in both invite cases,
    // while the button says "and continue" only where creating leads on to inviting.
    const Case cases[] = {
        { InviteMode::invite, false, true, "Create a team workspace", "building.2", inviteHint,
            "Create workspace and continue" },
        { InviteMode::invite, true, false, "Invite teammates", "person.badge.plus", inviteHint, "Invite teammate" },
        { InviteMode::createWorkspace, false, true, "Create a team workspace", "building.2", createHint,
            "Create workspace" },
        // Creating stays the task even with a team at hand.
        { InviteMode::createWorkspace, true, true, "Create a team workspace", "building.2", createHint,
            "Create workspace" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString() + (c.team ? " with a team" : " without"));
        c.team ? loadTeam("owner") : loadPersonalOnly();
        // Opened after the store is loaded, so the card starts from the workspace that is active
        // in this case.
        WorkspaceInviteModal& m = open(c.mode);
        EXPECT_EQ(m.titleLabel()->text(), c.title);
        EXPECT_EQ(m.model().headerSymbol(), c.symbol);
        EXPECT_EQ(m.subtitleLabel()->text(),
            c.createLayout ? QStringLiteral("Start a shared space for meeting notes, folders, and team knowledge. "
                                            "Personal notes stay private.")
                           : QStringLiteral("Invite teammates to a workspace"));
        EXPECT_EQ(m.createForm()->isVisible(), c.createLayout);
        EXPECT_EQ(m.inviteForm()->isVisible(), !c.createLayout);
        EXPECT_EQ(m.hintLabel()->text(), c.hint);
        EXPECT_EQ(m.primaryButton()->text(), c.primary);
        // Nothing typed yet: the primary button waits.
        EXPECT_FALSE(m.primaryButton()->isEnabled());
        EXPECT_FALSE(m.errorPanel()->isVisible());
        EXPECT_FALSE(m.invitePanel()->isVisible());
        EXPECT_FALSE(m.footerCopyButton()->isVisible());
        EXPECT_EQ(m.cardRect().width(), WorkspaceInviteModal::cardWidth);
    }
}

TEST_F(WorkspaceInviteModalTest, InvitingWithoutATeamCreatesOneAndStaysOpenToInvite)
{
    loadPersonalOnly();
    WorkspaceInviteModal& m = open(InviteMode::invite);
    // Blank names never reach the store, by button or by Return.
    QTest::keyClicks(m.nameField(), QStringLiteral("   "));
    EXPECT_FALSE(m.primaryButton()->isEnabled());
    // Return does not pass through the disabled button, so the model has to refuse a blank name on
    // this path too.
    QTest::keyClick(m.nameField(), Qt::Key_Return);
    EXPECT_TRUE(requestsTo("POST", "/workspaces").empty());

    // The delay keeps the request open long enough for the busy checks below; an immediate answer
    // could end that state before they run.
    createDelayMs = 150;
    // Typed after the three spaces already in the field, which then holds "   Acme Team  ". The
    // request must carry "Acme Team", so both ends are trimmed.
    QTest::keyClicks(m.nameField(), QStringLiteral("Acme Team  "));
    EXPECT_TRUE(m.primaryButton()->isEnabled());
    QTest::keyClick(m.nameField(), Qt::Key_Return);
    // Busy: the spinner in the button, and a second Return sends nothing.
    EXPECT_TRUE(m.primarySpinner()->isVisible());
    EXPECT_FALSE(m.primaryButton()->isEnabled());
    EXPECT_TRUE(m.primaryButton()->text().isEmpty());
    QTest::keyClick(m.nameField(), Qt::Key_Return);
    // click() on a disabled button does nothing, so together with the second Return this checks
    // both ways of sending twice.
    m.primaryButton()->click();
    ASSERT_TRUE(settle());

    const auto creates = requestsTo("POST", "/workspaces");
    ASSERT_EQ(creates.size(), 1u);
    EXPECT_EQ(
        parseJSON(creates.front().body)->toObject().at(QStringLiteral("name")).toString(), QStringLiteral("Acme Team"));
    EXPECT_EQ(store.selectedWorkspaceId(), QUuid(QString::fromLatin1(kTeamMgmtCreated)));
    // The same card, now inviting into the new workspace.
    EXPECT_EQ(dismissals, 0);
    EXPECT_EQ(m.titleLabel()->text(), QStringLiteral("Invite teammates"));
    EXPECT_TRUE(m.inviteForm()->isVisible());
    EXPECT_EQ(m.workspaceRowName()->text(), QStringLiteral("Acme Team"));
    EXPECT_EQ(m.primaryButton()->text(), QStringLiteral("Invite teammate"));
    EXPECT_FALSE(m.primarySpinner()->isVisible());
    // The model and the field are checked apart, since either could keep the old name while the
    // other is cleared.
    EXPECT_TRUE(m.model().workspaceName().isEmpty());
    EXPECT_TRUE(m.nameField()->text().isEmpty());
}

TEST_F(WorkspaceInviteModalTest, CreatingClosesOnlyOnceTheMembersAreBack)
{
    loadTeam("owner");
    WorkspaceInviteModal& m = open(InviteMode::createWorkspace);
    QTest::keyClicks(m.nameField(), QStringLiteral("Research"));
    m.primaryButton()->click();
    // Waits for the dismissal itself and not for settle(), because the moment at which the card
    // closes is what is being tested.
    ASSERT_TRUE(waitUntil([&] { return dismissals > 0; }));
    EXPECT_EQ(dismissals, 1);
    EXPECT_FALSE(membersLoadingAtDismiss);
    // Exactly one request shows that the members had been asked for before closing. Without this
    // check, "not loading" would also be true of a load that had not yet begun.
    EXPECT_EQ(membersAskedAtDismiss, 1u);
    EXPECT_EQ(store.activeWorkspace()->name, QStringLiteral("Research"));
}

TEST_F(WorkspaceInviteModalTest, AFailedCreationKeepsTheNameAndShowsTheMessage)
{
    loadPersonalOnly();
    createFails = true;
    WorkspaceInviteModal& m = open(InviteMode::createWorkspace);
    QTest::keyClicks(m.nameField(), QStringLiteral("Acme"));
    QTest::keyClick(m.nameField(), Qt::Key_Return);
    ASSERT_TRUE(settle());
    EXPECT_EQ(dismissals, 0);
    EXPECT_EQ(m.nameField()->text(), QStringLiteral("Acme"));
    EXPECT_TRUE(m.errorPanel()->isVisible());
    // An assertion and not an expectation, because the lines below read the optional's value.
    ASSERT_TRUE(m.model().actionError());
    EXPECT_FALSE(m.model().actionError()->isEmpty());
    EXPECT_EQ(m.errorMessage()->text(), *m.model().actionError());
    // A QLabel guesses the format by default and would render a message containing tags as rich
    // text. An error can carry text from the server, so it must be shown literally.
    EXPECT_EQ(m.errorMessage()->textFormat(), Qt::PlainText);
}

TEST_F(WorkspaceInviteModalTest, AMemberSendsMemberWhateverWasChosen)
{
    loadTeam("member");
    WorkspaceInviteModal& m = open(InviteMode::invite);
    EXPECT_TRUE(m.roleChip()->isVisible());
    EXPECT_FALSE(m.roleMenuLabel()->isVisible());
    EXPECT_EQ(m.roleChip()->text(), QStringLiteral("Member"));
    EXPECT_EQ(m.roleChip()->toolTip(), QStringLiteral("Members can invite teammates, but invites are sent as Member."));
    // An admin choice left from before still goes out as member.
    m.model().setInviteRole(WorkspaceInviteModalModel::Role::admin);
    QTest::keyClicks(m.emailField(), QStringLiteral(" ann@acme.test "));
    QTest::keyClick(m.emailField(), Qt::Key_Return);
    ASSERT_TRUE(settle());
    const auto sent = invitesTo(kTeamMgmtA);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sentRole(sent.front()), QStringLiteral("member"));
    EXPECT_EQ(parseJSON(sent.front().body)->toObject().at(QStringLiteral("email")).toString(),
        QStringLiteral("ann@acme.test"));
    // The server answers with the role it was sent, so the summary says Member although the model
    // was set to Admin.
    EXPECT_EQ(m.inviteSummary()->text(), QStringLiteral("ann@acme.test · Member"));
}

TEST_F(WorkspaceInviteModalTest, AnAdminChoosesTheRoleFromTheMenu)
{
    loadTeam("admin");
    WorkspaceInviteModal& m = open(InviteMode::invite);
    ASSERT_TRUE(m.roleMenuLabel()->isVisible());
    EXPECT_FALSE(m.roleChip()->isVisible());
    EXPECT_EQ(m.roleMenuLabel()->text(), QStringLiteral("Member"));
    EXPECT_EQ(m.roleMenuLabel()->width(), 116);
    // Collects every ticked entry, so comparing with a list of one also proves that the other role
    // is not ticked.
    auto checked = [&] {
        QStringList ticked;
        for (QAction* item : m.roleMenu()->actions())
            if (item->isChecked())
                ticked << item->text();
        return ticked;
    };
    ASSERT_EQ(m.roleMenu()->actions().size(), 2);
    EXPECT_EQ(checked(), QStringList { QStringLiteral("Member") });
    // Triggering the action has the effect of choosing it without opening the menu, which would
    // need real mouse or key input.
    m.roleMenu()->actions().at(1)->trigger();
    EXPECT_EQ(m.roleMenuLabel()->text(), QStringLiteral("Admin"));
    EXPECT_EQ(checked(), QStringList { QStringLiteral("Admin") });

    QTest::keyClicks(m.emailField(), QStringLiteral("ann@acme.test"));
    m.primaryButton()->click();
    ASSERT_TRUE(settle());
    const auto sent = invitesTo(kTeamMgmtA);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sentRole(sent.front()), QStringLiteral("admin"));
    // The green panel, an empty field, the role kept and the footer's copy button.
    EXPECT_TRUE(m.invitePanel()->isVisible());
    EXPECT_EQ(m.inviteSummary()->text(), QStringLiteral("ann@acme.test · Admin"));
    EXPECT_TRUE(m.emailField()->text().isEmpty());
    EXPECT_EQ(m.roleMenuLabel()->text(), QStringLiteral("Admin"));
    EXPECT_TRUE(m.footerCopyButton()->isVisible());
    EXPECT_EQ(m.footerCopyButton()->text(), QStringLiteral("Copy invite link"));
    EXPECT_EQ(store.pendingInvites().size(), 1);
}

TEST_F(WorkspaceInviteModalTest, AFailedInvitationKeepsTheAddressUntilTheNextAttemptClearsIt)
{
    loadTeam("owner");
    inviteFails = true;
    WorkspaceInviteModal& m = open(InviteMode::invite);
    // The address gets past the card's own check and is refused by the server, which is the
    // failure wanted here.
    QTest::keyClicks(m.emailField(), QStringLiteral("bad@acme"));
    QTest::keyClick(m.emailField(), Qt::Key_Return);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(m.errorPanel()->isVisible());
    EXPECT_FALSE(m.invitePanel()->isVisible());
    EXPECT_EQ(m.emailField()->text(), QStringLiteral("bad@acme"));
    EXPECT_TRUE(store.pendingInvites().isEmpty());

    // The next attempt clears the panel before the server answers.
    inviteFails = false;
    // Without a delay the second answer could arrive before the checks that the old error is gone
    // and the spinner is showing.
    inviteDelayMs = 150;
    QTest::keyClick(m.emailField(), Qt::Key_Return);
    EXPECT_FALSE(m.errorPanel()->isVisible());
    EXPECT_TRUE(m.primarySpinner()->isVisible());
    QTest::keyClick(m.emailField(), Qt::Key_Return); // while busy: nothing more is sent
    ASSERT_TRUE(settle());
    // Two requests are the failed attempt and the retry. A third would mean that the Return
    // pressed while busy was sent as well.
    EXPECT_EQ(invitesTo(kTeamMgmtA).size(), 2u);
    EXPECT_TRUE(m.invitePanel()->isVisible());
}

TEST_F(WorkspaceInviteModalTest, CopiedShowsOnBothButtonsForTwoSecondsFromTheFirstCopy)
{
    loadTeam("owner");
    WorkspaceInviteModal& m = open(InviteMode::invite);
    QTest::keyClicks(m.emailField(), QStringLiteral("ann@acme.test"));
    QTest::keyClick(m.emailField(), Qt::Key_Return);
    ASSERT_TRUE(settle());
    ASSERT_TRUE(m.model().createdInvite());
    // Both labels are read together, so each check covers the panel and the footer at the same
    // point in time.
    auto copied = [&] { return std::pair { m.panelCopyButton()->text(), m.footerCopyButton()->text() }; };
    const std::pair idle { QStringLiteral("Copy link"), QStringLiteral("Copy invite link") };
    const std::pair shown { QStringLiteral("Copied"), QStringLiteral("Copied") };
    EXPECT_EQ(copied(), idle);

    // Different text is put on the clipboard first, so finding the link there proves that this
    // click wrote it.
    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
    m.panelCopyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), m.model().createdInvite()->inviteURL);
    EXPECT_EQ(copied(), shown);
    clock.advance(1000);
    // A second copy within the two seconds does not lengthen the first.
    m.footerCopyButton()->click();
    EXPECT_EQ(copied(), shown);
    // The clock now stands at 1999 ms after the first copy and both buttons still say Copied. One
    // more millisecond reaches 2000 and turns them back, although the second copy is then only
    // 1000 ms old.
    clock.advance(999);
    EXPECT_EQ(copied(), shown);
    clock.advance(1);
    EXPECT_EQ(copied(), idle);
    // Goes past 3000 ms, where a timer started by the second copy would have ended, to show that
    // nothing changes again.
    clock.advance(2000);
    EXPECT_EQ(copied(), idle);
}

TEST_F(WorkspaceInviteModalTest, EscapeClosesWhileCreatingAndTheStoreStillGetsTheWorkspace)
{
    loadPersonalOnly();
    createDelayMs = 150;
    WorkspaceInviteModal& m = open(InviteMode::invite);
    QTest::keyClicks(m.nameField(), QStringLiteral("Acme"));
    QTest::keyClick(m.nameField(), Qt::Key_Return);
    // The request must still be open when Escape is pressed; otherwise the rest would test an
    // ordinary close.
    ASSERT_TRUE(m.model().isCreatingWorkspace());
    QTest::keyClick(m.nameField(), Qt::Key_Escape);
    EXPECT_EQ(dismissals, 1);
    // The card goes; its action runs on without it.
    std::weak_ptr<WorkspaceInviteModalModel> running = model;
    card.reset();
    model.reset();
    ASSERT_TRUE(waitUntil([&] { return running.expired(); }));
    EXPECT_EQ(store.activeWorkspace()->name, QStringLiteral("Acme"));
    // Still one: the finished action must not report a second dismissal for a card that has
    // already closed.
    EXPECT_EQ(dismissals, 1);
}

} // namespace
} // namespace corvane::test
