/*
 * Drives the team pane through its states in both themes and writes pictures of them. The
 * fixture's constructor installs the fake server's answers before the test body runs; the test
 * then sets a workspace list, builds a view over the fixture's store, waits for the requests to
 * end and saves what it shows. Each block keeps its view in its own scope, so that view is gone
 * before the next list is set. One answer is slow on purpose, so the order of steps decides which
 * state a picture shows.
 */
#include "app/look/Theme.h"
#include "app/ui/settings/WorkspaceControlButton.h"
#include "app/ui/settings/WorkspaceMenuLabel.h"
#include "app/ui/team/PendingInviteSettingsRow.h"
#include "app/ui/team/TeamManagementView.h"
#include "app/ui/team/TeamMemberSettingsRow.h"
#include "tests/app/ui/team/TeamFixture.h"
#include "tests/support/FakeClock.h"

#include <QAbstractButton>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>

namespace corvane::test {
namespace {

// The digit n ends both ids, so it must stay between 0 and 9: 3 gives an id ending in
// 000000000003, while 10 would make the last group thirteen digits long. The number fills both %1
// marks first; the three texts then go in together, so a percent sign in one is not taken for a
// mark.
QByteArray teamGalleryMember(int n, const char* email, const char* role, const char* status)
{
    return QStringLiteral(R"({"id": "c0000000-0000-4000-8000-00000000000%1", "userId": "d0000000-0000-4000-8000-00000000000%1",
        "email": "%2", "role": "%3", "status": "%4", "createdAt": "2025-03-01T09:30:12Z"})")
        .arg(n)
        .arg(QLatin1String(email), QLatin1String(role), QLatin1String(status))
        .toUtf8();
}

// The pane's states with realistic data, saved light and dark for review
// (CORVANE_GALLERY_DIR); under Xvfb with "-platform xcb" the screen is
// saved too, so open menus show.
class TeamPaneGallery : public TeamServerTest {
protected:
    TeamPaneGallery()
    {
        folder = qEnvironmentVariable("CORVANE_GALLERY_DIR", QDir::temp().filePath(QStringLiteral("corvane-gallery")));
        QDir().mkpath(folder);
        const std::string members = "/workspaces/" + teamMgmtUpper(kTeamMgmtA) + "/members";
        server.on("GET", members, [](auto&) {
            return FakeHttpServer::Response::json(200,
                "{\"items\": [" + teamGalleryMember(1, "maya.okafor@northwind.design", "owner", "active") + ","
                    + teamGalleryMember(2, "li.chen@northwind.design", "admin", "active") + ","
                    + teamGalleryMember(3, "sam.ruiz@northwind.design", "member", "active") + ","
                    + teamGalleryMember(4, "j.keller@contractors.io", "member", "invited") + "]}");
        });
        server.on("PATCH", members + "/C0000000-0000-4000-8000-000000000003", [](auto&) {
            FakeHttpServer::Response answer = FakeHttpServer::Response::json(
                200, teamGalleryMember(3, "sam.ruiz@northwind.design", "admin", "active"));
            // The role change stays unanswered for a second and a half, which leaves time to
            // picture the row while it is updating.
            answer.delayMs = 1500;
            return answer;
        });
        server.on("POST", "/workspaces/" + teamMgmtUpper(kTeamMgmtA) + "/invites", [](auto&) {
            return FakeHttpServer::Response::json(201,
                R"({"id": "e0000000-0000-4000-8000-000000000001", "email": "priya.nair@northwind.design",
                    "role": "admin", "status": "pending",
                    "inviteUrl": "https://corvane.app/workspace-invites/7f3k2"})");
        });
        server.on("POST", "/workspace-invites/expired/accept",
            [](auto&) { return FakeHttpServer::Response::json(410, R"({"message": "This invite has expired"})"); });
    }

    // Names a file by state and theme: "empty" with "light" gives team-empty-light.png. It returns
    // void because ASSERT_FALSE needs that, and a failed one leaves only this helper, not the
    // calling test.
    void save(QWidget& view, const QString& state, const char* theme)
    {
        // Handling one event can post another, such as a layout request followed by a paint, so a
        // few rounds run before the grab.
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
        const QImage image = view.grab().toImage();
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(QDir(folder).filePath(QStringLiteral("team-%1-%2.png").arg(state, QLatin1String(theme)))));
        // grab() draws the view and its children, but an open menu is a window of its own and
        // needs the screen picture.
        if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
            const QRect area(view.mapToGlobal(QPoint(0, 0)), view.size());
            const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(),
                area.height());
            EXPECT_TRUE(screen.save(
                QDir(folder).filePath(QStringLiteral("team-screen-%1-%2.png").arg(state, QLatin1String(theme)))));
        }
    }
    // Role changes of members are not among the conditions, so this returns while one is still
    // unanswered; the one-team block relies on that when it sends its invite.
    void waitIdle(TeamManagementView& view)
    {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return !store.isLoading() && !store.isLoadingMembers() && !view.model().isInviting()
                    && !view.model().isAcceptingInvite();
            },
            5000));
    }

    QString folder;
    FakeClock clock;
};

TEST_F(TeamPaneGallery, RendersItsStatesLightAndDark)
{
    for (auto [preference, theme] : { std::pair { AppTheme::light, "light" }, std::pair { AppTheme::dark, "dark" } }) {
        Theme::shared().setPreference(preference);
        {
            list({ teamMgmtWorkspace(kTeamMgmtPersonal, "Me", "personal", true) });
            TeamManagementView view({ .store = &store, .clock = &clock });
            view.resize(760, 760);
            view.show();
            waitIdle(view);
            save(view, QStringLiteral("empty"), theme);
            // This token leads to the route that answers 410, so joining ends in the error state.
            view.model().setInviteTokenInput(QStringLiteral("expired"));
            view.model().joinWorkspace();
            waitIdle(view);
            save(view, QStringLiteral("error"), theme);
        }
        {
            list({ teamMgmtWorkspace(kTeamMgmtA, "Northwind Design", "team", false, "owner", "workspace", "4") });
            TeamManagementView view({ .store = &store, .clock = &clock });
            view.resize(780, 1320);
            view.show();
            waitIdle(view);
            save(view, QStringLiteral("one-team"), theme);
            QTest::keyClicks(view.memberSearchField(), QStringLiteral("northwind"));
            // Index 2 is Sam with or without the search, because the first three addresses contain
            // "northwind" and only the fourth does not.
            view.memberRows()[2]->menu()->actions()[1]->trigger(); // Sam to admin, slowly
            save(view, QStringLiteral("members-search-updating"), theme);
            view.memberSearchField()->clear();
            QTest::keyClicks(view.memberSearchField(), QStringLiteral("nobody"));
            save(view, QStringLiteral("members-no-match"), theme);
            view.memberSearchField()->clear();
            view.model().setMemberSearch(QString());
            QTest::keyClicks(view.inviteField(), QStringLiteral("priya.nair@northwind.design"));
            view.model().setInviteRole(APIInviteMemberDto::Role::admin);
            view.model().sendInvite();
            waitIdle(view);
            view.inviteRows().front()->copyButton()->click();
            save(view, QStringLiteral("pending-copied"), theme);
            view.exportButton()->click();
            save(view, QStringLiteral("export-success"), theme);
            // The slow role change may still be open here. It has to end before the view goes and
            // the next block uses the same store and server.
            ASSERT_TRUE(QTest::qWaitFor([&] { return view.model().updatingMemberIds().isEmpty(); }, 5000));
        }
        {
            list({ teamMgmtWorkspace(kTeamMgmtA, "Northwind Design", "team", false, "owner", "workspace", "4"),
                teamMgmtWorkspace(kTeamMgmtB, "Harbor Research Lab", "team", false, "member", "personal", "12") });
            TeamManagementView view({ .store = &store, .clock = &clock });
            view.resize(780, 900);
            view.show();
            waitIdle(view);
            view.pickerMenuLabel()->click();
            save(view, QStringLiteral("two-teams-menu"), theme);
            view.pickerMenu()->hide();
            view.setupDisclosure()->click();
            QTest::qWait(20);
            // Opening the section makes the content taller, so the layout gets a moment before
            // maximum() is read; an older value would stop short of the end. The narrow picture
            // below reads it again for the same reason.
            view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
            save(view, QStringLiteral("setup-wide"), theme);
            view.resize(640, 900);
            QTest::qWait(20);
            view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
            save(view, QStringLiteral("setup-narrow"), theme);
        }
    }
    // The theme object is shared by the whole process, so the last preference would otherwise
    // carry over into later tests.
    Theme::shared().setPreference(AppTheme::system);
}

} // namespace
} // namespace corvane::test
