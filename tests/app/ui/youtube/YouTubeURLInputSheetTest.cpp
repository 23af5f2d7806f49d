/*
 * Tests the link sheet as a window of its own, over a real controller but without the layer that
 * normally opens it. Text enters through the clipboard, the setter or key presses; a submit then
 * either closes the sheet and shows the video on the controller, or keeps the sheet open with its
 * invalid mark. Clipboard text has to be set before a sheet is opened, as the sheet takes it over
 * at that point.
 */
#include "app/ui/youtube/YouTubeURLInputSheet.h"
#include "app/ui/youtube/YouTubeCardButton.h"
#include "tests/app/ui/youtube/YouTubeOverlayFixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace corvane::test {
namespace {

class YouTubeURLInputSheetTest : public YouTubeOverlayFixture {
protected:
    // The flag is raised as it would be with the sheet open, so that a test can see an accepted
    // link lower it again.
    void SetUp() override
    {
        controller = makeController();
        controller->setShowURLInput(true);
    }
    // The sheet has no parent, so the caller owns it and must let it go before the controller.
    // Waiting for exposure matters to the tests that send keys or check focus.
    std::unique_ptr<YouTubeURLInputSheet> openSheet()
    {
        auto sheet = std::make_unique<YouTubeURLInputSheet>(*controller, QGuiApplication::clipboard(), nullptr);
        sheet->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
        return sheet;
    }

    std::unique_ptr<YouTubeImportOverlayController> controller;
};

TEST_F(YouTubeURLInputSheetTest, OpensWithTheClipboardTextAndTheFocusInTheField)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("some words, no link"));
    auto sheet = openSheet();
    EXPECT_EQ(sheet->urlText(), QStringLiteral("some words, no link"));
    EXPECT_EQ(sheet->field()->text(), QStringLiteral("some words, no link"));
    EXPECT_TRUE(sheet->transcribeButton()->isEnabled());
    // Focus arrives with window system events some time after the window is shown, so it is polled
    // for up to a second.
    EXPECT_TRUE(waitUntil([&] { return sheet->field()->hasFocus(); }, 1000));
    EXPECT_EQ(sheet->pasteButton()->toolTip(), QStringLiteral("Paste from clipboard"));
    EXPECT_EQ(sheet->closeButton()->accessibleName(), QStringLiteral("Close"));

    QGuiApplication::clipboard()->clear();
    auto empty = openSheet();
    EXPECT_TRUE(empty->urlText().isEmpty());
    EXPECT_FALSE(empty->transcribeButton()->isEnabled());
    // An empty clipboard leaves the field as it is.
    empty->setUrlText(QStringLiteral("typed"));
    empty->pasteFromClipboard();
    EXPECT_EQ(empty->urlText(), QStringLiteral("typed"));
}

TEST_F(YouTubeURLInputSheetTest, SpacesAreTrimmedButLineBreaksAreNot)
{
    QGuiApplication::clipboard()->clear();
    auto sheet = openSheet();
    struct Case {
        const char* name;
        QString text;
        bool enabled;
    };
    // The button is enabled when something remains after trimming. The no-break space and U+2003
    // count as spaces, but a line break does not, so text of line breaks alone enables it.
    for (const Case& c : { Case { "spaces", QStringLiteral("   "), false },
             Case { "tabs and no-break spaces", QStringLiteral("\t\u00a0 \u2003"), false },
             Case { "line breaks", QStringLiteral("\n\n"), true }, Case { "a word", QStringLiteral(" x "), true } }) {
        sheet->setUrlText(c.text);
        EXPECT_EQ(sheet->transcribeButton()->isEnabled(), c.enabled) << c.name;
    }
    // Trimming stops at the first character that is no such space: the leading space and tab go,
    // the line break stays, and the same happens from the other end.
    EXPECT_EQ(YouTubeURLInputSheet::trimmedSpaces(QStringLiteral(" \t\nabc\n \u00a0")), QStringLiteral("\nabc\n"));

    // Only line breaks: submitted, and no link in them.
    QGuiApplication::clipboard()->setText(QStringLiteral("\n\n"));
    sheet->pasteFromClipboard();
    EXPECT_EQ(sheet->urlText(), QStringLiteral("\n\n"));
    QTest::mouseClick(sheet->transcribeButton(), Qt::LeftButton);
    EXPECT_TRUE(sheet->isInvalid());
    EXPECT_TRUE(sheet->invalidLabel()->isVisible());
    EXPECT_EQ(sheet->invalidLabel()->text(), QStringLiteral("Not a valid YouTube URL"));
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_FALSE(controller->videoId());

    // Spaces only: nothing happens, the mark stays.
    sheet->setUrlText(QStringLiteral("  "));
    // Called directly because the button is disabled for blank text. The submit returns without
    // judging the text again, so the mark from the previous try is kept.
    sheet->submit();
    EXPECT_TRUE(sheet->isInvalid());
}

TEST_F(YouTubeURLInputSheetTest, AcceptsEachLinkFormAndRejectsALinkWithoutScheme)
{
    QGuiApplication::clipboard()->clear();
    struct Case {
        const char* name;
        QString text;
        bool accepted;
    };
    const std::vector<Case> cases {
        { "bare id", QStringLiteral(" dQw4w9WgXcQ "), true },
        { "watch link", QStringLiteral("https://www.youtube.com/watch?v=dQw4w9WgXcQ"), true },
        { "short link", QStringLiteral("https://youtu.be/dQw4w9WgXcQ"), true },
        { "shorts", QStringLiteral("https://youtube.com/shorts/dQw4w9WgXcQ"), true },
        { "embed", QStringLiteral("https://www.youtube.com/embed/dQw4w9WgXcQ"), true },
        { "no scheme", QStringLiteral("youtube.com/watch?v=dQw4w9WgXcQ"), false },
    };
    for (const Case& c : cases) {
        // Both calls are needed: the dismiss removes the video left by the previous case, which
        // the rejected case would otherwise find, and it does not touch the sheet's flag, which an
        // accepted link has lowered.
        controller->dismiss();
        controller->setShowURLInput(true);
        auto sheet = openSheet();
        sheet->setUrlText(c.text);
        QTest::keyClick(sheet->field(), Qt::Key_Return, Qt::ControlModifier);
        EXPECT_EQ(sheet->isVisible(), !c.accepted) << c.name;
        EXPECT_EQ(sheet->isInvalid(), !c.accepted) << c.name;
        if (c.accepted) {
            EXPECT_EQ(sheet->result(), QDialog::Accepted) << c.name;
            EXPECT_EQ(controller->videoId(), QStringLiteral("dQw4w9WgXcQ")) << c.name;
            // A link submitted here asks for transcription at once, unlike one taken straight from
            // the clipboard by the controller. The flag is still set because no layer is there to
            // use it.
            EXPECT_TRUE(controller->autoTranscribe()) << c.name;
            EXPECT_FALSE(controller->showURLInput()) << c.name;
        } else {
            EXPECT_FALSE(controller->videoId()) << c.name;
        }
    }
}

TEST_F(YouTubeURLInputSheetTest, AfterAnInvalidTryAPastedLinkGoesThrough)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("www.youtube.com/watch?v=dQw4w9WgXcQ"));
    auto sheet = openSheet();
    sheet->submit();
    ASSERT_TRUE(sheet->isInvalid());
    // Typing leaves the mark until a submit succeeds.
    QTest::keyClicks(sheet->field(), QStringLiteral("x"));
    EXPECT_TRUE(sheet->isInvalid());
    QGuiApplication::clipboard()->setText(QStringLiteral("https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=9"));
    // Pasting must replace the whole field, typed letter included. Were the link appended to the
    // old text, the result would still lack a scheme and be rejected.
    QTest::mouseClick(sheet->pasteButton(), Qt::LeftButton);
    QTest::keyClick(sheet->field(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(sheet->isInvalid());
    EXPECT_EQ(controller->videoId(), QStringLiteral("dQw4w9WgXcQ"));
}

} // namespace
} // namespace corvane::test
