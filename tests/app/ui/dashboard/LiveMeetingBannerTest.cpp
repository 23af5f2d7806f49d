/*
 * Runs the live meeting card and its model on a fake clock, so the counter moves only when a test
 * advances that clock. The cases cover the text made from a recorded duration, the timer that
 * follows the card's visibility, and the single click target that covers the whole card.
 */
#include "app/ui/dashboard/LiveMeetingBanner.h"
#include "tests/support/FakeClock.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

MeetingItem liveBannerMeeting(double duration, const QString& title = QStringLiteral("Weekly sync"))
{
    MeetingItem meeting;
    meeting.id = QUuid::createUuid();
    meeting.title = title;
    meeting.duration = duration;
    meeting.isLive = true;
    meeting.participantCount = 4;
    return meeting;
}

TEST(LiveMeetingBannerTest, TheCounterStartsFromTheRecordedDurationInWholeSeconds)
{
    FakeClock clock;
    // Part seconds are cut, not rounded, so 59.9 gives 0:59, and a negative duration counts as
    // zero. Minutes are not carried into hours: 3725 seconds are 62 minutes and 5 seconds, hence
    // 62:05.
    const struct {
        double duration;
        const char* text;
    } cases[] = { { 0, "0:00" }, { -5, "0:00" }, { 59.9, "0:59" }, { 3725, "62:05" } };
    for (const auto& c : cases) {
        LiveMeetingBannerModel model(liveBannerMeeting(c.duration), {}, clock);
        EXPECT_EQ(model.durationText(), QString::fromLatin1(c.text)) << c.duration;
    }
}

TEST(LiveMeetingBannerTest, EachFiringWhileShownAddsOneSecondAndHidingStopsIt)
{
    FakeClock clock;
    LiveMeetingBanner banner(liveBannerMeeting(100), {}, clock);
    EXPECT_FALSE(banner.model().isTimerRunning());
    banner.show();
    // One tick at a time, so each firing adds its own second: 100 and ten ticks make 110, shown as
    // 1:50.
    for (int i = 0; i < 10; ++i)
        clock.advance(LiveMeetingBannerModel::tickMs);
    EXPECT_EQ(banner.model().duration(), 110);
    EXPECT_EQ(banner.durationLabel()->text(), QStringLiteral("1:50"));

    banner.hide();
    EXPECT_FALSE(banner.model().isTimerRunning());
    // Time spent hidden is not made up later. After these five ticks the next one on screen gives
    // 111, not 116.
    clock.advance(5 * LiveMeetingBannerModel::tickMs);
    EXPECT_EQ(banner.model().duration(), 110);
    // Back on screen it goes on from where it stood.
    banner.show();
    clock.advance(LiveMeetingBannerModel::tickMs);
    EXPECT_EQ(banner.model().duration(), 111);
}

TEST(LiveMeetingBannerTest, TheWholeCardIsOneButtonShowingTheTitleVerbatim)
{
    FakeClock clock;
    int opened = 0;
    // A title that reads like a key of the string table stays as it is.
    LiveMeetingBanner banner(
        liveBannerMeeting(30, QStringLiteral("LIVE")), [&] { ++opened; }, clock);
    banner.resize(800, banner.sizeHint().height());
    banner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&banner));
    EXPECT_EQ(banner.titleLabel()->text(), QStringLiteral("LIVE"));
    EXPECT_EQ(banner.participantsLabel()->text(), QStringLiteral("4 participants"));
    EXPECT_EQ(banner.accessibleName(), QStringLiteral("Live meeting: LIVE, 4 participants"));
    EXPECT_EQ(banner.accessibleDescription(), QStringLiteral("Opens the meeting's notes"));

    // The empty middle, and a corner inside the inset.
    QTest::mouseClick(&banner, Qt::LeftButton, {}, QPoint(banner.width() / 2 + 60, banner.height() / 2));
    QTest::mouseClick(&banner, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(opened, 2);
}

} // namespace
} // namespace corvane::test
