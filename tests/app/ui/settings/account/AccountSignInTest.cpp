// Google sign-in from the Account pane through the real session, the
// loopback flow and a browser the test plays.

#include "app/server/APIService.h"
#include "app/ui/settings/SettingsLabel.h"
#include "app/ui/settings/WorkspaceControlButton.h"
#include "app/ui/settings/account/AccountSettingsView.h"
#include "tests/app/ui/onboarding/AuthScreenFixture.h"

#include <QStackedWidget>
#include <QTest>

namespace corvane {
namespace {

// Signs in from the pane by clicking its real button and watching the model and the facade for the
// outcome. Each test builds the pane through makeView, clicks Google, then lets accountWaitUntil
// run the event loop until the login state settles. The pane receives the facade and analytics as
// raw pointers, so each test destroys it in its last line, while the fixture still holds both.
class AccountSignIn : public test::AuthScreenTest {
protected:
    SettingsUI::AccountSettingsView& makeView()
    {
        createFacade();
        AccountViewModel::Services services;
        services.api = facade.get();
        services.analytics = analytics.get();
        view = std::make_unique<SettingsUI::AccountSettingsView>(services);
        return *view;
    }
    static bool accountWaitUntil(const std::function<bool()>& done)
    {
        // At most 600 waits of 5 ms, so a condition that never comes true gives up after roughly
        // three seconds.
        for (int i = 0; i < 600 && !done(); ++i)
            QTest::qWait(5);
        // Asked once more so that a change during the last wait still counts.
        return done();
    }
    std::unique_ptr<SettingsUI::AccountSettingsView> view;
};

TEST_F(AccountSignIn, GoogleSignsInAndTheCardShowsTheProfile)
{
    SettingsUI::AccountSettingsView& pane = makeView();
    ASSERT_FALSE(facade->isAuthenticated());
    EXPECT_EQ(pane.faces()->currentWidget(), pane.signedOutFace());
    pane.googleButton()->click();
    // No event loop has run since the click, so the click itself must set this state.
    EXPECT_TRUE(pane.model().isLoggingIn());
    EXPECT_FALSE(pane.googleButton()->isEnabled());
    ASSERT_TRUE(accountWaitUntil([&] { return !pane.model().isLoggingIn(); }));
    EXPECT_TRUE(facade->isAuthenticated());
    EXPECT_EQ(pane.faces()->currentWidget(), pane.signedInFace());
    EXPECT_FALSE(pane.nameLabel()->text().isEmpty());
    EXPECT_TRUE(pane.googleButton()->isEnabled());
    view.reset();
}

TEST_F(AccountSignIn, CancelEndsASignInTheBrowserNeverFinishes)
{
    userFinishes = false;
    SettingsUI::AccountSettingsView& pane = makeView();
    pane.googleButton()->click();
    // Cancelling only after the browser has opened puts the cancel in the middle of the flow.
    ASSERT_TRUE(accountWaitUntil([&] { return !browser.opened.isEmpty(); }));
    auto* cancel = pane.findChild<SettingsUI::WorkspaceControlButton*>(QStringLiteral("settings.account.cancelSignIn"));
    ASSERT_TRUE(cancel);
    // The pane is never shown, so isVisible would be false here; isVisibleTo asks whether the
    // button would appear with its pane.
    EXPECT_TRUE(cancel->isVisibleTo(&pane));
    cancel->click();
    ASSERT_TRUE(accountWaitUntil([&] { return !pane.model().isLoggingIn(); }));
    EXPECT_FALSE(facade->isAuthenticated());
    EXPECT_FALSE(cancel->isVisibleTo(&pane));
    view.reset();
}

} // namespace
} // namespace corvane
