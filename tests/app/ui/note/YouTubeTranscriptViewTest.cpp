/*
 * Checks how a transcript with time stamps becomes text blocks, and how its times act as links.
 * Parsing finishes some time after the view is shown, so each test waits for hasParsed before it
 * looks at the document. Mouse events then go to the viewport at positions taken from timeRect,
 * and the addresses that would be opened are collected in a list instead.
 */
#include "app/ui/note/YouTubeTranscriptView.h"

#include "tests/support/RunTask.h"

#include <QApplication>
#include <QHelpEvent>
#include <QTest>
#include <QTextBlock>
#include <QToolTip>

#include <gtest/gtest.h>

namespace corvane {
namespace {

// The action stores a pointer to this object, so a Shown has to stay where it was built for as
// long as its view is used.
struct Shown {
    explicit Shown(const QString& transcript, const QString& videoId)
        : view(transcript, videoId)
    {
        view.setOpenUrlAction([this](const QUrl& url) { opened.append(url); });
        view.resize(500, 400);
        view.show();
    }
    YouTubeTranscriptView view;
    QList<QUrl> opened;
};

TEST(YouTubeTranscriptView, ParsesOnceShownAndTimesOpenTheVideo)
{
    // Four entries come out of this: the stamped line, the blank line, the plain line, and the
    // lone hour stamp joined with the line after it. The trailing carriage return is dropped, and
    // the video id holds characters that would break a query string.
    Shown shown(QStringLiteral("[00:05] Hello <b>there</b>\n\nplain\n[1:02:03]\nlater\r"), QStringLiteral("a&b=c d"));
    YouTubeTranscriptView& view = shown.view;
    ASSERT_TRUE(test::waitUntil([&] { return view.hasParsed(); }));
    ASSERT_EQ(view.parsedLines().size(), 4);

    // One block per entry; words as plain text, never markup.
    const QTextDocument* doc = view.document();
    ASSERT_EQ(doc->blockCount(), 4);
    EXPECT_EQ(doc->findBlockByNumber(0).text(), "00:05\tHello <b>there</b>");
    EXPECT_EQ(doc->findBlockByNumber(1).text(), "");
    EXPECT_EQ(doc->findBlockByNumber(2).text(), "plain");
    EXPECT_EQ(doc->findBlockByNumber(3).text(), "1:02:03\tlater");

    // Stamped words and plain lines start in one column, right of the times.
    const QRect time = view.timeRect(0);
    ASSERT_FALSE(time.isEmpty());
    QTextCursor words(doc->findBlockByNumber(0));
    // Six characters skip "00:05" and the tab, putting the cursor at the first word. For "1:02:03"
    // the same takes eight.
    words.movePosition(QTextCursor::NextCharacter, QTextCursor::MoveAnchor, 6);
    QTextCursor plain(doc->findBlockByNumber(2));
    EXPECT_EQ(view.cursorRect(words).left(), view.cursorRect(plain).left());
    QTextCursor laterWords(doc->findBlockByNumber(3));
    laterWords.movePosition(QTextCursor::NextCharacter, QTextCursor::MoveAnchor, 8);
    EXPECT_EQ(view.cursorRect(laterWords).left(), view.cursorRect(plain).left()) << "an hour stamp fits too";
    EXPECT_GT(view.cursorRect(plain).left(), time.right());

    // Hovering a time lights it up; clicking opens the video at that second.
    QTest::mouseMove(view.viewport(), time.center());
    EXPECT_EQ(view.hoveredLine(), 0);
    QTextCursor stamp(doc->findBlockByNumber(0));
    // charFormat describes the character before the cursor, so it has to step past the first digit
    // to read the stamp's format. It reads the live document, so the same cursor later sees the
    // underline go.
    stamp.movePosition(QTextCursor::NextCharacter);
    EXPECT_TRUE(stamp.charFormat().fontUnderline());
    // Sending the help event directly avoids waiting for the tooltip delay.
    QHelpEvent tip(QEvent::ToolTip, time.center(), view.viewport()->mapToGlobal(time.center()));
    QApplication::sendEvent(view.viewport(), &tip);
    EXPECT_EQ(QToolTip::text(), "Open YouTube at 00:05");
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, time.center());
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.timeRect(3).center());
    QTest::mouseMove(view.viewport(), view.cursorRect(plain).center());
    EXPECT_FALSE(view.hoveredLine());
    EXPECT_FALSE(stamp.charFormat().fontUnderline());

    // The note's id stays the one "v" value, however it reads.
    ASSERT_EQ(shown.opened.size(), 2);
    // In the id, & = and the space are percent-encoded, while the & before t stays a separator.
    // The times become whole seconds: 1:02:03 is 3600 + 120 + 3 = 3723.
    EXPECT_EQ(shown.opened[0].toString(QUrl::FullyEncoded), "https://www.youtube.com/watch?v=a%26b%3Dc%20d&t=5");
    EXPECT_EQ(shown.opened[1].toString(QUrl::FullyEncoded), "https://www.youtube.com/watch?v=a%26b%3Dc%20d&t=3723");
}

TEST(YouTubeTranscriptView, WithoutVideoIdTimesAreDisabledAndDoNothing)
{
    Shown shown(QStringLiteral("[00:05] Hi"), QString());
    YouTubeTranscriptView& view = shown.view;
    ASSERT_TRUE(test::waitUntil([&] { return view.hasParsed(); }));
    const QRect time = view.timeRect(0);
    // The time still has its rectangle here, but neither hover, click nor anchor may react to it.
    QTest::mouseMove(view.viewport(), time.center());
    EXPECT_FALSE(view.hoveredLine());
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, time.center());
    EXPECT_TRUE(shown.opened.isEmpty());
    EXPECT_TRUE(view.anchorAt(time.center()).isEmpty());
    EXPECT_TRUE(YouTubeTranscriptView::watchUrl(QString(), 5).isEmpty());
}

TEST(YouTubeTranscriptView, LongTranscript)
{
    QString transcript;
    for (int i = 0; i < 3000; ++i)
        transcript += QStringLiteral("[%1:%2] line %3\n").arg(i / 60).arg(i % 60, 2, 10, QChar(u'0')).arg(i);
    Shown shown(transcript, QStringLiteral("abc"));
    ASSERT_TRUE(test::waitUntil([&] { return shown.view.hasParsed(); }));
    EXPECT_EQ(shown.view.document()->blockCount(), 3001);
    EXPECT_EQ(shown.view.document()->findBlockByNumber(2999).text(), "49:59\tline 2999");
}

} // namespace
} // namespace corvane
