#include "app/ui/dashboard/HotkeyPermissionBanner.h"
#include "app/ui/shell/WorkspaceButtons.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace corvane::test {
namespace {

// A dashboard page in a private home holding the banner over a real
// defaults file; the hotkey manager's flag and its settings action are the
// test's.
class HotkeyPermissionBannerTest : public ::testing::Test {
protected:
    HotkeyPermissionBannerTest() { QDir().mkpath(home.dataHome()); }

    QString defaultsPath() const { return home.dataHome() + QStringLiteral("/hotkey-banner.defaults"); }

    HotkeyPermissionBanner& makeBanner(bool needs)
    {
        banner = nullptr;
        page = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(page.get());
        HotkeyPermissionBannerModel::Dependencies deps;
        deps.defaults = defaults.get();
        deps.needsInputMonitoring = needs;
        deps.openPermissionSettings = [this] { ++settingsOpened; };
        banner = new HotkeyPermissionBanner(std::move(deps), page.get());
        column->addWidget(banner);
        below = new QWidget(page.get());
        below->setFixedHeight(40);
        column->addWidget(below);
        column->addStretch();
        page->resize(700, 400);
        page->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        return *banner;
    }

    TestHome home;
    std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(defaultsPath());
    std::unique_ptr<QWidget> page;
    HotkeyPermissionBanner* banner = nullptr;
    QWidget* below = nullptr;
    int settingsOpened = 0;
};

TEST_F(HotkeyPermissionBannerTest, WithoutTheNeedNothingIsDrawnAndNoSpaceTaken)
{
    auto& b = makeBanner(false);
    EXPECT_FALSE(b.isVisible());
    QTest::qWait(10);
    EXPECT_LT(below->y(), 20);

    b.model().setNeedsInputMonitoring(true);
    QTest::qWait(10);
    EXPECT_TRUE(b.isVisible());
    EXPECT_GE(below->y(), b.geometry().bottom());
}

TEST_F(HotkeyPermissionBannerTest, TheSettingsButtonOpensSettingsAndLeavesTheCard)
{
    auto& b = makeBanner(true);
    QTest::mouseClick(b.settingsButton(), Qt::LeftButton);
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_TRUE(b.isVisible());
    EXPECT_FALSE(b.model().isDismissed());
}

TEST_F(HotkeyPermissionBannerTest, ADismissalOutlastsALaunchUntilAFixSeenOnTheDashboard)
{
    makeBanner(true).dismissButton()->click();
    EXPECT_FALSE(banner->isVisible());
    EXPECT_EQ(defaults->boolValue(HotkeyPermissionBannerModel::dismissedKey), true);

    // The next launch reads the same file: still needed, still dismissed.
    defaults.reset();
    defaults = std::make_unique<UserDefaults>(defaultsPath());
    auto& next = makeBanner(true);
    EXPECT_FALSE(next.isVisible());

    // Fixed while another screen is shown: the dismissal stays.
    page->hide();
    next.model().setNeedsInputMonitoring(false);
    next.model().setNeedsInputMonitoring(true);
    page->show();
    EXPECT_TRUE(next.model().isDismissed());
    EXPECT_FALSE(next.isVisible());

    // Fixed while the dashboard is shown, the card hidden or not: cleared,
    // and a new break shows the card again.
    next.model().setNeedsInputMonitoring(false);
    EXPECT_FALSE(next.model().isDismissed());
    EXPECT_FALSE(defaults->contains(HotkeyPermissionBannerModel::dismissedKey));
    next.model().setNeedsInputMonitoring(true);
    EXPECT_TRUE(next.isVisible());
}

} // namespace
} // namespace corvane::test
