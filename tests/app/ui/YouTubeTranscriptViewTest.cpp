/*
 * Runs the transcript view on a short text and checks that it parses once shown, that its time
 * buttons hand watch links to a recording callback, and that a timestamp line built without a
 * video id opens nothing.
 */
#include "app/ui/YouTubeTranscriptView.h"

#include "tests/support/RunTask.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(YouTubeTranscriptView, ParsesOnceShownAndTimesOpenTheVideo)
{
    QList<QUrl> opened;
    YouTubeTranscriptView view(
        QStringLiteral("[00:05] Hello <b>there</b>\n\nplain\n[1:02:03]\nlater"), QStringLiteral("a&b=c d"));
    view.setOpenUrlAction([&](const QUrl& url) { opened.append(url); });
    EXPECT_FALSE(view.hasParsed());
    view.resize(400, 300);
    view.show();
    ASSERT_TRUE(test::waitUntil([&] { return view.hasParsed(); }));
    // Five lines give four rows: the time [1:02:03] stands alone on its line and takes the next
    // line, "later", as its text, while the blank line keeps a row of its own.
    ASSERT_EQ(view.rows().size(), 4);

    auto* first = qobject_cast<YouTubeTimestampLine*>(view.rows()[0]);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->timeButton()->text(), "00:05");
    EXPECT_EQ(first->timeButton()->toolTip(), "Open YouTube at 00:05");
    EXPECT_EQ(first->textLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(first->timeButton()->isEnabled());
    QTest::mouseClick(first->timeButton(), Qt::LeftButton);
    auto* last = qobject_cast<YouTubeTimestampLine*>(view.rows()[3]);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->textLabel()->text(), "later");
    QTest::mouseClick(last->timeButton(), Qt::LeftButton);

    // The note's id stays the one "v" value, however it reads.
    ASSERT_EQ(opened.size(), 2);
    // The & and = of the id are percent-encoded, so they cannot start another query value. The
    // time is in seconds: 1:02:03 is 3600 + 120 + 3 = 3723.
    EXPECT_EQ(opened[0].toString(QUrl::FullyEncoded), "https://www.youtube.com/watch?v=a%26b%3Dc%20d&t=5");
    EXPECT_EQ(opened[1].toString(QUrl::FullyEncoded), "https://www.youtube.com/watch?v=a%26b%3Dc%20d&t=3723");
    EXPECT_FALSE(qobject_cast<YouTubeTimestampLine*>(view.rows()[1]));
    EXPECT_EQ(view.rows()[2]->findChild<QLabel*>()->text(), "plain");
}

TEST(YouTubeTranscriptView, WithoutVideoIdTimesAreDisabledAndDoNothing)
{
    int opened = 0;
    YouTubeTimestampLine line(
        QStringLiteral("[00:05]"), QStringLiteral("Hi"), 5, QString(), [&](const QUrl&) { ++opened; });
    EXPECT_FALSE(line.timeButton()->isEnabled());
    // Called directly, since a disabled button passes on no click; the method itself has to hold
    // back.
    line.openInYouTube();
    EXPECT_EQ(opened, 0);
    EXPECT_TRUE(YouTubeTimestampLine::watchUrl(QString(), 5).isEmpty());
}

} // namespace
} // namespace corvane
