/*
 * Checks the settings window at three levels: the model that decides which sections are offered
 * and shown, the view that swaps panes and handles keys, and the main window content that opens
 * the view on request. Stored switches drive the feature flag, the flag drives the model's section
 * list, and the view follows the model's selection. The model tests need no widget, while two of
 * the view tests put in a traceable Account pane to see when it is destroyed or has the keyboard.
 * The last part sends requests through the shared navigation bus and the sidebar, then checks the
 * one window that results.
 */
#include "app/look/Theme.h"
#include "app/models/NavigationCoordinator.h"
#include "app/server/AppFeatureAccess.h"
#include "app/server/TeamsFeatureFlag.h"
#include "app/ui/settings/SettingsPaneHost.h"
#include "app/ui/settings/SettingsSectionContainer.h"
#include "app/ui/settings/SettingsSidebarButton.h"
#include "app/ui/settings/SettingsStyle.h"
#include "app/ui/settings/SettingsView.h"
#include "app/ui/settings/SettingsWindowModel.h"
#include "app/ui/settings/WorkspaceControlButton.h"
#include "app/ui/shell/MainAppSidebar.h"
#include "app/ui/shell/MainAppWindowContent.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/app/ui/library/LibraryFixture.h"
#include "tests/support/TestHome.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using SettingsMove = SettingsWindowModel::MoveDirection;

class SettingsWindowTest : public ::testing::Test {
protected:
    UserDefaults& defaults() { return UserDefaults::standard(); }
    // An empty optional removes the key, which is a different state from a stored false: with beta
    // on, an absent teams switch still offers the Team row, and a stored false hides it.
    void setSwitches(std::optional<bool> beta, std::optional<bool> teams)
    {
        for (auto [key, value] : { std::pair { AppFeatureAccess::participatesInBetaKey, beta },
                 std::pair { AppFeatureAccess::teamsUserEnabledKey, teams } }) {
            if (value)
                defaults().setBool(key, *value);
            else
                defaults().remove(key);
        }
    }

    TestHome home;
};

TEST_F(SettingsWindowTest, OfferedSectionsAndTheShownOneFollowBothSwitches)
{
    struct Case {
        std::optional<bool> beta, teams;
        std::optional<SettingsSection> requested;
        int rows;
        SettingsSection shown;
    };
    using S = SettingsSection;
    // The Team row needs beta stored as true and teams not stored as false. So beta on with teams
    // absent gives 12 rows, while beta on with teams false, or beta false with teams true, gives
    // 11. A request for a section without a row falls back to Account; Developer has no row in
    // either state.
    const Case cases[] = {
        { std::nullopt, std::nullopt, std::nullopt, 11, S::account },
        { std::nullopt, std::nullopt, S::team, 11, S::account },
        { std::nullopt, std::nullopt, S::developer, 11, S::account },
        { std::nullopt, std::nullopt, S::meetings, 11, S::meetings },
        { true, std::nullopt, std::nullopt, 12, S::account },
        { true, std::nullopt, S::team, 12, S::team },
        { true, std::nullopt, S::developer, 12, S::account },
        { true, true, S::meetings, 12, S::meetings },
        { true, false, S::team, 11, S::account },
        { false, true, S::team, 11, S::account },
        { false, true, S::meetings, 11, S::meetings },
    };
    for (const Case& c : cases) {
        setSwitches(c.beta, c.teams);
        TeamsFeatureFlag flag(defaults());
        SettingsWindowModel model(flag, c.requested);
        // The loop binds by reference so that this subtraction yields the index in the table; a
        // copy would have an unrelated address.
        const std::string what = "case " + std::to_string(&c - cases);
        const QList<SettingsSection> sections = model.visibleSections();
        // Stops the test on a wrong size, because the lines below read the first, last and second
        // entries without a check.
        ASSERT_EQ(sections.size(), c.rows) << what;
        EXPECT_EQ(sections.front(), S::account) << what;
        EXPECT_EQ(sections.back(), S::about) << what;
        EXPECT_FALSE(sections.contains(S::developer)) << what;
        // Comparing the two conditions covers both directions: Team must be second with 12 rows,
        // and must not be there with 11.
        EXPECT_EQ(sections[1] == S::team, c.rows == 12) << what;
        // Drawn from the start, before the repair on appearing.
        EXPECT_EQ(model.displayedSection(), c.shown) << what;
        // The selection still holds the raw request here although the shown section is already
        // replaced. With both switches absent and Team requested, selected is Team and displayed
        // is Account; ensureVisibleSelection() then brings the selection to Account as well.
        EXPECT_EQ(model.selectedSection(), c.requested.value_or(S::account)) << what;
        model.ensureVisibleSelection();
        EXPECT_EQ(model.selectedSection(), c.shown) << what;
    }
}

TEST_F(SettingsWindowTest, ASwitchTurnedOffWhileOpenMovesTheTeamSelectionToAccount)
{
    setSwitches(true, std::nullopt);
    TeamsFeatureFlag flag(defaults());
    SettingsWindowModel model(flag, SettingsSection::team);
    model.ensureVisibleSelection();
    ASSERT_EQ(model.displayedSection(), SettingsSection::team);
    QSignalSpy listChanged(&model, &SettingsWindowModel::visibleSectionsChanged);
    QSignalSpy shown(&model, &SettingsWindowModel::displayedSectionChanged);

    defaults().setBool(AppFeatureAccess::teamsUserEnabledKey, false);
    // No event loop runs between the write and this check, so the change has to travel from the
    // defaults to the model within the setBool() call.
    EXPECT_EQ(listChanged.count(), 1);
    EXPECT_EQ(model.visibleSections().size(), 11);
    EXPECT_EQ(model.selectedSection(), SettingsSection::account);
    ASSERT_EQ(shown.count(), 1);
    EXPECT_EQ(shown.first().first().value<SettingsSection>(), SettingsSection::account);

    // Back on: the row returns, the selection stays where it is now.
    defaults().setBool(AppFeatureAccess::teamsUserEnabledKey, true);
    EXPECT_EQ(model.visibleSections()[1], SettingsSection::team);
    EXPECT_EQ(model.selectedSection(), SettingsSection::account);

    // A selection that is still offered is left alone.
    model.selectSection(SettingsSection::audio);
    defaults().setBool(AppFeatureAccess::participatesInBetaKey, false);
    EXPECT_EQ(model.selectedSection(), SettingsSection::audio);
}

TEST_F(SettingsWindowTest, ArrowsStepWithoutWrappingAndOnlyWhileTheListHasFocus)
{
    TeamsFeatureFlag flag(defaults());
    SettingsWindowModel model(flag);
    // No focus yet: nothing moves.
    EXPECT_EQ(model.moveSelection(SettingsMove::down), std::nullopt);
    EXPECT_EQ(model.selectedSection(), SettingsSection::account);

    // Account is selected already; the call matters because selecting a section also gives the
    // list the focus that moveSelection() asks for.
    model.selectSection(SettingsSection::account);
    EXPECT_TRUE(model.sidebarHasFocus());
    struct Step {
        SettingsMove move;
        std::optional<SettingsSection> moved;
        SettingsSection after;
    };
    // The steps share one model, so each starts where the one before ended. Up at the first row
    // stays put, left and right are ignored in a vertical list, and Down reaches Appearance
    // directly because Team is hidden while beta is absent.
    const Step steps[] = {
        { SettingsMove::up, std::nullopt, SettingsSection::account },
        { SettingsMove::left, std::nullopt, SettingsSection::account },
        { SettingsMove::down, SettingsSection::appearance, SettingsSection::appearance },
        { SettingsMove::right, std::nullopt, SettingsSection::appearance },
        { SettingsMove::up, SettingsSection::account, SettingsSection::account },
    };
    for (const Step& s : steps) {
        EXPECT_EQ(model.moveSelection(s.move), s.moved) << &s - steps;
        EXPECT_EQ(model.selectedSection(), s.after) << &s - steps;
    }
    model.selectSection(SettingsSection::about);
    EXPECT_EQ(model.moveSelection(SettingsMove::down), std::nullopt);
    EXPECT_EQ(model.selectedSection(), SettingsSection::about);
    // Leaves Integrations selected, with rows above it, so the empty result after the focus is
    // taken away can come from the focus alone.
    EXPECT_EQ(model.moveSelection(SettingsMove::up), SettingsSection::integrations);
    model.setSidebarHasFocus(false);
    EXPECT_EQ(model.moveSelection(SettingsMove::up), std::nullopt);
}

// A pane with a line edit whose life the test can follow.
struct SettingsTrackedPanes {
    // QPointer turns null when its object is destroyed, which is how a test sees the pane's end
    // without touching freed memory. The second one watches a plain child object that is no
    // widget.
    QPointer<QLineEdit> field;
    QPointer<QObject> owned;
    SettingsEnvironment seen;

    SettingsPaneHost::Factories factories()
    {
        SettingsPaneHost::Factories table;
        table[SettingsSection::account] = [this](const SettingsEnvironment& environment, QWidget* parent) {
            seen = environment;
            auto* pane = new QWidget(parent);
            pane->setObjectName(QStringLiteral("test.accountPane"));
            auto* layout = new QVBoxLayout(pane);
            field = new QLineEdit(pane);
            layout->addWidget(field);
            owned = new QObject(pane);
            return pane;
        };
        return table;
    }
};

TEST_F(SettingsWindowTest, RowsSwitchPanesAndTheOldPaneGoesAtOnce)
{
    TeamsFeatureFlag flag(defaults());
    SettingsTrackedPanes panes;
    SettingsEnvironment environment;
    SettingsView view(environment, flag, std::nullopt, nullptr, panes.factories());
    view.show();
    QApplication::processEvents();
    EXPECT_EQ(view.size(), QSize(860, 620));
    EXPECT_EQ(view.windowModality(), Qt::WindowModal);
    EXPECT_TRUE(view.model().selectedSection() == SettingsSection::account);

    auto* hotkeys
        = view.findChild<SettingsUI::SettingsSidebarButton*>(QStringLiteral("settings.section.Keyboard Shortcuts"));
    ASSERT_NE(hotkeys, nullptr);
    EXPECT_EQ(view.findChildren<SettingsUI::SettingsSidebarButton*>().size(), 11);
    EXPECT_TRUE(view.row(SettingsSection::account)->isSelected());
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(view.row(SettingsSection::account));
    ASSERT_NE(access, nullptr);
    EXPECT_TRUE(access->state().selected);
    EXPECT_EQ(access->text(QAccessible::Name), QStringLiteral("Account"));
    // The list column keeps to its widths.
    const QWidget* column = view.findChild<QWidget*>(QStringLiteral("settings.sidebarColumn"));
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->minimumWidth(), 200);
    EXPECT_EQ(column->maximumWidth(), 250);
    EXPECT_EQ(column->width(), SettingsView::sidebarWidth());
    EXPECT_GE(column->width(), 220);
    // Wide enough for the longest title when selected, where the font allows.
    const qreal hotkeysRow = SettingsUI::SettingsSidebarItem { SettingsSection::hotkeys, true }.sizeHint().width();
    // The column cannot pass 250, so the check applies when the measured row is at most 202 wide:
    // 202 + 24 + 24 = 250. With a wider font it is skipped.
    if (hotkeysRow + 2 * 12 + 2 * 12 <= 250) {
        EXPECT_GE(hotkeys->width(), int(hotkeysRow + 2 * 12));
    }

    QPointer<QWidget> accountPane = view.paneHost()->pane();
    ASSERT_TRUE(accountPane && panes.owned);
    // Nothing runs the event loop between the click and the checks, so a pane handed to
    // deleteLater() would still be alive and fail them.
    hotkeys->click();
    EXPECT_TRUE(accountPane.isNull());
    EXPECT_TRUE(panes.owned.isNull());
    EXPECT_EQ(view.paneHost()->pane()->objectName(), QStringLiteral("settings.pane.Keyboard Shortcuts"));
    EXPECT_TRUE(hotkeys->isSelected());
    EXPECT_FALSE(view.row(SettingsSection::account)->isSelected());
    // The stand-in pane shows the section's title.
    auto* container = qobject_cast<SettingsUI::SettingsSectionContainer*>(view.paneHost()->pane());
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->titleLabel()->text(), QStringLiteral("Keyboard Shortcuts"));

    // After a click the arrows move the highlight at once.
    EXPECT_TRUE(view.model().sidebarHasFocus());
    QTest::keyClick(view.sectionList(), Qt::Key_Down);
    EXPECT_EQ(view.model().selectedSection(), SettingsSection::audio);
    EXPECT_TRUE(view.row(SettingsSection::audio)->isSelected());
    QTest::keyClick(view.sectionList(), Qt::Key_Left);
    EXPECT_EQ(view.model().selectedSection(), SettingsSection::audio);

    // Closing the window deletes the pane with it.
    view.row(SettingsSection::account)->click();
    ASSERT_TRUE(panes.field);
    view.close();
    delete view.paneHost();
    EXPECT_TRUE(panes.field.isNull());
}

TEST_F(SettingsWindowTest, ReturnClosesUnlessATextFieldOfAPaneHasIt)
{
    TeamsFeatureFlag flag(defaults());
    SettingsTrackedPanes panes;
    QWidget mainWindow;
    mainWindow.resize(1000, 700);
    mainWindow.show();
    // The view belongs to the main window, so a failed ASSERT that returns early leaves no leak.
    // Flag and panes are declared before the window and therefore outlive the view in that case
    // too.
    auto* view = new SettingsView(SettingsEnvironment {}, flag, std::nullopt, &mainWindow, panes.factories());
    view->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    view->activateWindow();
    QApplication::processEvents();
    ASSERT_TRUE(panes.field);

    panes.field->setFocus();
    QTest::keyClick(panes.field, Qt::Key_Return);
    EXPECT_TRUE(view->isVisible());

    view->sectionList()->setFocus();
    QTest::keyClick(view->sectionList(), Qt::Key_Return);
    EXPECT_FALSE(view->isVisible());
    // Separates closing through accept() from a dismissal, which QDialog reports as Rejected.
    EXPECT_EQ(view->result(), QDialog::Accepted);
    delete view;
}

TEST_F(SettingsWindowTest, ThePaneBackgroundFollowsTheTheme)
{
    TeamsFeatureFlag flag(defaults());
    SettingsView view(SettingsEnvironment {}, flag);
    view.show();
    for (auto [theme, scheme] :
        { std::pair { AppTheme::dark, ColorScheme::dark }, std::pair { AppTheme::light, ColorScheme::light } }) {
        Theme::shared().setPreference(theme);
        QApplication::processEvents();
        const QImage image = view.grab().toImage();
        // Ten pixels in from the right and bottom edges of the 860 by 620 window, far from the
        // section list, whose column is at most 250 wide.
        const QColor at = image.pixelColor(850, 610);
        const QColor expected = SettingsUI::SettingsStyle::paneBackground(scheme);
        // Channels run from 0 to 1, so 0.01 allows for a difference of two 8-bit steps (2/255 is
        // about 0.008) and rejects three (about 0.012).
        EXPECT_NEAR(at.redF(), expected.redF(), 0.01);
        EXPECT_NEAR(at.greenF(), expected.greenF(), 0.01);
        EXPECT_NEAR(at.blueF(), expected.blueF(), 0.01);
    }
}

class SettingsPresentationTest : public LibraryFixture {
protected:
    // The dependencies point at the fixture's own objects, so the window must be gone before the
    // fixture is; the test's local variable sees to that.
    std::unique_ptr<MainAppView> makeWindow()
    {
        MainAppView::Dependencies deps;
        deps.context = &context();
        deps.workspaces = &workspaces;
        deps.teams = &teams;
        deps.clock = &clock;
        return std::make_unique<MainAppView>(std::move(deps));
    }
};

TEST_F(SettingsPresentationTest, EachRequestOpensItsSectionAndMovesAnOpenWindow)
{
    auto window = makeWindow();
    MainAppWindowContent content(*window, SidebarServices {}, NotesLibraryServices {});
    content.resize(1100, 750);
    content.show();
    NavigationCoordinator& bus = NavigationCoordinator::shared();
    struct Case {
        std::function<void()> request;
        SettingsSection section;
    };
    const Case cases[] = {
        { [&] { Q_EMIT bus.settingsRequested(); }, SettingsSection::account },
        { [&] { Q_EMIT bus.meetingSettingsRequested(); }, SettingsSection::meetings },
        { [&] { Q_EMIT bus.hotkeySettingsRequested(); }, SettingsSection::hotkeys },
        { [&] { Q_EMIT bus.calendarSettingsRequested(); }, SettingsSection::calendars },
        { [&] { content.sidebar()->model().openSettings(SettingsSection::storage); }, SettingsSection::storage },
    };
    for (const Case& c : cases) {
        c.request();
        QPointer<SettingsView> view = content.settingsView();
        ASSERT_TRUE(view) << &c - cases;
        EXPECT_TRUE(view->isVisible());
        EXPECT_EQ(view->model().displayedSection(), c.section) << &c - cases;
        EXPECT_EQ(view->paneHost()->section(), c.section) << &c - cases;
        // The environment carries the window's store context.
        EXPECT_EQ(view->paneHost()->environment().context, &context());
        view->doneButton()->click();
        // Closing deletes the window through a deferred delete. No event loop returns here to
        // carry that out, so the pending deletes are delivered by hand; otherwise the pointer
        // would still be set.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(view.isNull()) << &c - cases;
    }

    // A request while open moves the open window; nothing survives a close.
    Q_EMIT bus.hotkeySettingsRequested();
    QPointer<SettingsView> first = content.settingsView();
    first->model().selectSection(SettingsSection::audio);
    Q_EMIT bus.calendarSettingsRequested();
    EXPECT_EQ(content.settingsView(), first.data());
    EXPECT_EQ(first->model().displayedSection(), SettingsSection::calendars);
    first->doneButton()->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Q_EMIT bus.settingsRequested();
    ASSERT_TRUE(content.settingsView());
    EXPECT_EQ(content.settingsView()->model().displayedSection(), SettingsSection::account);
    // A request for the hidden developer section shows the account pane.
    content.settingsView()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    content.presentSettings(SettingsSection::developer);
    EXPECT_EQ(content.settingsView()->model().displayedSection(), SettingsSection::account);
    // The selection is already repaired too, unlike in a bare model, where a hidden request stays
    // selected until ensureVisibleSelection().
    EXPECT_EQ(content.settingsView()->model().selectedSection(), SettingsSection::account);
}

} // namespace
} // namespace corvane::test
