/*
 * Checks what the account popover shows for a given store state, which callbacks its buttons make,
 * and the text and address helpers of its model. The fixture loads the store through the fake
 * server, then builds a shown popover whose callbacks append words to one list, so a test can
 * compare both the calls and their order. The popover reads the store live, and a selection made
 * in it is only reported through a callback. The helper functions are static and are tested with
 * plain tables, without building a popover.
 */
#include "app/ui/team/WorkspaceAccountPopover.h"
#include "app/look/Theme.h"
#include "app/look/WorkspaceStyle.h"
#include "app/ui/team/WorkspacePopoverActionRow.h"
#include "app/ui/team/WorkspacePopoverRow.h"
#include "platform/bundle/Bundle.h"
#include "tests/app/ui/team/TeamFixture.h"
#include "tests/support/RecordingBrowser.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>

#include <cmath>
#include <limits>

namespace corvane::test {
namespace {

// The real store over the fake server, loaded with the listed workspaces,
// and a popover over it whose calls back are recorded in order.
class WorkspaceAccountPopoverTest : public TeamServerTest {
protected:
    // The selection comes after the load has finished, so the store already knows the workspace
    // being selected. A null selected clears the selection, which the popover shows as the
    // personal space.
    void load(QList<QByteArray> workspaces, std::optional<const char*> selected)
    {
        list(std::move(workspaces));
        runTask(store.loadWorkspaces());
        ASSERT_FALSE(store.errorMessage().has_value());
        store.selectWorkspace(selected ? std::optional<QUuid>(QUuid(QString::fromLatin1(*selected))) : std::nullopt);
    }

    // The callbacks capture the fixture and the fields point at its store, browser and bundle, so
    // the popover must go before the fixture does; the tests keep it in a local variable.
    // Dismissing is only recorded, so the popover stays open and can be clicked again.
    std::unique_ptr<WorkspaceAccountPopover> makePopover(bool teamsEnabled, QString initials = QStringLiteral("KL"))
    {
        WorkspaceAccountPopoverModel::Fields f;
        f.workspaceStore = &store;
        f.teamsEnabled = teamsEnabled;
        f.userName = QStringLiteral("Kim Lee");
        f.userEmail = QStringLiteral("kim@acme.test");
        f.userInitials = std::move(initials);
        f.onDismiss = [this] { calls << QStringLiteral("dismiss"); };
        f.onInviteTeammates = [this] { calls << QStringLiteral("invite"); };
        f.onAddWorkspace = [this] { calls << QStringLiteral("addWorkspace"); };
        f.onManageTemplates = [this] { calls << QStringLiteral("templates"); };
        f.onOpenSettings = [this] { calls << QStringLiteral("settings"); };
        f.onSelectWorkspace = [this](std::optional<QUuid> id) {
            calls << (id ? QStringLiteral("select ") + id->toString(QUuid::WithoutBraces)
                         : QStringLiteral("select none"));
        };
        f.browser = &browser;
        f.bundle = &bundle;
        auto popover = std::make_unique<WorkspaceAccountPopover>(std::move(f));
        // isVisible() is true only for children of a shown widget, so the visibility checks depend
        // on this call.
        popover->show();
        return popover;
    }

    // Folds the selection into the text, as in "Team Alpha ✓", so that one list comparison covers
    // the titles, their order and which row is selected.
    static QStringList rowTitles(const WorkspaceAccountPopover& p)
    {
        QStringList titles;
        for (const auto* row : p.spaceRows())
            titles << row->title() + (row->isSelected() ? QStringLiteral(" ✓") : QString());
        return titles;
    }

    RecordingBrowser browser;
    Bundle bundle { QStringLiteral("/opt/Corvane.app"),
        { { QString::fromLatin1(WorkspaceAccountPopoverModel::websiteKey), QStringLiteral("https://corvane.app") } } };
    QStringList calls;
};

TEST_F(WorkspaceAccountPopoverTest, ShowsTheSelectedSpaceAndWhatTeamsAllow)
{
    const QColor accent = withOpacity(Theme::shared().accentColor(), 0.85);
    const QColor mint = withOpacity(systemMint(Theme::shared().colorScheme()), 0.85);
    const QList<QByteArray> workspaces { teamMgmtWorkspace(
                                             kTeamMgmtPersonal, "Me", "personal", true, "owner", "personal", "1"),
        teamMgmtWorkspace(kTeamMgmtA, "Team Alpha", "team", false, "owner", "workspace", "3"),
        teamMgmtWorkspace(kTeamMgmtB, "Default Crew", "team", true, "member", "workspace", "2") };
    // The mint flag chooses the expected avatar fill: mint for a team, the accent for the user.
    // The avatar letters follow the title, so "Team Alpha" gives TA, while the user's own KL is
    // passed in ready-made. The personal workspace is called "Me" in the store but is listed under
    // the user's name.
    struct Case {
        const char* name;
        bool teams;
        std::optional<const char*> selected;
        QString title;
        QString subtitle;
        QString avatar;
        bool mint;
        QStringList rows;
    };
    const Case cases[] = {
        // Teams off: the user's name on the accent, though a team is
        // selected; the subtitle is still that team's count.
        { "teams off", false, kTeamMgmtA, "Kim Lee", "3 members", "KL", false, {} },
        { "personal selected", true, kTeamMgmtPersonal, "Kim Lee", "1 member", "KL", false,
            { "Kim Lee ✓", "Team Alpha", "Default Crew" } },
        { "team selected", true, kTeamMgmtA, "Team Alpha", "3 members", "TA", true,
            { "Kim Lee", "Team Alpha ✓", "Default Crew" } },
        // The default team workspace is listed and can be the active one.
        { "default team selected", true, kTeamMgmtB, "Default Crew", "2 members", "DC", true,
            { "Kim Lee", "Team Alpha", "Default Crew ✓" } },
        { "nothing selected", true, std::nullopt, "Kim Lee", "1 member", "KL", false,
            { "Kim Lee ✓", "Team Alpha", "Default Crew" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(workspaces, c.selected);
        auto popover = makePopover(c.teams);
        EXPECT_EQ(popover->shownTitle(), c.title);
        EXPECT_EQ(popover->shownSubtitle(), c.subtitle);
        EXPECT_EQ(popover->shownAvatarInitials(), c.avatar);
        EXPECT_EQ(popover->shownAvatarFill(), c.mint ? mint : accent);
        EXPECT_EQ(popover->inviteButton()->isVisible(), c.teams);
        EXPECT_EQ(popover->addWorkspaceRow()->isVisible(), c.teams);
        EXPECT_EQ(rowTitles(*popover), c.rows);
        EXPECT_EQ(popover->accountLine()->text(), QStringLiteral("kim@acme.test"));
        // The commands are always there.
        EXPECT_TRUE(popover->manageTemplatesRow()->isVisible());
        EXPECT_TRUE(popover->helpCenterRow()->isVisible());
        EXPECT_TRUE(popover->settingsRow()->isVisible());
    }
}

TEST_F(WorkspaceAccountPopoverTest, FollowsTheStoreWhileOpen)
{
    load({ teamMgmtWorkspace(kTeamMgmtA, "Team Alpha") }, std::nullopt);
    auto popover = makePopover(true);
    EXPECT_EQ(popover->shownTitle(), QStringLiteral("Kim Lee"));
    // Nothing is awaited before the next check, so the open popover has to follow a selection at
    // once.
    store.selectWorkspace(QUuid(QString::fromLatin1(kTeamMgmtA)));
    EXPECT_EQ(popover->shownTitle(), QStringLiteral("Team Alpha"));
    EXPECT_EQ(rowTitles(*popover), (QStringList { "Kim Lee", "Team Alpha ✓" }));
    // An empty list leaves the personal row and the add row.
    list({});
    // The selected team is missing from the new list, so the tick must fall back to the personal
    // row. The count reads "1 member" although no workspace is left to supply it.
    runTask(store.loadWorkspaces());
    EXPECT_EQ(rowTitles(*popover), (QStringList { "Kim Lee ✓" }));
    EXPECT_TRUE(popover->addWorkspaceRow()->isVisible());
    EXPECT_EQ(popover->shownSubtitle(), QStringLiteral("1 member"));
}

TEST_F(WorkspaceAccountPopoverTest, EveryRowCallsBackInItsOrder)
{
    load({ teamMgmtWorkspace(kTeamMgmtA, "Team Alpha") }, kTeamMgmtA);
    auto popover = makePopover(true);
    const QString team = QStringLiteral("select ") + QString::fromLatin1(kTeamMgmtA);
    struct Case {
        const char* name;
        std::function<QAbstractButton*(WorkspaceAccountPopover&)> button;
        QStringList calls;
        int opened;
    };
    // The order differs by kind of row. Choosing a space reports the selection first and then
    // dismisses; templates and settings dismiss first, so the popover is told to go before the
    // next thing opens. Invite and add workspace do not dismiss at all, and the help center
    // reports no call of its own, only one opened address.
    const Case cases[] = {
        { "invite", [](auto& p) { return p.inviteButton(); }, { "invite" }, 0 },
        { "personal", [](auto& p) { return p.spaceRows().at(0); }, { "select none", "dismiss" }, 0 },
        { "team", [](auto& p) { return p.spaceRows().at(1); }, { team, "dismiss" }, 0 },
        { "add workspace", [](auto& p) { return p.addWorkspaceRow(); }, { "addWorkspace" }, 0 },
        { "templates", [](auto& p) { return p.manageTemplatesRow(); }, { "dismiss", "templates" }, 0 },
        { "help center", [](auto& p) { return p.helpCenterRow(); }, { "dismiss" }, 1 },
        { "settings", [](auto& p) { return p.settingsRow(); }, { "dismiss", "settings" }, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One popover serves all the cases, so both records are emptied before each click;
        // otherwise the calls of earlier rows would be counted again.
        calls.clear();
        browser.opened.clear();
        QTest::mouseClick(c.button(*popover), Qt::LeftButton);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(browser.opened.size(), c.opened);
        if (c.opened) {
            EXPECT_EQ(browser.opened.value(0), QUrl(QStringLiteral("https://corvane.app")));
        }
    }
    // The popover applies nothing itself: the store's selection is the owner's to change.
    EXPECT_EQ(store.selectedWorkspaceId(), QUuid(QString::fromLatin1(kTeamMgmtA)));
}

TEST_F(WorkspaceAccountPopoverTest, TheHelpCenterOpensOnlyAWebAddress)
{
    // Only http and https addresses may reach the browser. Blank text, other schemes and text
    // without a scheme open nothing, and they must be refused quietly, since the value comes from
    // the bundle's settings.
    const struct {
        const char* address;
        bool opens;
    } cases[] = {
        { "https://corvane.app/help", true },
        { "http://corvane.app", true },
        { "", false },
        { "   ", false },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "not an address", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        browser.opened.clear();
        const Bundle b(QStringLiteral("/opt/Corvane.app"),
            { { QString::fromLatin1(WorkspaceAccountPopoverModel::websiteKey), QString::fromUtf8(c.address) } });
        WorkspaceAccountPopoverModel::openHelpCenter(browser, b);
        EXPECT_EQ(browser.opened.size(), c.opens ? 1 : 0);
    }
    // No key at all.
    browser.opened.clear();
    WorkspaceAccountPopoverModel::openHelpCenter(browser, Bundle(QStringLiteral("/opt/Corvane.app"), {}));
    EXPECT_TRUE(browser.opened.isEmpty());
}

TEST(WorkspacePopoverText, InitialsAndMemberCounts)
{
    // Two or more words give the first letter of the first two, so "Red Green Blue" becomes RG. A
    // single word gives up to two of its letters, so "alpha" becomes AL and "U" stays U. Outer
    // spaces do not count, and text with nothing else in it gives a question mark.
    const std::pair<const char*, const char*> initials[] = {
        { "Team Alpha", "TA" },
        { "alpha", "AL" },
        { "Red Green Blue", "RG" },
        { " x ", "X" },
        { "", "?" },
        { "   ", "?" },
        { "élan vital", "ÉV" },
        { "U", "U" },
    };
    for (const auto& [text, expected] : initials)
        EXPECT_EQ(WorkspaceAccountPopoverModel::initials(QString::fromUtf8(text)), QString::fromUtf8(expected)) << text;

    // The count is a double and is cut, not rounded: 1.9 becomes 1 and so takes the singular. NaN,
    // infinity and 1e300 have to be caught before any conversion, because casting a double that
    // does not fit the integer type is undefined in C++; they read as zero.
    const std::pair<double, const char*> counts[] = {
        { 0, "0 members" },
        { 1, "1 member" },
        { 1.9, "1 member" },
        { 2, "2 members" },
        { 2.7, "2 members" },
        { std::nan(""), "0 members" },
        { std::numeric_limits<double>::infinity(), "0 members" },
        { 1e300, "0 members" },
    };
    for (const auto& [count, expected] : counts)
        EXPECT_EQ(WorkspaceAccountPopoverModel::memberCountText(count), QString::fromUtf8(expected)) << count;
}

TEST_F(WorkspaceAccountPopoverTest, SpaceRowsReadAsSelectableButtons)
{
    load({ teamMgmtWorkspace(kTeamMgmtA, "Team Alpha") }, kTeamMgmtA);
    auto popover = makePopover(true);
    // The personal row comes first, so the only team is at index 1.
    WorkspacePopoverRow* team = popover->spaceRows().at(1);
    // Qt keeps and frees this interface itself, so the test must not delete it.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(team);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->role(), QAccessible::Button);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Team Alpha, Team workspace"));
    EXPECT_TRUE(face->state().selected);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(popover->spaceRows().at(0))->state().selected);
}

} // namespace
} // namespace corvane::test
