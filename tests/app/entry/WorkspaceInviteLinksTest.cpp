/*
 * Feeds invite links to WorkspaceInviteLinks and checks which tokens reach the server call and
 * which lines are logged. The confirmation and the server call are passed in as services, so no
 * network is needed. Two tests go through handle(), which builds a new object for each link,
 * answers the confirmation itself and waits for the flow to end. The third shows the real message
 * box and answers it by mouse or key while the flow is suspended. Each test first sets the beta
 * and teams settings that the flow reads from the standard defaults, since these decide whether
 * the user is asked at all.
 */
#include "app/entry/WorkspaceInviteLinks.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestHome.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

namespace corvane::test {
namespace {

// What happened to one link: the tokens accepted and the "API" lines.
struct Outcome {
    // Tokens for which the accept call went through; a refused one is not listed.
    QStringList accepted;
    QStringList lines;
    // Tells a join that was stopped before the question from one that the user declined.
    int confirmations = 0;
};

// Each test gets a new instance with its own TestHome. The case with no beta setting counts on
// nothing being left over from another test.
class WorkspaceInviteLinksTest : public ::testing::Test {
protected:
    // Runs one link to its end. The lambdas write into the local outcome by reference, which is
    // sound because runTask returns after the flow has finished.
    Outcome handle(const QString& link, bool confirm = true, bool failAccept = false)
    {
        Outcome outcome;
        WorkspaceInviteLinks::Services services;
        // A lambda that is a coroutine reads its captures from the lambda object, not from its own
        // frame. That object must outlive the task, so `services` and `links` are locals that last
        // past runTask.
        services.confirmJoin = [&outcome, confirm]() -> QCoro::Task<bool> {
            ++outcome.confirmations;
            co_return confirm;
        };
        services.acceptInvite = [&outcome, failAccept](QString token) -> QCoro::Task<AcceptedInvite> {
            // Thrown before the token is recorded, so a refusal leaves `accepted` empty. The
            // exception travels through the task to the flow, which logs its text.
            if (failAccept)
                throw std::runtime_error("The invitation has expired.");
            outcome.accepted << token;
            co_return AcceptedInvite { QUuid(QStringLiteral("{5e0b7a3c-7f34-4c1e-9d1a-2b8f0e6a4c11}")),
                QStringLiteral("member") };
        };
        WorkspaceInviteLinks links(UserDefaults::standard(), services);
        LogCapture capture(".API");
        runTask(links.handleWorkspaceInviteLink(link));
        outcome.lines = capture.lines();
        return outcome;
    }

    TestHome home;
};

TEST_F(WorkspaceInviteLinksTest, LinksAreAcceptedOnlyForOurSchemeHostsAndATokenWithTheBetaOn)
{
    // On for the whole table, so a link that is ignored here is ignored for its scheme or host and
    // not for the setting.
    UserDefaults::standard().setBool(QStringLiteral("settings.updates.participatesInBeta"), true);
    const QString accepted
        = QStringLiteral("Workspace invite accepted: workspace=5E0B7A3C-7F34-4C1E-9D1A-2B8F0E6A4C11 role=member");
    struct Case {
        const char* link;
        QStringList tokens;
        QStringList lines;
    };
    // The accepted links cover both hosts and the three places for a token: `token`, `inviteToken`
    // and the path. "%20abc123%20" is decoded and trimmed to "abc123". With the right scheme and
    // host but no token, the link is logged instead of being dropped in silence. The workspace is
    // logged in upper case although the id is built from lower case.
    const Case cases[] = {
        { "corvane://workspace-invite?token=%20abc123%20", { "abc123" }, { accepted } },
        { "corvane://workspace-invites?inviteToken=xyz", { "xyz" }, { accepted } },
        { "corvane://workspace-invites/tok-9", { "tok-9" }, { accepted } },
        { "corvane://workspace-invite", {},
            { QStringLiteral("Workspace invite deeplink missing token: corvane://workspace-invite") } },
        // Another scheme, letter case included, or another host: ignored without a line.
        { "CORVANE://workspace-invite?token=abc", {}, {} },
        { "https://workspace-invite/?token=abc", {}, {} },
        { "https://corvane.app/workspace-invite?token=abc", {}, {} },
        { "corvane://settings?token=abc", {}, {} },
    };
    for (const Case& c : cases) {
        const Outcome outcome = handle(QString::fromLatin1(c.link));
        EXPECT_EQ(outcome.accepted, c.tokens) << c.link;
        EXPECT_EQ(outcome.lines, c.lines) << c.link;
    }
}

TEST_F(WorkspaceInviteLinksTest, TheBetaAndTeamsSettingsTheUserAndTheServerCanStopAJoin)
{
    const QString link = QStringLiteral("corvane://workspace-invite?token=abc");
    // The same line serves for the beta being off and for teams being off.
    const QStringList ignored { QStringLiteral("Workspace invite deeplink ignored: Teams beta feature disabled") };
    UserDefaults& defaults = UserDefaults::standard();

    // Beta absent, then off.
    EXPECT_EQ(handle(link).lines, ignored);
    defaults.setBool(QStringLiteral("settings.updates.participatesInBeta"), false);
    EXPECT_EQ(handle(link).lines, ignored);

    // Beta on, teams key absent: accepted after the user confirms.
    defaults.setBool(QStringLiteral("settings.updates.participatesInBeta"), true);
    // An absent teams setting counts as on, unlike an absent beta setting, which counts as off.
    Outcome joined = handle(link);
    EXPECT_EQ(joined.accepted, QStringList { QStringLiteral("abc") });
    EXPECT_EQ(joined.confirmations, 1);

    // Declined: nothing accepted, one info line.
    Outcome declined = handle(link, false);
    EXPECT_TRUE(declined.accepted.isEmpty());
    EXPECT_EQ(declined.lines, QStringList { QStringLiteral("Workspace invite deeplink declined by the user") });

    // The server refuses.
    EXPECT_EQ(handle(link, true, true).lines,
        QStringList { QStringLiteral("Workspace invite deeplink failed: The invitation has expired.") });

    // Teams switched off.
    defaults.setBool(QStringLiteral("settings.teams.userEnabled"), false);
    // The beta is still on here, so this shows that the teams setting alone stops the join. No
    // confirmation means that the settings are looked at before the user is asked.
    Outcome off = handle(link);
    EXPECT_EQ(off.lines, ignored);
    EXPECT_EQ(off.confirmations, 0);
}

// The confirmation the application really shows answers the flow: Join
// sends one join request and logs the acceptance; Cancel, by click or by
// Escape, logs the decline and sends none.
TEST_F(WorkspaceInviteLinksTest, TheRealConfirmationReachesTheFlow)
{
    UserDefaults::standard().setBool(QStringLiteral("settings.updates.participatesInBeta"), true);
    const QString accepted
        = QStringLiteral("Workspace invite accepted: workspace=5E0B7A3C-7F34-4C1E-9D1A-2B8F0E6A4C11 role=member");
    const QString declined = QStringLiteral("Workspace invite deeplink declined by the user");
    enum class Answer { join, cancel, escape };
    const struct {
        Answer answer;
        QStringList requests;
        QStringList lines;
    } cases[] = {
        { Answer::join, { QStringLiteral("abc") }, { accepted } },
        { Answer::cancel, {}, { declined } },
        { Answer::escape, {}, { declined } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.answer));
        QStringList requests;
        WorkspaceInviteLinks::Services services;
        // Without a parent the box is a top-level widget, which is how the search below finds it.
        services.confirmJoin = [] { return WorkspaceInviteLinks::askToJoin(nullptr); };
        services.acceptInvite = [&requests](QString token) -> QCoro::Task<AcceptedInvite> {
            requests << token;
            co_return AcceptedInvite { QUuid(QStringLiteral("{5e0b7a3c-7f34-4c1e-9d1a-2b8f0e6a4c11}")),
                QStringLiteral("member") };
        };
        WorkspaceInviteLinks links(UserDefaults::standard(), services);
        LogCapture capture(".API");
        // Started but not yet waited for: a QCoro task runs at once up to its first suspension.
        // Waiting here would hang, since the answer is given further down. The task is kept in a
        // variable so that it can be finished there.
        QCoro::Task<> handling
            = links.handleWorkspaceInviteLink(QStringLiteral("corvane://workspace-invite?token=abc"));

        // Becomes null by itself when the box is deleted, which the last check of the loop uses.
        QPointer<QMessageBox> box;
        // Looks again until the box appears, and takes visible ones only, so a closed box that is
        // still waiting for deletion is not mistaken for the new one.
        ASSERT_TRUE(waitUntil([&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (widget->objectName() == QStringLiteral("dialog.joinWorkspace") && widget->isVisible())
                    box = qobject_cast<QMessageBox*>(widget);
            }
            return !box.isNull();
        }));
        EXPECT_EQ(box->text(), QStringLiteral("Join Team Workspace?"));
        // Found by its label, so a renamed button fails the ASSERT. The escape case looks up
        // Cancel too, although it does not click it.
        QAbstractButton* button = nullptr;
        for (QAbstractButton* candidate : box->buttons()) {
            if (candidate->text() == (c.answer == Answer::join ? QStringLiteral("Join") : QStringLiteral("Cancel")))
                button = candidate;
        }
        ASSERT_TRUE(button);
        if (c.answer == Answer::escape)
            QTest::keyClick(box, Qt::Key_Escape);
        else
            QTest::mouseClick(button, Qt::LeftButton);

        // Lets the flow go on from the answer to its end. The requests and log lines are complete
        // only after this, so they are compared below it.
        runTask(std::move(handling));
        EXPECT_EQ(requests, c.requests);
        EXPECT_EQ(capture.lines(), c.lines);
        // The box goes once answered.
        EXPECT_TRUE(waitUntil([&] { return box.isNull(); }));
    }
}

} // namespace
} // namespace corvane::test
