/*
 * Drives a banner through its two buttons, using a hand-moved clock and a signal spy on the shared
 * navigation object. Generate runs its callback at once and raises the request signal 300 ticks
 * later, carrying the note id. Dismiss runs its own callback and raises no request.
 */
#include "app/ui/note/AISuggestionBannerView.h"

#include "app/models/NavigationCoordinator.h"
#include "app/ui/shell/WorkspaceButtons.h"
#include "tests/support/FakeClock.h"

#include <QSignalSpy>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace corvane {
namespace {

TEST(AISuggestionBanner, GenerateAsksForTheSummaryLaterAndDismissOnlyTellsTheScreen)
{
    test::FakeClock clock;
    NavigationCoordinator& navigation = NavigationCoordinator::shared();
    QSignalSpy requests(&navigation, &NavigationCoordinator::summaryGenerationRequested);
    const QUuid noteId = QUuid::createUuid();
    QStringList calls;
    auto banner = std::make_unique<AISuggestionBannerView>(
        noteId, [&] { calls << "generate"; }, [&] { calls << "dismiss"; }, &clock, &navigation);
    EXPECT_EQ(banner->dismissButton()->accessibleName(), QStringLiteral("Dismiss"));
    EXPECT_EQ(banner->generateButton()->text(), QStringLiteral("Generate"));

    banner->generateButton()->click();
    EXPECT_EQ(calls, QStringList { "generate" });
    clock.advance(299);
    EXPECT_EQ(requests.count(), 0);
    clock.advance(1);
    ASSERT_EQ(requests.count(), 1);
    // Taking the signal out also empties the spy, so the counts below start again from zero.
    EXPECT_EQ(requests.takeFirst().at(0).toUuid(), noteId);

    // Two presses, two requests; the second still goes once the banner is gone.
    banner->generateButton()->click();
    clock.advance(100);
    banner->generateButton()->click();
    // Destroying the banner 100 ticks after the first press leaves both requests pending. They
    // fall due at 300 and 400 on that scale, hence one after the next 200 ticks and two after 100
    // more.
    banner.reset();
    clock.advance(200);
    EXPECT_EQ(requests.count(), 1);
    clock.advance(100);
    EXPECT_EQ(requests.count(), 2);
    requests.clear();

    AISuggestionBannerView other(
        noteId, [&] { calls << "generate"; }, [&] { calls << "dismiss"; }, &clock, &navigation);
    other.dismissButton()->click();
    clock.advance(1000);
    EXPECT_EQ(requests.count(), 0);
    EXPECT_EQ(calls, (QStringList { "generate", "generate", "generate", "dismiss" }));
}

} // namespace
} // namespace corvane
