#include "app/entry/WorkspaceInviteLinks.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace corvane::test {
namespace {

// What happened to one link: the tokens accepted and the "API" lines.
struct Outcome {
    QStringList accepted;
    QStringList lines;
    int confirmations = 0;
};

class WorkspaceInviteLinksTest : public ::testing::Test {
protected:
    Outcome handle(const QString& link, bool confirm = true, bool failAccept = false)
    {
        Outcome outcome;
        WorkspaceInviteLinks::Services services;
        services.confirmJoin = [&outcome, confirm]() -> QCoro::Task<bool> {
            ++outcome.confirmations;
            co_return confirm;
        };
        services.acceptInvite = [&outcome, failAccept](QString token) -> QCoro::Task<AcceptedInvite> {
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
    UserDefaults::standard().setBool(QStringLiteral("settings.updates.participatesInBeta"), true);
    const QString accepted
        = QStringLiteral("Workspace invite accepted: workspace=5E0B7A3C-7F34-4C1E-9D1A-2B8F0E6A4C11 role=member");
    struct Case {
        const char* link;
        QStringList tokens;
        QStringList lines;
    };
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
    const QStringList ignored { QStringLiteral("Workspace invite deeplink ignored: Teams beta feature disabled") };
    UserDefaults& defaults = UserDefaults::standard();

    // Beta absent, then off.
    EXPECT_EQ(handle(link).lines, ignored);
    defaults.setBool(QStringLiteral("settings.updates.participatesInBeta"), false);
    EXPECT_EQ(handle(link).lines, ignored);

    // Beta on, teams key absent: accepted after the user confirms.
    defaults.setBool(QStringLiteral("settings.updates.participatesInBeta"), true);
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
    Outcome off = handle(link);
    EXPECT_EQ(off.lines, ignored);
    EXPECT_EQ(off.confirmations, 0);
}

} // namespace
} // namespace corvane::test
